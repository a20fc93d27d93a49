// Fuzz target: the HEIF decoder (HEIC and AVIF) on arbitrary bytes, with its metadata.
// Whatever decodes must hold premultiplied values no larger than their alpha, say that the
// container oriented it, hand over EXIF only from a TIFF header on, and decode again when a
// thumbnail of at least 8x8 pixels is asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/codec/heif.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tamrix::media::SetMaxPixels(std::int64_t(4) << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tamrix::media::detail::PhotoMetadata meta;
  auto dc = tamrix::media::detail::DecodeHeif({data, size}, &meta);
  if (!dc) {
    if (dc.error().message().empty()) std::abort();
    return 0;
  }
  if (!meta.orientedByContainer) std::abort();
  const auto& exif = meta.exif;
  if (!exif.empty() &&
      (exif.size() < 8 || (std::memcmp(exif.data(), "II*\0", 4) != 0 && std::memcmp(exif.data(), "MM\0*", 4) != 0)))
    std::abort();
  // Asked for a small size, the same file decodes too, from a stored thumbnail or whole. (The
  // thumbnail is bounded by the size the file gives its picture; a damaged file's crop can make
  // the decoded picture smaller than that, so the two decoded sizes are not compared.)
  auto small = tamrix::media::detail::DecodeHeif({data, size}, nullptr, 8, 8);
  if (!small) std::abort();
  const tamrix::media::PixelView px = dc->pixels();
  for (int y = 0; y < px.height(); ++y) {
    const std::uint8_t* row = px.row(y);
    for (int x = 0; x < px.width() * 4; x += 4)
      for (int c = 0; c < 3; ++c)
        if (row[x + c] > row[x + tamrix::media::Context::kA]) std::abort();
  }
  return 0;
}
