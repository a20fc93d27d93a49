// Small pixel helpers shared by the codecs: premultiplying and un-premultiplying one channel
// the way the drawing context does, and whole-row passes in the context's byte layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tamrix/media/context.hpp"

namespace tamrix::media::detail {

inline std::uint8_t Premul(unsigned c, unsigned a) { return std::uint8_t((c * a + 127) / 255); }

inline std::uint8_t Unpremul(unsigned c, unsigned a) {
  if (a == 0) return 0;
  const unsigned v = (c * 255 + a / 2) / a;
  return std::uint8_t(v > 255 ? 255 : v);
}

// Premultiplies a row of `n` context pixels that hold straight alpha.
inline void PremultiplyRow(std::uint8_t* row, std::size_t n) {
  for (std::size_t x = 0; x < n; ++x, row += 4) {
    const unsigned a = row[Context::kA];
    if (a == 255) continue;
    row[Context::kR] = Premul(row[Context::kR], a);
    row[Context::kG] = Premul(row[Context::kG], a);
    row[Context::kB] = Premul(row[Context::kB], a);
  }
}

// Writes one pixel of straight-alpha channels into the context layout, premultiplied.
inline void PutStraight(std::uint8_t* px, unsigned r, unsigned g, unsigned b, unsigned a) {
  if (a != 255) {
    r = Premul(r, a);
    g = Premul(g, a);
    b = Premul(b, a);
  }
  px[Context::kR] = std::uint8_t(r);
  px[Context::kG] = std::uint8_t(g);
  px[Context::kB] = std::uint8_t(b);
  px[Context::kA] = std::uint8_t(a);
}

}  // namespace tamrix::media::detail
