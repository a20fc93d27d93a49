// Helper of the image-analysis tests: a canvas painted pixel by pixel from straight colours.
#pragma once

#include <cstdint>
#include <functional>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/image.hpp"

namespace tamrix::media::test {

// A canvas whose pixel (x, y) is the straight colour f(x, y), opaque or translucent.
inline Canvas paint(int w, int h, const std::function<Color(int, int)>& f) {
  Image img(w, h, AlphaMode::Straight);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Color c = f(x, y);
      std::uint8_t* p = img.at(x, y);
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
    }
  return Wrap(img);
}

}  // namespace tamrix::media::test
