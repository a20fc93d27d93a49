// Canvas creation, loading (every format, chosen by content) and saving as JPEG and PNG.
#include "tamrix/media/canvas.hpp"

#include <gtest/gtest.h>
#include <hwy/targets.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tamrix/file/file.hpp"
#include "tamrix/file/memory.hpp"
#include "tamrix/media/base/parallel.hpp"
#include "tamrix/media/base/simd.hpp"
#include "tamrix/media/tests/support/command.hpp"

namespace fs = std::filesystem;
using tamrix::file::Bytes;
using tamrix::media::Canvas;
using tamrix::media::Color;

namespace {

// The real ImageMagick, judge of our output and maker of fixtures in other formats.
constexpr const char* kConvert = "/usr/bin/convert";
constexpr const char* kIdentify = "/usr/bin/identify";

// A file that cannot be opened gives empty Bytes rather than an error, because the stream iterator
// is then at its end from the start. Callers that index into the result check its size first or
// compare it whole.
Bytes readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so a Load on the next line sees all the bytes.
void writeFile(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Standard error is merged into the output, so a warning from the tool also breaks an exact
// comparison, and a conversion that prints nothing returns "".
std::string run(const std::string& cmd) { return tamrix::media::test::RunCommand(cmd + " 2>&1").first; }

// The pixels in which two canvases of one size differ.
int differingPixels(const Canvas& a, const Canvas& b) {
  // Both canvases must have a's size, since only its sides bound the loops. A pixel counts once
  // however many of its channels differ.
  int n = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) n += a.dc.pixel(x, y) != b.dc.pixel(x, y);
  return n;
}

// A canvas with a pattern: opaque gradient, with a transparent square and a half-transparent
// square when `withAlpha`.
Canvas pattern(int w, int h, bool withAlpha) {
  Canvas c = tamrix::media::New(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Dividing by w - 1 makes the last column reach 255: with w = 45, x = 44 gives 44 * 255 / 44
      // = 255. The max keeps a one-pixel side from dividing by zero.
      Color px{std::uint8_t(x * 255 / std::max(1, w - 1)), std::uint8_t(y * 255 / std::max(1, h - 1)),
               std::uint8_t((x + y) & 0xff), 255};
      if (withAlpha && x < w / 4 && y < h / 4) px = Color{0, 0, 0, 0};
      // Pixels are held premultiplied, so no channel may exceed the alpha. Halving red and green
      // caps them at 127, and blue is 40, all within 128.
      if (withAlpha && x >= w / 2 && y >= h / 2) px = Color{std::uint8_t(px.r / 2), std::uint8_t(px.g / 2), 40, 128};
      c.dc.setPixel(x, y, px);
    }
  }
  return c;
}

// JPEG segments before the entropy-coded data: marker code and payload.
struct Segment {
  // The byte that follows 0xff, such as 0xdb for a quantisation table segment.
  int marker;
  // The payload without its two length bytes; empty for the start and end markers, which carry
  // none.
  Bytes body;
};

// Walks from segment to segment by their stored lengths and returns an empty list when the data
// does not begin with the start-of-image marker. The start and end markers are added by hand,
// since they have no length field to follow.
std::vector<Segment> jpegSegments(const Bytes& b) {
  std::vector<Segment> out;
  if (b.size() < 4 || b[0] != 0xff || b[1] != 0xd8) return out;
  out.push_back({0xd8, {}});
  std::size_t i = 2;
  while (i + 4 <= b.size() && b[i] == 0xff) {
    const int marker = b[i + 1];
    // The length is big-endian and counts its own two bytes but not the marker. A segment with one
    // 8-bit quantisation table stores 67: the payload is the 65 bytes from i + 4, and the next
    // marker is at i + 69.
    const std::size_t len = std::size_t(b[i + 2]) << 8 | b[i + 3];
    out.push_back({marker, Bytes(b.begin() + long(i) + 4, b.begin() + long(i + 2 + len))});
    i += 2 + len;
    // Compressed data follows the scan header and has no length, so the walk cannot go on past it.
    if (marker == 0xda) break;
  }
  // The end marker is looked for only in the last two bytes, so extra bytes after it would leave
  // 0xd9 out of the list and fail the marker test.
  if (b.size() >= 2 && b[b.size() - 2] == 0xff && b.back() == 0xd9) out.push_back({0xd9, {}});
  return out;
}

// The standard tables in zigzag order, as a DQT segment holds them.
constexpr std::array<int, 64> kZigzag = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                         12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                         35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                         58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
// Held row by row, not in zigzag order; expectedTable reorders it through kZigzag. Its entry k = 2
// reads index 8, which is 12.
constexpr std::array<int, 64> kLuma = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                       14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                       18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                       49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kChroma = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                         24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                         99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                         99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Applies the usual JPEG quality scaling and returns the 64 values in file order. Quality must lie
// in 1 to 100, as 0 would divide by zero. Quality 85 gives scale 30, so a base of 16 becomes (16 *
// 30 + 50) / 100 = 5; quality 10 gives scale 500 and 80.
Bytes expectedTable(const std::array<int, 64>& base, int quality) {
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  Bytes out;
  for (int k = 0; k < 64; ++k) {
    int v = (base[std::size_t(kZigzag[std::size_t(k)])] * scale + 50) / 100;
    // Both ends are reached: quality 100 has scale 0, which makes each entry 0 and so 1 here,
    // while quality 1 has scale 5000 and takes 16 to 800, cut to 255 to fit a byte.
    out.push_back(std::uint8_t(std::clamp(v, 1, 255)));
  }
  return out;
}

