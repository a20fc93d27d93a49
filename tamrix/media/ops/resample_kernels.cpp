// Highway kernels of simd.hpp, compiled once per target through foreach_target.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tamrix/media/ops/resample_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cmath>
#include <cstdint>

#include "tamrix/media/base/simd.hpp"
#include "tamrix/media/base/simd_dispatch.hpp"
#include "tamrix/media/ops/resample.hpp"

HWY_BEFORE_NAMESPACE();
namespace tamrix::media::detail::simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// One pixel at a time, the arithmetic of the vector loops below (used for the ends of rows, and
// on the scalar target, whose vectors are too short for whole pixels).
inline void productsOf(const std::uint8_t* p, bool premultiplied, float* out) {
  const unsigned a = p[3];
  unsigned c0 = p[0], c1 = p[1], c2 = p[2];
  if (premultiplied) {
    const std::uint8_t* t = kUnpremultiplied.data() + std::size_t(a) * 256;
    c0 = t[c0], c1 = t[c1], c2 = t[c2];
  }
  const float fa = float(a);
  out[0] = float(c0) * fa;
  out[1] = float(c1) * fa;
  out[2] = float(c2) * fa;
  out[3] = fa;
}

inline std::uint8_t byteOf(float v) {
  const float t = std::min(std::max(v + 0.5f, 0.0f), 255.0f);
  return std::uint8_t(int(t));
}

#if HWY_TARGET != HWY_SCALAR
// Float lanes over whole pixels, and the mask of their alpha lanes.
struct PixelLanes {
  hn::ScalableTag<float> df;
  hn::RebindToSigned<decltype(df)> di;
  hn::Rebind<std::uint8_t, decltype(di)> d8;
  auto alpha() const { return hn::RebindMask(df, hn::Eq(hn::And(hn::Iota(di, 0), hn::Set(di, 3)), hn::Set(di, 3))); }
};
#endif

void LoadProductsT(const std::uint8_t* row, int n, bool premultiplied, float* out) {
  int x = 0;
#if HWY_TARGET != HWY_SCALAR
  const PixelLanes l;
  const auto df = l.df;
  const auto di = l.di;
  const auto d8 = l.d8;
  const int per = int(hn::Lanes(df)) / 4;  // pixels a vector
  if (per > 0) {
    const auto alphaLane = l.alpha();
    const auto opaque = hn::Set(df, 255.0f);
    for (; x + per <= n; x += per) {
      const std::uint8_t* p = row + std::size_t(x) * 4;
      const auto v = hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(d8, p)));
      const auto a = hn::Broadcast<3>(v);
      if (premultiplied && !hn::AllTrue(df, hn::Eq(a, opaque))) {
        for (int i = 0; i < per; ++i) productsOf(p + std::size_t(i) * 4, true, out + std::size_t(x + i) * 4);
        continue;
      }
      hn::StoreU(hn::IfThenElse(alphaLane, a, hn::Mul(v, a)), df, out + std::size_t(x) * 4);
    }
  }
#endif
  for (; x < n; ++x) productsOf(row + std::size_t(x) * 4, premultiplied, out + std::size_t(x) * 4);
}

#if HWY_TARGET != HWY_SCALAR
// The byte shuffle that makes block q of a vector holding the weights of taps k .. k+3 in each
// block into the weight of tap k + r*Q + q, repeated over its 4 lanes.
template <int Q, int r>
constexpr std::array<std::uint8_t, 64> tapWeightBytes() {
  std::array<std::uint8_t, 64> t{};
  for (int b = 0; b < 64; ++b) t[std::size_t(b)] = std::uint8_t((r * Q + (b / 16) % Q) * 4 + b % 4);
  return t;
}

