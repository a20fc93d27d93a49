// In-process timings of code generation and recognition: QR codes and Code 128 barcodes made
// from a text, and DecodeAll on a 2000x2000 photo-like image with and without a QR code in it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "tamrix/media/barcode.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/qrcode.hpp"

namespace {

using tamrix::media::Canvas;
using tamrix::media::Color;
using tamrix::media::Context;

// Both the input of the generator and the text that the decoding benchmark expects back.
const std::string kText = "https://example.com/tamrix/bench?id=20261220&code=QR";

// Smooth, photo-like colour fields with some fine grain; deterministic.
Canvas photo(int w, int h) {
  Canvas c{Context(w, h)};
  auto px = c.dc.writePixels();
  std::uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* p = px.row(y);
    for (int x = 0; x < w; ++x, p += 4) {
      // A linear congruential generator that relies on unsigned wrap-around; the fixed seed gives
      // the same picture on every run.
      seed = seed * 1664525u + 1013904223u;
      // Takes the top four bits, the better mixed ones in such a generator, and shifts 0..15 to
      // -8..7.
      const int grain = int(seed >> 28) - 8;
      const double u = x / double(w), v = y / double(h);
      // Sums two waves around mid-grey; as 6.283 is about two pi, a and b are the numbers of waves
      // across the width and height. With the grain the result lies between about 10 and 245.
      auto ch = [&](double a, double b, double ph) {
        const double s = 128 + 60 * std::sin(a * u * 6.283 + ph) + 50 * std::cos(b * v * 6.283 - ph) + grain;
        return std::uint8_t(s < 0 ? 0 : s > 255 ? 255 : s);
      };
      // The three channels use different waves but share the grain of the pixel, so the noise
      // changes brightness rather than hue.
      p[Context::kR] = ch(1.3, 2.1, 0.2);
      p[Context::kG] = ch(2.7, 1.1, 1.9);
      p[Context::kB] = ch(0.7, 3.3, 4.1);
      p[Context::kA] = 255;
    }
  }
  return c;
}

Canvas photoWithQr() {
  Canvas c = photo(2000, 2000);
  auto qr = tamrix::media::GenerateQRCode(kText, -12);
  for (int y = 0; y < qr->Height(); ++y) {
    // Copies the code pixel by pixel with its top left corner at (900, 850); it has to fit in the
    // 1100 columns and 1150 rows that remain.
    for (int x = 0; x < qr->Width(); ++x) c.dc.setPixel(x + 900, y + 850, qr->dc.pixel(x, y));
  }
  return c;
}

void BM_GenerateQRCode(benchmark::State& state) {
  const int size = int(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(tamrix::media::GenerateQRCode(kText, size));
}
BENCHMARK(BM_GenerateQRCode)->Arg(-3)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_GenerateQRCodeLarge(benchmark::State& state) {
  const std::string text(2000, 'x');  // version 37
  for (auto _ : state) benchmark::DoNotOptimize(tamrix::media::GenerateQRCode(text, 0));
}
BENCHMARK(BM_GenerateQRCodeLarge)->Unit(benchmark::kMicrosecond);

void BM_GenerateBarcode(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tamrix::media::GenerateBarcode("TAMRIX-0123456789-abc", 600, 200));
}
BENCHMARK(BM_GenerateBarcode)->Unit(benchmark::kMicrosecond);

void BM_DecodeAllQrInPhoto(benchmark::State& state) {
  const Canvas c = photoWithQr();
  // Confirms once, untimed, that the code is readable. A failed decode becomes an empty text and
  // so also counts as unread.
  if (tamrix::media::DecodeAll(c).value_or("") != kText) {
    state.SkipWithError("the QR code was not read");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(tamrix::media::DecodeAll(c));
}
BENCHMARK(BM_DecodeAllQrInPhoto)->Unit(benchmark::kMillisecond);

void BM_DecodeAllNothing(benchmark::State& state) {
  // The same background without a code, so the difference to BM_DecodeAllQrInPhoto comes from the
  // code alone.
  const Canvas c = photo(2000, 2000);
  for (auto _ : state) benchmark::DoNotOptimize(tamrix::media::DecodeAll(c));
}
BENCHMARK(BM_DecodeAllNothing)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
