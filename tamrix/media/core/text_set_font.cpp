// SetFont: a canvas's face and font height from the font registry.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/text.hpp"
#include "tamrix/media/text/registry.hpp"

namespace tamrix::media {

Result<void> SetFont(Canvas& c, double size, const std::vector<std::string>& names) {
  auto face = detail::RegisteredFace(size, names);
  if (!face) return Fail(std::move(face.error()));
  c.lastFont = *face;
  c.dc.setFontFace(std::move(*face));
  return {};
}

}  // namespace tamrix::media
