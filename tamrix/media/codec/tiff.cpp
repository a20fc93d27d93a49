// TIFF through libtiff: the first directory. Grey, white-is-zero, RGB, palette and CMYK
// images are read sample by sample, whatever the layout libtiff hands over: 1 to 16, 24 and
// 32-bit integer samples (signed ones offset to unsigned), 16, 24 and 32-bit floating point
// (0 to 1, clamped), contiguous or separate planes, strips or tiles, associated or
// unassociated alpha. Every other kind (YCbCr without JPEG compression, old-style JPEG, CIE
// L*a*b*, LogLuv) goes through libtiff's RGBA interface. Either way the image is the stored
// raster, whatever the Orientation tag says. libtiff's errors and warnings go to this decoder,
// not to stderr.
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/codec/codec.hpp"
#include "tamrix/media/codec/row_source.hpp"
#include "tamrix/media/core/pixels.hpp"

namespace tamrix::media::detail {
namespace {

struct Source : ByteReader {
  std::string error;
};

tmsize_t readProc(thandle_t h, void* buf, tmsize_t n) {
  if (n <= 0) return 0;
  return tmsize_t(static_cast<Source*>(h)->read(buf, std::size_t(n)));
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekProc(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<Source*>(h);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = s->pos;
  else if (whence == SEEK_END) base = s->data.size();
  const std::uint64_t target = base + off;
  if (target < base) return toff_t(-1);
  // Seeking past the end is allowed; reads there return nothing.
  s->pos = target > s->data.size() ? s->data.size() : std::size_t(target);
  return target;
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<Source*>(h)->data.size(); }

int mapProc(thandle_t h, void** base, toff_t* size) {
  auto* s = static_cast<Source*>(h);
  *base = const_cast<std::uint8_t*>(s->data.data());
  *size = s->data.size();
  return 1;
}

void unmapProc(thandle_t, void*, toff_t) {}

int onError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* s = static_cast<Source*>(user);
  if (s->error.empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    s->error = buf;
    (void)module;
  }
  return 1;
}

int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

Error tiffError(const Source& s, const char* fallback) {
  return CodecError("tiff", s.error.empty() ? std::string_view(fallback) : std::string_view(s.error));
}

struct TiffHolder {
  TIFFOpenOptions* opts = nullptr;
  TIFF* tif = nullptr;
  ~TiffHolder() {
    if (tif) TIFFClose(tif);
    if (opts) TIFFOpenOptionsFree(opts);
  }
};

struct RgbaHolder {
  TIFFRGBAImage img{};
  bool begun = false;
  ~RgbaHolder() {
    if (begun) TIFFRGBAImageEnd(&img);
  }
};

// What libtiff may allocate while it reads the directory (tag arrays, profiles): metadata is
// never allowed more than this.
constexpr tmsize_t kMetadataLimit = tmsize_t(16) << 20;

// Opens the first directory; libtiff's single allocations are held to `maxAlloc` bytes.
Result<void> open(TiffHolder& h, Source& src, tmsize_t maxAlloc) {
  h.opts = TIFFOpenOptionsAlloc();
  if (!h.opts) return Fail(ErrorCode::kTooLarge, "tiff: out of memory");
  TIFFOpenOptionsSetErrorHandlerExtR(h.opts, onError, &src);
  TIFFOpenOptionsSetWarningHandlerExtR(h.opts, onWarning, &src);
  TIFFOpenOptionsSetMaxSingleMemAlloc(h.opts, maxAlloc);
  h.tif = TIFFClientOpenExt("tiff", "r", &src, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc, unmapProc,
                            h.opts);
  if (!h.tif) return Fail(tiffError(src, "cannot read header"));
  return {};
}

// The RGBA read again without stopping at strips or tiles that cannot be read (kept as far as
// they decode), into the rows at `base`.
Result<void> readRgbaPassingOver(TIFF* tif, Source& src, std::uint32_t w, std::uint32_t ht, std::uint8_t* base) {
  char emsg[1024] = "";
  RgbaHolder rgba;
  if (!TIFFRGBAImageBegin(&rgba.img, tif, 0, emsg)) return Fail(tiffError(src, emsg));
  rgba.begun = true;
  rgba.img.req_orientation = rgba.img.orientation;
  if (!TIFFRGBAImageGet(&rgba.img, reinterpret_cast<std::uint32_t*>(base), w, ht))
    return Fail(tiffError(src, "cannot read image data"));
  return {};
}

// The image through libtiff's RGBA interface. With a log, strips or tiles that cannot be read
// are passed over (kept as far as they decode) and the errors logged; the read stops at the
// first of them without one.
Result<Context> decodeRgba(TIFF* tif, Source& src, std::uint32_t w, std::uint32_t ht, DecodeLog* recover) {
  char emsg[1024] = "";
  if (!TIFFRGBAImageOK(tif, emsg)) return Fail(CodecError("tiff", emsg, ErrorCode::kUnsupported));
  RgbaHolder rgba;
  src.error.clear();
  if (!TIFFRGBAImageBegin(&rgba.img, tif, 1, emsg)) return Fail(tiffError(src, emsg));
  rgba.begun = true;
  // Asked for the file's own orientation, libtiff neither flips nor mirrors: the rows come in
  // the order they are stored, as the sample path reads them (it cannot turn a picture).
  rgba.img.req_orientation = rgba.img.orientation;

  auto dc = MakeContext(int(w), int(ht));
  if (!dc) return Fail(dc.error());
  auto px = dc->writePixels();
  std::uint8_t* base = px.data();
  const int stride = px.stride();
  if (std::size_t(stride) != std::size_t(w) * 4) return Fail(ErrorCode::kUnsupported, "tiff: unexpected row layout");
  if (w > 0 && ht > 0) {
    if (!TIFFRGBAImageGet(&rgba.img, reinterpret_cast<std::uint32_t*>(base), w, ht)) {
      if (recover == nullptr) return Fail(tiffError(src, "cannot read image data"));
      // libtiff does not always say why a read stopped: the log has it from the strict read,
      // and the picture is read again passing over what cannot be read.
      recover->Add(tiffError(src, "cannot read image data").message());
      if (auto again = readRgbaPassingOver(tif, src, w, ht, base); !again) return Fail(again.error());
    }
    if (recover != nullptr && !src.error.empty()) recover->Add(tiffError(src, "cannot read image data").message());
  }
  // libtiff hands out premultiplied pixels packed as A<<24 | B<<16 | G<<8 | R. A file that
  // claims premultiplied alpha may still hold colour above its alpha; that is clamped.
  const std::size_t n = std::size_t(w) * ht;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t* p = base + i * 4;
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    const std::uint8_t a = std::uint8_t(TIFFGetA(v));
    p[Context::kR] = std::min(std::uint8_t(TIFFGetR(v)), a);
    p[Context::kG] = std::min(std::uint8_t(TIFFGetG(v)), a);
    p[Context::kB] = std::min(std::uint8_t(TIFFGetB(v)), a);
    p[Context::kA] = a;
  }
  return std::move(*dc);
}

// How the samples of one image are laid out and what they mean.
struct Layout {
  std::uint32_t width = 0, height = 0;
  unsigned bits = 0, samples = 0, format = SAMPLEFORMAT_UINT, photometric = 0;
  bool separate = false;
  unsigned colour = 0;        // colour samples a pixel: 1 (grey, palette), 3 (RGB) or 4 (CMYK)
  int alpha = -1;             // the sample holding alpha, or -1
  bool associated = false;    // colour samples premultiplied by alpha
  const std::uint16_t* map[3] = {nullptr, nullptr, nullptr};  // palette, 16-bit entries
};

// The raw value of sample `i` of a row of packed samples: whole bytes in the machine's order
// (libtiff has swapped them), narrower samples packed from the high bit of each byte. Rows
// are read with 4 bytes to spare at their end.
inline std::uint32_t rawSample(const std::uint8_t* row, std::size_t i, unsigned bits) {
  switch (bits) {
    case 8: return row[i];
    case 16: {
      std::uint16_t v;
      std::memcpy(&v, row + 2 * i, 2);
      return v;
    }
    case 32: {
      std::uint32_t v;
      std::memcpy(&v, row + 4 * i, 4);
      return v;
    }
    case 24: {
      const std::uint8_t* p = row + 3 * i;
      if constexpr (std::endian::native == std::endian::little) return p[0] | p[1] << 8 | std::uint32_t(p[2]) << 16;
      return std::uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
    }
    default: {
      const std::size_t bit = i * bits;
      const std::uint8_t* p = row + bit / 8;
      const std::uint32_t window = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
      return (window >> (24 - bit % 8 - bits)) & ((1u << bits) - 1);
    }
  }
}

float halfToFloat(std::uint32_t h) {
  const std::uint32_t sign = (h >> 15) & 1, exp = (h >> 10) & 0x1f, man = h & 0x3ff;
  float v;
  if (exp == 0) v = std::ldexp(float(man), -24);
  else if (exp == 31) v = man ? NAN : INFINITY;
  else v = std::ldexp(float(man | 0x400), int(exp) - 25);
  return sign ? -v : v;
}

// libtiff's 24-bit floating point: a sign, 7 exponent bits (bias 63) and 16 mantissa bits.
float float24ToFloat(std::uint32_t f) {
  const std::uint32_t sign = (f >> 23) & 1, exp = (f >> 16) & 0x7f, man = f & 0xffff;
  float v;
  if (exp == 0) v = std::ldexp(float(man), -78);
  else if (exp == 127) v = man ? NAN : INFINITY;
  else v = std::ldexp(float(man | 0x10000), int(exp) - 79);
  return sign ? -v : v;
}

// A raw sample as a 16-bit intensity: integers scaled from their range (signed ones offset
// by half the range first), floating point taken as 0 to 1 and clamped.
inline std::uint32_t toLevel(std::uint32_t raw, const Layout& l) {
  if (l.format == SAMPLEFORMAT_IEEEFP) {
    const float f = l.bits == 16 ? halfToFloat(raw) : l.bits == 24 ? float24ToFloat(raw) : std::bit_cast<float>(raw);
    if (!(f > 0)) return 0;
    if (f >= 1) return 65535;
    return std::uint32_t(std::lround(double(f) * 65535));
  }
  if (l.format == SAMPLEFORMAT_INT) raw ^= 1u << (l.bits - 1);
  if (l.bits == 16) return raw;
  if (l.bits == 8) return raw * 257;
  const std::uint64_t top = (std::uint64_t(1) << l.bits) - 1;
  return std::uint32_t((std::uint64_t(raw) * 65535 + top / 2) / top);
}

inline unsigned to8(std::uint32_t level) { return (level * 255 + 32767) / 65535; }

// One pixel from its samples `s` (raw values) into the context layout.
inline void putPixel(std::uint8_t* px, const std::uint32_t* s, const Layout& l) {
  std::uint32_t c[4] = {0, 0, 0, 0};
  std::uint32_t a = 65535;
  if (l.alpha >= 0) a = toLevel(s[l.alpha], l);
  if (l.photometric == PHOTOMETRIC_PALETTE) {
    const std::uint32_t i = s[0];
    PutStraight(px, to8(l.map[0][i]), to8(l.map[1][i]), to8(l.map[2][i]), to8(a));
    return;
  }
  for (unsigned i = 0; i < l.colour; ++i) c[i] = toLevel(s[i], l);
  if (l.associated) {
    for (unsigned i = 0; i < l.colour; ++i)
      c[i] = a == 0 ? 0 : std::min<std::uint32_t>(65535, (c[i] * 65535 + a / 2) / a);
  }
  std::uint32_t r, g, b;
  switch (l.photometric) {
    case PHOTOMETRIC_MINISWHITE: r = g = b = 65535 - c[0]; break;
    case PHOTOMETRIC_MINISBLACK: r = g = b = c[0]; break;
    case PHOTOMETRIC_SEPARATED: {
      const std::uint64_t k = 65535 - c[3];
      r = std::uint32_t(((65535 - c[0]) * k + 32767) / 65535);
      g = std::uint32_t(((65535 - c[1]) * k + 32767) / 65535);
      b = std::uint32_t(((65535 - c[2]) * k + 32767) / 65535);
      break;
    }
    default: r = c[0], g = c[1], b = c[2]; break;
  }
  PutStraight(px, to8(r), to8(g), to8(b), to8(a));
}

// The layout of an image that decodeSamples can read, or nothing when it needs the RGBA
// interface.
std::optional<Layout> sampleLayout(TIFF* tif, std::uint32_t w, std::uint32_t ht) {
  Layout l;
  l.width = w;
  l.height = ht;
  std::uint16_t bits = 1, samples = 1, format = SAMPLEFORMAT_UINT, photometric = 0, planar = PLANARCONFIG_CONTIG;
  std::uint16_t compression = COMPRESSION_NONE, inkset = INKSET_CMYK;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return std::nullopt;

  // JPEG-compressed YCbCr comes out of the JPEG codec as RGB when asked.
  if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG && bits == 8 && samples >= 3) {
    if (!TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) return std::nullopt;
    photometric = PHOTOMETRIC_RGB;
  }
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK: l.colour = 1; break;
    case PHOTOMETRIC_PALETTE:
      l.colour = 1;
      if (format != SAMPLEFORMAT_UINT || bits > 16) return std::nullopt;
      if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &l.map[0], &l.map[1], &l.map[2])) return std::nullopt;
      break;
    case PHOTOMETRIC_RGB: l.colour = 3; break;
    case PHOTOMETRIC_SEPARATED:
      if (inkset != INKSET_CMYK) return std::nullopt;
      l.colour = 4;
      break;
    default: return std::nullopt;
  }
  const bool integer = format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_INT || format == SAMPLEFORMAT_VOID;
  const bool floating = format == SAMPLEFORMAT_IEEEFP;
  if (integer && !((bits >= 1 && bits <= 16) || bits == 24 || bits == 32)) return std::nullopt;
  if (floating && bits != 16 && bits != 24 && bits != 32) return std::nullopt;
  if (!integer && !floating) return std::nullopt;
  if (samples < l.colour) return std::nullopt;
  l.bits = bits;
  l.samples = samples;
  l.format = format == SAMPLEFORMAT_VOID ? SAMPLEFORMAT_UINT : format;
  l.photometric = photometric;
  l.separate = planar == PLANARCONFIG_SEPARATE && samples > 1;

  std::uint16_t extras = 0;
  std::uint16_t* kinds = nullptr;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extras, &kinds) && extras > 0 && samples > l.colour) {
    // The first extra sample is alpha unless it says it is something else; unspecified extra
    // samples count as premultiplied alpha, as libtiff's RGBA interface takes them.
    if (kinds[0] == EXTRASAMPLE_UNASSALPHA || kinds[0] == EXTRASAMPLE_ASSOCALPHA ||
        kinds[0] == EXTRASAMPLE_UNSPECIFIED) {
      l.alpha = int(l.colour);
      l.associated = kinds[0] != EXTRASAMPLE_UNASSALPHA;
    }
  }
  return l;
}

