// PNG: decoding through libpng straight into the context rows (libpng's errors become
// messages, its warnings are dropped), and a parallel encoder of our own writing from them.
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tamrix/media/base/parallel.hpp"
#include "tamrix/media/base/simd.hpp"
#include "tamrix/media/base/task_group.hpp"
#include "tamrix/media/codec/codec.hpp"
#include "tamrix/media/codec/row_source.hpp"
#include "tamrix/media/core/pixels.hpp"

namespace tamrix::media::detail {
namespace {

constexpr bool kBgrLayout = Context::kB == 0 && Context::kG == 1 && Context::kR == 2 && Context::kA == 3;
static_assert(kBgrLayout, "the PNG codec expects the little-endian ARGB32 layout");

// What a read has met. After the last row's data is in, libpng inflates the rest of the
// compressed stream to its end, which cannot change the picture but may be any length: past
// kTailBudget bytes of reading there, the reader stops libpng (`stopped`) and the rest of the
// file is checked without inflating it (checkTail).
struct ErrorState {
  std::string message;
  bool truncated = false;
  bool finalRow = false;  // inside the read of the last row
  bool rowsDone = false;  // the last row's data is in; reads now count in tailRead
  std::size_t tailRead = 0;
  bool stopped = false;
};

constexpr std::size_t kTailBudget = std::size_t(32) << 10;

void onError(png_structp png, png_const_charp msg) {
  auto* st = static_cast<ErrorState*>(png_get_error_ptr(png));
  if (st->message.empty()) st->message = msg ? msg : "error";
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void readFn(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<ByteReader*>(png_get_io_ptr(png));
  auto* st = static_cast<ErrorState*>(png_get_error_ptr(png));
  if (st->rowsDone) {
    st->tailRead += n;
    if (st->tailRead > kTailBudget) {
      st->stopped = true;
      png_longjmp(png, 1);
    }
  }
  if (n > r->remaining()) {
    st->truncated = true;
    png_error(png, "unexpected EOF");
  }
  r->read(out, n);
}

// Called for each row once its data is inflated and transformed, before libpng goes on.
void onRowData(png_structp png, png_row_infop, png_bytep) {
  auto* st = static_cast<ErrorState*>(png_get_error_ptr(png));
  if (st->finalRow) st->rowsDone = true;
}

// Reads one row; `final` for the last read of the image, whose row in the last pass has data
// (`hasData`) or not.
void readOneRow(png_structp png, png_bytep row, bool final, bool hasData) {
  auto* st = static_cast<ErrorState*>(png_get_error_ptr(png));
  st->finalRow = final;
  st->rowsDone = final && !hasData;
  png_read_row(png, row, nullptr);
  st->finalRow = st->rowsDone = false;
}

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
int readHeader(png_structp png, png_infop info, ByteReader* r, png_uint_32* w, png_uint_32* h) {
  if (setjmp(png_jmpbuf(png))) return 1;
  png_set_read_fn(png, r, readFn);
  // The declared size was checked before libpng saw the file; these keep libpng's own checks
  // in line with it. Every chunk but the ones the pixels need (IHDR, PLTE, tRNS, IDAT, IEND)
  // is skipped while it is read, so no text, profile or palette chunk is ever held in memory,
  // whatever length it declares.
  png_set_user_limits(png, png_uint_32(Context::kMaxSide), png_uint_32(Context::kMaxSide));
  png_set_chunk_cache_max(png, 1000);
  png_set_chunk_malloc_max(png, 16u << 20);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);
  *w = png_get_image_width(png, info);
  *h = png_get_image_height(png, info);
  const int colorType = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_scale_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_set_read_user_transform_fn(png, onRowData);
  png_read_update_info(png, info);
  return 0;
}

// Reads every pass of an interlaced image into `rows`, then the end of the file (unless libpng
// was stopped after the last row).
int readRows(png_structp png, png_bytepp rows, png_uint_32 height) {
  if (setjmp(png_jmpbuf(png))) return 1;
  constexpr int kPasses = 7;
  for (int pass = 0; pass < kPasses; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      // The last pass holds the odd rows.
      readOneRow(png, rows[y], pass == kPasses - 1 && y + 1 == height, (y & 1) != 0);
    }
  }
  png_read_end(png, nullptr);
  return 0;
}

// Reads the next rows of a file without interlacing; `last` when they end the image.
int readSomeRows(png_structp png, std::span<std::uint8_t* const> rows, bool last) {
  if (setjmp(png_jmpbuf(png))) return 1;
  for (std::size_t i = 0; i < rows.size(); ++i) readOneRow(png, rows[i], last && i + 1 == rows.size(), true);
  return 0;
}

int readEnd(png_structp png) {
  if (setjmp(png_jmpbuf(png))) return 1;
  png_read_end(png, nullptr);
  return 0;
}

Error readError(const ErrorState& st) {
  if (st.truncated) return Error(ErrorCode::kCorrupt, "unexpected EOF");
  return CodecError("png", st.message);
}

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

// The rest of a file that libpng was stopped in after the last row, checked as libpng's end
// of reading checks it but without inflating anything: from the chunk holding `pos` on to IEND,
// every chunk must be whole, a critical one must have the right CRC and be one this reader
// knows; the file must not end before IEND.
Result<void> checkTail(std::span<const std::uint8_t> d, std::size_t pos) {
  for (std::size_t off = 8;;) {
    if (d.size() - off < 12) return Fail(ErrorCode::kCorrupt, "unexpected EOF");
    const std::uint32_t length = be32(d.data() + off);
    if (length > 0x7fffffffu) return Fail(CodecError("png", "PNG unsigned integer out of range"));
    if (d.size() - off - 12 < length) return Fail(ErrorCode::kCorrupt, "unexpected EOF");
    const std::size_t end = off + 12 + length;
    const std::string type(reinterpret_cast<const char*>(d.data() + off + 4), 4);
    if (end > pos) {
      const bool critical = (type[0] & 0x20) == 0;
      const uLong crc = crc32(0, d.data() + off + 4, uInt(length + 4));
      if (critical && crc != be32(d.data() + end - 4)) return Fail(CodecError("png", type + ": CRC error"));
      if (type == "IEND") return {};
      if (type == "IHDR") return Fail(CodecError("png", "IHDR: out of place"));
      if (critical && type != "IDAT" && type != "PLTE")
        return Fail(CodecError("png", type + ": unknown critical chunk"));
    }
    off = end;
  }
}

// Writing: the rows are cut into bands of about a megabyte, each filtered and deflated with
// libdeflate on a worker into a piece of one zlib stream (every piece but the last is opened at
// its end to a byte boundary, see openEnd), so that a large picture is encoded on every core.
// The bands do not depend on the thread count, so neither do the bytes of the file. The output
// is an ordinary PNG: IHDR, IDAT chunks, IEND.

constexpr std::size_t kBandBytes = 1 << 20;
// The compression level of the bands: libdeflate's default, which packs about as tightly as
// zlib's default level in a fraction of the time.
constexpr int kLevel = 6;

void putU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}

