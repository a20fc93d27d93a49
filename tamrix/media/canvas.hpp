// Canvas: the media library's working object, one RGBA image inside a drawing context,
// together with the colour and font most recently set on it.
//
//   auto c = tamrix::media::Load("photo.jpg");              // or Decode(bytes)
//   if (!c) return c.error().code();                       // kNotFound, kCorrupt, ...
//   tamrix::media::Fill(*c, 320, 240);
//   if (auto saved = tamrix::media::Save(*c, "thumb.png"); !saved) return saved.error().code();
//   auto jpeg = tamrix::media::Encode(*c, tamrix::media::ImageFormat::kJpeg, 80);
//
// Every image the library produces or consumes travels as a Canvas. Operations that change
// the whole image build a new Context on the result and put it in place of `dc`; `bgColor`,
// `lastColor` and `lastFont` stay.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamrix/error/error.hpp"
#include "tamrix/media/context.hpp"
#include "tamrix/media/image.hpp"

namespace tamrix::media {

class FontFace;

struct Canvas {
  Context dc;                          // owns the canvas image; never empty after creation
  std::string bgColor;                 // the background colour string given at creation
  std::string lastColor;               // the colour string most recently given to SetColor
  std::shared_ptr<FontFace> lastFont;  // the face most recently set by SetFont

  explicit Canvas(Context ctx) : dc(std::move(ctx)) {}

  int Width() const { return dc.width(); }
  int Height() const { return dc.height(); }
};

// A width x height canvas of transparent black. If `backgroundColor` is not empty it is stored
// in bgColor, made the current colour (SetColor) and every pixel is set to it. New cannot fail:
// negative sizes count as 0 and a side is held to at most Context::kMaxSide (32767) pixels, so
// callers that take sizes from users check them first.
Canvas New(int width, int height, std::string_view backgroundColor = {});

// Wraps a produced image the way Load does: a fresh context built from a copy of `img`,
// empty bgColor and lastColor, no lastFont.
Canvas Wrap(const Image& img);

// The canvas of the image in the file at `path` (PNG, JPEG, GIF first frame, BMP, TIFF,
// recognised by the leading bytes). Errors: "path is empty" (kInvalidArgument), "file not
// found: <path>" (kNotFound), the file library's read error unchanged (kIo), and "decode image
// failed: <decoder message>" with the decoder's code: kCorrupt for damaged or cut data
// ("unexpected EOF", "png: ..."), kUnsupported for other formats and variants ("image:
// unknown format"), kTooLarge beyond MaxPixels() or Context::kMaxSide.
Result<Canvas> Load(std::string_view path);

// The canvas of the encoded image in `data`: Load without the file, with the same format
// detection, limits and errors ("decode image failed: <decoder message>", with the codes of
// Load's decoding errors).
Result<Canvas> Decode(std::span<const std::uint8_t> data);

// The formats Encode writes. Save picks PNG or JPEG by the name and writes nothing else.
enum class ImageFormat { kPng, kJpeg, kWebP, kAvif };

// The canvas image encoded as `format`: for PNG and JPEG the bytes Save writes for a name of
// that format (JPEG quality defaults to 85, clamped to 1..100; PNG ignores it); lossy WebP
// (quality defaults to 75, clamped to 0..100) and AVIF (8-bit 4:2:0, quality defaults to 60,
// clamped to 0..100) keep the alpha of translucent images. Errors: the encoder's own, for
// example "jpeg: image is too large to encode" (kTooLarge; "webp: ..." likewise above 16383
// pixels a side) or "png: invalid format: invalid image size: 0x0" (kInvalidArgument); Save
// wraps them in "save image failed: ".
Result<std::vector<std::uint8_t>> Encode(const Canvas& c, ImageFormat format, std::optional<int> quality = {});

// The largest image, in pixels, that Load decodes. A file declaring a larger size (or more
// than Context::kMaxSide pixels on a side) is refused before its pixels are allocated.
inline constexpr std::int64_t kDefaultMaxPixels = std::int64_t(1) << 27;  // 134 megapixels
std::int64_t MaxPixels();
// Sets the limit for the whole process; a value of 0 or below restores kDefaultMaxPixels.
void SetMaxPixels(std::int64_t pixels);

// Writes the canvas image to `path`: JPEG (quality defaults to 85, clamped to 1..100) for
// names ending ".jpg" or ".jpeg" in any case, PNG otherwise; the bytes are Encode's. JPEG
// output makes the parent directories and returns a creation error unchanged ("open <path>:
// <reason>": kNotFound or kIo); every other failure is "save image failed: <cause>" wrapping
// its cause and reporting its code (kIo, kNotFound for a missing directory of a PNG name,
// kTooLarge or kInvalidArgument from the encoder).
Result<void> Save(const Canvas& c, std::string_view path, std::optional<int> quality = std::nullopt);

}  // namespace tamrix::media
