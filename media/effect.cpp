// Placeholder until the adjustments land.
#include "media/effect.hpp"

namespace tamrix::media {
// Leaves the canvas as it is, whatever size is given.
void Resize(Canvas&, int, int) {}
void Fill(Canvas&, int, int) {}
void Rotate(Canvas&, double) {}
void Blur(Canvas&, double) {}
void Grayscale(Canvas&) {}
void AdjustBrightness(Canvas&, double) {}
void AdjustContrast(Canvas&, double) {}
// Returns a copy with the input's own size and pixels; the two numbers have no effect.
Image ResizeImage(const Image& img, int, int) { return img; }
Image FillImage(const Image& img, int, int) { return img; }
Image BlurImage(const Image& img, double) { return img; }
}  // namespace tamrix::media
