// AdjustFile, BlurFile and FillFile against Load, Resize and/or Blur or Fill, the adjustments and
// Save: the same JPEG bytes for every combination of the filters and the per-pixel adjustments
// over images of many shapes and formats (translucent ones included), the same load errors, and
// the output left alone when loading fails. The image preview, which streams Fill, against Load,
// Fill and Save, errors included.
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
#include "tamrix/media/preview.hpp"
#include "tamrix/media/tests/image_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tamrix::media;
using test::Bytes;

struct Shape {
  int w, h;
};
// What runs before the adjustments: Resize, Blur (both: Resize first) or Fill; and the
// name the result is saved under.
struct Steps {
  std::optional<Shape> resize;
  std::optional<double> blur;
  std::optional<Shape> fill;
  std::string ext = ".jpg";

  std::string text() const {
    std::string t;
    if (resize) t += " to " + std::to_string(resize->w) + "x" + std::to_string(resize->h);
    if (blur) t += " blur " + std::to_string(*blur);
    if (fill) t += " fill " + std::to_string(fill->w) + "x" + std::to_string(fill->h);
    return t + " as " + ext;
  }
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

  // The file Load, the steps, the adjustments and Save write, or the load error.
  std::string whole(const std::string& src, const PixelAdjustments& adj, const Steps& steps = {}) {
    auto c = Load(src);
    if (!c) return "load error: " + c.error().message();
    if (steps.resize) Resize(*c, steps.resize->w, steps.resize->h);
    if (steps.blur) Blur(*c, *steps.blur);
    if (steps.fill) Fill(*c, steps.fill->w, steps.fill->h);
    if (adj.Grayscale) Grayscale(*c);
    if (adj.Brightness != 0) AdjustBrightness(*c, adj.Brightness);
    if (adj.Contrast != 0) AdjustContrast(*c, adj.Contrast);
    const std::string out = (dir_ / ("whole" + steps.ext)).string();
    if (auto r = Save(*c, out); !r) return "save error: " + r.error().message();
    const Bytes b = test::readFile(out);
    fs::remove(out);
    return std::string(b.begin(), b.end());
  }

