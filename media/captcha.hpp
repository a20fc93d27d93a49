// Captcha generation: random text over random noise shapes.
#pragma once

#include <string>

#include "media/canvas.hpp"

namespace tamrix::media {

struct CaptchaOption {
  std::string Text;    // the text drawn; generated when empty
  int Length = 0;      // characters to generate (0: 4)
  int Width = 0;       // image width (0: 150)
  int Height = 0;      // image height (0: 50)
  int NoiseLevel = 0;  // noise level (0: 3)
};

// Fills the defaults into *opt, generates the text when it is empty and draws the captcha.
// A null opt works on a zero record. Never fails.
Canvas GenerateCaptcha(CaptchaOption* opt);

}  // namespace tamrix::media
