// tamrix.Image: loading, encoding and saving, the whole-image adjustments, the fingerprint and
// the palette. The work runs without the GIL; each operation gives a new image.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "binding.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/color.hpp"
#include "tamrix/media/effect.hpp"
#include "tamrix/media/hash.hpp"

namespace tamrix::python {

namespace {

using media::Canvas;
using ReleaseGil = py::call_guard<py::gil_scoped_release>;

// Case is folded on a copy, so "JPG" and "jpeg" both give kJpeg while the error message quotes the
// name as the caller wrote it. No return follows Throw, so the function relies on Throw leaving by
// an exception.
media::ImageFormat formatOf(std::string_view name) {
  std::string lower(name);
  // The cast to unsigned char matters for bytes above 127: where char is signed they would reach
  // tolower as negative values, which is undefined behaviour.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (lower == "png") return media::ImageFormat::kPng;
  if (lower == "jpeg" || lower == "jpg") return media::ImageFormat::kJpeg;
  if (lower == "webp") return media::ImageFormat::kWebP;
  if (lower == "avif") return media::ImageFormat::kAvif;
  Throw(ErrorCode::kInvalidArgument, "unknown image format: " + std::string(name) + " (png, jpeg, webp, avif)");
}

// The size Resize gives `c` for w x h (one side 0: kept in proportion).
void checkResize(const Canvas& c, int w, int h) {
  // These inputs give an empty result, so there is no size to check. Leaving here also keeps a
  // zero side of the image out of the divisions below.
  if (w < 0 || h < 0 || c.Width() == 0 || c.Height() == 0) return;
  // Half the divisor is added to round to the nearest pixel: for a 300 x 200 image and h = 100,
  // (100 * 300 + 100) / 200 gives 150. The product is taken in 64 bits and capped at INT32_MAX, so
  // the cast back to int cannot overflow. With both sides 0 this gives 0 again.
  if (w == 0)
    w = static_cast<int>(std::min<std::int64_t>((std::int64_t(h) * c.Width() + c.Height() / 2) / c.Height(),
                                                INT32_MAX));
  // The same rule for the other side: a 300 x 200 image and w = 100 give (100 * 200 + 150) / 300 =
  // 67.
  if (h == 0)
    h = static_cast<int>(std::min<std::int64_t>((std::int64_t(w) * c.Height() + c.Width() / 2) / c.Width(), INT32_MAX));
  // Throws TooLargeError for the computed size, which is why the bindings call checkResize before
  // any resampling starts.
  CheckPixels(w, h);
}

// A simple (contiguous, one byte an item) buffer export of an object, released with the GIL
// held: declared before any py::gil_scoped_release, it ends after it.
class SimpleBuffer {
 public:
  // A failed export leaves a Python error set. It is cleared here because the caller decides from
  // held() what to do, and a leftover error would surface in some later, unrelated call.
  explicit SimpleBuffer(const py::handle& obj) : held_(PyObject_GetBuffer(obj.ptr(), &view_, PyBUF_SIMPLE) == 0) {
    if (!held_) PyErr_Clear();
  }
  // A copy would release the same view a second time in its destructor, so copying is ruled out.
  SimpleBuffer(const SimpleBuffer&) = delete;
  SimpleBuffer& operator=(const SimpleBuffer&) = delete;
  // Releasing drops the reference the view holds on its exporter, hence the need for the GIL.
  // Nothing is released when the export failed.
  ~SimpleBuffer() {
    if (held_) PyBuffer_Release(&view_);
  }
  bool held() const { return held_; }
  // A view into the exporter's own memory, not a copy: use it only when held() is true and while
  // this object lives.
  std::span<const std::uint8_t> bytes() const {
    return {static_cast<const std::uint8_t*>(view_.buf), static_cast<std::size_t>(view_.len)};
  }

