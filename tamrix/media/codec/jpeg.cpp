// JPEG through libjpeg-turbo: decoding straight into the context rows, and baseline encoding
// from them, with libjpeg's errors turned into messages instead of prints and exits.
#include <cstddef>
#include <cstdio>
// libjpeg's headers need size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <array>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tamrix/media/codec/codec.hpp"
#include "tamrix/media/codec/jpeg_dc.hpp"
#include "tamrix/media/codec/jpeg_scaled.hpp"
#include "tamrix/media/codec/row_source.hpp"
#include "tamrix/media/core/pixels.hpp"

namespace tamrix::media::detail {
namespace {

// The extended libjpeg colour space whose byte order is the context's pixel layout.
constexpr J_COLOR_SPACE contextColorSpace() {
  if (Context::kB == 0 && Context::kG == 1 && Context::kR == 2 && Context::kA == 3) return JCS_EXT_BGRA;
  if (Context::kA == 0 && Context::kR == 1 && Context::kG == 2 && Context::kB == 3) return JCS_EXT_ARGB;
  if (Context::kR == 0 && Context::kG == 1 && Context::kB == 2 && Context::kA == 3) return JCS_EXT_RGBA;
  return JCS_EXT_ABGR;
}

// A progressive file may declare any number of scans, each costing a pass over the image;
// real files use a dozen at most. Besides this cap, the scans times the pixels are held to
// the decoding work limit (MaxPixelPasses).
constexpr int kMaxScans = 500;

struct ErrorMgr {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool truncated;
  bool tooMuchWork;     // refused by the scan cap or the work limit
  DecodeLog* recover;   // when set, damage is logged here and libjpeg patches the picture
};

void onError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Logs a damage warning for a decoder asked to recover; libjpeg then goes on as it would.
void logDamage(j_common_ptr cinfo, ErrorMgr& err) {
  (*cinfo->err->format_message)(cinfo, err.message);
  err.recover->Add(CodecError("jpeg", err.message).message());
}

// Warnings are not printed. Running out of data and damaged entropy-coded data are errors:
// libjpeg would otherwise pad or patch the picture with grey and report success (which a
// decoder asked to recover takes, logging the warning). Harmless oddities (stray bytes
// between segments, unusual header versions) are let through.
void onMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
  const int code = cinfo->err->msg_code;
  const bool damage = code == JWRN_JPEG_EOF || code == JWRN_HUFF_BAD_CODE || code == JWRN_HIT_MARKER ||
                      code == JWRN_MUST_RESYNC || code == JWRN_BOGUS_PROGRESSION || code == JWRN_NOT_SEQUENTIAL;
  if (damage && err->recover != nullptr) {
    logDamage(cinfo, *err);
    return;
  }
  switch (code) {
    case JWRN_JPEG_EOF: err->truncated = true; std::longjmp(err->jump, 1);
    case JWRN_HUFF_BAD_CODE:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL: (*cinfo->err->format_message)(cinfo, err->message); std::longjmp(err->jump, 1);
    default: return;
  }
}

void outputMessage(j_common_ptr) {}

void onProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "too many progressive scans");
    err->tooMuchWork = true;
    std::longjmp(err->jump, 1);
  }
  const std::int64_t pixels = std::int64_t(d->image_width) * std::int64_t(d->image_height);
  if (d->input_scan_number > 1 && std::int64_t(d->input_scan_number) * pixels > MaxPixelPasses()) {
    auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message,
                  "too many progressive scans for a %ux%u image (more than %lld pixels decoded in all)",
                  unsigned(d->image_width), unsigned(d->image_height), static_cast<long long>(MaxPixelPasses()));
    err->tooMuchWork = true;
    std::longjmp(err->jump, 1);
  }
}

