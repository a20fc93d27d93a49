// Whole-image adjustments of a Canvas: resampling, cover-and-crop, rotation, Gaussian blur,
// greyscale, brightness and contrast.
//
//   // given: tamrix::media::Canvas c;
//   tamrix::media::Resize(c, 800, 0);  // 800 wide, height kept in proportion
//   tamrix::media::Rotate(c, 90);
//   tamrix::media::Blur(c, 1.5);
//   tamrix::media::AdjustContrast(c, 20);
//
// Nothing here fails: out-of-range arguments are clamped or give an empty image, as each
// function says.
//
// Each adjustment reads the canvas image as straight alpha (a stored channel S of alpha A
// becomes floor(S * 255 / A)), computes a new image, builds a fresh drawing context on it and
// puts that in place of the canvas's context, even when nothing changed: the drawing state is
// back at its defaults, while bgColor, lastColor and lastFont stay. Values are made bytes by
// adding 0.5, dropping the fraction and clamping to 0..255. Rows are spread over worker
// threads; the result does not depend on their number. Sizes are kept within
// Context::kMaxSide. The image-level forms take straight or premultiplied images and give
// straight ones.
#pragma once

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/image.hpp"

namespace tamrix::media {

// Lanczos-3 resampling to w x h, rows first, a pass skipped when its size does not change.
// One side 0: computed from the other to keep the aspect ratio. Both 0, a negative side or an
// empty canvas: 0 x 0. The same size: a plain copy.
void Resize(Canvas& c, int w, int h);
// Exactly w x h, covering the box and cropping the overflow, centred: sources of at least
// 100 x 100 are cropped to the box's aspect first and then resampled, smaller ones resampled
// first and then cropped. A side not above 0 or an empty canvas: 0 x 0.
void Fill(Canvas& c, int w, int h);
// Turns the picture counter-clockwise by `angle` degrees. Right angles move pixels; other
// angles enlarge the image to hold the turned picture, sampled bilinearly, with the uncovered
// area transparent. A non-finite angle changes nothing.
void Rotate(Canvas& c, double angle);
// Gaussian blur with radius ceil(3 sigma), no taps beyond the edges. sigma <= 0 (or not
// finite): a plain copy.
void Blur(Canvas& c, double sigma);
// Red, green and blue become the BT.601 luma; alpha stays.
void Grayscale(Canvas& c);
// Adds 255 * percent / 100 to red, green and blue; percent limited to -100..100.
void AdjustBrightness(Canvas& c, double percent);
// Stretches (percent > 0) or flattens (percent < 0) red, green and blue around the middle;
// percent limited to -100..100; 100 thresholds at 128, -100 gives 128 everywhere.
void AdjustContrast(Canvas& c, double percent);

// Each adjustment as a new canvas made from an unchanged `c`: the pixels the in-place form above
// gives a copy of `c`, read straight from `c` (no copy of it is made first), with `c`'s bgColor,
// lastColor and lastFont.
Canvas Resized(const Canvas& c, int w, int h);
Canvas Filled(const Canvas& c, int w, int h);
Canvas Rotated(const Canvas& c, double angle);
Canvas Blurred(const Canvas& c, double sigma);
Canvas Grayscaled(const Canvas& c);
Canvas Brightened(const Canvas& c, double percent);
Canvas Contrasted(const Canvas& c, double percent);

// Resize, Fill and Blur of an image.
Image ResizeImage(const Image& img, int w, int h);
Image FillImage(const Image& img, int w, int h);
Image BlurImage(const Image& img, double sigma);

}  // namespace tamrix::media
