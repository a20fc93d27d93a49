// tamrix.open_photo, tamrix.decode_photo and tamrix.thumbnail: photos turned upright, converted to
// sRGB, in WebP, AVIF and HEIC too, shrunk while decoding; the work runs without the GIL.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "binding.hpp"
#include "tamrix/media/photo.hpp"
#include "tamrix/media/thumbnail.hpp"

namespace tamrix::python {

namespace {

using media::Photo;
using media::PhotoFormat;

// The switch has no default, so a compiler that warns about unhandled enum values can point out a
// newly added format. The views refer to string literals and stay valid after the call.
std::string_view formatName(PhotoFormat f) {
  switch (f) {
    case PhotoFormat::kPng: return "png";
    case PhotoFormat::kJpeg: return "jpeg";
    case PhotoFormat::kGif: return "gif";
    case PhotoFormat::kBmp: return "bmp";
    case PhotoFormat::kTiff: return "tiff";
    case PhotoFormat::kWebp: return "webp";
    case PhotoFormat::kAvif: return "avif";
    case PhotoFormat::kHeic: return "heic";
  }
  return "unknown";
}

// The bytes of a buffer argument, or nothing for a path (str, bytes path or os.PathLike).
std::optional<std::vector<std::uint8_t>> bytesOf(const py::object& source) {
  // An empty result sends the caller on to PathOf. A bytes object is neither a str nor has
  // __fspath__, so its content is taken as the file's data and not as a path.
  if (py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__")) return std::nullopt;
  // The borrow does not check the type; request() does, raising the Python error for an object
  // that exports no buffer.
  const py::buffer_info info = py::reinterpret_borrow<py::buffer>(source).request();
  const auto* p = static_cast<const std::uint8_t*>(info.ptr);
  return std::vector<std::uint8_t>(p, p + info.size * info.itemsize);
}

// Gathers the keyword arguments into one options value. cover has an effect only together with
// shrinkTo; without a box, ShrinkTo keeps its default and cover is dropped.
media::PhotoOptions photoOptions(bool orient, bool toSrgb, std::optional<std::pair<int, int>> shrinkTo, bool cover,
                                 bool recover) {
  media::PhotoOptions o;
  o.Orient = orient;
  o.ToSrgb = toSrgb;
  o.Recover = recover;
  if (shrinkTo) o.ShrinkTo = {.Width = shrinkTo->first, .Height = shrinkTo->second, .Cover = cover};
  return o;
}

Photo openPhoto(const py::object& source, bool orient, bool toSrgb, std::optional<std::pair<int, int>> shrinkTo,
                bool cover, bool recover) {
  // Built once before the source is looked at, so data and paths are decoded under the same
  // options.
  const media::PhotoOptions options = photoOptions(orient, toSrgb, shrinkTo, cover, recover);
  // The bytes are a copy owned by this call, so decoding can run without the GIL even if Python
  // code changes the source buffer meanwhile.
  if (auto bytes = bytesOf(source)) {
    const py::gil_scoped_release release;
    return Unwrap(media::DecodePhoto(*bytes, options));
  }
  // Resolved while the GIL is held; the returned Photo is a plain C++ value, so it can be built
  // before the guard ends.
  const std::string path = PathOf(source);
  const py::gil_scoped_release release;
  return Unwrap(media::OpenPhoto(path, options));
}

// Both kinds of source fill the same result t, each inside its own branch, where the guard also
// ends; the dict is then built once, with the GIL held.
py::dict thumbnail(const py::object& source, int width, int height, bool crop, std::string_view format,
                   std::optional<int> quality, bool srgb) {
  media::ThumbnailOptions o;
  o.Width = width;
  o.Height = height;
  // For a 400 x 300 photo and a 100 x 100 box, kInside gives 100 x 75, while kCover fills the
  // whole 100 x 100 and cuts off what sticks out at the sides.
  o.Fit = crop ? media::ThumbnailFit::kCover : media::ThumbnailFit::kInside;
  // An unknown format throws here, before the source is read or decoded.
  o.Format = ImageFormatOf(format);
  o.Quality = quality;
  o.EmbedSrgb = srgb;
  media::ThumbnailResult t;
  if (auto bytes = bytesOf(source)) {
    const py::gil_scoped_release release;
    // The explicit span chooses the overload that takes the file's content, and the string_view in
    // the other branch the one that takes a path. Keep both conversions, as they are what tells
    // the two apart.
    t = Unwrap(media::Thumbnail(std::span<const std::uint8_t>(*bytes), o));
  } else {
    const std::string path = PathOf(source);
    const py::gil_scoped_release release;
    t = Unwrap(media::Thumbnail(std::string_view(path), o));
  }
  py::dict out;
  // py::bytes copies the data, which is needed because t is destroyed on return.
  out["data"] = py::bytes(reinterpret_cast<const char*>(t.Bytes.data()), t.Bytes.size());
  out["width"] = t.Width;
  out["height"] = t.Height;
  out["orientation"] = t.Orientation;
  // An empty profile becomes None. Both arms are wrapped in py::object because the conditional
  // operator needs one common type.
  out["profile"] = t.Profile.empty() ? py::object(py::none()) : py::object(py::str(t.Profile));
  return out;
}

}  // namespace

// Photo hands out its picture as an Image, so the Canvas class must already be registered when
// these functions are called; the module declares it first.
void BindPhoto(py::module_& m) {
  // The image property returns a reference into the Photo, not a copy: reference_internal keeps
  // the Photo alive for as long as Python holds that Image. The getters for profile and warning
  // turn an empty string into an empty optional, which Python sees as None.
  py::class_<Photo>(m, "Photo", "A photo decoded upright and in sRGB: open_photo()'s result.")
      .def_property_readonly(
          "image", [](Photo& p) -> media::Canvas& { return p.Picture; }, py::return_value_policy::reference_internal,
          "The picture, an Image (sharing the photo's pixels, which nothing changes).")
      .def_property_readonly(
          "format", [](const Photo& p) { return std::string(formatName(p.Format)); },
          "\"png\", \"jpeg\", \"gif\", \"bmp\", \"tiff\", \"webp\", \"avif\" or \"heic\".")
      .def_readonly("orientation", &Photo::Orientation, "The EXIF or container orientation found, 1 to 8.")
      .def_property_readonly(
          "profile", [](const Photo& p) { return p.Profile.empty() ? std::nullopt : std::optional(p.Profile); },
          "The embedded colour profile's description, or None.")
      .def_property_readonly(
          "original_size", [](const Photo& p) { return std::pair(p.OriginalWidth, p.OriginalHeight); },
          "(width, height) of the full picture upright, before any shrinking.")
      .def_readonly("partial", &Photo::Partial,
                    "True when recover=True took damaged data: the picture is what could be decoded of it.")
      .def_property_readonly(
          "warning", [](const Photo& p) { return p.Warning.empty() ? std::nullopt : std::optional(p.Warning); },
          "The decoder's messages about the damage recover=True passed over, or None.");
  // Everything after source is keyword-only, so the several booleans cannot be mixed up by
  // position. shrink_to takes a (width, height) pair or None, through the optional and pair
  // conversions of pybind11/stl.h.
  m.def("open_photo", &openPhoto, py::arg("source"), py::kw_only(), py::arg("orient") = true, py::arg("to_srgb") = true,
        py::arg("shrink_to") = std::nullopt, py::arg("cover") = false, py::arg("recover") = false,
        R"doc(The photo in `source` (a path, or bytes or any buffer holding the file): PNG, JPEG, GIF,
BMP, TIFF, WebP, AVIF or HEIC, turned upright from its EXIF orientation (HEIF: by its
container, once) and converted from its embedded colour profile to sRGB, unless orient or
to_srgb say otherwise. With shrink_to=(w, h), decoders that can shrink while decoding (JPEG,
WebP) do so to no less than twice that size (inside it, or covering it with cover=True); the
caller then resizes. With recover=True, damaged JPEG, GIF, TIFF and run-length BMP data (cut
short, corrupt) gives what the decoder can make of it, with partial and warning set, instead
of CorruptError. Raises Image.open's errors, and CorruptError "decode image failed:
exif: ..." or "... icc: ..." for metadata it must apply but cannot read.)doc");
  // height may be left out, so thumbnail(source, 200) fixes the width and lets the height follow.
  // The options from crop on are keyword-only.
  m.def("thumbnail", &thumbnail, py::arg("source"), py::arg("width"), py::arg("height") = 0, py::kw_only(),
        py::arg("crop") = false, py::arg("format") = "jpeg", py::arg("quality") = std::nullopt, py::arg("srgb") = false,
        R"doc(A thumbnail of the photo in `source` (a path or a buffer), as open_photo() decodes it:
fitted inside width x height (a side 0 follows from the other), or covering it exactly and
cropped around the centre with crop=True; encoded as format ("jpeg", "png", "webp", "avif")
at quality, with the sRGB profile when srgb=True (JPEG, PNG). Returns a dict: data (the
encoded bytes), width, height, orientation (as found) and profile (the source's, or None).)doc");
}

}  // namespace tamrix::python
