// Image: an owned 8-bit RGBA raster, the form in which pixels travel between the codecs,
// the adjustments and the drawing context.
//
//   tamrix::media::Image img(64, 32, tamrix::media::AlphaMode::Straight);
//   std::uint8_t* px = img.at(10, 5);  // red, green, blue, alpha
//   px[0] = 255, px[3] = 255;
//   tamrix::media::Canvas c = tamrix::media::Wrap(img);
//
// Nothing here fails.
//
// Pixels are stored row by row, 4 bytes a pixel in the order red, green, blue, alpha, with
// no padding (stride = 4 * width). `alpha` says whether the colour channels are straight or
// premultiplied by alpha.
#pragma once

// The tamrix headers need C++23 (std::expected, std::span, ...): older standards stop here with
// one message instead of template errors further on. g++ 12 reports 202100L for -std=c++23.
#if __cplusplus < 202100L
#error "tamrix needs C++23: compile with -std=c++23"
#include <compilation stopped: tamrix needs C++23>  // a missing header ends the compilation
#endif

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tamrix::media {

enum class AlphaMode { Straight, Premultiplied };

// A colour value: four 8-bit channels. Colour values given by callers (ParseColor, styles)
// hold straight alpha.
struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

struct Image {
  int width = 0;
  int height = 0;
  AlphaMode alpha = AlphaMode::Straight;
  std::vector<std::uint8_t> pix;  // width * height * 4 bytes

  Image() = default;
  // A width x height image with every byte 0. Negative sizes count as 0.
  Image(int w, int h, AlphaMode mode)
      : width(w > 0 ? w : 0), height(h > 0 ? h : 0), alpha(mode), pix(std::size_t(width) * std::size_t(height) * 4, 0) {
  }

  std::size_t stride() const { return std::size_t(width) * 4; }
  std::uint8_t* row(int y) { return pix.data() + std::size_t(y) * stride(); }
  const std::uint8_t* row(int y) const { return pix.data() + std::size_t(y) * stride(); }
  std::uint8_t* at(int x, int y) { return row(y) + std::size_t(x) * 4; }
  const std::uint8_t* at(int x, int y) const { return row(y) + std::size_t(x) * 4; }
};

}  // namespace tamrix::media
