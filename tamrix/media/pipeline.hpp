// AdjustFile: load an image, apply the per-pixel adjustments and save it as JPEG a band of rows
// at a time, so that the whole picture is never held in memory.
//
//   const tamrix::media::PixelAdjustments grey{.Grayscale = true, .Contrast = 20};
//   auto r = tamrix::media::AdjustFile("in.png", "out.jpg", grey);
//   if (r.outcome == tamrix::media::AdjustOutcome::kNotStreamed) { /* Load, adjust, Save */ }
//
// The file written is byte for byte what Load, Grayscale, AdjustBrightness, AdjustContrast
// (each only when set, in that order) and Save would write.
#pragma once

#include <string_view>

#include "tamrix/error/error.hpp"

namespace tamrix::media {

// The per-pixel adjustments: Grayscale when set, then AdjustBrightness and AdjustContrast by
// their percentages when not 0.
struct PixelAdjustments {
  bool Grayscale = false;
  double Brightness = 0;
  double Contrast = 0;
};

enum class AdjustOutcome {
  kSaved,        // `out` holds the adjusted image
  kLoadFailed,   // `error` is Load's error for `src`; `out` was not created
  kNotStreamed,  // nothing was changed: the caller should load, adjust and save the image whole
};

struct AdjustResult {
  AdjustOutcome outcome = AdjustOutcome::kNotStreamed;
  Error error;  // with kLoadFailed
};

// Streams `src` (any image Load reads) through the adjustments into `out`, saved as Save saves
// JPEG names at the default quality. Only for an `out` that ends ".jpg" or ".jpeg", does not
// exist yet and whose directory does; and whenever saving meets a problem (the file cannot be
// created or written), the partial file is removed and kNotStreamed returned, so that the
// whole-image path reports the problem as it always does. A load error found on the way
// (damage after the first rows) removes the partial file as well.
AdjustResult AdjustFile(std::string_view src, std::string_view out, const PixelAdjustments& adj);

}  // namespace tamrix::media
