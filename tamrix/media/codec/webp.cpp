// WebP through libwebp: the first frame decoded straight into the context rows (the demuxer
// finds it and the EXIF and ICCP chunks), and lossy encoding through libwebp's picture import.
#include "tamrix/media/codec/webp.hpp"

#include <fmt/format.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "tamrix/media/base/parallel.hpp"
#include "tamrix/media/core/pixels.hpp"

namespace tamrix::media::detail {
namespace {

static_assert(Context::kB == 0 && Context::kG == 1 && Context::kR == 2 && Context::kA == 3,
              "the WebP codec expects the little-endian ARGB32 layout");

struct DemuxDeleter {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
using Demuxer = std::unique_ptr<WebPDemuxer, DemuxDeleter>;

Error statusError(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_NOT_ENOUGH_DATA: return Error(ErrorCode::kCorrupt, "unexpected EOF");
    case VP8_STATUS_OUT_OF_MEMORY: return Error(ErrorCode::kTooLarge, "out of memory");
    case VP8_STATUS_UNSUPPORTED_FEATURE: return CodecError("webp", "unsupported feature", ErrorCode::kUnsupported);
    case VP8_STATUS_BITSTREAM_ERROR: return CodecError("webp", "bitstream error");
    default: return CodecError("webp", fmt::format("decoding failed (status {})", int(status)));
  }
}

// The payload of a chunk the demuxer found, or nothing.
std::span<const std::uint8_t> chunk(const WebPDemuxer* d, const char (&fourcc)[5], WebPChunkIterator& it) {
  if (!WebPDemuxGetChunk(d, fourcc, 1, &it)) return {};
  return {it.chunk.bytes, it.chunk.size};
}

bool isTiffHeader(std::span<const std::uint8_t> p) {
  return p.size() >= 8 && (std::memcmp(p.data(), "II*\0", 4) == 0 || std::memcmp(p.data(), "MM\0*", 4) == 0);
}

// EXIF from its TIFF header on (some writers put JPEG's "Exif\0\0" in front), and the profile.
void readMetadata(const WebPDemuxer* d, PhotoMetadata& meta) {
  WebPChunkIterator it{};
  auto exif = chunk(d, "EXIF", it);
  if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0) exif = exif.subspan(6);
  if (isTiffHeader(exif)) meta.exif.assign(exif.begin(), exif.end());
  WebPDemuxReleaseChunkIterator(&it);
  auto icc = chunk(d, "ICCP", it);
  meta.icc.assign(icc.begin(), icc.end());
  WebPDemuxReleaseChunkIterator(&it);
}

// Decodes one frame's bitstream into its rectangle of the context (the whole context, scaled
// to its size, when `scaled`) and premultiplies it.
Result<void> decodeFrame(const WebPIterator& frame, bool scaled, Context& dc) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return Fail(CodecError("webp", "library version mismatch"));
  auto px = dc.writePixels();
  const int width = scaled ? px.width() : frame.width, height = scaled ? px.height() : frame.height;
  std::uint8_t* first = px.row(frame.y_offset) + std::size_t(frame.x_offset) * 4;
  config.options.use_scaling = scaled ? 1 : 0;
  config.options.scaled_width = width;
  config.options.scaled_height = height;
  config.output.colorspace = MODE_BGRA;
  config.output.is_external_memory = 1;
  config.output.width = width;
  config.output.height = height;
  config.output.u.RGBA.rgba = first;
  config.output.u.RGBA.stride = px.stride();
  config.output.u.RGBA.size = std::size_t(px.stride()) * std::size_t(height - 1) + std::size_t(width) * 4;
  const VP8StatusCode status = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return Fail(statusError(status));
  // A frame that does not declare alpha is opaque, whatever alpha its lossless pixels carry
  // (the header's flag decides, as it does for dwebp); lossy ones come with opaque alpha.
  const bool lossless = frame.fragment.size >= 4 && std::memcmp(frame.fragment.bytes, "VP8L", 4) == 0;
  if (!frame.has_alpha && !lossless) return {};
  ParallelFor(height, std::size_t(width) * std::size_t(height), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      std::uint8_t* row = first + std::ptrdiff_t(y) * px.stride();
      if (frame.has_alpha) {
        PremultiplyRow(row, std::size_t(width));
      } else {
        for (int x = 0; x < width; ++x) row[std::size_t(x) * 4 + Context::kA] = 255;
      }
    }
  });
  return {};
}

