// AdjustFile, BlurFile and FillFile against Load, Resize and/or Blur or Fill, the adjustments and
// Save: the same JPEG and PNG bytes for every combination of the filters and the per-pixel
// adjustments over images of many shapes and formats (translucent ones included), the same load
// errors, and the output left alone when loading fails. ApplyFileSteps against Load, the steps
// and Save, streamed or not, with Load's and Save's errors; the image preview, which is Fill
// through it, against Load, Fill and Save, errors included. The PNG row writer against
// EncodePng, and pngcheck on the streamed PNG files when it is installed.
#include "tamrix/media/pipeline.hpp"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "tamrix/media/base/parallel.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/codec/codec.hpp"
#include "tamrix/media/codec/row_source.hpp"
#include "tamrix/media/context.hpp"
#include "tamrix/media/effect.hpp"
#include "tamrix/media/preview.hpp"
#include "tamrix/media/tests/support/command.hpp"
#include "tamrix/media/tests/support/image_files.hpp"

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

// The names Save writes as JPEG and as PNG.
constexpr const char* kOutputs[] = {".jpg", ".png"};

// How the stream's threads are set: as they are (small pictures run on one thread), forced
// onto one thread, or forced to spread (the encoder on a thread of its own and the PNG bands
// compressed on another, over the pool) even for small pictures.
enum class Threads { kDefault, kOne, kSpread };
constexpr Threads kDefaultAndSpread[] = {Threads::kDefault, Threads::kSpread};
constexpr Threads kEveryThreads[] = {Threads::kDefault, Threads::kOne, Threads::kSpread};

struct ThreadsSet {
  explicit ThreadsSet(Threads t) {
    if (t == Threads::kOne) detail::SetThreadCount(1);
    if (t == Threads::kSpread) {
      detail::SetThreadCount(4);
      detail::SetParallelWork(1);
    }
  }
  ~ThreadsSet() {
    detail::SetParallelWork(0);
    detail::SetThreadCount(0);
  }
};

// `img` with the alpha of pixel (x, y) set to `a`, or of every pixel when x < 0.
Image withAlpha(Image img, int x, int y, std::uint8_t a) {
  for (int yy = 0; yy < img.height; ++yy)
    for (int xx = 0; xx < img.width; ++xx)
      if (x < 0 || (xx == x && yy == y)) img.at(xx, yy)[3] = a;
  return img;
}

// The text a command prints on standard output and standard error, with its exit status.
std::pair<std::string, int> run(const std::string& cmd) { return tamrix::media::test::RunCommand(cmd + " 2>&1"); }

bool havePngcheck() { return std::system("command -v pngcheck >/dev/null 2>&1") == 0; }

// The files a picture of shape s is made into: first (kFormats of them) every format and layout
// the rows come from, opaque for JPEG and translucent for the others; then PNG pictures opaque or
// translucent only in places.
struct Source {
  const char* name;
  Bytes (*make)(Shape s, const fs::path& dir);
};
Image opaque(Shape s) { return test::picture(s.w, s.h, false); }
Image translucent(Shape s) { return test::picture(s.w, s.h, true); }
constexpr test::PngFormat kRgba{PNG_COLOR_TYPE_RGBA, 8, false};
const Source kSources[] = {
    {"baseline.jpg", [](Shape s, const fs::path&) { return test::writeJpeg(opaque(s), false, false); }},
    {"progressive.jpg", [](Shape s, const fs::path&) { return test::writeJpeg(opaque(s), true, false); }},
    {"grey.jpg", [](Shape s, const fs::path&) { return test::writeJpeg(opaque(s), false, true); }},
    {"rgba.png", [](Shape s, const fs::path&) { return test::writePng(translucent(s), kRgba, false); }},
    {"rgba16.png",
     [](Shape s, const fs::path&) {
       return test::writePng(translucent(s), {PNG_COLOR_TYPE_RGBA, 16, false}, false);
     }},
    {"interlaced.png",
     [](Shape s, const fs::path&) {
       return test::writePng(translucent(s), {PNG_COLOR_TYPE_RGBA, 8, true}, false);
     }},
    {"palette.png",
     [](Shape s, const fs::path&) {
       return test::writePng(translucent(s), {PNG_COLOR_TYPE_PALETTE, 8, false}, true);
     }},
    {"strips.tif",
     [](Shape s, const fs::path& dir) {
       return test::writeTiff(translucent(s), {5, 0, 0, 8, false, true}, dir);
     }},
    {"rgb.png",
     [](Shape s, const fs::path&) {
       return test::writePng(opaque(s), {PNG_COLOR_TYPE_RGB, 8, false}, false);
     }},
    {"opaque-rgba.png", [](Shape s, const fs::path&) { return test::writePng(opaque(s), kRgba, false); }},
    {"first-row.png",
     [](Shape s, const fs::path&) { return test::writePng(withAlpha(opaque(s), s.w - 1, 0, 128), kRgba, false); }},
    {"last-row.png",
     [](Shape s, const fs::path&) {
       return test::writePng(withAlpha(opaque(s), s.w / 2, s.h - 1, 254), kRgba, false);
     }},
    // Interlaced files decode whole: RGB or RGBA is decided from the decoded image.
    {"interlaced-rgb.png",
     [](Shape s, const fs::path&) {
       return test::writePng(opaque(s), {PNG_COLOR_TYPE_RGBA, 8, true}, false);
     }},
    {"interlaced-last-row.png",
     [](Shape s, const fs::path&) {
       return test::writePng(withAlpha(opaque(s), s.w / 2, s.h - 1, 254), {PNG_COLOR_TYPE_RGBA, 8, true}, false);
     }},
    {"clear.png",
     [](Shape s, const fs::path&) { return test::writePng(withAlpha(opaque(s), -1, 0, 0), kRgba, false); }},
    {"grey-trns.png",
     [](Shape s, const fs::path&) {
       return test::writePng(translucent(s), {PNG_COLOR_TYPE_GRAY, 8, false}, true);
     }},
};
constexpr std::size_t kFormats = 8;

class AdjustFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tamrix-adjust-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string put(const std::string& name, const Bytes& bytes) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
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

  // The file the stream writes, or its load error; when `keep` is given the file stays there.
  std::string streamed(const std::string& src, const PixelAdjustments& adj, const Steps& steps = {},
                       const std::string& keep = "") {
    const std::string out = keep.empty() ? (dir_ / ("streamed" + steps.ext)).string() : keep;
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
    if (keep.empty()) fs::remove(out);
    return std::string(b.begin(), b.end());
  }

  // The same file or load error both ways, saved under a name ending `ext` (whatever
  // steps.ext says) with the threads set each way of `threads`; a stream left to the
  // whole-image path only where saving fails there too (an image without pixels has no JPEG or
  // PNG form), or always when `leftToWhole` (a small source that Fill resamples before cropping).
  void expectSameAs(const char* ext, std::span<const Threads> threads, const std::string& src,
                    const PixelAdjustments& adj, const std::string& name, const Steps& steps, bool leftToWhole) {
    Steps st = steps;
    st.ext = ext;
    const std::string w = whole(src, adj, st);
    const std::string how = name + st.text() + ": grey " + std::to_string(adj.Grayscale) + " brightness " +
                            std::to_string(adj.Brightness) + " contrast " + std::to_string(adj.Contrast);
    for (const Threads t : threads) {
      const ThreadsSet set(t);
      const std::string s = streamed(src, adj, st);
      const std::string mode = how + " (threads " + std::to_string(int(t)) + ")";
      if (leftToWhole) EXPECT_EQ(s, "not streamed") << mode;
      else if (s == "not streamed") EXPECT_EQ(w.rfind("save error: ", 0), 0u) << mode << ": " << w;
      else EXPECT_TRUE(s == w) << mode;
    }
  }
  // The same under a JPEG and a PNG name.
  void expectSame(const std::string& src, const PixelAdjustments& adj, const std::string& name, const Steps& steps,
                  bool leftToWhole = false, std::span<const Threads> threads = kDefaultAndSpread) {
    for (const char* ext : kOutputs) expectSameAs(ext, threads, src, adj, name, steps, leftToWhole);
  }
  void expectSame(const std::string& src, const PixelAdjustments& adj, const std::string& name,
                  const std::optional<Shape>& size = {}, std::optional<double> blur = {}) {
    expectSame(src, adj, name, Steps{size, blur, {}});
  }

  static constexpr PixelAdjustments kAdjustments[] = {
      {false, 0, 0},   {true, 0, 0},    {false, 30, 0},  {false, -55.5, 0}, {false, 0, 40},
      {false, 0, -60}, {false, 0, 150}, {true, 12, -30}, {true, -100, 75},
  };

  // Source i of kSources for a picture of shape s: (its name with the shape, its path).
  std::pair<std::string, std::string> source(Shape s, std::size_t i) {
    const Source& src = kSources[i];
    return {std::to_string(s.w) + "x" + std::to_string(s.h) + " " + src.name, put(src.name, src.make(s, dir_))};
  }
  // A picture of shape s in every format and layout the rows come from, and with `alphaCases`
  // the PNG pictures opaque or translucent only in places: (its name with the shape, its path).
  std::vector<std::pair<std::string, std::string>> files(Shape s, bool alphaCases = false) {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; i < (alphaCases ? std::size(kSources) : kFormats); ++i) out.push_back(source(s, i));
    return out;
  }

  fs::path dir_;
};

// The table tests come in shards, each the cases of one source (a shape and an index into the
// test's list of sources), so that each takes a few seconds and they run side by side.
using Shard = std::tuple<Shape, int>;

// Every source of every shape: the first `sources` of the test's list for each of `shapes`.
template <std::size_t N>
auto shards(const Shape (&shapes)[N], std::size_t sources) {
  return ::testing::Combine(::testing::ValuesIn(shapes), ::testing::Range(0, int(sources)));
}

// "517x211_rgba16_png" for the source named "rgba16.png" of a 517 x 211 picture.
std::string shardName(Shape s, std::string source) {
  for (char& c : source)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return std::to_string(s.w) + "x" + std::to_string(s.h) + "_" + source;
}
std::string sourceShardName(const ::testing::TestParamInfo<Shard>& info) {
  return shardName(std::get<0>(info.param), kSources[std::size_t(std::get<1>(info.param))].name);
}

