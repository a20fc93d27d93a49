/*
 * Reads a CMYK TIFF held in memory through libtiff's client callbacks. One Source serves as both
 * the I/O handle and the error handler's user data, so it carries the read position and the first
 * error message. The image is first probed for the one plain layout handled here; then its size is
 * checked, a context is made, and the scanlines are copied in from the top, with 16-bit samples
 * reduced to 8.
 */
#include "tamrix/media/photo/tiff_cmyk.hpp"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tamrix/media/codec/codec.hpp"

namespace tamrix::media::detail {
namespace {

struct Source : ByteReader {
  std::string error;
};

tmsize_t readProc(thandle_t h, void* buf, tmsize_t n) {
  // A count of 0 or less stops here, as a negative one would become huge when cast to size_t.
  return n <= 0 ? 0 : tmsize_t(static_cast<Source*>(h)->read(buf, std::size_t(n)));
}
tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }
toff_t seekProc(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<Source*>(h);
  const std::uint64_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->data.size() : 0;
  const std::uint64_t target = base + off;
  // The sum is unsigned, so one that wraps round comes out below the base and is refused.
  if (target < base) return toff_t(-1);
  // Past the end the position is held at the data's size, while the offset asked for is still
  // returned.
  s->pos = target > s->data.size() ? s->data.size() : std::size_t(target);
  return target;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<Source*>(h)->data.size(); }
// Returning 0 tells libtiff there is no mapping, so it goes through readProc.
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

int onError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* s = static_cast<Source*>(user);
  // Only the first message is kept, cut to fit the buffer; returning 1 keeps libtiff from calling
  // its global handler too.
  if (s->error.empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    s->error = buf;
  }
  return 1;
}
int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct Tiff {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  TIFF* tif = nullptr;
  ~Tiff() {
    if (tif != nullptr) TIFFClose(tif);
    if (opts != nullptr) TIFFOpenOptionsFree(opts);
  }
};

// libtiff's single allocations (a strip, the directory's arrays) are held to this.
constexpr tmsize_t kMaxAlloc = tmsize_t(64) << 20;

// The bits of each sample of an 8 or 16-bit CMYK image in strips with contiguous samples; 0 for
// every other kind.
int plainCmykBits(TIFF* tif) {
  std::uint16_t photometric = 0, bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG, inkset = INKSET_CMYK;
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) || photometric != PHOTOMETRIC_SEPARATED) return 0;
  // The defaulted getter fills in the standard's value for an absent tag: one bit and one sample,
  // which the tests below turn down.
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
  const bool plain = samples == 4 && planar == PLANARCONFIG_CONTIG && inkset == INKSET_CMYK && !TIFFIsTiled(tif);
  return plain && (bits == 8 || bits == 16) ? bits : 0;
}

}  // namespace

Result<std::optional<Context>> ReadTiffCmyk(std::span<const std::uint8_t> data) {
  // Declared before `t` so that it outlives it: closing the TIFF may still use the handle.
  Source src;
  src.data = data;
  Tiff t;
  if (t.opts == nullptr) return Fail(ErrorCode::kTooLarge, "tiff: out of memory");
  TIFFOpenOptionsSetErrorHandlerExtR(t.opts, onError, &src);
  TIFFOpenOptionsSetWarningHandlerExtR(t.opts, onWarning, &src);
  TIFFOpenOptionsSetMaxSingleMemAlloc(t.opts, kMaxAlloc);
  t.tif = TIFFClientOpenExt("tiff", "r", &src, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc, unmapProc,
                            t.opts);
  const int bits = t.tif == nullptr ? 0 : plainCmykBits(t.tif);
  // A file libtiff cannot open ends here too, as an empty result and not an error.
  if (bits == 0) return std::optional<Context>();
  std::uint32_t w = 0, h = 0;
  TIFFGetField(t.tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t.tif, TIFFTAG_IMAGELENGTH, &h);
  if (auto ok = CheckDecodeSize(w, h, "tiff"); !ok) return Fail(ok.error());
  auto dc = MakeContext(int(w), int(h));
  if (!dc) return Fail(std::move(dc.error()));
  std::vector<std::uint8_t> line(std::size_t(TIFFScanlineSize(t.tif)));
  // bits / 2 is the bytes per pixel, 4 or 8, so 100 pixels of 16 bits need 800. A shorter line
  // would be overrun by the copies below.
  if (line.size() < std::size_t(w) * std::size_t(bits / 2)) return std::optional<Context>();
  {
    auto px = dc->writePixels();
    for (std::uint32_t y = 0; y < h; ++y) {
      if (TIFFReadScanline(t.tif, line.data(), y, 0) < 0)
        return Fail(CodecError("tiff", src.error.empty() ? "cannot read a strip" : src.error));
      std::uint8_t* row = px.row(int(y));
      if (bits == 8) {
        std::memcpy(row, line.data(), std::size_t(w) * 4);
        continue;
      }
      for (std::size_t i = 0; i < std::size_t(w) * 4; ++i) {
        std::uint16_t v;
        std::memcpy(&v, line.data() + i * 2, 2);
        // Scales with rounding to nearest: 65535 gives 255, 32768 gives 128, 128 gives 0 and 129
        // gives 1. The largest sum fits in 32 bits.
        row[i] = std::uint8_t((unsigned(v) * 255 + 32767) / 65535);
      }
    }
  }
  return std::optional<Context>(std::move(*dc));
}

}  // namespace tamrix::media::detail
