// The image codecs behind Load and Save: decoders picked by the leading bytes, decoding
// straight into a drawing context's pixel rows, and the JPEG and PNG encoders writing from
// those rows.
//
// Decoder errors carry the decoder's own message ("unexpected EOF", "png: ...",
// "image: unknown format"); Load adds "decode image failed: " in front.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamrix/error/error.hpp"
#include "tamrix/file/file.hpp"
#include "tamrix/media/base/page_buffer.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/context.hpp"

namespace tamrix::media::detail {

// The bytes of an image file, read through the file library's overlay, with Load's errors:
// "path is empty", "file not found: <path>", or the file library's read error.
Result<FileBytes> ReadImageFile(std::string_view path);

// True for the names Save writes as JPEG: ending ".jpg" or ".jpeg" in any case.
bool IsJpegName(std::string_view path);

// Decodes PNG, JPEG, GIF (first frame), BMP or TIFF data, recognised by the leading bytes.
Result<Context> DecodeImage(std::span<const std::uint8_t> data);

Result<Context> DecodePng(std::span<const std::uint8_t> data);
Result<Context> DecodeJpeg(std::span<const std::uint8_t> data);
Result<Context> DecodeGif(std::span<const std::uint8_t> data);
Result<Context> DecodeBmp(std::span<const std::uint8_t> data);
Result<Context> DecodeTiff(std::span<const std::uint8_t> data);

// What a decoder that was asked to recover from damaged data logs instead of failing: whether
// the picture is incomplete and the library's messages (the first kMessages distinct ones,
// "; " between them).
struct DecodeLog {
  static constexpr int kMessages = 4;
  bool partial = false;
  std::string text;
  int messages = 0;
  void Add(std::string_view message) {
    partial = true;
    if (messages == kMessages || text.find(message) != std::string::npos) return;
    if (!text.empty()) text += "; ";
    text += message;
    ++messages;
  }
};

// What the TIFF decoder accepts beyond the classic files DecodeImage picks by their leading
// bytes: with `bigTiff`, BigTIFF too ("II+\0" or "MM\0+", 64-bit offsets), which DecodeImage
// and a TIFF decoder without it refuse as "image: unknown format".
struct TiffOptions {
  bool bigTiff = false;
  // With a log: strips or tiles that cannot be read whole are kept as far as they decode (the
  // rest of them zero) and logged, rather than failing the image. Limits still fail it.
  DecodeLog* recover = nullptr;
};
Result<Context> DecodeTiff(std::span<const std::uint8_t> data, TiffOptions options);
// DecodeGif that, with a log, keeps the rows decoded before the frame's data ran out or went
// wrong (the rest transparent) and logs the error instead of failing.
Result<Context> DecodeGif(std::span<const std::uint8_t> data, DecodeLog* recover);
// DecodeBmp that, with a log, keeps the pixels run-length data gave before it ran out or went
// wrong (the rest transparent) and logs the error instead of failing.
Result<Context> DecodeBmp(std::span<const std::uint8_t> data, DecodeLog* recover);

// True when `data` opens with BigTIFF's leading bytes.
bool IsBigTiff(std::span<const std::uint8_t> data);

// The error of a codec library, in the form "<format>: <message>" with the library's message
// starting in lower case ("png: invalid chunk type") unless its first word is in capitals
// ("png: IDAT: CRC error"). `code` says what kind of failure it is; a kCorrupt error becomes
// kUnsupported when the library's message says the variant is unsupported.
Error CodecError(std::string_view format, std::string_view message, ErrorCode code = ErrorCode::kCorrupt);

// Reading through encoded bytes in memory, for the libraries' read callbacks.
struct ByteReader {
  std::span<const std::uint8_t> data;
  std::size_t pos = 0;

