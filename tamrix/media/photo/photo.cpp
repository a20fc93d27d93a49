// DecodePhoto and OpenPhoto: a table of the formats, each reading its metadata from the bytes
// and decoding its pixels; then the profile's conversion and the orientation.
#include "tamrix/media/photo.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "tamrix/media/codec/codec.hpp"
#include "tamrix/media/codec/heif.hpp"
#include "tamrix/media/codec/jpeg_scaled.hpp"
#include "tamrix/media/codec/photo_metadata.hpp"
#include "tamrix/media/codec/row_source.hpp"
#include "tamrix/media/codec/webp.hpp"
#include "tamrix/media/photo/exif.hpp"
#include "tamrix/media/photo/icc.hpp"
#include "tamrix/media/photo/metadata.hpp"
#include "tamrix/media/photo/orient.hpp"
#include "tamrix/media/photo/photo_decode.hpp"
#include "tamrix/media/photo/tiff_cmyk.hpp"

namespace tamrix::media {
namespace {

using detail::IccProfile;
using detail::PhotoMetadata;
using detail::Samples;

// What a format's decoder hands back: the stored pixels and what it found beside them.
struct Decoded {
  Context dc;
  PhotoMetadata meta;
  Samples samples = Samples::kContext;
  std::optional<int> orientation;  // from the container's own tags (TIFF), else from meta.exif
  int fullWidth = 0, fullHeight = 0;  // stored size before any shrinking (0: dc's size)
  detail::DecodeLog log;              // what a decoder asked to recover passed over

