/*
 * Resamples a picture of any size to 8x8, takes one alpha-darkened grey byte from each thumbnail
 * pixel and sets a bit for each byte that reaches their mean.
 */
#include "tamrix/media/hash.hpp"

#include <array>

#include "tamrix/media/detail/resample.hpp"

namespace tamrix::media {
namespace {

std::uint64_t fingerprint(const detail::PixelSource& src) {
  // The thumbnail is the only buffer: the resampling reads straight from the source rows.
  Image thumb(8, 8, AlphaMode::Straight);
  // With an empty source the thumbnail stays zeroed, so every sample and the mean are 0 and all 64
  // bits are set.
  if (src.width > 0 && src.height > 0) detail::ResampleLanczos(src, detail::SinkOf(thumb));

  std::array<std::uint8_t, 64> v{};
  unsigned sum = 0;
  for (int i = 0; i < 64; ++i) {
    const std::uint8_t* p = thumb.pix.data() + std::size_t(i) * 4;
    const unsigned y = detail::Luma(p[0], p[1], p[2]);
    const unsigned a = p[3];
    v[std::size_t(i)] = std::uint8_t(detail::Premul16(y, a) >> 8);
    sum += v[std::size_t(i)];
  }
  // The division rounds down: 63 samples of 10 and one of 11 sum to 641, the mean is 10 and every
  // bit is set.
  const unsigned mean = sum / 64;
  std::uint64_t hash = 0;
  for (int i = 0; i < 64; ++i)
    if (v[std::size_t(i)] >= mean) hash |= std::uint64_t(1) << i;
  return hash;
}

}  // namespace

std::uint64_t PHash(const Image& img) { return fingerprint(detail::SourceOf(img)); }

std::uint64_t PHash(const Context& img) { return fingerprint(detail::SourceOf(img)); }

}  // namespace tamrix::media