// The start-of-scan markers of a JPEG file, counted before anything is decoded: the segments
// between markers are skipped by their declared length, the entropy-coded data after a scan
// header up to the next marker that is not a restart (the data holds no other marker), bytes
// between segments one by one as libjpeg skips them. The count ends at the end of the image.
std::int64_t countScans(std::span<const std::uint8_t> d) {
  std::int64_t scans = 0;
  bool inScan = false;
  std::size_t i = 2;
  while (i + 1 < d.size()) {
    const std::uint8_t m = d[i + 1];
    if (inScan) {
      const void* ff = std::memchr(d.data() + i, 0xff, d.size() - i);
      if (ff == nullptr) break;
      i = std::size_t(static_cast<const std::uint8_t*>(ff) - d.data());
      if (i + 1 >= d.size()) break;
      const std::uint8_t next = d[i + 1];
      if (next == 0x00 || next == 0xff || (next >= 0xd0 && next <= 0xd7)) {
        i += next == 0xff ? 1 : 2;
        continue;
      }
      inScan = false;
      continue;
    }
    if (d[i] != 0xff || m == 0xff) {
      ++i;
      continue;
    }
    if (m == 0xd9) break;
    if (m == 0x01 || (m >= 0xd0 && m <= 0xd8)) {
      i += 2;
      continue;
    }
    if (i + 3 >= d.size()) break;
    if (m == 0xda) {
      ++scans;
      inScan = true;
    }
    i += 2 + (std::size_t(d[i + 2]) << 8 | d[i + 3]);
  }
  return scans;
}

// The scan cap and the work limit of onProgress, applied to the scans the file declares.
Result<void> checkScans(std::span<const std::uint8_t> data, std::int64_t width, std::int64_t height) {
  const std::int64_t scans = countScans(data);
  if (scans > kMaxScans) return Fail(ErrorCode::kTooLarge, "jpeg: too many progressive scans");
  if (scans > 1 && scans * width * height > MaxPixelPasses()) {
    return Fail(ErrorCode::kTooLarge,
                fmt::format("jpeg: too many progressive scans for a {}x{} image (more than {} pixels decoded in all)",
                            width, height, MaxPixelPasses()));
  }
  return {};
}

void initErrors(ErrorMgr& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = onError;
  err.pub.emit_message = onMessage;
  err.pub.output_message = outputMessage;
  err.message[0] = '\0';
  err.truncated = false;
  err.tooMuchWork = false;
  err.recover = nullptr;
}

Error decodeError(const ErrorMgr& err) {
  if (err.truncated) return Error(ErrorCode::kCorrupt, "unexpected EOF");
  return CodecError("jpeg", err.message, err.tooMuchWork ? ErrorCode::kTooLarge : ErrorCode::kCorrupt);
}

// The part of decoding between jpeg_read_header and the last row; kept free of objects with
// destructors because libjpeg leaves it by longjmp. Returns 0, or 1 when it jumped out.
struct DecodeJob {
  jpeg_decompress_struct* cinfo;
  ErrorMgr* err;
  const std::uint8_t* data;
  std::size_t size;
};

int readHeader(DecodeJob& job) {
  if (setjmp(job.err->jump)) return 1;
  jpeg_mem_src(job.cinfo, job.data, static_cast<unsigned long>(job.size));
  jpeg_read_header(job.cinfo, TRUE);
  return 0;
}

// Converts one row of CMYK samples (inverted, as Adobe writes them, when `inverted`) to the
// context layout, in place: every pixel is 4 bytes both ways.
void cmykRowToContext(std::uint8_t* row, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, row += 4) {
    unsigned c = row[0], m = row[1], y = row[2], k = row[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    // Now c, m, y and k hold 255 minus the ink amounts.
    // Each channel times k / 255, rounded the way premultiplying rounds.
    row[Context::kR] = Premul(c, k);
    row[Context::kG] = Premul(m, k);
    row[Context::kB] = Premul(y, k);
    row[Context::kA] = 255;
  }
}

int startRows(DecodeJob& job) {
  if (setjmp(job.err->jump)) return 1;
  jpeg_start_decompress(job.cinfo);
  return 0;
}