// The weights of taps k .. k+3 (at w) for the chains of accumulator r, each repeated over the
// 4 channels of its tap: with Q taps a vector, the taps k + r*Q .. k + r*Q+Q-1. A byte shuffle
// within blocks does it: Highway's lane shuffle across blocks checks its indices in a debug
// build through its run-time library, which nothing links.
template <int Q, int r, class D>
HWY_INLINE hn::Vec<D> tapWeights(D d, const float* w) {
  if constexpr (Q == 1) {
    return hn::Broadcast<r>(hn::LoadU(d, w));
  } else {
    alignas(64) static constexpr std::array<std::uint8_t, 64> kBytes = tapWeightBytes<Q, r>();
    const hn::Repartition<std::uint8_t, D> d8;
    return hn::BitCast(d, hn::TableLookupBytes(hn::BitCast(d8, hn::LoadDup128(d, w)), hn::Load(d8, kBytes.data())));
  }
}

// The sums of SumTaps with Q consecutive taps a vector (the 4 channels of each): accumulator r
// holds the chains r*Q .. r*Q+Q-1 of the plain sum, one in each 4-lane block, so that every
// chain adds its taps in their order, and the blocks are added as the plain chains are at the end.
template <int Q>
struct TapSums {
  static constexpr int R = 4 / Q;  // accumulators
  using Tag = hn::FixedTag<float, std::size_t{4} * Q>;
  Tag d;
  hn::FixedTag<float, 4> d4;

  // Taps k .. k+3 (at x, their weights at w) into the accumulators.
  HWY_INLINE void step(hn::Vec<Tag>* acc, const float* x, const float* w) const {
    if constexpr (Q == 1) {
      acc[0] = hn::Add(acc[0], hn::Mul(tapWeights<1, 0>(d, w), hn::LoadU(d, x)));
      acc[1] = hn::Add(acc[1], hn::Mul(tapWeights<1, 1>(d, w), hn::LoadU(d, x + 4)));
      acc[2] = hn::Add(acc[2], hn::Mul(tapWeights<1, 2>(d, w), hn::LoadU(d, x + 8)));
      acc[3] = hn::Add(acc[3], hn::Mul(tapWeights<1, 3>(d, w), hn::LoadU(d, x + 12)));
    } else if constexpr (Q == 2) {
      acc[0] = hn::Add(acc[0], hn::Mul(tapWeights<2, 0>(d, w), hn::LoadU(d, x)));
      acc[1] = hn::Add(acc[1], hn::Mul(tapWeights<2, 1>(d, w), hn::LoadU(d, x + 8)));
    } else {
      acc[0] = hn::Add(acc[0], hn::Mul(tapWeights<4, 0>(d, w), hn::LoadU(d, x)));
    }
  }

  void run(const float* in, const int* first, const int* count, const std::size_t* offset, const float* w, int j0,
           int j1, float* out) const {
    for (int j = j0; j < j1; ++j) {
      const auto u = std::size_t(j);
      const int n = count[u], m = n & ~3;
      const float* x = in + std::size_t(first[u]) * 4;
      const float* wj = w + offset[u];
      hn::Vec<decltype(d)> acc[R];
      for (int r = 0; r < R; ++r) acc[r] = hn::Zero(d);
      // Taps 4 at a time, two such steps an iteration while they last (pointers, not indices,
      // keep the loop short).
      const float* xk = x;
      const float* wk = wj;
      const float* const xm = x + std::size_t(m) * 4;
      for (; xm - xk >= 32; xk += 32, wk += 8) {
        step(acc, xk, wk);
        step(acc, xk + 16, wk + 4);
      }
      if (xk != xm) step(acc, xk, wk), xk += 16, wk += 4;
      hn::Vec<decltype(d4)> c0, c1, c2, c3;
      if constexpr (Q == 1) {
        c0 = acc[0], c1 = acc[1], c2 = acc[2], c3 = acc[3];
      } else if constexpr (Q == 2) {
        c0 = hn::LowerHalf(d4, acc[0]), c1 = hn::UpperHalf(d4, acc[0]);
        c2 = hn::LowerHalf(d4, acc[1]), c3 = hn::UpperHalf(d4, acc[1]);
      } else {
        const hn::Half<decltype(d)> d8;
        const auto lo = hn::LowerHalf(d8, acc[0]), hi = hn::UpperHalf(d8, acc[0]);
        c0 = hn::LowerHalf(d4, lo), c1 = hn::UpperHalf(d4, lo);
        c2 = hn::LowerHalf(d4, hi), c3 = hn::UpperHalf(d4, hi);
      }
      for (const float* const xn = x + std::size_t(n) * 4; xk != xn; xk += 4, ++wk)
        c0 = hn::Add(c0, hn::Mul(hn::Set(d4, *wk), hn::LoadU(d4, xk)));
      hn::StoreU(hn::Add(hn::Add(c0, c1), hn::Add(c2, c3)), d4, out + u * 4);
    }
  }
};
#endif

