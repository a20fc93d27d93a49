#include "tamrix/media/detail/resample.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <type_traits>
#include <utility>


#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tamrix::media::detail {
namespace {

using v4f = float __attribute__((vector_size(16)));

constexpr std::array<std::uint8_t, 256 * 256> unpremulTable() {
  std::array<std::uint8_t, 256 * 256> t{};
  for (unsigned a = 1; a < 256; ++a)
    for (unsigned s = 0; s < 256; ++s) t[a * 256 + s] = std::uint8_t(std::min(255u, s * 255 / a));
  return t;
}

// Loaders give a pixel as (R*A, G*A, B*A, A) with straight R, G, B.

// From 8-bit rows, converting premultiplied values on the way.
template <bool Premul>
struct ByteLoader {
  const PixelSource& s;
  const std::uint8_t* table;
  int width() const { return s.width; }
  const std::uint8_t* row(int y) const { return s.row(y); }
  v4f operator()(const std::uint8_t* row, int x) const {
    const std::uint8_t* p = row + std::size_t(x) * 4;
    const unsigned a = p[s.a];
    unsigned r = p[s.r], g = p[s.g], b = p[s.b];
    if constexpr (Premul) {
      const std::uint8_t* t = table + a * 256;
      r = t[r];
      g = t[g];
      b = t[b];
    }
    const float fa = float(a);
    return v4f{float(r) * fa, float(g) * fa, float(b) * fa, fa};
  }
};

// The rows between the two passes: each pixel the exact products (R*A, G*A, B*A, A) of its
// straight bytes, which fit 16 bits, so the second pass needs no conversion per tap.
struct ProductRows {
  std::unique_ptr<std::uint16_t[]> buf;
  int width = 0, height = 0;
  ProductRows(int w, int h)
      : buf(new std::uint16_t[std::size_t(w) * std::size_t(h) * 4]), width(w), height(h) {}
  std::uint16_t* row(int y) const { return buf.get() + std::size_t(y) * std::size_t(width) * 4; }
};

inline v4f loadProducts(const std::uint16_t* row, int x) {
#if defined(__SSE2__)
    const __m128i p = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + std::size_t(x) * 4));
    return v4f(_mm_cvtepi32_ps(_mm_unpacklo_epi16(p, _mm_setzero_si128())));
#else
    const std::uint16_t* p = row + std::size_t(x) * 4;
    return v4f{float(p[0]), float(p[1]), float(p[2]), float(p[3])};
#endif
}

struct ProductLoader {
  const ProductRows& m;
  int width() const { return m.width; }
  const std::uint16_t* row(int y) const { return m.row(y); }
  v4f operator()(const std::uint16_t* row, int x) const { return loadProducts(row, x); }
};

inline std::uint8_t byteOf(float v) {
  const float t = v + 0.5f;
  if (!(t > 0)) return 0;
  if (t >= 255) return 255;
  return std::uint8_t(t);
}

