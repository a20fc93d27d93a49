// Colour strings: "#" (optional) and 3, 4, 6 or 8 hexadecimal digits for red, green, blue and
// an optional alpha.
//
//   // given: tamrix::media::Canvas canvas;
//   tamrix::media::Color red = tamrix::media::ParseColor("#f00");  // {255, 0, 0, 255}
//   tamrix::media::SetColor(canvas, "#3366cc80");                  // current colour, half alpha
//   std::string any = tamrix::media::RandColor();
//
// Nothing here fails: a string that is no colour string gives transparent black.
#pragma once

#include <string>
#include <string_view>

#include "tamrix/media/image.hpp"

namespace tamrix::media {

struct Canvas;

// The colour a colour string names, its bytes exactly as the digits give them (short forms
// double each digit; no alpha digits: opaque); transparent black for anything that is not one.
Color ParseColor(std::string_view hex);

// A random colour string "#RRGGBBAA" with alpha between 0x69 and 0xFF.
std::string RandColor();

// Records `hex` in c.lastColor and makes the parsed colour the context's current colour and
// its solid fill and stroke pattern.
void SetColor(Canvas& c, std::string_view hex);

}  // namespace tamrix::media
