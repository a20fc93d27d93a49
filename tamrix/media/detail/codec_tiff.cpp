// TIFF through libtiff's RGBA interface: the first directory, decoded straight into the
// context rows; libtiff's errors and warnings go to this decoder, not to stderr.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/detail/codec.hpp"

namespace tamrix::media::detail {
namespace {

// The in-memory input and read position that the callbacks share, plus the first error message
// libtiff reports.
struct Source : ByteReader {
  std::string error;
};

tmsize_t readProc(thandle_t h, void* buf, tmsize_t n) {
  if (n <= 0) return 0;
  return tmsize_t(static_cast<Source*>(h)->read(buf, std::size_t(n)));
}

// The file is opened for reading only, so a write is refused.
tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekProc(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<Source*>(h);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = s->pos;
  else if (whence == SEEK_END) base = s->data.size();
  const std::uint64_t target = base + off;
  // The offset is unsigned, so a sum below base has wrapped round 64 bits and the seek fails.
  if (target < base) return toff_t(-1);
  // Seeking past the end is allowed; reads there return nothing.
  s->pos = target > s->data.size() ? s->data.size() : std::size_t(target);
  return target;
}

// The caller owns the bytes, so there is nothing to close.
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<Source*>(h)->data.size(); }

// Offers the whole input in place, so libtiff can read it without copying. The const_cast is there
// only because the callback's signature takes a plain void pointer.
int mapProc(thandle_t h, void** base, toff_t* size) {
  auto* s = static_cast<Source*>(h);
  *base = const_cast<std::uint8_t*>(s->data.data());
  *size = s->data.size();
  return 1;
}

void unmapProc(thandle_t, void*, toff_t) {}

int onError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* s = static_cast<Source*>(user);
  // Only the first message is kept, cut to 511 characters; later ones are often consequences of
  // it.
  if (s->error.empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    s->error = buf;
    (void)module;
  }
  // A nonzero result tells libtiff the message is dealt with, so its global handler does not run
  // too.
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

// TIFFRGBAImageEnd may only follow a successful begin, which begun records.
struct RgbaHolder {
  TIFFRGBAImage img{};
  bool begun = false;
  ~RgbaHolder() {
    if (begun) TIFFRGBAImageEnd(&img);
  }
};

}  // namespace

Result<Context> DecodeTiff(std::span<const std::uint8_t> data) {
  // Declared before the holder so that it outlives the TIFF handle, whose callbacks and handlers
  // point to it.
  Source src;
  src.data = data;
  TiffHolder h;
  h.opts = TIFFOpenOptionsAlloc();
  if (!h.opts) return Fail(ErrorCode::kTooLarge, "tiff: out of memory");
  TIFFOpenOptionsSetErrorHandlerExtR(h.opts, onError, &src);
  TIFFOpenOptionsSetWarningHandlerExtR(h.opts, onWarning, &src);
  // Any single buffer libtiff makes stays within a few bytes per admitted pixel.
  TIFFOpenOptionsSetMaxSingleMemAlloc(h.opts, tmsize_t(std::max<std::int64_t>(MaxPixels(), 1 << 20) * 8));
  h.tif = TIFFClientOpenExt("tiff", "r", &src, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                            unmapProc, h.opts);
  if (!h.tif) return Fail(tiffError(src, "cannot read header"));

  std::uint32_t w = 0, ht = 0;
  if (!TIFFGetField(h.tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(h.tif, TIFFTAG_IMAGELENGTH, &ht)) {
    return Fail(tiffError(src, "missing image size"));
  }
  // The size is checked before a canvas is allocated for it.
  auto ok = CheckDecodeSize(w, ht, "tiff");
  if (!ok) return Fail(ok.error());

  char emsg[1024] = "";
  if (!TIFFRGBAImageOK(h.tif, emsg)) return Fail(CodecError("tiff", emsg, ErrorCode::kUnsupported));
  // Declared after h, so it is released first, while the TIFF handle is still open.
  RgbaHolder rgba;
  // The argument 1 makes libtiff stop at the first read error instead of going on with a partly
  // decoded image.
  if (!TIFFRGBAImageBegin(&rgba.img, h.tif, 1, emsg)) return Fail(tiffError(src, emsg));
  rgba.begun = true;
  // This must come between begin and get: begin sets a bottom-left origin, which would deliver the
  // rows upside down.
  rgba.img.req_orientation = ORIENTATION_TOPLEFT;

  auto dc = MakeContext(int(w), int(ht));
  if (!dc) return Fail(dc.error());
  auto px = dc->writePixels();
  std::uint8_t* base = px.data();
  const int stride = px.stride();
  // TIFFRGBAImageGet is given no stride and writes rows back to back, so padded rows would shift
  // the picture.
  if (std::size_t(stride) != std::size_t(w) * 4) return Fail(ErrorCode::kUnsupported, "tiff: unexpected row layout");
  if (w > 0 && ht > 0) {
    if (!TIFFRGBAImageGet(&rgba.img, reinterpret_cast<std::uint32_t*>(base), w, ht)) {
      return Fail(tiffError(src, "cannot read image data"));
    }
  }
  // libtiff hands out premultiplied pixels packed as A<<24 | B<<16 | G<<8 | R. A file that
  // claims premultiplied alpha may still hold colour above its alpha; that is clamped.
  const std::size_t n = std::size_t(w) * ht;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t* p = base + i * 4;
    std::uint32_t v;
    // The pixel is rewritten in place, so all four bytes are loaded before one is overwritten. Red
    // 200 with alpha 128 is stored as 128.
    std::memcpy(&v, p, 4);
    const std::uint8_t a = std::uint8_t(TIFFGetA(v));
    p[Context::kR] = std::min(std::uint8_t(TIFFGetR(v)), a);
    p[Context::kG] = std::min(std::uint8_t(TIFFGetG(v)), a);
    p[Context::kB] = std::min(std::uint8_t(TIFFGetB(v)), a);
    p[Context::kA] = a;
  }
  return std::move(*dc);
}

}  // namespace tamrix::media::detail