  std::size_t remaining() const { return data.size() - pos; }
  // Copies up to `n` bytes to `out`; fewer at the end of the data. Returns the count.
  std::size_t read(void* out, std::size_t n) {
    const std::size_t got = std::min(n, remaining());
    if (got > 0) std::memcpy(out, data.data() + pos, got);
    pos += got;
    return got;
  }
};

// Refuses a declared size before any pixel is allocated: negative or zero-free sizes are the
// caller's business; this checks the side limit of a context and the pixel limit setting.
Result<void> CheckDecodeSize(std::int64_t width, std::int64_t height, std::string_view format);

// The work a file may cause, in pixels decoded once per pass (progressive scans, interlace
// passes): 32 full passes over an image at the pixel limit. A decoder refuses a file that
// would go beyond it, so decoding time stays in proportion to what the limit admits.
inline constexpr std::int64_t kPassesAtPixelLimit = 32;
inline std::int64_t MaxPixelPasses() { return kPassesAtPixelLimit * MaxPixels(); }

// A context of the given size whose pixels could be allocated; fails with "out of memory".
Result<Context> MakeContext(int width, int height);

// Where an encoder puts its bytes, in order: the end of a byte vector, or an open file.
class ByteSink {
 public:
  ByteSink(std::vector<std::uint8_t>& bytes) : bytes_(&bytes) {}
  ByteSink(file::File& f) : file_(&f) {}
  // Appends `data`; only a file can fail (its write error).
  Result<void> Write(std::span<const std::uint8_t> data) {
    if (file_ != nullptr) return file_->Write(data);
    bytes_->insert(bytes_->end(), data.begin(), data.end());
    return {};
  }

 private:
  std::vector<std::uint8_t>* bytes_ = nullptr;
  file::File* file_ = nullptr;
};

// Baseline JPEG, quality clamped to 1..100, 4:2:0, standard tables, no application segments.
Result<void> EncodeJpeg(const Context& dc, int quality, ByteSink out);

// The same encoder fed with rows in the context's layout as they come: Start, Write every row
// in order (any number at a time), Finish. The bytes are EncodeJpeg's for the same rows. A
// failed write of the sink ends the output and is returned by that Write and by Finish.
class JpegRowWriter {
 public:
  static Result<JpegRowWriter> Start(int width, int height, int quality, ByteSink out);
  JpegRowWriter(JpegRowWriter&&) noexcept;
  JpegRowWriter& operator=(JpegRowWriter&&) noexcept;
  ~JpegRowWriter();

  Result<void> Write(std::span<const std::uint8_t* const> rows);
  Result<void> Finish();

 private:
  struct State;
  explicit JpegRowWriter(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

// 8-bit PNG: RGB when every pixel is opaque, else RGBA with straight alpha.
Result<void> EncodePng(const Context& dc, ByteSink out);

// The same encoder fed with rows in the context's layout as they come: Start (RGB when
// `opaque`, else RGBA), Write every row in order (any number at a time), Finish. For the rows of
// an image whose pixels are all opaque exactly when `opaque` is set, the bytes are EncodePng's.
// The rows are cut into the same bands, and each band is filtered and deflated as soon as it is
// complete, on up to 8 threads of the writer's own for a large picture, so the writer holds a
// few bands (about 4.5 MB for each band being encoded) besides the encoded bytes the sink
// takes. Pieces go to the sink in order as their bands are done; a failed write of the sink is
// returned by Finish.
//
// Started `opaque`, Write refuses a row with a pixel that is not opaque: it fails, translucent()
// turns true and the writer is done (the caller starts again without `opaque`).
class PngRowWriter {
 public:
  static Result<PngRowWriter> Start(int width, int height, bool opaque, ByteSink out);
  PngRowWriter(PngRowWriter&&) noexcept;
  PngRowWriter& operator=(PngRowWriter&&) noexcept;
  ~PngRowWriter();

  Result<void> Write(std::span<const std::uint8_t* const> rows);
  Result<void> Finish();
  // True once Write has met a pixel that is not opaque in an opaque image.
  bool translucent() const;

 private:
  struct State;
  explicit PngRowWriter(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

}  // namespace tamrix::media::detail
