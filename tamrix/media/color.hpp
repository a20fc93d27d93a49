// ExtractPalette: the colours that cover most of a canvas image, found by sorting a 100x100
// nearest-neighbour sample grid into 4096 buckets of 4 bits a channel.
//
//   // given: tamrix::media::Canvas c;
//   for (const tamrix::media::ColorCount& e : tamrix::media::ExtractPalette(c, 5))
//     std::printf("%s %lld\n", e.Hex.c_str(), (long long)e.Count);  // "#E0A030 2412"
//
// Nothing here fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tamrix/media/canvas.hpp"

namespace tamrix::media {

// One palette entry.
struct ColorCount {
  media::Color Color;      // the bucket's colour: each channel its level * 17, alpha 255
  std::string Hex;         // the same colour as "#RRGGBB", upper case
  std::int64_t Count = 0;  // grid samples that fell into the bucket (at least 1)
};

// At most n entries (none for n <= 0), largest count first; entries with equal counts come in
// the order of their colours. Samples with alpha below 128 are not counted; the others count
// by their colour premultiplied by alpha. The counts add up to at most 10000.
std::vector<ColorCount> ExtractPalette(const Canvas& c, int n);

}  // namespace tamrix::media