  explicit Decoded(Context c, PhotoMetadata m = {}) : dc(std::move(c)), meta(std::move(m)) {}
};

using DecodeFn = Result<Decoded> (*)(std::span<const std::uint8_t>, const PhotoOptions&);

bool startsWith(std::span<const std::uint8_t> d, std::string_view magic) {
  return d.size() >= magic.size() && std::memcmp(d.data(), magic.data(), magic.size()) == 0;
}

bool isPng(std::span<const std::uint8_t> d) { return startsWith(d, "\x89PNG\r\n\x1a\n"); }
bool isJpeg(std::span<const std::uint8_t> d) { return startsWith(d, "\xff\xd8"); }
bool isGif(std::span<const std::uint8_t> d) { return d.size() >= 6 && startsWith(d, "GIF8") && d[5] == 'a'; }
bool isBmp(std::span<const std::uint8_t> d) {
  return d.size() >= 10 && startsWith(d, "BM") && d[6] == 0 && d[7] == 0 && d[8] == 0 && d[9] == 0;
}
bool isTiff(std::span<const std::uint8_t> d) {
  return (d.size() >= 4 &&
          ((startsWith(d, "II*") && d[3] == 0) || (startsWith(d, "MM") && d[2] == 0 && d[3] == '*'))) ||
         detail::IsBigTiff(d);
}

// The orientation an EXIF block gives; its errors only matter when it is to be applied.
Result<int> exifOrientation(const PhotoMetadata& meta, bool orient) {
  if (meta.exif.empty()) return 1;
  auto tags = detail::ReadTiffTags(meta.exif);
  if (!tags) {
    if (orient) return Fail(std::move(tags.error()));
    return 1;
  }
  return tags->orientation == 0 ? 1 : tags->orientation;
}

// The scale that makes w x h fit `hint` (or cover it); 0 without a hint or a size.
double hintScale(int w, int h, ShrinkHint hint) {
  if (w <= 0 || h <= 0 || (hint.Width <= 0 && hint.Height <= 0)) return 0;
  const double sx = hint.Width > 0 ? double(hint.Width) / w : 0, sy = hint.Height > 0 ? double(hint.Height) / h : 0;
  return hint.Cover ? std::max(sx, sy) : (sx == 0 ? sy : sy == 0 ? sx : std::min(sx, sy));
}

// The JPEG scale for a target: the largest 1/d (d = 8, 4, 2) keeping both sides at least twice
// the size the caller will resample to. `swap`: the target is upright, the stored frame turned.
int jpegDenominator(int w, int h, ShrinkHint hint, bool swap) {
  if (swap) std::swap(hint.Width, hint.Height);
  const double s = hintScale(w, h, hint);
  if (s == 0) return 1;
  for (int d : {8, 4, 2}) {
    const double outW = std::ceil(double(w) / d), outH = std::ceil(double(h) / d);
    if (outW >= 2 * s * w && outH >= 2 * s * h) return d;
  }
  return 1;
}

// True when an ICC profile's header names CMYK as its data colour space.
bool cmykProfile(std::span<const std::uint8_t> icc) { return icc.size() >= 20 && startsWith(icc.subspan(16), "CMYK"); }

Result<Decoded> decodeJpeg(std::span<const std::uint8_t> data, const PhotoOptions& options) {
  Decoded out(Context(0, 0));
  detail::JpegFrame frame;
  if (auto r = detail::ReadJpegMetadata(data, out.meta, frame); !r && options.ToSrgb) return Fail(std::move(r.error()));
  auto orientation = exifOrientation(out.meta, options.Orient);
  if (!orientation) return Fail(std::move(orientation.error()));
  detail::JpegRowsOptions jo;
  jo.denominator = jpegDenominator(frame.width, frame.height, options.ShrinkTo,
                                   options.Orient && detail::SwapsSides(*orientation));
  jo.rawCmyk = options.ToSrgb && cmykProfile(out.meta.icc);
  jo.recover = options.Recover ? &out.log : nullptr;
  detail::JpegKind kind;
  auto rows = detail::OpenScaledJpegRows(data, jo, &kind);
  if (!rows) return Fail(std::move(rows.error()));
  auto dc = detail::ReadContext(**rows);
  if (!dc) return Fail(std::move(dc.error()));
  out.dc = std::move(*dc);
  out.orientation = *orientation;
  if (kind.cmyk && jo.rawCmyk) out.samples = kind.inverted ? Samples::kCmykInverted : Samples::kCmyk;
  out.fullWidth = frame.width;
  out.fullHeight = frame.height;
  return out;
}

Result<Decoded> decodePng(std::span<const std::uint8_t> data, const PhotoOptions& options) {
  PhotoMetadata meta;
  if (auto r = detail::ReadPngMetadata(data, meta); !r && options.ToSrgb) return Fail(std::move(r.error()));
  auto dc = detail::DecodePng(data);
  if (!dc) return Fail(std::move(dc.error()));
  return Decoded(std::move(*dc), std::move(meta));
}

// A CMYK TIFF with a CMYK profile: its stored samples, to go through the profile. The decoder
// reads the file first, so that a damaged one fails with its usual error.
Result<void> useTiffCmyk(std::span<const std::uint8_t> data, Decoded& d) {
  auto cmyk = detail::ReadTiffCmyk(data);
  if (!cmyk) return Fail(std::move(cmyk.error()));
  if (!*cmyk) return {};
  d.dc = std::move(**cmyk);
  d.samples = Samples::kCmyk;
  return {};
}

// TIFF: the orientation and profile tags of the first directory. A picture stored turned is
// decoded from a copy whose orientation says upright, so that the decoder hands out the stored
// rows as they are, and is then turned here like every other format.
Result<Decoded> decodeTiff(std::span<const std::uint8_t> data, const PhotoOptions& options) {
  Decoded out(Context(0, 0));
  detail::DecodeLog* log = options.Recover ? &out.log : nullptr;
  auto tags = detail::ReadTiffTags(data);
  if (!tags) {
    // A first directory our reader refuses: the decoder's own verdict on the file.
    auto plain = detail::DecodeTiff(data, {.recover = log});
    if (!plain) return Fail(std::move(plain.error()));
    out.dc = std::move(*plain);
    return out;
  }
  out.meta.icc.assign(tags->icc.begin(), tags->icc.end());
  out.orientation = tags->orientation == 0 ? 1 : tags->orientation;
  Result<Context> dc = Context(0, 0);
  if (options.Orient && *out.orientation != 1) {
    std::vector<std::uint8_t> upright(data.begin(), data.end());
    const std::size_t at = tags->orientationAt;
    upright[at + (tags->bigEndian ? 0 : 1)] = 0;
    upright[at + (tags->bigEndian ? 1 : 0)] = 1;
    dc = detail::DecodeTiff(upright, {.bigTiff = true, .recover = log});
  } else {
    dc = detail::DecodeTiff(data, {.bigTiff = true, .recover = log});
  }
  if (!dc) return Fail(std::move(dc.error()));
  out.dc = std::move(*dc);
  if (options.ToSrgb && cmykProfile(out.meta.icc))
    if (auto r = useTiffCmyk(data, out); !r) return Fail(std::move(r.error()));
  return out;
}

Result<Decoded> decodeGif(std::span<const std::uint8_t> data, const PhotoOptions& options) {
  Decoded out(Context(0, 0));
  auto dc = detail::DecodeGif(data, options.Recover ? &out.log : nullptr);
  if (!dc) return Fail(std::move(dc.error()));
  out.dc = std::move(*dc);
  return out;
}
Result<Decoded> decodeBmp(std::span<const std::uint8_t> data, const PhotoOptions& options) {
  Decoded out(Context(0, 0));
  auto dc = detail::DecodeBmp(data, options.Recover ? &out.log : nullptr);
  if (!dc) return Fail(std::move(dc.error()));
  out.dc = std::move(*dc);
  return out;
}

// WebP: the stored size from the first chunk (VP8X canvas, VP8L or VP8 frame header), so that
// the picture can be shrunk while it is decoded; 0 x 0 when it is not there to read.
std::pair<int, int> webpSize(std::span<const std::uint8_t> d) {
  auto le = [&](std::size_t at, int bytes) {
    unsigned v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | d[at + i];
    return v;
  };
  if (d.size() < 30) return {0, 0};
  if (startsWith(d.subspan(12), "VP8X")) return {int(le(24, 3)) + 1, int(le(27, 3)) + 1};
  if (startsWith(d.subspan(12), "VP8L") && d[20] == 0x2F) {
    const unsigned bits = le(21, 4);
    return {int(bits & 0x3FFF) + 1, int((bits >> 14) & 0x3FFF) + 1};
  }
  if (startsWith(d.subspan(12), "VP8 ")) return {int(le(26, 2) & 0x3FFF), int(le(28, 2) & 0x3FFF)};
  return {0, 0};
}

Result<Decoded> decodeWebp(std::span<const std::uint8_t> data, const PhotoOptions& options) {
  Decoded out(Context(0, 0));
  const auto [w, h] = webpSize(data);
  // The EXIF orientation comes with the decoding: shrink no more than either way up allows.
  const int shrink = std::min(jpegDenominator(w, h, options.ShrinkTo, false),
                              jpegDenominator(w, h, options.ShrinkTo, options.Orient));
  auto dc = detail::DecodeWebP(data, &out.meta, shrink);
  if (!dc) return Fail(std::move(dc.error()));
  out.dc = std::move(*dc);
  out.fullWidth = w;
  out.fullHeight = h;
  return out;
}

// The size a picture of w x h must have at least to be shrunk to `hint` from twice its size
// or more (0 x 0 without a hint).
std::pair<int, int> twiceTheHint(int w, int h, ShrinkHint hint) {
  const double s = hintScale(w, h, hint);
  if (s == 0) return {0, 0};
  return {std::max(1, int(std::ceil(2 * s * w))), std::max(1, int(std::ceil(2 * s * h)))};
}

// HEIF: the container turns the picture itself (irot/imir); its EXIF orientation is reported.
// Asked to shrink, a stored thumbnail of at least twice the size asked for is decoded instead
// of the primary image when there is one.
Result<Decoded> decodeHeif(std::span<const std::uint8_t> data, const PhotoOptions& options) {
  Decoded out(Context(0, 0));
  int minWidth = 0, minHeight = 0;
  if (options.ShrinkTo.Width > 0 || options.ShrinkTo.Height > 0) {
    auto size = detail::HeifSize(data);
    if (!size) return Fail(std::move(size.error()));
    std::tie(out.fullWidth, out.fullHeight) = *size;
    std::tie(minWidth, minHeight) = twiceTheHint(size->first, size->second, options.ShrinkTo);
  }
  auto dc = detail::DecodeHeif(data, &out.meta, minWidth, minHeight);
  if (!dc) return Fail(std::move(dc.error()));
  out.dc = std::move(*dc);
  return out;
}

// AVIF or HEIC by the brands of the "ftyp" box: AVIF when the major brand is an AVIF one, or
// when no HEVC brand but an AVIF one is listed.
bool heifIsAvif(std::span<const std::uint8_t> d) {
  auto brand = [&](std::size_t at, std::string_view b) { return at + 4 <= d.size() && startsWith(d.subspan(at), b); };
  auto avif = [&](std::size_t at) { return brand(at, "avif") || brand(at, "avis"); };
  auto hevc = [&](std::size_t at) {
    for (std::string_view b : {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs"}) {
      if (brand(at, b)) return true;
    }
    return false;
  };
  if (avif(8)) return true;
  if (hevc(8)) return false;
  const std::size_t end = std::min<std::size_t>(d.size(), (std::size_t(d[0]) << 24 | std::size_t(d[1]) << 16 |
                                                           std::size_t(d[2]) << 8 | d[3]));
  bool anyAvif = false;
  for (std::size_t at = 16; at + 4 <= end; at += 4) {
    if (hevc(at)) return false;
    anyAvif = anyAvif || avif(at);
  }
  return anyAvif;
}
bool isAvif(std::span<const std::uint8_t> d) { return detail::IsHeif(d) && heifIsAvif(d); }
bool isHeic(std::span<const std::uint8_t> d) { return detail::IsHeif(d) && !heifIsAvif(d); }

struct FormatEntry {
  PhotoFormat format;
  bool (*sniff)(std::span<const std::uint8_t>);
  DecodeFn decode;
};

// In the order the leading bytes are tried.
constexpr FormatEntry kFormatTable[] = {
    {PhotoFormat::kPng, isPng, decodePng},    {PhotoFormat::kJpeg, isJpeg, decodeJpeg},
    {PhotoFormat::kGif, isGif, decodeGif},    {PhotoFormat::kBmp, isBmp, decodeBmp},
    {PhotoFormat::kTiff, isTiff, decodeTiff}, {PhotoFormat::kWebp, detail::IsWebP, decodeWebp},
    {PhotoFormat::kAvif, isAvif, decodeHeif}, {PhotoFormat::kHeic, isHeic, decodeHeif},
};

// The conversion of `d`'s pixels to sRGB, or the profile handed to `pending` when the caller
// converts later (context pixels only: CMYK samples are converted here).
Result<void> convertColour(Decoded& d, Photo& p, const PhotoOptions& options, std::optional<IccProfile>* pending) {
  if (d.meta.icc.empty()) return {};
  auto profile = IccProfile::Open(d.meta.icc);
  if (!profile) {
    if (options.ToSrgb) return Fail(std::move(profile.error()));
    return {};
  }
  p.Profile = profile->Description();
  if (!options.ToSrgb || !profile->Fits(d.samples)) return {};
  if (pending != nullptr && d.samples == Samples::kContext) {
    pending->emplace(std::move(*profile));
    return {};
  }
  if (auto r = profile->ToSrgb(d.dc, d.samples); !r) return r;
  d.samples = Samples::kContext;
  return {};
}

Result<Photo> finish(Decoded d, PhotoFormat format, const PhotoOptions& options, std::optional<IccProfile>* pending) {
  Photo p{Canvas(Context(0, 0)), format, 1, {}, 0, 0, d.log.partial, d.log.text};
  if (!d.orientation) {
    auto o = exifOrientation(d.meta, options.Orient);
    if (!o) return Fail(std::move(o.error()));
    d.orientation = *o;
  }
  p.Orientation = *d.orientation;
  if (auto r = convertColour(d, p, options, pending); !r) return Fail(std::move(r.error()));
  const bool turn = options.Orient && !d.meta.orientedByContainer && p.Orientation != 1;
  const bool swap = turn && detail::SwapsSides(p.Orientation);
  const int fw = d.fullWidth > 0 ? d.fullWidth : d.dc.width(), fh = d.fullHeight > 0 ? d.fullHeight : d.dc.height();
  p.OriginalWidth = swap ? fh : fw;
  p.OriginalHeight = swap ? fw : fh;
  if (turn) {
    auto upright = detail::Orient(d.dc, p.Orientation);
    if (!upright) return Fail(std::move(upright.error()));
    d.dc = std::move(*upright);
  }
  p.Picture = Canvas(std::move(d.dc));
  return p;
}

Error decodeFailed(const Error& e) { return Error(e.code(), "decode image failed: " + e.message()); }

}  // namespace

namespace detail {

Result<Photo> DecodePhotoLeavingColour(std::span<const std::uint8_t> data, const PhotoOptions& options,
                                       std::optional<IccProfile>* pending) {
  for (const FormatEntry& f : kFormatTable) {
    if (!f.sniff(data)) continue;
    if ((options.Formats & unsigned(f.format)) == 0) break;
    auto decoded = f.decode(data, options);
    if (!decoded) return Fail(decodeFailed(decoded.error()));
    auto photo = finish(std::move(*decoded), f.format, options, pending);
    if (!photo) return Fail(decodeFailed(photo.error()));
    return photo;
  }
  return Fail(ErrorCode::kUnsupported, "decode image failed: image: unknown format");
}

}  // namespace detail

Result<Photo> DecodePhoto(std::span<const std::uint8_t> data, const PhotoOptions& options) {
  return detail::DecodePhotoLeavingColour(data, options, nullptr);
}

Result<Photo> OpenPhoto(std::string_view path, const PhotoOptions& options) {
  auto bytes = detail::ReadImageFile(path);
  if (!bytes) return Fail(std::move(bytes.error()));
  return DecodePhoto(*bytes, options);
}

}  // namespace tamrix::media