// The quantisation tables of a JPEG file, by table id.
std::vector<Bytes> quantTables(const Bytes& jpeg) {
  // Table ids run from 0 to 3; an id the file does not define keeps an empty entry, which cannot
  // equal an expected table.
  std::vector<Bytes> tables(4);
  for (const auto& s : jpegSegments(jpeg)) {
    if (s.marker != 0xdb) continue;
    // One segment may hold several tables, each an id byte followed by 64 one-byte values, hence
    // steps of 65.
    for (std::size_t i = 0; i + 65 <= s.body.size(); i += 65) {
      tables[s.body[i] & 3] = Bytes(s.body.begin() + long(i) + 1, s.body.begin() + long(i) + 65);
    }
  }
  return tables;
}

// Gives each test an empty directory of its own and makes it the working directory, so tests can
// use bare file names and compare error messages that contain them. The process id and test name
// in the path keep parallel runs apart.
class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be read before the directory changes below, as TearDown goes back to it.
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("tamrix-canvas-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id and test name may have left behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Leave the directory before deleting it. Otherwise the process would stand in a removed
    // directory, and the next SetUp could not read its current path.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  fs::path old_, dir_;
};

TEST_F(CanvasTest, NewSizesAndBackground) {
  Canvas empty = tamrix::media::New(0, 0);
  EXPECT_EQ(empty.Width(), 0);
  EXPECT_EQ(empty.Height(), 0);

  Canvas clear = tamrix::media::New(3, 2, "");
  EXPECT_EQ(clear.bgColor, "");
  EXPECT_EQ(clear.lastColor, "");
  EXPECT_EQ(clear.dc.pixel(2, 1), (Color{0, 0, 0, 0}));

  Canvas red = tamrix::media::New(3, 2, "#f00");
  EXPECT_EQ(red.bgColor, "#f00");
  EXPECT_EQ(red.lastColor, "#f00");
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(red.dc.pixel(x, y), (Color{255, 0, 0, 255}));

  // The colour's bytes replace the pixels, premultiplied as the image holds them.
  Canvas half = tamrix::media::New(2, 2, "#FF000080");
  // The alpha 0x80 is 128, and full red premultiplied by it is 255 * 128 / 255 = 128.
  EXPECT_EQ(half.dc.pixel(1, 1), (Color{128, 0, 0, 128}));

  // An unreadable colour is still recorded; it makes the image and both patterns transparent.
  Canvas bad = tamrix::media::New(3, 3, "nope");
  EXPECT_EQ(bad.bgColor, "nope");
  EXPECT_EQ(bad.lastColor, "nope");
  bad.dc.drawRectangle(0, 0, 3, 3);
  // Filling this way keeps the path, so the stroke after it still has the rectangle to draw. The
  // inner pixel then tests the fill pattern, and the corner pixel tests the stroke pattern as
  // well.
  bad.dc.fillPreserve();
  bad.dc.stroke();
  EXPECT_EQ(bad.dc.pixel(1, 1), (Color{0, 0, 0, 0}));
  EXPECT_EQ(bad.dc.pixel(0, 0), (Color{0, 0, 0, 0}));
}

TEST_F(CanvasTest, LoadErrors) {
  fs::create_directory("adir");
  // The name and the leading RIFF and WEBP tags agree, yet the file must be refused like any
  // unknown content.
  writeFile("webp.webp", Bytes{'R', 'I', 'F', 'F',  26, 0, 0, 0,    'W',  'E',  'B',  'P',  'V',  'P',  '8',  'L',  13,
                               0,   0,   0,   0x2f, 0,  0, 0, 0x10, 0x07, 0x10, 0x11, 0x11, 0x88, 0x88, 0xfe, 0x07, 0});
  writeFile("text.png", Bytes{'h', 'e', 'l', 'l', 'o'});
  // An empty file gets no message of its own: with no leading bytes to match, it counts as an
  // unknown format.
  writeFile("empty.png", Bytes{});
  struct Case {
    std::string path, want;
  } cases[] = {
      {"", "path is empty"},
      {"missing.png", "file not found: missing.png"},
      {"adir", "read adir: is a directory"},
      {"webp.webp", "decode image failed: image: unknown format"},
      {"text.png", "decode image failed: image: unknown format"},
      {"empty.png", "decode image failed: image: unknown format"},
  };
  for (const auto& c : cases) {
    auto got = tamrix::media::Load(c.path);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().message(), c.want) << c.path;
    // These errors stand alone, with no inner error attached, unlike the failed PNG save in
    // SaveDirectoriesAndErrors.
    EXPECT_EQ(got.error().cause(), nullptr) << c.path;
  }
}

