// The inspection read from the decoder's rows against the decoded canvas: the same size,
// fingerprint and palette, or the same error, for every image file in the repository, for
// images of many shapes and pixel formats written here, and for those files cut short.
#include "tamrix/media/inspect.hpp"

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

#include "tamrix/media/base/parallel.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/tests/support/image_files.hpp"
#include "tamrix/media/tests/support/paint.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tamrix::media;
using test::Bytes;
using test::picture;
using test::PngFormat;
using test::TiffFormat;
using test::writeJpeg;
using test::writePng;
using test::writeTiff;

// The inspection as text: the printed lines, or the error's code and message.
std::string describe(const tamrix::Result<Inspection>& r) {
  if (!r) return "error " + std::to_string(int(r.error().code())) + ": " + r.error().message();
  std::string s = std::to_string(r->Width) + "x" + std::to_string(r->Height) + " " + std::to_string(r->Fingerprint);
  for (const ColorCount& e : r->Palette) s += " " + e.Hex + "=" + std::to_string(e.Count);
  return s;
}

std::string viaCanvas(const Bytes& data) {
  auto c = Decode(data);
  if (!c) return describe(tamrix::Result<Inspection>(std::unexpect, c.error()));
  return describe(Inspect(*c, 5));
}

std::string streamed(const Bytes& data) { return describe(Inspect(std::span<const std::uint8_t>(data), 5)); }

// Runs the check serially, and with the band takers on several threads even for tiny images.
template <class F>
void inBothThreadings(F&& check) {
  detail::SetThreadCount(1);
  check("one thread");
  detail::SetThreadCount(4);
  detail::SetParallelWork(1);
  check("four threads");
  detail::SetParallelWork(0);
  detail::SetThreadCount(0);
}

void expectSame(const Bytes& data, const std::string& name) {
  inBothThreadings([&](const char* how) { EXPECT_EQ(streamed(data), viaCanvas(data)) << name << ", " << how; });
}

TEST(Inspect, EveryRepositoryImageMatchesTheCanvas) {
  const fs::path root(TAMRIX_SOURCE_DIR);
  int files = 0;
  for (const char* dir :
       {"fuzz/corpus/load", "tamrix/media/tests/data", "tamrix/media/cmd/tamrix/tests/data", "samples"}) {
    if (!fs::exists(root / dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root / dir)) {
      if (!e.is_regular_file()) continue;
      expectSame(test::readFile(e.path()), e.path().string());
      ++files;
    }
  }
  EXPECT_GT(files, 0);
}

struct Shape {
  int w, h;
};
// Sizes around the fingerprint's 8 pixels (a pass skipped or not), thin strips, sizes that are
// not multiples of a band or of a JPEG block, and one wide enough for several bands of rows.
constexpr Shape kShapes[] = {{1, 1}, {8, 8}, {8, 50}, {50, 8}, {7, 9}, {3, 700}, {700, 3}, {129, 67}, {1000, 333}};

// Every written file decodes, and, whole and cut short at a few places (inside the pixels, in
// the last bytes), gives the same inspection both ways.
void expectSameWholeAndCut(const Bytes& file, const std::string& name) {
  auto whole = Decode(file);
  EXPECT_TRUE(whole) << name << ": " << whole.error().message();
  expectSame(file, name);
  for (std::size_t cut : {file.size() / 2, file.size() * 9 / 10, file.size() - 1}) {
    if (cut == 0 || cut >= file.size()) continue;
    expectSame(Bytes(file.begin(), file.begin() + std::ptrdiff_t(cut)), name + " cut at " + std::to_string(cut));
  }
}

TEST(Inspect, PngFormatsAndShapesMatchTheCanvas) {
  const PngFormat formats[] = {
      {PNG_COLOR_TYPE_RGB, 8, false},     {PNG_COLOR_TYPE_RGBA, 8, false},       {PNG_COLOR_TYPE_RGBA, 16, false},
      {PNG_COLOR_TYPE_GRAY, 8, false},    {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false}, {PNG_COLOR_TYPE_PALETTE, 4, false},
      {PNG_COLOR_TYPE_PALETTE, 8, false}, {PNG_COLOR_TYPE_RGBA, 8, true},        {PNG_COLOR_TYPE_RGB, 16, true},
  };
  for (const Shape s : kShapes) {
    const Image img = picture(s.w, s.h, true);
    for (const PngFormat f : formats) {
      for (bool trns : {false, true}) {
        if (trns && f.colorType != PNG_COLOR_TYPE_PALETTE && f.colorType != PNG_COLOR_TYPE_GRAY) continue;
        const std::string name = "png " + std::to_string(s.w) + "x" + std::to_string(s.h) + " type " +
                                 std::to_string(f.colorType) + " depth " + std::to_string(f.depth) +
                                 (f.interlaced ? " interlaced" : "") + (trns ? " tRNS" : "");
        expectSameWholeAndCut(writePng(img, f, trns), name);
      }
    }
  }
}

