// TIFF decoding in every sample layout, judged by ImageMagick's decoding of the same files:
// the variants are written by scripts/make-hostile-images (integer samples of 1 to 16, 24 and
// 32 bits, signed samples, 16/24/32-bit floating point, separate planes, strips and tiles,
// palette, CMYK with and without alpha, associated and unassociated alpha).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/codec/codec.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* kConvert = "/usr/bin/convert";

struct Decoded {
  std::vector<std::uint8_t> rgba;  // straight RGBA, as ImageMagick writes it
  bool ok = false;
};

Decoded imDecode(const fs::path& file, std::size_t pixels) {
  Decoded d;
  const std::string cmd = std::string(kConvert) + " '" + file.string() +
                          "[0]' -colorspace sRGB -depth 8 rgba:- 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return d;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) d.rgba.insert(d.rgba.end(), buf, buf + n);
  d.ok = ::pclose(p) == 0 && d.rgba.size() == pixels * 4;
  return d;
}

// The largest channel difference between a canvas and ImageMagick's straight RGBA (made
// premultiplied, as the canvas holds it), and where it is.
struct Difference {
  int worst = 0, x = 0, y = 0;
};

Difference compare(const tamrix::media::Canvas& c, const Decoded& want) {
  Difference d;
  const int w = c.Width(), h = c.Height();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* s = &want.rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
      const unsigned a = s[3];
      const int ref[4] = {int((s[0] * a + 127) / 255), int((s[1] * a + 127) / 255), int((s[2] * a + 127) / 255),
                          int(a)};
      const auto px = c.dc.pixel(x, y);
      const int have[4] = {px.r, px.g, px.b, px.a};
      for (int i = 0; i < 4; ++i) {
        if (std::abs(ref[i] - have[i]) > d.worst) d = {std::abs(ref[i] - have[i]), x, y};
      }
    }
  }
  return d;
}

// The pixels of a canvas, premultiplied RGBA.
std::vector<std::uint8_t> pixelsOf(const tamrix::media::Context& dc) {
  std::vector<std::uint8_t> out;
  for (int y = 0; y < dc.height(); ++y) {
    for (int x = 0; x < dc.width(); ++x) {
      const auto px = dc.pixel(x, y);
      out.insert(out.end(), {px.r, px.g, px.b, px.a});
    }
  }
  return out;
}
std::vector<std::uint8_t> pixelsOf(const tamrix::media::Canvas& c) { return pixelsOf(c.dc); }

// The files that scripts/make-hostile-images writes with `option`, in a directory of their own.
class ScriptFiles : public ::testing::Test {
 protected:
  explicit ScriptFiles(const char* option) : option_(option) {}
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tamrix-tiff" + std::string(option_) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    const std::string cmd = std::string(TAMRIX_SOURCE_DIR) + "/scripts/make-hostile-images " + option_ + " '" +
                            dir_.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  void TearDown() override { fs::remove_all(dir_); }
  const char* option_;
  fs::path dir_;
};

class TiffVariants : public ScriptFiles {
 protected:
  TiffVariants() : ScriptFiles("--tiff") {}
};

// The file whose ImageMagick decoding judges `name`, and whether it is inverted. Every variant
// of one kind holds the same pattern scaled to its sample range, so a file that ImageMagick
// does not read as the TIFF rules say is judged by its sibling of another depth or format:
// this ImageMagick reads 24-bit integer samples out of step, offsets signed samples only for
// 16-bit grey, and takes white-is-zero grey of 2 to 15 bits as black-is-zero.
struct Judge {
  std::string file;
  bool inverted = false;
};

Judge judgeOf(const std::string& name) {
  if (name == "grey-24.tif") return {"grey-32.tif"};
  if (name == "rgb-24.tif") return {"rgb-32.tif"};
  if (name.rfind("signed-", 0) == 0) return {name.substr(7)};
  if (name.rfind("white-", 0) == 0) return {"grey-" + name.substr(6), true};
  return {name};
}

TEST_F(TiffVariants, EveryLayoutDecodesWithinOneOfImageMagick) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir_)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 50u);
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.filename().string());
    auto got = tamrix::media::Load(f.string());
    ASSERT_TRUE(got) << got.error().message();
    const int w = got->Width(), h = got->Height();
    ASSERT_EQ(w, 37);
    ASSERT_EQ(h, 21);
    const Judge judge = judgeOf(f.filename().string());
    Decoded want = imDecode(dir_ / judge.file, std::size_t(w) * std::size_t(h));
    ASSERT_TRUE(want.ok) << "ImageMagick cannot read " << judge.file;
    if (judge.inverted) {
      for (std::size_t i = 0; i < want.rgba.size(); ++i) {
        if (i % 4 != 3) want.rgba[i] = std::uint8_t(255 - want.rgba[i]);
      }
    }
    const Difference d = compare(*got, want);
    EXPECT_LE(d.worst, 1) << "at " << d.x << "," << d.y;
  }
}