// The straight bytes of an accumulated (sum w*A*C, sum w*A); all zero where sum w*A is 0.
// Each byte is made as byteOf does: add 0.5, drop the fraction, clamp (NaN gives 0).
inline Straight resolve(v4f acc) {
  const float a = acc[3];
  if (a == 0) return Straight{0, 0, 0, 0};
  v4f c = acc / a;
  c[3] = a;
#if defined(__SSE2__)
  __m128 t = _mm_add_ps(__m128(c), _mm_set1_ps(0.5f));
  t = _mm_min_ps(_mm_max_ps(t, _mm_setzero_ps()), _mm_set1_ps(255.0f));
  __m128i i = _mm_cvttps_epi32(t);
  i = _mm_packs_epi32(i, i);
  i = _mm_packus_epi16(i, i);
  const auto v = std::uint32_t(_mm_cvtsi128_si32(i));
  return Straight{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
#else
  return Straight{byteOf(c[0]), byteOf(c[1]), byteOf(c[2]), byteOf(a)};
#endif
}

// Storers write resolved pixels.
struct ByteStorer {
  const PixelSink& d;
  std::uint8_t* row(int y) const { return d.row(y); }
  void operator()(std::uint8_t* row, int x, v4f acc) const { WriteStraight(d, row, x, resolve(acc)); }
};

struct ProductStorer {
  const ProductRows& m;
  std::uint16_t* row(int y) const { return m.row(y); }
  void operator()(std::uint16_t* row, int x, v4f acc) const {
    const Straight v = resolve(acc);
    std::uint16_t* p = row + std::size_t(x) * 4;
    p[0] = std::uint16_t(v.r * v.a);
    p[1] = std::uint16_t(v.g * v.a);
    p[2] = std::uint16_t(v.b * v.a);
    p[3] = v.a;
  }
};

double sinc(double x) {
  if (x == 0) return 1;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double lanczos3(double x) {
  if (x > -3 && x < 3) return sinc(x) * sinc(x / 3);
  return 0;
}

// Appends the taps of one output position, dropping zero weights at both ends and
// normalising the rest to sum 1 (left unnormalised when they sum to 0).
void addTaps(AxisWeights& out, int lo, std::vector<double>& ws) {
  std::size_t b = 0, e = ws.size();
  while (b < e && ws[b] == 0) ++b;
  while (e > b && ws[e - 1] == 0) --e;
  double sum = 0;
  for (std::size_t i = b; i < e; ++i) sum += ws[i];
  out.first.push_back(lo + int(b));
  out.count.push_back(int(e - b));
  out.offset.push_back(out.w.size());
  for (std::size_t i = b; i < e; ++i) out.w.push_back(float(sum != 0 ? ws[i] / sum : ws[i]));
}

// The weights of a pass with each one repeated in all four lanes, so the tap loops multiply
// whole pixels without shuffling.
std::vector<v4f> broadcast(const AxisWeights& wts) {
  std::vector<v4f> out(wts.w.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = v4f{wts.w[i], wts.w[i], wts.w[i], wts.w[i]};
  return out;
}

// sum of w[k] * p[k] over k < n, in four independent chains so that the additions overlap.
inline v4f dot(const v4f* w, const v4f* p, int n) {
  v4f a0{0, 0, 0, 0}, a1 = a0, a2 = a0, a3 = a0;
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    a0 += w[k] * p[k];
    a1 += w[k + 1] * p[k + 1];
    a2 += w[k + 2] * p[k + 2];
    a3 += w[k + 3] * p[k + 3];
  }
  for (; k < n; ++k) a0 += w[k] * p[k];
  return (a0 + a1) + (a2 + a3);
}

// acc[x - x0] += sum of w[k] * pixel x of rows[k] for k < n, for x0 <= x < x1, four rows at a
// time so that each accumulator is loaded and stored once per four taps.
template <class Load, class Row>
inline void accumulateRows(v4f* acc, const Load& load, const Row* const* rows, const float* w, int n, int x0, int x1) {
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    const Row *r0 = rows[k], *r1 = rows[k + 1], *r2 = rows[k + 2], *r3 = rows[k + 3];
    const float w0 = w[k], w1 = w[k + 1], w2 = w[k + 2], w3 = w[k + 3];
    for (int x = x0; x < x1; ++x)
      acc[x - x0] += (w0 * load(r0, x) + w1 * load(r1, x)) + (w2 * load(r2, x) + w3 * load(r3, x));
  }
  for (; k < n; ++k) {
    const Row* r = rows[k];
    const float wk = w[k];
    for (int x = x0; x < x1; ++x) acc[x - x0] += wk * load(r, x);
  }
}

// Output columns go in blocks of this many, so that the accumulators of a block stay in the
// first-level cache while the taps of a vertical pass stream past.
constexpr int kBlock = 256;
using BlockAcc = std::array<v4f, kBlock>;

// One output row of a vertical pass: columns 0 .. width-1 of the n rows `rows` weighted by w.
template <class Load, class Row, class Store, class Out>
inline void verticalRow(BlockAcc& acc, const Load& load, const Row* const* rows, const float* w, int n, int width,
                        const Store& store, Out* out) {
  for (int x0 = 0; x0 < width; x0 += kBlock) {
    const int x1 = std::min(width, x0 + kBlock);
    acc.fill(v4f{0, 0, 0, 0});
    accumulateRows(acc.data(), load, rows, w, n, x0, x1);
    for (int x = x0; x < x1; ++x) store(out, x, acc[std::size_t(x - x0)]);
  }
}

template <class Load, class Store>
void horizontal(const Load& load, int height, const AxisWeights& wx, const Store& store) {
  const int width = load.width();
  const std::size_t work = std::size_t(height) * (std::size_t(width) + wx.w.size());
  const std::vector<v4f> w4 = broadcast(wx);
  ParallelFor(height, work, [&](int y0, int y1) {
    std::vector<v4f> buf(std::size_t(std::max(width, 1)));
    for (int y = y0; y < y1; ++y) {
      const auto* in = load.row(y);
      for (int x = 0; x < width; ++x) buf[std::size_t(x)] = load(in, x);
      auto* out = store.row(y);
      for (int j = 0; j < wx.size; ++j) {
        const v4f* p = buf.data() + wx.first[std::size_t(j)];
        store(out, j, dot(w4.data() + wx.offset[std::size_t(j)], p, wx.count[std::size_t(j)]));
      }
    }
  });
}

template <class Load, class Store>
void vertical(const Load& load, const AxisWeights& wy, const Store& store) {
  const int width = load.width();
  const std::size_t work = std::size_t(width) * wy.w.size();
  int maxTaps = 1;
  for (int n : wy.count) maxTaps = std::max(maxTaps, n);
  using Row = std::remove_cvref_t<decltype(*load.row(0))>;
  ParallelFor(wy.size, work, [&](int y0, int y1) {
    BlockAcc acc;
    std::vector<const Row*> rows(static_cast<std::size_t>(maxTaps));
    for (int y = y0; y < y1; ++y) {
      const float* w = wy.w.data() + wy.offset[std::size_t(y)];
      const int first = wy.first[std::size_t(y)];
      const int n = wy.count[std::size_t(y)];
      for (int k = 0; k < n; ++k) rows[std::size_t(k)] = load.row(first + k);
      verticalRow(acc, load, rows.data(), w, n, width, store, store.row(y));
    }
  });
}

// The horizontal pass of one row: `in` converted into buf, then every output position.
template <class Load>
inline void horizontalRow(const Load& load, const typename std::remove_cvref_t<decltype(*std::declval<Load>().row(0))>* in,
                          const AxisWeights& wx, const v4f* w4, v4f* buf, v4f* out) {
  const int width = load.width();
  for (int x = 0; x < width; ++x) buf[x] = load(in, x);
  for (int j = 0; j < wx.size; ++j) {
    const v4f acc = dot(w4 + wx.offset[std::size_t(j)], buf + wx.first[std::size_t(j)], wx.count[std::size_t(j)]);
    const Straight v = resolve(acc);
    const float a = v.a;
    out[j] = v4f{float(v.r) * a, float(v.g) * a, float(v.b) * a, a};
  }
}

// How many bands of output rows the two passes should run in, each band keeping only the
// rows of the first pass it needs in a small ring (instead of the whole intermediate image,
// which costs memory traffic and page faults); 0 when the whole intermediate is better: it is
// small, or the bands would overlap so much that the first pass would run far too often.
int bandCount(int srcHeight, const AxisWeights& wx, const AxisWeights& wy, bool always) {
  if (wy.size == 0) return 0;
  const std::size_t midBytes = std::size_t(wx.size) * std::size_t(srcHeight) * 8;
  if (midBytes <= (std::size_t(8) << 20) && !always) return 0;
  const int threads = ThreadCount();
  int blocks = std::min(2 * threads, std::max(1, wy.size / 16));
  const int per = (wy.size + blocks - 1) / blocks;
  blocks = (wy.size + per - 1) / per;
  std::size_t rows = 0;
  for (int b = 0; b < blocks; ++b) {
    const int y0 = b * per, y1 = std::min(wy.size, y0 + per) - 1;
    rows += std::size_t(std::max(0, wy.first[std::size_t(y1)] + wy.count[std::size_t(y1)] - wy.first[std::size_t(y0)]));
  }
  return always || rows * 2 <= std::size_t(srcHeight) * 3 ? blocks : 0;
}

// Both passes, band by band: each band of output rows computes the first-pass rows its taps
// need, in order, into a ring of the last few rows, and resolves its output rows from there.
// A first-pass row is the same whichever band computes it, so the bands do not change the result.
template <class Load, class Store>
void banded(const Load& load, const AxisWeights& wx, const AxisWeights& wy, const Store& store, int blocks) {
  const int outW = wx.size;
  int ringRows = 1;
  for (int n : wy.count) ringRows = std::max(ringRows, n);
  const int per = (wy.size + blocks - 1) / blocks;
  const std::vector<v4f> w4 = broadcast(wx);
  const std::size_t work = std::size_t(wx.size) * std::size_t(wy.size) * std::size_t(ringRows);
  ParallelFor(blocks, work, [&](int b0, int b1) {
    std::vector<v4f> buf(std::size_t(std::max(load.width(), 1)));
    // The ring holds first-pass rows as float products, the same values as the 16-bit rows
    // of the whole intermediate, so that the taps need no conversion.
    std::vector<const v4f*> rows(static_cast<std::size_t>(ringRows));
    std::vector<v4f> ring(std::size_t(ringRows) * std::size_t(outW));
    auto slot = [&](int u) { return ring.data() + std::size_t(u % ringRows) * std::size_t(outW); };
    const auto products = [](const v4f* row, int x) { return row[x]; };
    BlockAcc acc;
    for (int b = b0; b < b1; ++b) {
      const int y0 = b * per, y1 = std::min(wy.size, y0 + per);
      int lo = 0, hi = 0;  // the ring holds first-pass rows lo .. hi-1
      for (int y = y0; y < y1; ++y) {
        const int f = wy.first[std::size_t(y)], n = wy.count[std::size_t(y)];
        if (f < lo || f > hi) lo = hi = f;
        while (hi < f + n) {
          horizontalRow(load, load.row(hi), wx, w4.data(), buf.data(), slot(hi));
          ++hi;
          lo = std::max(lo, hi - ringRows);
        }
        const float* w = wy.w.data() + wy.offset[std::size_t(y)];
        for (int k = 0; k < n; ++k) rows[std::size_t(k)] = slot(f + k);
        verticalRow(acc, products, rows.data(), w, n, outW, store, store.row(y));
      }
    }
  }, 1);
}

// Calls f with the loader of a byte source.
template <class F>
void withLoader(const PixelSource& src, F&& f) {
  const std::uint8_t* table = kUnpremultiplied.data();
  if (src.premultiplied)
    f(ByteLoader<true>{src, table});
  else
    f(ByteLoader<false>{src, table});
}

}  // namespace

