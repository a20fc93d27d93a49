// DecodePhoto with Recover on damaged JPEG, GIF and TIFF data: the pictures libjpeg (judged
// by djpeg on the same bytes), giflib and libtiff make of them, flagged as partial with the
// decoder's messages, while Decode and DecodePhoto without it keep refusing the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "tamrix/file/file.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/photo.hpp"
#include "tamrix/media/tests/support/command.hpp"

namespace tamrix::media {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int kW = 64, kH = 48;

// A picture with detail everywhere, so that every block carries entropy-coded data.
std::uint8_t sampleAt(int x, int y, int c) {
  return std::uint8_t((x * 7 + y * 13 + c * 85 + ((x ^ y) & 15) * 9) & 255);
}

class PhotoRecover : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/tamrix-recover-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::string ppm = "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int c = 0; c < 3; ++c) ppm.push_back(char(sampleAt(x, y, c)));
    write("in.ppm", Bytes(ppm.begin(), ppm.end()));
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static std::string path(const std::string& name) { return dir_ + "/" + name; }
  static void write(const std::string& name, const Bytes& b) {
    FILE* f = std::fopen(path(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
    std::fclose(f);
  }
  static Bytes read(const std::string& name) {
    auto b = file::ReadBytes(path(name));
    EXPECT_TRUE(b.has_value()) << name;
    return b ? Bytes(b->begin(), b->end()) : Bytes{};
  }
  // The file a shell command makes from in.ppm (`cmd` names it "out").
  static Bytes made(const std::string& cmd) {
    const auto [out, status] = test::RunCommand("cd " + dir_ + " && " + cmd + " 2>&1");
    EXPECT_EQ(status, 0) << cmd << ": " << out;
    return read("out");
  }
  // djpeg's RGB samples for `jpeg`, with libjpeg's default (accurate integer) transform.
  static Bytes djpeg(const Bytes& jpeg) {
    write("judge.jpg", jpeg);
    const auto [out, status] = test::RunCommand("djpeg -dct int -pnm " + path("judge.jpg") + " 2>/dev/null");
    EXPECT_TRUE(status == 0 || WEXITSTATUS(status) == 2) << status;  // 2: it warned
    const std::string header = "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
    EXPECT_EQ(out.substr(0, header.size()), header);
    return Bytes(out.begin() + std::ptrdiff_t(std::min(header.size(), out.size())), out.end());
  }
  static std::string dir_;
};
std::string PhotoRecover::dir_;

// The straight RGB samples of a picture.
Bytes rgbOf(const Canvas& c) {
  const auto rgba = c.dc.toImage(AlphaMode::Straight).pix;
  Bytes rgb;
  for (auto px = rgba.begin(); rgba.end() - px >= 4; px += 4) rgb.insert(rgb.end(), px, px + 3);
  return rgb;
}

PhotoOptions recovering() {
  PhotoOptions o;
  o.Recover = true;
  return o;
}

// The offsets of the start-of-scan markers: segments skipped by their length, entropy-coded
// data up to the next marker that is not a restart or a stuffed byte.
std::vector<std::size_t> scanStarts(const Bytes& j) {
  std::vector<std::size_t> at;
  std::size_t i = 2;
  while (i + 3 < j.size()) {
    const std::uint8_t m = j[i + 1];
    if (m == 0xd9) break;
    if (m == 0xda) {
      at.push_back(i);
      i += 2 + (std::size_t(j[i + 2]) << 8 | j[i + 3]);
      while (i + 1 < j.size() && !(j[i] == 0xff && j[i + 1] != 0 && (j[i + 1] < 0xd0 || j[i + 1] > 0xd7))) ++i;
      continue;
    }
    i += 2 + (std::size_t(j[i + 2]) << 8 | j[i + 3]);
  }
  return at;
}

Bytes cut(Bytes b, double keep) {
  b.resize(std::size_t(double(b.size()) * keep));
  return b;
}

// Sixteen bytes of ones (stuffed 0xff bytes) in the middle of the first scan's data: no
// Huffman code is all ones.
Bytes onesInScan(Bytes j) {
  const std::size_t at = scanStarts(j).at(0) + 40;
  for (std::size_t i = 0; i < 16; i += 2) {
    j[at + i] = 0xff;
    j[at + i + 1] = 0x00;
  }
  return j;
}

// The third restart marker changed into a later one.
Bytes wrongRestart(Bytes j) {
  for (std::size_t i = scanStarts(j).at(0); i + 1 < j.size(); ++i) {
    if (j[i] == 0xff && j[i + 1] == 0xd2) {
      j[i + 1] = 0xd5;
      return j;
    }
  }
  ADD_FAILURE() << "no RST2 marker";
  return j;
}

// A baseline file whose scan header declares a spectral range short of the whole block, as
// no sequential file may (libjpeg decodes the whole block all the same).
Bytes shortSpectrum(Bytes j) {
  const std::size_t sos = scanStarts(j).at(0);
  j.at(sos + 5 + 2 * std::size_t(j.at(sos + 4)) + 1) = 62;  // Se, after the components
  return j;
}

// A progressive file without its first scan (the DC one the others build on): its header and
// data, up to the marker after them.
Bytes withoutFirstScan(Bytes j) {
  const std::size_t from = scanStarts(j).at(0);
  std::size_t to = from + 2;
  while (!(j.at(to) == 0xff && j.at(to + 1) != 0 && (j[to + 1] < 0xd0 || j[to + 1] > 0xd7))) ++to;
  j.erase(j.begin() + std::ptrdiff_t(from), j.begin() + std::ptrdiff_t(to));
  return j;
}

TEST_F(PhotoRecover, DamagedJpegsGiveLibjpegsPictureFlaggedPartial) {
  const Bytes baseline = made("cjpeg -quality 90 -baseline -outfile out in.ppm");
  const Bytes progressive = made("cjpeg -quality 90 -progressive -outfile out in.ppm");
  const Bytes restarts = made("cjpeg -quality 90 -restart 1B -outfile out in.ppm");
  struct Case {
    const char* name;
    Bytes data;
    const char* warning;
    int intactRows;  // top rows that must come out as the undamaged file's (before the damage)
    const Bytes* whole;
  };
  const Case cases[] = {
      {"baseline cut short", cut(baseline, 0.6), "premature end of data segment", 8, &baseline},
      {"progressive cut short", cut(progressive, 0.6), "premature end of data segment", 0, &progressive},
      {"corrupt entropy data", onesInScan(baseline), "bad Huffman code", 0, &baseline},
      {"wrong restart marker", wrongRestart(restarts), "found marker 0xd5 instead of RST2", 8, &restarts},
      {"sequential scan with a short spectrum", shortSpectrum(baseline), "invalid SOS parameters", kH, &baseline},
      {"progression out of order", withoutFirstScan(progressive), "inconsistent progression sequence", 0, &progressive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = Decode(c.data);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code(), ErrorCode::kCorrupt);
    ASSERT_FALSE(DecodePhoto(c.data).has_value());

    auto p = DecodePhoto(c.data, recovering());
    ASSERT_TRUE(p.has_value()) << p.error().message();
    EXPECT_TRUE(p->Partial);
    EXPECT_NE(p->Warning.find(c.warning), std::string::npos) << p->Warning;
    EXPECT_EQ(p->Warning.rfind("jpeg: ", 0), 0u) << p->Warning;
    ASSERT_EQ(p->Picture.Width(), kW);
    ASSERT_EQ(p->Picture.Height(), kH);
    const Bytes got = rgbOf(p->Picture);
    EXPECT_TRUE(got == djpeg(c.data)) << "not djpeg's picture";
    const std::size_t top = std::size_t(c.intactRows) * kW * 3;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + std::ptrdiff_t(top), djpeg(*c.whole).begin()));
  }
}

