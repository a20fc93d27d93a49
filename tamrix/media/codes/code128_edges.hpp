// An edge-based Code 128 reader of our own, for bars that are too blurred for a threshold:
// the edges are the extremes of the luminance slope along a line, placed to a fraction of a
// pixel, and each symbol is told by the distances between edges of the same kind (bar start to
// bar start, bar end to bar end), which blur and ink spread leave nearly unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tamrix/media/codes/code_search.hpp"

namespace tamrix::media::detail {

// A Code 128 symbol read on one line of luminances: its text (ISO 8859-1 characters as UTF-8,
// function characters dropped) and where on the line it starts and ends.
struct LineRead {
  std::string text;
  float begin = 0, end = 0;
};

// The Code 128 symbol on `line` read left to right, when its start and stop patterns, quiet
// zones and check symbol are all there. Symbols using FNC2, FNC3, FNC1 away from the first
// position or two FNC4 in a row are not returned.
std::optional<LineRead> ReadCode128Line(std::span<const std::uint8_t> line);

// The Code 128 codes read on every row and column of the image, in both directions, each
// read on at least two lines with the same text.
std::vector<CodeRead> ReadCode128Edges(LumImage img);

}  // namespace tamrix::media::detail
