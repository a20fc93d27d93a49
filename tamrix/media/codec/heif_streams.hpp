// HEIF coded streams checked from the file's bytes before libheif decodes them: libheif checks
// the size the container gives an image, but its decoders allocate for the size the stream's own
// parameter sets declare (HEVC SPS, AV1 sequence header), which a damaged or hostile file can
// make far larger. The checks read the boxes themselves (meta: iinf, iloc, idat, iref, iprp),
// as libheif 1.15 reads them where it departs from their layout (iloc field sizes, iref
// sizes, idat's extent), each read bounded by the bytes that are there; so does the
// comparison of two images' turns, which libheif applies without telling.
#pragma once

#include <cstdint>
#include <span>

#include "tamrix/error/error.hpp"

namespace tamrix::media::detail {

// The largest picture a coded stream may declare for an image whose container size is `side`:
// HEVC codes whole minimum coding blocks (at most 64 pixels a side, the largest coding tree
// block) and crops the padding away, so a sound stream is never more than 63 pixels wider or
// higher than its image; AV1 is given the same margin for its superblocks.
std::int64_t CodedSideBound(std::int64_t side);

// Checks image `item` of the HEIF file `file` and everything decoding it decodes: its grid
// tiles and other derived inputs, and its auxiliary images (alpha). Each coded stream's
// declared size must pass the limits and fit its image's size (CodedSideBound); each grid tile
// must fit the grid it is placed in, each other input and auxiliary image the image it serves;
// a grid's or overlay's canvas must fit its image, and derived images are made from images
// only (libheif 1.15 asserts otherwise). Errors: the limits' kTooLarge errors, "heif: ..."
// with kCorrupt for what does not fit, an image without a size (ispe), a parameter set that
// does not parse, or an item's extents naming more bytes than the file holds.
Result<void> CheckHeifStreams(std::span<const std::uint8_t> file, std::uint32_t item);

// Whether images `a` and `b` of `file` are turned (irot) and mirrored (imir) alike.
bool SameHeifTransforms(std::span<const std::uint8_t> file, std::uint32_t a, std::uint32_t b);

}  // namespace tamrix::media::detail
