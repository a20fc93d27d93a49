// Captchas per second in one process: the whole GenerateCaptcha (noise, font lookup, text)
// at noise levels 3 (the default) and 10 (the highest), the noise alone and the font lookup.
// The first reading of the default font files is part of the tool's run (bench/captcha.sh).
#include <benchmark/benchmark.h>

#include "tamrix/media/captcha.hpp"
#include "tamrix/media/draw.hpp"
#include "tamrix/media/text.hpp"

namespace {

using namespace tamrix::media;

void BM_GenerateCaptcha(benchmark::State& state) {
  LoadFonts();  // the first call reads the font files; the tool pays that once per run
  for (auto _ : state) {
    CaptchaOption opt;
    opt.NoiseLevel = state.range(0);
    Canvas c = GenerateCaptcha(&opt);
    benchmark::DoNotOptimize(c.dc.pixels().data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GenerateCaptcha)->Arg(3)->Arg(10)->Unit(benchmark::kMicrosecond);

void BM_RandBG(benchmark::State& state) {
  for (auto _ : state) {
    Canvas c = New(150, 50, "#FFFFFF");
    RandBG(c, state.range(0));
    benchmark::DoNotOptimize(c.dc.pixels().data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandBG)->Arg(3)->Arg(10)->Unit(benchmark::kMicrosecond);

void BM_SetFontWithoutNames(benchmark::State& state) {
  // What each captcha after the first spends on its face: the registry lookup, the retry of
  // default files that are not installed, and three scaled faces.
  LoadFonts();
  for (auto _ : state) {
    Canvas c = New(150, 50, "#FFFFFF");
    benchmark::DoNotOptimize(SetFont(c, 35));
  }
}
BENCHMARK(BM_SetFontWithoutNames)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
