// The 1/8 decode of a large JPEG: the DC walk against libjpeg-turbo's own 1/8 decode of the same
// bytes (into the same pixel layout), interleaved, after checking that both give the same
// pixels. bench/jpeg_dc.sh makes the files and runs it pinned.
// Usage: jpeg_dc_bench [--check] FILE...     (--check: the pixel check alone, no timing)
#include <cstddef>
#include <cstdio>
// libjpeg's headers need size_t and FILE declared first.
#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "interleave.hpp"
#include "tamrix/media/codec/jpeg_dc.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// libjpeg-turbo at 1/8 into rows of 4 bytes (the context's layout, or CMYK).
Bytes libjpegEighth(const Bytes& data) {
  jpeg_decompress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&c, TRUE);
  const bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
  c.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  c.scale_num = 1;
  c.scale_denom = 8;
  jpeg_start_decompress(&c);
  Bytes out(std::size_t(c.output_width) * c.output_height * 4);
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = out.data() + std::size_t(c.output_scanline) * c.output_width * 4;
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  namespace detail = tamrix::media::detail;
  const bool checkOnly = argc > 1 && std::string_view(argv[1]) == "--check";
  for (int i = checkOnly ? 2 : 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const Bytes data((std::istreambuf_iterator<char>(in)), {});
    auto dc = detail::DecodeJpegDcFile(data, true);
    if (!dc || !*dc) {
      std::printf("%s: %s\n", argv[i], !dc ? dc.error().message().c_str() : "left to libjpeg");
      continue;
    }
    const Bytes ref = libjpegEighth(data);
    const auto px = (*dc)->pixels();
    int maxDiff = 0;
    for (int y = 0; y < px.height(); ++y) {
      const std::uint8_t* theirs = ref.data() + std::size_t(y) * std::size_t(px.width()) * 4;
      for (int x = 0; x < px.width() * 4; ++x) maxDiff = std::max(maxDiff, std::abs(px.row(y)[x] - theirs[x]));
    }
    std::printf("%s: %dx%d at 1/8, largest difference to libjpeg-turbo %d\n", argv[i], px.width(), px.height(),
                maxDiff);
    if (checkOnly) continue;
    bench::Workload w{argv[i],
                      {{"dc walk", [&] { (void)detail::DecodeJpegDcFile(data, true); }},
                       {"libjpeg-turbo 1/8", [&] { (void)libjpegEighth(data); }}}};
    bench::runInterleaved(w, 5, 400'000'000);
  }
  return 0;
}
