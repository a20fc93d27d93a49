// The per-pixel adjustments over rows, and Fill's crop, for callers that see an image a band at
// a time.
#pragma once

#include "tamrix/media/ops/resample.hpp"

namespace tamrix::media::detail {

// The per-pixel adjustments to make: Grayscale when set, then AdjustBrightness and
// AdjustContrast by their percentages when not 0.
struct RowAdjustments {
  bool grayscale = false;
  double brightness = 0;
  double contrast = 0;
};

// Grayscale, AdjustBrightness and AdjustContrast as set in `adj`, in that order, on `rows` in
// place, each pass exactly as the whole-image one: read straight, changed, stored back in the
// rows' form.
void AdjustRows(const RowAdjustments& adj, const PixelSink& rows);

// How Fill(w, h) covers w x h with an sw x sh image when it crops first (sources of at least
// 100 x 100, or already of the size asked): the window x, y, cw x ch of the source, resampled to
// outW x outH. `cropFirst` is false when Fill resamples first, or makes an image without pixels.
struct FillCrop {
  bool cropFirst = false;
  int x = 0, y = 0, cw = 0, ch = 0;
  int outW = 0, outH = 0;
};
FillCrop FillCropOf(int sw, int sh, int w, int h);

}  // namespace tamrix::media::detail