// The canvas size of an extended file's header, checked before libwebp sees the file (its
// demuxer calls a canvas above 2^32 pixels malformed rather than too large).
Result<void> checkExtendedCanvas(std::span<const std::uint8_t> data) {
  if (data.size() < 30 || std::memcmp(data.data() + 12, "VP8X", 4) != 0) return {};
  const auto u24 = [&](std::size_t at) { return std::int64_t(data[at] | data[at + 1] << 8 | data[at + 2] << 16); };
  return CheckDecodeSize(u24(24) + 1, u24(27) + 1, "webp");
}

}  // namespace

bool IsWebP(std::span<const std::uint8_t> data) {
  return data.size() >= 12 && std::memcmp(data.data(), "RIFF", 4) == 0 && std::memcmp(data.data() + 8, "WEBP", 4) == 0;
}

Result<Context> DecodeWebP(std::span<const std::uint8_t> data, PhotoMetadata* meta, int shrink) {
  if (!IsWebP(data)) return Fail(ErrorCode::kUnsupported, "image: unknown format");
  if (auto ok = checkExtendedCanvas(data); !ok) return Fail(ok.error());
  const WebPData bytes{data.data(), data.size()};
  WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
  Demuxer demux(WebPDemuxPartial(&bytes, &state));
  // Until the header is parsed the canvas size is not known.
  if (state == WEBP_DEMUX_PARSING_HEADER) return Fail(ErrorCode::kCorrupt, "unexpected EOF");
  if (!demux || state == WEBP_DEMUX_PARSE_ERROR) return Fail(CodecError("webp", "invalid container"));
  // The canvas size is known once the header is parsed, before the rest of the file is.
  const auto width = std::int64_t(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
  const auto height = std::int64_t(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
  if (auto ok = CheckDecodeSize(width, height, "webp"); !ok) return Fail(ok.error());
  if (state != WEBP_DEMUX_DONE) return Fail(ErrorCode::kCorrupt, "unexpected EOF");
  WebPIterator frame{};
  if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) return Fail(CodecError("webp", "no frame"));
  const bool whole = frame.x_offset == 0 && frame.y_offset == 0 && frame.width == width && frame.height == height;
  if (!whole || (shrink != 2 && shrink != 4 && shrink != 8)) shrink = 1;
  auto dc = MakeContext(int((width + shrink - 1) / shrink), int((height + shrink - 1) / shrink));
  Result<void> decoded = dc ? decodeFrame(frame, shrink > 1, *dc) : Result<void>(std::unexpect, dc.error());
  WebPDemuxReleaseIterator(&frame);
  if (!decoded) return Fail(std::move(decoded.error()));
  if (meta != nullptr) readMetadata(demux.get(), *meta);
  return std::move(*dc);
}

namespace {

struct SinkWriter {
  ByteSink* out;
  Error error;
  bool failed = false;
};

int writeToSink(const std::uint8_t* data, std::size_t size, const WebPPicture* pic) {
  auto* w = static_cast<SinkWriter*>(pic->custom_ptr);
  if (w->failed) return 0;
  if (auto r = w->out->Write(std::span<const std::uint8_t>(data, size)); !r) {
    w->error = r.error();
    w->failed = true;
    return 0;
  }
  return 1;
}

struct PictureGuard {
  WebPPicture pic{};
  ~PictureGuard() { WebPPictureFree(&pic); }
};

// Unpremul's value, (c * 255 + a / 2) / a held to 255, through a reciprocal instead of a
// division: with m = 2^32 / a + 1, n * m / 2^32 rounds down to n / a exactly for every
// n < 2^16, as the error stays below 1 / 255.
class Unpremultiplier {
 public:
  Unpremultiplier() {
    for (unsigned a = 1; a < 256; ++a) inv_[a] = (std::uint64_t(1) << 32) / a + 1;
  }
  std::uint8_t operator()(unsigned c, unsigned a) const {
    const std::uint64_t v = (std::uint64_t(c * 255 + a / 2) * inv_[a]) >> 32;
    return std::uint8_t(v > 255 ? 255 : v);
  }

 private:
  std::array<std::uint64_t, 256> inv_{};  // inv_[0] stays 0, so a clear pixel gives 0
};

// The context rows as straight-alpha BGRA rows of `width` pixels, one after another.
std::vector<std::uint8_t> straightCopy(const PixelView& px) {
  const int width = px.width();
  std::vector<std::uint8_t> out(std::size_t(width) * 4 * std::size_t(px.height()));
  const Unpremultiplier unpremul;
  for (int y = 0; y < px.height(); ++y) {
    const std::uint8_t* src = px.row(y);
    std::uint8_t* dst = out.data() + std::size_t(y) * std::size_t(width) * 4;
    for (int x = 0; x < width * 4; x += 4) {
      const unsigned a = src[x + Context::kA];
      for (int c = 0; c < 3; ++c) dst[x + c] = a == 255 ? src[x + c] : unpremul(src[x + c], a);
      dst[x + 3] = std::uint8_t(a);
    }
  }
  return out;
}

bool allOpaque(const PixelView& px) {
  for (int y = 0; y < px.height(); ++y) {
    const std::uint8_t* row = px.row(y);
    for (int x = 0; x < px.width(); ++x)
      if (row[std::size_t(x) * 4 + Context::kA] != 255) return false;
  }
  return true;
}

Error encodeError(const WebPPicture& pic) {
  switch (pic.error_code) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return Error(ErrorCode::kTooLarge, "out of memory");
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
      return CodecError("webp", "partition too large to encode", ErrorCode::kTooLarge);
    default: return CodecError("webp", fmt::format("encoding failed (error {})", int(pic.error_code)), ErrorCode::kIo);
  }
}

}  // namespace