// Decodes rows.size() rows into the given rows, converting CMYK samples in place.
int readBand(DecodeJob& job, std::span<std::uint8_t* const> rows, bool cmyk, bool inverted) {
  if (setjmp(job.err->jump)) return 1;
  jpeg_decompress_struct* cinfo = job.cinfo;
  std::size_t done = 0;
  while (done < rows.size()) {
    const JDIMENSION got = jpeg_read_scanlines(cinfo, const_cast<JSAMPARRAY>(rows.data() + done),
                                               JDIMENSION(rows.size() - done));
    if (cmyk) {
      for (JDIMENSION i = 0; i < got; ++i) cmykRowToContext(rows[done + i], cinfo->output_width, inverted);
    }
    done += got;
  }
  return 0;
}

// Passes over n rows: whole block rows are entropy-decoded only (their coefficients, and so
// their errors, are still read), the rest decoded and dropped by libjpeg. `done` gets the rows
// passed over, all n unless libjpeg stopped short.
int skipBand(DecodeJob& job, JDIMENSION n, JDIMENSION& done) {
  done = 0;
  if (setjmp(job.err->jump)) return 1;
  while (done < n) {
    const JDIMENSION got = jpeg_skip_scanlines(job.cinfo, n - done);
    if (got == 0) break;
    done += got;
  }
  return 0;
}

int finishRows(DecodeJob& job) {
  if (setjmp(job.err->jump)) return 1;
  jpeg_finish_decompress(job.cinfo);
  return 0;
}

struct DecompressHolder {
  jpeg_decompress_struct cinfo{};
  ErrorMgr err{};
  jpeg_progress_mgr progress{};
  DecompressHolder() {
    initErrors(err);
    cinfo.err = &err.pub;
    jpeg_create_decompress(&cinfo);
    progress.progress_monitor = onProgress;
    cinfo.progress = &progress;
  }
  ~DecompressHolder() { jpeg_destroy_decompress(&cinfo); }
};

// Output to a byte sink through a buffer, for libjpeg's destination manager.
struct FileDest {
  jpeg_destination_mgr pub;
  ByteSink* file;
  std::vector<JOCTET>* buf;
  Error* writeError;
  bool failed;
};

constexpr std::size_t kOutBuf = 1 << 16;

void destInit(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<FileDest*>(cinfo->dest);
  d->pub.next_output_byte = d->buf->data();
  d->pub.free_in_buffer = d->buf->size();
}

boolean destEmpty(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<FileDest*>(cinfo->dest);
  if (!d->failed) {
    auto r = d->file->Write(std::span<const std::uint8_t>(d->buf->data(), d->buf->size()));
    if (!r) {
      *d->writeError = r.error();
      d->failed = true;
    }
  }
  d->pub.next_output_byte = d->buf->data();
  d->pub.free_in_buffer = d->buf->size();
  return TRUE;
}

void destTerm(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<FileDest*>(cinfo->dest);
  const std::size_t n = d->buf->size() - d->pub.free_in_buffer;
  if (!d->failed && n > 0) {
    auto r = d->file->Write(std::span<const std::uint8_t>(d->buf->data(), n));
    if (!r) {
      *d->writeError = r.error();
      d->failed = true;
    }
  }
}

struct CompressHolder {
  jpeg_compress_struct cinfo{};
  ErrorMgr err{};
  CompressHolder() {
    initErrors(err);
    cinfo.err = &err.pub;
    jpeg_create_compress(&cinfo);
  }
  ~CompressHolder() { jpeg_destroy_compress(&cinfo); }
};

int startCompress(jpeg_compress_struct* cinfo, ErrorMgr* err) {
  if (setjmp(err->jump)) return 1;
  jpeg_start_compress(cinfo, TRUE);
  return 0;
}

