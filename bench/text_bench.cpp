// Drawing one string through the default sans face, in each of the ways Context::drawString
// places glyphs: upright (masks placed whole), tilted on a small canvas (filtered through the
// transform), a large glyph cut to an upright canvas, and large tilted glyphs drawn tile by tile
// on a large canvas. The captcha benchmark times text as the captcha draws it.
#include <benchmark/benchmark.h>

#include <string_view>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/context.hpp"
#include "tamrix/media/text.hpp"

namespace {

using namespace tamrix::media;

struct TextCase {
  double size;
  int w, h;
  double angle;  // rotation about the canvas centre
  double x, y;   // the string's origin
  std::u32string_view text;
};

void BM_DrawString(benchmark::State& state, TextCase tc) {
  LoadFonts();
  Canvas font = New(4, 4);
  if (!SetFont(font, tc.size)) {
    state.SkipWithError("no default font");
    return;
  }
  Context dc(tc.w, tc.h);
  dc.setColor(Color{255, 255, 255, 255});
  dc.clear();
  dc.setFontFace(font.dc.fontFace());
  dc.setColor(Color{20, 90, 160, 200});
  dc.rotateAbout(tc.angle, tc.w / 2.0, tc.h / 2.0);
  for (auto _ : state) {
    dc.drawString(tc.text, tc.x, tc.y);
    benchmark::DoNotOptimize(dc.pixels().data());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(tc.text.size()));
}

BENCHMARK_CAPTURE(BM_DrawString, upright, TextCase{32, 640, 60, 0, 4, 40, U"Sphinx of black quartz, judge my vow"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DrawString, tilted, TextCase{35, 150, 50, 0.3, 10, 38, U"Wg\u00C5j@Q"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DrawString, large_cut, TextCase{900, 400, 300, 0, -150, 650, U"Hg"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DrawString, large_in_tiles, TextCase{900, 1200, 900, 0.3, -100, 800, U"Hg"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