PixelSource PixelSource::crop(int x, int y, int w, int h) const {
  PixelSource v = *this;
  v.data = data + std::ptrdiff_t(y) * stride + std::ptrdiff_t(x) * 4;
  v.width = w;
  v.height = h;
  return v;
}

PixelSource SourceOf(const Context& c) {
  const PixelView px = c.pixels();
  return PixelSource{px.data(), px.stride(), px.width(), px.height(),
                     Context::kR, Context::kG, Context::kB, Context::kA, true};
}

PixelSource SourceOf(const Image& img) {
  return PixelSource{img.pix.data(), std::ptrdiff_t(img.stride()), img.width, img.height,
                     0, 1, 2, 3, img.alpha == AlphaMode::Premultiplied};
}

PixelSink SinkOf(const PixelWriter& px) {
  return PixelSink{px.data(), px.stride(), px.width(), px.height(),
                   Context::kR, Context::kG, Context::kB, Context::kA, true};
}

PixelSink SinkOf(Image& img) {
  return PixelSink{img.pix.data(), std::ptrdiff_t(img.stride()), img.width, img.height,
                   0, 1, 2, 3, img.alpha == AlphaMode::Premultiplied};
}

constinit const std::array<std::uint8_t, 256 * 256> kUnpremultiplied = unpremulTable();

