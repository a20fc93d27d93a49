/*
 * Resizes and filters images with one-dimensional weight tables, applied along x and then along y.
 * LanczosWeights or GaussianWeights builds a table, Separable chooses the passes and puts an
 * intermediate image between them, and each pass sums pixels as floats before rounding them to
 * bytes. Colours are weighted by alpha during the sums, so transparent pixels do not bleed into
 * their neighbours. Sources and sinks are views carrying stride, channel order and
 * premultiplication, which lets contexts and images share the loops. OpenMP threads split the rows
 * and share one read-only lookup table.
 */
#include "media/detail/resample.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tamrix::media::detail {
namespace {

using v4f = float __attribute__((vector_size(16)));

// Straight colour for alpha a and premultiplied value s, at a * 256 + s, rounded down: s = 64 with
// a = 128 gives 127. Values above their alpha are capped at 255. Row 0 stays zero, which avoids
// dividing by zero and makes fully transparent pixels black.
const std::array<std::uint8_t, 256 * 256>& unpremulTable() {
  static const auto table = [] {
    std::array<std::uint8_t, 256 * 256> t{};
    for (unsigned a = 1; a < 256; ++a)
      for (unsigned s = 0; s < 256; ++s) t[a * 256 + s] = std::uint8_t(std::min(255u, s * 255 / a));
    return t;
  }();
  return table;
}

// The pixel at p as (R*A, G*A, B*A, A) with straight R, G, B.
template <bool Premul>
inline v4f load(const std::uint8_t* p, const PixelSource& s, const std::uint8_t* table) {
  // A premultiplied 64 at alpha 128 is first looked up as 127 and then weighted to 127 * 128 =
  // 16256, the same sum its straight form would give.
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

inline std::uint8_t byteOf(float v) {
  const float t = v + 0.5f;
  // Lanczos weights can be negative and push sums below 0 or above 255. The negated test catches
  // NaN as well, and both checks come before the cast, which is undefined out of range.
  if (!(t > 0)) return 0;
  if (t >= 255) return 255;
  return std::uint8_t(t);
}

// Stores an accumulated (sum w*A*C, sum w*A) as a straight pixel made of bytes.
inline void store(std::uint8_t* p, v4f acc, const PixelSink& d) {
  const float a = acc[3];
  // No alpha means no colour to recover, and the division below would be by zero.
  if (a == 0) {
    p[d.r] = p[d.g] = p[d.b] = p[d.a] = 0;
    return;
  }
  // Divides by the unrounded alpha sum. Opaque red averaged equally with a transparent pixel has a
  // = 127.5 and red 32512.5, so red stays 255 while alpha rounds to 128.
  const v4f c = acc / a;
  Straight v{byteOf(c[0]), byteOf(c[1]), byteOf(c[2]), byteOf(a)};
  if (d.premultiplied && v.a != 255) {
    v.r = Premultiply(v.r, v.a);
    v.g = Premultiply(v.g, v.a);
    v.b = Premultiply(v.b, v.a);
  }
  p[d.r] = v.r;
  p[d.g] = v.g;
  p[d.b] = v.b;
  p[d.a] = v.a;
}

double sinc(double x) {
  // The limit at zero, where the formula would be 0 / 0.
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
  // With lo = 5 and weights 0, 1, 3, 0 this stores first 6, count 2 and weights 0.25 and 0.75.
  // Normalising also makes up for taps cut off at the image border, which would otherwise fade. If
  // all weights are zero, count is 0 and store writes a transparent pixel.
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

template <bool Premul>
void horizontal(const PixelSource& s, const AxisWeights& wx, const PixelSink& d) {
  // Fetched before the threads start, so the table is built once and then only read.
  const std::uint8_t* table = unpremulTable().data();
  const std::size_t work = std::size_t(s.height) * (std::size_t(s.width) + wx.w.size());
#pragma omp parallel if (Parallel(work))
  {
    std::vector<v4f> buf(std::size_t(std::max(s.width, 1)));
#pragma omp for schedule(static)
    for (int y = 0; y < s.height; ++y) {
      const std::uint8_t* in = s.row(y);
      // Converts the whole row once, because neighbouring output pixels share source pixels.
      for (int x = 0; x < s.width; ++x) buf[std::size_t(x)] = load<Premul>(in + std::size_t(x) * 4, s, table);
      std::uint8_t* out = d.row(y);
      for (int j = 0; j < wx.size; ++j) {
        const float* w = wx.w.data() + wx.offset[std::size_t(j)];
        const v4f* p = buf.data() + wx.first[std::size_t(j)];
        const int n = wx.count[std::size_t(j)];
        v4f acc{0, 0, 0, 0};
        for (int k = 0; k < n; ++k) acc += w[k] * p[k];
        store(out + std::size_t(j) * 4, acc, d);
      }
    }
  }
}

template <bool Premul>
void vertical(const PixelSource& s, const AxisWeights& wy, const PixelSink& d) {
  const std::uint8_t* table = unpremulTable().data();
  const std::size_t work = std::size_t(s.width) * wy.w.size();
#pragma omp parallel if (Parallel(work))
  {
    // One row of sums per thread, filled source row by source row so that memory is read in order.
    std::vector<v4f> acc(std::size_t(std::max(s.width, 1)));
#pragma omp for schedule(static)
    for (int y = 0; y < wy.size; ++y) {
      // The buffer is reused, so sums of the previous output row must go.
      std::fill(acc.begin(), acc.end(), v4f{0, 0, 0, 0});
      const float* w = wy.w.data() + wy.offset[std::size_t(y)];
      const int first = wy.first[std::size_t(y)];
      const int n = wy.count[std::size_t(y)];
      for (int k = 0; k < n; ++k) {
        const std::uint8_t* in = s.row(first + k);
        const float wk = w[k];
        for (int x = 0; x < s.width; ++x) acc[std::size_t(x)] += wk * load<Premul>(in + std::size_t(x) * 4, s, table);
      }
      std::uint8_t* out = d.row(y);
      for (int x = 0; x < s.width; ++x) store(out + std::size_t(x) * 4, acc[std::size_t(x)], d);
    }
  }
}

}  // namespace

// Shares the pixels and checks no bounds: the rectangle must lie inside the source. The stride
// stays that of the full image.
PixelSource PixelSource::crop(int x, int y, int w, int h) const {
  PixelSource v = *this;
  v.data = data + std::ptrdiff_t(y) * stride + std::ptrdiff_t(x) * 4;
  v.width = w;
  v.height = h;
  return v;
}

PixelSource SourceOf(const Context& c) {
  return PixelSource{c.data(), c.stride(), c.width(), c.height(),
                     Context::kR, Context::kG, Context::kB, Context::kA, true};
}

PixelSource SourceOf(const Image& img) {
  return PixelSource{img.pix.data(), std::ptrdiff_t(img.stride()), img.width, img.height,
                     0, 1, 2, 3, img.alpha == AlphaMode::Premultiplied};
}

PixelSink SinkOf(Context& c) {
  return PixelSink{c.data(), c.stride(), c.width(), c.height(),
                   Context::kR, Context::kG, Context::kB, Context::kA, true};
}

PixelSink SinkOf(Image& img) {
  return PixelSink{img.pix.data(), std::ptrdiff_t(img.stride()), img.width, img.height,
                   0, 1, 2, 3, img.alpha == AlphaMode::Premultiplied};
}

std::uint8_t Unpremultiply(std::uint8_t s, std::uint8_t a) { return unpremulTable()[unsigned(a) * 256 + s]; }

AxisWeights LanczosWeights(int src, int dst) {
  AxisWeights out;
  out.size = dst;
  out.first.reserve(std::size_t(dst));
  out.count.reserve(std::size_t(dst));
  out.offset.reserve(std::size_t(dst));
  const double du = double(src) / double(dst);
  // Shrinking widens the kernel to cover all source pixels; enlarging keeps its normal width. For
  // 8 to 4, du and scale are 2 and radius is 6; output 1 has its centre at 2.5 and takes taps 0 to
  // 7 after clamping.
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

// sigma must be above zero, as it is a divisor.
AxisWeights GaussianWeights(int size, double sigma) {
  AxisWeights out;
  out.size = size;
  // Taps never reach beyond the image, so a radius past its size changes nothing.
  const double r = std::ceil(3 * sigma);
  // Compared as a double first, since converting a huge value to int is undefined.
  const int radius = r > size ? size : int(r);
  // Half the symmetric kernel, indexed by distance. Sigma 1 gives radius 3 and four entries. The
  // constant factor cancels out in addTaps.
  std::vector<double> kernel(std::size_t(radius) + 1);
  for (int k = 0; k <= radius; ++k)
    kernel[std::size_t(k)] = std::exp(-double(k) * k / (2 * sigma * sigma)) / (std::sqrt(2 * std::numbers::pi) * sigma);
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
  if (src.premultiplied)
    horizontal<true>(src, wx, dst);
  else
    horizontal<false>(src, wx, dst);
}

void VerticalPass(const PixelSource& src, const AxisWeights& wy, const PixelSink& dst) {
  if (src.premultiplied)
    vertical<true>(src, wy, dst);
  else
    vertical<false>(src, wy, dst);
}

// A null table means that axis keeps its size and is skipped.
void Separable(const PixelSource& src, const AxisWeights* wx, const AxisWeights* wy, const PixelSink& dst) {
  if (!wx && !wy) return CopyPixels(src, dst);
  if (!wy) return HorizontalPass(src, *wx, dst);
  if (!wx) return VerticalPass(src, *wy, dst);
  // New width but old height, because the vertical pass still reads the source's rows. Straight
  // bytes keep colour precision at low alpha.
  Image mid(wx->size, src.height, AlphaMode::Straight);
  HorizontalPass(src, *wx, SinkOf(mid));
  VerticalPass(SourceOf(mid), *wy, dst);
}

void ResampleLanczos(const PixelSource& src, const PixelSink& dst) {
  // Also keeps LanczosWeights from dividing by a zero size.
  if (dst.width <= 0 || dst.height <= 0) return;
  AxisWeights wx, wy;
  const bool doX = dst.width != src.width, doY = dst.height != src.height;
  if (doX) wx = LanczosWeights(src.width, dst.width);
  if (doY) wy = LanczosWeights(src.height, dst.height);
  Separable(src, doX ? &wx : nullptr, doY ? &wy : nullptr, dst);
}

void CopyPixels(const PixelSource& src, const PixelSink& dst) {
  // Only the overlap is copied; sink pixels beyond it stay as they were.
  const int w = std::min(src.width, dst.width), h = std::min(src.height, dst.height);
  const bool same = src.premultiplied == dst.premultiplied && src.r == dst.r && src.g == dst.g &&
                    src.b == dst.b && src.a == dst.a;
#pragma omp parallel for schedule(static) if (Parallel(std::size_t(w) * h))
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* in = src.row(y);
    std::uint8_t* out = dst.row(y);
    // Raw copying is for straight pixels in equal order; premultiplied pairs still go through
    // straight values below.
    if (same && !src.premultiplied) {
      std::memcpy(out, in, std::size_t(w) * 4);
      continue;
    }
    for (int x = 0; x < w; ++x) WriteStraight(dst, out, x, ReadStraight(src, in, x));
  }
}

}  // namespace tamrix::media::detail
