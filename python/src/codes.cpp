// QR code and Code 128 generation, and code reading with a choice of effort.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "binding.hpp"
#include "tamrix/media/barcode.hpp"
#include "tamrix/media/decode.hpp"
#include "tamrix/media/qrcode.hpp"

namespace tamrix::python {

namespace {

using media::Canvas;
using media::DecodedCode;
using ReleaseGil = py::call_guard<py::gil_scoped_release>;

// Names are matched exactly, case included. Throw is [[noreturn]], which is why no return follows
// it.
media::DecodeOptions optionsOf(std::string_view effort) {
  if (effort == "specified") return {.effort = media::DecodeEffort::kSpecified};
  if (effort == "thorough") return {.effort = media::DecodeEffort::kThorough};
  Throw(ErrorCode::kInvalidArgument, "unknown effort: " + std::string(effort) + " (specified, thorough)");
}

// The code read from `c`, or none when the readers found nothing; other errors are raised.
std::optional<DecodedCode> readCode(const Canvas& c, std::string_view effort) {
  // Done before the GIL is released and the image searched, so a misspelt effort raises even where
  // no code would be found.
  const media::DecodeOptions options = optionsOf(effort);
  Result<DecodedCode> code = [&] {
    const py::gil_scoped_release release;
    return media::DecodeAll(c, options);
  }();
  // Only kNotFound becomes None. An error such as a symbol found but unreadable goes on to Unwrap
  // and is raised.
  if (!code && code.error().code() == ErrorCode::kNotFound) return std::nullopt;
  return Unwrap(std::move(code));
}

// DecodeEvery returns a plain vector, so an image without codes gives an empty list and needs no
// error handling. The GIL comes back on return, before pybind11 turns the vector into a Python
// list.
std::vector<DecodedCode> readCodes(const Canvas& c, std::string_view effort) {
  const media::DecodeOptions options = optionsOf(effort);
  const py::gil_scoped_release release;
  return media::DecodeEvery(c, options);
}

}  // namespace

void BindCodes(py::module_& m) {
  // No constructor is bound, so Python code gets these objects from the readers alone. The hash
  // covers text and format but not position; codes that compare equal must therefore agree in
  // both. is_operator makes a comparison with another type yield NotImplemented instead of
  // TypeError.
  py::class_<DecodedCode>(m, "Code", "A code read from an image: its text and its symbology.")
      .def_readonly("text", &DecodedCode::text, "The text; UPC-A as its 13-digit EAN-13 text, UPC-E as its 8 digits.")
      .def_property_readonly(
          "format", [](const DecodedCode& c) { return std::string(media::FormatName(c.format)); },
          "\"QRCode\", \"EAN-13\", \"EAN-8\", \"UPC-A\", \"UPC-E\" or \"Code128\".")
      .def_property_readonly(
          "position",
          [](const DecodedCode& c) {
            // A new list is built at each access, so changing it in Python leaves the code as it
            // was.
            std::vector<std::pair<int, int>> corners;
            corners.reserve(c.position.size());
            for (const auto& p : c.position) corners.emplace_back(p.x, p.y);
            return corners;
          },
          "The four corners [(x, y)] * 4 in the picture's pixels, in the symbol's own order (all\n"
          "(0, 0) when the reader did not tell).")
      .def(
          "__eq__", [](const DecodedCode& a, const DecodedCode& b) { return a == b; }, py::is_operator())
      .def("__hash__", [](const DecodedCode& c) { return py::hash(py::make_tuple(c.text, int(c.format))); })
      .def("__repr__", [](const DecodedCode& c) {
        // repr() of the text adds the quotes and escapes, giving for example Code(text='A1',
        // format='Code128').
        return "Code(text=" + std::string(py::repr(py::str(c.text))) + ", format='" +
               std::string(media::FormatName(c.format)) + "')";
      });
  // ReleaseGil covers the lambda body, after the arguments are converted and before the result is.
  // Code added to the body must not touch Python objects; Throw is fine there, as it raises a
  // plain C++ exception.
  m.def(
      "qr_code",
      [](std::string_view text, int size) {
        // A positive size is the side of a square, so 256 counts as 65536 pixels.
        if (size > 0) CheckPixels(size, size);
        return Unwrap(media::GenerateQRCode(text, size));
      },
      py::arg("text"), py::arg("size") = 256, ReleaseGil(),
      R"doc(A square QR code of `text` (UTF-8; level M, the smallest version that holds it, a quiet
zone of 4 modules), black on white, `size` pixels a side (raised to the side in modules if
smaller; a negative size is pixels per module). Raises InvalidArgumentError "no data to
encode", TooLargeError "content too long to encode" and the like.)doc");
  m.def(
      "barcode",
      [](std::string_view text, int width, int height) {
        // Comes first so that an oversized request is refused before an image is made. Negative
        // sides count as 0 here and are left for GenerateBarcode to reject.
        CheckPixels(width, height);
        return Unwrap(media::GenerateBarcode(text, width, height));
      },
      py::arg("text"), py::arg("width"), py::arg("height"), ReleaseGil(),
      R"doc(A Code 128 barcode of `text` (1 to 80 characters; U+00F1..U+00F4 stand for FNC1..FNC4),
width x height pixels, whole pixels per module, centred between white margins. Raises
InvalidArgumentError for texts it cannot encode and sizes too small for the code.)doc");
  // Neither reader takes the ReleaseGil guard, since each releases the GIL itself around the
  // search.
  m.def("read_code", &readCode, py::arg("image"), py::arg("effort") = "specified",
        R"doc(The code in the image, or None when none is found. effort="specified" reads a QR code, else
a Code 128, EAN-13, EAN-8 or UPC-E symbol on the rows around the middle; "thorough" then, only
when that finds nothing, searches harder (rotations, every row, sharpened, stretched and
enlarged copies). Raises CorruptError for a symbol found but unreadable.)doc");
  m.def("read_codes", &readCodes, py::arg("image"), py::arg("effort") = "specified",
        R"doc(Every distinct code in the image (each text once), QR codes first; empty when none is.
"thorough" runs every search of the thorough procedure.)doc");
}

}  // namespace tamrix::python
