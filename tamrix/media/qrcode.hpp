// QR code generation and recognition.
//
//   auto qr = tamrix::media::GenerateQRCode("https://example.com", 256);
//   if (!qr) return qr.error().code();                     // kInvalidArgument, kTooLarge
//   auto text = tamrix::media::DecodeQRCode(*qr);           // "https://example.com"
//   if (!text && text.error().code() == tamrix::ErrorCode::kNotFound) { /* no code */ }
#pragma once

#include <string>
#include <string_view>

#include "tamrix/error/error.hpp"
#include "tamrix/media/canvas.hpp"

namespace tamrix::media {

// A square QR code of `content` (UTF-8 bytes; level M, the smallest version that holds it, a
// quiet zone of 4 modules), opaque black on white. `size` is the side in pixels, raised to the
// side in modules S if smaller; a negative size is pixels per module (side -size * S). Errors:
// "no data to encode" (kInvalidArgument); "content too long to encode", "length too long to be
// represented" and "qr code image of <n>x<n> pixels is too large" beyond the largest canvas
// (kTooLarge).
Result<Canvas> GenerateQRCode(std::string_view content, int size);

// The text of a QR code found in the canvas image (transparent pixels read as white), or the
// reader's error: "NotFoundException" (kNotFound), or a text beginning "FormatException" or
// "ChecksumException" for a symbol found but unreadable (kCorrupt).
Result<std::string> DecodeQRCode(const Canvas& c);

}  // namespace tamrix::media
