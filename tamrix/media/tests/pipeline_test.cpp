// AdjustFile and BlurFile against Load, Resize or Blur, the adjustments and Save: the same JPEG
// bytes for every combination of a resize or a blur and the per-pixel adjustments over images
// of many shapes and formats (translucent ones included), the same load errors, and the output
// left alone when loading fails.
#include "tamrix/media/pipeline.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/detail/parallel.hpp"
#include "tamrix/media/effect.hpp"
#include "tamrix/media/tests/image_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tamrix::media;
using test::Bytes;

struct Shape {
  int w, h;
};
constexpr Shape kShapes[] = {{1, 1}, {7, 9}, {3, 300}, {300, 3}, {129, 67}, {517, 211}};

class AdjustFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tamrix-adjust-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string put(const std::string& name, const Bytes& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }

  // The file Load, Resize (with a size) or Blur (with a sigma), the adjustments and Save
  // write, or the load error.
  std::string whole(const std::string& src, const PixelAdjustments& adj, const std::optional<Shape>& size = {},
                    std::optional<double> blur = {}) {
    auto c = Load(src);
    if (!c) return "load error: " + c.error().message();
    if (size) Resize(*c, size->w, size->h);
    if (blur) Blur(*c, *blur);
    if (adj.Grayscale) Grayscale(*c);
    if (adj.Brightness != 0) AdjustBrightness(*c, adj.Brightness);
    if (adj.Contrast != 0) AdjustContrast(*c, adj.Contrast);
    const std::string out = (dir_ / "whole.jpg").string();
    if (auto r = Save(*c, out); !r) return "save error: " + r.error().message();
    const Bytes b = test::readFile(out);
    fs::remove(out);
    return std::string(b.begin(), b.end());
  }

  // The file AdjustFile writes, or its load error.
  std::string streamed(const std::string& src, const PixelAdjustments& adj, const std::optional<Shape>& size = {},
                       std::optional<double> blur = {}) {
    const std::string out = (dir_ / "streamed.jpg").string();
    const AdjustResult r = size   ? AdjustFile(src, out, size->w, size->h, adj)
                           : blur ? BlurFile(src, out, *blur, adj)
                                  : AdjustFile(src, out, adj);
    if (r.outcome == AdjustOutcome::kLoadFailed) {
      EXPECT_FALSE(fs::exists(out)) << src;
      return "load error: " + r.error.message();
    }
    if (r.outcome == AdjustOutcome::kNotStreamed) {
      EXPECT_FALSE(fs::exists(out)) << src;
      return "not streamed";
    }
    const Bytes b = test::readFile(out);
    fs::remove(out);
    return std::string(b.begin(), b.end());
  }

  // The same file or load error both ways; a stream left to the whole-image path only where
  // saving fails there too (an image without pixels has no JPEG form).
  void expectSame(const std::string& src, const PixelAdjustments& adj, const std::string& name,
                  const std::optional<Shape>& size = {}, std::optional<double> blur = {}) {
    const std::string w = whole(src, adj, size, blur), s = streamed(src, adj, size, blur);
    // Again with the encoder on a thread of its own, even for small images.
    detail::SetThreadCount(4);
    detail::SetParallelWork(1);
    const std::string overlapped = streamed(src, adj, size, blur);
    detail::SetParallelWork(0);
    detail::SetThreadCount(0);
    EXPECT_TRUE(overlapped == s) << name;
    const std::string how = name + (size ? " to " + std::to_string(size->w) + "x" + std::to_string(size->h) : "") +
                            (blur ? " blur " + std::to_string(*blur) : "") + ": grey " + std::to_string(adj.Grayscale) + " brightness " +
                            std::to_string(adj.Brightness) + " contrast " + std::to_string(adj.Contrast);
    if (s == "not streamed") EXPECT_EQ(w.rfind("save error: ", 0), 0u) << how << ": " << w;
    else EXPECT_TRUE(s == w) << how;
  }
  void expectSame(const std::string& src, const std::string& name) {
    for (const PixelAdjustments& adj : kAdjustments) expectSame(src, adj, name);
  }

  static constexpr PixelAdjustments kAdjustments[] = {
      {false, 0, 0},  {true, 0, 0},  {false, 30, 0},  {false, -55.5, 0}, {false, 0, 40},
      {false, 0, -60}, {false, 0, 150}, {true, 12, -30}, {true, -100, 75},
  };

  // A picture of shape s in every format and layout the rows come from, opaque for JPEG and
  // translucent for the others: (its name with the shape, its path).
  std::vector<std::pair<std::string, std::string>> files(Shape s) {
    const std::string size = std::to_string(s.w) + "x" + std::to_string(s.h) + " ";
    const Image opaque = test::picture(s.w, s.h, false), translucent = test::picture(s.w, s.h, true);
    const std::pair<std::string, Bytes> made[] = {
        {"baseline.jpg", test::writeJpeg(opaque, false, false)},
        {"progressive.jpg", test::writeJpeg(opaque, true, false)},
        {"grey.jpg", test::writeJpeg(opaque, false, true)},
        {"rgba.png", test::writePng(translucent, {PNG_COLOR_TYPE_RGBA, 8, false}, false)},
        {"rgba16.png", test::writePng(translucent, {PNG_COLOR_TYPE_RGBA, 16, false}, false)},
        {"interlaced.png", test::writePng(translucent, {PNG_COLOR_TYPE_RGBA, 8, true}, false)},
        {"palette.png", test::writePng(translucent, {PNG_COLOR_TYPE_PALETTE, 8, false}, true)},
        {"strips.tif", test::writeTiff(translucent, {5, 0, 0, 8, false, true}, dir_)},
    };
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [name, bytes] : made) out.emplace_back(size + name, put(name, bytes));
    return out;
  }

  fs::path dir_;
};

