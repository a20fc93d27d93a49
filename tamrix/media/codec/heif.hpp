// HEIF: recognising HEIC and AVIF files, and decoding their primary image through libheif
// into a context, turned upright by the container's own rotation and mirroring, with the
// file's EXIF block and ICC profile.
//
// For the opt-in photo path only: DecodeImage, Load and Decode do not read HEIF.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "tamrix/error/error.hpp"
#include "tamrix/media/codec/photo_metadata.hpp"
#include "tamrix/media/context.hpp"

namespace tamrix::media::detail {

// True for an ISO media file whose "ftyp" box names a HEIF brand (HEIC, AVIF and their image
// sequences).
bool IsHeif(std::span<const std::uint8_t> data);

// The primary image, with the container's irot/imir/clap applied (so `meta` gets
// orientedByContainer), converted to 8 bits a channel; the stored and the displayed size are
// both checked against the limits before any pixel is decoded. Errors: "unexpected EOF"
// (kCorrupt) for a cut file, "heif: ..." with kCorrupt, kUnsupported or kTooLarge. `meta`,
// when given, receives the EXIF block from its TIFF header on and an ICC profile (none when
// the file describes its colours by code points only).
//
// With minWidth and minHeight above 0, the smallest thumbnail stored beside the primary image
// whose displayed size is at least that both ways (and no larger than the primary image) is
// decoded instead, when there is one that shows the picture as the primary image does (turned
// and mirrored alike, the same colour profile, the same proportions) and it decodes (the
// metadata stay the primary image's); callers check the size they got.
Result<Context> DecodeHeif(std::span<const std::uint8_t> data, PhotoMetadata* meta, int minWidth = 0,
                           int minHeight = 0);

// The displayed size of the primary image (as DecodeHeif decodes it whole), from the boxes
// alone; the errors DecodeHeif gives before decoding.
Result<std::pair<int, int>> HeifSize(std::span<const std::uint8_t> data);

}  // namespace tamrix::media::detail
