// A second one-dimensional reader of a different kind: an edge-based scanner that follows the
// luminance along every row and every column and measures bar widths between edges rather
// than thresholding, so it keeps reading blurred bars that a threshold merges.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tamrix/media/codes/code_reader.hpp"

namespace tamrix::media::detail {

// The EAN-13 (UPC-A), EAN-8 and UPC-E codes the scanner reads in the width x height luminance
// image, each with a check digit that passes and read on at least two scan lines. Code 128 is
// left to the other readers: this scanner drops FNC4 and so misreads texts beyond ASCII.
std::vector<CodeRead> ReadEdges(std::span<const std::uint8_t> lum, int width, int height);

}  // namespace tamrix::media::detail