AxisWeights LanczosWeights(int src, int dst) {
  AxisWeights out;
  out.size = dst;
  out.first.reserve(std::size_t(dst));
  out.count.reserve(std::size_t(dst));
  out.offset.reserve(std::size_t(dst));
  const double du = double(src) / double(dst);
  const double scale = std::max(1.0, du);
  const double radius = std::ceil(3 * scale);
  std::vector<double> ws;
  for (int v = 0; v < dst; ++v) {
    const double centre = (v + 0.5) * du - 0.5;
    const int lo = std::max(0, int(std::ceil(centre - radius)));
    const int hi = std::min(src - 1, int(std::floor(centre + radius)));
    ws.clear();
    for (int u = lo; u <= hi; ++u) ws.push_back(lanczos3((u - centre) / scale));
    addTaps(out, lo, ws);
  }
  return out;
}

AxisWeights GaussianWeights(int size, double sigma) {
  AxisWeights out;
  out.size = size;
  // Taps never reach beyond the image, so a radius past its size changes nothing.
  const double r = std::ceil(3 * sigma);
  const int radius = r > size ? size : int(r);
  // exp(-k^2 / (2 sigma^2)) / (sqrt(2 pi) sigma). At the centre the exponent is 0 even where
  // sigma^2 underflows to 0; where the factor 1 / (sqrt(2 pi) sigma) is not a finite non-zero
  // number (sigma near the ends of the double range), it is left out: the weights are
  // normalised below, so it changes nothing but would turn them all into 0 or infinity.
  const double norm = std::sqrt(2 * std::numbers::pi) * sigma;
  const double factor = 1 / norm;
  const bool scaled = factor > 0 && std::isfinite(factor);
  std::vector<double> kernel(std::size_t(radius) + 1);
  for (int k = 0; k <= radius; ++k) {
    const double e = k == 0 ? 1.0 : std::exp(-double(k) * k / (2 * sigma * sigma));
    kernel[std::size_t(k)] = scaled ? e / norm : e;
  }
  std::vector<double> ws;
  for (int v = 0; v < size; ++v) {
    const int lo = std::max(0, v - radius);
    const int hi = std::min(size - 1, v + radius);
    ws.clear();
    for (int u = lo; u <= hi; ++u) ws.push_back(kernel[std::size_t(std::abs(u - v))]);
    addTaps(out, lo, ws);
  }
  return out;
}

