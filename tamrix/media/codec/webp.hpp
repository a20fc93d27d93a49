// WebP: recognising the container, decoding the first frame (of an animation too) straight
// into a context with the file's EXIF and ICC chunks, and lossy encoding from a context.
//
// For the opt-in photo path only: DecodeImage, Load and Decode do not read WebP.
#pragma once

#include <cstdint>
#include <span>

#include "tamrix/error/error.hpp"
#include "tamrix/media/codec/codec.hpp"
#include "tamrix/media/codec/photo_metadata.hpp"
#include "tamrix/media/context.hpp"

namespace tamrix::media::detail {

// True for a RIFF file of form "WEBP".
bool IsWebP(std::span<const std::uint8_t> data);

// The first frame on the file's canvas (transparent outside the frame of an animation). The
// canvas size is checked against the limits before anything is allocated. Errors: "unexpected
// EOF" (kCorrupt) for a cut file, "webp: ..." with kCorrupt, kUnsupported or kTooLarge. `meta`,
// when given, receives the EXIF (from its TIFF header on) and ICCP payloads.
//
// A `shrink` of 2, 4 or 8 (other values count as 1) scales the picture down while it is
// decoded (libwebp's area-averaging rescaler) to ceil(width / shrink) x ceil(height / shrink),
// for a still image or an animation whose first frame covers the canvas; any other first frame
// comes at full size, so callers check the size they got.
Result<Context> DecodeWebP(std::span<const std::uint8_t> data, PhotoMetadata* meta, int shrink = 1);

// The quality Encode uses for WebP when none is given (the one libwebp's own tools use).
inline constexpr int kWebPDefaultQuality = 75;

// Lossy WebP at `quality` (clamped to 0..100), with losslessly packed alpha when some pixel is
// not opaque. Sides above 16383 pixels fail with "webp: image is too large to encode".
Result<void> EncodeWebP(const Context& dc, int quality, ByteSink out);

}  // namespace tamrix::media::detail
