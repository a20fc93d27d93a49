// AVIF through libavif: the context rows go to libavif's RGB-to-YUV conversion as they are
// (premultiplied BGRA; libavif takes the alpha out), then to the AV1 encoder it picks.
#include "tamrix/media/codec/avif.hpp"

#include <avif/avif.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace tamrix::media::detail {
namespace {

// The rows are passed on without reordering, so another channel order would swap colours or take a
// colour for alpha.
static_assert(Context::kB == 0 && Context::kG == 1 && Context::kR == 2 && Context::kA == 3,
              "the AVIF encoder expects the little-endian ARGB32 layout");

struct ImageDeleter {
  void operator()(avifImage* i) const { avifImageDestroy(i); }
};
struct EncoderDeleter {
  void operator()(avifEncoder* e) const { avifEncoderDestroy(e); }
};
// Owns the buffer that libavif allocates for the encoded file. It starts empty, so the destructor
// is valid on each return path, even if nothing was written.
struct RWData {
  avifRWData data = AVIF_DATA_EMPTY;
  ~RWData() { avifRWDataFree(&data); }
};

// The speed libavif's own command-line encoder uses by default.
constexpr int kSpeed = 6;
constexpr unsigned kMaxThreads = 8;

// Running out of memory is reported as kTooLarge whatever `code` says; the other results keep
// `code` and libavif's own text.
Error avifError(avifResult r, ErrorCode code = ErrorCode::kIo) {
  if (r == AVIF_RESULT_OUT_OF_MEMORY) return Error(ErrorCode::kTooLarge, "out of memory");
  return CodecError("avif", avifResultToString(r), code);
}

// Stops at the first pixel whose alpha is below 255, so only fully opaque pictures are read to the
// end.
bool allOpaque(const PixelView& px) {
  for (int y = 0; y < px.height(); ++y) {
    const std::uint8_t* row = px.row(y);
    for (int x = 0; x < px.width(); ++x)
      if (row[std::size_t(x) * 4 + Context::kA] != 255) return false;
  }
  return true;
}

}  // namespace

// Turns quality around, since a lower quantizer is better, and adds 50 to round to nearest. With a
// worst quantizer of 63, quality 75 gives (25*63+50)/100 = 16, 100 gives 0 and 0 gives 63.
int AvifQuantizer(int quality) {
  const int q = std::clamp(quality, 0, 100);
  return ((100 - q) * AVIF_QUANTIZER_WORST_QUALITY + 50) / 100;
}

Result<void> EncodeAvif(const Context& dc, int quality, ByteSink out) {
  const int width = dc.width(), height = dc.height();
  if (width <= 0 || height <= 0)
    return Fail(ErrorCode::kInvalidArgument, fmt::format("avif: invalid image size {}x{}", width, height));
  std::unique_ptr<avifImage, ImageDeleter> image(avifImageCreate(std::uint32_t(width), std::uint32_t(height), 8,
                                                                 AVIF_PIXEL_FORMAT_YUV420));
  if (!image) return Fail(ErrorCode::kTooLarge, "out of memory");
  // The matrix and range steer the RGB-to-YUV conversion below, so they must be set before it
  // runs.
  image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
  image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
  image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;
  image->yuvRange = AVIF_RANGE_FULL;

  const PixelView px = dc.pixels();
  const bool opaque = allOpaque(px);
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image.get());
  rgb.format = AVIF_RGB_FORMAT_BGRA;
  rgb.depth = 8;
  // libavif only reads the rows it converts.
  rgb.pixels = const_cast<std::uint8_t*>(px.data());
  rgb.rowBytes = std::uint32_t(px.stride());
  // Opaque pixels are the same premultiplied or not, so their alpha is skipped and no division by
  // it is needed.
  rgb.ignoreAlpha = opaque ? AVIF_TRUE : AVIF_FALSE;
  rgb.alphaPremultiplied = opaque ? AVIF_FALSE : AVIF_TRUE;
  if (avifResult r = avifImageRGBToYUV(image.get(), &rgb); r != AVIF_RESULT_OK) return Fail(avifError(r));

  std::unique_ptr<avifEncoder, EncoderDeleter> encoder(avifEncoderCreate());
  if (!encoder) return Fail(ErrorCode::kTooLarge, "out of memory");
  encoder->speed = kSpeed;
  // hardware_concurrency may return 0 when the count is unknown; the clamp makes that 1, and 16
  // becomes 8.
  encoder->maxThreads = int(std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads));
  // Equal bounds pin the encoder to one quantizer, so quality alone decides it. Alpha stays
  // lossless at any quality.
  encoder->minQuantizer = encoder->maxQuantizer = AvifQuantizer(quality);
  encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
  RWData encoded;
  if (avifResult r = avifEncoderWrite(encoder.get(), image.get(), &encoded.data); r != AVIF_RESULT_OK)
    return Fail(avifError(r));
  // The span only points into `encoded`, which is freed when this function returns.
  return out.Write(std::span<const std::uint8_t>(encoded.data.data, encoded.data.size));
}

}  // namespace tamrix::media::detail
