// Canvas creation, loading (every format, chosen by content) and saving as JPEG and PNG.
#include "media/canvas.hpp"

#include <gtest/gtest.h>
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

#include "file/file.hpp"
#include "file/memory.hpp"

namespace fs = std::filesystem;
using tamrix::file::Bytes;
using tamrix::media::Canvas;
using tamrix::media::Color;

namespace {

// The real ImageMagick, judge of our output and maker of fixtures in other formats.
constexpr const char* kConvert = "/usr/bin/convert";
constexpr const char* kIdentify = "/usr/bin/identify";

// A file that cannot be opened gives empty bytes, so callers check the size or contents
// themselves.
Bytes readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, const Bytes& b) {
  // The temporary stream closes at the end of the statement, so the file is complete on return.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Error output is joined in, so a failing tool shows its message in the mismatch. The exit status
// is dropped, and a failed popen gives an empty string.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  return out;
}

// A canvas with a pattern: opaque gradient, with a transparent square and a half-transparent
// square when `withAlpha`.
Canvas pattern(int w, int h, bool withAlpha) {
  Canvas c = tamrix::media::New(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Gradients run from 0 at the first column or row to 255 at the last; max avoids a division
      // by zero for one-pixel sides.
      Color px{std::uint8_t(x * 255 / std::max(1, w - 1)), std::uint8_t(y * 255 / std::max(1, h - 1)),
               std::uint8_t((x + y) & 0xff), 255};
      if (withAlpha && x < w / 4 && y < h / 4) px = Color{0, 0, 0, 0};
      // Colours are premultiplied, so each must stay at or below the alpha: 255 / 2 = 127 fits
      // under 128. In a 37x23 image this square starts at (18, 11).
      if (withAlpha && x >= w / 2 && y >= h / 2) px = Color{std::uint8_t(px.r / 2), std::uint8_t(px.g / 2), 40, 128};
      c.dc.setPixel(x, y, px);
    }
  }
  return c;
}

// JPEG segments before the entropy-coded data: marker code and payload.
struct Segment {
  int marker;
  Bytes body;
};

std::vector<Segment> jpegSegments(const Bytes& b) {
  std::vector<Segment> out;
  // Without the start marker the list stays empty, which fails the comparisons made on it.
  if (b.size() < 4 || b[0] != 0xff || b[1] != 0xd8) return out;
  out.push_back({0xd8, {}});
  std::size_t i = 2;
  while (i + 4 <= b.size() && b[i] == 0xff) {
    const int marker = b[i + 1];
    // Big-endian, counting its own two bytes but not the marker. A length of 67 means 65 payload
    // bytes and a step of 69.
    const std::size_t len = std::size_t(b[i + 2]) << 8 | b[i + 3];
    out.push_back({marker, Bytes(b.begin() + long(i) + 4, b.begin() + long(i + 2 + len))});
    i += 2 + len;
    // Entropy-coded data follows the scan header and has no length to step over.
    if (marker == 0xda) break;
  }
  if (b.size() >= 2 && b[b.size() - 2] == 0xff && b.back() == 0xd9) out.push_back({0xd9, {}});
  return out;
}

// The standard tables in zigzag order, as a DQT segment holds them.
constexpr std::array<int, 64> kZigzag = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                         12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                         35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                         58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
// Stored row by row; expectedTable picks entries through kZigzag, so position 2 of a segment takes
// entry 8, which is 12.
constexpr std::array<int, 64> kLuma = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                       14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                       18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                       49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kChroma = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                         24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                         99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                         99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The scaling used by libjpeg; quality must be at least 1. Quality 85 gives scale 30, turning 16
// into 530 / 100 = 5. Quality 10 gives scale 500, where 99 becomes 495 and is clamped to 255.
// Quality 100 gives scale 0, so the lower clamp makes each entry 1.
Bytes expectedTable(const std::array<int, 64>& base, int quality) {
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  Bytes out;
  for (int k = 0; k < 64; ++k) {
    int v = (base[std::size_t(kZigzag[std::size_t(k)])] * scale + 50) / 100;
    out.push_back(std::uint8_t(std::clamp(v, 1, 255)));
  }
  return out;
}

// The quantisation tables of a JPEG file, by table id.
std::vector<Bytes> quantTables(const Bytes& jpeg) {
  // A table missing from the file stays empty and so cannot match an expected one.
  std::vector<Bytes> tables(4);
  for (const auto& s : jpegSegments(jpeg)) {
    if (s.marker != 0xdb) continue;
    // One segment may hold several tables, each an id byte and 64 values, so one merged segment
    // and two separate ones read alike.
    for (std::size_t i = 0; i + 65 <= s.body.size(); i += 65) {
      tables[s.body[i] & 3] = Bytes(s.body.begin() + long(i) + 1, s.body.begin() + long(i) + 65);
    }
  }
  return tables;
}

// Runs each test inside its own empty directory, so relative names appear unchanged in error
// messages. The process id and test name keep parallel runs apart.
class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("tamrix-canvas-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Leave the directory before deleting it, so the next test starts from one that exists.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  fs::path old_, dir_;
};

