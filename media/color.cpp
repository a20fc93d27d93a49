// Placeholder until the palette lands.
#include "media/color.hpp"
namespace tamrix::media {
std::vector<ColorCount> ExtractPalette(const Canvas&, int) { return {}; }
}  // namespace tamrix::media
