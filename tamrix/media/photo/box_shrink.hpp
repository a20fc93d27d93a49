// Shrinking a picture by a whole factor, each output pixel the mean of a k x k block: the cheap
// first step of a strong downscale, leaving the Lanczos pass at most about twice the target.
#pragma once

#include "tamrix/error/error.hpp"
#include "tamrix/media/context.hpp"

namespace tamrix::media::detail {

// The picture shrunk by `k` (>= 2): ceil(w / k) x ceil(h / k), each pixel the rounded mean of
// its block's premultiplied channels (the blocks of the last row and column may be smaller).
// Fails only when the new image cannot be allocated.
Result<Context> BoxShrink(const Context& src, int k);

// The largest whole factor that keeps a w x h picture at least twice outW x outH; 1 for none.
int BoxFactor(int w, int h, int outW, int outH);

}  // namespace tamrix::media::detail