TEST_F(CanvasTest, NewSizesAndBackground) {
  Canvas empty = tamrix::media::New(0, 0);
  EXPECT_EQ(empty.Width(), 0);
  EXPECT_EQ(empty.Height(), 0);

  // An empty colour leaves the pixels transparent, whereas a real one fills the canvas and becomes
  // lastColor too.
  Canvas clear = tamrix::media::New(3, 2, "");
  EXPECT_EQ(clear.bgColor, "");
  EXPECT_EQ(clear.lastColor, "");
  EXPECT_EQ(clear.dc.pixel(2, 1), (Color{0, 0, 0, 0}));

  Canvas red = tamrix::media::New(3, 2, "#f00");
  EXPECT_EQ(red.bgColor, "#f00");
  EXPECT_EQ(red.lastColor, "#f00");
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(red.dc.pixel(x, y), (Color{255, 0, 0, 255}));
}

TEST_F(CanvasTest, LoadErrors) {
  fs::create_directory("adir");
  // This, plain text and an empty file must all give the same error, since their names promise an
  // image that their contents do not show.
  writeFile("webp.webp", Bytes{'R', 'I', 'F', 'F', 26, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L',
                               13, 0, 0, 0, 0x2f, 0, 0, 0, 0x10, 0x07, 0x10, 0x11, 0x11, 0x88, 0x88, 0xfe, 0x07, 0});
  writeFile("text.png", Bytes{'h', 'e', 'l', 'l', 'o'});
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
    // These errors stand alone, unlike a failed PNG save, which wraps the file error as its cause.
    EXPECT_EQ(got.error().cause(), nullptr) << c.path;
  }
}

TEST_F(CanvasTest, PngRoundTripKeepsPixelsAndPicksColourType) {
  for (bool withAlpha : {false, true}) {
    Canvas src = pattern(37, 23, withAlpha);
    const std::string name = withAlpha ? "alpha.png" : "opaque.png";
    ASSERT_TRUE(tamrix::media::Save(src, name));
    const Bytes data = readFile(name);
    // The signature takes 8 bytes and the header chunk 25, so the bit depth at 24 and colour type
    // at 25 are present.
    ASSERT_GT(data.size(), 33u);
    EXPECT_EQ(data[24], 8) << "bit depth";
    // 6 is RGB with alpha and 2 is plain RGB, chosen from the pixels.
    EXPECT_EQ(data[25], withAlpha ? 6 : 2) << "colour type";
    EXPECT_EQ(run(std::string(kIdentify) + " -format '%m %wx%h' " + name), "PNG 37x23");

    auto back = tamrix::media::Load(name);
    ASSERT_TRUE(back) << back.error().message();
    ASSERT_EQ(back->Width(), 37);
    ASSERT_EQ(back->Height(), 23);
    // Exact even for half-transparent pixels: 64 at alpha 128 is stored as 128 and premultiplied
    // back to 64.
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) ASSERT_EQ(back->dc.pixel(x, y), src.dc.pixel(x, y)) << x << "," << y;
  }
  // Straight alpha in the file: a half-transparent grey reads back as ImageMagick sees it.
  Canvas c = tamrix::media::New(1, 1);
  // Premultiplied 64 at alpha 128 is 64 * 255 / 128 = 127.5, written as 128.
  c.dc.setPixel(0, 0, Color{64, 64, 64, 128});
  ASSERT_TRUE(tamrix::media::Save(c, "half.png"));
  EXPECT_EQ(run(std::string(kConvert) + " half.png -format '%[fx:int(255*r+.5)],%[fx:int(255*a+.5)]' info:"),
            "128,128");
}