TEST_F(CanvasTest, FormatIsPickedByTheLeadingBytes) {
  // Each table entry hands the file to its decoder (which then fails on the rest); a near miss
  // is no known format.
  struct Case {
    // Heads that contain a zero byte are built with an explicit length, since a plain literal
    // would be cut at the first zero.
    std::string head;
    bool known;
  } cases[] = {
      {std::string("\x89PNG\r\n\x1a\n", 8), true},
      {std::string("\x89PNG\r\n\x1a\r", 8), false},
      {"\xff\xd8", true},
      {"\xff\xd9", false},
      {"GIF87a", true},
      {"GIF8xa", true},
      {"GIF89b", false},
      {"GIF9", false},
      {std::string("BM\1\2\3\4\0\0\0\0", 10), true},
      {std::string("BM\0\0\0\0\0\0\0\1", 10), false},
      {std::string("II*\0", 4), true},
      {std::string("MM\0*", 4), true},
      {std::string("II*\1", 4), false},
      {std::string("MM*\0", 4), false},
      {std::string("II\0*", 4), false},
      {"RIFF", false},
  };
  for (const auto& c : cases) {
    Bytes data(c.head.begin(), c.head.end());
    // Pads each head to 64 bytes, so a refusal comes from the leading bytes and not from a short
    // file, and a chosen decoder meets filler it cannot decode.
    data.resize(64, 0x11);
    writeFile("sniff", data);
    auto got = tamrix::media::Load("sniff");
    ASSERT_FALSE(got) << c.head;
    const std::string& msg = got.error().message();
    EXPECT_EQ(msg.rfind("decode image failed: ", 0), 0u) << msg;
    // Checks both directions: a known head must fail with some other message, which shows that a
    // decoder was reached, and an unknown head must fail with exactly this one.
    EXPECT_EQ(msg == "decode image failed: image: unknown format", !c.known) << c.head << ": " << msg;
  }
}

TEST_F(CanvasTest, PngRoundTripKeepsPixelsAndPicksColourType) {
  for (bool withAlpha : {false, true}) {
    Canvas src = pattern(37, 23, withAlpha);
    const std::string name = withAlpha ? "alpha.png" : "opaque.png";
    ASSERT_TRUE(tamrix::media::Save(src, name));
    const Bytes data = readFile(name);
    // The signature takes 8 bytes and the header chunk 25 (length 4, type 4, data 13, checksum 4),
    // 33 in all. Its data starts at 16 with width and height, which puts the bit depth at 24 and
    // the colour type at 25: 6 with alpha, 2 without.
    ASSERT_GT(data.size(), 33u);
    EXPECT_EQ(data[24], 8) << "bit depth";
    EXPECT_EQ(data[25], withAlpha ? 6 : 2) << "colour type";
    EXPECT_EQ(run(std::string(kIdentify) + " -format '%m %wx%h' " + name), "PNG 37x23");

    auto back = tamrix::media::Load(name);
    ASSERT_TRUE(back) << back.error().message();
    ASSERT_EQ(back->Width(), 37);
    ASSERT_EQ(back->Height(), 23);
    // The file holds straight alpha and the canvas premultiplied colour, so equality here means
    // that dividing by alpha on saving and multiplying again on loading loses nothing for this
    // pattern.
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) ASSERT_EQ(back->dc.pixel(x, y), src.dc.pixel(x, y)) << x << "," << y;
  }
  // Straight alpha in the file: a half-transparent grey reads back as ImageMagick sees it.
  Canvas c = tamrix::media::New(1, 1);
  // Grey 64 under alpha 128 is 64 * 255 / 128 = 127.5 when straight, hence the 128 expected below.
  // A file holding the premultiplied value would read as 64.
  c.dc.setPixel(0, 0, Color{64, 64, 64, 128});
  ASSERT_TRUE(tamrix::media::Save(c, "half.png"));
  EXPECT_EQ(run(std::string(kConvert) + " half.png -format '%[fx:int(255*r+.5)],%[fx:int(255*a+.5)]' info:"),
            "128,128");
}

TEST_F(CanvasTest, PngOfRepeatedRowsRoundTrips) {
  // Runs of equal rows (which the encoder filters without trying every filter): white, black
  // (all zero bytes in RGB), fully transparent (all zero in RGBA), and a run across the cut
  // between two bands (rows 499 and 249 begin the second band of a 700-wide RGB and RGBA
  // picture).
  for (bool withAlpha : {false, true}) {
    Canvas src = pattern(700, 1100, withAlpha);
    // Paints whole rows from y0 up to but not including y1, also over the pattern's transparent
    // and half-transparent squares.
    const auto fill = [&](int y0, int y1, Color px) {
      for (int y = y0; y < y1; ++y)
        for (int x = 0; x < 700; ++x) src.dc.setPixel(x, y, px);
    };
    fill(0, 3, Color{255, 255, 255, 255});
    fill(10, 20, Color{0, 0, 0, 255});
    // Without alpha this continues the black run above, giving equal rows 10 to 29; with alpha the
    // run changes from opaque black to transparent at row 20.
    fill(20, 30, withAlpha ? Color{0, 0, 0, 0} : Color{0, 0, 0, 255});
    fill(30, 31, Color{9, 8, 7, 255});
    // Row 239 is copied down to row 509 and is not itself written, so rows 239 to 509 are equal
    // and the run spans both cuts, at 249 and at 499.
    for (int y = 240; y < 510; ++y)
      for (int x = 0; x < 700; ++x) src.dc.setPixel(x, y, src.dc.pixel(x, 239));
    // The picture ends inside a run of rows whose stored bytes are all zero, in RGB as in RGBA.
    fill(1090, 1100, Color{0, 0, 0, withAlpha ? std::uint8_t(0) : std::uint8_t(255)});
    ASSERT_TRUE(tamrix::media::Save(src, "runs.png"));
    EXPECT_EQ(run(std::string(kConvert) + " runs.png -format '%wx%h' info:"), "700x1100");
    auto back = tamrix::media::Load("runs.png");
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(differingPixels(*back, src), 0) << (withAlpha ? "RGBA" : "RGB");
  }
}

