// Placeholder until loading and saving land.
#include "media/canvas.hpp"
#include "media/util.hpp"
namespace tamrix::media {
// An empty bg leaves the new image transparent black.
Canvas New(int width, int height, std::string_view bg) {
  Canvas c(Context(width, height));
  if (!bg.empty()) {
    c.bgColor = std::string(bg);
    // The colour has to be set before clear(), which fills with the context's current colour.
    SetColor(c, bg);
    c.dc.clear();
  }
  return c;
}
// Copies the pixels, so drawing on the canvas leaves img unchanged.
Canvas Wrap(const Image& img) { return Canvas(Context::fromImage(img)); }
Result<Canvas> Load(std::string_view) { return Fail("image loading is not built yet"); }
Result<void> Save(const Canvas&, std::string_view, std::optional<int>) { return Fail("image saving is not built yet"); }
}  // namespace tamrix::media
