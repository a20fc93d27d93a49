// The readers behind code recognition: a QR code reader over the hybrid-thresholded luminance
// image, and the one-dimensional row scan that feeds selected, thresholded rows to a barcode
// reader. Errors carry the reader's texts: "NotFoundException", or texts beginning
// "FormatException" or "ChecksumException" for a symbol found but unreadable.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamrix/error/error.hpp"

namespace tamrix::media::detail {

inline constexpr std::string_view kNotFound = "NotFoundException";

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

}  // namespace tamrix::media::detail