TEST_F(PhotoRecover, UndamagedFilesAreNotPartial) {
  const Bytes jpeg = made("cjpeg -quality 90 -progressive -outfile out in.ppm");
  const Bytes gif = made("convert in.ppm gif:out");
  for (const Bytes* b : {&jpeg, &gif}) {
    auto plain = DecodePhoto(*b);
    auto p = DecodePhoto(*b, recovering());
    ASSERT_TRUE(plain.has_value() && p.has_value());
    EXPECT_FALSE(p->Partial);
    EXPECT_EQ(p->Warning, "");
    EXPECT_EQ(rgbOf(p->Picture), rgbOf(plain->Picture));
  }
}

// A straight RGBA row of a picture.
Bytes rowOf(const Canvas& c, int y) {
  const auto rgba = c.dc.toImage(AlphaMode::Straight).pix;
  const auto from = rgba.begin() + std::ptrdiff_t(y) * c.Width() * 4;
  return Bytes(from, from + std::ptrdiff_t(c.Width()) * 4);
}

TEST_F(PhotoRecover, GifCutInItsImageDataKeepsTheRowsBeforeTheCut) {
  const Bytes whole = made("convert in.ppm gif:out");
  const Bytes damaged = cut(whole, 0.6);
  auto refused = Decode(damaged);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "decode image failed: unexpected EOF");

  auto full = DecodePhoto(whole);
  auto p = DecodePhoto(damaged, recovering());
  ASSERT_TRUE(full.has_value());
  ASSERT_TRUE(p.has_value()) << p.error().message();
  EXPECT_TRUE(p->Partial);
  EXPECT_EQ(p->Warning, "unexpected EOF");
  int y = 0;
  while (y < kH && rowOf(p->Picture, y) == rowOf(full->Picture, y)) ++y;
  EXPECT_GT(y, 0);
  EXPECT_LT(y, kH);
  for (; y < kH; ++y) EXPECT_EQ(rowOf(p->Picture, y), Bytes(std::size_t(kW) * 4, 0)) << "row " << y;
}

