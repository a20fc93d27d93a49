// Pixel passes shared by the whole-image adjustments, the fingerprint and the palette:
// views of pixel rows in either memory layout, the straight/premultiplied conversions, and
// the separable weighted resampling engine (Lanczos-3 and Gaussian weights).
//
// Every pass reads straight-alpha values (a premultiplied source is converted on the fly,
// channel S of alpha A becoming floor(S * 255 / A)), weights colour by alpha, and writes
// bytes made by adding 0.5, dropping the fraction and clamping to 0..255. The row loops are the
// SIMD kernels of simd.hpp; rows are spread over the worker pool (parallel.hpp). Each output
// pixel is computed the same way whatever the split and whatever SIMD target runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tamrix/media/base/parallel.hpp"
#include "tamrix/media/context.hpp"
#include "tamrix/media/core/pixels.hpp"
#include "tamrix/media/image.hpp"

namespace tamrix::media::detail {

// Read-only rows of 4-byte pixels with the given colour channel offsets; alpha is the last byte.
struct PixelSource {
  const std::uint8_t* data = nullptr;
  std::ptrdiff_t stride = 0;
  int width = 0, height = 0;
  int r = 0, g = 1, b = 2, a = 3;
  bool premultiplied = false;

  const std::uint8_t* row(int y) const { return data + std::ptrdiff_t(y) * stride; }
  // The w x h window whose top-left pixel is (x, y); the window must lie inside the view.
  PixelSource crop(int x, int y, int w, int h) const;
};

// Writable rows of 4-byte pixels, alpha last; a premultiplied sink stores the straight results
// premultiplied.
struct PixelSink {
  std::uint8_t* data = nullptr;
  std::ptrdiff_t stride = 0;
  int width = 0, height = 0;
  int r = 0, g = 1, b = 2, a = 3;
  bool premultiplied = false;