TEST_F(CanvasTest, LargePngIsOneValidStream) {
  // Large images are compressed in bands; the file must still be one valid zlib stream.
  for (bool withAlpha : {false, true}) {
    Canvas src = pattern(700, 1500, withAlpha);
    ASSERT_TRUE(tamrix::media::Save(src, "large.png"));
    // A second reader must accept the file too. As run also captures error output, a complaint
    // about the stream would spoil the exact match.
    EXPECT_EQ(run(std::string(kConvert) + " large.png -format '%wx%h' info:"), "700x1500");
    auto back = tamrix::media::Load("large.png");
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(differingPixels(*back, src), 0) << (withAlpha ? "RGBA" : "RGB");
    // The bands are cut the same way whatever the number of threads.
    tamrix::media::detail::SetThreadCount(1);
    ASSERT_TRUE(tamrix::media::Save(src, "one.png"));
    tamrix::media::detail::SetThreadCount(0);
    // Compares whole files, so even a different but equally valid compression with one thread
    // counts as a failure.
    EXPECT_EQ(readFile("one.png"), readFile("large.png"));
    // The row filters choose and write the same bytes on every SIMD target (the scalar one
    // included, which filters byte by byte).
    namespace simd = tamrix::media::detail::simd;
    // Only targets that are both built in and supported by this processor can be run; forcing
    // another could execute instructions it does not have.
    const std::int64_t targets = simd::CompiledTargets() & simd::SupportedTargets();
    // Each target is one bit of the mask. The loop stops at bit 62, leaving out the sign bit of
    // the 64-bit value.
    for (int bit = 0; bit < 63; ++bit) {
      const std::int64_t t = std::int64_t(1) << bit;
      if ((targets & t) == 0) continue;
      simd::ForceTargetsForTest(t);
      ASSERT_TRUE(tamrix::media::Save(src, "target.png"));
      EXPECT_EQ(readFile("target.png"), readFile("large.png")) << hwy::TargetName(t);
    }
    // The forced target outlives the loop, so it is reset before the next pass saves its own
    // large.png as the reference.
    simd::ForceTargetsForTest(0);
  }
}

