// The per-pixel adjustments over rows, for callers that see an image a band at a time.
#pragma once

#include "tamrix/media/detail/resample.hpp"
#include "tamrix/media/pipeline.hpp"

namespace tamrix::media::detail {

// Grayscale, AdjustBrightness and AdjustContrast as set in `adj`, in that order, on `rows` in
// place, each pass exactly as the whole-image one: read straight, changed, stored back in the
// rows' form.
void AdjustRows(const PixelAdjustments& adj, const PixelSink& rows);

}  // namespace tamrix::media::detail
