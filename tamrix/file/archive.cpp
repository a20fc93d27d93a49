/*
 * Inflates a whole gzip or zlib buffer in memory, checking the header by hand first so that header
 * errors have fixed texts and yield no bytes. One loop then feeds slices of the input to a single
 * zlib stream and appends to one growing buffer, with produced and consumed carrying the position
 * between rounds. At the end of a gzip member the same stream is reset for the next one. Failures
 * inside the loop go through failWith, which hands over the bytes unpacked so far.
 */
#include "tamrix/file/archive.hpp"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace tamrix::file {
namespace {

constexpr std::string_view kGzipHeader = "gzip: invalid header";
constexpr std::string_view kZlibHeader = "zlib: invalid header";

std::string lower(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values, so a byte above 0x7f must go through unsigned
  // char first.
  for (auto& ch : out) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// Owns one z_stream set up for inflating.
class Inflater {
 public:
  explicit Inflater(int windowBits) { ok_ = inflateInit2(&zs_, windowBits) == Z_OK; }
  ~Inflater() {
    if (ok_) inflateEnd(&zs_);
  }
  // A copy would make two destructors call inflateEnd on the same zlib state.
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  bool ok() const { return ok_; }
  z_stream& zs() { return zs_; }

 private:
  // inflateInit2 reads the allocator and input fields, so they must be zero beforehand; null
  // allocators select zlib's own.
  z_stream zs_{};
  bool ok_ = false;
};

// A gzip member header's fixed part: magic, deflate method, no reserved flag bits.
bool gzipHeaderOK(std::span<const std::uint8_t> d) {
  return d.size() >= 10 && d[0] == 0x1f && d[1] == 0x8b && d[2] == 8 && (d[3] & 0xe0) == 0;
}

// The error for a stream that inflate rejected part way.
Error streamError(const z_stream& zs, int rc, bool gzip) {
  // Z_DATA_ERROR covers checksum, header and body damage alike, so zlib's message text is what
  // tells them apart.
  if (rc == Z_DATA_ERROR && zs.msg != nullptr) {
    const std::string_view msg = zs.msg;
    if (msg == "incorrect data check" || msg == "incorrect length check") {
      return Error(ErrorCode::kCorrupt, gzip ? "gzip: invalid checksum" : "zlib: invalid checksum");
    }
    if (msg == "incorrect header check" || msg == "unknown compression method" || msg == "invalid window size" ||
        msg == "unknown header flags set" || msg == "header crc mismatch") {
      return Error(ErrorCode::kCorrupt, std::string(gzip ? kGzipHeader : kZlibHeader));
    }
    return Error(ErrorCode::kCorrupt, "flate: corrupt input: " + std::string(msg));
  }
  if (rc == Z_MEM_ERROR) return Error(ErrorCode::kTooLarge, "flate: out of memory");
  if (rc == Z_NEED_DICT) return Error(ErrorCode::kUnsupported, "zlib: invalid dictionary");
  return Error(ErrorCode::kCorrupt, "flate: corrupt input");
}

}  // namespace

Result<Bytes> Decompress(std::span<const std::uint8_t> data, std::string_view cType, Bytes* partial) {
  const std::string type = lower(cType);
  const bool gzip = type == "gz" || type == "gzip";

  // The header is checked before any output, so that a bad header gives no bytes.
  if (gzip) {
    if (data.empty()) return Fail(ErrorCode::kCorrupt, "EOF");
    if (data.size() < 10) return Fail(ErrorCode::kCorrupt, "unexpected EOF");
    if (!gzipHeaderOK(data)) return Fail(ErrorCode::kCorrupt, std::string(kGzipHeader));
  } else {
    if (data.size() < 2) return Fail(ErrorCode::kCorrupt, "unexpected EOF");
    const unsigned cmf = data[0], flg = data[1];
    // The two header bytes, read as one big-endian number, must divide by 31: 0x78 0xbb is 30907,
    // or 31 * 997, and passes.
    if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0) {
      return Fail(ErrorCode::kCorrupt, std::string(kZlibHeader));
    }
    if (flg & 0x20) {
      // The dictionary's checksum follows the header; no dictionary is known.
      if (data.size() < 6) return Fail(ErrorCode::kCorrupt, "unexpected EOF");
      return Fail(ErrorCode::kUnsupported, "zlib: invalid dictionary");
    }
  }

  Inflater inf(gzip ? 16 + MAX_WBITS : MAX_WBITS);
  if (!inf.ok()) return Fail(ErrorCode::kTooLarge, "flate: out of memory");
  z_stream& zs = inf.zs();
  Bytes out;
  // A first guess of four times the input, held between 4 KiB and 64 MiB: 1000 input bytes give
  // 4096, not 4000. The lower bound also keeps the doubling below from starting at zero.
  out.resize(std::clamp<std::size_t>(data.size() * 4, 4096, std::size_t(64) << 20));
  std::size_t produced = 0;
  std::size_t consumed = 0;

  auto failWith = [&](Error e) -> Result<Bytes> {
    // Trimming to produced drops the unused tail of the buffer. Moving it leaves out unusable, so
    // each call must return at once.
    if (partial) {
      out.resize(produced);
      *partial = std::move(out);
    }
    return Fail(std::move(e));
  };

  for (;;) {
    // zlib counts in 32-bit units; feed large inputs in slices.
    const std::size_t inLeft = data.size() - consumed;
    const uInt inChunk = uInt(std::min<std::size_t>(inLeft, 1u << 30));
    zs.next_in = const_cast<Bytef*>(data.data() + consumed);
    zs.avail_in = inChunk;
    if (produced == out.size()) out.resize(out.size() * 2);
    const uInt outChunk = uInt(std::min<std::size_t>(out.size() - produced, 1u << 30));
    zs.next_out = out.data() + produced;
    zs.avail_out = outChunk;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    consumed += inChunk - zs.avail_in;
    produced += outChunk - zs.avail_out;
    if (rc == Z_STREAM_END) {
      if (!gzip) break;
      // gzip data may hold several members one after another.
      const auto rest = data.subspan(consumed);
      if (rest.empty()) break;
      if (rest.size() < 10) return failWith(Error(ErrorCode::kCorrupt, "unexpected EOF"));
      if (!gzipHeaderOK(rest)) return failWith(Error(ErrorCode::kCorrupt, std::string(kGzipHeader)));
      // The reset clears the finished member's state but not produced or consumed, so the next
      // member's output follows directly.
      if (inflateReset(&zs) != Z_OK) return failWith(Error(ErrorCode::kCorrupt, "flate: corrupt input"));
      continue;
    }
    if (rc == Z_OK || rc == Z_BUF_ERROR) {
      // Must come before the end-of-input test: zlib can have taken all input and still hold
      // output that did not fit.
      if (zs.avail_out == 0) continue;  // the output buffer is full: grow it
      if (consumed == data.size()) return failWith(Error(ErrorCode::kCorrupt, "unexpected EOF"));
      if (rc == Z_OK) continue;
    }
    if (rc != Z_OK) return failWith(streamError(zs, rc, gzip));
  }
  out.resize(produced);
  return out;
}

}  // namespace tamrix::file