TEST_F(CanvasTest, JpegNamesQualityAndMarkers) {
  Canvas src = pattern(40, 30, false);
  struct Case {
    std::string name;
    // Without a value, JPEG uses 85. Values outside the range are pulled to its ends: 0 acts as 1
    // and 150 as 100.
    std::optional<int> quality;
    int effective;  // 0: PNG expected
  } cases[] = {
      {"a.jpg", std::nullopt, 85},
      {"b.JPEG", std::nullopt, 85},
      {"c.JpG", 0, 1},
      {"d.jpeg", 150, 100},
      {"e.jpg", 50, 50},
      {"f.jpg", 10, 10},
      {"g.webp", std::nullopt, 0},
      {"noext", std::nullopt, 0},
      {"h.png", 30, 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(tamrix::media::Save(src, c.name, c.quality)) << c.name;
    const Bytes data = readFile(c.name);
    if (c.effective == 0) {
      // A name that does not end in jpg or jpeg, in any mix of case, yields PNG, recognised by its
      // 8-byte signature. A quality given with such a name, as for h.png, does not make the save
      // fail.
      EXPECT_EQ(Bytes(data.begin(), data.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'})) << c.name;
      continue;
    }
    const auto tables = quantTables(data);
    // The file does not state its quality, so it is checked through the tables it produces:
    // luminance under id 0 and chrominance under id 1.
    EXPECT_EQ(tables[0], expectedTable(kLuma, c.effective)) << c.name;
    EXPECT_EQ(tables[1], expectedTable(kChroma, c.effective)) << c.name;

    // SOI, DQT, SOF0, DHT, SOS, EOI and nothing else; repeated segments of a kind merged.
    std::vector<int> kinds;
    for (const auto& s : jpegSegments(data))
      if (kinds.empty() || kinds.back() != s.marker) kinds.push_back(s.marker);
    EXPECT_EQ(kinds, (std::vector<int>{0xd8, 0xdb, 0xc0, 0xc4, 0xda, 0xd9})) << c.name;
    for (const auto& s : jpegSegments(data)) {
      if (s.marker != 0xc0) continue;
      // The frame header holds 6 bytes (precision 1, height 2, width 2, component count 1) and
      // then 3 for each of 3 components, 15 in all. The sampling byte is the second of each three,
      // at 7, 10 and 13; 0x22 against 0x11 means colour at half resolution both ways.
      ASSERT_EQ(s.body.size(), 15u);
      EXPECT_EQ(s.body[5], 3) << "components";
      EXPECT_EQ(s.body[7], 0x22) << "luminance sampling";
      EXPECT_EQ(s.body[10], 0x11);
      EXPECT_EQ(s.body[13], 0x11);
    }
  }
  EXPECT_EQ(run(std::string(kIdentify) + " -format '%m %wx%h %[jpeg:sampling-factor] %Q' a.jpg"),
            "JPEG 40x30 2x2,1x1,1x1 85");
}

TEST_F(CanvasTest, JpegOfTransparentPixelsIsBlack) {
  // The left 16 columns stay transparent and the right 16 become white. With colour at half
  // resolution JPEG codes blocks of 16x16 pixels, so the edge falls between two blocks and neither
  // half bleeds into the other.
  Canvas src = tamrix::media::New(32, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 16; x < 32; ++x) src.dc.setPixel(x, y, Color{255, 255, 255, 255});
  ASSERT_TRUE(tamrix::media::Save(src, "t.jpg", 100));
  ASSERT_TRUE(tamrix::media::Save(src, "t.png"));
  auto jpg = tamrix::media::Load("t.jpg");
  ASSERT_TRUE(jpg) << jpg.error().message();
  const Color black = jpg->dc.pixel(4, 8), white = jpg->dc.pixel(28, 8);
  // JPEG is lossy even at quality 100, so near-black and near-white are accepted: a channel sum of
  // at most 6, and of at least 750 out of 765.
  EXPECT_LE(black.r + black.g + black.b, 6);
  EXPECT_EQ(black.a, 255);
  EXPECT_GE(white.r + white.g + white.b, 3 * 250);
  auto png = tamrix::media::Load("t.png");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->dc.pixel(4, 8), (Color{0, 0, 0, 0}));
}

TEST_F(CanvasTest, SaveDirectoriesAndErrors) {
  Canvas c = pattern(8, 8, false);
  // Saving as JPEG creates the missing directories on the way.
  ASSERT_TRUE(tamrix::media::Save(c, "out/deep/x.jpg"));
  EXPECT_TRUE(fs::is_regular_file("out/deep/x.jpg"));

  // Saving as PNG does not create directories: it fails on opening the file and must leave no
  // "new" directory behind.
  auto png = tamrix::media::Save(c, "new/dir/x.png");
  ASSERT_FALSE(png);
  EXPECT_EQ(png.error().message(), "save image failed: open new/dir/x.png: no such file or directory");
  // A PNG failure wraps the file error, which stays reachable as the cause; the JPEG failure below
  // is the bare file error without one.
  ASSERT_NE(png.error().cause(), nullptr);
  EXPECT_EQ(png.error().cause()->message(), "open new/dir/x.png: no such file or directory");
  EXPECT_FALSE(fs::exists("new"));

  // A regular file where a directory is needed, so the path cannot be created either.
  writeFile("plain", Bytes{'x'});
  auto jpg = tamrix::media::Save(c, "plain/x.jpg");
  ASSERT_FALSE(jpg);
  EXPECT_EQ(jpg.error().message(), "open plain/x.jpg: not a directory");
  EXPECT_EQ(jpg.error().cause(), nullptr);

  // This Linux device can be opened but refuses writes as if the disk were full, which reaches the
  // write error rather than the open error. The name has no JPEG ending, so the PNG path is taken.
  auto full = tamrix::media::Save(c, "/dev/full");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message(), "save image failed: write /dev/full: no space left on device");
}

TEST_F(CanvasTest, ContentDecidesNotTheName) {
  Canvas c = pattern(5, 4, false);
  ASSERT_TRUE(tamrix::media::Save(c, "really-png.webp"));
  // The content is PNG although it was saved under one foreign ending and is now loaded under
  // another, so trusting the name would pick the wrong decoder.
  fs::rename("really-png.webp", "really-png.jpg");
  auto got = tamrix::media::Load("really-png.jpg");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Width(), 5);
  EXPECT_EQ(got->dc.pixel(4, 3), c.dc.pixel(4, 3));
}

TEST_F(CanvasTest, LoadThroughTheOverlay) {
  Canvas c = pattern(6, 5, true);
  ASSERT_TRUE(tamrix::media::Save(c, "src.png"));
  const Bytes png = readFile("src.png");
  // The k option keeps src.png, and n leaves the name and time out of the archive, so the packed
  // bytes depend only on the content.
  run("gzip -kn src.png");
  Bytes packed = readFile("src.png.gz");
  ASSERT_FALSE(packed.empty());

  tamrix::file::AddMemFile("mem/packed.png", packed, true);
  tamrix::file::AddMemFile("mem/plain.png", png);
  Bytes damaged = packed;
  // The middle byte lies in the compressed data. The byte 7 from the end lies in the checksum,
  // which fills the first 4 of the 8 closing bytes, so the data cannot pass even if it still
  // unpacks.
  damaged[damaged.size() / 2] ^= 0x55;
  damaged[damaged.size() - 7] ^= 0x55;
  tamrix::file::AddMemFile("mem/damaged.png", damaged, true);

  for (const char* name : {"mem/packed.png", "mem/plain.png"}) {
    EXPECT_TRUE(tamrix::file::Exists(name));
    auto got = tamrix::media::Load(name);
    ASSERT_TRUE(got) << name << ": " << got.error().message();
    EXPECT_EQ(got->Width(), 6);
    EXPECT_EQ(got->dc.pixel(5, 4), c.dc.pixel(5, 4));
  }
  auto bad = tamrix::media::Load("mem/damaged.png");
  ASSERT_FALSE(bad);
  // Damaged packed content is reported as an unknown format, not as a read error.
  EXPECT_EQ(bad.error().message(), "decode image failed: image: unknown format");
  // Registered files are shared by the whole process, so they are removed here; the next line
  // shows that the path is then missing again.
  for (const char* name : {"mem/packed.png", "mem/plain.png", "mem/damaged.png"}) tamrix::file::RemoveMemFile(name);
  EXPECT_EQ(tamrix::media::Load("mem/plain.png").error().message(), "file not found: mem/plain.png");
}

