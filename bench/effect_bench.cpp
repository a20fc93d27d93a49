// The whole-image adjustments, the fingerprint and the palette on a 4000x3000 canvas, without
// decoding or encoding (bench/effect.sh times the whole tool against its peers).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "photo.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/color.hpp"
#include "tamrix/media/effect.hpp"
#include "tamrix/media/hash.hpp"

namespace {

using namespace tamrix::media;

// The 4000x3000 benchmark picture, made once.
const Image& photo() {
  // Built on the first call, which runOn makes while the timer is stopped, so its cost enters no
  // result.
  static const Image img = tamrix::bench::MakePhoto(4000, 3000);
  return img;
}

// Times f on a canvas of the photo. Each iteration gets a new canvas because f may change it: a
// second Resize to 800 x 600 would otherwise start from an image of that size already.
template <class F>
void runOn(benchmark::State& state, F&& f) {
  for (auto _ : state) {
    state.PauseTiming();
    Canvas c = Wrap(photo());
    state.ResumeTiming();
    f(c);
    // Marks the pixels as used, so the compiler cannot drop the work of f.
    benchmark::DoNotOptimize(c.dc.pixels().data());
  }
}

void BM_Resize800x600(benchmark::State& s) {
  runOn(s, [](Canvas& c) { Resize(c, 800, 600); });
}
void BM_ResizeHalf(benchmark::State& s) {
  runOn(s, [](Canvas& c) { Resize(c, 2000, 1500); });
}
void BM_Blur3(benchmark::State& s) {
  runOn(s, [](Canvas& c) { Blur(c, 3); });
}
void BM_Rotate30(benchmark::State& s) {
  runOn(s, [](Canvas& c) { Rotate(c, 30); });
}
void BM_Rotate90(benchmark::State& s) {
  runOn(s, [](Canvas& c) { Rotate(c, 90); });
}
void BM_Grayscale(benchmark::State& s) {
  runOn(s, [](Canvas& c) { Grayscale(c); });
}
void BM_Contrast(benchmark::State& s) {
  runOn(s, [](Canvas& c) { AdjustContrast(c, 30); });
}
void BM_Fill320x180(benchmark::State& s) {
  runOn(s, [](Canvas& c) { Fill(c, 320, 180); });
}
void BM_PHash(benchmark::State& s) {
  runOn(s, [](Canvas& c) { benchmark::DoNotOptimize(PHash(c.dc)); });
}
// The fingerprint of a small canvas, where the cost of the call itself shows: the reference of
// the Python package's call overhead (bench/python/bench.py overhead).
void BM_PHash64(benchmark::State& s) {
  const Canvas c = Wrap(tamrix::bench::MakePhoto(64, 64));
  for (auto _ : s) benchmark::DoNotOptimize(PHash(c.dc));
}
void BM_Palette(benchmark::State& s) {
  runOn(s, [](Canvas& c) { benchmark::DoNotOptimize(ExtractPalette(c, 5)); });
}

BENCHMARK(BM_Resize800x600)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResizeHalf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Blur3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rotate30)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rotate90)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Grayscale)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Contrast)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fill320x180)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PHash)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PHash64)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Palette)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