void SumTapsT(const float* in, const int* first, const int* count, const std::size_t* offset, const float* w, int j0,
              int j1, float* out) {
#if HWY_TARGET != HWY_SCALAR
  const TapSums<HWY_MAX_BYTES / 16> sums{};
  sums.run(in, first, count, offset, w, j0, j1, out);
#else
  for (int j = j0; j < j1; ++j) {
    const auto u = std::size_t(j);
    const int n = count[u], m = n & ~3;
    const float* p = in + std::size_t(first[u]) * 4;
    const float* wj = w + offset[u];
    for (int ch = 0; ch < 4; ++ch) {
      float c[4] = {0, 0, 0, 0};
      for (int k = 0; k < m; ++k) c[k & 3] += wj[k] * p[std::size_t(k) * 4 + ch];
      for (int k = m; k < n; ++k) c[0] += wj[k] * p[std::size_t(k) * 4 + ch];
      out[u * 4 + std::size_t(ch)] = (c[0] + c[1]) + (c[2] + c[3]);
    }
  }
#endif
}

void ConvolveRunT(const float* in, const float* w, int n, int count, float* out) {
  const hn::ScalableTag<float> df;
  const int lanes = int(hn::Lanes(df));
  const int floats = count * 4;
  int i = 0;
  for (; i + lanes <= floats; i += lanes) {
    auto c0 = hn::Zero(df), c1 = c0, c2 = c0, c3 = c0;
    const float* p = in + i;
    int k = 0;
    for (; k + 4 <= n; k += 4) {
      c0 = hn::Add(c0, hn::Mul(hn::Set(df, w[k]), hn::LoadU(df, p + std::size_t(k) * 4)));
      c1 = hn::Add(c1, hn::Mul(hn::Set(df, w[k + 1]), hn::LoadU(df, p + std::size_t(k + 1) * 4)));
      c2 = hn::Add(c2, hn::Mul(hn::Set(df, w[k + 2]), hn::LoadU(df, p + std::size_t(k + 2) * 4)));
      c3 = hn::Add(c3, hn::Mul(hn::Set(df, w[k + 3]), hn::LoadU(df, p + std::size_t(k + 3) * 4)));
    }
    for (; k < n; ++k) c0 = hn::Add(c0, hn::Mul(hn::Set(df, w[k]), hn::LoadU(df, p + std::size_t(k) * 4)));
    hn::StoreU(hn::Add(hn::Add(c0, c1), hn::Add(c2, c3)), df, out + i);
  }
  for (; i < floats; ++i) {
    float c[4] = {0, 0, 0, 0};
    int k = 0;
    for (; k + 4 <= n; k += 4)
      for (int j = 0; j < 4; ++j) c[j] += w[k + j] * in[i + std::size_t(k + j) * 4];
    for (; k < n; ++k) c[0] += w[k] * in[i + std::size_t(k) * 4];
    out[i] = (c[0] + c[1]) + (c[2] + c[3]);
  }
}

