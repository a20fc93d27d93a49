// Decoding WebP, HEIC and AVIF into a context against the libraries driven the way their own
// command-line decoders drive them (dwebp: WebPDecodeRGBA; heif-convert: libheif's decode to
// interleaved RGB), on a 1920x1080 photo (a wallpaper of plasma-workspace-wallpapers when
// installed, else the synthetic photo) encoded once at start-up: WebP and AVIF by Encode, HEIC
// by libheif's x265 encoder at quality 75. Also the shrunk WebP decode (a quarter of each side)
// and the HEIC decode that takes a stored 480x270 thumbnail.
//
//   taskset -c 8-11 build/bench/decode_formats_bench --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <libheif/heif.h>
#include <webp/decode.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "photo.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/codec/heif.hpp"
#include "tamrix/media/codec/webp.hpp"

namespace {

using tamrix::media::Canvas;
using Bytes = std::vector<std::uint8_t>;

// The picture is made on the first call and kept for the whole run, so the encoded inputs all come
// from the same pixels.
const Canvas& photo() {
  static const Canvas c = [] {
    const char* wallpaper = "/usr/share/wallpapers/Autumn/contents/images/1920x1080.jpg";
    // A wallpaper that exists but fails to load also falls through to the synthetic photo. Times
    // from a machine with the wallpaper and one without it belong to different pictures.
    if (std::filesystem::exists(wallpaper))
      if (auto loaded = tamrix::media::Load(wallpaper); loaded) return std::move(*loaded);
    return tamrix::media::Wrap(tamrix::bench::MakePhoto(1920, 1080));
  }();
  return c;
}

const Bytes& encoded(tamrix::media::ImageFormat format) {
  // Both statics are initialized on the first call, whichever format it asks for; later calls only
  // pick one. Any format other than kWebP gets the AVIF bytes.
  static const Bytes webp = *tamrix::media::Encode(photo(), tamrix::media::ImageFormat::kWebP, 75);
  static const Bytes avif = *tamrix::media::Encode(photo(), tamrix::media::ImageFormat::kAvif, 60);
  return format == tamrix::media::ImageFormat::kWebP ? webp : avif;
}

// The photo as HEIC, with a thumbnail of 480 pixels across.
const Bytes& heic() {
  static const Bytes bytes = [] {
    const auto img = photo().dc.toImage(tamrix::media::AlphaMode::Straight);
    heif_context* ctx = heif_context_alloc();
    heif_encoder* enc = nullptr;
    heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc);
    // The same encoder object serves the photo and its thumbnail below, so this quality holds for
    // both.
    heif_encoder_set_lossy_quality(enc, 75);
    heif_image* image = nullptr;
    heif_image_create(img.width, img.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, img.width, img.height, 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // Rows in the libheif plane may be padded, so each starts at y * stride and not at y * width *
    // 3: pixel (2, 1) begins at byte stride + 6. Only the first three channels are copied, as the
    // target has no alpha.
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        for (int c = 0; c < 3; ++c) plane[std::ptrdiff_t(y) * stride + std::ptrdiff_t(x) * 3 + c] = img.at(x, y)[c];
    heif_image_handle* handle = nullptr;
    heif_context_encode_image(ctx, image, enc, nullptr, &handle);
    // The thumbnail is attached to the image behind handle, so the photo must be encoded first.
    // The 480 bounds the longer side: 1920x1080 becomes 480x270.
    heif_context_encode_thumbnail(ctx, image, handle, enc, nullptr, 480, nullptr);
    Bytes out;
    // The lambda captures nothing, so it converts to the C function pointer libheif expects; the
    // output vector reaches it through the user pointer. It appends, so the data may arrive in
    // several pieces.
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                         auto* o = static_cast<Bytes*>(user);
                         o->insert(o->end(), static_cast<const std::uint8_t*>(data),
                                   static_cast<const std::uint8_t*>(data) + size);
                         return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                       }};
    heif_context_write(ctx, &writer, &out);
    // By now out holds its own copy of the file, so the libheif objects can go.
    heif_image_handle_release(handle);
    heif_image_release(image);
    heif_encoder_release(enc);
    heif_context_free(ctx);
    return out;
  }();
  return bytes;
}

