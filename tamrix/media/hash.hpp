// PHash: a 64-bit mean-threshold fingerprint of an 8x8 grey thumbnail of an image, so that
// images that look alike get values that differ in few bits.
//
//   // given: tamrix::media::Canvas c1;  tamrix::media::Canvas c2;
//   const std::uint64_t a = tamrix::media::PHash(c1.dc), b = tamrix::media::PHash(c2.dc);
//   const bool alike = std::popcount(a ^ b) <= 10;
//
// Nothing here fails.
#pragma once

#include <cstdint>

#include "tamrix/media/context.hpp"
#include "tamrix/media/image.hpp"

namespace tamrix::media {

// The fingerprint: the image resampled to 8x8 with the Lanczos-3 filter, turned grey with the
// BT.601 weights and darkened by alpha; bit x + 8y (bit 0 the least significant) is set when
// the sample of thumbnail pixel (x, y) is at least the mean of all 64. Never fails; an empty or
// fully transparent image gives all bits set.
std::uint64_t PHash(const Image& img);
std::uint64_t PHash(const Context& img);

}  // namespace tamrix::media
