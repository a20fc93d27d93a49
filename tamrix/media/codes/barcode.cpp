/*
 * Draws text as a Code 128 picture and reads codes back from one. Drawing turns the text into
 * symbol values, those into modules, and the modules into one pixel row that fills the whole
 * height. Reading reduces the canvas to luminance once and tries the readers in turn, QR first in
 * DecodeAll, then Code 128, then EAN/UPC. When all fail, the caller gets the error of the last one
 * tried.
 */
#include "tamrix/media/barcode.hpp"

#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "tamrix/media/codes/code128.hpp"
#include "tamrix/media/codes/code_reader.hpp"
#include "tamrix/media/codes/luminance.hpp"

namespace tamrix::media {

Result<Canvas> GenerateBarcode(std::string_view content, int width, int height) {
  auto symbols = detail::Code128Symbols(content);
  if (!symbols) return Fail(symbols.error());
  const std::vector<bool> modules = detail::Code128Modules(*symbols);
  const int m = static_cast<int>(modules.size());
  if (width < m)
    return Fail(ErrorCode::kInvalidArgument, fmt::format("can not scale barcode to an image smaller than {}x1", m));
  if (height < 0) height = 0;
  if (width > Context::kMaxSide || height > Context::kMaxSide) {
    return Fail(ErrorCode::kTooLarge, fmt::format("barcode image of {}x{} pixels is too large", width, height));
  }

  // At least 1, since narrower widths were refused. With 57 modules and a width of 200 the factor
  // is 3, so 171 pixels are used and the bars start at 14.
  const int factor = static_cast<int>(static_cast<double>(width) / static_cast<double>(m));
  const int offset = (width - m * factor) / 2;

  // One row of pixels, repeated over the full height.
  std::vector<std::uint8_t> row(std::size_t(width) * 4, 255);
  for (int x = offset; x < width; ++x) {
    const int module = (x - offset) / factor;
    // Pixels left over on the right stay white; going on would index past the last module.
    if (module >= m) break;
    if (modules[std::size_t(module)]) {
      std::uint8_t* p = row.data() + std::size_t(x) * 4;
      p[Context::kR] = p[Context::kG] = p[Context::kB] = 0;
      p[Context::kA] = 255;
    }
  }
  Context ctx(width, height);
  {
    auto px = ctx.writePixels();
    for (int y = 0; y < height; ++y) std::memcpy(px.row(y), row.data(), row.size());
  }
  return Canvas(std::move(ctx));
}

namespace {

Result<std::string> decodeBarcode(std::span<const std::uint8_t> lum, int w, int h) {
  if (auto code128 = detail::ReadLinear(lum, w, h, detail::LinearFamily::Code128)) return code128;
  return detail::ReadLinear(lum, w, h, detail::LinearFamily::EanUpc);
}

}  // namespace

Result<std::string> DecodeBarcode(const Canvas& c) {
  const std::vector<std::uint8_t> lum = detail::LuminanceOf(c);
  return decodeBarcode(lum, c.Width(), c.Height());
}

Result<std::string> DecodeAll(const Canvas& c) {
  const std::vector<std::uint8_t> lum = detail::LuminanceOf(c);
  if (auto qr = detail::ReadQRCode(lum, c.Width(), c.Height())) return qr;
  return decodeBarcode(lum, c.Width(), c.Height());
}

}  // namespace tamrix::media