void AccumulateRowsT(float* acc, const float* const* rows, const float* w, int n, int floats) {
  const hn::ScalableTag<float> df;
  const int lanes = int(hn::Lanes(df));
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    const float *r0 = rows[k], *r1 = rows[k + 1], *r2 = rows[k + 2], *r3 = rows[k + 3];
    const auto w0 = hn::Set(df, w[k]), w1 = hn::Set(df, w[k + 1]), w2 = hn::Set(df, w[k + 2]),
               w3 = hn::Set(df, w[k + 3]);
    int i = 0;
    for (; i + lanes <= floats; i += lanes) {
      const auto s01 = hn::Add(hn::Mul(w0, hn::LoadU(df, r0 + i)), hn::Mul(w1, hn::LoadU(df, r1 + i)));
      const auto s23 = hn::Add(hn::Mul(w2, hn::LoadU(df, r2 + i)), hn::Mul(w3, hn::LoadU(df, r3 + i)));
      hn::StoreU(hn::Add(hn::LoadU(df, acc + i), hn::Add(s01, s23)), df, acc + i);
    }
    for (; i < floats; ++i) acc[i] += (w[k] * r0[i] + w[k + 1] * r1[i]) + (w[k + 2] * r2[i] + w[k + 3] * r3[i]);
  }
  for (; k < n; ++k) {
    const float* r = rows[k];
    const auto wk = hn::Set(df, w[k]);
    int i = 0;
    for (; i + lanes <= floats; i += lanes)
      hn::StoreU(hn::Add(hn::LoadU(df, acc + i), hn::Mul(wk, hn::LoadU(df, r + i))), df, acc + i);
    for (; i < floats; ++i) acc[i] += w[k] * r[i];
  }
}

void ResolveT(const float* acc, int n, std::uint8_t* out) {
  int x = 0;
#if HWY_TARGET != HWY_SCALAR
  const PixelLanes l;
  const auto df = l.df;
  const auto di = l.di;
  const auto d8 = l.d8;
  const int per = int(hn::Lanes(df)) / 4;  // pixels a vector
  if (per > 0) {
    const auto alphaLane = l.alpha();
    const auto zero = hn::Zero(df), half = hn::Set(df, 0.5f), top = hn::Set(df, 255.0f);
    for (; x + per <= n; x += per) {
      const auto v = hn::LoadU(df, acc + std::size_t(x) * 4);
      const auto a = hn::Broadcast<3>(v);
      const auto empty = hn::Eq(a, zero);
      // Where the alpha sum is 0 the division is replaced by 0 before it can make a NaN.
      const auto c = hn::IfThenElse(alphaLane, a, hn::Div(v, hn::IfThenElse(empty, top, a)));
      const auto t = hn::Min(hn::Max(hn::Add(hn::IfThenZeroElse(empty, c), half), zero), top);
      // Made bytes only where the alpha sum is not 0: an empty pixel gets 0 + 0.5, which drops to 0.
      hn::StoreU(hn::DemoteTo(d8, hn::ConvertTo(di, t)), d8, out + std::size_t(x) * 4);
    }
  }
#endif
  for (; x < n; ++x) {
    const float* p = acc + std::size_t(x) * 4;
    std::uint8_t* o = out + std::size_t(x) * 4;
    const float a = p[3];
    if (a == 0) {
      o[0] = o[1] = o[2] = o[3] = 0;
      continue;
    }
    o[0] = byteOf(p[0] / a);
    o[1] = byteOf(p[1] / a);
    o[2] = byteOf(p[2] / a);
    o[3] = byteOf(a);
  }
}

