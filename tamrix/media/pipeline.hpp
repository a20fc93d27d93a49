// AdjustFile, BlurFile and FillFile: load an image, resize, blur (or both) or fill it if asked,
// apply the per-pixel adjustments and save it as JPEG or PNG a band of rows at a time, so that
// the whole picture is never held in memory. ApplyFileSteps: the same steps and a rotation,
// streamed where they can be and done on the whole image otherwise.
//
//   auto done = tamrix::media::ApplyFileSteps("in.jpg", "out.png", {.Rotate = 90, .Pixels = {true, 0, 20}});
//   if (done.outcome == tamrix::media::StepsOutcome::kLoadFailed) { /* done.error: Load's */ }
//
//   const tamrix::media::PixelAdjustments grey{.Grayscale = true, .Contrast = 20};
//   auto r = tamrix::media::AdjustFile("in.png", "out.jpg", grey);  // or "out.png"
//   if (r.outcome == tamrix::media::AdjustOutcome::kNotStreamed) { /* Load, adjust, Save */ }
//   r = tamrix::media::AdjustFile("in.jpg", "small.jpg", 800, 600, grey);  // resized first
//   r = tamrix::media::BlurFile("in.jpg", "soft.jpg", 3, {});               // blurred
//   r = tamrix::media::BlurFile("in.jpg", "soft.jpg", 800, 600, 2, {});     // resized, blurred
//   r = tamrix::media::FillFile("in.jpg", "thumb.jpg", 320, 180);           // covered, cropped
//
// The file written is byte for byte what Load, Resize and/or Blur or Fill (when asked), Grayscale,
// AdjustBrightness, AdjustContrast (each only when set, in that order) and Save would write.
#pragma once

#include <string_view>

#include "tamrix/error/error.hpp"

namespace tamrix::media {

struct Canvas;

// The per-pixel adjustments: Grayscale when set, then AdjustBrightness and AdjustContrast by
// their percentages when not 0.
struct PixelAdjustments {
  bool Grayscale = false;
  double Brightness = 0;
  double Contrast = 0;
};

enum class AdjustOutcome {
  kSaved,        // `out` holds the adjusted image
  kLoadFailed,   // `error` is Load's error for `src`; `out` was not touched
  kNotStreamed,  // not done: the caller should load, adjust and save the image whole
};

struct AdjustResult {
  AdjustOutcome outcome = AdjustOutcome::kNotStreamed;
  Error error;  // with kLoadFailed
};

// Streams `src` (any image Load reads) through the adjustments and the encoder Save picks for
// `out`'s name, and saves the result to `out` as Save does: JPEG at the default quality for
// names ending ".jpg" or ".jpeg" in any case, PNG for every other name. The encoded bytes are
// held until the whole image has been decoded, so a load error found on the way (damage after
// the first rows) leaves `out` untouched. Whenever saving meets a problem (no JPEG or PNG form,
// the file cannot be created or written) it returns kNotStreamed, and the whole-image path
// meets the problem again and reports it as always.
//
// PNG output is RGB only when every pixel is opaque, which is known once the last row is made:
// the rows are encoded as RGB, and at the first pixel that is not opaque the image is decoded
// and encoded again from the start as RGBA. That costs up to one more pass (time only, no
// memory) for a translucent picture, the more the later its first translucent row comes; a
// picture translucent in its first rows, or opaque, is decoded once. A 12 MP RGBA PNG with one
// translucent pixel in its last row took 657 ms against 386 ms when opaque and 372 ms with the
// pixel in its first row (the whole-image path: 649 ms), at 77 MB peak against 69 MB.
AdjustResult AdjustFile(std::string_view src, std::string_view out, const PixelAdjustments& adj);
// The same with Resize(w, h) before the adjustments, for w and h both above 0 (kNotStreamed
// otherwise): the file is what Load, Resize, the adjustments and Save would write. The rows are
// resampled as they are decoded, keeping only the rows the filter's taps still need.
AdjustResult AdjustFile(std::string_view src, std::string_view out, int w, int h, const PixelAdjustments& adj);
// The same with Blur(sigma) before the adjustments: what Load, Blur, the adjustments and Save
// would write. The column pass keeps only the rows within the blur's radius.
AdjustResult BlurFile(std::string_view src, std::string_view out, double sigma, const PixelAdjustments& adj);
// The same with Resize(w, h) and then Blur(sigma) before the adjustments, for w and h both
// above 0 (kNotStreamed otherwise): the resized rows are blurred as they are made.
AdjustResult BlurFile(std::string_view src, std::string_view out, int w, int h, double sigma,
                      const PixelAdjustments& adj);
// The same with Fill(w, h) before the adjustments, for w and h both above 0: what Load, Fill,
// the adjustments and Save would write. Only sources that Fill crops before resampling (at least
// 100 x 100, or already w x h) are streamed: the rows above and below the crop are read for
// their errors but not made into pixels where the decoder can leave that out (JPEG), the crop's
// columns are taken from each band, and the crop is resampled as it is decoded. Smaller sources
// give kNotStreamed (after the file was opened; a load error before the first row is still
// kLoadFailed).
AdjustResult FillFile(std::string_view src, std::string_view out, int w, int h, const PixelAdjustments& adj = {});

// How FileSteps sizes the picture: not at all, Resize or Fill to Width x Height.
enum class Sizing { kKeep, kResize, kFill };

// The steps of one image file, in this order: Resize or Fill (as Size says) to Width x Height,
// Blur(Blur) when Blur is above 0, Grayscale when Pixels asks for it, Rotate(Rotate) when
// Rotate is not 0, then AdjustBrightness and AdjustContrast by Pixels' percentages when not 0.
struct FileSteps {
  Sizing Size = Sizing::kKeep;
  int Width = 0, Height = 0;
  double Blur = 0;
  double Rotate = 0;
  PixelAdjustments Pixels;
};

enum class StepsOutcome {
  kSaved,       // `out` holds the image after the steps
  kLoadFailed,  // `error` is Load's error for `src`; `out` was not touched
  kSaveFailed,  // `error` is Save's error for `out`
};

struct StepsResult {
  StepsOutcome outcome = StepsOutcome::kSaved;
  Error error;  // with kLoadFailed and kSaveFailed
};

// Load(src), the steps and Save(out), with Load's and Save's errors: streamed as AdjustFile,
// BlurFile and FillFile stream them where they can, and otherwise (a rotation, a blur after
// Fill, a side not above 0, a source Fill resamples before cropping, an output the stream
// cannot write) done on the whole image. The file written is byte for byte the same either way.
[[nodiscard]] StepsResult ApplyFileSteps(std::string_view src, std::string_view out, const FileSteps& steps);

// The steps on a loaded image, in the same order.
void ApplySteps(Canvas& c, const FileSteps& steps);

}  // namespace tamrix::media