// Writes the rows until they are done or the sink has failed.
int writeSome(jpeg_compress_struct* cinfo, ErrorMgr* err, std::span<const std::uint8_t* const> rows, const bool* stop) {
  if (setjmp(err->jump)) return 1;
  std::size_t done = 0;
  while (done < rows.size() && !*stop) {
    const JDIMENSION n = JDIMENSION(std::min<std::size_t>(16, rows.size() - done));
    done += jpeg_write_scanlines(cinfo, const_cast<JSAMPARRAY>(rows.data() + done), n);
  }
  return 0;
}

int finishCompress(jpeg_compress_struct* cinfo, ErrorMgr* err, bool stopped) {
  if (setjmp(err->jump)) return 1;
  if (stopped) jpeg_abort_compress(cinfo);
  else jpeg_finish_compress(cinfo);
  return 0;
}

// The rows of one JPEG file as libjpeg decodes them, a few scanlines at a time.
class JpegRows final : public RowSource {
 public:
  JpegRows(std::span<const std::uint8_t> data, int width, int height, std::unique_ptr<DecompressHolder> h, bool cmyk,
           bool inverted)
      : RowSource(width, height), h_(std::move(h)), job_{&h_->cinfo, &h_->err, data.data(), data.size()}, cmyk_(cmyk),
        inverted_(inverted) {}

  Result<void> Finish() override {
    if (!started_ && startRows(job_) != 0) return Fail(decodeError(h_->err));
    started_ = true;
    if (finishRows(job_) != 0) return Fail(decodeError(h_->err));
    return {};
  }

 protected:
  Result<void> readRows(std::span<std::uint8_t* const> rows) override {
    if (!started_ && startRows(job_) != 0) return Fail(decodeError(h_->err));
    started_ = true;
    if (readBand(job_, rows, cmyk_, inverted_) != 0) return Fail(decodeError(h_->err));
    return {};
  }
  Result<void> skipRows(int n) override {
    if (!started_ && startRows(job_) != 0) return Fail(decodeError(h_->err));
    started_ = true;
    std::vector<std::uint8_t> scratch(std::size_t(width()) * 4);
    std::uint8_t* row = scratch.data();
    auto readAndDrop = [&](int count) -> Result<void> {
      for (int i = 0; i < count; ++i)
        if (readBand(job_, std::span<std::uint8_t* const>(&row, 1), cmyk_, inverted_) != 0)
          return Fail(decodeError(h_->err));
      return {};
    };
    // The skip starts at a block row's top (the rows before it read): libjpeg's skipping is
    // simplest, and has been most at fault, from inside one. Skipping to the end would pass
    // over the data that is left without reading it, so the last row is decoded (the whole
    // file is read as reading every row reads it), with any rows libjpeg did not pass over.
    const int blockRows = h_->cinfo.max_v_samp_factor * DCTSIZE;
    const int lead = std::min(n, (blockRows - next() % blockRows) % blockRows);
    if (auto r = readAndDrop(lead); !r) return r;
    const int skip = n - lead - (next() + n == height() ? 1 : 0);
    JDIMENSION done = 0;
    if (skip > 0 && skipBand(job_, JDIMENSION(skip), done) != 0) return Fail(decodeError(h_->err));
    return readAndDrop(n - lead - int(done));
  }

 private:
  std::unique_ptr<DecompressHolder> h_;
  DecodeJob job_;
  bool cmyk_, inverted_, started_ = false;
};

// A decompressor of `data` with its header read and its size and count of scans checked.
Result<std::unique_ptr<DecompressHolder>> openChecked(std::span<const std::uint8_t> data) {
  auto h = std::make_unique<DecompressHolder>();
  DecodeJob job{&h->cinfo, &h->err, data.data(), data.size()};
  if (readHeader(job) != 0) return Fail(decodeError(h->err));
  auto ok = CheckDecodeSize(h->cinfo.image_width, h->cinfo.image_height, "jpeg");
  if (!ok) return Fail(ok.error());
  if (auto scans = checkScans(data, h->cinfo.image_width, h->cinfo.image_height); !scans) return Fail(scans.error());
  return h;
}

}  // namespace

