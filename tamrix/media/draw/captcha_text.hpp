// The captcha text in two steps: the random placement of each character, drawn first, and
// the drawing, which may shrink the face so that every character lies on the canvas.
#pragma once

#include <string_view>
#include <vector>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/captcha.hpp"
#include "tamrix/media/image.hpp"

namespace tamrix::media::detail {

// The random part of one character's placement: vertical offset, tilt, gap after it, colour.
struct CharJitter {
  double dy = 0, angle = 0, gap = 0;
  Color colour;
};

// Draws the placements of `n` characters in the order RandText uses its draws.
std::vector<CharJitter> DrawJitter(std::size_t n);

// Draws `chars` in the captcha manner with the canvas's current face; one box per character.
std::vector<CharBox> DrawCaptchaText(Canvas& c, std::u32string_view chars, const std::vector<CharJitter>& jitter);

// Sets the face at `fontSize`, or, when a character box would reach beyond the left or right
// edge of the canvas at that size, at the largest smaller size at which every box lies
// within the width; then draws the text as DrawCaptchaText does.
std::vector<CharBox> DrawFittedCaptchaText(Canvas& c, std::u32string_view chars, const std::vector<CharJitter>& jitter,
                                           double fontSize);

}  // namespace tamrix::media::detail
