// The CMYK samples of a TIFF file as they are stored, for conversion through the file's own
// profile instead of the decoder's fixed CMYK conversion.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "tamrix/error/error.hpp"
#include "tamrix/media/context.hpp"

namespace tamrix::media::detail {

// The first directory's pixels, 4 bytes of ink a pixel (C, M, Y, K; 255 = full ink) in stored
// row order (16-bit samples made 8-bit), when it is an 8 or 16-bit CMYK image in strips with
// contiguous samples and nothing else; nothing for every other kind of TIFF (which the decoder reads as it always
// does). Errors: the decoder's size limits ("tiff: image of ... is too large") and libtiff's message for damaged strips
// ("tiff: ...", kCorrupt).
Result<std::optional<Context>> ReadTiffCmyk(std::span<const std::uint8_t> data);

}  // namespace tamrix::media::detail
