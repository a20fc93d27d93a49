// Whole-image adjustments of a Canvas: resampling, cover-and-crop, rotation, Gaussian blur,
// greyscale, brightness and contrast.
//
// Each adjustment works on the straight-alpha image, builds a new drawing context on the
// result and puts it in place of the canvas's context; bgColor, lastColor and lastFont stay.
// The image-level forms take and give straight-alpha images.
#pragma once

#include "media/canvas.hpp"
#include "media/image.hpp"

namespace tamrix::media {

void Resize(Canvas& c, int w, int h);
void Fill(Canvas& c, int w, int h);
void Rotate(Canvas& c, double angle);
void Blur(Canvas& c, double sigma);
void Grayscale(Canvas& c);
void AdjustBrightness(Canvas& c, double percent);
void AdjustContrast(Canvas& c, double percent);

Image ResizeImage(const Image& img, int w, int h);
Image FillImage(const Image& img, int w, int h);
Image BlurImage(const Image& img, double sigma);

}  // namespace tamrix::media