// ImageMagick's reading of the first frame of a file: size and straight RGBA bytes.
struct Decoded {
  int width = 0, height = 0;
  Bytes rgba;
};

// Asks for the size first and then reads the raw pixels through a pipe, 4 bytes each with no
// header. If either command fails, rgba stays empty or short, which callers must check before
// indexing into it.
Decoded imDecode(const std::string& path) {
  Decoded d;
  const std::string size = run(std::string(kIdentify) + " -format '%w %h' '" + path + "[0]'");
  if (std::sscanf(size.c_str(), "%d %d", &d.width, &d.height) != 2) return d;
  FILE* p = ::popen((std::string(kConvert) + " '" + path + "[0]' -depth 8 rgba:- 2>/dev/null").c_str(), "r");
  if (!p) return d;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) d.rgba.insert(d.rgba.end(), buf, buf + n);
  ::pclose(p);
  return d;
}

// Compares a loaded canvas with ImageMagick's decoding of the same file (premultiplied, as the
// canvas holds it); returns the largest channel difference.
int maxDifference(const Canvas& c, const Decoded& d) {
  // The caller must have checked that the canvas has d's size and that rgba holds width * height *
  // 4 bytes, because neither is tested here.
  int worst = 0;
  for (int y = 0; y < d.height; ++y) {
    for (int x = 0; x < d.width; ++x) {
      const std::uint8_t* s = &d.rgba[(std::size_t(y) * std::size_t(d.width) + std::size_t(x)) * 4];
      const unsigned a = s[3];
      // Adding 127 before dividing by 255 rounds to nearest: a straight 200 under alpha 128 gives
      // (25600 + 127) / 255 = 100.
      const int want[4] = {int((s[0] * a + 127) / 255), int((s[1] * a + 127) / 255), int((s[2] * a + 127) / 255),
                           int(a)};
      const Color got = c.dc.pixel(x, y);
      const int have[4] = {got.r, got.g, got.b, got.a};
      for (int i = 0; i < 4; ++i) worst = std::max(worst, std::abs(want[i] - have[i]));
    }
  }
  return worst;
}

// A 4-bit run-length BMP, 4x2: bottom row runs of palette colours 1 and 2, top row literal 2,1,0,3.
Bytes rle4Bmp() {
  Bytes b = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const Bytes info = {40, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 0, 4, 0, 2, 0, 0, 0,
                      0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
  b.insert(b.end(), info.begin(), info.end());
  // Each entry is stored as blue, green, red and a filler byte, so 0, 0, 255, 0 is red.
  const Bytes palette = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};  // black, red, green, blue
  b.insert(b.end(), palette.begin(), palette.end());
  // Taken once headers and palette are in place: 14 + 40 + 16 = 70. It fits in one byte, as does
  // the total of 82 written to b[2], so the higher bytes can stay zero.
  const std::uint32_t offset = std::uint32_t(b.size());
  b[10] = std::uint8_t(offset);
  // The bottom row comes first in the file, so the runs at the start appear at y = 1 on the canvas
  // and the literal pixels at y = 0.
  const Bytes pixels = {2, 0x11, 2, 0x22, 0, 0, 0, 4, 0x21, 0x03, 0, 1};
  b.insert(b.end(), pixels.begin(), pixels.end());
  b[2] = std::uint8_t(b.size());
  return b;
}

class FormatTest : public CanvasTest {
 protected:
  void SetUp() override {
    // Must come first: it enters the temporary directory in which the two source pictures are then
    // saved.
    CanvasTest::SetUp();
    ASSERT_TRUE(tamrix::media::Save(pattern(45, 31, true), "alpha.png"));
    ASSERT_TRUE(tamrix::media::Save(pattern(45, 31, false), "opaque.png"));
  }
  // Makes `out` from one of the two sources with ImageMagick.
  static void convert(const std::string& args) { ASSERT_EQ(run(std::string(kConvert) + " " + args), "") << args; }
};