// Collects the file's bytes and writes them to the sink in large blocks.
class ChunkWriter {
 public:
  explicit ChunkWriter(ByteSink& f) : file_(f) { buf_.reserve(1 << 18); }

  void raw(const std::uint8_t* p, std::size_t n) {
    if (failed_) return;
    if (buf_.size() + n > buf_.capacity()) flush();
    if (n >= buf_.capacity()) {
      write(p, n);
      return;
    }
    buf_.insert(buf_.end(), p, p + n);
  }
  // One chunk whose data is the concatenation of `parts`.
  void chunk(const char type[4], std::initializer_list<std::span<const std::uint8_t>> parts) {
    std::size_t len = 0;
    for (auto part : parts) len += part.size();
    std::uint8_t head[8];
    putU32(head, std::uint32_t(len));
    std::memcpy(head + 4, type, 4);
    raw(head, 8);
    std::uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    for (auto part : parts) {
      if (part.empty()) continue;
      raw(part.data(), part.size());
      crc = libdeflate_crc32(crc, part.data(), part.size());
    }
    std::uint8_t tail[4];
    putU32(tail, crc);
    raw(tail, 4);
  }
  Result<void> finish() {
    flush();
    if (failed_) return Fail(error_);
    return {};
  }

 private:
  void flush() {
    if (!buf_.empty()) write(buf_.data(), buf_.size());
    buf_.clear();
  }
  void write(const std::uint8_t* p, std::size_t n) {
    if (failed_) return;
    auto r = file_.Write(std::span<const std::uint8_t>(p, n));
    if (!r) {
      error_ = r.error();
      failed_ = true;
    }
  }

