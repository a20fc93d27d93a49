// ExtractPalette: the dominant colours of a canvas, by 4-bit levels of a 100x100 sample grid.
#pragma once

#include <string>
#include <vector>

#include "media/canvas.hpp"

namespace tamrix::media {

struct ColorCount {
  media::Color Color;  // the opaque colour of the entry's levels
  std::string Hex;     // "#RRGGBB"
  int Count = 0;       // samples in the entry
};

// At most n entries, largest count first.
std::vector<ColorCount> ExtractPalette(const Canvas& c, int n);

}  // namespace tamrix::media