TEST_F(FormatTest, EveryFormatDecodesAsImageMagickDoes) {
  struct Case {
    std::string file, make;  // convert arguments making `file`
    // Largest channel difference accepted. It is 0 where both decoders must agree exactly and 1 to
    // 3 where rounding may differ, as with JPEG or some 16-bit and alpha files.
    int tolerance;
  } cases[] = {
      {"gray16.png", "opaque.png -colorspace gray -depth 16 PNG48:gray16.png", 1},
      {"palette.png", "alpha.png -colors 16 PNG8:palette.png", 0},
      {"interlaced.png", "alpha.png -interlace PNG interlaced.png", 0},
      {"rgba64.png", "alpha.png -depth 16 PNG64:rgba64.png", 1},
      {"q90.jpg", "opaque.png -quality 90 q90.jpg", 2},
      {"gray.jpg", "opaque.png -colorspace gray gray.jpg", 2},
      {"progressive.jpg", "opaque.png -interlace Plane progressive.jpg", 2},
      {"cmyk.jpg", "opaque.png -colorspace CMYK cmyk.jpg", 3},
      {"still.gif", "alpha.png -colors 32 still.gif", 0},
      {"interlaced.gif", "opaque.png -colors 32 -interlace GIF interlaced.gif", 0},
      {"rgb24.bmp", "opaque.png BMP3:rgb24.bmp", 0},
      {"palette8.bmp", "opaque.png -colors 64 -type Palette BMP3:palette8.bmp", 0},
      {"rle8.bmp", "opaque.png -colors 64 -type Palette -compress RLE BMP3:rle8.bmp", 0},
      {"index8.bmp", "opaque.png -colors 64 -type Palette -compress None BMP3:index8.bmp", 0},
      {"index4.bmp", "opaque.png -colors 12 -type Palette -compress None BMP3:index4.bmp", 0},
      {"rgb565.bmp", "opaque.png -define bmp:subtype=RGB565 BMP:rgb565.bmp", 1},
      {"mono.bmp", "opaque.png -type Bilevel BMP3:mono.bmp", 0},
      {"os2.bmp", "opaque.png BMP2:os2.bmp", 0},
      {"argb.bmp", "alpha.png -define bmp:format=bmp4 BMP:argb.bmp", 1},
      {"lzw.tif", "opaque.png -compress lzw lzw.tif", 0},
      {"alpha.tif", "alpha.png -compress zip alpha.tif", 1},
      {"msb16.tif", "opaque.png -depth 16 -endian MSB -compress none msb16.tif", 0},
      {"gray.tif", "opaque.png -colorspace gray gray.tif", 0},
  };
  for (const auto& c : cases) {
    // A failed ASSERT inside convert only leaves that helper, so the test goes on, and a file that
    // was not made is then caught by the ASSERT on Load.
    convert(c.make);
    auto got = tamrix::media::Load(c.file);
    ASSERT_TRUE(got) << c.file << ": " << got.error().message();
    const Decoded want = imDecode(c.file);
    ASSERT_EQ(got->Width(), want.width) << c.file;
    ASSERT_EQ(got->Height(), want.height) << c.file;
    // Guards maxDifference, which indexes this buffer by width and height; a failed or partial
    // pipe read stops here.
    ASSERT_EQ(want.rgba.size(), std::size_t(want.width) * std::size_t(want.height) * 4) << c.file;
    EXPECT_LE(maxDifference(*got, want), c.tolerance) << c.file;
  }
}

// A 1x1 RGBA TIFF with associated alpha whose colour bytes lie above the alpha byte.
Bytes premultipliedTiffAboveAlpha() {
  Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto u16 = [&](unsigned v) { b.push_back(std::uint8_t(v)), b.push_back(std::uint8_t(v >> 8)); };
  auto u32 = [&](unsigned v) { u16(v & 0xffff), u16(v >> 16); };
  struct Entry {
    unsigned tag, type, count, value;
  } entries[] = {
      {256, 3, 1, 1}, {257, 3, 1, 1}, {258, 3, 4, 146}, {259, 3, 1, 1}, {262, 3, 1, 2}, {273, 4, 1, 154},
      {277, 3, 1, 4}, {278, 3, 1, 1}, {279, 4, 1, 4},   {284, 3, 1, 1}, {338, 3, 1, 1},
  };
  // The directory starts at 8 and takes 2 + 11 * 12 + 4 = 138 bytes, so the sample sizes begin at
  // 146 and, after their 8 bytes, the pixel at 154. Adding or removing an entry shifts both
  // offsets by 12 and changes this count.
  u16(11);
  for (const auto& e : entries) {
    u16(e.tag), u16(e.type), u32(e.count);
    // The value field is 4 bytes wide. A single 16-bit value sits in its first half and is padded
    // with zeros; other entries hold a 32-bit value or an offset.
    if (e.type == 3 && e.count == 1) u16(e.value), u16(0);
    else u32(e.value);
  }
  // A next-directory offset of zero marks this directory as the last.
  u32(0);
  for (int i = 0; i < 4; ++i) u16(8);  // bits per sample, at 146
  for (unsigned v : {200u, 100u, 50u, 80u}) b.push_back(std::uint8_t(v));  // the pixel, at 154
  return b;
}

TEST_F(FormatTest, DecodedColourNeverExceedsAlpha) {
  writeFile("above.tif", premultipliedTiffAboveAlpha());
  auto tif = tamrix::media::Load("above.tif");
  ASSERT_TRUE(tif) << tif.error().message();
  // Red 200 and green 100 are lowered to the alpha of 80, while blue 50 is already below it and
  // stays.
  EXPECT_EQ(tif->dc.pixel(0, 0), (Color{80, 80, 50, 80}));
}

