// Captchas: a random text drawn over noise, with the text to check the answer against.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <utility>

#include "binding.hpp"
#include "tamrix/media/captcha.hpp"

namespace tamrix::python {

// Binds one function, captcha, whose steps keep an order: check the size, fill the options, draw
// with the GIL released, then hand back the picture with its text.
void BindDraw(py::module_& m) {
  m.def(
      "captcha",
      [](std::int64_t length, std::int64_t width, std::int64_t height, std::int64_t noise, std::string text) {
        // The zeros are replaced by the default sides for this check alone: width 0 and height 400
        // are measured as 150 x 400, while opt still gets the zeros.
        CheckPixels(width == 0 ? 150 : width, height == 0 ? 50 : height);
        media::CaptchaOption opt;
        opt.Text = std::move(text);
        opt.Length = length;
        opt.Width = width;
        opt.Height = height;
        opt.NoiseLevel = noise;
        // The lambda bounds the release: its guard ends on return, so the GIL is held again when
        // pybind11 converts the pair.
        media::Canvas image = [&] {
          const py::gil_scoped_release release;
          return media::GenerateCaptcha(&opt);
        }();
        // The text is read back from opt, which the generator was given by pointer, so it must be
        // moved out after the drawing.
        return std::make_pair(std::move(image), std::move(opt.Text));
      },
      py::arg("length") = 0, py::arg("width") = 0, py::arg("height") = 0, py::arg("noise") = 0, py::arg("text") = "",
      R"doc(A captcha: (image, text). `length` characters (0: 4) drawn from letters and digits that are
hard to confuse, unless `text` is given; a width x height image (0: 150 x 50) of white with
noise of level 1 to 10 (0: 3) under the tilted, shadowed characters. Never fails.)doc");
  m.attr("CAPTCHA_ALPHABET") = std::string(media::kCaptchaAlphabet);
}

}  // namespace tamrix::python
