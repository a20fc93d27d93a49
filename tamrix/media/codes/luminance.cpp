/*
 * Turns a canvas into grey values, and a row of such values into black and white. ThresholdRow
 * takes its cut-off from RowBlackPoint, which looks for the valley between two histogram peaks,
 * and sharpens each inner pixel against its neighbours before comparing.
 */
#include "tamrix/media/codes/luminance.hpp"

#include <array>

namespace tamrix::media::detail {

std::vector<std::uint8_t> LuminanceOf(const Canvas& c) {
  const int w = c.Width(), h = c.Height();
  std::vector<std::uint8_t> lum(std::size_t(w) * std::size_t(h));
  if (lum.empty()) return lum;
  // With 16-bit channels v * 257, ((r + 2g + b) * 255 / 262140) reduces to (r + 2g + b) / 4 of
  // the 8-bit values, and the blend (L * a + (65535 - a) * 255) / 65535 to
  // (L * a + (255 - a) * 255) / 255 of the 8-bit alpha.
  const PixelView px = c.dc.pixels();
  const std::uint8_t* base = px.data();
  const int stride = px.stride();
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* p = base + std::size_t(y) * std::size_t(stride);
    std::uint8_t* out = lum.data() + std::size_t(y) * std::size_t(w);
    for (int x = 0; x < w; ++x, p += 4) {
      const unsigned a = p[Context::kA];
      const unsigned l = (unsigned(p[Context::kR]) + 2u * p[Context::kG] + p[Context::kB]) >> 2;
      out[x] = a == 255 ? std::uint8_t(l) : std::uint8_t((l * a + (255u - a) * 255u) / 255u);
    }
  }
  return lum;
}

int RowBlackPoint(std::span<const std::uint8_t> row) {
  constexpr int kBuckets = 32;
  std::array<int, kBuckets> count{};
  for (std::uint8_t v : row) ++count[v >> 3];

  int first = 0, tallest = 0;
  for (int x = 0; x < kBuckets; ++x) {
    if (count[x] > tallest) {
      tallest = count[x];
      first = x;
    }
  }
  int second = 0;
  long long secondScore = 0;
  for (int x = 0; x < kBuckets; ++x) {
    const long long d = x - first;
    // Squared distance keeps the tallest peak's own shoulder from winning: 100 pixels 2 buckets
    // away score 400, 10 pixels 20 away score 4000.
    const long long score = count[x] * d * d;
    if (score > secondScore) {
      secondScore = score;
      second = x;
    }
  }
  int lo = first, hi = second;
  if (lo > hi) std::swap(lo, hi);
  if (hi - lo <= kBuckets / 16) return -1;

  int valley = hi - 1;
  long long best = -1;
  for (int x = hi - 1; x > lo; --x) {
    const long long from = x - lo;
    // Favours sparse buckets nearer the light peak. With peaks at 2 and 20 and nothing between,
    // bucket 14 wins (12 * 12 * 6 = 864 times tallest), giving black point 112.
    const long long score = from * from * (hi - x) * (tallest - count[x]);
    if (score > best) {
      best = score;
      valley = x;
    }
  }
  // This is the lowest luminance of the valley bucket, so a plain "less than" puts that bucket on
  // the white side.
  return valley << 3;
}

bool ThresholdRow(std::span<const std::uint8_t> row, std::vector<std::uint8_t>& out) {
  const int blackPoint = RowBlackPoint(row);
  if (blackPoint < 0) return false;
  const std::size_t w = row.size();
  out.assign(w, 255);
  if (w < 3) {
    for (std::size_t x = 0; x < w; ++x) out[x] = row[x] < blackPoint ? 0 : 255;
    return true;
  }
  for (std::size_t x = 1; x + 1 < w; ++x) {
    // Flat areas keep their value, while a thin grey bar is deepened: 120 between two 200s gives
    // 40. The result can leave 0..255, hence int.
    const int v = (4 * int(row[x]) - int(row[x - 1]) - int(row[x + 1])) / 2;
    if (v < blackPoint) out[x] = 0;
  }
  return true;
}

}  // namespace tamrix::media::detail
