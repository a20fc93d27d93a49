// DecodePhoto for callers that resample before they convert colour (the thumbnails): an RGB or
// grey profile is handed back instead of applied, so that only the small result is converted.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "tamrix/error/error.hpp"
#include "tamrix/media/photo.hpp"
#include "tamrix/media/photo/icc.hpp"

namespace tamrix::media::detail {

// DecodePhoto, except that a profile that fits context pixels goes to `pending` (when not null)
// and the pixels stay as stored; CMYK samples are converted as DecodePhoto converts them.
Result<Photo> DecodePhotoLeavingColour(std::span<const std::uint8_t> data, const PhotoOptions& options,
                                       std::optional<IccProfile>* pending);

}  // namespace tamrix::media::detail