class AdjustFileShard : public AdjustFileTest, public ::testing::WithParamInterface<Shard> {
 protected:
  Shape shape() const { return std::get<0>(GetParam()); }
  int index() const { return std::get<1>(GetParam()); }
  // The shard's source from kSources: (its name with the shape, its path).
  std::pair<std::string, std::string> file() { return source(shape(), std::size_t(index())); }
};

class EveryCombination : public AdjustFileShard {};
TEST_P(EveryCombination, WritesTheWholeImageBytes) {
  const auto [name, path] = file();
  for (const PixelAdjustments& adj : kAdjustments) expectSame(path, adj, name);
}
INSTANTIATE_TEST_SUITE_P(AdjustFile, EveryCombination, shards(kShapes, std::size(kSources)), sourceShardName);

// Every resize the rows can take: down (by a little, by half, by much more than the band
// height), up, odd sizes, one side kept, the same size, and 1-pixel sides, each with and
// without adjustments after it.
class ResizedImages : public AdjustFileShard {};
TEST_P(ResizedImages, WriteTheWholeImageBytes) {
  constexpr PixelAdjustments kAfter[] = {{false, 0, 0}, {true, 12, -30}};
  const Shape s = shape();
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
  const auto [name, path] = file();
  for (const Shape t : targets)
    for (const PixelAdjustments& adj : kAfter) expectSame(path, adj, name, t);
}
INSTANTIATE_TEST_SUITE_P(AdjustFile, ResizedImages, shards(kShapes, std::size(kSources)), sourceShardName);

// Blurs from none to a radius past the height of the smaller pictures, with and without
// adjustments after them.
class BlurredImages : public AdjustFileShard {};
TEST_P(BlurredImages, WriteTheWholeImageBytes) {
  constexpr PixelAdjustments kAfter[] = {{false, 0, 0}, {true, 12, -30}};
  const auto [name, path] = file();
  for (const double sigma : {0.0, -2.0, 0.4, 1.0, 3.0, 7.5, 40.0})
    for (const PixelAdjustments& adj : kAfter) expectSame(path, adj, name, std::nullopt, sigma);
}
INSTANTIATE_TEST_SUITE_P(AdjustFile, BlurredImages, shards(kShapes, std::size(kSources)), sourceShardName);

// Resize and then Blur in one stream: down, up and one side kept, blurs within and past the
// band height, none (a copy after the resize), and adjustments after one of them.
class ResizedAndBlurredImages : public AdjustFileShard {};
TEST_P(ResizedAndBlurredImages, WriteTheWholeImageBytes) {
  const Shape s = shape();
  const Shape targets[] = {
      {std::max(1, s.w / 2), std::max(1, s.h / 3)},
      {s.w * 2 + 1, s.h + 5},
      {s.w, std::max(1, s.h / 7)},
      {1, 1},
  };
  const auto [name, path] = file();
  for (const Shape t : targets) {
    for (const double sigma : {0.0, 0.4, 2.0, 7.5, 40.0}) expectSame(path, {}, name, Steps{t, sigma, {}});
    expectSame(path, {true, 12, -30}, name, Steps{t, 2.0, {}}, false, kEveryThreads);
  }
}
INSTANTIATE_TEST_SUITE_P(AdjustFile, ResizedAndBlurredImages, shards(kShapes, kFormats), sourceShardName);

// Fill of sources it crops first (at least 100 x 100, or already of the size asked) streams;
// smaller ones are left to the whole-image path. The sizes cover the common preview, the same
// size, crops whose top or left edge is odd, a crop one pixel wide or high, and sizes above
// the source's (the crop is enlarged).
constexpr Shape kFillShapes[] = {{517, 211}, {211, 517}, {100, 100}, {101, 333}, {50, 50}, {129, 67}, {3, 300}};
class FilledImages : public AdjustFileShard {};
TEST_P(FilledImages, WriteTheWholeImageBytes) {
  const Shape s = shape();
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
  const auto [name, path] = file();
  for (const Shape t : targets) {
    const bool leftToWhole = small && !(t.w == s.w && t.h == s.h);
    expectSame(path, {}, name, Steps{{}, {}, t}, leftToWhole, kEveryThreads);
    if (t.w == 320) expectSame(path, {true, 12, -30}, name, Steps{{}, {}, t}, leftToWhole);
  }
}
INSTANTIATE_TEST_SUITE_P(AdjustFile, FilledImages, shards(kFillShapes, kFormats), sourceShardName);

// The rows above and below the crop skipped by the JPEG decoder, for every chroma sampling and
// crop edges inside and on the edges of block rows: a shard for each sampling of each shape.
struct Sampling {
  const char* name;
  int h, v;
  bool progressive;
};
constexpr Sampling kSamplings[] = {{"4:4:4", 1, 1, false},
                                   {"4:2:2", 2, 1, false},
                                   {"4:4:0", 1, 2, false},
                                   {"4:2:0", 2, 2, false},
                                   {"progressive 4:4:4", 1, 1, true}};
