// Photos as people take them: decoding with the picture turned upright from its EXIF
// orientation and its embedded colour profile converted to sRGB, shrunk while decoding when
// only a small picture is wanted; and encoding with the metadata such a picture should carry.
// An opt-in path beside Load, Decode, Encode and Save, which stay exactly as they are.
//
//   auto p = tamrix::media::OpenPhoto("portrait.jpg");          // upright, sRGB
//   if (!p) return p.error().code();
//   // p->Orientation == 6, p->Profile == "Adobe RGB (1998)", p->Picture.Width() == 3000, ...
//   tamrix::media::PhotoEncodeOptions out;
//   out.EmbedSrgb = true;                                    // JPEG, with the sRGB profile
//   auto jpeg = tamrix::media::EncodePhoto(p->Picture, out);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamrix/error/error.hpp"
#include "tamrix/media/canvas.hpp"

namespace tamrix::media {

// The formats of the photo path, one bit each, as a mask in PhotoOptions::Formats.
enum class PhotoFormat : unsigned {
  kPng = 1,
  kJpeg = 2,
  kGif = 4,
  kBmp = 8,
  kTiff = 16,
  kWebp = 32,
  kAvif = 64,
  kHeic = 128,
};
using PhotoFormats = unsigned;
inline constexpr PhotoFormats kAllFormats = 0xFF;
constexpr PhotoFormats operator|(PhotoFormat a, PhotoFormat b) { return unsigned(a) | unsigned(b); }
constexpr PhotoFormats operator|(PhotoFormats a, PhotoFormat b) { return a | unsigned(b); }

// The size a caller will make of the upright picture: fitted inside Width x Height, or covering
// it (Cover). A side of 0 follows from the other; both 0: the full size is decoded.
struct ShrinkHint {
  int Width = 0, Height = 0;
  bool Cover = false;
};

struct PhotoOptions {
  bool Orient = true;                  // apply the EXIF orientation (JPEG APP1, PNG eXIf, TIFF tag 274)
  bool ToSrgb = true;                  // convert an embedded profile (JPEG APP2, PNG iCCP, TIFF tag 34675)
  PhotoFormats Formats = kAllFormats;  // the formats taken; others fail as unknown
  // With a size, decoders that can shrink while decoding do so, to no less than twice it (JPEG
  // at 1/2, 1/4 or 1/8 scale; HEIC and AVIF from a stored thumbnail of at least twice it that
  // shows the picture as the primary image does); the caller then resamples. Other formats
  // decode at full size.
  ShrinkHint ShrinkTo;
  // Damaged JPEG, GIF, TIFF and run-length BMP data (cut short, corrupt entropy-coded data,
  // unreadable strips, bad runs) gives what the decoder can make of it, with Photo::Partial and
  // Photo::Warning, rather than Decode's error. Size and work limits still fail; other formats
  // (PNG, WebP, AVIF, HEIC) fail as without it.
  bool Recover = false;
};

struct Photo {
  Canvas Picture;                     // upright and in sRGB as the options asked
  PhotoFormat Format = PhotoFormat::kPng;
  int Orientation = 1;                // the orientation found (1 to 8; 1 when there was none)
  std::string Profile;                // the embedded profile's description; "" when none
  int OriginalWidth = 0, OriginalHeight = 0;  // the full picture's upright size
  // With Recover: true when the data was damaged and the picture is what could be decoded of
  // it (JPEG: grey where data is missing; GIF, BMP: transparent; TIFF: zero samples), and the
  // decoder's messages, "; " between them ("jpeg: premature end of JPEG file").
  bool Partial = false;
  std::string Warning;
};

// The photo in `data`. Errors are Decode's ("decode image failed: <message>", with its codes),
// and for the metadata the options ask to apply: "exif: ..." (kCorrupt) for an EXIF block
// whose first directory cannot be read, "icc: ..." for a profile that is damaged (kCorrupt),
// above 4 MiB (kTooLarge) or cannot be converted (kUnsupported), all after "decode image
// failed: ". A profile that does not fit the samples (a CMYK profile on RGB pixels) is not
// applied, and without a profile the pixels are Decode's.
Result<Photo> DecodePhoto(std::span<const std::uint8_t> data, const PhotoOptions& options = {});
// DecodePhoto of the file at `path`, with Load's errors for finding and reading it.
Result<Photo> OpenPhoto(std::string_view path, const PhotoOptions& options = {});

struct PhotoEncodeOptions {
  ImageFormat Format = ImageFormat::kJpeg;
  std::optional<int> Quality = {};  // as Encode takes it
  bool EmbedSrgb = false;      // carry the sRGB profile (JPEG APP2, PNG iCCP)
};

// Encode's bytes for an upright sRGB picture: no EXIF block (so no orientation but 1) and, when
// asked, the sRGB profile right after the JPEG start or the PNG header. Encode's errors.
Result<std::vector<std::uint8_t>> EncodePhoto(const Canvas& c, const PhotoEncodeOptions& options);

}  // namespace tamrix::media
