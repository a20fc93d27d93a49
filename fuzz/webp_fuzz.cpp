// Fuzz target: the WebP decoder on arbitrary bytes, with its metadata. Whatever decodes must
// hold premultiplied values no larger than their alpha, hand over EXIF only from a TIFF
// header on, decode shrunk as well, and come back from our own WebP encoder at the same size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/codec/webp.hpp"

namespace {

void checkPixels(const tamrix::media::Context& dc) {
  const tamrix::media::PixelView px = dc.pixels();
  for (int y = 0; y < px.height(); ++y) {
    const std::uint8_t* row = px.row(y);
    for (int x = 0; x < px.width() * 4; x += 4) {
      const std::uint8_t a = row[x + tamrix::media::Context::kA];
      for (int c = 0; c < 4; ++c)
        if (row[x + c] > a) std::abort();
    }
  }
}

void checkExif(const std::vector<std::uint8_t>& exif) {
  if (exif.empty()) return;
  if (exif.size() < 8 || (std::memcmp(exif.data(), "II*\0", 4) != 0 && std::memcmp(exif.data(), "MM\0*", 4) != 0))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tamrix::media::SetMaxPixels(std::int64_t(4) << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tamrix::media::detail::PhotoMetadata meta;
  auto dc = tamrix::media::detail::DecodeWebP({data, size}, &meta);
  if (!dc) {
    if (dc.error().message().empty()) std::abort();
    return 0;
  }
  checkPixels(*dc);
  checkExif(meta.exif);
  // Shrunk while decoding, the same file decodes too, to a quarter of each side or at full size.
  auto small = tamrix::media::detail::DecodeWebP({data, size}, nullptr, 4);
  if (!small) std::abort();
  if (small->width() != (dc->width() + 3) / 4 && small->width() != dc->width()) std::abort();
  checkPixels(*small);
  // Our encoder writes sides up to 16383 pixels, as the format does.
  if (std::int64_t(dc->width()) * dc->height() > (1 << 16) || dc->width() > 16383 || dc->height() > 16383) return 0;
  std::vector<std::uint8_t> out;
  if (!tamrix::media::detail::EncodeWebP(*dc, 50, out)) std::abort();
  auto back = tamrix::media::detail::DecodeWebP(out, nullptr);
  if (!back || back->width() != dc->width() || back->height() != dc->height()) std::abort();
  return 0;
}
