// Captcha generation: a short random text, each character jittered, tilted and shadowed,
// drawn over random noise on a white canvas.
//
//   tamrix::media::CaptchaOption opt;
//   opt.Length = 5;
//   tamrix::media::Canvas image = tamrix::media::GenerateCaptcha(&opt);  // opt.Text: the answer
//   auto png = tamrix::media::Encode(image, tamrix::media::ImageFormat::kPng);
//
// Nothing here fails: without usable fonts the text is drawn in the built-in face.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tamrix/media/canvas.hpp"

namespace tamrix::media {

// The characters of generated captcha texts: letters and digits that are hard to confuse.
inline constexpr std::string_view kCaptchaAlphabet = "ABCDEFGHJKMNPQRSTWXYZabcdefhijkmnpqrstwxyz2345678";

struct CaptchaOption {
  std::string Text;             // the text drawn; generated when empty, holds the text on return
  std::int64_t Length = 0;      // characters to generate (0: 4; below 0: none)
  std::int64_t Width = 0;       // image width (0: 150)
  std::int64_t Height = 0;      // image height (0: 50)
  std::int64_t NoiseLevel = 0;  // noise level, 1 to 10 (0: 3)
};

// Fills the defaults into *opt, generates the text when it is empty and draws the captcha
// with the system's default sans-serif fonts at max(28, 0.7 * Height) pixels, or at the
// largest smaller size at which every character box lies within the canvas width when the
// text would run over an edge at that size. A null opt works on a zero record. Never fails.
Canvas GenerateCaptcha(CaptchaOption* opt);

// Where RandText put one character, before its tilt: left edge (the drawing origin), top
// (the baseline less the font height), width, height (the font height).
using CharBox = std::array<double, 4>;

// Draws `text` centred on the canvas in the captcha manner with the current face, one code
// point at a time, and returns one box per code point. The drawing state is left as it was.
std::vector<CharBox> RandText(Canvas& c, std::string_view text);

}  // namespace tamrix::media
