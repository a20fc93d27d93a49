// Canvas creation: a blank canvas with an optional background colour, and a canvas over an image.
#include "tamrix/media/canvas.hpp"

#include <string>
#include <utility>

#include "tamrix/media/util.hpp"

namespace tamrix::media {

Canvas New(int width, int height, std::string_view bg) {
  Canvas c(Context(width, height));
  if (!bg.empty()) {
    c.bgColor = std::string(bg);
    SetColor(c, bg);
    c.dc.clear();
  }
  return c;
}

Canvas Wrap(const Image& img) { return Canvas(Context::fromImage(img)); }

}  // namespace tamrix::media