// The decoder's state, in one place for libtiff's callbacks.
struct TiffFile {
  Source src;
  TiffHolder h;
  DecodeLog* recover = nullptr;  // set: units that cannot be read whole are kept as they decode
};

// A strip or tile libtiff could not read (got < 0), for a decoder asked to recover: logged,
// and `buf` keeps what libtiff decoded into it before it stopped. libtiff copies uncompressed
// units only when they are whole, so what there is of one is copied here.
void recoverUnit(TiffFile& f, std::uint32_t index, std::span<std::uint8_t> buf) {
  f.recover->Add(tiffError(f.src, "cannot read image data").message());
  f.src.error.clear();
  TIFF* tif = f.h.tif;
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  std::uint16_t bits = 1, fill = FILLORDER_MSB2LSB;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill);
  // Samples libtiff would still swap or reverse are left out.
  if (compression != COMPRESSION_NONE || (bits > 8 && TIFFIsByteSwapped(tif)) || fill != FILLORDER_MSB2LSB) return;
  const std::uint64_t at = TIFFGetStrileOffset(tif, index), size = f.src.data.size();
  if (at >= size) return;
  const std::size_t n =
      std::size_t(std::min<std::uint64_t>({size - at, buf.size(), TIFFGetStrileByteCount(tif, index)}));
  std::memcpy(buf.data(), f.src.data.data() + at, n);
}

