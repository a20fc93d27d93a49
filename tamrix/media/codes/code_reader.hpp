// The readers behind code recognition: a QR code reader over the hybrid-thresholded luminance
// image, and the one-dimensional row scan that feeds selected, thresholded rows to a barcode
// reader. Errors carry the reader's texts: "NotFoundException", or texts beginning
// "FormatException" or "ChecksumException" for a symbol found but unreadable.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamrix/error/error.hpp"
#include "tamrix/media/decode.hpp"

namespace tamrix::media::detail {

inline constexpr std::string_view kNotFound = "NotFoundException";

// A width x height luminance image.
struct LumImage {
  std::span<const std::uint8_t> lum;
  int width = 0, height = 0;
};

// The text of a QR code in the width x height luminance image.
Result<std::string> ReadQRCode(std::span<const std::uint8_t> lum, int width, int height);

// The one-dimensional families a row scan can look for.
enum class LinearFamily { Code128, EanUpc };

// The row numbers a one-dimensional scan visits in an image `height` rows high, in order:
// outward from the middle in steps of max(1, height / 32), at most 15, stopping at the first
// row outside the image.
std::vector<int> ScanRows(int height);

// The text of the first symbol of `family` read from the rows of ScanRows, each thresholded on
// its own and read left to right, then right to left; "NotFoundException" when no row yields one.
Result<std::string> ReadLinear(std::span<const std::uint8_t> lum, int width, int height, LinearFamily family);

// Where a code was read: the smallest box, in pixels of the image read (both ends included),
// around the points the reader reported.
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The smallest box around four corners.
inline Box BoxAround(const std::array<CodePoint, 4>& corners) {
  Box b{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const CodePoint& p : corners) {
    b.x0 = std::min(b.x0, p.x), b.x1 = std::max(b.x1, p.x);
    b.y0 = std::min(b.y0, p.y), b.y1 = std::max(b.y1, p.y);
  }
  return b;
}

// The corners of a box, clockwise from the top left.
inline std::array<CodePoint, 4> CornersOf(const Box& b) {
  return {CodePoint{b.x0, b.y0}, CodePoint{b.x1, b.y0}, CodePoint{b.x1, b.y1}, CodePoint{b.x0, b.y1}};
}

// A code read by one of the readers. `first` marks reads of the first (default) passes, which
// win over later searches that read the same symbol differently.
struct CodeRead {
  DecodedCode code;
  Box box;
  bool first = false;
};

// ReadLinear's read with its symbology and where it lies (the row it was read on).
Result<CodeRead> ReadLinearCode(std::span<const std::uint8_t> lum, int width, int height, LinearFamily family);

// Every QR code that DecodeQRCode's search finds in the image, readable ones only.
std::vector<CodeRead> ReadQRCodes(std::span<const std::uint8_t> lum, int width, int height);

// The one-dimensional codes (Code 128, EAN-13, EAN-8, UPC-E) on the rows of an image that is
// already black (0) and white (255) row by row, every row read in both directions, at most one
// in each band of 96 rows; a code counts only when at least two rows give the same text.
std::vector<CodeRead> ReadThresholdedRows(std::span<const std::uint8_t> bw, int width, int height);

// The platform reader's own full search of a luminance image: QR codes with more effort, turned
// and at smaller scales, and one-dimensional codes on many rows, turned, both with the reader's
// own thresholding. `maxCodes` bounds how many QR codes are looked for; one-dimensional codes
// are looked for one along the rows and one along the columns.
std::vector<CodeRead> ReadFullSearch(std::span<const std::uint8_t> lum, int width, int height, int maxCodes);

}  // namespace tamrix::media::detail
