// PNG through libpng: decoding straight into the context rows, and encoding from them.
// libpng's errors become messages; its warnings are dropped.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "media/detail/codec.hpp"
#include "media/detail/pixels.hpp"

namespace tamrix::media::detail {
namespace {

// With bytes in memory as B, G, R, A, libpng can decode into the context's rows in place, and
// opaque rows can be encoded without a copy. Any other order would swap colours in both
// directions.
constexpr bool kBgrLayout = Context::kB == 0 && Context::kG == 1 && Context::kR == 2 && Context::kA == 3;
static_assert(kBgrLayout, "the PNG codec expects the little-endian ARGB32 layout");

// Filled by the callbacks and read by the caller once libpng has jumped back. libpng holds a
// pointer to it, so it must live as long as the png struct.
struct ErrorState {
  std::string message;
  bool truncated = false;
};

// libpng requires that this handler not return. The jump lands in whichever of readHeader,
// readRows or writeImage is running.
void onError(png_structp png, png_const_charp msg) {
  auto* st = static_cast<ErrorState*>(png_get_error_ptr(png));
  if (st->message.empty()) st->message = msg ? msg : "error";
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
};

void readFn(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  // Subtracting avoids the overflow that pos + n could have, and works because pos stays at or
  // below size. With size 100 and pos 90, n = 10 is served and n = 11 fails.
  if (n > r->size - r->pos) {
    auto* st = static_cast<ErrorState*>(png_get_error_ptr(png));
    // Set before png_error, which does not come back; readError tests this flag ahead of the
    // message.
    st->truncated = true;
    png_error(png, "unexpected EOF");
  }
  std::memcpy(out, r->data + r->pos, n);
  r->pos += n;
}

// Owns both libpng structs. libpng keeps the address of err, so a holder must stay where it was
// built. It lives in DecodePng's frame, which the jumps do not skip, so the destructor runs after
// errors too.
struct ReadHolder {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ErrorState err;
  ReadHolder() {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, onError, onWarning);
    if (png) info = png_create_info_struct(png);
  }
  ~ReadHolder() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

// Reads the header and sets up the transformations to 8-bit BGRA. 0, or 1 after an error.
int readHeader(png_structp png, png_infop info, Reader* r, png_uint_32* w, png_uint_32* h) {
  // Each phase needs its own jump point, because jumping into a function that has returned is
  // undefined. Keep objects with destructors out of this frame, as longjmp would skip them.
  if (setjmp(png_jmpbuf(png))) return 1;
  png_set_read_fn(png, r, readFn);
  // The size check happens after the header; these only stop libpng's own allocations.
  png_set_user_limits(png, 0x7fffffffU, 0x7fffffffU);
  png_set_chunk_cache_max(png, 1000);
  png_set_chunk_malloc_max(png, 16u << 20);
  png_read_info(png, info);
  *w = png_get_image_width(png, info);
  *h = png_get_image_height(png, info);
  const int colorType = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  // Scales rather than shifts: a 2-bit sample of 1 becomes 85.
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  // Scaling rounds where stripping would cut off the low byte: 0x00ff becomes 1, not 0.
  if (depth == 16) png_set_scale_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  // Adds an alpha of 255 to rows that have no alpha channel, so each pixel ends up four bytes
  // wide.
  png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  // From here on the info struct describes the converted rows, which DecodePng's row size and
  // alpha checks depend on.
  png_read_update_info(png, info);
  return 0;
}

int readRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return 1;
  png_read_image(png, rows);
  // Reads on to the end chunk, so a file cut off just after its pixels still fails.
  png_read_end(png, nullptr);
  return 0;
}

Error readError(const ErrorState& st) {
  if (st.truncated) return Error("unexpected EOF");
  std::string msg = st.message;
  // Turns "Not a PNG file" into "png: not a PNG file".
  if (!msg.empty() && msg[0] >= 'A' && msg[0] <= 'Z') msg[0] = char(msg[0] - 'A' + 'a');
  return Error("png: " + msg);
}

// Buffered output to the file for libpng's write callbacks.
struct Writer {
  file::File* file;
  std::vector<std::uint8_t> buf;
  Error error;
  bool failed = false;