// The samples a pixel is made of: its colour samples, then alpha if it has one. The extra
// samples after them are skipped in a contiguous row and never read from separate planes.
unsigned samplesUsed(const Layout& l) { return l.alpha >= 0 ? unsigned(l.alpha) + 1 : l.colour; }

// Puts `n` pixels of a row of samples into the context layout at `px`: `planes` holds the row
// of each plane read (separate samples), or the one row of every sample (contiguous).
void putRow(const Layout& l, const std::uint8_t* const* planes, std::uint32_t n, std::uint8_t* px) {
  const unsigned used = samplesUsed(l);
  std::uint32_t s[5];
  for (std::uint32_t i = 0; i < n; ++i, px += 4) {
    for (unsigned k = 0; k < used; ++k) {
      s[k] = l.separate ? rawSample(planes[k], i, l.bits) : rawSample(planes[0], i * l.samples + k, l.bits);
    }
    putPixel(px, s, l);
  }
}

// The strips or tiles of a laid-out image, one row of them at a time: rows asked for that
// cover a whole row of strips or tiles are decoded into place, others through a buffer of it.
class TiffRows final : public RowSource {
 public:
  TiffRows(std::unique_ptr<TiffFile> f, const Layout& l, bool tiled, std::uint32_t unitW, std::uint32_t unitH,
           tmsize_t unitBytes)
      : RowSource(int(l.width), int(l.height)), f_(std::move(f)), l_(l), tiled_(tiled), unitW_(unitW), unitH_(unitH),
        unitBytes_(unitBytes), planes_(l.separate ? samplesUsed(l) : 1),
        rowBytes_((std::uint64_t(unitW) * (l.separate ? 1 : l.samples) * l.bits + 7) / 8),
        across_(tiled ? (l.width + unitW - 1) / unitW : 1) {}