Result<std::unique_ptr<RowSource>> OpenJpegRows(std::span<const std::uint8_t> data) {
  auto opened = openChecked(data);
  if (!opened) return Fail(opened.error());
  auto h = std::move(*opened);

  const bool cmyk = h->cinfo.jpeg_color_space == JCS_CMYK || h->cinfo.jpeg_color_space == JCS_YCCK;
  const bool inverted = cmyk && h->cinfo.saw_Adobe_marker;
  h->cinfo.out_color_space = cmyk ? JCS_CMYK : contextColorSpace();
  h->cinfo.dct_method = JDCT_ISLOW;
  const int w = int(h->cinfo.image_width), ht = int(h->cinfo.image_height);
  return std::unique_ptr<RowSource>(std::make_unique<JpegRows>(data, w, ht, std::move(h), cmyk, inverted));
}

Result<Context> DecodeJpeg(std::span<const std::uint8_t> data) {
  auto rows = OpenJpegRows(data);
  if (!rows) return Fail(rows.error());
  return ReadContext(**rows);
}

struct JpegRowWriter::State {
  CompressHolder h;
  std::vector<JOCTET> buf = std::vector<JOCTET>(kOutBuf);
  Error writeError;
  FileDest dest{};
  ByteSink out;
  explicit State(ByteSink o) : out(o) {}
};

JpegRowWriter::JpegRowWriter(std::unique_ptr<State> s) : s_(std::move(s)) {}
JpegRowWriter::JpegRowWriter(JpegRowWriter&&) noexcept = default;
JpegRowWriter& JpegRowWriter::operator=(JpegRowWriter&&) noexcept = default;
JpegRowWriter::~JpegRowWriter() = default;

Result<JpegRowWriter> JpegRowWriter::Start(int width, int height, int quality, ByteSink out) {
  if (width >= 65536 || height >= 65536) return Fail(ErrorCode::kTooLarge, "jpeg: image is too large to encode");
  if (quality < 1) quality = 1;
  if (quality > 100) quality = 100;

  auto s = std::make_unique<State>(out);
  CompressHolder& h = s->h;
  FileDest& dest = s->dest;
  dest.pub.init_destination = destInit;
  dest.pub.empty_output_buffer = destEmpty;
  dest.pub.term_destination = destTerm;
  dest.file = &s->out;
  dest.buf = &s->buf;
  dest.writeError = &s->writeError;
  dest.failed = false;
  h.cinfo.dest = &dest.pub;

  h.cinfo.image_width = JDIMENSION(width);
  h.cinfo.image_height = JDIMENSION(height);
  h.cinfo.input_components = 4;
  h.cinfo.in_color_space = contextColorSpace();
  jpeg_set_defaults(&h.cinfo);
  jpeg_set_quality(&h.cinfo, quality, TRUE);
  h.cinfo.write_JFIF_header = FALSE;
  h.cinfo.write_Adobe_marker = FALSE;
  h.cinfo.optimize_coding = FALSE;
  h.cinfo.dct_method = JDCT_ISLOW;
  // 4:2:0: luminance sampled 2 by 2 against each chrominance component.
  h.cinfo.comp_info[0].h_samp_factor = 2;
  h.cinfo.comp_info[0].v_samp_factor = 2;
  for (int i = 1; i < 3; ++i) {
    h.cinfo.comp_info[i].h_samp_factor = 1;
    h.cinfo.comp_info[i].v_samp_factor = 1;
  }
  if (startCompress(&h.cinfo, &h.err) != 0) return Fail(decodeError(h.err));
  return JpegRowWriter(std::move(s));
}

Result<void> JpegRowWriter::Write(std::span<const std::uint8_t* const> rows) {
  if (writeSome(&s_->h.cinfo, &s_->h.err, rows, &s_->dest.failed) != 0) return Fail(decodeError(s_->h.err));
  if (s_->dest.failed) return Fail(s_->writeError);
  return {};
}

