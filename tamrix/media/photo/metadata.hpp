// The EXIF and ICC payloads of a JPEG or PNG file, read from its bytes by walking its segments
// or chunks, without decoding any pixel. Bounded: a profile over kMaxProfileBytes is refused,
// and nothing outside the given bytes is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "tamrix/error/error.hpp"
#include "tamrix/media/codec/photo_metadata.hpp"

namespace tamrix::media::detail {

// The largest embedded profile the photo path takes, like other oversized metadata.
inline constexpr std::size_t kMaxProfileBytes = std::size_t(4) << 20;

// The size a JPEG frame header declares; 0 x 0 when none was found before the first scan.
struct JpegFrame {
  int width = 0, height = 0;
};

// JPEG: the first APP1 "Exif" segment and the APP2 "ICC_PROFILE" chunks, put back together in
// their order, up to the first scan, and the frame's size. Errors: "icc: ..." for chunks that do
// not make one profile (kCorrupt) or a profile above the limit (kTooLarge).
Result<void> ReadJpegMetadata(std::span<const std::uint8_t> jpeg, PhotoMetadata& out, JpegFrame& frame);

// PNG: the eXIf chunk and the iCCP chunk's profile, inflated; chunks whose CRC does not match
// are passed over, as the decoder passes over damaged ancillary chunks. Errors: "icc: ..." for
// a profile that does not inflate (kCorrupt) or is above the limit (kTooLarge).
Result<void> ReadPngMetadata(std::span<const std::uint8_t> png, PhotoMetadata& out);

}  // namespace tamrix::media::detail