 protected:
  Result<void> readRows(std::span<std::uint8_t* const> rows) override {
    std::size_t i = 0;
    while (i < rows.size()) {
      const std::uint32_t y = std::uint32_t(next()) + std::uint32_t(i);
      const std::uint32_t uy = y / unitH_, y0 = uy * unitH_, y1 = std::min(l_.height, y0 + unitH_);
      if (y == y0 && rows.size() - i >= y1 - y0) {
        if (auto r = decodeUnits(uy, rows.subspan(i, y1 - y0)); !r) return r;
        i += y1 - y0;
        continue;
      }
      if (bufferedRow_ != std::int64_t(uy)) {
        const std::size_t stride = std::size_t(l_.width) * 4;
        buffer_.resize(stride * (y1 - y0));
        bufferRows_.resize(y1 - y0);
        for (std::uint32_t k = 0; k < y1 - y0; ++k) bufferRows_[k] = buffer_.data() + stride * k;
        bufferedRow_ = -1;
        if (auto r = decodeUnits(uy, bufferRows_); !r) return r;
        bufferedRow_ = uy;
      }
      for (; i < rows.size() && std::uint32_t(next()) + i < y1; ++i) {
        std::memcpy(rows[i], bufferRows_[std::uint32_t(next()) + i - y0], std::size_t(l_.width) * 4);
      }
    }
    return {};
  }

