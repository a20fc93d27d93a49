// Whole-image adjustments: sizes and cases, an independent double-precision reference for
// resize, blur and rotate, and independence from the number of threads.
#include "tamrix/media/effect.hpp"

#include <cairo.h>
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "tamrix/media/base/simd.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/core/cairo_access.hpp"
#include "tamrix/media/hash.hpp"
#include "tamrix/media/ops/resample.hpp"
#include "tamrix/media/util.hpp"

#include <fmt/format.h>

namespace tamrix::media {
namespace {

// ---- A slow and obvious reference, straight from the formulas ------------------------------

struct Ref {
  // Pixels lie row by row without padding, and the accessors don't check their bounds, so callers
  // stay inside w and h.
  int w = 0, h = 0;
  std::vector<std::array<int, 4>> px;  // straight r, g, b, a
  std::array<int, 4>& at(int x, int y) { return px[std::size_t(y) * w + x]; }
  const std::array<int, 4>& at(int x, int y) const { return px[std::size_t(y) * w + x]; }
};

// Rounds half up and then clamps. The clamp is needed because Lanczos weights can be negative and
// overshoot: 260.2 becomes 255 and -3.2 becomes 0.
int makeByte(double v) {
  double t = std::trunc(v + 0.5);
  return int(std::clamp(t, 0.0, 255.0));
}

// The straight image a canvas holds: floor(S * 255 / A).
Ref straightOf(const Canvas& c) {
  Ref r{c.Width(), c.Height(), {}};
  r.px.resize(std::size_t(r.w) * r.h);
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x) {
      const Color p = c.dc.pixel(x, y);
      // Alpha 0 is answered first to avoid a division by zero. Otherwise 50 at alpha 100 gives
      // 12750 / 100 = 127, rounded down, and the minimum holds a colour larger than its alpha at
      // 255.
      auto un = [&](int s) { return p.a == 0 ? 0 : p.a == 255 ? s : std::min(255, s * 255 / p.a); };
      r.at(x, y) = {un(p.r), un(p.g), un(p.b), p.a};
    }
  return r;
}

// Weighted taps (index, weight) of one output position.
using Taps = std::vector<std::pair<int, double>>;

// One weighted pass along x (horizontal) or y, colour weighted by alpha.
Ref refPass(const Ref& s, bool horizontal, int outSize, const std::function<Taps(int)>& taps) {
  // Only the filtered axis takes the new size. The taps must name positions inside the source,
  // since they index it directly.
  Ref d{horizontal ? outSize : s.w, horizontal ? s.h : outSize, {}};
  d.px.assign(std::size_t(d.w) * d.h, {0, 0, 0, 0});
  for (int y = 0; y < d.h; ++y)
    for (int x = 0; x < d.w; ++x) {
      double acc[3] = {0, 0, 0}, a = 0;
      for (auto [u, w] : taps(horizontal ? x : y)) {
        const auto& p = horizontal ? s.at(u, y) : s.at(x, u);
        // Weighting by alpha keeps the colour of transparent pixels out of the mean. Half opaque
        // white and half transparent black gives a = 127.5 and a colour of 255 after the division:
        // white at alpha 128, not grey.
        for (int k = 0; k < 3; ++k) acc[k] += w * p[3] * p[k];
        a += w * p[3];
      }
      // A zero sum leaves the pixel at 0,0,0,0 instead of dividing by it. Negative taps can make
      // the sum negative: alpha then clamps to 0, and the colour no longer matters once expectNear
      // multiplies by alpha.
      if (a != 0) d.at(x, y) = {makeByte(acc[0] / a), makeByte(acc[1] / a), makeByte(acc[2] / a), makeByte(a)};
    }
  return d;
}

double lanczos(double x) {
  // The value at 0 is set by hand because the formula would divide 0 by 0 there.
  auto sinc = [](double v) { return v == 0 ? 1.0 : std::sin(std::numbers::pi * v) / (std::numbers::pi * v); };
  return std::abs(x) < 3 ? sinc(x) * sinc(x / 3) : 0.0;
}

Taps lanczosTaps(int S, int D, int v) {
  // When shrinking, the kernel is stretched by the ratio so that it covers all source pixels under
  // one output pixel. 40 to 10 gives a step of 4 and a radius of 12. When enlarging, the scale
  // stays 1 and the radius 3.
  const double du = double(S) / D, scale = std::max(1.0, du), radius = std::ceil(3 * scale);
  // Pixel centres lie at half positions. For 40 to 10, output 0 is centred on 0.5 * 4 - 0.5 = 1.5
  // and reaches from -10 to 13, of which 0 to 13 exist.
  const double centre = (v + 0.5) * du - 0.5;
  Taps t;
  double sum = 0;
  for (int u = int(std::ceil(centre - radius)); u <= int(std::floor(centre + radius)); ++u) {
    // Taps beyond the edge are dropped, not moved onto the edge pixel. The division by the sum
    // below makes up for their weight.
    if (u < 0 || u >= S) continue;
    const double w = lanczos((u - centre) / scale);
    if (w == 0) continue;
    t.push_back({u, w});
    sum += w;
  }
  // Weights that add up to 1 keep a flat area flat, also at the edges where taps are missing.
  for (auto& [u, w] : t) w /= sum;
  return t;
}

Ref refResize(Ref s, int w, int h) {
  // The horizontal pass comes first and its result is rounded to bytes before the vertical one, so
  // swapping the two could change the result. An axis that keeps its size is not filtered at all.
  if (w != s.w) s = refPass(s, true, w, [&](int v) { return lanczosTaps(s.w, w, v); });
  if (h != s.h) s = refPass(s, false, h, [&](int v) { return lanczosTaps(s.h, h, v); });
  return s;
}

Ref refBlur(Ref s, double sigma) {
  // Sigma 2.5 gives a radius of 8, so up to 17 taps. Near an edge fewer remain, and they are
  // normalised over what is left.
  const int r = int(std::ceil(3 * sigma));
  auto taps = [&](int size, int v) {
    Taps t;
    double sum = 0;
    for (int u = v - r; u <= v + r; ++u) {
      if (u < 0 || u >= size) continue;
      // The factor in front of the exponential is the same for every tap, so the division by the
      // sum cancels it.
      const double w = std::exp(-double(u - v) * (u - v) / (2 * sigma * sigma)) /
                       (std::sqrt(2 * std::numbers::pi) * sigma);
      t.push_back({u, w});
      sum += w;
    }
    for (auto& [u, w] : t) w /= sum;
    return t;
  };
  const int W = s.w, H = s.h;
  s = refPass(s, true, W, [&](int v) { return taps(W, v); });
  s = refPass(s, false, H, [&](int v) { return taps(H, v); });
  return s;
}

Ref refRotate(const Ref& s, double angle) {
  // Brings the angle into 0 to 360, also for negative ones: -17 has the floor -1 and becomes 343.
  const double deg = angle - std::floor(angle / 360) * 360;
  const double a = deg * std::numbers::pi / 180, c = std::cos(a), sn = std::sin(a);
  const int W = s.w, H = s.h;
  double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
  // The corners are pixel centres, 0 and W - 1, so the spread is one less than the number of
  // pixels it covers. The extent below adds that one back.
  for (double x : {0.0, W - 1.0})
    for (double y : {0.0, H - 1.0}) {
      minX = std::min(minX, x * c - y * sn), maxX = std::max(maxX, x * c - y * sn);
      minY = std::min(minY, x * sn + y * c), maxY = std::max(maxY, x * sn + y * c);
    }
  auto ext = [](double spread) {
    double v = spread + 1;
    // A fraction of up to 0.1 is cut off instead of costing a row or column that would be almost
    // empty. A 19 x 12 image turned by 30 degrees spreads 21.09 by 18.53, so it becomes 22.09 ->
    // 22 wide and 19.53 -> 20 high.
    if (v - std::floor(v) > 0.1) v += 1;
    return int(v);
  };
  Ref d{ext(maxX - minX), ext(maxY - minY), {}};
  d.px.assign(std::size_t(d.w) * d.h, {0, 0, 0, 0});
  const double cx = d.w / 2.0 - 0.5, cy = d.h / 2.0 - 0.5, sx = W / 2.0 - 0.5, sy = H / 2.0 - 0.5;
  for (int Y = 0; Y < d.h; ++Y)
    for (int X = 0; X < d.w; ++X) {
      // Walks over the output and asks where each pixel came from, so no output pixel is left as a
      // hole. Both images turn about their centres, which need not fall on a whole pixel.
      const double px = (X - cx) * c - (Y - cy) * sn + sx, py = (X - cx) * sn + (Y - cy) * c + sy;
      const int x0 = int(std::floor(px)), y0 = int(std::floor(py));
      // The range starts at -1 and not at 0, because a position between -1 and 0 still takes part
      // of its colour from the first row or column.
      if (x0 < -1 || x0 >= W || y0 < -1 || y0 >= H) continue;
      const double fx = px - x0, fy = py - y0;
      double acc[3] = {0, 0, 0}, sa = 0;
      for (auto [xi, yi, w] : {std::tuple{x0, y0, (1 - fx) * (1 - fy)}, std::tuple{x0 + 1, y0, fx * (1 - fy)},
                               std::tuple{x0, y0 + 1, (1 - fx) * fy}, std::tuple{x0 + 1, y0 + 1, fx * fy}}) {
        // A neighbour outside counts as transparent: the weights are not normalised again, so
        // alpha fades at the border. An opaque pixel half outside gets alpha 128, while the
        // division by sa keeps its colour.
        if (xi < 0 || xi >= W || yi < 0 || yi >= H) continue;
        const auto& p = s.at(xi, yi);
        for (int k = 0; k < 3; ++k) acc[k] += w * p[3] * p[k];
        sa += w * p[3];
      }
      if (sa != 0) d.at(X, Y) = {makeByte(acc[0] / sa), makeByte(acc[1] / sa), makeByte(acc[2] / sa), makeByte(sa)};
    }
  return d;
}

// ---- Helpers -------------------------------------------------------------------------------

int premul(int c, int a) { return (c * a + 127) / 255; }

// A canvas of random straight colours with random alpha (often 0 or 255).
Canvas randomCanvas(std::mt19937& rng, int w, int h) {
  // The random draws run in a fixed order, since braced arguments are evaluated from left to
  // right. The same seed thus gives the same canvas in every run with one standard library.
  Canvas c = New(w, h);
  std::uniform_int_distribution<int> byte(0, 255), pick(0, 5);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int kind = pick(rng);
      const int a = kind == 0 ? 0 : kind <= 2 ? 255 : byte(rng);
      // Premultiplying keeps each colour at or below its alpha, as a premultiplied canvas
      // requires: 255 at alpha a gives exactly a.
      c.dc.setPixel(x, y,
                    Color{std::uint8_t(premul(byte(rng), a)), std::uint8_t(premul(byte(rng), a)),
                          std::uint8_t(premul(byte(rng), a)), std::uint8_t(a)});
    }
  return c;
}

