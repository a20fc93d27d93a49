#ifndef ZX_USE_UTF8
#define ZX_USE_UTF8
#endif
#include "tamrix/media/detail/code_reader.hpp"

#include <algorithm>
#include <vector>

#include <ZXing/CharacterSet.h>
#include <ZXing/Content.h>
#include <ZXing/ReadBarcode.h>

#include "tamrix/media/detail/luminance.hpp"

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
    case ZXing::Error::Type::None: return Error(ErrorCode::kNotFound, std::string(kNotFound));
  }
  if (!e.msg().empty()) name += ": " + e.msg();
  return Error(ErrorCode::kCorrupt, std::move(name));
}

// ISO 8859-1 bytes as UTF-8.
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

bool isUtf8(std::span<const std::uint8_t> b) {
  std::size_t i = 0;
  while (i < b.size()) {
    const std::uint8_t c = b[i];
    std::size_t len = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (i + len > b.size() || b[i + 1] < lo || b[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

// The text of a QR code. Without an ECI designator the reader guesses the character set, and it
// can take bytes that are not UTF-8 for UTF-8 and then drop them; those are read as ISO 8859-1,
// the default of byte segments.
std::string qrText(const ZXing::Result& r) {
  if (r.hasECI() || isUtf8(r.bytes())) return r.text();
  const ZXing::Content content(ZXing::ByteArray(r.bytes()), {});
  if (content.guessEncoding() != ZXing::CharacterSet::UTF8) return r.text();
  return latin1ToUtf8(r.bytes());
}

}  // namespace

Result<std::string> ReadQRCode(std::span<const std::uint8_t> lum, int width, int height) {
  if (width <= 0 || height <= 0) return Fail(ErrorCode::kNotFound, std::string(kNotFound));
  ZXing::DecodeHints hints = baseHints();
  hints.setFormats(ZXing::BarcodeFormat::QRCode).setBinarizer(ZXing::Binarizer::LocalAverage).setReturnErrors(true);
  const ZXing::ImageView view(lum.data(), width, height, ZXing::ImageFormat::Lum);
  // A symbol that was found but could not be read must not hide a readable one elsewhere.
  const ZXing::Results found = ZXing::ReadBarcodes(view, hints);
  for (const ZXing::Result& r : found) {
    if (r.isValid()) return qrText(r);
  }
  for (const ZXing::Result& r : found) {
    if (r.error()) return Fail(errorOf(r.error()));
  }
  return Fail(ErrorCode::kNotFound, std::string(kNotFound));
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
  if (width <= 0 || height <= 0) return Fail(ErrorCode::kNotFound, std::string(kNotFound));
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
    // Code 128 characters are ISO 8859-1 (the upper half reached through FNC4), whatever the
    // bytes look like to a character-set guess.
    std::string text = latin1ToUtf8(r.bytes());
    // The reader turns every FNC1 after the first of a GS1 symbol into a group separator;
    // GS1 data holds no control characters, so each separator there is a function character,
    // and function characters are not part of the text.
    if (r.symbologyIdentifier() == "]C1") std::erase(text, '\x1d');
    return text;
  }
  return Fail(ErrorCode::kNotFound, std::string(kNotFound));
}

}  // namespace tamrix::media::detail
