// Encode: a canvas image as PNG, JPEG, WebP or AVIF bytes.
#include <optional>
#include <utility>
#include <vector>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/codec/avif.hpp"
#include "tamrix/media/codec/codec.hpp"
#include "tamrix/media/codec/webp.hpp"

namespace tamrix::media {

// JPEG, WebP and AVIF each fall back to their own default quality, while PNG ignores the argument.
// The encoders append to `out`; when one fails, whatever it had written is dropped and only the
// error is returned.
Result<std::vector<std::uint8_t>> Encode(const Canvas& c, ImageFormat format, std::optional<int> quality) {
  std::vector<std::uint8_t> out;
  Result<void> r;
  switch (format) {
    case ImageFormat::kJpeg: r = detail::EncodeJpeg(c.dc, quality.value_or(85), out); break;
    case ImageFormat::kWebP: r = detail::EncodeWebP(c.dc, quality.value_or(detail::kWebPDefaultQuality), out); break;
    case ImageFormat::kAvif: r = detail::EncodeAvif(c.dc, quality.value_or(detail::kAvifDefaultQuality), out); break;
    case ImageFormat::kPng:
    // A value outside the named formats is encoded as PNG too.
    default: r = detail::EncodePng(c.dc, out); break;
  }
  if (!r) return Fail(std::move(r.error()));
  return out;
}

}  // namespace tamrix::media