 private:
  // Decodes the strips or tiles of unit row `uy` into `out`, one pointer for each of its rows.
  Result<void> decodeUnits(std::uint32_t uy, std::span<std::uint8_t* const> out) {
    TIFF* tif = f_->h.tif;
    if (bufs_.empty()) {
      bufs_.resize(planes_);
      for (auto& b : bufs_) b.resize(std::size_t(unitBytes_) + 4);
    }
    const std::uint32_t down = (l_.height + unitH_ - 1) / unitH_;
    const std::uint32_t unitsPerPlane = across_ * down;
    const std::uint8_t* planes[5];
    for (std::uint32_t ux = 0; ux < across_; ++ux) {
      const std::uint32_t unit = uy * across_ + ux;
      for (unsigned p = 0; p < planes_; ++p) {
        std::vector<std::uint8_t>& b = bufs_[p];
        std::fill(b.begin(), b.end(), 0);
        const std::uint32_t index = p * unitsPerPlane + unit;
        const tmsize_t got = tiled_ ? TIFFReadEncodedTile(tif, index, b.data(), unitBytes_)
                                    : TIFFReadEncodedStrip(tif, index, b.data(), unitBytes_);
        if (got < 0 && f_->recover == nullptr) return Fail(tiffError(f_->src, "cannot read image data"));
        if (got < 0) recoverUnit(*f_, index, std::span(b).first(std::size_t(unitBytes_)));
      }
      const std::uint32_t x0 = ux * unitW_, y0 = uy * unitH_;
      const std::uint32_t x1 = std::min(l_.width, x0 + unitW_), y1 = std::min(l_.height, y0 + unitH_);
      for (std::uint32_t y = y0; y < y1; ++y) {
        const std::size_t rowOff = std::size_t(y - y0) * rowBytes_;
        for (unsigned p = 0; p < planes_; ++p) planes[p] = bufs_[p].data() + rowOff;
        putRow(l_, planes, x1 - x0, out[y - y0] + std::size_t(x0) * 4);
      }
    }
    return {};
  }