  ByteSink& file_;
  std::vector<std::uint8_t> buf_;
  Error error_;
  bool failed_ = false;
};

// One context row as straight-alpha RGB or RGBA bytes.
void straightRow(const std::uint8_t* src, int width, bool opaque, std::uint8_t* dst) {
  if (opaque) {
    for (int x = 0; x < width; ++x, src += 4, dst += 3) {
      dst[0] = src[Context::kR];
      dst[1] = src[Context::kG];
      dst[2] = src[Context::kB];
    }
    return;
  }
  for (int x = 0; x < width; ++x, src += 4, dst += 4) {
    const unsigned a = src[Context::kA];
    if (a == 255) {
      dst[0] = src[Context::kR];
      dst[1] = src[Context::kG];
      dst[2] = src[Context::kB];
    } else {
      dst[0] = Unpremul(src[Context::kR], a);
      dst[1] = Unpremul(src[Context::kG], a);
      dst[2] = Unpremul(src[Context::kB], a);
    }
    dst[3] = std::uint8_t(a);
  }
}

// Filters one row with the type that gives the smallest sum of absolute (signed) bytes, the
// usual heuristic. `prev` is the unfiltered row above, or nullptr for the first row. Writes
// the type byte and the filtered bytes to `out` (n + 1 bytes); `scratch` holds 4 * n bytes.
void filterRow(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp, std::uint8_t* out,
               std::uint8_t* scratch) {
  std::uint64_t cost[5];
  simd::FilterPng(cur, prev, n, bpp, scratch, cost);
  int best = 0;
  for (int t = 1; t < 5; ++t)
    if (cost[t] < cost[best]) best = t;
  out[0] = std::uint8_t(best);
  std::memcpy(out + 1, best == 0 ? cur : scratch + std::size_t(best - 1) * n, n);
}

struct Band {
  std::vector<std::uint8_t> deflated;
  std::uint32_t adler = 1;
  std::size_t rawSize = 0;
  bool ok = true;
};

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// Turns a complete raw deflate stream into a piece that another stream may follow: the final
// flag of its last block is cleared and an empty stored block brings it to a byte boundary, as a
// sync flush would. The block boundaries are found by inflating the piece once (`rawSize` bytes
// of output). False when the piece does not decode.
bool openEnd(std::vector<std::uint8_t>& piece, std::size_t rawSize) {
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
  std::vector<std::uint8_t> out(std::max<std::size_t>(rawSize, 1));
  zs.next_in = piece.data();
  zs.avail_in = uInt(piece.size());
  zs.next_out = out.data();
  zs.avail_out = uInt(out.size());
  // Each call decodes one block; data_type then holds the unused bits of the last byte read,
  // plus 64 once the final block has been started and 128 at the end of a block.
  std::size_t header = 0;  // bit position of the header of the final block
  std::size_t end = 0;     // bit position just past the last block decoded
  int rc = Z_OK;
  while (rc == Z_OK) {
    const auto at = [&zs] { return std::size_t(zs.total_in) * 8 - std::size_t(zs.data_type & 7); };
    if ((zs.data_type & 64) == 0) header = at();
    rc = inflate(&zs, Z_BLOCK);
    if ((zs.data_type & 128) != 0) end = at();
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END || zs.total_out != rawSize || end <= header || end > piece.size() * 8) return false;
  piece.resize((end + 7) / 8);
  piece[header / 8] &= std::uint8_t(~(1u << (header % 8)));
  // The empty stored block: three zero header bits (not final, stored), the rest of the byte,
  // then LEN 0 and NLEN 0xFFFF. The unused bits after `end` are already zero.
  if (end % 8 == 0 || end % 8 > 5) piece.push_back(0);
  for (std::uint8_t b : {0x00, 0x00, 0xff, 0xff}) piece.push_back(b);
  return true;
}

