// The pixels of tamrix.Image shared with Python: the buffer protocol over the native memory,
// straight RGBA or RGB arrays in one pass, images from arrays and buffers, equality and
// pickling (protocol 5 hands the native memory out of band).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "binding.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/context.hpp"

namespace tamrix::python {

namespace {

using media::Canvas;
using media::Context;

// The pixel layouts that arrays and buffers come in.
enum class Layout { kRgba, kRgb, kNative };

// The match is exact and case counts: "rgba" is refused, unlike the format names of encode(),
// which ignore case.
Layout layoutOf(std::string_view mode) {
  if (mode == "RGBA") return Layout::kRgba;
  if (mode == "RGB") return Layout::kRgb;
  if (mode == "native") return Layout::kNative;
  Throw(ErrorCode::kInvalidArgument, "unknown pixel mode: " + std::string(mode) + " (RGBA, RGB, native)");
}

// Native pixels have four bytes as RGBA ones do; the two differ in byte order and in premultiplied
// colours, not in size.
int channelsOf(Layout l) { return l == Layout::kRgb ? 3 : 4; }

// Straight channel c of alpha a, premultiplied, and back: the rounding of Image <-> Context.
constexpr std::size_t kLevels = 256;
// Both tables are indexed by a * 256 + c: one row of 256 entries for each alpha, 65536 bytes a
// table. A lookup replaces a division for each channel of a pixel.
struct AlphaTables {
  std::array<std::uint8_t, kLevels * kLevels> premul{};
  std::array<std::uint8_t, kLevels * kLevels> unpremul{};
  AlphaTables() {
    for (unsigned a = 0; a < 256; ++a) {
      for (unsigned c = 0; c < 256; ++c) {
        // Adding 127 rounds to the nearest value: c = 200 at a = 128 gives (25600 + 127) / 255 =
        // 100.
        premul[a * 256 + c] = static_cast<std::uint8_t>((c * a + 127) / 255);
        // Alpha 0 holds no colour and would divide by zero, so it gives 0. The way back is not
        // exact: 100 at a = 128 gives (25500 + 64) / 128 = 199, where 200 went in.
        const unsigned v = a == 0 ? 0 : (c * 255 + a / 2) / a;
        // A channel above its alpha cannot come from premultiplying, but the table has entries for
        // it: c = 255 at a = 1 gives 65025, capped here at 255 instead of wrapping in the cast.
        unpremul[a * 256 + c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
      }
    }
  }
};
// Built on first use. The language guarantees a single construction even when several threads
// arrive together, which can happen because the callers run without the GIL.
const AlphaTables& tables() {
  static const AlphaTables t;
  return t;
}

// Writes the image's pixels into `dst` (height rows of width * channels bytes) in `layout`.
void exportPixels(const Context& dc, Layout layout, std::uint8_t* dst) {
  // Source rows are found through row(y), while dst simply runs on. Padding at the end of a canvas
  // row is thus never copied, and the output is packed.
  const media::PixelView px = dc.pixels();
  const int ch = channelsOf(layout);
  const auto& un = tables().unpremul;
  for (int y = 0; y < px.height(); ++y) {
    const std::uint8_t* s = px.row(y);
    if (layout == Layout::kNative) {
      std::memcpy(dst, s, std::size_t(px.width()) * 4);
      dst += std::size_t(px.width()) * 4;
      continue;
    }
    for (int x = 0; x < px.width(); ++x, s += 4, dst += ch) {
      const unsigned a = s[Context::kA];
      // Picks the row of the table for this pixel's alpha once; the three channels then index into
      // it.
      const std::uint8_t* t = un.data() + std::size_t(a) * kLevels;
      // Opaque pixels skip the table, which would return the same value: at a = 255, (c * 255 +
      // 127) / 255 is c.
      dst[0] = a == 255 ? s[Context::kR] : t[s[Context::kR]];
      dst[1] = a == 255 ? s[Context::kG] : t[s[Context::kG]];
      dst[2] = a == 255 ? s[Context::kB] : t[s[Context::kB]];
      // RGB output drops the alpha, but the colours above were already divided by it:
      // half-transparent red comes out as full red, not blended with a background.
      if (ch == 4) dst[3] = static_cast<std::uint8_t>(a);
    }
  }
}

// A width x height image from `src` (rows of width * channels bytes) in `layout`.
Canvas importPixels(const std::uint8_t* src, int width, int height, Layout layout) {
  Context dc(width, height);
  {
    // The block ends the writer before dc is moved into the Canvas below.
    const media::PixelWriter px = dc.writePixels();
    const int ch = channelsOf(layout);
    const auto& pre = tables().premul;
    for (int y = 0; y < height; ++y) {
      std::uint8_t* d = px.row(y);
      if (layout == Layout::kNative) {
        // Native input is taken as already premultiplied and copied as it stands, without a look
        // at the table.
        std::memcpy(d, src, std::size_t(width) * 4);
        src += std::size_t(width) * 4;
        continue;
      }
      for (int x = 0; x < width; ++x, src += ch, d += 4) {
        // RGB input has no fourth byte to read and counts as opaque, so its channels are stored
        // unchanged.
        const unsigned a = ch == 4 ? src[3] : 255;
        const std::uint8_t* t = pre.data() + std::size_t(a) * kLevels;
        d[Context::kR] = a == 255 ? src[0] : t[src[0]];
        d[Context::kG] = a == 255 ? src[1] : t[src[1]];
        d[Context::kB] = a == 255 ? src[2] : t[src[2]];
        d[Context::kA] = static_cast<std::uint8_t>(a);
      }
    }
  }
  return Canvas(std::move(dc));
}

// Unlike CheckPixels, this refuses a side out of range instead of clamping it, since the data must
// match the size exactly. Callers rely on it for their casts to int and for the byte count: at
// most 32767 * 32767 * 4 = 4294705156, which fits 64 bits. A side of 0 is allowed.
void checkSize(py::ssize_t width, py::ssize_t height) {
  if (width < 0 || height < 0 || width > Context::kMaxSide || height > Context::kMaxSide) {
    Throw(ErrorCode::kInvalidArgument,
          "image size " + std::to_string(width) + "x" + std::to_string(height) + " is outside 0..32767 a side");
  }
}

// The C-contiguous buffer of `obj` (with its format and shape), or `refusal` as the error when
// it has none.
py::buffer_info contiguousBuffer(const py::handle& obj, const char* refusal) {
  // Allocated on the heap because the buffer_info made at the end takes it over: the true passed
  // there makes its destructor release the export and delete the view.
  auto* view = new Py_buffer();
  if (PyObject_GetBuffer(obj.ptr(), view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
    // A failed call exported nothing, so the view is only deleted, not released.
    delete view;
    const py::error_already_set e;
    // These three types mean that the object has no fitting buffer, and the caller's message
    // replaces them. Others, such as MemoryError, go on to Python unchanged.
    if (e.matches(PyExc_BufferError) || e.matches(PyExc_TypeError) || e.matches(PyExc_ValueError))
      Throw(ErrorCode::kInvalidArgument, refusal);
    throw e;
  }
  return py::buffer_info(view, true);
}

// Accepts unsigned bytes, with or without a byte order mark, and "c"; signed bytes ("b") and wider
// items are refused. Only from_array asks this, as from_buffer counts bytes whatever the item
// type.
bool isByteFormat(const py::buffer_info& info) {
  return info.itemsize == 1 && (info.format == "B" || info.format == "<B" || info.format == "=B" ||
                                info.format == "|B" || info.format == "c");
}

constexpr const char* kArrayRefused = "from_array takes a C-contiguous height x width x 3 or 4 array of uint8";

Canvas fromArray(const py::object& array) {
  const py::buffer_info info = contiguousBuffer(array, kArrayRefused);
  // The number of dimensions is tested first, so shape[2] is read only when it exists.
  if (info.ndim != 3 || (info.shape[2] != 3 && info.shape[2] != 4) || !isByteFormat(info)) {
    Throw(ErrorCode::kInvalidArgument, kArrayRefused);
  }
  // The shape is (height, width, channels), so width is entry 1 and height entry 0.
  checkSize(info.shape[1], info.shape[0]);
  const Layout layout = info.shape[2] == 4 ? Layout::kRgba : Layout::kRgb;
  const auto* src = static_cast<const std::uint8_t*>(info.ptr);
  // Declared after info and so destroyed before it: releasing the export needs the GIL again.
  const py::gil_scoped_release release;
  return importPixels(src, static_cast<int>(info.shape[1]), static_cast<int>(info.shape[0]), layout);
}

Canvas fromBuffer(const py::object& data, py::ssize_t width, py::ssize_t height, std::string_view mode) {
  const Layout layout = layoutOf(mode);
  checkSize(width, height);
  const py::buffer_info info = contiguousBuffer(data, "from_buffer takes a C-contiguous bytes-like object");
  // Cannot overflow after checkSize. A 2 x 3 image in "RGB" needs 18 bytes, in "RGBA" or "native"
  // 24.
  const py::ssize_t need = width * height * channelsOf(layout);
  // Compared in bytes, not items, so an array of width * height uint32 values can supply
  // four-channel pixels.
  if (info.size * info.itemsize != need) {
    Throw(ErrorCode::kInvalidArgument, "buffer holds " + std::to_string(info.size * info.itemsize) + " bytes, " +
                                           std::string(mode) + " " + std::to_string(width) + "x" +
                                           std::to_string(height) + " needs " + std::to_string(need));
  }
  const auto* src = static_cast<const std::uint8_t*>(info.ptr);
  const py::gil_scoped_release release;
  return importPixels(src, static_cast<int>(width), static_cast<int>(height), layout);
}

// The pixels in `mode` as a numpy array when numpy can be imported, else as a memoryview of
// the same shape over a new bytearray.
py::object toArray(const Canvas& c, std::string_view mode) {
  const Layout layout = layoutOf(mode);
  const py::ssize_t h = c.Height(), w = c.Width(), ch = channelsOf(layout);
  py::object out;
  std::uint8_t* dst = nullptr;
  try {
    py::module_::import("numpy");
    // The new array's memory is not cleared, which is fine because exportPixels writes each of its
    // h * w * ch bytes.
    py::array_t<std::uint8_t> a({h, w, ch});
    dst = a.mutable_data();
    out = std::move(a);
  } catch (const py::error_already_set& e) {
    // Only a missing numpy leads to the fallback; any other Python error from the block goes on to
    // the caller.
    if (!e.matches(PyExc_ImportError)) throw;
    py::bytearray bytes(nullptr, 0);
    if (PyByteArray_Resize(bytes.ptr(), h * w * ch) != 0) throw py::error_already_set();
    // The address is taken after the resize, which may move the storage.
    dst = reinterpret_cast<std::uint8_t*>(PyByteArray_AsString(bytes.ptr()));
    const py::memoryview view(bytes);
    // The view keeps a reference to the bytearray, so dst stays valid after the local name bytes
    // goes out of scope. The cast lays the three dimensions over the flat bytes without copying.
    out = view.attr("cast")("B", py::make_tuple(h, w, ch));
  }
  {
    const py::gil_scoped_release release;
    exportPixels(c.dc, layout, dst);
  }
  return out;
}

// Compares the native bytes, so equal means the same premultiplied colours and alpha. The sizes
// must be compared first, since the loop uses a's height and width to read b. Each memcmp covers
// width * 4 bytes and leaves row padding out.
bool samePixels(const Canvas& a, const Canvas& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  const media::PixelView pa = a.dc.pixels(), pb = b.dc.pixels();
  for (int y = 0; y < pa.height(); ++y) {
    if (std::memcmp(pa.row(y), pb.row(y), std::size_t(pa.width()) * 4) != 0) return false;
  }
  return true;
}

constexpr std::uint8_t kEmptyPixel = 0;  // where an empty image's buffer points; never written

py::buffer_info nativeBuffer(const Canvas& c) {
  const media::PixelView px = c.dc.pixels();
  auto* data = const_cast<std::uint8_t*>(px.data());  // exported read-only
  // An image without pixels may have no memory, so a real address stands in for null. A zero side
  // in the shape means nothing is read through it.
  if (data == nullptr) data = const_cast<std::uint8_t*>(&kEmptyPixel);
  // Shape and strides go from rows to pixels to channels, strides in bytes, so padded rows are
  // described correctly. The final true marks the export read-only, which the const_cast above
  // depends on.
  return py::buffer_info(data, 1, py::format_descriptor<std::uint8_t>::format(), 3,
                         {py::ssize_t(px.height()), py::ssize_t(px.width()), py::ssize_t(4)},
                         {py::ssize_t(px.stride()), py::ssize_t(4), py::ssize_t(1)}, true);
}

// Gives pickle the function and arguments that rebuild the image. Width and height travel beside
// the data, because the raw bytes do not tell the shape.
py::tuple reduce(const py::object& self, int protocol) {
  const Canvas& c = self.cast<const Canvas&>();
  const py::object rebuild = py::module_::import("tamrix").attr("_image_from_native");
  py::object data;
  if (protocol >= 5) {
    // PickleBuffer wraps the image itself, so no pixels are copied here; older protocols cannot
    // carry one and take the copy below.
    data = py::module_::import("pickle").attr("PickleBuffer")(self);
  } else {
    // tobytes() writes the rows packed, in order and without padding: a 2 x 3 image gives 24
    // bytes.
    data = py::bytes(py::memoryview(self).attr("tobytes")());
  }
  return py::make_tuple(rebuild, py::make_tuple(c.Width(), c.Height(), data));
}

}  // namespace

void BindPixels(py::class_<Canvas>& image) {
  image.def_buffer(&nativeBuffer);
  image.def_static("from_array", &fromArray, py::arg("array"),
                   R"doc(An image from a C-contiguous height x width x 4 (straight RGBA) or x 3 (RGB, opaque)
array of uint8: a numpy array, or any object with that buffer shape. One pass, without the GIL.)doc");
  image.def_static("from_buffer", &fromBuffer, py::arg("data"), py::arg("width"), py::arg("height"),
                   py::arg("mode") = "RGBA",
                   R"doc(An image from width * height pixels in `data`, row by row without padding: mode "RGBA"
(straight alpha), "RGB" (opaque) or "native" (the layout of memoryview(img)). The length must
match exactly.)doc");
  image.def("to_array", &toArray, py::arg("mode") = "RGBA",
            R"doc(The pixels as a new height x width x 4 ("RGBA", straight alpha) or x 3 ("RGB") uint8 array,
or "native" (a copy of the shared memory): a numpy array when numpy is importable, else a
memoryview of that shape over a bytearray. One pass, without the GIL.)doc");
  // is_operator makes a comparison with an object of another type return NotImplemented, so img ==
  // 3 is False in Python and not a TypeError.
  image.def(
      "__eq__", [](const Canvas& a, const Canvas& b) { return samePixels(a, b); }, py::is_operator());
  // Equality goes by pixel content, so images are made unhashable: hash(img) raises TypeError, and
  // an image cannot be a dict key or a set member.
  image.attr("__hash__") = py::none();
  image.def("__repr__", [](const Canvas& c) {
    return "<tamrix.Image " + std::to_string(c.Width()) + "x" + std::to_string(c.Height()) + ">";
  });
  image.def("__reduce_ex__", &reduce, py::arg("protocol"));
}

}  // namespace tamrix::python
