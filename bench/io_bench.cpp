// In-process cost of Load and Save on the 4000x3000 benchmark photos (made by
// scripts/make-bench-images, which bench/run calls first, or here when they are missing): decoding JPEG and PNG,
// encoding JPEG at quality 85 and PNG; and one image through Load + Save against the same image through Decode + Encode
// in memory, which must cost no more. bench/io.sh compares the whole tool with its peers.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "photo.hpp"
#include "tamrix/media/canvas.hpp"

namespace {

const std::string kData = std::string(TAMRIX_SOURCE_DIR) + "/bench/data/";

// The path of the benchmark file `name` (photo-4000x3000.jpg or .png): the one in bench/data
// when scripts/make-bench-images has made it, otherwise one made here once, in the temporary
// directory, from tamrix::bench::MakePhoto.
std::string dataFile(const std::string& name) {
  if (std::filesystem::exists(kData + name)) return kData + name;
  const auto path = std::filesystem::temp_directory_path() / ("tamrix-io-bench-" + name);
  if (!std::filesystem::exists(path)) {
    static const tamrix::media::Canvas photo = tamrix::media::Wrap(tamrix::bench::MakePhoto(4000, 3000));
    const bool jpeg = name.ends_with(".jpg");
    auto bytes = tamrix::media::Encode(photo,
                                       jpeg ? tamrix::media::ImageFormat::kJpeg : tamrix::media::ImageFormat::kPng,
                                       jpeg ? std::optional<int>(90) : std::nullopt);
    if (!bytes) return {};
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
  }
  return path.string();
}

void BM_Load(benchmark::State& state, const std::string& name) {
  const std::string path = dataFile(name);
  for (auto _ : state) {
    auto c = tamrix::media::Load(path);
    if (!c) state.SkipWithError(c.error().message().c_str());
    benchmark::DoNotOptimize(c);
  }
  state.counters["Mpx/s"] = benchmark::Counter(12.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Save(benchmark::State& state, const std::string& name, const std::string& out) {
  auto c = tamrix::media::Load(dataFile(name));
  if (!c) {
    state.SkipWithError(c.error().message().c_str());
    return;
  }
  const std::string path = (std::filesystem::temp_directory_path() / out).string();
  for (auto _ : state) {
    auto r = tamrix::media::Save(*c, path);
    if (!r) state.SkipWithError(r.error().message().c_str());
  }
  std::filesystem::remove(path);
  state.counters["Mpx/s"] = benchmark::Counter(12.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The file's bytes through Load and Save (`inMemory` false) or through Decode and Encode.
void BM_RoundTrip(benchmark::State& state, const std::string& name, bool inMemory) {
  const std::string path = dataFile(name);
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  if (bytes.empty()) {
    state.SkipWithError(("cannot read " + path).c_str());
    return;
  }
  const bool jpeg = name.ends_with(".jpg");
  const auto format = jpeg ? tamrix::media::ImageFormat::kJpeg : tamrix::media::ImageFormat::kPng;
  const std::string out =
      (std::filesystem::temp_directory_path() / (jpeg ? "tamrix-rt.jpg" : "tamrix-rt.png")).string();
  for (auto _ : state) {
    if (inMemory) {
      auto c = tamrix::media::Decode(bytes);
      if (!c) state.SkipWithError(c.error().message().c_str());
      auto encoded = tamrix::media::Encode(*c, format);
      if (!encoded) state.SkipWithError(encoded.error().message().c_str());
      benchmark::DoNotOptimize(encoded);
    } else {
      auto c = tamrix::media::Load(path);
      if (!c) state.SkipWithError(c.error().message().c_str());
      auto r = tamrix::media::Save(*c, out);
      if (!r) state.SkipWithError(r.error().message().c_str());
    }
  }
  std::filesystem::remove(out);
  state.counters["Mpx/s"] = benchmark::Counter(12.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_Load, jpeg_4000x3000, std::string("photo-4000x3000.jpg"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Load, png_4000x3000, std::string("photo-4000x3000.png"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Save, jpeg_4000x3000, std::string("photo-4000x3000.jpg"), std::string("tamrix-io-bench.jpg"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Save, png_4000x3000, std::string("photo-4000x3000.png"), std::string("tamrix-io-bench.png"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RoundTrip, load_save_jpeg, std::string("photo-4000x3000.jpg"), false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RoundTrip, decode_encode_jpeg, std::string("photo-4000x3000.jpg"), true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RoundTrip, load_save_png, std::string("photo-4000x3000.png"), false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RoundTrip, decode_encode_png, std::string("photo-4000x3000.png"), true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