void BM_WebP_Tamrix(benchmark::State& state) {
  const int shrink = int(state.range(0));
  for (auto _ : state) {
    auto dc = tamrix::media::detail::DecodeWebP(encoded(tamrix::media::ImageFormat::kWebP), nullptr, shrink);
    if (!dc) state.SkipWithError(dc.error().message().c_str());
    benchmark::DoNotOptimize(dc);
  }
}

void BM_WebP_LibwebpAsDwebp(benchmark::State& state) {
  const Bytes& data = encoded(tamrix::media::ImageFormat::kWebP);
  for (auto _ : state) {
    int w = 0, h = 0;
    // libwebp allocates a new buffer on each call, and the WebPFree below belongs to the same
    // iteration, so allocation and release are part of the measured time.
    std::uint8_t* rgba = WebPDecodeRGBA(data.data(), data.size(), &w, &h);
    if (rgba == nullptr) state.SkipWithError("libwebp");
    benchmark::DoNotOptimize(rgba);
    WebPFree(rgba);
  }
}

void decodeWithTamrix(benchmark::State& state, const Bytes& data, int minWidth) {
  for (auto _ : state) {
    // A minWidth of 480 asks for 480x240, which the stored 480x270 thumbnail covers.
    auto dc = tamrix::media::detail::DecodeHeif(data, nullptr, minWidth, minWidth / 2);
    if (!dc) state.SkipWithError(dc.error().message().c_str());
    benchmark::DoNotOptimize(dc);
  }
}

void decodeWithLibheif(benchmark::State& state, const Bytes& data) {
  for (auto _ : state) {
    // A new context per iteration makes libheif parse the container each time, just as the Tamrix
    // side starts from the raw bytes each time.
    std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(), heif_context_free);
    // The context only refers to the bytes, so data must outlive it; the callers pass vectors that
    // live until the program ends.
    heif_context_read_from_memory_without_copy(ctx.get(), data.data(), data.size(), nullptr);
    heif_image_handle* h = nullptr;
    heif_context_get_primary_image_handle(ctx.get(), &h);
    heif_image* img = nullptr;
    if (heif_decode_image(h, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code != heif_error_Ok)
      state.SkipWithError("libheif");
    benchmark::DoNotOptimize(img);
    // The image and handle are released by hand, before the context frees itself at the end of the
    // iteration.
    heif_image_release(img);
    heif_image_handle_release(h);
  }
}

// heic() is evaluated before decodeWithTamrix starts its loop, so encoding the input is not timed.
void BM_Heic_Tamrix(benchmark::State& state) { decodeWithTamrix(state, heic(), int(state.range(0))); }
void BM_Heic_LibheifAsHeifConvert(benchmark::State& state) { decodeWithLibheif(state, heic()); }
void BM_Avif_Tamrix(benchmark::State& state) { decodeWithTamrix(state, encoded(tamrix::media::ImageFormat::kAvif), 0); }
void BM_Avif_LibheifAsHeifConvert(benchmark::State& state) {
  decodeWithLibheif(state, encoded(tamrix::media::ImageFormat::kAvif));
}

// Wall time is reported because a decoder may use several threads, whose work the CPU time of the
// main thread would miss. Argument 4 shrinks 1920x1080 to 480x270.
BENCHMARK(BM_WebP_Tamrix)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WebP_LibwebpAsDwebp)->Unit(benchmark::kMillisecond)->UseRealTime();
// Argument 0 sets no minimum size and 480 is the thumbnail case; the libheif peer always decodes
// the primary image.
BENCHMARK(BM_Heic_Tamrix)->Arg(0)->Arg(480)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Heic_LibheifAsHeifConvert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Avif_Tamrix)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Avif_LibheifAsHeifConvert)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