 private:
  // Must stay declared before held_. Members are initialised in declaration order, so view_ is
  // zeroed first and then filled by the call that sets held_; the other way round, the zeroing
  // would wipe the export.
  Py_buffer view_{};
  bool held_;
};

// The image encoded in the bytes of `data`; a buffer that is not contiguous (a strided
// memoryview) is read through a contiguous copy of its bytes.
Canvas decodeBuffer(const py::buffer& data) {
  py::object source = data;
  // A probe only: this temporary export is released at the end of the condition, and the one used
  // for decoding is taken below from whichever object source then names.
  if (!SimpleBuffer(data).held()) {
    // The call returns a new reference, hence the steal, or null with a Python error set, which is
    // passed on unchanged.
    source = py::reinterpret_steal<py::object>(PyBytes_FromObject(data.ptr()));
    if (!source) throw py::error_already_set();
  }
  const SimpleBuffer buffer(source);
  if (!buffer.held()) Throw(ErrorCode::kInvalidArgument, "decode takes a bytes-like object");
  // Declared last, so destroyed first, also when Unwrap throws: the GIL is back before buffer
  // releases its export and source drops its reference.
  const py::gil_scoped_release release;
  return Unwrap(media::Decode(buffer.bytes()));
}

py::bytes encode(const Canvas& c, std::string_view format, std::optional<int> quality) {
  // Resolved before the release, so an unknown format fails before any encoding work.
  const media::ImageFormat f = formatOf(format);
  std::vector<std::uint8_t> out;
  {
    // The inner block ends the release before the bytes object is made, which needs the GIL; out
    // is declared outside it to carry the result across.
    const py::gil_scoped_release release;
    out = Unwrap(media::Encode(c, f, quality));
  }
  return {reinterpret_cast<const char*>(out.data()), out.size()};
}

py::tuple colorTuple(const media::Color& c) { return py::make_tuple(c.r, c.g, c.b, c.a); }

void bindCreation(py::class_<Canvas>& image) {
  image.def_static(
      "open",
      [](const py::object& path) {
        // PathOf calls into Python, so the path becomes a plain string while the GIL is still
        // held. Only C++ data is used after the release.
        const std::string p = PathOf(path);
        const py::gil_scoped_release release;
        return Unwrap(media::Load(p));
      },
      py::arg("path"),
      R"doc(The image in the file at `path` (PNG, JPEG, GIF first frame, BMP, TIFF, told by their
leading bytes). Raises NotFoundError (also FileNotFoundError) "file not found: <path>",
InvalidArgumentError "path is empty", IoError for a failed read, and "decode image failed:
<reason>" as CorruptError, UnsupportedError or TooLargeError.)doc");
  image.def_static("decode", &decodeBuffer, py::arg("data"),
                   R"doc(The image encoded in `data` (bytes, bytearray, memoryview or any buffer): open()
without the file, with the same formats, limits and errors.)doc");
  image.def_static(
      "new",
      [](int width, int height, std::string_view color) {
        // Runs before the canvas is allocated. ReleaseGil covers this whole lambda, so its body
        // must not touch Python objects; pybind11 converts arguments before the guard starts and
        // the result after it ends.
        CheckPixels(width, height);
        return media::New(width, height, color);
      },
      py::arg("width"), py::arg("height"), py::arg("color") = "", ReleaseGil(),
      R"doc(A width x height image of transparent black, or of `color` (a colour string "#rgb",
"#rgba", "#rrggbb" or "#rrggbbaa"; anything else is transparent black). Negative sizes count as
0, sides are held to at most 32767; TooLargeError beyond max_pixels().)doc");
}

void bindOutput(py::class_<Canvas>& image) {
  image.def_property_readonly("width", &Canvas::Width, "Width in pixels.");
  image.def_property_readonly("height", &Canvas::Height, "Height in pixels.");
  image.def_property_readonly(
      "size", [](const Canvas& c) { return py::make_tuple(c.Width(), c.Height()); }, "(width, height).");
  image.def("encode", &encode, py::arg("format") = "png", py::arg("quality") = py::none(),
            R"doc(The image encoded as "png" or "jpeg" ("jpg"), the bytes save() writes for a name of that
format. JPEG quality defaults to 85 and is clamped to 1..100; PNG ignores it. Raises the
encoder's errors, for example TooLargeError "jpeg: image is too large to encode" or
InvalidArgumentError for an empty image.)doc");
  image.def(
      "save",
      [](const Canvas& c, const py::object& path, std::optional<int> quality) {
        const std::string p = PathOf(path);
        const py::gil_scoped_release release;
        Unwrap(media::Save(c, p, quality));
      },
      py::arg("path"), py::arg("quality") = py::none(),
      R"doc(Writes the image to `path`: JPEG (quality 85 unless given, clamped to 1..100) for names
ending ".jpg" or ".jpeg" in any case, PNG otherwise. A JPEG name gets its parent directories
made. Errors: "open <path>: <reason>" (NotFoundError or IoError) for a JPEG file that cannot be
made, else "save image failed: <cause>" with the cause's code.)doc");
}

void bindAdjustments(py::class_<Canvas>& image) {
  image.def(
      "resize",
      [](const Canvas& c, int w, int h) {
        // The check works out a missing side itself, so resize(width) with a very tall image is
        // refused by its resulting size and not by the 0 passed in.
        checkResize(c, w, h);
        return media::Resized(c, w, h);
      },
      py::arg("width"), py::arg("height") = 0, ReleaseGil(),
      R"doc(Lanczos-3 resampling to width x height. One side 0: computed from the other to keep the
aspect ratio. Both 0, a negative side or an empty image: 0 x 0. TooLargeError for a result
beyond max_pixels().)doc");
  image.def(
      "fill",
      [](const Canvas& c, int w, int h) {
        // Sides below 0 count as 0 in this check and pass it.
        CheckPixels(w, h);
        return media::Filled(c, w, h);
      },
      py::arg("width"), py::arg("height"), ReleaseGil(),
      R"doc(Exactly width x height, covering the box and cropping the overflow, centred (a thumbnail
that fills its box). A side not above 0 or an empty image: 0 x 0. TooLargeError for a box
beyond max_pixels().)doc");
  image.def(
      "rotate", [](const Canvas& c, double a) { return media::Rotated(c, a); }, py::arg("angle"), ReleaseGil(),
      R"doc(Turned counter-clockwise by `angle` degrees. Right angles move pixels; other angles
enlarge the image to hold the turned picture, sampled bilinearly, the uncovered area
transparent. A non-finite angle changes nothing.)doc");
  image.def(
      "blur", [](const Canvas& c, double s) { return media::Blurred(c, s); }, py::arg("sigma"), ReleaseGil(),
      "Gaussian blur with radius ceil(3 sigma), no taps beyond the edges; sigma <= 0: a copy.");
  // One lambda registered under both spellings, so the two methods cannot drift apart.
  const auto grey = [](const Canvas& c) { return media::Grayscaled(c); };
  image.def("grayscale", grey, ReleaseGil(), "Red, green and blue become the BT.601 luma; alpha stays.");
  image.def("greyscale", grey, ReleaseGil(), "The same as grayscale().");
  image.def(
      "brightness", [](const Canvas& c, double p) { return media::Brightened(c, p); }, py::arg("percent"), ReleaseGil(),
      "Adds 255 * percent / 100 to red, green and blue; percent limited to -100..100.");
  image.def(
      "contrast", [](const Canvas& c, double p) { return media::Contrasted(c, p); }, py::arg("percent"), ReleaseGil(),
      R"doc(Stretches (percent > 0) or flattens (percent < 0) red, green and blue around the middle;
percent limited to -100..100; 100 thresholds at 128, -100 gives 128 everywhere.)doc");
}