void encodeBand(const std::uint8_t* base, int stride, int width, bool opaque, int y0, int y1, bool last, Band& band) {
  const std::size_t bpp = opaque ? 3 : 4;
  const std::size_t n = std::size_t(width) * bpp;
  // The row above the first row of the image is zeros, as `rows` starts. Every byte of the
  // filtered band is written, so it is not zeroed first (nor the compressor's output).
  std::vector<std::uint8_t> rows(2 * n), scratch(4 * n);
  const std::size_t raw = (n + 1) * std::size_t(y1 - y0);
  auto filtered = std::make_unique_for_overwrite<std::uint8_t[]>(raw);
  std::uint8_t* prev = rows.data();
  std::uint8_t* cur = rows.data() + n;
  const std::uint8_t* above = nullptr;  // the context row of `prev`, none above the first row
  if (y0 > 0) {
    above = base + std::size_t(y0 - 1) * std::size_t(stride);
    straightRow(above, width, opaque, prev);
  }
  int prevZero = -1;  // whether `prev` is all zero bytes, -1 until asked
  for (int y = y0; y < y1; ++y) {
    const std::uint8_t* src = base + std::size_t(y) * std::size_t(stride);
    std::uint8_t* out = &filtered[(n + 1) * std::size_t(y - y0)];
    if (above != nullptr && std::memcmp(src, above, std::size_t(width) * 4) == 0) {
      // A row equal to the one above: Up makes it all zeros and sums to 0. Only None and Sub
      // come before Up, and they sum to 0 only when the row is all zeros itself; then None wins
      // with the same bytes. The choice is filterRow's, without the candidates.
      if (prevZero < 0) prevZero = std::all_of(prev, prev + n, [](std::uint8_t v) { return v == 0; }) ? 1 : 0;
      out[0] = prevZero != 0 ? 0 : 2;
      std::memset(out + 1, 0, n);
    } else {
      straightRow(src, width, opaque, cur);
      filterRow(cur, prev, n, bpp, out, scratch.data());
      std::swap(prev, cur);
      prevZero = -1;
    }
    above = src;
  }
  band.rawSize = raw;
  band.adler = libdeflate_adler32(1, filtered.get(), raw);

  const std::unique_ptr<libdeflate_compressor, CompressorDeleter> c(libdeflate_alloc_compressor(kLevel));
  if (!c) {
    band.ok = false;
    return;
  }
  const std::size_t bound = libdeflate_deflate_compress_bound(c.get(), raw);
  auto out = std::make_unique_for_overwrite<std::uint8_t[]>(bound);
  const std::size_t size = libdeflate_deflate_compress(c.get(), filtered.get(), raw, out.get(), bound);
  band.deflated.assign(out.get(), out.get() + size);
  // Freed before openEnd inflates the piece again: a band's buffers are a megabyte each, and as
  // many bands are encoded at once as there are threads.
  filtered.reset();
  out.reset();
  band.ok = size > 0 && (last || openEnd(band.deflated, band.rawSize));
}

bool allOpaque(const std::uint8_t* base, int stride, int width, int height) {
  for (int y = 0; y < height; ++y) {
    // The alpha bytes of a row ANDed together (a loop the compiler vectorises), row by row.
    const std::uint8_t* p = base + std::size_t(y) * std::size_t(stride) + Context::kA;
    std::uint8_t all = 255;
    for (int x = 0; x < width; ++x) all &= p[std::size_t(x) * 4];
    if (all != 255) return false;
  }
  return true;
}