constexpr Shape kSampledShapes[] = {{300, 437}, {160, 300}};
class FilledJpegsOfEverySampling : public AdjustFileShard {};
TEST_P(FilledJpegsOfEverySampling, WriteTheWholeImageBytes) {
  const Shape s = shape();
  const Sampling& sm = kSamplings[index()];
  const std::string path = put("sampled.jpg", test::writeJpeg(opaque(s), sm.progressive, false, sm.h, sm.v));
  const std::string name = std::to_string(s.w) + "x" + std::to_string(s.h) + " " + sm.name;
  // Crops starting at rows 15, 16, 17, 31, 32, 33 and more, the width kept.
  for (const int top : {15, 16, 17, 31, 32, 33, 100})
    expectSame(path, {}, name, Steps{{}, {}, Shape{s.w, s.h - 2 * top}}, false, kEveryThreads);
  expectSame(path, {}, name, Steps{{}, {}, Shape{320, 180}});
}
INSTANTIATE_TEST_SUITE_P(AdjustFile, FilledJpegsOfEverySampling, shards(kSampledShapes, std::size(kSamplings)),
                         [](const ::testing::TestParamInfo<Shard>& shard) {
                           return shardName(std::get<0>(shard.param), kSamplings[std::get<1>(shard.param)].name);
                         });

// The preview's usual cases at full size: 320 x 180 of a 1920 x 1080 picture (no crop) and of
// a square one (a centred band of rows), and an odd crop of each.
constexpr Shape kLargeShapes[] = {{1920, 1080}, {1000, 1000}};
class FilledLargeImages : public AdjustFileShard {};
TEST_P(FilledLargeImages, WriteTheWholeImageBytes) {
  const Shape s = shape();
  const auto [name, path] = file();
  for (const Shape t : {Shape{320, 180}, Shape{s.w / 2 + 1, s.h / 2 - 3}}) expectSame(path, {}, name, Steps{{}, {}, t});
}
INSTANTIATE_TEST_SUITE_P(AdjustFile, FilledLargeImages, shards(kLargeShapes, kFormats), sourceShardName);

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

// An existing file is replaced and missing directories are made for JPEG names, as Save does;
// every other name is PNG, replacing an existing file, and one in a missing directory is left
// to the whole-image path, where Save fails.
TEST_F(AdjustFileTest, OutputsAreWrittenWhereSaveWritesThem) {
  const std::string src = put("in.png",
                              test::writePng(test::picture(20, 10, true), {PNG_COLOR_TYPE_RGBA, 8, false}, false));
  const std::string jpeg = whole(src, {true, 0, 0}), png = whole(src, {true, 0, 0}, Steps{{}, {}, {}, ".png"});
  const std::pair<std::string, const std::string*> outs[] = {
      {put("existing.JPEG", Bytes{'o', 'l', 'd'}), &jpeg},
      {(dir_ / "a" / "b" / "out.jpg").string(), &jpeg},
      {put("existing.PNG", Bytes{'o', 'l', 'd'}), &png},
      {(dir_ / "out.png").string(), &png},
      {(dir_ / "out.webp").string(), &png},
      {(dir_ / "out").string(), &png},
  };
  for (const auto& [out, want] : outs) {
    ASSERT_EQ(AdjustFile(src, out, {true, 0, 0}).outcome, AdjustOutcome::kSaved) << out;
    const Bytes got = test::readFile(out);
    EXPECT_TRUE(std::string(got.begin(), got.end()) == *want) << out;
  }
  const std::string missing = (dir_ / "c" / "out.png").string();
  EXPECT_EQ(AdjustFile(src, missing, {}).outcome, AdjustOutcome::kNotStreamed);
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(whole(src, {}, Steps{{}, {}, {}, "c/out.png"}).rfind("save error: ", 0), 0u);
}

// Pictures taller than a PNG band (about a megabyte of filtered rows: 1160 RGB or 870 RGBA rows
// at this width), so that the pieces of the zlib stream are joined, each way of setting the
// threads, opaque and translucent in the first row, in the last row only or all over: a shard
// for each picture saved under each output name.
struct TallPicture {
  const char* name;
  Bytes (*make)(Shape s);
};
constexpr Shape kTall{301, 3700};
const TallPicture kTallPictures[] = {
    {"tall.jpg", [](Shape s) { return test::writeJpeg(opaque(s), false, false); }},
    {"tall-first-row.png", [](Shape s) { return test::writePng(withAlpha(opaque(s), 0, 0, 0), kRgba, false); }},
    {"tall-last-row.png",
     [](Shape s) { return test::writePng(withAlpha(opaque(s), s.w - 1, s.h - 1, 3), kRgba, false); }},
    {"tall-rgba16.png",
     [](Shape s) {
       return test::writePng(translucent(s), {PNG_COLOR_TYPE_RGBA, 16, false}, false);
     }},
};
using TallShard = std::tuple<int, const char*>;  // a picture of kTallPictures, an output name
class PngOutputsOfManyBands : public AdjustFileTest, public ::testing::WithParamInterface<TallShard> {};
TEST_P(PngOutputsOfManyBands, WriteTheWholeImageBytes) {
  const auto& [picture, ext] = GetParam();
  const std::string name = kTallPictures[picture].name;
  const std::string path = put(name, kTallPictures[picture].make(kTall));
  auto check = [&](const PixelAdjustments& adj, const Steps& steps) {
    expectSameAs(ext, kEveryThreads, path, adj, name, steps, false);
  };
  check({}, Steps{});
  check({true, 10, -20}, Steps{});
  check({}, Steps{Shape{150, 3001}, {}, {}});
  check({}, Steps{{}, 1.5, {}});
  check({}, Steps{Shape{280, 3500}, 1.0, {}});
  check({}, Steps{{}, {}, Shape{290, 3000}});
}
INSTANTIATE_TEST_SUITE_P(AdjustFile, PngOutputsOfManyBands,
                         ::testing::Combine(::testing::Range(0, int(std::size(kTallPictures))),
                                            ::testing::ValuesIn(kOutputs)),
                         [](const ::testing::TestParamInfo<TallShard>& shard) {
                           return shardName(kTall, std::string(kTallPictures[std::get<0>(shard.param)].name) + "_as" +
                                                       std::get<1>(shard.param));
                         });

