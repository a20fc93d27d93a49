// Placeholder until colour strings land.
#include "media/util.hpp"
#include "media/canvas.hpp"
namespace tamrix::media {
Color ParseColor(std::string_view) { return {}; }
std::string RandColor() { return "#000000FF"; }
void SetColor(Canvas& c, std::string_view hex) { c.lastColor = std::string(hex); }
}  // namespace tamrix::media
