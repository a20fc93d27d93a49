// Row kernels of the resampling and blur passes, compiled for every SIMD instruction set that
// Highway targets on this architecture and picked at run time for the processor. Every lane does
// the same operations in the same order on every target (no fused multiply-adds), so each kernel
// gives the same bytes whichever target runs.
//
// Pixels are 4 channels in memory order with alpha last; "products" are 4 floats per pixel,
// (C0 * A, C1 * A, C2 * A, A) of the straight channels, exact integers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tamrix::media::detail::simd {

// The products of the n pixels of `row`; premultiplied pixels are unpremultiplied first
// (channel S of alpha A becoming floor(S * 255 / A)).
void LoadProducts(const std::uint8_t* row, int n, bool premultiplied, float* out);

// The sums of a horizontal pass for output pixels j0 .. j1-1: out pixel j = sum over k < n of
// w[offset[j] + k] * in pixel (first[j] + k), n = count[j], in four chains by k mod 4 (the taps
// from the last multiple of 4 on going into the first chain) added as (c0 + c1) + (c2 + c3).
// Only the taps themselves are read.
void SumTaps(const float* in, const int* first, const int* count, const std::size_t* offset, const float* w, int j0,
             int j1, float* out);

// For i < count: out pixel i = sum over k < n of w[k] * in pixel (i + k), in four chains by
// k mod 4 added as (c0 + c1) + (c2 + c3): the same sums as SumTaps for each output pixel.
void ConvolveRun(const float* in, const float* w, int n, int count, float* out);

// acc[i] += sum over k < n of w[k] * rows[k][i], for i < floats, four rows at a time as
// acc += (w0 r0 + w1 r1) + (w2 r2 + w3 r3), the rest one by one.
void AccumulateRows(float* acc, const float* const* rows, const float* w, int n, int floats);

// The straight bytes of n accumulated pixels (sum w*A*C, sum w*A): colour = sum / alpha sum,
// alpha = alpha sum, each made a byte by adding 0.5, dropping the fraction and clamping; all
// zero where the alpha sum is 0.
void Resolve(const float* acc, int n, std::uint8_t* out);

// Premultiplies n straight pixels in place: C becomes (C * A + 127) / 255 (A = 255 keeps C).
void Premultiply(std::uint8_t* px, int n);

// One row of a rotation by bilinear blending: output pixel X takes the source point
// (dxc[X] - dys + sx, dxs[X] + dyc + sy). Within one pixel of the source the four neighbours are
// blended with the weights (1-fx)(1-fy), fx(1-fy), (1-fx)fy, fx*fy in double precision, colour
// weighted by alpha and neighbours outside counting as transparent; elsewhere, and where the
// alpha weight is 0, the pixel is 0, 0, 0, 0. Writes `width` straight pixels to out.
struct RotateRow {
  const std::uint8_t* src;  // source rows, alpha last
  std::ptrdiff_t stride;
  int W, H;
  bool premultiplied;
  const double *dxc, *dxs;
  double dys, dyc, sx, sy;
  int width;
};
void Rotate(const RotateRow& r, std::uint8_t* out);

// The four PNG filters of one row of n bytes with bpp bytes a pixel: out holds the Sub, Up,
// Average and Paeth rows one after another (4n bytes), cost[t] the sum of the filtered bytes
// taken as signed magnitudes for the filter types t = 0 (None) to 4. `up` is the row above
// (zeros for the first row).
void FilterPng(const std::uint8_t* cur, const std::uint8_t* up, std::size_t n, std::size_t bpp, std::uint8_t* out,
               std::uint64_t cost[5]);

// Targets are bit masks of Highway's HWY_* target bits. The kernels run the best compiled
// target among the chosen ones: at first the targets of this processor, detected on first use.

// The targets compiled in.
std::int64_t CompiledTargets();

// The targets this processor and its operating system can run (the instruction sets each target
// needs, and for the AVX targets the saving of their registers by the system); the portable
// fallback is always among them.
std::int64_t SupportedTargets();

// The targets the kernels choose from now: SupportedTargets(), or what a test forced.
std::int64_t ChosenTargets();

// For tests: the kernels choose from mask & SupportedTargets() from now on (the portable fallback
// when that leaves none); 0 goes back to SupportedTargets(). Call it while no kernel runs.
void ForceTargetsForTest(std::int64_t mask);

// The target whose kernels run now.
std::int64_t RunningTarget();

}  // namespace tamrix::media::detail::simd