// Every stored byte of the canvas within `tol` of the reference stored the same way.
void expectNear(const Canvas& got, const Ref& want, int tol, const std::string& what) {
  // A wrong size ends this helper, because the loops would read outside one of the images. The
  // calling test goes on.
  ASSERT_EQ(got.Width(), want.w) << what;
  ASSERT_EQ(got.Height(), want.h) << what;
  // Counts the channels that are off, so that one broken operation reports five of them and not
  // thousands.
  int bad = 0;
  for (int y = 0; y < want.h; ++y)
    for (int x = 0; x < want.w; ++x) {
      const Color g = got.dc.pixel(x, y);
      const auto& p = want.at(x, y);
      // Compared in premultiplied form because the straight one exaggerates at low alpha: at alpha
      // 2 the stored values 1 and 2 read back as 127 and 255, though they differ by a single step.
      const int w[4] = {premul(p[0], p[3]), premul(p[1], p[3]), premul(p[2], p[3]), p[3]};
      const int h[4] = {g.r, g.g, g.b, g.a};
      for (int k = 0; k < 4; ++k)
        if (std::abs(w[k] - h[k]) > tol && bad++ < 5)
          ADD_FAILURE() << what << " at (" << x << "," << y << ") channel " << k << ": got " << h[k] << " want "
                        << w[k];
    }
}

// Read pixel by pixel, so padding at the end of stored rows can't enter a comparison.
std::vector<std::uint8_t> bytesOf(const Canvas& c) {
  std::vector<std::uint8_t> v;
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) {
      const Color p = c.dc.pixel(x, y);
      v.insert(v.end(), {p.r, p.g, p.b, p.a});
    }
  return v;
}

// Goes through a premultiplied image, which spares the pixels the rounding of a trip through
// straight colours.
Canvas copyOf(const Canvas& c) { return Wrap(c.dc.toImage(AlphaMode::Premultiplied)); }

