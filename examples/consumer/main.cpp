// Makes a small red canvas with the installed tamrix media library and reports its size and
// the colour of its first pixel.
#include <cstdio>

#include "tamrix/media/canvas.hpp"

int main() {
  tamrix::media::Canvas c = tamrix::media::New(4, 3, "#F00");
  tamrix::media::Color p = c.dc.pixel(0, 0);
  std::printf("%dx%d %02X%02X%02X%02X\n", c.Width(), c.Height(), p.r, p.g, p.b, p.a);
  return (c.Width() == 4 && c.Height() == 3) ? 0 : 1;
}