Error sizeError(int width, int height) {
  return Error(ErrorCode::kInvalidArgument,
               "png: invalid format: invalid image size: " + std::to_string(width) + "x" + std::to_string(height));
}

Error compressionError() { return Error(ErrorCode::kTooLarge, "png: compression failed"); }

// The rows of a band: about kBandBytes of filtered bytes, at least one row.
int pngBandRows(int width, bool opaque) {
  const std::size_t rowBytes = std::size_t(width) * (opaque ? 3 : 4) + 1;
  return int(std::max<std::size_t>(1, kBandBytes / rowBytes));
}

// The file around the bands: the signature and IHDR first, then each band's piece in an IDAT
// chunk of its own, in order, the first behind the zlib header and the last followed by the
// checksum of the whole stream, and IEND.
class PngFile {
 public:
  PngFile(ByteSink& out, int width, int height, bool opaque) : w_(out) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    w_.raw(kSignature, 8);
    std::uint8_t ihdr[13];
    putU32(ihdr, std::uint32_t(width));
    putU32(ihdr + 4, std::uint32_t(height));
    ihdr[8] = 8;                         // bits per channel
    ihdr[9] = opaque ? 2 : 6;            // truecolour, with alpha when any pixel is not opaque
    ihdr[10] = ihdr[11] = ihdr[12] = 0;  // deflate, adaptive filtering, no interlace
    w_.chunk("IHDR", {ihdr});
  }

  // The next band; its piece is freed.
  void put(Band& band, bool last) {
    static constexpr std::uint8_t kZlibHeader[2] = {0x78, 0x9c};  // 32K window, default level
    adler_ = adler32_combine(adler_, uLong(band.adler), z_off_t(band.rawSize));
    std::uint8_t trailer[4];
    putU32(trailer, std::uint32_t(adler_));
    const std::span<const std::uint8_t> head = first_ ? std::span<const std::uint8_t>(kZlibHeader)
                                                      : std::span<const std::uint8_t>();
    const std::span<const std::uint8_t> tail = last ? std::span<const std::uint8_t>(trailer)
                                                    : std::span<const std::uint8_t>();
    w_.chunk("IDAT", {head, band.deflated, tail});
    std::vector<std::uint8_t>().swap(band.deflated);
    first_ = false;
  }
  Result<void> finish() {
    w_.chunk("IEND", {});
    return w_.finish();
  }

 private:
  ChunkWriter w_;
  uLong adler_ = 1;
  bool first_ = true;
};

// The rows of a PNG file without interlacing, one libpng row at a time.
class PngRows final : public RowSource {
 public:
  PngRows(int width, int height, std::unique_ptr<ReadHolder> h, std::unique_ptr<ByteReader> r, bool alpha)
      : RowSource(width, height), h_(std::move(h)), r_(std::move(r)), alpha_(alpha) {}

  Result<void> Finish() override {
    if (h_->err.stopped) return checkTail(r_->data, r_->pos);
    if (readEnd(h_->png) != 0) return Fail(readError(h_->err));
    return {};
  }

 protected:
  Result<void> readRows(std::span<std::uint8_t* const> rows) override {
    const bool last = next() + int(rows.size()) == height();
    if (readSomeRows(h_->png, rows, last) != 0 && !h_->err.stopped) return Fail(readError(h_->err));
    if (alpha_) {
      for (std::uint8_t* row : rows) PremultiplyRow(row, std::size_t(width()));
    }
    return {};
  }

 private:
  std::unique_ptr<ReadHolder> h_;
  std::unique_ptr<ByteReader> r_;
  bool alpha_;
};

// The size in the IHDR chunk, which a PNG file must open with, read before libpng allocates
// anything for it.
Result<void> checkHeaderSize(std::span<const std::uint8_t> data) {
  if (data.size() < 24 || std::memcmp(data.data() + 12, "IHDR", 4) != 0) return {};  // libpng says why
  const auto u32 = [&](std::size_t at) {
    return std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16 | std::uint32_t(data[at + 2]) << 8 |
           std::uint32_t(data[at + 3]);
  };
  return CheckDecodeSize(u32(16), u32(20), "png");
}

}  // namespace

