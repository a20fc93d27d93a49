// The photo-like test picture the benchmarks share when no real photo is at hand.
#pragma once

#include <cstdint>

#include "tamrix/media/image.hpp"

namespace tamrix::bench {

// A w x h opaque picture of smooth colour ramps with grain, which compresses and filters like a
// camera picture rather than like flat colour. Deterministic.
inline media::Image MakePhoto(int w, int h) {
  media::Image m(w, h, media::AlphaMode::Straight);
  std::uint32_t s = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      s = s * 1664525u + 1013904223u;
      std::uint8_t* p = m.at(x, y);
      p[0] = std::uint8_t(x * 200 / w + (s >> 28));
      p[1] = std::uint8_t(y * 200 / h + (s >> 27 & 15));
      p[2] = std::uint8_t((x + y) * 100 / (w + h) + (s >> 24 & 15));
      p[3] = 255;
    }
  return m;
}

}  // namespace tamrix::bench
