// AVIF: encoding a context through libavif (an AV1 still image in 8-bit YUV 4:2:0, sRGB code
// points, full range), with a losslessly coded alpha plane when some pixel is not opaque.
#pragma once

#include "tamrix/error/error.hpp"
#include "tamrix/media/codec/codec.hpp"
#include "tamrix/media/context.hpp"

namespace tamrix::media::detail {

// The quality Encode uses for AVIF when none is given.
inline constexpr int kAvifDefaultQuality = 60;

// The AV1 quantizer (0 lossless .. 63) that a quality of 0..100 (clamped) stands for.
int AvifQuantizer(int quality);

// The encoded file at `quality`, at the encoder's speed 6, on up to 8 threads. Errors: "avif:
// invalid image size WxH" (kInvalidArgument) for an empty image, "avif: <libavif's message>".
Result<void> EncodeAvif(const Context& dc, int quality, ByteSink out);

}  // namespace tamrix::media::detail