// Callers streaming at once over a pool of two or three threads (one or two workers, which
// the stages of every caller share, and passes spread however small) all finish, each with
// the whole-image bytes: a stage never waits for a worker that another caller's stage holds.
TEST_F(AdjustFileTest, ConcurrentCallersOnASmallPoolFinishWithTheWholeImageBytes) {
  const std::string src = put("small-pool.png", test::writePng(translucent({203, 700}), kRgba, false));
  struct Job {
    PixelAdjustments adj;
    Steps steps;
  };
  const std::vector<Job> jobs = {
      {{}, Steps{Shape{101, 350}, {}, {}, ".png"}},
      {{true, 10, -20}, Steps{{}, {}, {}, ".png"}},
      {{}, Steps{{}, 1.5, {}, ".png"}},
      {{}, Steps{Shape{150, 900}, 1.0, {}, ".jpg"}},
      {{false, 0, 30}, Steps{Shape{60, 40}, {}, {}}},
      {{}, Steps{{}, {}, Shape{90, 90}, ".png"}},
  };
  std::vector<std::string> want;
  want.reserve(jobs.size());
  for (const Job& j : jobs) want.push_back(whole(src, j.adj, j.steps));
  for (int threads : {2, 3}) {
    detail::SetThreadCount(threads);
    detail::SetParallelWork(1);
    std::vector<std::string> got(jobs.size() * 3);
    std::vector<std::thread> callers;
    callers.reserve(got.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      callers.emplace_back([&, k] {
        const Job& j = jobs[k % jobs.size()];
        const std::string out = (dir_ / ("caller" + std::to_string(k) + j.steps.ext)).string();
        got[k] = streamed(src, j.adj, j.steps, out);
      });
    }
    for (auto& t : callers) t.join();
    detail::SetParallelWork(0);
    detail::SetThreadCount(0);
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_TRUE(got[k] == want[k % jobs.size()])
          << "caller " << k << jobs[k % jobs.size()].steps.text() << " on " << threads << " threads";
    }
  }
}

// The row writer makes EncodePng's bytes whatever pieces the rows come in, and refuses a pixel
// that is not opaque in an opaque image.
TEST(PngRowWriterTest, WritesEncodePngBytesFromRowsInAnyPieces) {
  const Image opaque = test::picture(203, 3001, false);  // 1721 RGB or 1291 RGBA rows a band
  const Image pictures[] = {opaque, test::picture(203, 3001, true), withAlpha(opaque, 9, 3000, 77),
                            test::picture(1, 1, true), test::picture(5, 2, false)};
  for (const Image& img : pictures) {
    const Context dc = Context::fromImage(img);
    std::vector<std::uint8_t> want;
    ASSERT_TRUE(detail::EncodePng(dc, want));
    const PixelView px = dc.pixels();
    bool opaquePixels = true;
    for (int y = 0; y < px.height(); ++y)
      for (int x = 0; x < px.width(); ++x) opaquePixels = opaquePixels && px.row(y)[x * 4 + Context::kA] == 255;
    for (const Threads t : kEveryThreads) {
      const ThreadsSet set(t);
      for (const int piece : {1, 7, 1721, 5000}) {
        for (const bool startOpaque : {true, false}) {
          std::vector<std::uint8_t> got;
          auto w = detail::PngRowWriter::Start(px.width(), px.height(), startOpaque, detail::ByteSink(got));
          ASSERT_TRUE(w);
          bool refused = false;
          for (int y = 0; y < px.height() && !refused; y += piece) {
            std::vector<const std::uint8_t*> rows;
            for (int i = y; i < std::min(px.height(), y + piece); ++i) rows.push_back(px.row(i));
            refused = !w->Write(rows);
          }
          const std::string how = std::to_string(img.width) + "x" + std::to_string(img.height) + " pieces of " +
                                  std::to_string(piece) + " threads " + std::to_string(int(t));
          if (startOpaque && !opaquePixels) {
            EXPECT_TRUE(refused && w->translucent()) << how;
            EXPECT_FALSE(w->Finish()) << how;
            continue;
          }
          ASSERT_FALSE(refused) << how;
          EXPECT_FALSE(w->translucent());
          ASSERT_TRUE(w->Finish()) << how;
          if (startOpaque == opaquePixels) {
            EXPECT_TRUE(got == want) << how;
          }
        }
      }
    }
  }
  std::vector<std::uint8_t> none;
  EXPECT_EQ(detail::PngRowWriter::Start(0, 5, true, detail::ByteSink(none)).error().message(),
            detail::EncodePng(Context(0, 5), none).error().message());
}