Result<std::unique_ptr<RowSource>> OpenPngRows(std::span<const std::uint8_t> data) {
  if (auto ok = checkHeaderSize(data); !ok) return Fail(ok.error());
  auto h = std::make_unique<ReadHolder>();
  if (!h->png || !h->info) return Fail(ErrorCode::kTooLarge, "png: out of memory");
  auto r = std::make_unique<ByteReader>(ByteReader{data});
  png_uint_32 w = 0, ht = 0;
  if (readHeader(h->png, h->info, r.get(), &w, &ht) != 0) return Fail(readError(h->err));
  auto ok = CheckDecodeSize(w, ht, "png");
  if (!ok) return Fail(ok.error());
  if (png_get_rowbytes(h->png, h->info) != png_size_t(w) * 4)
    return Fail(ErrorCode::kUnsupported, "png: unsupported pixel format");
  const int colorType = png_get_color_type(h->png, h->info);
  const bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(h->png, h->info, PNG_INFO_tRNS);

  if (png_get_interlace_type(h->png, h->info) == PNG_INTERLACE_NONE) {
    return std::unique_ptr<RowSource>(std::make_unique<PngRows>(int(w), int(ht), std::move(h), std::move(r), alpha));
  }
  // The passes of an interlaced file each cover the whole picture: decoded whole.
  auto dc = MakeContext(int(w), int(ht));
  if (!dc) return Fail(dc.error());
  {
    auto px = dc->writePixels();
    std::vector<png_bytep> rows(ht);
    for (png_uint_32 y = 0; y < ht; ++y) rows[y] = px.data() + std::size_t(y) * std::size_t(px.stride());
    if (readRows(h->png, rows.data(), ht) != 0) {
      if (!h->err.stopped) return Fail(readError(h->err));
      if (auto tail = checkTail(data, r->pos); !tail) return Fail(tail.error());
    }
    if (alpha) {
      for (png_uint_32 y = 0; y < ht; ++y) PremultiplyRow(rows[y], w);
    }
  }
  return RowsOf(std::move(*dc));
}

Result<Context> DecodePng(std::span<const std::uint8_t> data) {
  auto rows = OpenPngRows(data);
  if (!rows) return Fail(rows.error());
  return ReadContext(**rows);
}

Result<void> EncodePng(const Context& dc, ByteSink out) {
  const int width = dc.width(), height = dc.height();
  if (width <= 0 || height <= 0) return Fail(sizeError(width, height));
  const PixelView px = dc.pixels();
  const std::uint8_t* base = px.data();
  const int stride = px.stride();
  const bool opaque = allOpaque(base, stride, width, height);
  const int bandRows = pngBandRows(width, opaque);
  const int bands = (height + bandRows - 1) / bandRows;

  std::vector<Band> parts(static_cast<std::size_t>(bands));
  ParallelFor(
      bands, std::size_t(width) * std::size_t(height) * 64,
      [&](int b0, int b1) {
        for (int b = b0; b < b1; ++b) {
          const int y0 = b * bandRows;
          const int y1 = std::min(height, y0 + bandRows);
          encodeBand(base, stride, width, opaque, y0, y1, b == bands - 1, parts[std::size_t(b)]);
        }
      },
      1);
  for (const auto& p : parts) {
    if (!p.ok) return Fail(compressionError());
  }
  PngFile file(out, width, height, opaque);
  for (std::size_t i = 0; i < parts.size(); ++i) file.put(parts[i], i + 1 == parts.size());
  return file.finish();
}

// The most lanes of a row writer. Each lane holds about 4.5 MB while it encodes a band (the
// band's rows, its filtered bytes, the compressor's output and state); re-encoding a 12 MP JPEG
// as PNG on 15 cores took 264 ms with 8 lanes and 234 ms with 15 at 67 and 97 MB peak, a 48 MP
// one 511 and 672 ms (noisy) at 94 and 103 MB.
constexpr int kMaxLanes = 8;