  // The file the stream writes, or its load error.
  std::string streamed(const std::string& src, const PixelAdjustments& adj, const Steps& steps = {}) {
    const std::string out = (dir_ / ("streamed" + steps.ext)).string();
    const auto& [resize, blur, fill, ext] = steps;
    const AdjustResult r = fill             ? FillFile(src, out, fill->w, fill->h, adj)
                           : resize && blur ? BlurFile(src, out, resize->w, resize->h, *blur, adj)
                           : resize         ? AdjustFile(src, out, resize->w, resize->h, adj)
                           : blur           ? BlurFile(src, out, *blur, adj)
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
  // saving fails there too (an image without pixels has no JPEG form), or always when
  // `leftToWhole` (a small source that Fill resamples before cropping).
  void expectSame(const std::string& src, const PixelAdjustments& adj, const std::string& name, const Steps& steps,
                  bool leftToWhole = false) {
    const std::string w = whole(src, adj, steps), s = streamed(src, adj, steps);
    // Again with the encoder on a thread of its own, even for small images.
    detail::SetThreadCount(4);
    detail::SetParallelWork(1);
    const std::string overlapped = streamed(src, adj, steps);
    detail::SetParallelWork(0);
    detail::SetThreadCount(0);
    EXPECT_TRUE(overlapped == s) << name;
    const std::string how = name + steps.text() + ": grey " + std::to_string(adj.Grayscale) + " brightness " +
                            std::to_string(adj.Brightness) + " contrast " + std::to_string(adj.Contrast);
    if (leftToWhole) EXPECT_EQ(s, "not streamed") << how;
    else if (s == "not streamed") EXPECT_EQ(w.rfind("save error: ", 0), 0u) << how << ": " << w;
    else EXPECT_TRUE(s == w) << how;
  }
  void expectSame(const std::string& src, const PixelAdjustments& adj, const std::string& name,
                  const std::optional<Shape>& size = {}, std::optional<double> blur = {}) {
    expectSame(src, adj, name, Steps{size, blur, {}});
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

// Resize and then Blur in one stream: down, up and one side kept, blurs within and past the
// band height, none (a copy after the resize), and adjustments after one of them.
TEST_F(AdjustFileTest, ResizedAndBlurredImagesWriteTheWholeImageBytes) {
  for (const Shape s : kShapes) {
    const Shape targets[] = {
        {std::max(1, s.w / 2), std::max(1, s.h / 3)},
        {s.w * 2 + 1, s.h + 5},
        {s.w, std::max(1, s.h / 7)},
        {1, 1},
    };
    for (const auto& [name, path] : files(s))
      for (const Shape t : targets) {
        for (const double sigma : {0.0, 0.4, 2.0, 7.5, 40.0}) expectSame(path, {}, name, Steps{t, sigma, {}});
        expectSame(path, {true, 12, -30}, name, Steps{t, 2.0, {}});
      }
  }
}

// Fill of sources it crops first (at least 100 x 100, or already of the size asked) streams;
// smaller ones are left to the whole-image path. The sizes cover the common preview, the same
// size, crops whose top or left edge is odd, a crop one pixel wide or high, and sizes above
// the source's (the crop is enlarged).
TEST_F(AdjustFileTest, FilledImagesWriteTheWholeImageBytes) {
  constexpr Shape kFillShapes[] = {{517, 211}, {211, 517}, {100, 100}, {101, 333}, {50, 50}, {129, 67}, {3, 300}};
  for (const Shape s : kFillShapes) {
    const Shape targets[] = {
        {320, 180},
        {s.w, s.h},
        {s.w, std::max(1, s.h - 6)},      // rows 3 .. h-4, no resampling
        {std::max(1, s.w - 2), s.h},      // columns 1 .. w-2, no resampling
        {std::max(1, s.w / 2), std::max(1, s.h / 2 - 3)},
        {1, s.h * 2},                     // a crop one column wide, enlarged
        {s.w * 2, std::max(1, s.h / 3)},  // a low crop, wider than the source
        {s.w + 3, s.h + 5},
        {s.w * 3 / 4 + 1, 1},
        {1, 1},
    };
    const bool small = s.w < 100 || s.h < 100;
    for (const auto& [name, path] : files(s))
      for (const Shape t : targets) {
        const bool leftToWhole = small && !(t.w == s.w && t.h == s.h);
        expectSame(path, {}, name, Steps{{}, {}, t}, leftToWhole);
        if (t.w == 320) expectSame(path, {true, 12, -30}, name, Steps{{}, {}, t}, leftToWhole);
      }
  }
}

// The preview's usual cases at full size: 320 x 180 of a 1920 x 1080 picture (no crop) and of
// a square one (a centred band of rows), and an odd crop of each.
TEST_F(AdjustFileTest, FilledLargeImagesWriteTheWholeImageBytes) {
  for (const Shape s : {Shape{1920, 1080}, Shape{1000, 1000}})
    for (const auto& [name, path] : files(s))
      for (const Shape t : {Shape{320, 180}, Shape{s.w / 2 + 1, s.h / 2 - 3}}) expectSame(path, {}, name, Steps{{}, {}, t});
}

TEST_F(AdjustFileTest, RepositoryImagesWriteTheWholeImageBytesOrFailAlike) {
  const fs::path root(TAMRIX_SOURCE_DIR);
  int files = 0;
  for (const char* dir : {"fuzz/corpus/load", "samples"}) {
    for (const auto& e : fs::directory_iterator(root / dir)) {
      expectSame(e.path().string(), {true, 10, 20}, e.path().string());
      expectSame(e.path().string(), {}, e.path().string(), Shape{97, 41});
      expectSame(e.path().string(), {}, e.path().string(), std::nullopt, 2.5);
      expectSame(e.path().string(), {}, e.path().string(), Steps{Shape{61, 30}, 1.5, {}});
      // Fill streams sources of at least 100 x 100 only; one whose size is not known before
      // its pixels fail to decode may be left to the whole-image path, which reports the error.
      const Steps fill{{}, {}, Shape{320, 180}};
      if (auto c = Load(e.path().string()); c && c->Width() >= 100 && c->Height() >= 100) {
        expectSame(e.path().string(), {}, e.path().string(), fill);
      } else if (!c) {
        const std::string s = streamed(e.path().string(), {}, fill);
        if (s != "not streamed") {
          EXPECT_EQ(s, "load error: " + c.error().message()) << e.path();
        }
      }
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

// The image preview streams where it can and is the whole-image Load, Fill and Save otherwise:
// the same bytes for JPEG and PNG names, sources it crops first and ones it resamples first.
TEST_F(AdjustFileTest, ImagePreviewsAreLoadFillAndSave) {
  for (const Shape s : {Shape{517, 211}, Shape{50, 50}})
    for (const auto& [name, path] : files(s))
      for (const Shape t : {Shape{320, 180}, Shape{1, 1}, Shape{s.w, s.h}})
        for (const std::string ext : {".jpg", ".png"}) {
          const std::string out = (dir_ / ("preview" + ext)).string();
          ASSERT_TRUE(GenerateImagePreview(path, out, t.w, t.h)) << name;
          const Bytes got = test::readFile(out);
          fs::remove(out);
          EXPECT_TRUE(std::string(got.begin(), got.end()) == whole(path, {}, Steps{{}, {}, t, ext}))
              << name << Steps{{}, {}, t, ext}.text();
        }
}

// Load's error when the source cannot be read or decoded (before or after the first rows),
// with the output left alone; Save's when the output cannot be written.
TEST_F(AdjustFileTest, ImagePreviewErrorsAreLoadsAndSaves) {
  const Bytes jpeg = test::writeJpeg(test::picture(400, 300, false), false, false);
  const std::string good = put("good.jpg", jpeg);
  const std::string sources[] = {
      (dir_ / "missing.jpg").string(),
      put("junk.jpg", Bytes{'x', 'y'}),
      put("cut.jpg", Bytes(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() / 2))),
      put("cut.png", test::writePng(test::picture(300, 200, true), {PNG_COLOR_TYPE_RGBA, 8, false}, false)),
  };
  {  // the PNG cut short after its first rows
    Bytes png = test::readFile(sources[3]);
    png.resize(png.size() / 2);
    put("cut.png", png);
  }
  for (const std::string& src : sources)
    for (const std::string ext : {".jpg", ".png"}) {
      const std::string out = (dir_ / ("out" + ext)).string();
      ASSERT_FALSE(Load(src)) << src;
      auto r = GenerateImagePreview(src, out, 320, 180);
      ASSERT_FALSE(r) << src;
      EXPECT_EQ(r.error().message(), Load(src).error().message()) << src;
      EXPECT_EQ(r.error().code(), Load(src).error().code()) << src;
      EXPECT_FALSE(fs::exists(out)) << src;
    }

  put("file", Bytes{'x'});
  fs::create_directories(dir_ / "dir.jpg");
  fs::create_directories(dir_ / "dir.png");
  for (const std::string out : {"file/out.jpg", "file/out.png", "dir.jpg", "dir.png"}) {
    const std::string path = (dir_ / out).string();
    auto c = Load(good);
    ASSERT_TRUE(c);
    Fill(*c, 320, 180);
    const auto want = Save(*c, path);
    ASSERT_FALSE(want) << out;
    auto r = GenerateImagePreview(good, path, 320, 180);
    ASSERT_FALSE(r) << out;
    EXPECT_EQ(r.error().message(), want.error().message()) << out;
    EXPECT_EQ(r.error().code(), want.error().code()) << out;
  }
}

}  // namespace
