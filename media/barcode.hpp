// Code 128 generation and one-dimensional barcode recognition.
#pragma once

#include <string>
#include <string_view>

#include "error/error.hpp"
#include "media/canvas.hpp"

namespace tamrix::media {

// A Code 128 barcode of `content`, `width` x `height` pixels (both > 0).
Result<Canvas> GenerateBarcode(std::string_view content, int width, int height);

// The text of a Code 128, EAN-13, EAN-8 or UPC-E symbol found in the canvas image.
Result<std::string> DecodeBarcode(const Canvas& c);

// A QR code's text if one is found, else exactly what DecodeBarcode gives.
Result<std::string> DecodeAll(const Canvas& c);

}  // namespace tamrix::media
