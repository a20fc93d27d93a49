// Thumbnails of photos: decoded upright and in sRGB, shrunk while decoding where the format
// allows, resampled with Lanczos-3 to fit inside or to cover a box, and encoded.
//
//   auto t = tamrix::media::Thumbnail("portrait.jpg", {.Width = 320, .Height = 180});
//   if (!t) return t.error().code();
//   // t->Bytes: a JPEG of t->Width x t->Height; t->Orientation and t->Profile as found
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamrix/error/error.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/photo.hpp"

namespace tamrix::media {

enum class ThumbnailFit {
  kInside,  // the whole picture, as large as fits inside the box (aspect kept)
  kCover,   // exactly the box, covered and the overflow cropped, centred
};

struct ThumbnailOptions {
  int Width = 0, Height = 0;  // the box; a side of 0 follows from the other (kInside only)
  ThumbnailFit Fit = ThumbnailFit::kInside;
  ImageFormat Format = ImageFormat::kJpeg;
  std::optional<int> Quality = {};     // as Encode takes it
  bool EmbedSrgb = false;              // carry the sRGB profile in the output
  PhotoFormats Formats = kAllFormats;  // the input formats taken
};

struct ThumbnailResult {
  std::vector<std::uint8_t> Bytes;  // the encoded thumbnail
  int Width = 0, Height = 0;
  int Orientation = 1;  // as DecodePhoto found it
  std::string Profile;  // the source's profile description; "" when none
};

// The thumbnail of the photo in `data`. Errors: "thumbnail: ..." (kInvalidArgument) for a box
// without a usable size (both sides 0 or a side below 0, or a side 0 with kCover), then
// "thumbnail: WxH is above the limit of N pixels" (kTooLarge) for an output beyond MaxPixels()
// (a small picture enlarged to a huge box), then DecodePhoto's and Encode's.
Result<ThumbnailResult> Thumbnail(std::span<const std::uint8_t> data, const ThumbnailOptions& options);
// The same for the file at `path`, with Load's errors for finding and reading it.
Result<ThumbnailResult> Thumbnail(std::string_view path, const ThumbnailOptions& options);

// The size a w x h picture takes inside a box of bw x bh (a side 0: from the other), at least
// 1 x 1; exactly the box for kCover.
struct ThumbnailSize {
  int Width = 0, Height = 0;
};
ThumbnailSize FitSize(int w, int h, int bw, int bh, ThumbnailFit fit);

}  // namespace tamrix::media