  void put(const std::uint8_t* p, std::size_t n) {
    if (failed) return;
    // Buffered bytes must reach the file before newer ones. This also leaves the buffer empty
    // whenever n fills the capacity, so the direct write below keeps the order. The vector does
    // not grow past what EncodePng reserved.
    if (buf.size() + n > buf.capacity()) flush();
    if (n >= buf.capacity()) {
      write(p, n);
      return;
    }
    buf.insert(buf.end(), p, p + n);
  }
  void flush() {
    if (!buf.empty()) write(buf.data(), buf.size());
    buf.clear();
  }
  void write(const std::uint8_t* p, std::size_t n) {
    if (failed) return;
    auto r = file->Write(std::span<const std::uint8_t>(p, n));
    if (!r) {
      error = r.error();
      // Sticky: later writes return early, so the first error is the one reported.
      failed = true;
    }
  }
};

void writeFn(png_structp png, png_bytep data, png_size_t n) {
  auto* w = static_cast<Writer*>(png_get_io_ptr(png));
  w->put(data, n);
  // Raised after put has returned, so the jump skips no frame of Writer. EncodePng then reports
  // the file's error instead of this text.
  if (w->failed) png_error(png, "write failed");
}

// A null callback would make libpng fall back to fflush on the io pointer, which is a Writer and
// not a FILE.
void flushFn(png_structp) {}

struct WriteHolder {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ErrorState err;
  WriteHolder() {
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, onError, onWarning);
    if (png) info = png_create_info_struct(png);
  }
  ~WriteHolder() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

// Writes the image: opaque rows straight from the context (the filler byte dropped), others
// through `scratch`, un-premultiplied into RGBA order.
int writeImage(png_structp png, png_infop info, Writer* w, const std::uint8_t* base, int stride,
               int width, int height, bool opaque, std::uint8_t* scratch) {
  // The scratch row comes from the caller because a vector created here would leak on a jump.
  if (setjmp(png_jmpbuf(png))) return 1;
  png_set_write_fn(png, w, writeFn, flushFn);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
               opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_buffer_size(png, 1 << 17);
  png_write_info(png, info);
  if (opaque) {
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
  }
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = base + std::size_t(y) * std::size_t(stride);
    if (opaque) {
      // libpng copies the row before transforming it, so the context is unchanged despite the
      // cast.
      png_write_row(png, const_cast<png_bytep>(src));
      continue;
    }
    std::uint8_t* dst = scratch;
    for (int x = 0; x < width; ++x, src += 4, dst += 4) {
      const unsigned a = src[Context::kA];
      dst[0] = Unpremul(src[Context::kR], a);
      dst[1] = Unpremul(src[Context::kG], a);
      dst[2] = Unpremul(src[Context::kB], a);
      dst[3] = std::uint8_t(a);
      if (a == 255) {
        dst[0] = src[Context::kR];
        dst[1] = src[Context::kG];
        dst[2] = src[Context::kB];
      }
    }
    png_write_row(png, scratch);
  }
  png_write_end(png, nullptr);
  return 0;
}

// A single pixel below 255 makes EncodePng choose RGBA over RGB.
bool allOpaque(const std::uint8_t* base, int stride, int width, int height) {
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* p = base + std::size_t(y) * std::size_t(stride) + Context::kA;
    for (int x = 0; x < width; ++x, p += 4) {
      if (*p != 255) return false;
    }
  }
  return true;
}

}  // namespace

Result<Context> DecodePng(std::span<const std::uint8_t> data) {
  ReadHolder h;
  if (!h.png || !h.info) return Fail("png: out of memory");
  Reader r{data.data(), data.size(), 0};
  png_uint_32 w = 0, ht = 0;
  if (readHeader(h.png, h.info, &r, &w, &ht) != 0) return Fail(readError(h.err));
  // Must come before the casts to int and the allocation, since the header can claim any size.
  auto ok = CheckDecodeSize(w, ht, "png");
  if (!ok) return Fail(ok.error());
  // Guards the context's rows: libpng writes this many bytes through each row pointer.
  if (png_get_rowbytes(h.png, h.info) != png_size_t(w) * 4) return Fail("png: unsupported pixel format");

  auto dc = MakeContext(int(w), int(ht));
  if (!dc) return Fail(dc.error());
  std::uint8_t* base = dc->data();
  const int stride = dc->stride();
  std::vector<png_bytep> rows(ht);
  for (png_uint_32 y = 0; y < ht; ++y) rows[y] = base + std::size_t(y) * std::size_t(stride);
  if (readRows(h.png, rows.data()) != 0) return Fail(readError(h.err));

  const int colorType = png_get_color_type(h.png, h.info);
  // A tRNS chunk has become an alpha channel by now. Rows with filler alpha are opaque and need no
  // premultiplying.
  if ((colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(h.png, h.info, PNG_INFO_tRNS)) {
    for (png_uint_32 y = 0; y < ht; ++y) PremultiplyRow(rows[y], w);
  }
  dc->markDirty();
  return std::move(*dc);
}

Result<void> EncodePng(const Context& dc, file::File& out) {
  WriteHolder h;
  if (!h.png || !h.info) return Fail("png: out of memory");
  const int width = dc.width(), height = dc.height();
  if (width <= 0 || height <= 0) {
    return Fail("png: invalid format: invalid image size: " + std::to_string(width) + "x" + std::to_string(height));
  }
  const std::uint8_t* base = dc.data();
  const int stride = dc.stride();
  const bool opaque = allOpaque(base, stride, width, height);
  std::vector<std::uint8_t> scratch(opaque ? 0 : std::size_t(width) * 4);
  Writer w{&out, {}, {}, false};
  // Without this the capacity would be 0 and each small put would go straight to the file.
  w.buf.reserve(1 << 17);
  if (writeImage(h.png, h.info, &w, base, stride, width, height, opaque, scratch.data()) != 0) {
    if (w.failed) return Fail(w.error);
    return Fail(readError(h.err));
  }
  // The tail of the file is still buffered. No libpng call follows, so a failure shows only in
  // w.failed.
  w.flush();
  if (w.failed) return Fail(w.error);
  return {};
}

}  // namespace tamrix::media::detail