  std::unique_ptr<TiffFile> f_;
  Layout l_;
  bool tiled_;
  std::uint32_t unitW_, unitH_;
  tmsize_t unitBytes_;
  unsigned planes_;
  std::uint64_t rowBytes_;
  std::uint32_t across_;
  std::vector<std::vector<std::uint8_t>> bufs_;  // the decoded samples of one strip or tile, per plane read
  std::vector<std::uint8_t> buffer_;             // the rows of one unit row, when asked for in parts
  std::vector<std::uint8_t*> bufferRows_;
  std::int64_t bufferedRow_ = -1;
};

// The rows of large strips, decoded a line at a time: one libtiff handle for each plane read,
// so that each goes through the strips of its plane in order and never starts one again.
class TiffLines final : public RowSource {
 public:
  TiffLines(std::vector<std::unique_ptr<TiffFile>> files, const Layout& l, std::size_t lineBytes)
      : RowSource(int(l.width), int(l.height)), files_(std::move(files)), l_(l), lines_(files_.size()) {
    for (auto& line : lines_) line.resize(lineBytes + 4);
  }

 protected:
  Result<void> readRows(std::span<std::uint8_t* const> rows) override {
    const std::uint8_t* planes[5];
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::uint32_t y = std::uint32_t(next()) + std::uint32_t(i);
      for (std::size_t p = 0; p < files_.size(); ++p) {
        const auto sample = std::uint16_t(l_.separate ? p : 0);
        if (TIFFReadScanline(files_[p]->h.tif, lines_[p].data(), y, sample) < 0) {
          if (files_[p]->recover == nullptr) return Fail(tiffError(files_[p]->src, "cannot read image data"));
          files_[p]->recover->Add(tiffError(files_[p]->src, "cannot read image data").message());
          files_[p]->src.error.clear();
          std::fill(lines_[p].begin(), lines_[p].end(), 0);
        }
        planes[p] = lines_[p].data();
      }
      putRow(l_, planes, l_.width, rows[i]);
    }
    return {};
  }

 private:
  std::vector<std::unique_ptr<TiffFile>> files_;
  Layout l_;
  std::vector<std::vector<std::uint8_t>> lines_;  // the samples of one line, per plane read
};

// A strip whose buffers (its samples in each plane read, or the pixels it becomes) would hold
// more than this is read a line at a time rather than whole, so that no large strip is ever
// held or copied. Whole strips decode faster (libtiff inflates them in one call).
constexpr std::uint64_t kWholeStripBytes = std::uint64_t(16) << 20;

// A tile is always read whole, into buffers of its samples, one per plane read: at most this
// much, beside the pixels.
constexpr std::uint64_t kUnitLimit = std::uint64_t(64) << 20;

// Decoding samples is held to the work limit as a pass over that many bytes for each pixel:
// the bytes of a pixel of 8-bit RGBA, as most other decoders make them.
constexpr std::uint64_t kPassBytes = 4;

// The size of the strips or tiles of a laid-out image, in pixels and in bytes of samples.
struct Units {
  bool tiled = false;
  std::uint32_t w = 0, h = 0, count = 0;  // count: in each plane
  tmsize_t bytes = 0;
};

Result<Units> unitsOf(TIFF* tif, const Layout& l, Source& src) {
  Units u{TIFFIsTiled(tif) != 0, l.width, l.height, 0, 0};
  if (u.tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &u.w);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &u.h);
  } else {
    std::uint32_t rows = l.height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    u.h = std::min(std::max<std::uint32_t>(rows, 1), std::max<std::uint32_t>(l.height, 1));
  }
  if (u.w == 0 || u.h == 0) return Fail(ErrorCode::kCorrupt, "tiff: invalid tile size");
  const std::uint64_t rowBytes = (std::uint64_t(u.w) * (l.separate ? 1 : l.samples) * l.bits + 7) / 8;
  u.bytes = u.tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
  if (u.bytes <= 0 || std::uint64_t(u.bytes) < rowBytes * u.h) return Fail(tiffError(src, "unsupported sample layout"));
  u.count = ((l.width + u.w - 1) / u.w) * ((l.height + u.h - 1) / u.h);
  return u;
}