// pngcheck reads every streamed PNG file without a complaint: opaque (RGB) and translucent
// (RGBA), in one band and in many, the rows compressed on one thread and over several.
TEST_F(AdjustFileTest, PngcheckAcceptsTheStreamedFiles) {
  if (!havePngcheck()) GTEST_SKIP() << "pngcheck is not installed";
  const Image opaque = test::picture(301, 3700, false);
  const std::pair<std::string, Bytes> made[] = {
      {"small.jpg", test::writeJpeg(test::picture(129, 67, false), false, false)},
      {"small.png", test::writePng(test::picture(129, 67, true), {PNG_COLOR_TYPE_RGBA, 8, false}, false)},
      {"tall.jpg", test::writeJpeg(opaque, false, false)},
      {"tall-last-row.png", test::writePng(withAlpha(opaque, 5, 3699, 0), {PNG_COLOR_TYPE_RGBA, 8, false}, false)},
  };
  for (const auto& [name, bytes] : made) {
    const std::string path = put(name, bytes);
    for (const Threads t : kEveryThreads) {
      const ThreadsSet set(t);
      const std::string out = (dir_ / "checked.png").string();
      ASSERT_NE(streamed(path, {true, 0, 0}, Steps{{}, {}, {}, ".png"}, out), "not streamed") << name;
      const auto [text, status] = run("pngcheck -q '" + out + "'");
      EXPECT_EQ(status, 0) << name << ": " << text;
      EXPECT_EQ(text, "") << name;
      fs::remove(out);
    }
  }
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

// Rows skipped by a JPEG decoder (which leaves out making their pixels) leave the rows after
// them as reading every row makes them, whatever the chroma sampling (the smoothing of
// subsampled chroma reads the rows around a block row's edge), the progression, restart
// markers, and where the skip starts and ends; the file is read to its end either way.
TEST(RowSkip, JpegRowsAfterASkipAreTheRowsRead) {
  struct Layout {
    const char* name;
    bool progressive, grey;
    int h, v, restart, chroma = 1;
  } layouts[] = {
      {"4:2:0", false, false, 2, 2, 0},
      {"4:2:2", false, false, 2, 1, 0},
      {"4:4:0", false, false, 1, 2, 0},
      {"4:4:4", false, false, 1, 1, 0},
      {"grey", false, true, 1, 1, 0},
      {"progressive 4:2:0", true, false, 2, 2, 0},
      {"progressive 4:4:4", true, false, 1, 1, 0},
      {"4:2:0 restarts", false, false, 2, 2, 1},
      // Every component 1 x 2: 16-row block rows and no smoothing between rows.
      {"4:4:4 in 1x2 blocks", false, false, 1, 2, 0, 2},
      {"progressive 4:4:4 in 1x2 blocks", true, false, 1, 2, 0, 2},
  };
  for (const Shape s : {Shape{37, 61}, Shape{203, 157}}) {
    const Image img = test::picture(s.w, s.h, false);
    for (const Layout& l : layouts) {
      const Bytes jpeg = test::writeJpeg(img, l.progressive, l.grey, l.h, l.v, l.restart, l.chroma);
      auto all = detail::OpenRows(jpeg);
      ASSERT_TRUE(all);
      auto full = detail::ReadContext(**all);
      ASSERT_TRUE(full);
      const auto px = full->pixels();
      const std::size_t bytes = std::size_t(s.w) * 4;
      for (const int top : {1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, s.h / 2, s.h - 2, s.h - 1}) {
        for (const int kept : {1, 2, 16, 19}) {
          const int n = std::min(kept, s.h - top);
          auto rows = detail::OpenRows(jpeg);
          ASSERT_TRUE(rows);
          ASSERT_TRUE((*rows)->Skip(top)) << l.name << " " << top;
          ASSERT_EQ((*rows)->next(), top);
          auto got = std::vector<Bytes>(std::size_t(n), Bytes(bytes));
          std::vector<std::uint8_t*> ptrs;
          ptrs.reserve(got.size());
          for (Bytes& r : got) ptrs.push_back(r.data());
          ASSERT_TRUE((*rows)->Read(ptrs));
          for (int i = 0; i < n; ++i)
            ASSERT_EQ(0, std::memcmp(got[std::size_t(i)].data(), px.row(top + i), bytes))
                << s.w << "x" << s.h << " " << l.name << ": row " << top + i << " after skipping " << top;
          // A second skip from wherever the rows stopped (inside a block row or row pair).
          for (const int more : {1, 3, 18}) {
            const int at = (*rows)->next() + more;
            if (at >= s.h) break;
            ASSERT_TRUE((*rows)->Skip(more)) << l.name;
            ASSERT_TRUE((*rows)->Read(std::span<std::uint8_t* const>(ptrs.data(), 1)));
            ASSERT_EQ(0, std::memcmp(got[0].data(), px.row(at), bytes))
                << s.w << "x" << s.h << " " << l.name << ": row " << at << " after a second skip of " << more;
          }
          // Then past the rest, to the end: the file's end is read.
          ASSERT_TRUE((*rows)->Skip(s.h)) << l.name;
          EXPECT_EQ((*rows)->next(), s.h);
          EXPECT_TRUE((*rows)->Finish()) << l.name;
        }
      }
    }
  }
}

// Damaged or cut JPEG data gives the same error skipped as read, where the damage lies in the
// skipped rows, the kept ones or after them.
TEST(RowSkip, DamagedJpegRowsGiveTheSameErrorSkipped) {
  const Image img = test::picture(203, 157, false);
  int errors = 0;
  for (const bool progressive : {false, true}) {
    const Bytes good = test::writeJpeg(img, progressive, false);
    std::vector<Bytes> damaged;
    for (const double at : {0.2, 0.45, 0.6, 0.8, 0.97}) {
      damaged.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(double(good.size()) * at));
      Bytes flipped = good;
      for (std::size_t i = std::size_t(double(good.size()) * at), k = 0; k < 40 && i + 2 < good.size(); ++k, i += 7)
        flipped[i] = std::uint8_t(flipped[i] ^ 0x5a);
      damaged.push_back(flipped);
    }
    for (const Bytes& bad : damaged) {
      auto whole = detail::OpenRows(bad);
      const std::string want = [&] {
        if (!whole) return whole.error().message();
        auto c = detail::ReadContext(**whole);
        return c ? std::string("fine") : c.error().message();
      }();
      errors += want != "fine";
      for (const int top : {16, 60, 100}) {
        auto rows = detail::OpenRows(bad);
        if (!rows) {
          EXPECT_EQ(rows.error().message(), want);
          continue;
        }
        std::vector<Bytes> got(20, Bytes(std::size_t{203} * 4));
        std::vector<std::uint8_t*> ptrs;
        ptrs.reserve(got.size());
        for (Bytes& r : got) ptrs.push_back(r.data());
        std::string seen = "fine";
        if (auto r = (*rows)->Skip(top); !r) seen = r.error().message();
        else if (auto r2 = (*rows)->Read(ptrs); !r2) seen = r2.error().message();
        else if (auto r3 = (*rows)->Skip(157); !r3) seen = r3.error().message();
        else if (auto r4 = (*rows)->Finish(); !r4) seen = r4.error().message();
        EXPECT_EQ(seen, want) << "progressive " << progressive << ", " << bad.size() << " bytes, skipping " << top;
      }
    }
  }
  EXPECT_GE(errors, 10);  // the cut files at least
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

// ApplyFileSteps against Load, the steps one at a time in their order and Save, whether it
// streams them or not: the same file, or the same error (code and message) of the one that
// failed.
class ApplyFileStepsTest : public AdjustFileTest {
 protected:
  // "load error: <code>: <message>" (or "save error: ...").
  static std::string failed(const char* what, const tamrix::Error& e) {
    return std::string(what) + " error: " + std::string(tamrix::ErrorCodeName(e.code())) + ": " + e.message();
  }
  // What Load, the steps and Save write at `out`, or the error of the one that failed.
  std::string whole(const std::string& src, const FileSteps& s, const std::string& out) {
    auto c = Load(src);
    if (!c) return failed("load", c.error());
    if (s.Size == Sizing::kResize) Resize(*c, s.Width, s.Height);
    if (s.Size == Sizing::kFill) Fill(*c, s.Width, s.Height);
    if (s.Blur > 0) Blur(*c, s.Blur);
    if (s.Pixels.Grayscale) Grayscale(*c);
    if (s.Rotate != 0) Rotate(*c, s.Rotate);
    if (s.Pixels.Brightness != 0) AdjustBrightness(*c, s.Pixels.Brightness);
    if (s.Pixels.Contrast != 0) AdjustContrast(*c, s.Pixels.Contrast);
    if (auto r = Save(*c, out); !r) return failed("save", r.error());
    return taken(out);
  }
  // What ApplyFileSteps writes at `out`, or its error in the same form; after a load error
  // `out` is as it was.
  std::string applied(const std::string& src, const FileSteps& s, const std::string& out) {
    const bool existed = fs::is_regular_file(out);
    const Bytes before = existed ? test::readFile(out) : Bytes{};
    const StepsResult r = ApplyFileSteps(src, out, s);
    if (r.outcome == StepsOutcome::kLoadFailed) {
      EXPECT_EQ(fs::is_regular_file(out), existed) << src << " -> " << out;
      if (existed) {
        EXPECT_EQ(test::readFile(out), before) << src << " -> " << out;
      }
      return failed("load", r.error);
    }
    if (r.outcome == StepsOutcome::kSaveFailed) return failed("save", r.error);
    return taken(out);
  }
  // The file at `out`, removed.
  static std::string taken(const std::string& out) {
    const Bytes b = test::readFile(out);
    fs::remove(out);
    return std::string(b.begin(), b.end());
  }

  struct Case {
    const char* name;
    FileSteps steps;
  };
  // Steps the stream makes, and steps it leaves to the whole image: a rotation (between the
  // greyscale and the brightness), a blur after Fill, a side of 0.
  static constexpr Case kCases[] = {
      {"pixels", {Sizing::kKeep, 0, 0, 0, 0, {true, 10, -20}}},
      {"blur", {Sizing::kKeep, 0, 0, 2.5, 0, {}}},
      {"a blur below 0, which is none", {Sizing::kKeep, 0, 0, -3, 0, {false, 0, 30}}},
      {"resize, blur and pixels", {Sizing::kResize, 200, 90, 1.5, 0, {true, 12, -30}}},
      {"fill and contrast", {Sizing::kFill, 320, 180, 0, 0, {false, 0, 25}}},
      {"resize with a side of 0, the aspect kept", {Sizing::kResize, 0, 90, 0, 0, {}}},
      {"fill, then blur", {Sizing::kFill, 120, 80, 2, 0, {}}},
      {"resize, blur, grey, rotation, brightness and contrast", {Sizing::kResize, 150, 60, 1, 30, {true, 20, 40}}},
      {"rotation by a right angle", {Sizing::kKeep, 0, 0, 0, 90, {false, -10, 0}}},
  };
};

// Large sources (which Fill crops first) and small ones (which it resamples first, so that
// the stream leaves them to the whole image), opaque JPEG and translucent PNG, under JPEG and
// PNG names.
TEST_F(ApplyFileStepsTest, WritesWhatLoadTheStepsAndSaveWrite) {
  const std::pair<std::string, std::string> sources[] = {source({517, 211}, 0), source({517, 211}, 3),
                                                         source({50, 50}, 1), source({50, 50}, 3)};
  for (const auto& [name, path] : sources)
    for (const Case& c : kCases)
      for (const char* ext : kOutputs) {
        const std::string want = whole(path, c.steps, (dir_ / (std::string("whole") + ext)).string());
        ASSERT_EQ(want.rfind("load error: ", 0), std::string::npos) << name;
        ASSERT_EQ(want.rfind("save error: ", 0), std::string::npos) << name << ", " << c.name << ": " << want;
        EXPECT_TRUE(applied(path, c.steps, (dir_ / (std::string("applied") + ext)).string()) == want)
            << name << ", " << c.name << " as " << ext;
      }
}

// An output that cannot be written, whether the stream or the whole image meets it, or an
// image without pixels: Save's error.
TEST_F(ApplyFileStepsTest, OutputsThatCannotBeWrittenGiveSavesError) {
  const std::string src = source({400, 300}, 0).second;
  put("file", Bytes{'x'});
  fs::create_directories(dir_ / "dir.jpg");
  fs::create_directories(dir_ / "dir.png");
  const FileSteps streamedSteps[] = {kCases[0].steps, kCases[4].steps};
  const FileSteps wholeSteps[] = {kCases[7].steps, kCases[8].steps};
  for (const char* out : {"file/out.jpg", "file/out.png", "dir.jpg", "dir.png", "missing/out.png"})
    for (const auto& steps : {std::span<const FileSteps>(streamedSteps), std::span<const FileSteps>(wholeSteps)})
      for (const FileSteps& s : steps) {
        const std::string path = (dir_ / out).string();
        const std::string want = whole(src, s, path);
        ASSERT_EQ(want.rfind("save error: ", 0), 0u) << out;
        EXPECT_EQ(applied(src, s, path), want) << out;
      }
  for (const FileSteps& empty :
       {FileSteps{Sizing::kFill, 0, 10, 0, 0, {}}, FileSteps{Sizing::kResize, -4, 10, 0, 0, {}}})
    for (const char* ext : kOutputs) {
      const std::string path = (dir_ / (std::string("empty") + ext)).string();
      const std::string want = whole(src, empty, path);
      ASSERT_EQ(want.rfind("save error: ", 0), 0u) << ext;
      EXPECT_EQ(applied(src, empty, path), want) << ext;
    }
}

// A source that cannot be read or decoded, before its first rows or after them: Load's error,
// even where the output could not be written either, with the output left as it was.
TEST_F(ApplyFileStepsTest, UnreadableSourcesGiveLoadsErrorFirst) {
  const Bytes jpeg = test::writeJpeg(test::picture(400, 300, false), false, false);
  Bytes png = test::writePng(test::picture(300, 200, true), kRgba, false);
  png.resize(png.size() / 2);
  const std::string sources[] = {
      (dir_ / "missing.jpg").string(),
      put("junk.png", Bytes{'x', 'y'}),
      put("cut.jpg", Bytes(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() / 2))),
      put("cut.png", png),
  };
  put("file", Bytes{'x'});
  for (const std::string& src : sources) {
    auto loaded = Load(src);
    ASSERT_FALSE(loaded) << src;
    for (const Case& c : kCases)
      for (const char* out : {"existing.jpg", "existing.png", "fresh.png", "file/out.png"}) {
        const std::string path = (dir_ / out).string();
        if (std::string(out).starts_with("existing")) put(out, Bytes{'o', 'l', 'd'});
        EXPECT_EQ(applied(src, c.steps, path), failed("load", loaded.error())) << src << ", " << c.name;
        EXPECT_FALSE(fs::exists(dir_ / "fresh.png"));
      }
  }
}

}  // namespace