// An opaque canvas whose pixel (x, y) encodes its position.
Canvas gradient(int w, int h) {
  // Red grows with x and green with y. On large canvases neighbours can share both, and the third
  // channel, which wraps at 256, still tells them apart. The maximum of 1 avoids a division by
  // zero for a single row or column.
  Canvas c = New(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      c.dc.setPixel(x, y,
                    Color{std::uint8_t(x * 255 / std::max(1, w - 1)), std::uint8_t(y * 255 / std::max(1, h - 1)),
                          std::uint8_t((x * 7 + y * 13) & 255), 255});
  return c;
}

// ---- Against the reference -----------------------------------------------------------------

TEST(EffectReferenceTest, ResizeMatchesFormula) {
  std::mt19937 rng(7);
  struct Case {
    int sw, sh, w, h;
  };
  // Covers both axes shrinking, both growing, one axis kept, and one shrinking while the other
  // grows.
  for (const Case k : {Case{17, 11, 5, 4}, Case{9, 13, 23, 31}, Case{20, 20, 7, 20}, Case{20, 20, 20, 3},
                       Case{31, 7, 8, 8}, Case{3, 2, 16, 9}, Case{40, 25, 13, 50}}) {
    Canvas c = randomCanvas(rng, k.sw, k.sh);
    // Has to come before the resize, which replaces the pixels of c.
    const Ref want = refResize(straightOf(c), k.w, k.h);
    Resize(c, k.w, k.h);
    expectNear(c, want, 1, fmt::format("resize {}x{} to {}x{}", k.sw, k.sh, k.w, k.h));
  }
}

TEST(EffectReferenceTest, BlurMatchesFormula) {
  std::mt19937 rng(11);
  // 0.3 gives a radius of 1, the smallest kernel here. 6.0 gives 18, more than the 14 rows, so no
  // pixel has all its vertical taps inside the image.
  for (double sigma : {0.3, 1.0, 2.5, 6.0}) {
    Canvas c = randomCanvas(rng, 23, 14);
    const Ref want = refBlur(straightOf(c), sigma);
    Blur(c, sigma);
    expectNear(c, want, 1, fmt::format("blur {}", sigma));
  }
  // Wide enough that the inside of each row is summed many pixels at a time.
  for (double sigma : {1.0, 2.5}) {
    Canvas c = randomCanvas(rng, 97, 41);
    const Ref want = refBlur(straightOf(c), sigma);
    Blur(c, sigma);
    expectNear(c, want, 1, fmt::format("blur {} of 97x41", sigma));
  }
}

TEST(EffectReferenceTest, RotateMatchesFormula) {
  std::mt19937 rng(13);
  // -17 has to wrap around. 0.05 is so small that the output keeps the size 19 x 12, yet the
  // pixels are still interpolated and not simply copied.
  for (double angle : {30.0, 45.0, 123.4, -17.0, 200.0, 315.5, 0.05}) {
    Canvas c = randomCanvas(rng, 19, 12);
    const Ref want = refRotate(straightOf(c), angle);
    Rotate(c, angle);
    expectNear(c, want, 1, fmt::format("rotate {}", angle));
  }
}

TEST(EffectReferenceTest, ResultDoesNotDependOnThreadCount) {
  std::mt19937 rng(17);
  const Canvas src = randomCanvas(rng, 403, 297);
  const std::vector<std::function<void(Canvas&)>> ops = {
      [](Canvas& c) { Resize(c, 157, 611); }, [](Canvas& c) { Blur(c, 2.2); }, [](Canvas& c) { Rotate(c, 33); },
      [](Canvas& c) { Fill(c, 120, 300); }, [](Canvas& c) { Grayscale(c); }};
  for (std::size_t i = 0; i < ops.size(); ++i) {
    // The operations work in place, so each run needs a copy of its own.
    Canvas one = copyOf(src), many = copyOf(src);
    detail::SetThreadCount(1);
    ops[i](one);
    detail::SetThreadCount(4);
    detail::SetParallelWork(1);
    ops[i](many);
    // Both settings outlast the operation, so they go back to 0 before the next one and before
    // other tests.
    detail::SetThreadCount(0);
    detail::SetParallelWork(0);
    // No tolerance here: splitting the work must not change even the last bit of a byte.
    EXPECT_EQ(bytesOf(one), bytesOf(many)) << "operation " << i;
  }
}

TEST(EffectReferenceTest, ResultDoesNotDependOnSimdTarget) {
  std::mt19937 rng(23);
  const Canvas src = randomCanvas(rng, 211, 157);
  const std::vector<std::function<void(Canvas&)>> ops = {
      [](Canvas& c) { Resize(c, 97, 301); }, [](Canvas& c) { Resize(c, 430, 64); }, [](Canvas& c) { Blur(c, 1.7); },
      [](Canvas& c) { Rotate(c, 33); }, [](Canvas& c) { Fill(c, 120, 80); }};
  const std::int64_t supported = detail::simd::SupportedTargets();
  // A target has to be both built in and supported by this processor. Forcing one the processor
  // lacks would end in an illegal instruction.
  const std::int64_t targets = detail::simd::CompiledTargets() & supported;
  ASSERT_NE(targets, 0);
  const Image straight = src.dc.toImage(AlphaMode::Straight);
  std::vector<std::vector<std::uint8_t>> first(ops.size());
  std::vector<std::uint64_t> hashes;
  int tried = 0;
  // Each target is one bit. Bit 63 is left out because it is the sign of the mask.
  for (int bit = 0; bit < 63; ++bit) {
    const std::int64_t t = std::int64_t(1) << bit;
    if ((targets & t) == 0) continue;
    detail::simd::ForceTargetsForTest(t);
    // Without this check a target that was not really switched on would be compared with itself
    // and pass.
    ASSERT_EQ(detail::simd::RunningTarget(), t) << hwy::TargetName(t);
    ++tried;
    for (std::size_t i = 0; i < ops.size(); ++i) {
      Canvas c = copyOf(src);
      ops[i](c);
      // The first target tried sets the expected bytes. An empty vector can mark "not set yet"
      // because none of the operations yields an empty canvas.
      if (first[i].empty()) first[i] = bytesOf(c);
      else EXPECT_EQ(bytesOf(c), first[i]) << "operation " << i << " on " << hwy::TargetName(t);
    }
    // The fingerprint reads a premultiplied context and a straight image in another channel order.
    const std::vector<std::uint64_t> h = {PHash(src.dc), PHash(straight)};
    // Each of the two fingerprints is compared with its own value on the first target. They are
    // not compared with each other.
    if (hashes.empty()) hashes = h;
    EXPECT_EQ(h, hashes) << hwy::TargetName(t);
  }
  detail::simd::ForceTargetsForTest(0);
  // Records how many targets ran, because with a single one nothing was compared across targets.
  RecordProperty("targets", tried);
}

// A w x h canvas from the raw words of mt19937(seed) (the same pixels with any standard
// library): a sixth of the pixels transparent, a third opaque, the rest translucent.
Canvas wordCanvas(std::uint32_t seed, int w, int h) {
  std::mt19937 rng(seed);
  Canvas c = New(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The kind comes from the remainder and the alpha from the top byte of the same word. The
      // colours take a second word, which is drawn for transparent pixels too, so each pixel uses
      // exactly two words.
      const std::uint32_t v = rng(), kind = v % 6;
      const int a = kind == 0 ? 0 : kind <= 2 ? 255 : int(v >> 24);
      const std::uint32_t rgb = rng();
      c.dc.setPixel(x, y,
                    Color{std::uint8_t(premul(int(rgb & 255), a)), std::uint8_t(premul(int(rgb >> 8 & 255), a)),
                          std::uint8_t(premul(int(rgb >> 16 & 255), a)), std::uint8_t(a)});
    }
  return c;
}

// Takes the hash so far and returns the new one, so several images can be chained into one value.
// The product wraps modulo 2^64, and the order of the bytes matters.
std::uint64_t fnv1a(std::uint64_t h, const std::vector<std::uint8_t>& bytes) {
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

// The horizontal sums in their fixed order, on every target: rows 1 to 17 pixels wide (and two
// wider ones) resized along x to every width 1 to 17 and to about two and three times their
// width, and blurred (whose row ends are summed like a resize), hashed per source width. The
// tap counts run through every remainder by the lane counts, and groups of output pixels end
// part-full, so a sum taken in another order, or a lane or tail mixed up, changes some bytes.
TEST(ResizeTest, RowBytesAreFixedOnEveryTarget) {
  const int widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 40, 97};
  constexpr std::uint64_t kWant[] = {
      0x4fd283884fa8feceull, 0x6d63c8e30377bc91ull, 0x2a7a1f3d6a0cd493ull, 0x61cf5216c3665f0cull, 0x480cc2fc20fd9dull,
      0xbdd4aa9fb2dfeacull,  0x4a0760d55e4ea360ull, 0xc2941aec652a2b07ull, 0xe2d56caaaf01e94full, 0xd81c2bdd94c15640ull,
      0x7f048307ca3fa23dull, 0x7d957ddc4941824full, 0x5d7083d27aa464bdull, 0x7f0fd6aa90bdfb58ull, 0x331a472932b0d0a6ull,
      0x3c8e4e80b9f65c50ull, 0x5df66ff5e76d0464ull, 0x384a82e7cc038a08ull, 0x8414c4100316231dull};
  static_assert(std::size(kWant) == std::size(widths));
  const std::int64_t targets = detail::simd::CompiledTargets() & detail::simd::SupportedTargets();
  // Visits the set bits from the lowest up: rest & -rest isolates one and rest & (rest - 1) clears
  // it. 10100 in binary gives 100 and then 10000.
  for (std::int64_t rest = targets; rest != 0; rest &= rest - 1) {
    const std::int64_t t = rest & -rest;
    detail::simd::ForceTargetsForTest(t);
    ASSERT_EQ(detail::simd::RunningTarget(), t) << hwy::TargetName(t);
    for (std::size_t i = 0; i < std::size(widths); ++i) {
      const int sw = widths[i];
      // The width is also the seed, so each width has its own pixels and its hash can be computed
      // apart from the others.
      const Canvas src = wordCanvas(std::uint32_t(sw), sw, 9);
      std::vector<int> outs;
      for (int w = 1; w <= 17; ++w) outs.push_back(w);
      outs.insert(outs.end(), {2 * sw + 1, 3 * sw});
      std::uint64_t h = 0xcbf29ce484222325ull;
      for (int w : outs) {
        Canvas c = copyOf(src);
        // The height stays as it is, so only the horizontal pass has work to do.
        Resize(c, w, c.Height());
        h = fnv1a(h, bytesOf(c));
      }
      // The radii are 2 and 4, so a pixel inside a wide row sums 5 or 9 taps and one near the
      // row's ends fewer. Unlike the resize above, this also filters along y.
      for (double sigma : {0.6, 1.3}) {
        Canvas c = copyOf(src);
        Blur(c, sigma);
        h = fnv1a(h, bytesOf(c));
      }
      // One expected value serves every target. The message prints the actual hash in hexadecimal,
      // in the form the table uses.
      EXPECT_EQ(h, kWant[i]) << "rows " << sw << " wide on " << hwy::TargetName(t) << ": 0x" << std::hex << h;
    }
  }
  detail::simd::ForceTargetsForTest(0);
}

TEST(EffectReferenceTest, BandedPassesEqualTheWholeIntermediate) {
  std::mt19937 rng(19);
  const Canvas src = randomCanvas(rng, 157, 233);
  const auto source = detail::SourceOf(src.dc);
  struct Case {
    detail::AxisWeights wx, wy;
  };
  // Equal sizes with a blur, both axes shrinking, and one axis growing while the other shrinks, in
  // both arrangements. The number of source rows one output row needs differs widely between them.
  const Case cases[] = {{detail::GaussianWeights(157, 2.5), detail::GaussianWeights(233, 2.5)},
                        {detail::LanczosWeights(157, 40), detail::LanczosWeights(233, 51)},
                        {detail::LanczosWeights(157, 300), detail::LanczosWeights(233, 7)},
                        {detail::LanczosWeights(157, 9), detail::LanczosWeights(233, 400)}};
  for (const auto& k : cases) {
    // The weights carry their output size, which is what the images must measure. The result made
    // without bands is the yardstick for all three thread counts.
    Image whole(k.wx.size, k.wy.size, AlphaMode::Straight), bands = whole;
    detail::Separable(source, &k.wx, &k.wy, detail::SinkOf(whole), detail::Bands::Never);
    for (int threads : {1, 3, 8}) {
      detail::SetThreadCount(threads);
      detail::SetParallelWork(1);
      detail::Separable(source, &k.wx, &k.wy, detail::SinkOf(bands), detail::Bands::Always);
      EXPECT_EQ(whole.pix, bands.pix) << k.wx.size << "x" << k.wy.size << " on " << threads << " threads";
    }
  }
  detail::SetThreadCount(0);
  detail::SetParallelWork(0);
}

// ---- Sizes ---------------------------------------------------------------------------------

TEST(ResizeTest, Sizes) {
  struct Case {
    int sw, sh, w, h, ww, wh;
  };
  // A zero side follows from the other by the source's ratio: 400 x 200 at height 300 becomes 400
  // * 300 / 200 = 600 wide. 1000 x 1 at width 10 would get 0.01 rows and is raised to 1. Two
  // zeros, a negative side or an empty source give an empty canvas.
  for (const Case k : {Case{400, 200, 0, 300, 600, 300}, Case{400, 200, 300, 0, 300, 150}, Case{400, 200, 0, 0, 0, 0},
                       Case{400, 200, -1, 10, 0, 0}, Case{400, 200, 10, -1, 0, 0}, Case{400, 1, 0, 0, 0, 0},
                       Case{1000, 1, 10, 0, 10, 1}, Case{0, 0, 10, 10, 0, 0}, Case{5, 5, 12, 3, 12, 3}}) {
    Canvas c = New(k.sw, k.sh, "#123");
    Resize(c, k.w, k.h);
    EXPECT_EQ(c.Width(), k.ww) << k.sw << "x" << k.sh << " -> " << k.w << "x" << k.h;
    EXPECT_EQ(c.Height(), k.wh) << k.sw << "x" << k.sh << " -> " << k.w << "x" << k.h;
  }
}

TEST(ResizeTest, SameSizeIsAPlainCopy) {
  Canvas c = gradient(40, 20);
  const auto before = bytesOf(c);
  Resize(c, 40, 20);
  EXPECT_EQ(bytesOf(c), before);
}

TEST(ResizeTest, UniformColourStaysUniform) {
  Canvas c = New(37, 23, "#3C8A1E");
  // Enlarges along x and shrinks along y at once. Weights that did not add up to 1 would shift the
  // colour in either pass.
  Resize(c, 101, 9);
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) ASSERT_EQ(c.dc.pixel(x, y), (Color{0x3C, 0x8A, 0x1E, 255}));
}

