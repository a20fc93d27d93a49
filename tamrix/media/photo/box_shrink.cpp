/*
 * Picks a whole shrink factor from the source and target sizes, and averages blocks of pixels by
 * such a factor. Bands of output rows run in parallel; each source row is read left to right into
 * per-column sums, which become one output row once the block's last source row is in.
 */
#include "tamrix/media/photo/box_shrink.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tamrix/media/base/parallel.hpp"
#include "tamrix/media/codec/codec.hpp"

namespace tamrix::media::detail {

int BoxFactor(int w, int h, int outW, int outH) {
  if (outW <= 0 || outH <= 0) return 1;
  // The tighter side decides: 4000 x 3000 for 500 x 300 gives min(4, 5) = 4.
  return std::max(1, std::min(w / (2 * outW), h / (2 * outH)));
}

Result<Context> BoxShrink(const Context& src, int k) {
  const int w = src.width(), h = src.height();
  const int ow = (w + k - 1) / k, oh = (h + k - 1) / k;
  auto out = MakeContext(ow, oh);
  if (!out) return out;
  const PixelView in = src.pixels();
  auto dst = out->writePixels();
  ParallelFor(oh, std::size_t(w) * std::size_t(h), [&](int begin, int end) {
    // Allocated per band, so bands share no sums.
    std::vector<std::uint32_t> sums(std::size_t(ow) * 4);
    for (int oy = begin; oy < end; ++oy) {
      std::fill(sums.begin(), sums.end(), 0);
      const int y0 = oy * k, y1 = std::min(h, y0 + k);
      for (int y = y0; y < y1; ++y) {
        const std::uint8_t* row = in.row(y);
        for (int ox = 0; ox < ow; ++ox) {
          std::uint32_t* s = &sums[std::size_t(ox) * 4];
          const int x1 = std::min(w, (ox + 1) * k);
          for (int x = ox * k; x < x1; ++x) {
            const std::uint8_t* p = row + std::size_t(x) * 4;
            s[0] += p[0];
            s[1] += p[1];
            s[2] += p[2];
            s[3] += p[3];
          }
        }
      }
      std::uint8_t* o = dst.row(oy);
      for (int ox = 0; ox < ow; ++ox) {
        // Edge blocks count only their real pixels: w = 10, k = 4 leaves a last column 2 wide.
        // Rounding the size up keeps n above 0.
        const std::uint32_t n = std::uint32_t((y1 - y0) * (std::min(w, (ox + 1) * k) - ox * k));
        for (int c = 0; c < 4; ++c)
          o[std::size_t(ox) * 4 + std::size_t(c)] =
              std::uint8_t((sums[std::size_t(ox) * 4 + std::size_t(c)] + n / 2) / n);
      }
    }
  });
  return out;
}

}  // namespace tamrix::media::detail