Result<void> JpegRowWriter::Finish() {
  const bool stopped = s_->dest.failed || s_->h.cinfo.next_scanline < s_->h.cinfo.image_height;
  if (finishCompress(&s_->h.cinfo, &s_->h.err, stopped) != 0) return Fail(decodeError(s_->h.err));
  if (s_->dest.failed) return Fail(s_->writeError);
  return {};
}

Result<void> EncodeJpeg(const Context& dc, int quality, ByteSink out) {
  auto w = JpegRowWriter::Start(dc.width(), dc.height(), quality, out);
  if (!w) return Fail(std::move(w.error()));
  const PixelView px = dc.pixels();
  std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(px.height()));
  for (int y = 0; y < px.height(); ++y) rows[std::size_t(y)] = px.row(y);
  if (auto r = w->Write(rows); !r) return r;
  return w->Finish();
}

}  // namespace tamrix::media::detail

namespace tamrix::media::detail {
namespace {

int calcOutput(DecodeJob& job) {
  if (setjmp(job.err->jump)) return 1;
  jpeg_calc_output_dimensions(job.cinfo);
  return 0;
}

JpegDcColour dcColour(J_COLOR_SPACE space) {
  switch (space) {
    case JCS_GRAYSCALE: return JpegDcColour::kGrey;
    case JCS_RGB: return JpegDcColour::kRgb;
    case JCS_CMYK: return JpegDcColour::kCmyk;
    case JCS_YCCK: return JpegDcColour::kYcck;
    default: return JpegDcColour::kYcc;
  }
}

void copyHuffman(const JHUFF_TBL& from, JpegDcHuffman& to) {
  std::memcpy(to.counts.data(), from.bits, to.counts.size());
  std::memcpy(to.symbols.data(), from.huffval, to.symbols.size());
}

// The frame of a file the DC walk takes, from the header libjpeg has read: sequential Huffman
// coding of 8-bit samples, every component in the first scan, the tables all there, a colour
// space the walk converts. False for the others.
bool dcFrame(const jpeg_decompress_struct& c, JpegDcFrame& f, std::array<JpegDcHuffman, 8>& tables) {
  const bool space = c.jpeg_color_space == JCS_GRAYSCALE ? c.num_components == 1
                     : c.jpeg_color_space == JCS_YCbCr || c.jpeg_color_space == JCS_RGB
                         ? c.num_components == 3
                         : (c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK) && c.num_components == 4;
  if (!space || c.progressive_mode || c.arith_code || c.data_precision != 8 || c.comps_in_scan != c.num_components ||
      c.Ss != 0 || c.Se != DCTSIZE2 - 1 || c.Ah != 0 || c.Al != 0)
    return false;
  f.width = int(c.image_width);
  f.height = int(c.image_height);
  f.count = c.num_components;
  f.restartInterval = int(c.restart_interval);
  f.colour = dcColour(c.jpeg_color_space);
  for (int s = 0; s < c.comps_in_scan; ++s) {
    const jpeg_component_info* ci = c.cur_comp_info[s];
    const int n = ci->component_index;
    if (n < 0 || n >= f.count || ci->dc_tbl_no < 0 || ci->dc_tbl_no >= NUM_HUFF_TBLS || ci->ac_tbl_no < 0 ||
        ci->ac_tbl_no >= NUM_HUFF_TBLS || ci->quant_tbl_no < 0 || ci->quant_tbl_no >= NUM_QUANT_TBLS)
      return false;
    const JHUFF_TBL* dc = c.dc_huff_tbl_ptrs[ci->dc_tbl_no];
    const JHUFF_TBL* ac = c.ac_huff_tbl_ptrs[ci->ac_tbl_no];
    const JQUANT_TBL* q = c.quant_tbl_ptrs[ci->quant_tbl_no];
    if (dc == nullptr || ac == nullptr || q == nullptr) return false;
    JpegDcComponent& comp = f.comp[std::size_t(n)];
    comp.h = ci->h_samp_factor;
    comp.v = ci->v_samp_factor;
    for (std::size_t i = 0; i < 64; ++i) comp.quant[i] = q->quantval[i];
    const std::size_t at = 2 * std::size_t(s);
    copyHuffman(*dc, tables[at]);
    copyHuffman(*ac, tables[at + 1]);
    comp.dc = &tables[at];
    comp.ac = &tables[at + 1];
    f.scanOrder[std::size_t(s)] = n;
  }
  return true;
}

// The 1/8 picture by the DC walk, when the file is one it takes and decodes cleanly.
Result<std::optional<Context>> decodeDc(const jpeg_decompress_struct& c, bool rawCmyk, bool inverted) {
  JpegDcFrame f;
  std::array<JpegDcHuffman, 8> tables;
  if (!dcFrame(c, f, tables)) return std::optional<Context>();
  f.rawCmyk = rawCmyk;
  f.inverted = inverted;
  auto dc = DecodeJpegDc(f, std::span<const std::uint8_t>(c.src->next_input_byte, c.src->bytes_in_buffer));
  if (!dc || !*dc) return dc;
  if ((*dc)->width() != int(c.output_width) || (*dc)->height() != int(c.output_height)) return std::optional<Context>();
  return dc;
}

}  // namespace

Result<std::optional<Context>> DecodeJpegDcFile(std::span<const std::uint8_t> data, bool rawCmyk) {
  auto opened = openChecked(data);
  if (!opened) return Fail(opened.error());
  auto h = std::move(*opened);
  DecodeJob job{&h->cinfo, &h->err, data.data(), data.size()};
  const bool cmyk = h->cinfo.jpeg_color_space == JCS_CMYK || h->cinfo.jpeg_color_space == JCS_YCCK;
  h->cinfo.out_color_space = cmyk ? JCS_CMYK : contextColorSpace();
  h->cinfo.scale_num = 1;
  h->cinfo.scale_denom = 8;
  if (calcOutput(job) != 0) return Fail(decodeError(h->err));
  return decodeDc(h->cinfo, cmyk && rawCmyk, cmyk && h->cinfo.saw_Adobe_marker);
}

Result<std::unique_ptr<RowSource>> OpenScaledJpegRows(std::span<const std::uint8_t> data, JpegRowsOptions options,
                                                      JpegKind* kind) {
  auto opened = openChecked(data);
  if (!opened) return Fail(opened.error());
  auto h = std::move(*opened);
  DecodeJob job{&h->cinfo, &h->err, data.data(), data.size()};

  const bool cmyk = h->cinfo.jpeg_color_space == JCS_CMYK || h->cinfo.jpeg_color_space == JCS_YCCK;
  const bool inverted = cmyk && h->cinfo.saw_Adobe_marker;
  if (kind != nullptr) *kind = JpegKind{cmyk, inverted};
  h->cinfo.out_color_space = cmyk ? JCS_CMYK : contextColorSpace();
  h->cinfo.dct_method = JDCT_ISLOW;
  h->err.recover = options.recover;
  h->cinfo.scale_num = 1;
  h->cinfo.scale_denom = unsigned(options.denominator == 2 || options.denominator == 4 || options.denominator == 8
                                      ? options.denominator
                                      : 1);
  if (calcOutput(job) != 0) return Fail(decodeError(h->err));
  if (h->cinfo.scale_denom == 8) {
    auto dc = decodeDc(h->cinfo, cmyk && options.rawCmyk, inverted);
    if (!dc) return Fail(std::move(dc.error()));
    if (*dc) return RowsOf(std::move(**dc));
  }
  const int w = int(h->cinfo.output_width), ht = int(h->cinfo.output_height);
  const bool convert = cmyk && !options.rawCmyk;
  return std::unique_ptr<RowSource>(std::make_unique<JpegRows>(data, w, ht, std::move(h), convert, inverted));
}

}  // namespace tamrix::media::detail