// The w x h window of an opaque canvas at (x, y), as a straight image.
Image window(const Canvas& c, int x0, int y0, int w, int h) {
  // The window has to lie inside the canvas, as nothing clips it. Opaque pixels are the same in
  // straight and premultiplied form, so the conversion loses nothing.
  const Image all = c.dc.toImage(AlphaMode::Straight);
  Image out(w, h, AlphaMode::Straight);
  for (int y = 0; y < h; ++y) std::copy_n(all.at(x0, y0 + y), std::size_t(w) * 4, out.row(y));
  return out;
}

// The vertical pass made tap by tap (for strong downscales of streamed images) must add exactly
// as the windowed pass does. Sums of random floats show it: a sum that differs in its last bit
// moves a byte somewhere among this many output pixels, which sums of whole bytes rarely do.
TEST(VerticalAccumulatorTest, MakesTheWindowedPassBytes) {
  struct Case {
    int src, dst, width, band;
  };
  std::mt19937 rng(7);
  for (const bool spread : {false, true}) {
    detail::SetThreadCount(spread ? 4 : 1);
    detail::SetParallelWork(spread ? 1 : 0);
    // Strong downscales (where the streams use it), and mild ones and an upscale, whose few
    // taps all weigh enough for an order fault to show.
    for (const Case c :
         {Case{1000, 100, 1024, 32}, Case{999, 1, 517, 7}, Case{300, 3, 64, 1}, Case{2000, 37, 300, 64},
          Case{50, 10, 9, 3}, Case{600, 400, 700, 32}, Case{300, 290, 301, 5}, Case{200, 333, 512, 16}}) {
      SCOPED_TRACE(fmt::format("{} -> {} rows of {}, bands of {}, spread {}", c.src, c.dst, c.width, c.band, spread));
      const detail::AxisWeights wy = detail::LanczosWeights(c.src, c.dst);
      // Four channels per pixel. The output has one byte per channel, so the same number also
      // serves as the row length in bytes below.
      const std::size_t rowFloats = std::size_t(c.width) * 4;
      std::vector<float> window(rowFloats * std::size_t(c.src));
      std::uniform_real_distribution<float> alpha(0, 255), colour(0, 255);
      for (std::size_t p = 0; p < window.size(); p += 4) {
        const float a = alpha(rng);
        // Colours are stored already multiplied by alpha, so they reach 255 * 255 = 65025 while
        // alpha stays within 255.
        for (int k = 0; k < 3; ++k) window[p + std::size_t(k)] = a * colour(rng);
        window[p + 3] = a;
      }
      // Describes size and channel order without any pixel bytes behind it. The passes take their
      // rows from the float window.
      const detail::PixelSource src{nullptr,     0,           c.width,     c.src, Context::kR,
                                    Context::kG, Context::kB, Context::kA, true};
      // A sink whose first row is `row` of the output, with the height reduced to the rows that
      // remain.
      const auto sinkOver = [&](std::vector<std::uint8_t>& bytes, int row) {
        return detail::PixelSink{bytes.data() + std::size_t(row) * rowFloats,
                                 std::ptrdiff_t(rowFloats),
                                 c.width,
                                 c.dst - row,
                                 Context::kR,
                                 Context::kG,
                                 Context::kB,
                                 Context::kA,
                                 true};
      };
      // The 0xAA filling makes an output row that was never written stand out against the expected
      // bytes.
      std::vector<std::uint8_t> want(rowFloats * std::size_t(c.dst)), got(want.size(), 0xAA);
      detail::VerticalWindow(src, window.data(), 0, c.width, wy, 0, c.dst, sinkOver(want, 0));

      detail::VerticalAccumulator sums(wy, c.width);
      int taken = 0;
      for (int u = 0; u < c.src; u += c.band) {
        // The last band is cut to what is left: 999 rows in bands of 7 end with one of 5.
        sums.Add(src, window.data(), 0, u, std::min(c.band, c.src - u), sinkOver(got, 0));
        // Finished rows are taken after each band and go right below those already taken. A band
        // may finish none: for 999 rows to 1, the single output row needs the whole source and
        // can't be ready before the last band.
        const int ready = sums.Ready();
        sums.Take(ready, sinkOver(got, taken));
        taken += ready;
      }
      EXPECT_EQ(taken, c.dst);
      // A plain truth check, since a failed comparison of the vectors themselves would print their
      // contents.
      EXPECT_TRUE(got == want);
    }
  }
  detail::SetThreadCount(0);
  detail::SetParallelWork(0);
}

