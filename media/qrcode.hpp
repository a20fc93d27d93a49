// QR code generation and recognition.
#pragma once

#include <string>
#include <string_view>

#include "error/error.hpp"
#include "media/canvas.hpp"

namespace tamrix::media {

// A square QR code of `content`; `size` is the side in pixels (a negative size is pixels per
// module).
Result<Canvas> GenerateQRCode(std::string_view content, int size);

// The text of a QR code found in the canvas image, or the reader's error.
Result<std::string> DecodeQRCode(const Canvas& c);

}  // namespace tamrix::media
