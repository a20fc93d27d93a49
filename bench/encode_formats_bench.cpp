// Encode as WebP and AVIF against the libraries driven the way their own command-line encoders
// drive them (cwebp: libwebp's default settings on imported RGB; avifenc: libavif at speed 6
// with one quantizer, 4:2:0, the same thread count), at equal quality, on a 1920x1080 photo (a
// wallpaper of plasma-workspace-wallpapers when installed, else the synthetic photo). The
// counter "bytes" is the size of the file each writes.
//
//   taskset -c 8-11 build/bench/encode_formats_bench --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <avif/avif.h>
#include <benchmark/benchmark.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <vector>

#include "photo.hpp"
#include "tamrix/media/canvas.hpp"

namespace {

using tamrix::media::Canvas;

constexpr int kWebPQuality = 75;
constexpr int kAvifQuality = 60;

const Canvas& photo() {
  static const Canvas c = [] {
    const char* wallpaper = "/usr/share/wallpapers/Autumn/contents/images/1920x1080.jpg";
    if (std::filesystem::exists(wallpaper))
      if (auto loaded = tamrix::media::Load(wallpaper); loaded) return std::move(*loaded);
    return tamrix::media::Wrap(tamrix::bench::MakePhoto(1920, 1080));
  }();
  return c;
}

// The photo with an alpha ramp from opaque on the left to clear on the right.
const Canvas& translucent() {
  static const Canvas c = [] {
    auto img = photo().dc.toImage(tamrix::media::AlphaMode::Straight);
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) img.at(x, y)[3] = std::uint8_t(255 - x * 255 / img.width);
    return tamrix::media::Wrap(img);
  }();
  return c;
}

// The translucent photo as straight RGBA bytes.
const std::vector<std::uint8_t>& rgba() {
  static const std::vector<std::uint8_t> bytes = translucent().dc.toImage(tamrix::media::AlphaMode::Straight).pix;
  return bytes;
}

// The photo as straight RGB bytes, what the command-line encoders hand their library.
const std::vector<std::uint8_t>& rgb() {
  static const std::vector<std::uint8_t> bytes = [] {
    const auto img = photo().dc.toImage(tamrix::media::AlphaMode::Straight);
    std::vector<std::uint8_t> out(std::size_t(img.width) * std::size_t(img.height) * 3);
    for (std::size_t i = 0, j = 0; i < img.pix.size(); i += 4, j += 3) std::copy_n(&img.pix[i], 3, &out[j]);
    return out;
  }();
  return bytes;
}

void encodeWithTamrix(benchmark::State& state, tamrix::media::ImageFormat format, int quality,
                      const Canvas& c = photo()) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = tamrix::media::Encode(c, format, quality);
    if (!out) state.SkipWithError(out.error().message().c_str());
    bytes = out ? out->size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = double(bytes);
}

void BM_WebP_Tamrix(benchmark::State& state) {
  encodeWithTamrix(state, tamrix::media::ImageFormat::kWebP, kWebPQuality);
}
void BM_Avif_Tamrix(benchmark::State& state) {
  encodeWithTamrix(state, tamrix::media::ImageFormat::kAvif, kAvifQuality);
}

void BM_WebPAlpha_Tamrix(benchmark::State& state) {
  encodeWithTamrix(state, tamrix::media::ImageFormat::kWebP, kWebPQuality, translucent());
}

// `alpha`: the translucent photo through WebPPictureImportRGBA, else the photo through
// WebPPictureImportRGB.
void encodeWithLibwebp(benchmark::State& state, bool alpha) {
  const int w = photo().Width(), h = photo().Height();
  std::size_t bytes = 0;
  for (auto _ : state) {
    WebPConfig config;
    WebPConfigInit(&config);
    config.quality = kWebPQuality;
    WebPPicture pic;
    WebPPictureInit(&pic);
    pic.width = w;
    pic.height = h;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &writer;
    const bool imported = alpha ? WebPPictureImportRGBA(&pic, rgba().data(), w * 4) != 0
                                : WebPPictureImportRGB(&pic, rgb().data(), w * 3) != 0;
    if (!imported || !WebPEncode(&config, &pic)) state.SkipWithError("libwebp");
    bytes = writer.size;
    WebPPictureFree(&pic);
    WebPMemoryWriterClear(&writer);
  }
  state.counters["bytes"] = double(bytes);
}

void BM_WebP_LibwebpAsCwebp(benchmark::State& state) { encodeWithLibwebp(state, false); }
void BM_WebPAlpha_LibwebpAsCwebp(benchmark::State& state) { encodeWithLibwebp(state, true); }

void BM_Avif_LibavifAsAvifenc(benchmark::State& state) {
  const int w = photo().Width(), h = photo().Height();
  const int quantizer = ((100 - kAvifQuality) * 63 + 50) / 100;
  std::size_t bytes = 0;
  for (auto _ : state) {
    avifImage* image = avifImageCreate(std::uint32_t(w), std::uint32_t(h), 8, AVIF_PIXEL_FORMAT_YUV420);
    image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
    image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
    image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;
    image->yuvRange = AVIF_RANGE_FULL;
    avifRGBImage src;
    avifRGBImageSetDefaults(&src, image);
    src.format = AVIF_RGB_FORMAT_RGB;
    src.pixels = const_cast<std::uint8_t*>(rgb().data());
    src.rowBytes = std::uint32_t(w * 3);
    avifImageRGBToYUV(image, &src);
    avifEncoder* enc = avifEncoderCreate();
    enc->speed = 6;
    enc->maxThreads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    enc->minQuantizer = enc->maxQuantizer = quantizer;
    avifRWData out = AVIF_DATA_EMPTY;
    if (avifEncoderWrite(enc, image, &out) != AVIF_RESULT_OK) state.SkipWithError("libavif");
    bytes = out.size;
    avifRWDataFree(&out);
    avifEncoderDestroy(enc);
    avifImageDestroy(image);
  }
  state.counters["bytes"] = double(bytes);
}

BENCHMARK(BM_WebP_Tamrix)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WebP_LibwebpAsCwebp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WebPAlpha_Tamrix)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WebPAlpha_LibwebpAsCwebp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Avif_Tamrix)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Avif_LibavifAsAvifenc)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