TEST(FillTest, CropsAndResamples) {
  struct Case {
    int sw, sh;
    bool cropFirst;
    int cx, cy, cw, ch;    // crop of the source (crop first) or of the resampled image
    int mw, mh;            // resampled size (resample first)
  };
  // The target is 320 x 180. 1920 x 1080 has the same ratio and loses nothing. 1000 x 1000 keeps
  // 1000 * 180 / 320 = 562.5 -> 563 rows, starting at 437 / 2 = 218. The small sources are
  // enlarged first: 50 x 50 to 320 x 320, cut at (320 - 180) / 2 = 70, and 60 x 30 to 360 x 180,
  // cut at (360 - 320) / 2 = 20.
  for (const Case k :
       {Case{1920, 1080, true, 0, 0, 1920, 1080, 0, 0}, Case{1000, 1000, true, 0, 218, 1000, 563, 0, 0},
        Case{50, 50, false, 0, 70, 320, 180, 320, 320}, Case{60, 30, false, 20, 0, 320, 180, 360, 180}}) {
    const Canvas src = gradient(k.sw, k.sh);
    Canvas got = copyOf(src);
    Fill(got, 320, 180);
    ASSERT_EQ(got.Width(), 320);
    ASSERT_EQ(got.Height(), 180);
    Image want;
    if (k.cropFirst) {
      // The expected image uses the library's own resampling, so this test checks the crop and the
      // order of the steps. The filter itself is checked against the reference.
      want = ResizeImage(window(src, k.cx, k.cy, k.cw, k.ch), 320, 180);
    } else {
      Canvas mid = Wrap(ResizeImage(src.dc.toImage(AlphaMode::Straight), k.mw, k.mh));
      want = window(mid, k.cx, k.cy, 320, 180);
    }
    EXPECT_EQ(got.dc.toImage(AlphaMode::Straight).pix, want.pix) << k.sw << "x" << k.sh;
  }
}

