// Captchas per second in one process: the whole GenerateCaptcha (noise, font lookup, text)
// at noise levels 3 (the default) and 10 (the highest), and the noise alone.
#include <benchmark/benchmark.h>

#include "media/captcha.hpp"
#include "media/draw.hpp"
#include "media/text.hpp"

namespace {

using namespace tamrix::media;

void BM_GenerateCaptcha(benchmark::State& state) {
  LoadFonts();  // the first call reads the font files; the tool pays that once per run
  for (auto _ : state) {
    CaptchaOption opt;
    opt.NoiseLevel = state.range(0);
    Canvas c = GenerateCaptcha(&opt);
    benchmark::DoNotOptimize(c.dc.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GenerateCaptcha)->Arg(3)->Arg(10)->Unit(benchmark::kMicrosecond);

void BM_RandBG(benchmark::State& state) {
  for (auto _ : state) {
    Canvas c = New(150, 50, "#FFFFFF");
    RandBG(c, state.range(0));
    benchmark::DoNotOptimize(c.dc.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandBG)->Arg(3)->Arg(10)->Unit(benchmark::kMicrosecond);

void BM_FirstFontLoad(benchmark::State& state) {
  // What one run of the tool spends on the default fonts: reading and parsing them once.
  for (auto _ : state) {
    Canvas c = New(150, 50, "#FFFFFF");
    benchmark::DoNotOptimize(SetFont(c, 35));
  }
}
BENCHMARK(BM_FirstFontLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