TEST_F(FormatTest, FirstGifFrameAndRunLengthBmp) {
  // Three frames of different colours, so a red pixel proves that the first one was returned.
  convert("-size 7x5 xc:red xc:blue xc:lime anim.gif");
  auto gif = tamrix::media::Load("anim.gif");
  ASSERT_TRUE(gif) << gif.error().message();
  EXPECT_EQ(gif->Width(), 7);
  EXPECT_EQ(gif->dc.pixel(6, 4), (Color{255, 0, 0, 255}));

  writeFile("rle4.bmp", rle4Bmp());
  auto bmp = tamrix::media::Load("rle4.bmp");
  ASSERT_TRUE(bmp) << bmp.error().message();
  const Color red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, black{0, 0, 0, 255};
  const Color want[2][4] = {{green, red, black, blue}, {red, red, green, green}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(bmp->dc.pixel(x, y), want[y][x]) << x << "," << y;
}

TEST_F(FormatTest, DamagedFilesFailCleanly) {
  const char* makes[] = {
      "opaque.png damaged.png",
      "opaque.png damaged.jpg",
      "opaque.png -interlace Plane damaged-p.jpg",
      "alpha.png damaged.gif",
      "opaque.png BMP3:damaged.bmp",
      "opaque.png -colors 64 -compress RLE BMP3:damaged-rle.bmp",
      "opaque.png -compress lzw damaged.tif",
  };
  for (const char* make : makes) {
    convert(make);
    const std::string name = std::string(make).substr(std::string(make).rfind(' ') + 1);
    // Drops a format prefix such as "BMP3:". Without a colon find returns npos, and npos + 1 wraps
    // to 0, which keeps the whole name.
    const std::string file = name.substr(name.find(':') + 1);
    const Bytes good = readFile(file);
    // Makes the fixed cuts at 20 and 11 bytes real truncations and keeps them within the data.
    ASSERT_GT(good.size(), 100u) << file;
    // Truncations always fail; flipped bytes must either fail cleanly or decode.
    for (std::size_t keep : {good.size() / 2, good.size() * 3 / 4, std::size_t(20), std::size_t(11)}) {
      writeFile("cut", Bytes(good.begin(), good.begin() + long(keep)));
      auto got = tamrix::media::Load("cut");
      ASSERT_FALSE(got) << file << " cut at " << keep;
      EXPECT_EQ(got.error().message().rfind("decode image failed: ", 0), 0u) << got.error().message();
    }
    // Spreads at most 38 damaged positions over the file whatever its size, leaving the first two
    // bytes alone. For 3700 bytes the step is 101, giving 37 positions.
    for (std::size_t at = 2; at < good.size(); at += good.size() / 37 + 1) {
      Bytes bad = good;
      bad[at] ^= 0xa5;
      if (at + 1 < bad.size()) bad[at + 1] = 0xff;
      writeFile("flipped", bad);
      auto got = tamrix::media::Load("flipped");
      // Damage may go unnoticed by a decoder, so success is accepted too; what must hold is that
      // the process survives and that a failure is reported as a decoding error.
      if (!got) {
        EXPECT_EQ(got.error().message().rfind("decode image failed: ", 0), 0u) << got.error().message();
      }
    }
  }
}

TEST_F(FormatTest, PixelLimitRefusesBeforeDecoding) {
  const char* files[] = {"big.png", "big.jpg", "big.gif", "big.bmp", "big.tif"};
  for (const char* f : files) convert(std::string("opaque.png ") + f);
  // The pictures have 45 * 31 = 1395 pixels, so this limit of 1394 is exceeded by exactly one.
  tamrix::media::SetMaxPixels(45 * 31 - 1);
  for (const char* f : files) {
    auto got = tamrix::media::Load(f);
    ASSERT_FALSE(got) << f;
    EXPECT_NE(got.error().message().find("above the limit of 1394 pixels"), std::string::npos) << got.error().message();
  }
  // Zero restores the default. The limit outlives this test, so leaving it low would make later
  // loads fail.
  tamrix::media::SetMaxPixels(0);
  EXPECT_EQ(tamrix::media::MaxPixels(), tamrix::media::kDefaultMaxPixels);
  for (const char* f : files) EXPECT_TRUE(tamrix::media::Load(f)) << f;

  // A side longer than a context can hold.
  Bytes bmp = readFile("big.bmp");
  // The width is little-endian: 0x40 + 0x9c * 256 = 64 + 39936 = 40000. With a height of 1 the
  // picture is small in area, so the refusal must come from the limit on a side and not from the
  // pixel count.
  bmp[18] = 0x40, bmp[19] = 0x9c, bmp[20] = 0, bmp[21] = 0;  // width 40000
  bmp[22] = 1, bmp[23] = 0, bmp[24] = 0, bmp[25] = 0;        // height 1
  writeFile("wide.bmp", bmp);
  auto wide = tamrix::media::Load("wide.bmp");
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().message(),
            "decode image failed: bmp: image of 40000x1 pixels is too large (at most 32767 pixels a side)");
}

}  // namespace
