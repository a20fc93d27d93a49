// Decoding a 2000x1500 BMP of each kind from memory (made by scripts/make-bench-images, which
// bench/run calls first): 24 bits, 16-bit and 32-bit bit fields (the latter with alpha), 8-bit
// and 4-bit palettes, 8-bit run lengths and one bit a pixel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tamrix/media/canvas.hpp"

namespace {

void BM_DecodeBmp(benchmark::State& state, const std::string& kind) {
  const std::string path = std::string(TAMRIX_SOURCE_DIR) + "/bench/data/bmp-2000x1500-" + kind + ".bmp";
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  if (bytes.empty()) {
    state.SkipWithError(("cannot read " + path + " (scripts/make-bench-images makes it)").c_str());
    return;
  }
  for (auto _ : state) {
    auto c = tamrix::media::Decode(bytes);
    if (!c) state.SkipWithError(c.error().message().c_str());
    benchmark::DoNotOptimize(c);
  }
  state.counters["Mpx/s"] = benchmark::Counter(3.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_DecodeBmp, rgb24, std::string("rgb24"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeBmp, rgb565, std::string("rgb565"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeBmp, argb32, std::string("argb32"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeBmp, palette8, std::string("palette8"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeBmp, palette4, std::string("palette4"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeBmp, rle8, std::string("rle8"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeBmp, mono, std::string("mono"))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