// A little-endian TIFF of 8-bit grey, 4 rows a strip, the directory before the strips (as
// some writers lay files out, so that a cut loses strips and not the directory), with an
// extra tag of an unknown number when asked.
Bytes greyTiff(int w, int h, bool unknownTag) {
  const int strips = (h + 3) / 4;
  Bytes t{'I', 'I', 42, 0, 8, 0, 0, 0};
  auto u16 = [&](unsigned v) { t.insert(t.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
  auto u32 = [&](std::uint32_t v) { u16(v & 0xffff), u16(v >> 16); };
  const unsigned entries = unknownTag ? 10 : 9;
  const std::uint32_t arrays = 8 + 2 + entries * 12 + 4, data = arrays + std::uint32_t(strips) * 8;
  auto entry = [&](unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
    u16(tag), u16(type), u32(count), u32(value);
  };
  u16(entries);
  entry(256, 3, 1, std::uint32_t(w));
  entry(257, 3, 1, std::uint32_t(h));
  entry(258, 3, 1, 8);
  entry(259, 3, 1, 1);
  entry(262, 3, 1, 1);
  entry(273, 4, std::uint32_t(strips), arrays);
  entry(277, 3, 1, 1);
  entry(278, 3, 1, 4);
  entry(279, 4, std::uint32_t(strips), arrays + std::uint32_t(strips) * 4);
  if (unknownTag) entry(65000, 3, 1, 7);
  u32(0);
  for (int s = 0; s < strips; ++s) u32(data + std::uint32_t(s * 4 * w));
  for (int s = 0; s < strips; ++s) u32(std::uint32_t(std::min(4, h - s * 4) * w));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) t.push_back(sampleAt(x, y, 0));
  return t;
}

TEST_F(PhotoRecover, TiffWithItsLastStripCutKeepsWhatThereIsOfIt) {
  Bytes damaged = greyTiff(16, 12, false);
  damaged.resize(damaged.size() - 64 + 40);  // two and a half rows of the last strip
  ASSERT_FALSE(Decode(damaged).has_value());
  ASSERT_FALSE(DecodePhoto(damaged).has_value());

  auto p = DecodePhoto(damaged, recovering());
  ASSERT_TRUE(p.has_value()) << p.error().message();
  EXPECT_TRUE(p->Partial);
  EXPECT_NE(p->Warning.find("tiff: "), std::string::npos) << p->Warning;
  EXPECT_NE(p->Warning.find("strip 2"), std::string::npos) << p->Warning;
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 16; ++x) {
      const int v = y * 16 + x < 8 * 16 + 40 ? sampleAt(x, y, 0) : 0;
      const Color px = p->Picture.dc.pixel(x, y);
      ASSERT_EQ(px.r, v) << x << "," << y;
      ASSERT_EQ(px.a, 255);
    }
  }
}

