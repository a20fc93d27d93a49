// Turning a decoded picture upright from its EXIF orientation (1 to 8): mirrored, turned by a
// right angle, or both. Orientations 5 to 8 swap the width and the height.
#pragma once

#include "tamrix/error/error.hpp"
#include "tamrix/media/context.hpp"

namespace tamrix::media::detail {

// The picture stored with `orientation` as it is meant to be seen; values outside 2..8 give a
// copy. Fails only when the new image cannot be allocated ("out of memory", kTooLarge).
Result<Context> Orient(const Context& stored, int orientation);

// True for the orientations that swap the sides (5 to 8).
inline bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

}  // namespace tamrix::media::detail