// The alpha plane of a CMYK file with unassociated alpha survives: a third of its pixels are
// fully transparent.
TEST(TiffAlpha, CmykWithUnassociatedAlphaKeepsItsAlpha) {
  auto c = tamrix::media::Load(std::string(TAMRIX_TEST_DATA_DIR) + "/hostile/tiff-cmyk-alpha.tif");
  ASSERT_TRUE(c) << c.error().message();
  for (int y = 0; y < c->Height(); ++y) {
    for (int x = 0; x < c->Width(); ++x) {
      EXPECT_EQ(int(c->dc.pixel(x, y).a), (x + y) % 3 == 0 ? 0 : 200) << x << "," << y;
    }
  }
}

}  // namespace

namespace {

// Files that ImageMagick writes itself with libtiff's codecs: JPEG-compressed YCbCr (read
// through the JPEG codec's RGB output), LZW and deflate, tiles, separate planes, CMYK.
TEST_F(TiffVariants, CompressedFilesDecodeAsImageMagickDoes) {
  struct Case {
    const char* file;
    const char* options;
    int tolerance;
  } cases[] = {
      {"jpeg.tif", "-compress jpeg -quality 90", 2},
      {"zip-planar.tif", "-compress zip -interlace plane", 1},
      {"lzw-tiles-16.tif", "-depth 16 -compress lzw -define tiff:tile-geometry=16x16", 1},
      {"cmyk-lzw.tif", "-colorspace CMYK -compress lzw", 1},
      {"alpha-zip.tif", "-alpha set -channel A -fx 'i/w' +channel -compress zip", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path f = dir_ / c.file;
    const std::string cmd = std::string(kConvert) + " rose: " + c.options + " '" + f.string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    auto got = tamrix::media::Load(f.string());
    ASSERT_TRUE(got) << got.error().message();
    const int w = got->Width(), h = got->Height();
    ASSERT_EQ(w, 70);
    const Decoded want = imDecode(f, std::size_t(w) * std::size_t(h));
    ASSERT_TRUE(want.ok);
    EXPECT_LE(compare(*got, want).worst, c.tolerance);
  }
}

// A strip that would make more than 16 MiB of pixels is read a line at a time, each plane of
// separate samples through a handle of its own: the pixels are those of the same image in
// strips of 16 rows, which are read whole.
TEST_F(TiffVariants, LargeStripsDecodeAsSmallOnesDo) {
  const fs::path base = dir_ / "noise.miff";
  const std::string make = std::string(kConvert) + " -seed 7 rose: -resize '2100x2048!' +noise Random -alpha set " +
                           "-channel A +noise Random +channel '" + base.string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  const char* cases[] = {
      "-alpha off -compress zip",
      "-alpha off -compress lzw -interlace plane",
      "-depth 16 -compress lzw -interlace plane",
  };
  for (const char* options : cases) {
    SCOPED_TRACE(options);
    std::vector<std::uint8_t> want;
    for (const char* rows : {"16", "2048"}) {
      const fs::path f = dir_ / (std::string("strip-") + rows + ".tif");
      const std::string cmd = std::string(kConvert) + " '" + base.string() + "' " + options +
                              " -define tiff:rows-per-strip=" + rows + " '" + f.string() + "' 2>&1";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
      auto got = tamrix::media::Load(f.string());
      ASSERT_TRUE(got) << got.error().message();
      if (want.empty()) {
        want = pixelsOf(*got);
        continue;
      }
      EXPECT_TRUE(pixelsOf(*got) == want);
    }
  }
}

}  // namespace

namespace {

// Layouts only libtiff's RGBA interface reads (YCbCr with each subsampling, deflated YCbCr,
// LogL, LogLuv, old-style JPEG), each also written in all eight orientations, and plain RGB in
// all eight (read sample by sample).
class TiffRgbaLayouts : public ScriptFiles {
 protected:
  TiffRgbaLayouts() : ScriptFiles("--tiff-rgba") {}
};

// libtiff's own reading of a file (tiff2rgba, through the same RGBA interface), as ImageMagick
// reads the plain RGBA file it writes.
Decoded tiff2rgbaDecode(const fs::path& file, std::size_t pixels) {
  const fs::path out = file.string() + ".rgba.tif";
  const std::string cmd = "/usr/bin/tiff2rgba -c none '" + file.string() + "' '" + out.string() + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  return imDecode(out, pixels);
}

// The colours of each layout: libtiff's converter judges the glue around its RGBA interface
// (the rewind before it, alpha, the row order); ImageMagick, which this version has read
// subsampled YCbCr, LogL and old-style JPEG wrongly, judges the unsubsampled YCbCr maths.
TEST_F(TiffRgbaLayouts, DecodeAsTheirJudgesDo) {
  struct Case {
    const char* layout;
    bool byImageMagick;
    int tolerance;
  } cases[] = {
      {"ycbcr-11", true, 2},  {"ycbcr-11", false, 0}, {"ycbcr-21", false, 0},
      {"ycbcr-22", false, 0}, {"ycbcr-42", false, 0}, {"ycbcr-22-deflate", false, 0},
      {"logl", false, 0},     {"logluv", false, 0},   {"ojpeg", false, 0},
      {"rgb", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    const fs::path f = dir_ / (std::string(c.layout) + "-o1.tif");
    auto got = tamrix::media::Load(f.string());
    ASSERT_TRUE(got) << got.error().message();
    const std::size_t pixels = std::size_t(got->Width()) * std::size_t(got->Height());
    const Decoded want = c.byImageMagick ? imDecode(f, pixels) : tiff2rgbaDecode(f, pixels);
    ASSERT_TRUE(want.ok) << "the judge cannot read " << f;
    const Difference d = compare(*got, want);
    EXPECT_LE(d.worst, c.tolerance) << "at " << d.x << "," << d.y;
  }
}

// Load gives the raster as stored whatever the Orientation tag says: libtiff's RGBA reader,
// which would flip the rows of orientations 2 to 4 and mirror those of 5 to 8, is asked not to.
TEST_F(TiffRgbaLayouts, EveryOrientationGivesTheStoredRaster) {
  for (const char* layout : {"ycbcr-22", "ycbcr-42", "logl", "logluv", "ojpeg", "rgb"}) {
    auto upright = tamrix::media::Load((dir_ / (std::string(layout) + "-o1.tif")).string());
    ASSERT_TRUE(upright) << layout << ": " << upright.error().message();
    const auto want = pixelsOf(*upright);
    for (int o = 2; o <= 8; ++o) {
      const std::string name = std::string(layout) + "-o" + std::to_string(o) + ".tif";
      SCOPED_TRACE(name);
      auto got = tamrix::media::Load((dir_ / name).string());
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(got->Width(), upright->Width());
      EXPECT_EQ(got->Height(), upright->Height());
      EXPECT_TRUE(pixelsOf(*got) == want);
    }
  }
}

// BigTIFF (copies made by libtiff's tiffcp -8, in both byte orders) is no format of Load's:
// it and DecodeTiff refuse it as an unknown format, and DecodeTiff with the BigTIFF option
// decodes it to the pixels of the classic file it was copied from.
TEST_F(TiffRgbaLayouts, BigTiffDecodesOnlyWhenAskedFor) {
  for (const char* layout : {"rgb-o1", "rgb-o7", "ycbcr-11-o6"}) {
    for (const char* order : {"-L", "-B"}) {
      SCOPED_TRACE(std::string(layout) + " " + order);
      const fs::path classic = dir_ / (std::string(layout) + ".tif"), big = dir_ / "big.tif";
      const std::string cmd = std::string("/usr/bin/tiffcp -8 ") + order + " '" + classic.string() + "' '" +
                              big.string() + "' 2>&1";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
      std::ifstream in(big, std::ios::binary);
      const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
      ASSERT_TRUE(tamrix::media::detail::IsBigTiff(bytes));
      auto loaded = tamrix::media::Load(big.string());
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().message(), "decode image failed: image: unknown format");
      auto plain = tamrix::media::detail::DecodeTiff(bytes);
      ASSERT_FALSE(plain);
      EXPECT_EQ(plain.error().message(), "image: unknown format");
      auto got = tamrix::media::detail::DecodeTiff(bytes, {.bigTiff = true});
      ASSERT_TRUE(got) << got.error().message();
      auto want = tamrix::media::Load(classic.string());
      ASSERT_TRUE(want);
      EXPECT_TRUE(pixelsOf(*got) == pixelsOf(*want));
    }
  }
}

}  // namespace