void PremultiplyT(std::uint8_t* px, int n) {
  int x = 0;
#if HWY_TARGET != HWY_SCALAR
  const hn::ScalableTag<std::uint16_t> d16;
  const hn::Rebind<std::uint8_t, decltype(d16)> d8;
  const hn::Repartition<std::uint64_t, decltype(d16)> d64;
  const int lanes = int(hn::Lanes(d16));
  if (lanes >= 4) {
    const int per = lanes / 4;
    const hn::RebindToSigned<decltype(d16)> di16;
    const auto alpha255 = hn::Set(d64, 0x00FF000000000000ull);
    for (; x + per <= n; x += per) {
      std::uint8_t* p = px + std::size_t(x) * 4;
      const auto v = hn::PromoteTo(d16, hn::LoadU(d8, p));
      // Each pixel is one 64-bit lane: its alpha repeated in the colour lanes, 255 in its own.
      const auto a = hn::ShiftRight<48>(hn::BitCast(d64, v));
      const auto rep = hn::Or(hn::Or(hn::Or(a, hn::ShiftLeft<16>(a)), hn::ShiftLeft<32>(a)), alpha255);
      const auto y = hn::Add(hn::Mul(v, hn::BitCast(d16, rep)), hn::Set(d16, 127));
      // floor(y / 255) for y below 65 536 - 256.
      const auto q = hn::ShiftRight<8>(hn::Add(hn::Add(y, hn::Set(d16, 1)), hn::ShiftRight<8>(y)));
      hn::StoreU(hn::DemoteTo(d8, hn::BitCast(di16, q)), d8, p);
    }
  }
#endif
  for (; x < n; ++x) {
    std::uint8_t* p = px + std::size_t(x) * 4;
    const unsigned a = p[3];
    for (int c = 0; c < 3; ++c) p[c] = std::uint8_t((p[c] * a + 127) / 255);
  }
}

using F64x4 = double __attribute__((vector_size(32)));
using U32x4 = std::uint32_t __attribute__((vector_size(16)));

// floor(v) for coordinates far inside the range of int64, without the library call.
inline double floorOf(double v) {
  if (!(std::fabs(v) < 4e18)) return std::floor(v);
  const double t = double(std::int64_t(v));
  return t > v ? t - 1 : t;
}

inline F64x4 productsAt(const RotateRow& r, int x, int y) {
  const std::uint8_t* q = r.src + std::ptrdiff_t(y) * r.stride + std::ptrdiff_t(x) * 4;
  const unsigned a = q[3];
  unsigned c0 = q[0], c1 = q[1], c2 = q[2];
  if (r.premultiplied && a != 255) {
    const std::uint8_t* t = kUnpremultiplied.data() + std::size_t(a) * 256;
    c0 = t[c0], c1 = t[c1], c2 = t[c2];
  }
  return __builtin_convertvector((U32x4{c0 * a, c1 * a, c2 * a, a}), F64x4);
}

#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
// The same products with whole-pixel vector loads, where four doubles fit a vector.
using D4 = hn::FixedTag<double, 4>;
inline hn::Vec<D4> productsVec(const RotateRow& r, int x, int y) {
  const hn::FixedTag<std::uint8_t, 4> d8;
  const hn::FixedTag<std::int32_t, 4> d32;
  const std::uint8_t* q = r.src + std::ptrdiff_t(y) * r.stride + std::ptrdiff_t(x) * 4;
  if (r.premultiplied && q[3] != 255) {
    const F64x4 p = productsAt(r, x, y);
    return hn::LoadU(D4(), reinterpret_cast<const double*>(&p));
  }
  const auto v = hn::PromoteTo(d32, hn::LoadU(d8, q));
  const auto a = hn::Broadcast<3>(v);
  const auto alphaLane = hn::Eq(hn::Iota(d32, 0), hn::Set(d32, 3));
  return hn::PromoteTo(D4(), hn::IfThenElse(alphaLane, a, hn::Mul(v, a)));
}
#endif

inline std::uint8_t byteOfD(double v) {
  const double t = v + 0.5;
  if (!(t > 0)) return 0;
  if (t >= 255) return 255;
  return std::uint8_t(t);
}