TEST(FillTest, EmptyAndSameSize) {
  for (auto [w, h] : {std::pair{0, 10}, std::pair{10, 0}, std::pair{-3, 5}}) {
    Canvas c = gradient(30, 30);
    Fill(c, w, h);
    EXPECT_EQ(c.Width(), 0);
    EXPECT_EQ(c.Height(), 0);
  }
  Canvas c = gradient(30, 20);
  const auto before = bytesOf(c);
  Fill(c, 30, 20);
  EXPECT_EQ(bytesOf(c), before);
  // An empty source has no ratio to scale by and must stay empty.
  Canvas e = New(0, 0);
  Fill(e, 10, 10);
  EXPECT_EQ(e.Width(), 0);
}

TEST(FillTest, ImageFormMatchesCanvasForm) {
  Canvas c = gradient(150, 120);
  // Made before the canvas form runs, because that one changes c.
  const Image img = FillImage(c.dc.toImage(AlphaMode::Straight), 64, 64);
  Fill(c, 64, 64);
  EXPECT_EQ(c.dc.toImage(AlphaMode::Straight).pix, img.pix);
}

// ---- Rotation ------------------------------------------------------------------------------

TEST(RotateTest, RightAngles) {
  const Canvas src = gradient(400, 200);
  Canvas r90 = copyOf(src);
  Rotate(r90, 90);
  ASSERT_EQ(r90.Width(), 200);
  ASSERT_EQ(r90.Height(), 400);
  // the former right edge is on top, its top pixel at the left
  for (int x = 0; x < 200; x += 17) EXPECT_EQ(r90.dc.pixel(x, 0), src.dc.pixel(399, x));
  // Output (x, y) comes from source (399 - y, x), compared exactly: a right angle moves pixels and
  // must not interpolate them.
  for (int y = 0; y < 400; y += 13) EXPECT_EQ(r90.dc.pixel(5, y), src.dc.pixel(399 - y, 5));

  Canvas r180 = copyOf(src);
  Rotate(r180, 180);
  ASSERT_EQ(r180.Width(), 400);
  for (int y = 0; y < 200; y += 11)
    for (int x = 0; x < 400; x += 37) EXPECT_EQ(r180.dc.pixel(x, y), src.dc.pixel(399 - x, 199 - y));

  // Angles outside 0 to 360 must give the same bytes as their equivalents inside: -90 as 270, 450
  // as 90, and 360 as no turn.
  Canvas r270 = copyOf(src), rm90 = copyOf(src), r450 = copyOf(src), r360 = copyOf(src), r90b = copyOf(src);
  Rotate(r270, 270);
  Rotate(rm90, -90);
  Rotate(r450, 450);
  Rotate(r360, 360);
  Rotate(r90b, 90);
  ASSERT_EQ(r270.Width(), 200);
  for (int x = 0; x < 200; x += 17) EXPECT_EQ(r270.dc.pixel(x, 0), src.dc.pixel(0, 199 - x));
  EXPECT_EQ(bytesOf(rm90), bytesOf(r270));
  EXPECT_EQ(bytesOf(r450), bytesOf(r90b));
  EXPECT_EQ(bytesOf(r360), bytesOf(src));
}

TEST(RotateTest, AnyAngleEnlargesWithTransparentCorners) {
  Canvas c = New(100, 100, "#FFF");
  Rotate(c, 45);
  // spread 99 * sqrt(2) = 140.007, plus 1; a fraction of 0.007 adds nothing
  ASSERT_EQ(c.Width(), 141);
  ASSERT_EQ(c.Height(), 141);
  for (auto [x, y] : {std::pair{0, 0}, std::pair{140, 0}, std::pair{0, 140}, std::pair{140, 140}})
    EXPECT_EQ(c.dc.pixel(x, y), Color{}) << x << "," << y;
  EXPECT_EQ(c.dc.pixel(70, 70), (Color{255, 255, 255, 255}));
  EXPECT_EQ(c.dc.pixel(70, 1).a, 255);  // the turned corner reaches the top edge
  // the size rule rounds up once the fraction passes 0.1
  Canvas d = New(100, 50, "#FFF");
  Rotate(d, 30);  // spread 99 cos 30 + 49 sin 30 = 110.24 -> 112; 99 sin 30 + 49 cos 30 = 91.94 -> 93
  EXPECT_EQ(d.Width(), 112);
  EXPECT_EQ(d.Height(), 93);
  // one pixel stays one pixel; no pixels stay none
  Canvas one = New(1, 1, "#FFF"), none = New(0, 0);
  Rotate(one, 45);
  Rotate(none, 45);
  EXPECT_EQ(one.Width(), 1);
  EXPECT_EQ(one.dc.pixel(0, 0), (Color{255, 255, 255, 255}));
  EXPECT_EQ(none.Width(), 0);
  EXPECT_EQ(none.Height(), 0);
}

