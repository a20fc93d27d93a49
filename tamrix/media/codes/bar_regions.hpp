// Where a picture may hold the bars of a one-dimensional symbol, found from the luminance
// gradient alone, without reading anything: areas whose gradient keeps one direction, changes
// sign along it (bars and spaces in turn) and is strong enough. Blurred bars that no threshold or
// edge scanner can read still show this way; what the areas hold is left to a reader.
#pragma once

#include <vector>

#include "tamrix/media/codes/code_reader.hpp"

namespace tamrix::media::detail {

// An area that may hold bars: the smallest box around it, and the direction across its bars
// (a unit vector, the gradient's main direction).
struct BarRegion {
  Box box;
  float ux = 1, uy = 0;
};

// The areas of bars in the picture, the strongest first, at most `most` of them; an area must
// span at least `minLength` pixels across its bars.
std::vector<BarRegion> FindBarRegions(LumImage img, int most, int minLength = 48);

}  // namespace tamrix::media::detail
