#include "tamrix/media/thumbnail.hpp"

#include <algorithm>
#include <cmath>

#include "tamrix/media/codec/codec.hpp"
#include "tamrix/media/effect.hpp"

namespace tamrix::media {

ThumbnailSize FitSize(int w, int h, int bw, int bh, ThumbnailFit fit) {
  if (fit == ThumbnailFit::kCover) return {bw, bh};
  if (w <= 0 || h <= 0) return {0, 0};
  const double sx = bw > 0 ? double(bw) / w : 0, sy = bh > 0 ? double(bh) / h : 0;
  const double s = sx == 0 ? sy : sy == 0 ? sx : std::min(sx, sy);
  const auto side = [&](int v, int box) {
    const int n = int(std::lround(v * s));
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
  auto photo = DecodePhoto(data, po);
  if (!photo) return Fail(std::move(photo.error()));
  Canvas& c = photo->Picture;
  const ThumbnailSize size = FitSize(photo->OriginalWidth, photo->OriginalHeight, options.Width, options.Height,
                                     options.Fit);
  if (cover) Fill(c, size.Width, size.Height);
  else if (size.Width != c.Width() || size.Height != c.Height()) Resize(c, size.Width, size.Height);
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