TEST(RotateTest, PositiveAngleTurnsCounterClockwise) {
  // a red mark at the right end of the middle row moves to the top after a small turn
  Canvas c = New(41, 41, "#000");
  for (int x = 36; x < 41; ++x) c.dc.setPixel(x, 20, Color{255, 0, 0, 255});
  Rotate(c, 30);
  // Starts below any possible row, so the test also fails if no red pixel is found.
  int topY = 1000;
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x)
      if (c.dc.pixel(x, y).r > 128 && c.dc.pixel(x, y).g < 64) topY = std::min(topY, y);
  // The mark lies 16 to 20 pixels right of the centre, and a turn of 30 degrees lifts it by half
  // of that, 8 to 10 rows. Turned the other way it would sink by as much and miss this bound.
  EXPECT_LT(topY, c.Height() / 2 - 5);
}

// ---- Blur, greyscale, brightness, contrast -------------------------------------------------

TEST(BlurTest, NonPositiveSigmaChangesNothing) {
  for (double s : {0.0, -1.0}) {
    Canvas c = gradient(30, 20);
    // A hole among opaque pixels, which even a slight blur would change.
    c.dc.setPixel(3, 3, Color{});
    const auto before = bytesOf(c);
    Blur(c, s);
    EXPECT_EQ(bytesOf(c), before) << s;
  }
}

TEST(BlurTest, RadiusIsThreeSigmaWithoutTapsBeyondTheEdge) {
  struct Case {
    double sigma;
    int size, pos, taps;
  };
  // Sigma 1 has radius 3 and so 7 taps inside, but 4 at either end, where one side is missing.
  // Sigma 0.3 rounds up to radius 1, and sigma 6 on 5 pixels is limited to those 5.
  for (const Case k : {Case{1, 20, 10, 7}, Case{1, 20, 0, 4}, Case{1, 20, 19, 4}, Case{0.3, 20, 5, 3},
                       Case{2.5, 40, 20, 17}, Case{6, 5, 2, 5}}) {
    const auto w = detail::GaussianWeights(k.size, k.sigma);
    ASSERT_EQ(w.size, k.size);
    EXPECT_EQ(w.count[std::size_t(k.pos)], k.taps) << k.sigma << " at " << k.pos;
    double sum = 0;
    // The weights of all positions share one array. Those of a position start at its offset and
    // run for its count.
    for (int i = 0; i < w.count[std::size_t(k.pos)]; ++i) sum += w.w[w.offset[std::size_t(k.pos)] + std::size_t(i)];
    EXPECT_NEAR(sum, 1.0, 1e-6);
  }
}

TEST(BlurTest, ImageFormAndHugeSigma) {
  Canvas c = gradient(30, 20);
  const Image img = BlurImage(c.dc.toImage(AlphaMode::Straight), 1.5);
  Blur(c, 1.5);
  EXPECT_EQ(c.dc.toImage(AlphaMode::Straight).pix, img.pix);
  // a sigma far beyond the image averages everything and does not blow up; one far below a
  // pixel leaves the image as it is, also where sigma squared underflows or the Gaussian's
  // scale factor overflows
  for (double sigma : {1e6, 1e300, 1e308, 1e-10, 1e-200, 1e-300, 5e-324}) {
    Canvas u = New(10, 10, "#808080");
    const bool wide = sigma > 1;
    // For the tiny sigmas a hole shows that nothing spreads into or out of a pixel. The wide ones
    // do without it, as it would change the average.
    if (!wide) u.dc.setPixel(2, 3, Color{});
    Blur(u, sigma);
    EXPECT_EQ(u.dc.pixel(5, 5), (Color{128, 128, 128, 255})) << sigma;
    EXPECT_EQ(u.dc.pixel(2, 3), (wide ? Color{128, 128, 128, 255} : Color{})) << sigma;
  }
}

TEST(BlurTest, OneTransparentPixelDoesNotDarken) {
  // colour is weighted by alpha: a transparent black neighbour leaves white white
  Canvas c = New(9, 9, "#FFF");
  c.dc.setPixel(4, 4, Color{});
  Blur(c, 1);
  const Color p = c.dc.pixel(4, 4);
  // The middle tap weighs about 0.4 on each axis, so the hole takes about 0.16 of the alpha and
  // leaves roughly 214.
  EXPECT_GT(p.a, 200);
  EXPECT_EQ(p.r, p.a);  // premultiplied white
}

struct MapCase {
  const char* name;
  std::function<void(Canvas&)> op;
  Color in, want;  // straight
};

class MapTest : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapTest, Pixel) {
  const auto& k = GetParam();
  Canvas c = New(2, 1);
  // Only the first pixel is set. The second stays transparent and shows that the operation adds no
  // colour where there is no alpha.
  c.dc.setPixel(0, 0,
                Color{std::uint8_t(premul(k.in.r, k.in.a)), std::uint8_t(premul(k.in.g, k.in.a)),
                      std::uint8_t(premul(k.in.b, k.in.a)), k.in.a});
  k.op(c);
  const Image s = c.dc.toImage(AlphaMode::Straight);
  const Color got{s.pix[0], s.pix[1], s.pix[2], s.pix[3]};
  EXPECT_EQ(got, k.want) << k.name;
  EXPECT_EQ(c.dc.pixel(1, 0), Color{}) << k.name << ": transparent pixel stays 0,0,0,0";
}

// Grey is 0.299 r + 0.587 g + 0.114 b: 2.99 + 117.4 + 3.42 gives 124. Brightness adds its
// percentage of 255, so 10 adds 25.5 and 100 becomes 126. Contrast scales the distance from 127.5:
// by 0.5 for -50, so 0 becomes 64, and by 1 / (1 - 0.2) = 1.25 for 20, so 64 becomes 48. At 100
// that factor is unbounded, which splits 127 and 128 into 0 and 255. Values beyond 100 either way
// act like 100.
INSTANTIATE_TEST_SUITE_P(
    Cases, MapTest,
    ::testing::Values(
        MapCase{"gray", [](Canvas& c) { Grayscale(c); }, {255, 0, 0, 255}, {76, 76, 76, 255}},
        MapCase{"gray2", [](Canvas& c) { Grayscale(c); }, {10, 200, 30, 255}, {124, 124, 124, 255}},
        MapCase{"bright100", [](Canvas& c) { AdjustBrightness(c, 100); }, {3, 100, 250, 255}, {255, 255, 255, 255}},
        MapCase{"bright150", [](Canvas& c) { AdjustBrightness(c, 150); }, {0, 0, 0, 255}, {255, 255, 255, 255}},
        MapCase{"bright-100", [](Canvas& c) { AdjustBrightness(c, -100); }, {3, 100, 250, 255}, {0, 0, 0, 255}},
        MapCase{"bright10", [](Canvas& c) { AdjustBrightness(c, 10); }, {0, 100, 250, 255}, {26, 126, 255, 255}},
        MapCase{"contrast-100", [](Canvas& c) { AdjustContrast(c, -100); }, {3, 100, 250, 255}, {128, 128, 128, 255}},
        MapCase{"contrast-150", [](Canvas& c) { AdjustContrast(c, -150); }, {3, 100, 250, 255}, {128, 128, 128, 255}},
        MapCase{"contrast100", [](Canvas& c) { AdjustContrast(c, 100); }, {127, 128, 0, 255}, {0, 255, 0, 255}},
        MapCase{"contrast150", [](Canvas& c) { AdjustContrast(c, 150); }, {127, 128, 255, 255}, {0, 255, 255, 255}},
        MapCase{"contrast20", [](Canvas& c) { AdjustContrast(c, 20); }, {64, 128, 200, 255}, {48, 128, 218, 255}},
        MapCase{"contrast-50", [](Canvas& c) { AdjustContrast(c, -50); }, {0, 128, 255, 255}, {64, 128, 191, 255}}),
    [](const auto& param) {  // not `info`: the macro's own parameter has that name
      std::string n = param.param.name;
      // Test names may not contain a minus sign, so "bright-100" becomes "brightm100" and stays
      // distinct from "bright100".
      for (char& ch : n)
        if (ch == '-') ch = 'm';
      return n;
    });