// The row writer. Rows are copied into band buffers, each holding the last row of the band
// before it (the filters look one row up) and then the band's rows. A full band is compressed
// at once on the caller's thread, or, when the picture is large enough to go parallel, queued
// as a task of the pool (up to kMaxLanes bands at a time): the task encodes the band, frees
// its buffer and puts the pieces that are now next in order into the file. The caller fills
// the next bands meanwhile; two band buffers more than the lanes are held at most, so a caller
// faster than the compression, finding no free buffer, compresses a queued band itself (or,
// with every band under way elsewhere, waits for one to be done). The pool's workers share
// the bands with every other caller's work, and the writer finishes on a pool of one thread.
struct PngRowWriter::State {
  struct Slot {
    std::unique_ptr<std::uint8_t[]> rows;  // the row above, then up to bandRows rows
    int index = 0, n = 0;                  // which band, rows in it so far
    Band band;
  };

  State(int w, int h, bool opq, ByteSink sink)
      : out(sink), width(w), height(h), opaque(opq), bandRows(pngBandRows(w, opq)),
        bands((h + bandRows - 1) / bandRows), stride(std::size_t(w) * 4), file(out, w, h, opq),
        prevRow(std::make_unique_for_overwrite<std::uint8_t[]>(stride)) {
    const int threads = std::min({ThreadCount(), kMaxLanes, bands});
    if (bands > 1 && Parallel(std::size_t(w) * std::size_t(h) * 64) && threads > 1) {
      maxSlots = threads + 2;
      pieces.resize(std::size_t(bands));
      ready.resize(std::size_t(bands));
      lanes = std::make_unique<TaskGroup>();
    }
  }

  // The band's rows as encodeBand takes them: from the row above, when there is one.
  void compress(Slot& s) const {
    const std::uint8_t* base = s.rows.get() + (s.index == 0 ? stride : 0);
    const int y0 = s.index == 0 ? 0 : 1;
    encodeBand(base, int(stride), width, opaque, y0, y0 + s.n, s.index == bands - 1, s.band);
  }

  // A band buffer to fill with band `nextBand`: a free one, a new one while fewer than
  // maxSlots exist, or the next one a compressed band frees.
  Slot* take() {
    Slot* s = nullptr;
    if (!lanes) {
      if (slots.empty()) slots.push_back(newSlot());
      s = slots.front().get();
    } else {
      std::unique_lock lock(m);
      while (free.empty() && int(slots.size()) >= maxSlots) {
        lock.unlock();
        const bool helped = lanes->RunOne();
        lock.lock();
        if (!helped) {
          const pool::Blocked blocked;
          freeCv.wait(lock, [&] { return !free.empty(); });
        }
      }
      if (free.empty()) {
        slots.push_back(newSlot());
        s = slots.back().get();
      } else {
        s = free.front();
        free.pop_front();
      }
    }
    s->index = nextBand++;
    s->n = 0;
    s->band = Band{};
    if (s->index > 0) std::memcpy(s->rows.get(), prevRow.get(), stride);
    return s;
  }
  std::unique_ptr<Slot> newSlot() const {
    auto s = std::make_unique<Slot>();
    s->rows = std::make_unique_for_overwrite<std::uint8_t[]>((std::size_t(bandRows) + 1) * stride);
    return s;
  }

  // Band s is full: compressed now, or queued as a task.
  void submit(Slot* s) {
    std::memcpy(prevRow.get(), s->rows.get() + std::size_t(s->n) * stride, stride);
    if (!lanes) {
      compress(*s);
      if (!s->band.ok) failed = true;
      else file.put(s->band, s->index == bands - 1);
      return;
    }
    lanes->Run([this, s] { lane(*s); });
  }

