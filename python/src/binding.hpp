// What the binding's area files share: the error bridge to Python, the GIL-free helpers and the
// entry of each area into the module.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <utility>

#include "tamrix/error/error.hpp"
#include "tamrix/media/canvas.hpp"

namespace tamrix::python {

namespace py = pybind11;

// A library error on its way to Python; the module's translator raises it as the tamrix.Error
// subclass of its code, with the message unchanged.
struct ErrorException : std::exception {
  explicit ErrorException(Error e) : error(std::move(e)) {}
  const char* what() const noexcept override { return error.message().c_str(); }
  Error error;
};

[[noreturn]] inline void Throw(Error e) { throw ErrorException(std::move(e)); }
[[noreturn]] inline void Throw(ErrorCode code, std::string message) { Throw(Error(code, std::move(message))); }

// The value of `r`, or its error thrown as an ErrorException.
template <class T>
T Unwrap(Result<T> r) {
  if (!r) Throw(std::move(r.error()));
  return std::move(*r);
}
inline void Unwrap(Result<void> r) {
  if (!r) Throw(std::move(r.error()));
}

// The text of a path argument: str, bytes or an os.PathLike (os.fspath).
std::string PathOf(const py::handle& path);

// Refuses (TooLargeError) to make an image of more than max_pixels() pixels, its sides taken as
// the library takes them (negative ones 0, at most 32767), so that a size from a user cannot
// ask for gigabytes.
void CheckPixels(std::int64_t w, std::int64_t h);

// The output format named `name` ("png", "jpeg" or "jpg", "webp", "avif"; any case), or
// InvalidArgumentError.
media::ImageFormat ImageFormatOf(std::string_view name);

// The areas of the module, each adding its names (python/src/<area>.cpp).
void BindErrors(py::module_& m);
void BindImage(py::module_& m, py::class_<media::Canvas>& image);
void BindPixels(py::class_<media::Canvas>& image);
void BindCodes(py::module_& m);
void BindDraw(py::module_& m);
void BindVideo(py::module_& m);
void BindCast(py::module_& m);
void BindIndex(py::module_& m);
void BindPhoto(py::module_& m);
void BindThreads(py::module_& m);

}  // namespace tamrix::python