TEST(AdjustTest, BrightnessKeepsAlphaOfTranslucentPixels) {
  Canvas c = New(1, 1);
  c.dc.setPixel(0, 0, Color{50, 50, 50, 100});
  AdjustBrightness(c, 100);
  // White at alpha 100 is stored as 100. Adding to the stored values without regard to alpha would
  // push the colour above it.
  EXPECT_EQ(c.dc.pixel(0, 0), (Color{100, 100, 100, 100}));
}

// ---- The context is replaced ---------------------------------------------------------------

TEST(ReplaceTest, AdjustmentsResetDrawingStateAndKeepCanvasFields) {
  // A blur with sigma 0 leaves the pixels alone, but it is held to the same reset as the others.
  const std::vector<std::function<void(Canvas&)>> ops = {
      [](Canvas& c) { Resize(c, 5, 5); },     [](Canvas& c) { Fill(c, 3, 3); },
      [](Canvas& c) { Rotate(c, 10); },       [](Canvas& c) { Blur(c, 0); },
      [](Canvas& c) { Grayscale(c); },        [](Canvas& c) { AdjustBrightness(c, 5); },
      [](Canvas& c) { AdjustContrast(c, 5); }};
  for (std::size_t i = 0; i < ops.size(); ++i) {
    Canvas c = New(8, 8, "#0F0");
    // Moves the drawing colour away from its initial state, so that a missing reset would show.
    SetColor(c, "#F00");
    ops[i](c);
    EXPECT_EQ(c.bgColor, "#0F0") << i;
    EXPECT_EQ(c.lastColor, "#F00") << i;
    EXPECT_EQ(c.dc.color(), Color{}) << i;
    double r, g, b, a;
    // The colour is asked of cairo itself, which answers for solid patterns. Fill must be back to
    // opaque white and stroke to opaque black.
    cairo_pattern_get_rgba(detail::CairoAccess::FillPattern(c.dc), &r, &g, &b, &a);
    EXPECT_EQ((std::array{r, g, b, a}), (std::array{1.0, 1.0, 1.0, 1.0})) << i;
    cairo_pattern_get_rgba(detail::CairoAccess::StrokePattern(c.dc), &r, &g, &b, &a);
    EXPECT_EQ((std::array{r, g, b, a}), (std::array{0.0, 0.0, 0.0, 1.0})) << i;
  }
}

// The forms that leave their source as it is give the bytes of the in-place forms on a copy,
// and keep the source's recorded colours.
TEST(UnchangedSourceTest, GivesTheInPlaceBytes) {
  struct Case {
    const char* name;
    std::function<void(Canvas&)> inPlace;
    std::function<Canvas(const Canvas&)> made;
  };
  const std::vector<Case> cases = {
      {"resize", [](Canvas& c) { Resize(c, 37, 0); }, [](const Canvas& c) { return Resized(c, 37, 0); }},
      {"resize up", [](Canvas& c) { Resize(c, 150, 90); }, [](const Canvas& c) { return Resized(c, 150, 90); }},
      {"fill", [](Canvas& c) { Fill(c, 30, 30); }, [](const Canvas& c) { return Filled(c, 30, 30); }},
      {"fill empty", [](Canvas& c) { Fill(c, 0, 30); }, [](const Canvas& c) { return Filled(c, 0, 30); }},
      {"rotate 90", [](Canvas& c) { Rotate(c, 90); }, [](const Canvas& c) { return Rotated(c, 90); }},
      {"rotate 33", [](Canvas& c) { Rotate(c, 33); }, [](const Canvas& c) { return Rotated(c, 33); }},
      {"blur", [](Canvas& c) { Blur(c, 1.7); }, [](const Canvas& c) { return Blurred(c, 1.7); }},
      {"grey", [](Canvas& c) { Grayscale(c); }, [](const Canvas& c) { return Grayscaled(c); }},
      {"brightness", [](Canvas& c) { AdjustBrightness(c, -35); }, [](const Canvas& c) { return Brightened(c, -35); }},
      {"contrast", [](Canvas& c) { AdjustContrast(c, 60); }, [](const Canvas& c) { return Contrasted(c, 60); }},
  };
  std::mt19937 rng(7);
  // Built inside a lambda so that src can be const although its recorded colours are set after the
  // pixels.
  const Canvas src = [&] {
    Canvas c = randomCanvas(rng, 120, 70);
    c.bgColor = "#0F0";
    c.lastColor = "#F00";
    return c;
  }();
  const std::vector<std::uint8_t> before = bytesOf(src);
  for (const Case& k : cases) {
    // The in-place form runs on a copy, so the source reaches the other form with the pixels it
    // began with.
    Canvas copy = copyOf(src);
    k.inPlace(copy);
    const Canvas made = k.made(src);
    EXPECT_EQ(made.Width(), copy.Width()) << k.name;
    EXPECT_EQ(made.Height(), copy.Height()) << k.name;
    EXPECT_EQ(bytesOf(made), bytesOf(copy)) << k.name;
    EXPECT_EQ(made.bgColor, "#0F0") << k.name;
    EXPECT_EQ(made.lastColor, "#F00") << k.name;
    // Checked after each case, so the message names the operation that wrote to the source.
    EXPECT_EQ(bytesOf(src), before) << k.name << " changed its source";
  }
}

}  // namespace
}  // namespace tamrix::media