// Opens the same data again for each plane after the first that a line reader reads.
Result<std::unique_ptr<RowSource>> openLines(std::unique_ptr<TiffFile> f, const Layout& l) {
  const tmsize_t lineBytes = TIFFScanlineSize(f->h.tif);
  if (lineBytes <= 0) return Fail(tiffError(f->src, "unsupported sample layout"));
  const std::span<const std::uint8_t> data = f->src.data;
  std::vector<std::unique_ptr<TiffFile>> files;
  files.push_back(std::move(f));
  for (unsigned p = 1; p < (l.separate ? samplesUsed(l) : 1); ++p) {
    auto more = std::make_unique<TiffFile>();
    more->src.data = data;
    more->recover = files.front()->recover;
    if (auto opened = open(more->h, more->src, kMetadataLimit); !opened) return Fail(opened.error());
    files.push_back(std::move(more));
  }
  return std::unique_ptr<RowSource>(std::make_unique<TiffLines>(std::move(files), l, std::size_t(lineBytes)));
}

// The rows of a laid-out image from its strips or tiles, after checking their size and the work
// of decoding their samples.
Result<std::unique_ptr<RowSource>> openSamples(std::unique_ptr<TiffFile> f, const Layout& l) {
  auto units = unitsOf(f->h.tif, l, f->src);
  if (!units) return Fail(units.error());
  const Units u = *units;
  const unsigned planes = l.separate ? samplesUsed(l) : 1;
  // A strip or tile is never much larger than the image it is part of, nor one read whole than
  // its buffers may hold.
  const std::uint64_t imageBytes = (std::uint64_t(l.width) * l.samples * l.bits + 7) / 8 * l.height;
  const std::uint64_t held = std::uint64_t(u.bytes) * planes;
  const bool lines = !u.tiled && std::max<std::uint64_t>(held, std::uint64_t(u.w) * u.h * 4) > kWholeStripBytes;
  if (std::uint64_t(u.bytes) > std::uint64_t(kMetadataLimit) + 2 * imageBytes || (!lines && held > kUnitLimit)) {
    return Fail(ErrorCode::kTooLarge, fmt::format("tiff: a {} of {}x{} pixels is too large for a {}x{} image",
                                                  u.tiled ? "tile" : "strip", u.w, u.h, l.width, l.height));
  }
  const std::uint64_t work = held * u.count, allowed = std::uint64_t(MaxPixelPasses()) * kPassBytes;
  if (work > allowed) {
    return Fail(ErrorCode::kTooLarge,
                fmt::format("tiff: too many samples for a {}x{} image (more than {} bytes decoded in all)", l.width,
                            l.height, allowed));
  }
  if (lines) return openLines(std::move(f), l);
  return std::unique_ptr<RowSource>(std::make_unique<TiffRows>(std::move(f), l, u.tiled, u.w, u.h, u.bytes));
}

// The most bytes of samples a pixel may hold: a pixel's share of the work limit, 32 passes
// over 4-byte pixels. A picture holds a few colour samples, alpha and perhaps some spot
// colours; a file may declare up to 65535 samples a pixel, which would all be decoded (and
// held, a line at a time) for the five at most that make the pixel.
constexpr std::uint64_t kMaxPixelBytes = std::uint64_t(kPassesAtPixelLimit) * kPassBytes;

Result<void> checkPixelBytes(TIFF* tif) {
  std::uint16_t bits = 1, samples = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  // Samples of more than 64 bits are refused as unsupported, in either path.
  if (bits > 64 || std::uint64_t(samples) * bits <= kMaxPixelBytes * 8) return {};
  return Fail(ErrorCode::kTooLarge,
              fmt::format("tiff: {} samples a pixel of {} bit{} each are more than a picture holds (at most {} bytes "
                          "a pixel)",
                          samples, bits, bits == 1 ? "" : "s", kMaxPixelBytes));
}