void bindAnalysis(py::module_& m, py::class_<Canvas>& image) {
  // Registered before palette() is defined below, so that the signature pybind11 writes for that
  // method names the type as PaletteEntry.
  py::class_<media::ColorCount>(m, "PaletteEntry", "One colour of Image.palette().")
      .def_property_readonly(
          "color", [](const media::ColorCount& e) { return colorTuple(e.Color); },
          "(red, green, blue, alpha): each channel its 4-bit level * 17, alpha 255.")
      .def_readonly("hex", &media::ColorCount::Hex, "The colour as \"#RRGGBB\", upper case.")
      .def_readonly("count", &media::ColorCount::Count, "Samples of the 100 x 100 grid in the colour's bucket.")
      .def("__repr__", [](const media::ColorCount& e) {
        return "PaletteEntry(hex='" + e.Hex + "', count=" + std::to_string(e.Count) + ")";
      });
  image.def(
      "fingerprint", [](const Canvas& c) { return media::PHash(c.dc); }, ReleaseGil(),
      R"doc(The 64-bit perceptual fingerprint: the image resampled to 8 x 8 (Lanczos-3), grey
(BT.601) and darkened by alpha; bit x + 8y is set when that sample is at least the mean of all
64. Images that look alike differ in few bits: (a.fingerprint() ^ b.fingerprint()).bit_count().
An empty or fully transparent image gives all bits set.)doc");
  image.def(
      "palette", [](const Canvas& c, int n) { return media::ExtractPalette(c, n); }, py::arg("n") = 5, ReleaseGil(),
      R"doc(At most n dominant colours (none for n <= 0), largest count first, from a 100 x 100
nearest-neighbour sample grid sorted into 4096 buckets of 4 bits a channel. Samples with alpha
below 128 are not counted.)doc");
}

}  // namespace

// Makes formatOf, which is local to this file, available to the other bindings: thumbnail()
// accepts the same format names through it.
media::ImageFormat ImageFormatOf(std::string_view name) { return formatOf(name); }

// Each side is clamped to 0..kMaxSide before multiplying, so the product stays far inside 64 bits
// and a negative side counts as 0 and passes. A product equal to the limit is accepted. With a
// limit of 2**27 = 134217728, 12000 x 10000 passes and 20000 x 10000 throws kTooLarge. The message
// shows the clamped sides, not those asked for.
void CheckPixels(std::int64_t w, std::int64_t h) {
  const auto side = [](std::int64_t v) { return std::clamp<std::int64_t>(v, 0, media::Context::kMaxSide); };
  if (side(w) * side(h) > media::MaxPixels()) {
    Throw(ErrorCode::kTooLarge, "image of " + std::to_string(side(w)) + "x" + std::to_string(side(h)) +
                                    " pixels is over max_pixels() (" + std::to_string(media::MaxPixels()) + ")");
  }
}

// The class object is created by the caller and only gets its methods here. bindAnalysis also
// needs the module, because PaletteEntry is registered there.
void BindImage(py::module_& m, py::class_<Canvas>& image) {
  bindCreation(image);
  bindOutput(image);
  bindAdjustments(image);
  bindAnalysis(m, image);
  m.def("max_pixels", &media::MaxPixels, "The largest image, in pixels, that open() and decode() read.");
  m.def("set_max_pixels", &media::SetMaxPixels, py::arg("pixels"),
        "Sets max_pixels() for the whole process; 0 or below restores the default (2**27).");
}

}  // namespace tamrix::python
