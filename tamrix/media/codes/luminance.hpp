// Luminance images for the code readers: one 8-bit value per canvas pixel, blended over white,
// and the per-row global-histogram thresholding used by the one-dimensional scan.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tamrix/media/canvas.hpp"

namespace tamrix::media::detail {

// The luminance of every pixel of the canvas image, row by row (width * height bytes):
// (r + 2g + b) / 4 of the premultiplied channels, blended over white by alpha, so that
// transparent pixels read as white.
std::vector<std::uint8_t> LuminanceOf(const Canvas& c);

// The black point of one row of luminances from its 32-bucket histogram, or -1 when the two
// peaks lie no more than 2 buckets apart (too little contrast to read).
int RowBlackPoint(std::span<const std::uint8_t> row);

// Thresholds one row: out[x] is 0 (black) or 255 (white). A pixel between its neighbours is
// black when (4 * its luminance - left - right) / 2 is below the black point; the first and last
// pixels stay white (rows narrower than 3 pixels compare each luminance with the black point).
// Returns false, leaving `out` unspecified, when the row has too little contrast.
bool ThresholdRow(std::span<const std::uint8_t> row, std::vector<std::uint8_t>& out);

}  // namespace tamrix::media::detail