TEST(Inspect, JpegKindsAndShapesMatchTheCanvas) {
  for (const Shape s : kShapes) {
    const Image img = picture(s.w, s.h, false);
    for (bool progressive : {false, true}) {
      for (bool grey : {false, true}) {
        const std::string name = "jpeg " + std::to_string(s.w) + "x" + std::to_string(s.h) +
                                 (progressive ? " progressive" : "") + (grey ? " grey" : "");
        expectSameWholeAndCut(writeJpeg(img, progressive, grey), name);
      }
    }
  }
}

// Strips smaller and larger than the inspection's bands of rows, and tiles whose rows do not
// line up with them: rows are decoded into place or through a buffer of a row of strips.
TEST(Inspect, TiffLayoutsAndShapesMatchTheCanvas) {
  const fs::path dir = fs::path(::testing::TempDir());
  const TiffFormat formats[] = {
      {5, 0, 0, 8, false, false},  {100, 0, 0, 8, false, true},  {1000, 0, 0, 16, true, true},
      {0, 32, 48, 8, false, true}, {0, 16, 16, 16, true, false},
  };
  for (const Shape s : kShapes) {
    const Image img = picture(s.w, s.h, true);
    for (const TiffFormat f : formats) {
      const std::string name = "tiff " + std::to_string(s.w) + "x" + std::to_string(s.h) + " strip " +
                               std::to_string(f.rowsPerStrip) + " tile " + std::to_string(f.tileW) + "x" +
                               std::to_string(f.tileH) + " bits " + std::to_string(f.bits) +
                               (f.separate ? " planes" : "") + (f.alpha ? " alpha" : "");
      expectSameWholeAndCut(writeTiff(img, f, dir), name);
    }
  }
}

// Every sample layout the TIFF decoder reads, as the hostile-image script writes them.
TEST(Inspect, TiffVariantsMatchTheCanvas) {
  const fs::path dir = fs::temp_directory_path() / ("tamrix-inspect-tiff-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const std::string cmd = std::string(TAMRIX_SOURCE_DIR) + "/scripts/make-hostile-images --tiff '" + dir.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    expectSameWholeAndCut(test::readFile(e.path()), e.path().filename().string());
    ++files;
  }
  fs::remove_all(dir);
  EXPECT_GT(files, 0);
}

// Files the tool itself writes, from our PNG and JPEG encoders.
TEST(Inspect, OwnEncodedFilesMatchTheCanvas) {
  for (const Shape s : kShapes) {
    const Canvas c = Wrap(picture(s.w, s.h, true));
    for (ImageFormat f : {ImageFormat::kPng, ImageFormat::kJpeg}) {
      auto bytes = Encode(c, f);
      ASSERT_TRUE(bytes) << bytes.error().message();
      expectSameWholeAndCut(*bytes, std::to_string(s.w) + "x" + std::to_string(s.h));
    }
  }
}

TEST(Inspect, KnownImagesGiveTheirFingerprintAndPalette) {
  // Left half black, right half white: F0 in every byte of the fingerprint, two colours.
  const Canvas halves = test::paint(64, 48, [](int x, int) {
    return x < 32 ? Color{0, 0, 0, 255} : Color{255, 255, 255, 255};
  });
  auto png = Encode(halves, ImageFormat::kPng);
  ASSERT_TRUE(png);
  auto info = Inspect(std::span<const std::uint8_t>(*png));
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(info->Width, 64);
  EXPECT_EQ(info->Height, 48);
  EXPECT_EQ(info->Fingerprint, 0xF0F0F0F0F0F0F0F0u);
  ASSERT_EQ(info->Palette.size(), 2u);
  EXPECT_EQ(info->Palette[0].Count + info->Palette[1].Count, 10000);
}

TEST(Inspect, FileErrorsAreLoadErrors) {
  const std::string dir = ::testing::TempDir();
  const std::string missing = dir + "/no-such-image.png";
  const std::string junk = dir + "/inspect-junk.png";
  std::ofstream(junk, std::ios::binary) << "not an image";
  for (const std::string& path : {std::string(), missing, junk}) {
    auto loaded = Load(path);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(describe(Inspect(path)), describe(tamrix::Result<Inspection>(std::unexpect, loaded.error()))) << path;
  }
  std::remove(junk.c_str());
}

}  // namespace