TEST_F(PhotoRecover, AnUnknownTiffTagIsNoDamage) {
  auto plain = Decode(greyTiff(16, 12, false));
  auto tagged = Decode(greyTiff(16, 12, true));
  ASSERT_TRUE(plain.has_value() && tagged.has_value()) << (tagged ? "" : tagged.error().message());
  EXPECT_EQ(rgbOf(*tagged), rgbOf(*plain));
  auto p = DecodePhoto(greyTiff(16, 12, true), recovering());
  ASSERT_TRUE(p.has_value());
  EXPECT_FALSE(p->Partial);
}

// A 4x4 RLE8 bitmap of two colours (index 0 red, 1 blue) whose run-length data is `rle`.
Bytes rleBmp(const Bytes& rle) {
  Bytes b{'B', 'M'};
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
  };
  u32(14 + 40 + 8 + std::uint32_t(rle.size()));
  u32(0);
  u32(14 + 40 + 8);
  for (std::uint32_t v : {40u, 4u, 4u}) u32(v);
  b.insert(b.end(), {1, 0, 8, 0});  // planes, bits
  for (std::uint32_t v : {1u, 0u, 0u, 0u, 2u, 0u}) u32(v);
  b.insert(b.end(), {0, 0, 255, 0, 255, 0, 0, 0});  // BGR0: red, blue
  b.insert(b.end(), rle.begin(), rle.end());
  return b;
}

TEST_F(PhotoRecover, BadRunLengthBmpsKeepTheRowsTheirDataGave) {
  // The two bottom rows, blue then red, then the data goes wrong.
  const Bytes rows{4, 1, 0, 0, 4, 0, 0, 0};
  struct Case {
    const char* name;
    Bytes tail;
    const char* warning;
  };
  const Case cases[] = {
      {"no end of bitmap", {}, "unexpected EOF"},
      {"rows past the top", {0, 0, 0, 0, 0, 0}, "bmp: invalid run-length data"},
      {"a move past the top", {0, 2, 0, 9}, "bmp: invalid run-length data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes rle = rows;
    rle.insert(rle.end(), c.tail.begin(), c.tail.end());
    const Bytes bmp = rleBmp(rle);
    auto refused = Decode(bmp);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), std::string("decode image failed: ") + c.warning);
    auto p = DecodePhoto(bmp, recovering());
    ASSERT_TRUE(p.has_value()) << p.error().message();
    EXPECT_TRUE(p->Partial);
    EXPECT_EQ(p->Warning, c.warning);
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(p->Picture.dc.pixel(x, 3), (Color{0, 0, 255, 255}));
      EXPECT_EQ(p->Picture.dc.pixel(x, 2), (Color{255, 0, 0, 255}));
      EXPECT_EQ(p->Picture.dc.pixel(x, 1).a, 0);
      EXPECT_EQ(p->Picture.dc.pixel(x, 0).a, 0);
    }
  }
  // Whole data, ended as it should be: not partial.
  Bytes whole = rows;
  whole.insert(whole.end(), {4, 1, 0, 0, 4, 0, 0, 1});
  auto p = DecodePhoto(rleBmp(whole), recovering());
  ASSERT_TRUE(p.has_value()) << p.error().message();
  EXPECT_FALSE(p->Partial);
}

// The last strip's byte count of a little-endian TIFF cut to `keep` of it, as a file whose
// last strip was cut short and its count then fixed by a writer would be.
Bytes lastStripCut(Bytes t, double keep) {
  auto u16 = [&](std::size_t at) { return unsigned(t.at(at)) | unsigned(t.at(at + 1)) << 8; };
  auto u32 = [&](std::size_t at) { return std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16; };
  const std::size_t ifd = u32(4);
  for (unsigned i = 0; i < u16(ifd); ++i) {
    const std::size_t e = ifd + 2 + std::size_t(i) * 12;
    if (u16(e) != 279) continue;
    const std::size_t size = u16(e + 2) == 3 ? 2 : 4;  // SHORT or LONG counts
    const std::uint32_t n = u32(e + 4);
    const std::size_t at = n * size <= 4 ? e + 8 + (n - 1) * size : u32(e + 8) + (n - 1) * size;
    const auto v = std::uint32_t(double(size == 2 ? u16(at) : u32(at)) * keep);
    for (std::size_t k = 0; k < size; ++k) t.at(at + k) = std::uint8_t(v >> (8 * k));
    return t;
  }
  ADD_FAILURE() << "no strip byte counts";
  return t;
}