// JPEG-compressed strips and tiles may be progressive, each scan a pass over its pixels: the
// scans (start-of-scan markers, which the entropy-coded data cannot hold) times the pixels
// of every strip or tile are held to the decoding work limit before anything is decoded.
Result<void> checkJpegWork(TIFF* tif, std::span<const std::uint8_t> data, std::uint32_t w, std::uint32_t ht) {
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (compression != COMPRESSION_JPEG && compression != COMPRESSION_OJPEG) return {};
  std::uint32_t unitW = w, unitH = ht;
  if (TIFFIsTiled(tif)) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &unitW);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &unitH);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unitH);
    unitH = std::min(unitH, ht);
  }
  const std::uint64_t unitPixels = std::uint64_t(unitW) * unitH;
  const std::uint32_t units = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  std::uint64_t work = 0;
  for (std::uint32_t i = 0; i < units; ++i) {
    const std::uint64_t off = TIFFGetStrileOffset(tif, i), count = TIFFGetStrileByteCount(tif, i);
    if (off >= data.size()) continue;
    const std::size_t end = std::size_t(std::min<std::uint64_t>(data.size(), off + count));
    std::uint64_t scans = 0;
    for (std::size_t k = std::size_t(off); k + 1 < end; ++k) scans += data[k] == 0xff && data[k + 1] == 0xda;
    work += std::max<std::uint64_t>(scans, 1) * unitPixels;
    if (work > std::uint64_t(MaxPixelPasses())) {
      return Fail(ErrorCode::kTooLarge,
                  fmt::format("tiff: too many JPEG scans for a {}x{} image (more than {} pixels decoded in all)", w, ht,
                              MaxPixelPasses()));
    }
  }
  return {};
}

}  // namespace

bool IsBigTiff(std::span<const std::uint8_t> data) {
  return data.size() >= 4 && ((data[0] == 'I' && data[1] == 'I' && data[2] == '+' && data[3] == 0) ||
                              (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == '+'));
}

Result<std::unique_ptr<RowSource>> OpenTiffRows(std::span<const std::uint8_t> data) {
  return OpenTiffRows(data, TiffOptions{});
}

Result<std::unique_ptr<RowSource>> OpenTiffRows(std::span<const std::uint8_t> data, TiffOptions options) {
  // libtiff reads BigTIFF as it reads classic files; only the leading bytes tell them apart.
  if (!options.bigTiff && IsBigTiff(data)) return Fail(ErrorCode::kUnsupported, "image: unknown format");
  auto f = std::make_unique<TiffFile>();
  Source& src = f->src;
  src.data = data;
  f->recover = options.recover;
  if (auto opened = open(f->h, src, kMetadataLimit); !opened) return Fail(opened.error());

  std::uint32_t w = 0, ht = 0;
  if (!TIFFGetField(f->h.tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(f->h.tif, TIFFTAG_IMAGELENGTH, &ht)) {
    return Fail(tiffError(src, "missing image size"));
  }
  auto ok = CheckDecodeSize(w, ht, "tiff");
  if (!ok) return Fail(ok.error());
  if (auto bytes = checkPixelBytes(f->h.tif); !bytes) return Fail(bytes.error());
  if (auto work = checkJpegWork(f->h.tif, data, w, ht); !work) return Fail(work.error());

  if (auto layout = sampleLayout(f->h.tif, w, ht)) return openSamples(std::move(f), *layout);

  // The RGBA interface keeps whole strips of its own: opened again with room for them, once
  // the directory has been read within the metadata limit. It decodes the image whole.
  if (!src.error.empty() && options.recover == nullptr) return Fail(tiffError(src, "cannot read header"));
  if (!src.error.empty()) options.recover->Add(tiffError(src, "cannot read header").message());
  TiffHolder again;
  src.pos = 0;
  const tmsize_t room = tmsize_t(std::max<std::int64_t>(MaxPixels(), 1 << 20) * 8);
  if (auto opened = open(again, src, room); !opened) return Fail(opened.error());
  auto dc = decodeRgba(again.tif, src, w, ht, options.recover);
  if (!dc) return Fail(std::move(dc.error()));
  return RowsOf(std::move(*dc));
}

Result<Context> DecodeTiff(std::span<const std::uint8_t> data) { return DecodeTiff(data, TiffOptions{}); }

Result<Context> DecodeTiff(std::span<const std::uint8_t> data, TiffOptions options) {
  auto rows = OpenTiffRows(data, options);
  if (!rows) return Fail(rows.error());
  return ReadContext(**rows);
}

}  // namespace tamrix::media::detail