void RotateT(const RotateRow& r, std::uint8_t* out) {
  const int W = r.W, H = r.H;
  for (int X = 0; X < r.width; ++X, out += 4) {
    const double px = r.dxc[X] - r.dys + r.sx;
    const double py = r.dxs[X] + r.dyc + r.sy;
    const double fx0 = floorOf(px), fy0 = floorOf(py);
    out[0] = out[1] = out[2] = out[3] = 0;
    if (!(fx0 >= -1 && fx0 < W && fy0 >= -1 && fy0 < H)) continue;
    const int x0 = int(fx0), y0 = int(fy0);
    const double fx = px - fx0, fy = py - fy0;
    const double wts[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    F64x4 sum{0, 0, 0, 0};
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
    if (x0 >= 0 && x0 + 1 < W && y0 >= 0 && y0 + 1 < H) {
      const D4 dd;
      auto acc = hn::Mul(hn::Set(dd, wts[0]), productsVec(r, x0, y0));
      acc = hn::Add(acc, hn::Mul(hn::Set(dd, wts[1]), productsVec(r, x0 + 1, y0)));
      acc = hn::Add(acc, hn::Mul(hn::Set(dd, wts[2]), productsVec(r, x0, y0 + 1)));
      acc = hn::Add(acc, hn::Mul(hn::Set(dd, wts[3]), productsVec(r, x0 + 1, y0 + 1)));
      hn::StoreU(acc, dd, reinterpret_cast<double*>(&sum));
    } else
#endif
        if (x0 >= 0 && x0 + 1 < W && y0 >= 0 && y0 + 1 < H) {
      sum += wts[0] * productsAt(r, x0, y0);
      sum += wts[1] * productsAt(r, x0 + 1, y0);
      sum += wts[2] * productsAt(r, x0, y0 + 1);
      sum += wts[3] * productsAt(r, x0 + 1, y0 + 1);
    } else {
      for (int k = 0; k < 4; ++k) {
        const int xi = x0 + (k & 1), yi = y0 + (k >> 1);
        if (xi < 0 || xi >= W || yi < 0 || yi >= H) continue;
        sum += wts[k] * productsAt(r, xi, yi);
      }
    }
    const double sa = sum[3];
    if (sa == 0) continue;
    const F64x4 c = sum / sa;
    out[0] = byteOfD(c[0]);
    out[1] = byteOfD(c[1]);
    out[2] = byteOfD(c[2]);
    out[3] = byteOfD(sa);
  }
}

std::int64_t TargetT() { return HWY_TARGET; }

}  // namespace tamrix::media::detail::simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tamrix::media::detail::simd {

TAMRIX_SIMD_EXPORT(LoadProductsT);
TAMRIX_SIMD_EXPORT(SumTapsT);
TAMRIX_SIMD_EXPORT(ConvolveRunT);
TAMRIX_SIMD_EXPORT(AccumulateRowsT);
TAMRIX_SIMD_EXPORT(ResolveT);
TAMRIX_SIMD_EXPORT(PremultiplyT);
TAMRIX_SIMD_EXPORT(RotateT);
TAMRIX_SIMD_EXPORT(TargetT);

void LoadProducts(const std::uint8_t* row, int n, bool premultiplied, float* out) {
  TAMRIX_SIMD_DISPATCH(LoadProductsT)(row, n, premultiplied, out);
}
void SumTaps(const float* in, const int* first, const int* count, const std::size_t* offset, const float* w, int j0,
             int j1, float* out) {
  TAMRIX_SIMD_DISPATCH(SumTapsT)(in, first, count, offset, w, j0, j1, out);
}
void ConvolveRun(const float* in, const float* w, int n, int count, float* out) {
  TAMRIX_SIMD_DISPATCH(ConvolveRunT)(in, w, n, count, out);
}
void AccumulateRows(float* acc, const float* const* rows, const float* w, int n, int floats) {
  TAMRIX_SIMD_DISPATCH(AccumulateRowsT)(acc, rows, w, n, floats);
}
void Resolve(const float* acc, int n, std::uint8_t* out) { TAMRIX_SIMD_DISPATCH(ResolveT)(acc, n, out); }
void Premultiply(std::uint8_t* px, int n) { TAMRIX_SIMD_DISPATCH(PremultiplyT)(px, n); }
void Rotate(const RotateRow& r, std::uint8_t* out) { TAMRIX_SIMD_DISPATCH(RotateT)(r, out); }

std::int64_t CompiledTargets() { return HWY_TARGETS; }
std::int64_t RunningTarget() { return TAMRIX_SIMD_DISPATCH(TargetT)(); }

}  // namespace tamrix::media::detail::simd
#endif