TEST_F(CanvasTest, JpegNamesQualityAndMarkers) {
  Canvas src = pattern(40, 30, false);
  struct Case {
    std::string name;
    // Without a value JPEG uses 85; others are clamped to 1 to 100, so 0 becomes 1 and 150 becomes
    // 100. PNG ignores it.
    std::optional<int> quality;
    int effective;  // 0: PNG expected
  } cases[] = {
      {"a.jpg", std::nullopt, 85}, {"b.JPEG", std::nullopt, 85}, {"c.JpG", 0, 1},
      {"d.jpeg", 150, 100},        {"e.jpg", 50, 50},            {"f.jpg", 10, 10},
      {"g.webp", std::nullopt, 0}, {"noext", std::nullopt, 0},   {"h.png", 30, 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(tamrix::media::Save(src, c.name, c.quality)) << c.name;
    const Bytes data = readFile(c.name);
    if (c.effective == 0) {
      EXPECT_EQ(Bytes(data.begin(), data.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}))
          << c.name;
      continue;
    }
    // JPEG has no field for quality, so the quantisation tables are compared instead.
    const auto tables = quantTables(data);
    EXPECT_EQ(tables[0], expectedTable(kLuma, c.effective)) << c.name;
    EXPECT_EQ(tables[1], expectedTable(kChroma, c.effective)) << c.name;

    // SOI, DQT, SOF0, DHT, SOS, EOI and nothing else; repeated segments of a kind merged.
    std::vector<int> kinds;
    // Folding neighbours of one kind allows separate or merged table segments, while an
    // application segment or comment would still fail the list.
    for (const auto& s : jpegSegments(data))
      if (kinds.empty() || kinds.back() != s.marker) kinds.push_back(s.marker);
    EXPECT_EQ(kinds, (std::vector<int>{0xd8, 0xdb, 0xc0, 0xc4, 0xda, 0xd9})) << c.name;
    for (const auto& s : jpegSegments(data)) {
      if (s.marker != 0xc0) continue;
      // Six bytes of frame data, with the component count last, then three per component: id,
      // sampling and table. 0x22 against 0x11 halves the chroma in both directions.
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
  // The edge at x = 16 lies on a border of the 16x16 blocks that halved chroma gives, so black and
  // white share none.
  Canvas src = tamrix::media::New(32, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 16; x < 32; ++x) src.dc.setPixel(x, y, Color{255, 255, 255, 255});
  ASSERT_TRUE(tamrix::media::Save(src, "t.jpg", 100));
  ASSERT_TRUE(tamrix::media::Save(src, "t.png"));
  auto jpg = tamrix::media::Load("t.jpg");
  ASSERT_TRUE(jpg) << jpg.error().message();
  const Color black = jpg->dc.pixel(4, 8), white = jpg->dc.pixel(28, 8);
  // Leaves room for small coding errors; the pixels read lie well away from the edge.
  EXPECT_LE(black.r + black.g + black.b, 6);
  EXPECT_EQ(black.a, 255);
  EXPECT_GE(white.r + white.g + white.b, 3 * 250);
  auto png = tamrix::media::Load("t.png");
  ASSERT_TRUE(png);
  // The same canvas saved as PNG keeps its transparency, so the black comes from the JPEG path.
  EXPECT_EQ(png->dc.pixel(4, 8), (Color{0, 0, 0, 0}));
}

TEST_F(CanvasTest, SaveDirectoriesAndErrors) {
  Canvas c = pattern(8, 8, false);
  // Saving a JPEG creates missing directories. Saving a PNG, next, fails instead and must leave
  // none behind.
  ASSERT_TRUE(tamrix::media::Save(c, "out/deep/x.jpg"));
  EXPECT_TRUE(fs::is_regular_file("out/deep/x.jpg"));

  auto png = tamrix::media::Save(c, "new/dir/x.png");
  ASSERT_FALSE(png);
  // PNG errors carry a prefix and keep the file error as their cause; the JPEG error further down
  // comes through bare.
  EXPECT_EQ(png.error().message(), "save image failed: open new/dir/x.png: no such file or directory");
  ASSERT_NE(png.error().cause(), nullptr);
  EXPECT_EQ(png.error().cause()->message(), "open new/dir/x.png: no such file or directory");
  EXPECT_FALSE(fs::exists("new"));

  writeFile("plain", Bytes{'x'});
  auto jpg = tamrix::media::Save(c, "plain/x.jpg");
  ASSERT_FALSE(jpg);
  EXPECT_EQ(jpg.error().message(), "open plain/x.jpg: not a directory");
  EXPECT_EQ(jpg.error().cause(), nullptr);

  // This device opens normally but refuses writes. The small image fits in the encoder's buffer,
  // so the error first shows in EncodePng's last flush.
  auto full = tamrix::media::Save(c, "/dev/full");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message(), "save image failed: write /dev/full: no space left on device");
}

TEST_F(CanvasTest, ContentDecidesNotTheName) {
  Canvas c = pattern(5, 4, false);
  // The unknown extension gives a PNG, which the rename then disguises as a JPEG. A loader going
  // by name would fail.
  ASSERT_TRUE(tamrix::media::Save(c, "really-png.webp"));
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
  // Keeps the source file and leaves its name and time out of the gzip header.
  run("gzip -kn src.png");
  Bytes packed = readFile("src.png.gz");
  ASSERT_FALSE(packed.empty());

  tamrix::file::AddMemFile("mem/packed.png", packed, true);
  tamrix::file::AddMemFile("mem/plain.png", png);
  Bytes damaged = packed;
  damaged[damaged.size() / 2] ^= 0x55;
  // The last 8 bytes of a gzip file are checksum and length, so this one hits the checksum and
  // unpacking cannot pass its check.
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
  // A damaged entry shows up as an unknown format and not as a read error.
  EXPECT_EQ(bad.error().message(), "decode image failed: image: unknown format");
  // Removed so that later tests in this process do not find them; the last check shows that the
  // name is really gone.
  for (const char* name : {"mem/packed.png", "mem/plain.png", "mem/damaged.png"}) tamrix::file::RemoveMemFile(name);
  EXPECT_EQ(tamrix::media::Load("mem/plain.png").error().message(), "file not found: mem/plain.png");
}

}  // namespace