TEST_F(PhotoRecover, CompressedTiffStripCutShortKeepsTheRowsItDecodesTo) {
  write("grey.tif", greyTiff(64, 12, false));
  for (const char* compression : {"lzw", "zip"}) {
    SCOPED_TRACE(compression);
    const Bytes whole = made(std::string("tiffcp -c ") + compression + " -r 4 grey.tif out");
    const Bytes damaged = lastStripCut(whole, 0.5);
    ASSERT_FALSE(Decode(damaged).has_value());
    auto full = DecodePhoto(whole);
    auto p = DecodePhoto(damaged, recovering());
    ASSERT_TRUE(full.has_value());
    ASSERT_TRUE(p.has_value()) << p.error().message();
    EXPECT_TRUE(p->Partial);
    EXPECT_NE(p->Warning.find("tiff: "), std::string::npos) << p->Warning;
    int y = 0;
    while (y < 12 && rowOf(p->Picture, y) == rowOf(full->Picture, y)) ++y;
    EXPECT_GT(y, 8) << "the first row of the last strip";
    EXPECT_LT(y, 12);
  }
}

// Layouts only libtiff's RGBA interface reads (subsampled YCbCr, LogLuv), from the script that
// makes them, with the one strip's count halved: the rows before the damage are kept.
TEST_F(PhotoRecover, TiffThroughTheRgbaReaderCutShortKeepsTheRowsBeforeTheCut) {
  const auto [out, status] =
      test::RunCommand(std::string(TAMRIX_SOURCE_DIR) + "/scripts/make-hostile-images --tiff-rgba " + dir_ + " 2>&1");
  ASSERT_EQ(status, 0) << out;
  for (const char* name : {"ycbcr-22-deflate-o1.tif", "logluv-o1.tif"}) {
    SCOPED_TRACE(name);
    const Bytes whole = read(name);
    const Bytes damaged = lastStripCut(whole, 0.5);
    ASSERT_FALSE(Decode(damaged).has_value());
    auto full = DecodePhoto(whole);
    auto p = DecodePhoto(damaged, recovering());
    ASSERT_TRUE(full.has_value());
    ASSERT_TRUE(p.has_value()) << p.error().message();
    EXPECT_TRUE(p->Partial);
    EXPECT_EQ(p->Warning.rfind("tiff: ", 0), 0u) << p->Warning;
    int y = 0;
    while (y < p->Picture.Height() && rowOf(p->Picture, y) == rowOf(full->Picture, y)) ++y;
    EXPECT_GT(y, 0);
    EXPECT_LT(y, p->Picture.Height());
  }
}

// A fax (CCITT) TIFF found by fuzzing whose strip libtiff fails with warnings only: the
// picture Recover keeps says it is partial, as for any other unreadable strip.
TEST_F(PhotoRecover, TiffStripLostWithoutAnErrorMessageIsStillPartial) {
  auto b = file::ReadBytes(std::string(TAMRIX_SOURCE_DIR) + "/fuzz/regressions/photo/fax-strip-lost-without-error.tif");
  ASSERT_TRUE(b.has_value());
  const Bytes damaged(b->begin(), b->end());
  auto plain = DecodePhoto(damaged);
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error().message(), "decode image failed: tiff: cannot read image data");
  auto p = DecodePhoto(damaged, recovering());
  ASSERT_TRUE(p.has_value()) << p.error().message();
  EXPECT_TRUE(p->Partial);
  EXPECT_EQ(p->Warning, "tiff: cannot read image data");
}

}  // namespace
}  // namespace tamrix::media
