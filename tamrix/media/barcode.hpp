// Code 128 generation and one-dimensional barcode recognition.
//
//   auto code = tamrix::media::GenerateBarcode("TAMRIX-0042", 400, 120);
//   if (!code) return code.error().code();                 // kInvalidArgument, kTooLarge
//   auto text = tamrix::media::DecodeAll(*code);            // QR first, then 1-D symbols
//   if (!text && text.error().code() == tamrix::ErrorCode::kNotFound) { /* no code */ }
#pragma once

#include <string>
#include <string_view>

#include "tamrix/error/error.hpp"
#include "tamrix/media/canvas.hpp"

namespace tamrix::media {

// A Code 128 barcode of `content` (1 to 80 characters; U+00F1..U+00F4 stand for FNC1..FNC4),
// `width` x `height` pixels (both > 0): whole pixels per module, the code centred between white
// margins, bars over the full height. Errors (kInvalidArgument): "content length should be
// between 1 and 80 runes but got <n>", "\"<content>\" could not be encoded", "can not scale
// barcode to an image smaller than <modules>x1"; and "barcode image of <w>x<h> pixels is too
// large" beyond the largest canvas (kTooLarge).
Result<Canvas> GenerateBarcode(std::string_view content, int width, int height);

// The text of a Code 128, else an EAN-13, EAN-8 or UPC-E symbol (UPC-A as its 13-digit EAN-13
// text) found on one of the 15 rows scanned around the middle of the canvas image; the error
// "NotFoundException" (kNotFound) when none is.
Result<std::string> DecodeBarcode(const Canvas& c);

// A QR code's text if one is found, else exactly what DecodeBarcode gives.
Result<std::string> DecodeAll(const Canvas& c);

}  // namespace tamrix::media