void HorizontalPass(const PixelSource& src, const AxisWeights& wx, const PixelSink& dst) {
  withLoader(src, [&](const auto& load) { horizontal(load, src.height, wx, ByteStorer{dst}); });
}

void VerticalPass(const PixelSource& src, const AxisWeights& wy, const PixelSink& dst) {
  withLoader(src, [&](const auto& load) { vertical(load, wy, ByteStorer{dst}); });
}

void Separable(const PixelSource& src, const AxisWeights* wx, const AxisWeights* wy, const PixelSink& dst,
               Bands bands) {
  if (!wx && !wy) return CopyPixels(src, dst);
  if (!wy) return HorizontalPass(src, *wx, dst);
  if (!wx) return VerticalPass(src, *wy, dst);
  const int blocks = bands == Bands::Never ? 0 : bandCount(src.height, *wx, *wy, bands == Bands::Always);
  if (blocks > 0) {
    withLoader(src, [&](const auto& load) { banded(load, *wx, *wy, ByteStorer{dst}, blocks); });
    return;
  }
  ProductRows mid(wx->size, src.height);
  withLoader(src, [&](const auto& load) { horizontal(load, src.height, *wx, ProductStorer{mid}); });
  vertical(ProductLoader{mid}, *wy, ByteStorer{dst});
}

void ResampleLanczos(const PixelSource& src, const PixelSink& dst) {
  if (dst.width <= 0 || dst.height <= 0) return;
  AxisWeights wx, wy;
  const bool doX = dst.width != src.width, doY = dst.height != src.height;
  if (doX) wx = LanczosWeights(src.width, dst.width);
  if (doY) wy = LanczosWeights(src.height, dst.height);
  Separable(src, doX ? &wx : nullptr, doY ? &wy : nullptr, dst);
}

void CopyPixels(const PixelSource& src, const PixelSink& dst) {
  const int w = std::min(src.width, dst.width), h = std::min(src.height, dst.height);
  const bool same = src.premultiplied == dst.premultiplied && src.r == dst.r && src.g == dst.g &&
                    src.b == dst.b && src.a == dst.a;
  ParallelFor(h, std::size_t(w) * std::size_t(std::max(h, 0)), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* in = src.row(y);
      std::uint8_t* out = dst.row(y);
      if (same && !src.premultiplied) {
        std::memcpy(out, in, std::size_t(w) * 4);
        continue;
      }
      for (int x = 0; x < w; ++x) WriteStraight(dst, out, x, ReadStraight(src, in, x));
    }
  });
}

}  // namespace tamrix::media::detail
