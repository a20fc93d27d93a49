// The extension module tamrix._tamrix; the package tamrix (python/tamrix/__init__.py) gives
// its names to users.
#include <pybind11/pybind11.h>

#include "binding.hpp"
#include "tamrix/media/canvas.hpp"

namespace py = pybind11;

PYBIND11_MODULE(_tamrix, m) {
  m.doc() = "tamrix: images, codes, captchas, FFmpeg media, loose times and tolerant JSON.";
  tamrix::python::BindErrors(m);
  // The canvas is declared here, before any function that takes or gives one, so that every
  // signature names it as Image.
  py::class_<tamrix::media::Canvas> image(m, "Image", py::buffer_protocol(), R"doc(
An 8-bit RGBA image. Made by Image.open, Image.decode, Image.new, Image.from_array,
Image.from_buffer and the generators; every operation gives a new Image and leaves this one
as it is.

The image exports its pixel memory through the buffer protocol (memoryview(img),
numpy.asarray(img)) without a copy, read-only, in its native layout: shape (height, width, 4),
bytes blue, green, red, alpha with the colours premultiplied by alpha. to_array("RGBA") gives
straight RGBA instead.)doc");
  tamrix::python::BindImage(m, image);
  tamrix::python::BindPixels(image);
  tamrix::python::BindCodes(m);
  tamrix::python::BindDraw(m);
  tamrix::python::BindVideo(m);
  tamrix::python::BindCast(m);
  tamrix::python::BindIndex(m);
  tamrix::python::BindPhoto(m);
  tamrix::python::BindThreads(m);
}
