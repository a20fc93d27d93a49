#include "tamrix/media/ops/resample.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <utility>

#include "tamrix/media/base/simd.hpp"

namespace tamrix::media::detail {
namespace {

static_assert(Context::kA == 3, "the row kernels expect alpha in the last byte of a pixel");

constexpr std::array<std::uint8_t, std::size_t{256} * 256> unpremulTable() {
  std::array<std::uint8_t, std::size_t{256} * 256> t{};
  for (unsigned a = 1; a < 256; ++a)
    for (unsigned s = 0; s < 256; ++s) t[a * 256 + s] = std::uint8_t(std::min(255u, s * 255 / a));
  return t;
}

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

// The longest stretch of output positions that share their taps shifted by one source pixel a
// position (the inside of a blur), which simd::ConvolveRun computes across many pixels at once.
struct Run {
  int begin = 0, end = 0;
};

Run runOf(const AxisWeights& wx) {
  Run best;
  for (int j = 0; j < wx.size;) {
    int e = j + 1;
    const auto n = std::size_t(wx.count[std::size_t(j)]);
    const float* w = wx.w.data() + wx.offset[std::size_t(j)];
    while (e < wx.size && wx.count[std::size_t(e)] == int(n) &&
           wx.first[std::size_t(e)] == wx.first[std::size_t(e - 1)] + 1 &&
           std::equal(w, w + n, wx.w.data() + wx.offset[std::size_t(e)]))
      ++e;
    if (e - j > best.end - best.begin) best = {j, e};
    j = e;
  }
  if (best.end - best.begin < 8) best = {};
  return best;
}

// One horizontal pass: its weights and their run.
struct Horizontal {
  const AxisWeights& wx;
  Run run = runOf(wx);
};

// The row buffers of one thread.
struct Scratch {
  std::vector<float> in, acc;
  std::vector<std::uint8_t> bytes;
  Scratch(int inWidth, int outWidth)
      : in(std::size_t(std::max(inWidth, 1)) * 4), acc(std::size_t(std::max(outWidth, 1)) * 4),
        bytes(std::size_t(std::max(outWidth, 1)) * 4) {}
};

// The unresolved sums of the horizontal pass over one row of products `in`, into `acc`.
void horizontalSums(const Horizontal& h, const float* in, float* acc) {
  const AxisWeights& wx = h.wx;
  const auto sums = [&](int j0, int j1) {
    if (j1 > j0) simd::SumTaps(in, wx.first.data(), wx.count.data(), wx.offset.data(), wx.w.data(), j0, j1, acc);
  };
  sums(0, h.run.begin);
  if (h.run.end > h.run.begin) {
    const auto u = std::size_t(h.run.begin);
    simd::ConvolveRun(in + std::size_t(wx.first[u]) * 4, wx.w.data() + wx.offset[u], wx.count[u],
                      h.run.end - h.run.begin, acc + u * 4);
  }
  sums(std::max(h.run.end, h.run.begin), wx.size);
}

// Row y of the first pass as products (wx.size pixels; the source's own pixels without wx).
void firstPass(const PixelSource& s, int y, const Horizontal* h, Scratch& t, float* out) {
  if (!h) return simd::LoadProducts(s.row(y), s.width, s.premultiplied, out);
  simd::LoadProducts(s.row(y), s.width, s.premultiplied, t.in.data());
  horizontalSums(*h, t.in.data(), t.acc.data());
  simd::Resolve(t.acc.data(), h->wx.size, t.bytes.data());
  simd::LoadProducts(t.bytes.data(), h->wx.size, false, out);
}

// Resolves n accumulated pixels into row y of the sink; the sums are in the source's channel order.
void storeRow(const PixelSource& s, const float* acc, int n, const PixelSink& d, int y, Scratch& t) {
  std::uint8_t* out = d.row(y);
  if (s.r == d.r && s.g == d.g && s.b == d.b && d.a == 3) {
    simd::Resolve(acc, n, out);
    if (d.premultiplied) simd::Premultiply(out, n);
    return;
  }
  simd::Resolve(acc, n, t.bytes.data());
  for (int x = 0; x < n; ++x) {
    const std::uint8_t* p = t.bytes.data() + std::size_t(x) * 4;
    WriteStraight(d, out, x, Straight{p[s.r], p[s.g], p[s.b], p[s.a]});
  }
}

// Output columns go in blocks of this many pixels, so that the sums of a block stay in the
// first-level cache while the taps of a vertical pass stream past.
constexpr int kBlock = 256;

// Row y of the vertical pass from rows of products: rows[k] is the product row of tap k.
void verticalRow(const PixelSource& s, const float* const* rows, const float* w, int n, int width, const PixelSink& d,
                 int y, Scratch& t, std::vector<const float*>& shifted) {
  float* acc = t.acc.data();
  for (int x0 = 0; x0 < width; x0 += kBlock) {
    const int x1 = std::min(width, x0 + kBlock);
    for (int k = 0; k < n; ++k) shifted[std::size_t(k)] = rows[k] + std::size_t(x0) * 4;
    std::fill(acc + std::size_t(x0) * 4, acc + std::size_t(x1) * 4, 0.0f);
    simd::AccumulateRows(acc + std::size_t(x0) * 4, shifted.data(), w, n, (x1 - x0) * 4);
  }
  storeRow(s, acc, width, d, y, t);
}

int maxCount(const AxisWeights& a) {
  int m = 1;
  for (int n : a.count) m = std::max(m, n);
  return m;
}

// How many bands of output rows the two passes should run in, each band keeping only the
// rows of the first pass it needs in a small ring (instead of the whole intermediate image,
// which costs memory traffic and page faults); 0 when the whole intermediate is better: it is
// small, or the bands would overlap so much that the first pass would run far too often.
int bandCount(int srcHeight, int midWidth, const AxisWeights& wy, bool always) {
  if (wy.size == 0) return 0;
  const std::size_t midBytes = std::size_t(midWidth) * std::size_t(srcHeight) * 16;
  if (midBytes <= (std::size_t(16) << 20) && !always) return 0;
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
void banded(const PixelSource& src, const Horizontal* h, const AxisWeights& wy, const PixelSink& dst, int blocks) {
  const int outW = h ? h->wx.size : src.width;
  const int ringRows = maxCount(wy);
  const int per = (wy.size + blocks - 1) / blocks;
  const std::size_t work = std::size_t(outW) * std::size_t(wy.size) * std::size_t(ringRows) +
                           (h ? std::size_t(src.height) * h->wx.w.size() : 0);
  ParallelFor(
      blocks, work,
      [&](int b0, int b1) {
        Scratch t(src.width, outW);
        std::vector<const float*> rows(static_cast<std::size_t>(ringRows)), shifted(static_cast<std::size_t>(ringRows));
        std::vector<float> ring(std::size_t(ringRows) * std::size_t(outW) * 4);
        auto slot = [&](int u) { return ring.data() + std::size_t(u % ringRows) * std::size_t(outW) * 4; };
        for (int b = b0; b < b1; ++b) {
          const int y0 = b * per, y1 = std::min(wy.size, y0 + per);
          int lo = 0, hi = 0;  // the ring holds first-pass rows lo .. hi-1
          for (int y = y0; y < y1; ++y) {
            const int f = wy.first[std::size_t(y)], n = wy.count[std::size_t(y)];
            if (f < lo || f > hi) lo = hi = f;
            while (hi < f + n) {
              firstPass(src, hi, h, t, slot(hi));
              ++hi;
              lo = std::max(lo, hi - ringRows);
            }
            for (int k = 0; k < n; ++k) rows[std::size_t(k)] = slot(f + k);
            verticalRow(src, rows.data(), wy.w.data() + wy.offset[std::size_t(y)], n, outW, dst, y, t, shifted);
          }
        }
      },
      1);
}

// Rows y0 .. y1-1 of the first pass as products, row y at out + (y - y0) * the row's floats.
void firstPassRows(const PixelSource& src, const Horizontal* h, int y0, int y1, float* out) {
  const int outW = h ? h->wx.size : src.width;
  const std::size_t rowFloats = std::size_t(outW) * 4;
  Scratch t(src.width, outW);
  for (int y = y0; y < y1; ++y) firstPass(src, y, h, t, out + rowFloats * std::size_t(y - y0));
}

// Output rows y0 .. y1-1 of the vertical pass into dst rows 0 .. y1-y0-1, from consecutive
// first-pass rows starting with row `base`.
void verticalWindow(const PixelSource& src, const float* window, int base, int outW, const AxisWeights& wy, int y0,
                    int y1, const PixelSink& dst) {
  const std::size_t rowFloats = std::size_t(outW) * 4;
  const int taps = maxCount(wy);
  if (y1 <= y0) return;
  const std::size_t end = y1 < wy.size ? wy.offset[std::size_t(y1)] : wy.w.size();
  ParallelFor(y1 - y0, std::size_t(outW) * (end - wy.offset[std::size_t(y0)]), [&](int i0, int i1) {
    Scratch t(0, outW);
    std::vector<const float*> rows(static_cast<std::size_t>(taps)), shifted(static_cast<std::size_t>(taps));
    for (int i = i0; i < i1; ++i) {
      const auto y = std::size_t(y0) + std::size_t(i);
      const int f = wy.first[y], n = wy.count[y];
      for (int k = 0; k < n; ++k) rows[std::size_t(k)] = window + rowFloats * std::size_t(f + k - base);
      verticalRow(src, rows.data(), wy.w.data() + wy.offset[y], n, outW, dst, i, t, shifted);
    }
  });
}

// The vertical pass from the whole intermediate image of first-pass products.
void verticalFromRows(const PixelSource& src, const float* mid, int outW, const AxisWeights& wy, const PixelSink& dst) {
  verticalWindow(src, mid, 0, outW, wy, 0, wy.size, dst);
}

// Both passes through the whole intermediate image of first-pass products.
void whole(const PixelSource& src, const Horizontal* h, const AxisWeights& wy, const PixelSink& dst) {
  const int outW = h ? h->wx.size : src.width;
  const std::size_t rowFloats = std::size_t(outW) * 4;
  std::unique_ptr<float[]> mid(new float[rowFloats * std::size_t(src.height)]);
  const std::size_t firstWork = std::size_t(src.height) * (std::size_t(src.width) + (h ? h->wx.w.size() : 0));
  ParallelFor(src.height, firstWork,
              [&](int y0, int y1) { firstPassRows(src, h, y0, y1, mid.get() + rowFloats * std::size_t(y0)); });
  verticalFromRows(src, mid.get(), outW, wy, dst);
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
  return PixelSource{px.data(),   px.stride(), px.width(),  px.height(), Context::kR,
                     Context::kG, Context::kB, Context::kA, true};
}

PixelSource SourceOf(const Image& img) {
  return PixelSource{img.pix.data(),
                     std::ptrdiff_t(img.stride()),
                     img.width,
                     img.height,
                     0,
                     1,
                     2,
                     3,
                     img.alpha == AlphaMode::Premultiplied};
}

PixelSink SinkOf(const PixelWriter& px) {
  return PixelSink{px.data(),   px.stride(), px.width(),  px.height(), Context::kR,
                   Context::kG, Context::kB, Context::kA, true};
}

PixelSink SinkOf(Image& img) {
  return PixelSink{img.pix.data(),
                   std::ptrdiff_t(img.stride()),
                   img.width,
                   img.height,
                   0,
                   1,
                   2,
                   3,
                   img.alpha == AlphaMode::Premultiplied};
}

constinit const std::array<std::uint8_t, std::size_t{256}* 256> kUnpremultiplied = unpremulTable();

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

void FirstPassRows(const PixelSource& src, const AxisWeights* wx, int y0, int y1, float* out) {
  std::optional<Horizontal> h;
  if (wx) h.emplace(*wx);
  firstPassRows(src, h ? &*h : nullptr, y0, y1, out);
}

void VerticalFromRows(const PixelSource& src, const float* mid, int width, const AxisWeights& wy,
                      const PixelSink& dst) {
  verticalFromRows(src, mid, width, wy, dst);
}

void VerticalWindow(const PixelSource& src, const float* window, int base, int width, const AxisWeights& wy, int y0,
                    int y1, const PixelSink& dst) {
  verticalWindow(src, window, base, width, wy, y0, y1, dst);
}

int MaxTaps(const AxisWeights& a) { return maxCount(a); }

VerticalAccumulator::VerticalAccumulator(const AxisWeights& wy, int width)
    : wy_(wy), width_(width), minFirstFrom_(std::size_t(wy.size) + 1, std::numeric_limits<int>::max()),
      slotOf_(std::size_t(wy.size), -1), done_(std::size_t(wy.size)), finished_(std::size_t(wy.size), 0) {
  for (int y = wy.size - 1; y >= 0; --y)
    minFirstFrom_[std::size_t(y)] = std::min(minFirstFrom_[std::size_t(y) + 1], wy.first[std::size_t(y)]);
}

int VerticalAccumulator::MaxLive(const AxisWeights& wy) {
  int rows = 0;
  for (int y = 0; y < wy.size; ++y) rows = std::max(rows, wy.first[std::size_t(y)] + wy.count[std::size_t(y)]);
  std::vector<int> delta(std::size_t(rows) + 1, 0);
  for (int y = 0; y < wy.size; ++y) {
    ++delta[std::size_t(wy.first[std::size_t(y)])];
    --delta[std::size_t(wy.first[std::size_t(y)]) + std::size_t(wy.count[std::size_t(y)])];
  }
  int live = 0, most = 0;
  for (int d : delta) most = std::max(most, live += d);
  return most;
}

void VerticalAccumulator::Add(const PixelSource& src, const float* window, int base, int u0, int n,
                              const PixelSink& layout) {
  const std::size_t rowFloats = std::size_t(width_) * 4;
  const int u1 = u0 + n;
  // The output rows these source rows reach: from the first unfinished one up to the last
  // whose first tap comes before u1.
  int hi = open_;
  while (hi < wy_.size && minFirstFrom_[std::size_t(hi)] < u1) ++hi;
  std::vector<int> starting, ending;
  for (int y = open_; y < hi; ++y) {
    const int f = wy_.first[std::size_t(y)], c = wy_.count[std::size_t(y)];
    if (c == 0 && !finished_[std::size_t(y)]) {  // no taps: sums of 0, which resolve to 0 bytes
      done_[std::size_t(y)].assign(std::size_t(width_) * 4, 0);
      finished_[std::size_t(y)] = 1;
    }
    if (c == 0 || f + c <= u0 || f >= u1) continue;
    if (f >= u0) starting.push_back(y);
    if (f + c <= u1) ending.push_back(y);
  }
  for (int y : starting) {
    int slot;
    if (!freeSlots_.empty()) {
      slot = freeSlots_.back();
      freeSlots_.pop_back();
    } else {
      slot = int(slots_.size());
      slots_.emplace_back(rowFloats);
    }
    std::fill(slots_[std::size_t(slot)].begin(), slots_[std::size_t(slot)].end(), 0.0f);
    slotOf_[std::size_t(y)] = slot;
  }
  for (int y : ending) done_[std::size_t(y)].resize(std::size_t(width_) * 4);

  const auto rowAt = [&](int u) { return window + std::size_t(u - base) * rowFloats; };
  const std::size_t taps = std::size_t(n) * std::size_t(hi - open_);
  ParallelFor((width_ + kBlock - 1) / kBlock, std::size_t(width_) * std::max<std::size_t>(taps, 1),
              [&](int b0, int b1) {
                Scratch t(0, kBlock);
                for (int b = b0; b < b1; ++b) {
                  const int x0 = b * kBlock, x1 = std::min(width_, x0 + kBlock);
                  const int floats = (x1 - x0) * 4;
                  for (int u = u0; u < u1; ++u) {
                    for (int y = open_; y < hi; ++y) {
                      const int f = wy_.first[std::size_t(y)], c = wy_.count[std::size_t(y)];
                      if (u < f || u >= f + c) continue;
                      const int k = u - f, full = c & ~3;
                      const float* w = wy_.w.data() + wy_.offset[std::size_t(y)];
                      float* acc = slots_[std::size_t(slotOf_[std::size_t(y)])].data() + std::size_t(x0) * 4;
          // As in verticalRow: the taps four at a time from the first, then one by one.
                      if (k < full) {
                        if ((k & 3) != 3) continue;
                        const float* rows[4] = {rowAt(u - 3) + std::size_t(x0) * 4, rowAt(u - 2) + std::size_t(x0) * 4,
                                                rowAt(u - 1) + std::size_t(x0) * 4, rowAt(u) + std::size_t(x0) * 4};
                        simd::AccumulateRows(acc, rows, w + (k - 3), 4, floats);
                      } else {
                        const float* row = rowAt(u) + std::size_t(x0) * 4;
                        simd::AccumulateRows(acc, &row, w + k, 1, floats);
                      }
                      if (k == c - 1) {
                        const PixelSink out{done_[std::size_t(y)].data() + std::size_t(x0) * 4,
                                            0,
                                            x1 - x0,
                                            1,
                                            layout.r,
                                            layout.g,
                                            layout.b,
                                            layout.a,
                                            layout.premultiplied};
                        storeRow(src, acc, x1 - x0, out, 0, t);
                      }
                    }
                  }
                }
              },
              1);
  for (int y : ending) {
    freeSlots_.push_back(slotOf_[std::size_t(y)]);
    slotOf_[std::size_t(y)] = -1;
    finished_[std::size_t(y)] = 1;
  }
  while (open_ < wy_.size && finished_[std::size_t(open_)]) ++open_;
}

int VerticalAccumulator::Ready() const {
  int y = next_;
  while (y < wy_.size && finished_[std::size_t(y)]) ++y;
  return y - next_;
}

void VerticalAccumulator::Take(int n, const PixelSink& dst) {
  for (int i = 0; i < n; ++i, ++next_) {
    std::vector<std::uint8_t>& row = done_[std::size_t(next_)];
    std::memcpy(dst.row(i), row.data(), row.size());
    std::vector<std::uint8_t>().swap(row);
  }
}

void HorizontalPass(const PixelSource& src, const AxisWeights& wx, const PixelSink& dst) {
  const Horizontal h{wx};
  const std::size_t work = std::size_t(src.height) * (std::size_t(src.width) + wx.w.size());
  ParallelFor(src.height, work, [&](int y0, int y1) {
    Scratch t(src.width, wx.size);
    for (int y = y0; y < y1; ++y) {
      simd::LoadProducts(src.row(y), src.width, src.premultiplied, t.in.data());
      horizontalSums(h, t.in.data(), t.acc.data());
      storeRow(src, t.acc.data(), wx.size, dst, y, t);
    }
  });
}

void VerticalPass(const PixelSource& src, const AxisWeights& wy, const PixelSink& dst) {
  Separable(src, nullptr, &wy, dst);
}

void Separable(const PixelSource& src, const AxisWeights* wx, const AxisWeights* wy, const PixelSink& dst,
               Bands bands) {
  if (!wx && !wy) return CopyPixels(src, dst);
  if (!wy) return HorizontalPass(src, *wx, dst);
  std::optional<Horizontal> h;
  if (wx) h.emplace(*wx);
  const Horizontal* hp = h ? &*h : nullptr;
  const int midWidth = wx ? wx->size : src.width;
  const int blocks = bands == Bands::Never ? 0 : bandCount(src.height, midWidth, *wy, bands == Bands::Always);
  if (blocks > 0) return banded(src, hp, *wy, dst, blocks);
  whole(src, hp, *wy, dst);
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
  const bool same = src.premultiplied == dst.premultiplied && src.r == dst.r && src.g == dst.g && src.b == dst.b &&
                    src.a == dst.a;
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