  // Encodes band s, frees its buffer and puts every band now next in order into the file.
  void lane(Slot& s) {
    compress(s);
    const int index = s.index;
    Band band = std::move(s.band);
    {
      std::lock_guard lock(m);
      free.push_back(&s);
    }
    freeCv.notify_one();
    std::lock_guard lock(putM);
    pieces[std::size_t(index)] = std::move(band);
    ready[std::size_t(index)] = true;
    for (; nextPut < bands && ready[std::size_t(nextPut)]; ++nextPut) {
      Band& b = pieces[std::size_t(nextPut)];
      if (!b.ok) failed = true;
      if (!failed) file.put(b, nextPut == bands - 1);
      b = Band{};
    }
  }

  ByteSink out;
  int width, height;
  bool opaque;
  int bandRows, bands;
  std::size_t stride;
  PngFile file;  // written by the tasks (under putM) when there are lanes
  std::unique_ptr<std::uint8_t[]> prevRow;  // the last row of the band last submitted
  std::vector<std::unique_ptr<Slot>> slots;
  Slot* filling = nullptr;
  int nextBand = 0, rowsIn = 0;
  bool done = false;  // after a failure or Finish
  Error error;        // the failure
  bool translucent = false;

  int maxSlots = 1;
  std::mutex m;  // guards free
  std::condition_variable freeCv;
  std::deque<Slot*> free;
  std::mutex putM;  // held while a task puts pieces into the file
  std::vector<Band> pieces;  // encoded bands waiting for the ones before them
  std::vector<bool> ready;
  int nextPut = 0;
  std::atomic<bool> failed{false};  // a band did not compress
  std::unique_ptr<TaskGroup> lanes;  // last: its tasks end before the rest goes
};

PngRowWriter::PngRowWriter(std::unique_ptr<State> s) : s_(std::move(s)) {}
PngRowWriter::PngRowWriter(PngRowWriter&&) noexcept = default;
PngRowWriter& PngRowWriter::operator=(PngRowWriter&&) noexcept = default;
PngRowWriter::~PngRowWriter() = default;

Result<PngRowWriter> PngRowWriter::Start(int width, int height, bool opaque, ByteSink out) {
  if (width <= 0 || height <= 0) return Fail(sizeError(width, height));
  return PngRowWriter(std::make_unique<State>(width, height, opaque, out));
}

bool PngRowWriter::translucent() const { return s_->translucent; }

Result<void> PngRowWriter::Write(std::span<const std::uint8_t* const> rows) {
  State& s = *s_;
  if (s.done) return Fail(s.error);
  if (s.rowsIn + std::ptrdiff_t(rows.size()) > s.height) {
    s.done = true;
    s.error = Error(ErrorCode::kInvalidArgument, "png: more rows than the image height");
    return Fail(s.error);
  }
  for (const std::uint8_t* row : rows) {
    if (s.opaque && !allOpaque(row, 0, s.width, 1)) {
      s.done = s.translucent = true;
      s.error = Error(ErrorCode::kInvalidArgument, "png: a pixel of an opaque image is not opaque");
      return Fail(s.error);
    }
    if (s.filling == nullptr) s.filling = s.take();
    State::Slot& slot = *s.filling;
    std::memcpy(slot.rows.get() + std::size_t(slot.n + 1) * s.stride, row, s.stride);
    ++slot.n;
    ++s.rowsIn;
    if (slot.n == s.bandRows || s.rowsIn == s.height) {
      s.submit(s.filling);
      s.filling = nullptr;
    }
  }
  return {};
}

Result<void> PngRowWriter::Finish() {
  State& s = *s_;
  if (s.done) return Fail(s.error);
  s.done = true;
  if (s.lanes) s.lanes->Wait();
  if (s.rowsIn != s.height) s.error = Error(ErrorCode::kInvalidArgument, "png: fewer rows than the image height");
  else if (s.failed) s.error = compressionError();
  else if (auto r = s.file.finish(); !r) s.error = r.error();
  else return {};
  return Fail(s.error);
}

}  // namespace tamrix::media::detail
