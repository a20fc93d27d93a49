// PHash: a 64-bit mean-threshold fingerprint of an 8x8 grey thumbnail of an image.
#pragma once

#include <cstdint>

#include "media/context.hpp"
#include "media/image.hpp"

namespace tamrix::media {

std::uint64_t PHash(const Image& img);
std::uint64_t PHash(const Context& img);

}  // namespace tamrix::media
