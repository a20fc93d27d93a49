// Fuzz target: the HEIF decoder (HEIC and AVIF) on arbitrary bytes, with its metadata.
// Whatever decodes must hold premultiplied values no larger than their alpha, say that the
// container oriented it, hand over EXIF only from a TIFF header on, and decode again when a
// thumbnail of at least 8x8 pixels is asked for. No input may make the process grow by more
// than 64 MiB and 16 bytes a pixel of the size its container gives the primary image
// (libheif's planes, its RGB image, our copy), as libheif reads that size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <libheif/heif.h>

#include "peak_memory.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/codec/heif.hpp"

namespace {
constexpr std::int64_t kMaxPixels = std::int64_t(4) << 20;

// The pixels of the primary image as its container gives them (its ispe); 0 when libheif
// cannot read them.
std::int64_t declaredPixels(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(), heif_context_free);
  heif_image_handle* h = nullptr;
  if (heif_context_read_from_memory_without_copy(ctx.get(), data, size, nullptr).code != heif_error_Ok ||
      heif_context_get_primary_image_handle(ctx.get(), &h).code != heif_error_Ok)
    return 0;
  const std::int64_t pixels = std::int64_t(heif_image_handle_get_ispe_width(h)) * heif_image_handle_get_ispe_height(h);
  heif_image_handle_release(h);
  return std::min(pixels, kMaxPixels);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tamrix::media::SetMaxPixels(kMaxPixels);
  return 0;
}

namespace {

int decodeTwice(const std::uint8_t* data, std::size_t size) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tamrix::fuzz::PeakMemory peak;
  const int status = decodeTwice(data, size);
  if (peak.grownKiB() > std::int64_t(64) * 1024 + declaredPixels(data, size) * 16 / 1024) std::abort();
  return status;
}
