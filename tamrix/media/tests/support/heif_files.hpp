// Helper of the HEIF tests: HEIC and AVIF files written by libheif's own encoder, which can turn
// the container (irot/imir) and carry an EXIF block, as cameras write them.
#pragma once

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "tamrix/media/image.hpp"

namespace tamrix::media::test {

// A HEIC (HEVC) or AVIF (AV1) file of `img`'s colour channels at quality 90, its container
// turned by `orientation`, with `exif` (from its TIFF header on) as its EXIF block when given,
// and a thumbnail fitting `thumbnail` x `thumbnail` pixels when that is above 0.
inline std::vector<std::uint8_t> EncodeWithLibheif(const Image& img, heif_compression_format format,
                                                   heif_orientation orientation,
                                                   std::span<const std::uint8_t> exif = {}, int thumbnail = 0) {
  std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(), heif_context_free);
  heif_encoder* enc = nullptr;
  EXPECT_EQ(heif_context_get_encoder_for_format(ctx.get(), format, &enc).code, heif_error_Ok);
  std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)> encoder(enc, heif_encoder_release);
  heif_encoder_set_lossy_quality(enc, 90);
  heif_image* raw = nullptr;
  EXPECT_EQ(heif_image_create(img.width, img.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &raw).code,
            heif_error_Ok);
  std::unique_ptr<heif_image, decltype(&heif_image_release)> image(raw, heif_image_release);
  heif_image_add_plane(raw, heif_channel_interleaved, img.width, img.height, 8);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(raw, heif_channel_interleaved, &stride);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      for (int c = 0; c < 3; ++c) plane[std::ptrdiff_t(y) * stride + std::ptrdiff_t(x) * 3 + c] = img.at(x, y)[c];
  std::unique_ptr<heif_encoding_options, decltype(&heif_encoding_options_free)> options(heif_encoding_options_alloc(),
                                                                                        heif_encoding_options_free);
  options->image_orientation = orientation;
  heif_image_handle* handle = nullptr;
  EXPECT_EQ(heif_context_encode_image(ctx.get(), raw, enc, options.get(), &handle).code, heif_error_Ok);
  if (thumbnail > 0) {
    heif_image_handle* thumb = nullptr;
    EXPECT_EQ(heif_context_encode_thumbnail(ctx.get(), raw, handle, enc, options.get(), thumbnail, &thumb).code,
              heif_error_Ok);
    if (thumb != nullptr) heif_image_handle_release(thumb);
  }
  if (!exif.empty()) {
    EXPECT_EQ(heif_context_add_exif_metadata(ctx.get(), handle, exif.data(), int(exif.size())).code, heif_error_Ok);
  }
  heif_image_handle_release(handle);
  std::vector<std::uint8_t> out;
  heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                       auto* bytes = static_cast<std::vector<std::uint8_t>*>(user);
                       bytes->insert(bytes->end(), static_cast<const std::uint8_t*>(data),
                                     static_cast<const std::uint8_t*>(data) + size);
                       return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                     }};
  EXPECT_EQ(heif_context_write(ctx.get(), &writer, &out).code, heif_error_Ok);
  return out;
}

}  // namespace tamrix::media::test