Result<void> EncodeWebP(const Context& dc, int quality, ByteSink out) {
  const int width = dc.width(), height = dc.height();
  if (width <= 0 || height <= 0)
    return Fail(ErrorCode::kInvalidArgument, fmt::format("webp: invalid image size {}x{}", width, height));
  if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
    return Fail(ErrorCode::kTooLarge, "webp: image is too large to encode");
  WebPConfig config;
  if (!WebPConfigInit(&config)) return Fail(CodecError("webp", "library version mismatch", ErrorCode::kIo));
  config.quality = float(std::clamp(quality, 0, 100));
  PictureGuard g;
  if (!WebPPictureInit(&g.pic)) return Fail(CodecError("webp", "library version mismatch", ErrorCode::kIo));
  g.pic.width = width;
  g.pic.height = height;
  const PixelView px = dc.pixels();
  // Opaque rows go in as they are; translucent ones through a straight-alpha copy.
  if (allOpaque(px)) {
    if (!WebPPictureImportBGRX(&g.pic, px.data(), px.stride())) return Fail(encodeError(g.pic));
  } else {
    const std::vector<std::uint8_t> straight = straightCopy(px);
    if (!WebPPictureImportBGRA(&g.pic, straight.data(), width * 4)) return Fail(encodeError(g.pic));
  }
  SinkWriter sink{&out, {}, false};
  g.pic.writer = writeToSink;
  g.pic.custom_ptr = &sink;
  if (!WebPEncode(&config, &g.pic)) return Fail(sink.failed ? sink.error : encodeError(g.pic));
  return {};
}

}  // namespace tamrix::media::detail
