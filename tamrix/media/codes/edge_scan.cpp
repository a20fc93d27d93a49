/*
 * Runs ZBar over a luminance image and turns its symbols into CodeRead values. ReadEdges sets up
 * the scanner and image handles, scans, then passes each symbol through readOf, which drops those
 * whose type, check digit, quality or location does not hold up. The symbols belong to the image,
 * so their text and points are copied out before it is destroyed.
 */
#include "tamrix/media/codes/edge_scan.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include <zbar.h>

#include "tamrix/media/codes/gtin.hpp"

namespace tamrix::media::detail {
namespace {

// The C++ form of the scanner's header puts its C interface into a namespace.
using namespace zbar;

// With these deleters on the C handles, each early return in ReadEdges releases what was created;
// unique_ptr does not call them for a null handle.
struct ScannerFree {
  void operator()(zbar_image_scanner_t* s) const { zbar_image_scanner_destroy(s); }
};
struct ImageFree {
  void operator()(zbar_image_t* i) const { zbar_image_destroy(i); }
};

// The read of one symbol, or nothing when its type is not ours or its check fails.
std::optional<CodeRead> readOf(const zbar_symbol_t* sym) {
  const char* data = zbar_symbol_get_data(sym);
  const std::string text(data, zbar_symbol_get_data_length(sym));
  CodeRead read;
  switch (zbar_symbol_get_type(sym)) {
    case ZBAR_EAN13:
      // GtinCheckPasses takes both 8 and 13 digits, so the length is tested too, to match the
      // reported type.
      if (!GtinCheckPasses(text) || text.size() != 13) return std::nullopt;
      // A UPC-A code is an EAN-13 with a leading 0. The text keeps all 13 digits; just the format
      // differs.
      read.code = {text, text.starts_with('0') ? CodeFormat::kUPCA : CodeFormat::kEAN13};
      break;
    case ZBAR_EAN8:
      if (!GtinCheckPasses(text) || text.size() != 8) return std::nullopt;
      read.code = {text, CodeFormat::kEAN8};
      break;
    case ZBAR_UPCE:
      if (!UpcECheckPasses(text)) return std::nullopt;
      read.code = {text, CodeFormat::kUPCE};
      break;
    default: return std::nullopt;
  }
  // Agreement of at least two scan lines, as the other readers ask for.
  if (zbar_symbol_get_quality(sym) < 2) return std::nullopt;
  const unsigned n = zbar_symbol_get_loc_size(sym);
  if (n == 0) return std::nullopt;
  // The box starts as the single point 0, which exists because n is not 0, and grows to enclose
  // the other points.
  read.box = {zbar_symbol_get_loc_x(sym, 0), zbar_symbol_get_loc_y(sym, 0), zbar_symbol_get_loc_x(sym, 0),
              zbar_symbol_get_loc_y(sym, 0)};
  for (unsigned i = 1; i < n; ++i) {
    const int x = zbar_symbol_get_loc_x(sym, i), y = zbar_symbol_get_loc_y(sym, i);
    read.box.x0 = std::min(read.box.x0, x), read.box.x1 = std::max(read.box.x1, x);
    read.box.y0 = std::min(read.box.y0, y), read.box.y1 = std::max(read.box.y1, y);
  }
  read.code.position = CornersOf(read.box);
  return read;
}

}  // namespace

std::vector<CodeRead> ReadEdges(std::span<const std::uint8_t> lum, int width, int height) {
  using namespace zbar;
  std::vector<CodeRead> reads;
  // Rejecting non-positive sizes first keeps the casts to size_t from wrapping. A longer span
  // passes, and the surplus is ignored.
  if (width <= 0 || height <= 0 || lum.size() < std::size_t(width) * std::size_t(height)) return reads;
  const std::unique_ptr<zbar_image_scanner_t, ScannerFree> scanner(zbar_image_scanner_create());
  const std::unique_ptr<zbar_image_t, ImageFree> image(zbar_image_create());
  if (!scanner || !image) return reads;
  // ZBAR_NONE addresses all symbologies at once, so this must come before the loop that turns the
  // three wanted ones back on.
  zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  for (const zbar_symbol_type_t t : {ZBAR_EAN13, ZBAR_EAN8, ZBAR_UPCE}) {
    zbar_image_scanner_set_config(scanner.get(), t, ZBAR_CFG_ENABLE, 1);
  }
  zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(image.get(), unsigned(width), unsigned(height));
  // The scanner only reads the pixels; they stay ours (no cleanup handler).
  zbar_image_set_data(image.get(), lum.data(), std::size_t(width) * std::size_t(height), nullptr);
  // A negative result is an error and 0 means no symbols; both give an empty list.
  if (zbar_scan_image(scanner.get(), image.get()) <= 0) return reads;
  for (const zbar_symbol_t* sym = zbar_image_first_symbol(image.get()); sym != nullptr; sym = zbar_symbol_next(sym)) {
    if (auto read = readOf(sym)) reads.push_back(std::move(*read));
  }
  return reads;
}

}  // namespace tamrix::media::detail
