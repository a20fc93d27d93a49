/*
 * Turns image bytes into an encoded thumbnail: decode, shrink, resample, convert colour, encode.
 * The decoder gets the wanted box as a hint, while the final size is worked out from the picture's
 * original dimensions. Shrinking by whole blocks comes before the fine resampling to bound its
 * cost, and a profile the decoder hands back is applied to the small result just ahead of
 * encoding. The path overload reads the file and passes its bytes on.
 */
#include "tamrix/media/thumbnail.hpp"

#include <algorithm>
#include <cmath>

#include "tamrix/media/codec/codec.hpp"
#include "tamrix/media/effect.hpp"
#include "tamrix/media/photo/box_shrink.hpp"
#include "tamrix/media/photo/photo_decode.hpp"

namespace tamrix::media {
namespace {

// Shrinks by whole blocks what the decoder left above twice the size the resampling starts from
// (for a cover, the picture scaled so that it just covers the box), so that Lanczos-3 passes over
// at most about twice the output, as after a JPEG's shrinking on load.
Result<void> preShrink(Canvas& c, ThumbnailSize size, bool cover) {
  if (c.Width() == 0 || c.Height() == 0) return {};
  const double sx = double(size.Width) / c.Width(), sy = double(size.Height) / c.Height();
  const double scale = cover ? std::max(sx, sy) : std::min(sx, sy);
  // The target is rounded up: a 4000 x 3000 picture covering 200 x 200 is scaled by 0.0667, so its
  // target is 267 wide.
  const int k = detail::BoxFactor(c.Width(), c.Height(), int(std::ceil(c.Width() * scale)),
                                  int(std::ceil(c.Height() * scale)));
  if (k < 2) return {};
  auto shrunk = detail::BoxShrink(c.dc, k);
  if (!shrunk) return Fail(std::move(shrunk.error()));
  c = Canvas(std::move(*shrunk));
  return {};
}

}  // namespace

ThumbnailSize FitSize(int w, int h, int bw, int bh, ThumbnailFit fit) {
  if (fit == ThumbnailFit::kCover) return {bw, bh};
  if (w <= 0 || h <= 0) return {0, 0};
  const double sx = bw > 0 ? double(bw) / w : 0, sy = bh > 0 ? double(bh) / h : 0;
  // A box side of 0 leaves that direction free, and the other side alone sets the scale. With both
  // set the smaller wins: 4000 x 3000 in 200 x 200 takes 0.05 and gives 200 x 150.
  const double s = sx == 0 ? sy : sy == 0 ? sx : std::min(sx, sy);
  const auto side = [&](int v, int box) {
    const int n = int(std::lround(v * s));
    // A thin picture can round to 0 (a height of 3 at 0.05), so a side is held to at least 1.
    return std::clamp(box > 0 ? std::min(n, box) : n, 1, Context::kMaxSide);
  };
  return {side(w, bw), side(h, bh)};
}

Result<ThumbnailResult> Thumbnail(std::span<const std::uint8_t> data, const ThumbnailOptions& options) {
  const bool cover = options.Fit == ThumbnailFit::kCover;
  if (options.Width < 0 || options.Height < 0 || (options.Width == 0 && options.Height == 0) ||
      (cover && (options.Width == 0 || options.Height == 0))) {
    return Fail(ErrorCode::kInvalidArgument,
                "thumbnail: invalid size " + std::to_string(options.Width) + "x" + std::to_string(options.Height));
  }
  PhotoOptions po;
  po.Formats = options.Formats;
  po.ShrinkTo = {options.Width, options.Height, cover};
  std::optional<detail::IccProfile> colour;
  auto photo = detail::DecodePhotoLeavingColour(data, po, &colour);
  if (!photo) return Fail(std::move(photo.error()));
  Canvas& c = photo->Picture;
  const ThumbnailSize size = FitSize(photo->OriginalWidth, photo->OriginalHeight, options.Width, options.Height,
                                     options.Fit);
  // Multiplied in 64 bits because two int sides can overflow an int; checked before anything is
  // resampled to that size.
  if (std::int64_t(size.Width) * size.Height > MaxPixels()) {
    return Fail(ErrorCode::kTooLarge, "thumbnail: " + std::to_string(size.Width) + "x" + std::to_string(size.Height) +
                                          " is above the limit of " + std::to_string(MaxPixels()) + " pixels");
  }
  if (auto r = preShrink(c, size, cover); !r) return Fail(std::move(r.error()));
  if (cover) Fill(c, size.Width, size.Height);
  else if (size.Width != c.Width() || size.Height != c.Height()) Resize(c, size.Width, size.Height);
  // Must stay between resampling and encoding: until here the pixels are still in the profile's
  // colours.
  if (colour) {
    if (auto r = colour->ToSrgb(c.dc, detail::Samples::kContext); !r)
      return Fail(Error(r.error().code(), "decode image failed: " + r.error().message()));
  }
  auto bytes = EncodePhoto(c, {options.Format, options.Quality, options.EmbedSrgb});
  if (!bytes) return Fail(std::move(bytes.error()));
  return ThumbnailResult{std::move(*bytes), c.Width(), c.Height(), photo->Orientation, std::move(photo->Profile)};
}

Result<ThumbnailResult> Thumbnail(std::string_view path, const ThumbnailOptions& options) {
  auto bytes = detail::ReadImageFile(path);
  if (!bytes) return Fail(std::move(bytes.error()));
  return Thumbnail(std::span<const std::uint8_t>(*bytes), options);
}

}  // namespace tamrix::media