TEST_F(AdjustFileTest, EveryCombinationWritesTheWholeImageBytes) {
  for (const Shape s : kShapes)
    for (const auto& [name, path] : files(s)) expectSame(path, name);
}

// Every resize the rows can take: down (by a little, by half, by much more than the band
// height), up, odd sizes, one side kept, the same size, and 1-pixel sides, each with and
// without adjustments after it.
TEST_F(AdjustFileTest, ResizedImagesWriteTheWholeImageBytes) {
  constexpr PixelAdjustments kAfter[] = {{false, 0, 0}, {true, 12, -30}};
  for (const Shape s : kShapes) {
    const Shape targets[] = {
        {std::max(1, s.w / 2), std::max(1, s.h / 2)},
        {std::max(1, s.w - 1), std::max(1, s.h * 3 / 4)},
        {std::max(1, s.w / 13), std::max(1, s.h / 37)},
        {s.w * 2 + 1, s.h * 3 / 2 + 1},
        {s.w + 5, std::max(1, s.h / 3)},
        {std::max(1, s.w / 3), s.h * 2},
        {s.w, s.h},
        {s.w * 3, s.h},
        {std::max(1, s.w / 2), s.h},
        {s.w, s.h + 7},
        {1, 1},
        {1, s.h + 3},
        {s.w + 3, 1},
    };
    for (const auto& [name, path] : files(s))
      for (const Shape t : targets)
        for (const PixelAdjustments& adj : kAfter) expectSame(path, adj, name, t);
  }
}

// Blurs from none to a radius past the height of the smaller pictures, with and without
// adjustments after them.
TEST_F(AdjustFileTest, BlurredImagesWriteTheWholeImageBytes) {
  constexpr PixelAdjustments kAfter[] = {{false, 0, 0}, {true, 12, -30}};
  for (const Shape s : kShapes)
    for (const auto& [name, path] : files(s))
      for (const double sigma : {0.0, -2.0, 0.4, 1.0, 3.0, 7.5, 40.0})
        for (const PixelAdjustments& adj : kAfter) expectSame(path, adj, name, std::nullopt, sigma);
}

TEST_F(AdjustFileTest, RepositoryImagesWriteTheWholeImageBytesOrFailAlike) {
  const fs::path root(TAMRIX_SOURCE_DIR);
  int files = 0;
  for (const char* dir : {"fuzz/corpus/load", "samples"}) {
    for (const auto& e : fs::directory_iterator(root / dir)) {
      expectSame(e.path().string(), {true, 10, 20}, e.path().string());
      expectSame(e.path().string(), {}, e.path().string(), Shape{97, 41});
      expectSame(e.path().string(), {}, e.path().string(), std::nullopt, 2.5);
      ++files;
    }
  }
  EXPECT_GT(files, 0);
}

TEST_F(AdjustFileTest, DamageAfterTheFirstRowsIsALoadErrorAndLeavesTheOutputAlone) {
  const Bytes jpeg = test::writeJpeg(test::picture(400, 300, false), false, false);
  const std::string src = put("cut.jpg", Bytes(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() / 2)));
  const std::string fresh = (dir_ / "fresh.jpg").string();
  const std::string existing = put("existing.jpg", Bytes{'o', 'l', 'd'});
  for (const std::string& out : {fresh, existing}) {
    const AdjustResult r = AdjustFile(src, out, {true, 0, 0});
    ASSERT_EQ(r.outcome, AdjustOutcome::kLoadFailed);
    EXPECT_EQ(r.error.message(), Load(src).error().message());
    EXPECT_EQ(r.error.code(), Load(src).error().code());
  }
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(test::readFile(existing), (Bytes{'o', 'l', 'd'}));
}

// An existing file is replaced and missing directories are made, as Save does; a name that
// Save writes as PNG is left to the whole-image path.
TEST_F(AdjustFileTest, OutputsAreWrittenWhereSaveWritesThem) {
  const std::string src = put("in.png", test::writePng(test::picture(20, 10, true), {PNG_COLOR_TYPE_RGBA, 8, false}, false));
  const std::string want = whole(src, {true, 0, 0});
  const std::string existing = put("existing.JPEG", Bytes{'o', 'l', 'd'});
  const std::string nested = (dir_ / "a" / "b" / "out.jpg").string();
  for (const std::string& out : {existing, nested}) {
    ASSERT_EQ(AdjustFile(src, out, {true, 0, 0}).outcome, AdjustOutcome::kSaved) << out;
    const Bytes got = test::readFile(out);
    EXPECT_TRUE(std::string(got.begin(), got.end()) == want) << out;
  }
  const std::string png = (dir_ / "out.png").string();
  EXPECT_EQ(AdjustFile(src, png, {}).outcome, AdjustOutcome::kNotStreamed);
  EXPECT_FALSE(fs::exists(png));
}

TEST_F(AdjustFileTest, UnreadableSourcesGiveLoadErrors) {
  const std::string out = (dir_ / "out.jpg").string();
  for (const std::string& src : {std::string(), (dir_ / "missing.png").string(), put("junk.png", Bytes{'x', 'y'})}) {
    const AdjustResult r = AdjustFile(src, out, {});
    ASSERT_EQ(r.outcome, AdjustOutcome::kLoadFailed) << src;
    EXPECT_EQ(r.error.message(), Load(src).error().message());
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