  std::uint8_t* row(int y) const { return data + std::ptrdiff_t(y) * stride; }
};

PixelSource SourceOf(const Context& c);
PixelSource SourceOf(const Image& img);
// The sink of a context's pixels, written for as long as the writer lives.
PixelSink SinkOf(const PixelWriter& px);
PixelSink SinkOf(Image& img);

// Unpremultiply for every alpha a and stored byte s, at index a * 256 + s (fixed at compile time).
extern const std::array<std::uint8_t, std::size_t{256} * 256> kUnpremultiplied;
// floor(s * 255 / a), clamped to 255; 0 when a is 0 and s itself when a is 255.
inline std::uint8_t Unpremultiply(std::uint8_t s, std::uint8_t a) { return kUnpremultiplied[unsigned(a) * 256 + s]; }

// Straight channel v at alpha a as a 16-bit premultiplied value: v * 257 * a / 255.
inline unsigned Premul16(unsigned v, unsigned a) { return v * 257 * a / 255; }

// v + 0.5 with the fraction dropped, clamped to 0..255 (NaN gives 0).
inline std::uint8_t MakeByte(double v) {
  const double t = v + 0.5;
  if (!(t > 0)) return 0;
  if (t >= 255) return 255;
  return std::uint8_t(t);
}

// The straight pixel (R, G, B, A) at column x of a source row.
struct Straight {
  std::uint8_t r, g, b, a;
};
// The grey level of straight channels r, g, b: 0.299 r + 0.587 g + 0.114 b made a byte.
inline std::uint8_t Luma(unsigned r, unsigned g, unsigned b) { return MakeByte(0.299 * r + 0.587 * g + 0.114 * b); }
inline Straight ReadStraight(const PixelSource& s, const std::uint8_t* row, int x) {
  const std::uint8_t* p = row + std::size_t(x) * 4;
  Straight v{p[s.r], p[s.g], p[s.b], p[s.a]};
  if (s.premultiplied && v.a != 255) {
    v.r = Unpremultiply(v.r, v.a);
    v.g = Unpremultiply(v.g, v.a);
    v.b = Unpremultiply(v.b, v.a);
  }
  return v;
}
inline void WriteStraight(const PixelSink& d, std::uint8_t* row, int x, Straight v) {
  std::uint8_t* p = row + std::size_t(x) * 4;
  if (d.premultiplied && v.a != 255) {
    v.r = Premul(v.r, v.a);
    v.g = Premul(v.g, v.a);
    v.b = Premul(v.b, v.a);
  }
  p[d.r] = v.r;
  p[d.g] = v.g;
  p[d.b] = v.b;
  p[d.a] = v.a;
}

// Filter weights along one axis, computed once: output index j takes the source pixels
// first[j] .. first[j] + count[j] - 1 with the weights w[offset[j] + k] (normalised to sum 1).
struct AxisWeights {
  int size = 0;  // number of output positions
  std::vector<int> first, count;
  std::vector<std::size_t> offset;
  std::vector<float> w;
};

// Lanczos-3 weights from `src` source pixels to `dst` output pixels (both above 0).
AxisWeights LanczosWeights(int src, int dst);
// Gaussian weights of a blur with `sigma` > 0 along an axis of `size` pixels: radius
// ceil(3 sigma), no taps beyond the edges.
AxisWeights GaussianWeights(int size, double sigma);

// One pass along the rows (dst.width == wx.size, dst.height == src.height) or along the
// columns (dst.height == wy.size, dst.width == src.width).
void HorizontalPass(const PixelSource& src, const AxisWeights& wx, const PixelSink& dst);
void VerticalPass(const PixelSource& src, const AxisWeights& wy, const PixelSink& dst);

// Resamples `src` to the size of `dst` with the Lanczos-3 filter, rows first, skipping a pass
// whose size does not change (both unchanged: a plain copy).
void ResampleLanczos(const PixelSource& src, const PixelSink& dst);
// How Separable keeps the rows between its passes: as one whole intermediate image, or band
// by band in small rings (Auto picks by size). The result is the same either way.
enum class Bands { Auto, Never, Always };

// Both passes with the given weights; a null weight table skips that pass.
void Separable(const PixelSource& src, const AxisWeights* wx, const AxisWeights* wy, const PixelSink& dst,
               Bands bands = Bands::Auto);

// The two halves of Separable's whole-intermediate path, for callers that see the source a band
// of rows at a time. FirstPassRows: rows y0 .. y1-1 of `src` through the horizontal pass (none
// without wx) as the products the vertical pass reads, (wx ? wx->size : src.width) * 4 floats a
// row, row y at out + (y - y0) * that. VerticalFromRows: the vertical pass over all those rows
// (`width` pixels each, wy's source size of them) into dst; `src` gives the channel order.
void FirstPassRows(const PixelSource& src, const AxisWeights* wx, int y0, int y1, float* out);
void VerticalFromRows(const PixelSource& src, const float* mid, int width, const AxisWeights& wy, const PixelSink& dst);
// VerticalWindow: output rows y0 .. y1-1 of the vertical pass into rows 0 .. y1-y0-1 of dst, from
// a window of consecutive first-pass rows that starts with source row `base` (row u at
// window + (u - base) * width * 4) and holds every tap of those output rows.
void VerticalWindow(const PixelSource& src, const float* window, int base, int width, const AxisWeights& wy, int y0,
                    int y1, const PixelSink& dst);
// The largest number of taps of any output position.
int MaxTaps(const AxisWeights& a);

// The vertical pass made tap by tap as the first-pass rows arrive, for strong downscales: each
// output row keeps its sums only from its first tap to its last, so a few output rows are held
// instead of every source row their taps reach (all of them, for a squeeze to one row). The
// sums are added in the order VerticalWindow adds them, so every byte is its byte.
class VerticalAccumulator {
 public:
  // `wy` must outlive the accumulator; `width` pixels a row.
  VerticalAccumulator(const AxisWeights& wy, int width);

  // The most output rows whose taps cover one source row: the sums held at once.
  static int MaxLive(const AxisWeights& wy);

  // Takes first-pass rows u0 .. u0+n-1 (the next ones, in order) from `window`, which holds
  // consecutive rows starting with row `base` <= u0 - 3 (or 0), row u at window + (u - base) *
  // width * 4. Output rows whose last tap is among them are resolved (channel order of `src`,
  // the layout of `layout`) and wait for Take.
  void Add(const PixelSource& src, const float* window, int base, int u0, int n, const PixelSink& layout);
  // Output rows finished and not yet taken, counted from the next one in order.
  int Ready() const;
  // The next n ready rows into rows 0 .. n-1 of dst (same layout as given to Add).
  void Take(int n, const PixelSink& dst);

 private:
  const AxisWeights& wy_;
  int width_;
  std::vector<int> minFirstFrom_;  // the smallest first tap of output rows y and after
  int open_ = 0;                   // output rows before this one are finished
  int next_ = 0;                   // the next output row to take
  std::vector<int> slotOf_;        // output row -> sums slot, -1 while it has none
  std::vector<std::vector<float>> slots_;
  std::vector<int> freeSlots_;
  std::vector<std::vector<std::uint8_t>> done_;  // resolved rows by output row, until taken
  std::vector<std::uint8_t> finished_;           // 1 once an output row's last tap is in
};

// Copies src to dst (same size) through the straight form.
void CopyPixels(const PixelSource& src, const PixelSink& dst);

}  // namespace tamrix::media::detail
