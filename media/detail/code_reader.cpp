#ifndef ZX_USE_UTF8
#define ZX_USE_UTF8
#endif
#include "media/detail/code_reader.hpp"

#include <algorithm>
#include <vector>

#include <ZXing/ReadBarcode.h>

#include "media/detail/luminance.hpp"

namespace tamrix::media::detail {
namespace {

ZXing::DecodeHints baseHints() {
  ZXing::DecodeHints h;
  h.setTryHarder(false).setTryRotate(false).setTryDownscale(false).setIsPure(false);
  return h;
}

Error errorOf(const ZXing::Error& e) {
  std::string name;
  switch (e.type()) {
    case ZXing::Error::Type::Checksum: name = "ChecksumException"; break;
    case ZXing::Error::Type::Format:
    case ZXing::Error::Type::Unsupported: name = "FormatException"; break;
    case ZXing::Error::Type::None: return Error(std::string(kNotFound));
  }
  if (!e.msg().empty()) name += ": " + e.msg();
  return Error(std::move(name));
}

// Code 128 characters are ISO 8859-1 (the upper half reached through FNC4), whatever the
// bytes look like to a character-set guess.
std::string latin1ToUtf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    if (b < 0x80) {
      out.push_back(char(b));
    } else {
      out.push_back(char(0xC0 | (b >> 6)));
      out.push_back(char(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

}  // namespace

Result<std::string> ReadQRCode(std::span<const std::uint8_t> lum, int width, int height) {
  if (width <= 0 || height <= 0) return Fail(std::string(kNotFound));
  ZXing::DecodeHints hints = baseHints();
  hints.setFormats(ZXing::BarcodeFormat::QRCode).setBinarizer(ZXing::Binarizer::LocalAverage).setReturnErrors(true);
  const ZXing::ImageView view(lum.data(), width, height, ZXing::ImageFormat::Lum);
  // A symbol that was found but could not be read must not hide a readable one elsewhere.
  const ZXing::Results found = ZXing::ReadBarcodes(view, hints);
  for (const ZXing::Result& r : found) {
    if (r.isValid()) return r.text();
  }
  for (const ZXing::Result& r : found) {
    if (r.error()) return Fail(errorOf(r.error()));
  }
  return Fail(std::string(kNotFound));
}

std::vector<int> ScanRows(int height) {
  std::vector<int> rows;
  if (height <= 0) return rows;
  const int step = std::max(1, height / 32);
  const int middle = height / 2;
  for (int k = 0; k < 15; ++k) {
    const int steps = (k + 1) / 2;
    const int row = k % 2 == 0 ? middle + step * steps : middle - step * steps;
    if (row < 0 || row >= height) break;
    rows.push_back(row);
  }
  return rows;
}

Result<std::string> ReadLinear(std::span<const std::uint8_t> lum, int width, int height, LinearFamily family) {
  if (width <= 0 || height <= 0) return Fail(std::string(kNotFound));
  ZXing::DecodeHints hints = baseHints();
  hints.setBinarizer(ZXing::Binarizer::GlobalHistogram).setMinLineCount(1).setMaxNumberOfSymbols(1);
  if (family == LinearFamily::Code128) {
    hints.setFormats(ZXing::BarcodeFormat::Code128);
  } else {
    hints.setFormats(ZXing::BarcodeFormat::EAN13 | ZXing::BarcodeFormat::EAN8 | ZXing::BarcodeFormat::UPCE);
  }

  // Each row is thresholded here and handed over alone as a one-row image of black and white,
  // so that the reader sees exactly the rows, and the black points, of this scan; it reads the
  // row in both directions.
  std::vector<std::uint8_t> bw;
  for (int y : ScanRows(height)) {
    const auto row = lum.subspan(std::size_t(y) * std::size_t(width), std::size_t(width));
    if (!ThresholdRow(row, bw)) continue;
    const ZXing::ImageView view(bw.data(), width, 1, ZXing::ImageFormat::Lum);
    const ZXing::Result r = ZXing::ReadBarcode(view, hints);
    if (!r.isValid()) continue;
    if (family != LinearFamily::Code128) return r.text();
    std::string text = latin1ToUtf8(r.bytes());
    // The reader turns every FNC1 after the first of a GS1 symbol into a group separator;
    // GS1 data holds no control characters, so each separator there is a function character,
    // and function characters are not part of the text.
    if (r.symbologyIdentifier() == "]C1") std::erase(text, '\x1d');
    return text;
  }
  return Fail(std::string(kNotFound));
}

}  // namespace tamrix::media::detail
