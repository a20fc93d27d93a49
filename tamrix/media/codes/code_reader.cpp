#ifndef ZX_USE_UTF8
#define ZX_USE_UTF8
#endif
#include "tamrix/media/codes/code_reader.hpp"

#include <algorithm>
#include <vector>

#include <ZXing/CharacterSet.h>
#include <ZXing/Content.h>
#include <ZXing/ReadBarcode.h>

#include "tamrix/media/codes/luminance.hpp"
#include "tamrix/strings/utf8.hpp"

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

// ISO 8859-1 bytes as UTF-8 (each byte is the code point of its character).
std::string latin1ToUtf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) strings::appendUtf8(out, b);
  return out;
}

bool isUtf8(std::span<const std::uint8_t> b) {
  const std::string_view s(reinterpret_cast<const char*>(b.data()), b.size());
  for (std::size_t i = 0, n = 0; i < s.size(); i += n) {
    n = strings::validUtf8Length(s, i);
    if (n == 0) return false;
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

constexpr ZXing::BarcodeFormats kLinearFormats = ZXing::BarcodeFormat::Code128 | ZXing::BarcodeFormat::EAN13 |
                                                 ZXing::BarcodeFormat::EAN8 | ZXing::BarcodeFormat::UPCE;

// The text of a Code 128 symbol. Its characters are ISO 8859-1 (the upper half reached through
// FNC4), whatever the bytes look like to a character-set guess. The reader turns every FNC1
// after the first of a GS1 symbol into a group separator; GS1 data holds no control characters,
// so each separator there is a function character, and function characters are not part of the
// text.
std::string code128Text(const ZXing::Result& r) {
  std::string text = latin1ToUtf8(r.bytes());
  if (r.symbologyIdentifier() == "]C1") std::erase(text, '\x1d');
  return text;
}

// A valid result as a code read, its box moved by (dx, dy). UPC-A symbols come from the EAN-13
// reader with a leading "0".
CodeRead codeReadOf(const ZXing::Result& r, int dx, int dy) {
  CodeRead read;
  switch (r.format()) {
    case ZXing::BarcodeFormat::QRCode: read.code = {qrText(r), CodeFormat::kQRCode}; break;
    case ZXing::BarcodeFormat::Code128: read.code = {code128Text(r), CodeFormat::kCode128}; break;
    case ZXing::BarcodeFormat::EAN13:
      read.code = {r.text(), r.text().starts_with('0') ? CodeFormat::kUPCA : CodeFormat::kEAN13};
      break;
    case ZXing::BarcodeFormat::EAN8: read.code = {r.text(), CodeFormat::kEAN8}; break;
    default: read.code = {r.text(), CodeFormat::kUPCE}; break;
  }
  const ZXing::Position& p = r.position();
  for (std::size_t i = 0; i < 4; ++i) read.code.position[i] = {p[int(i)].x + dx, p[int(i)].y + dy};
  read.box = BoxAround(read.code.position);
  return read;
}

// The image turned by 90 degrees: row y of the result is column y of the image.
std::vector<std::uint8_t> transposed(std::span<const std::uint8_t> lum, int width, int height) {
  std::vector<std::uint8_t> out(lum.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      out[std::size_t(x) * std::size_t(height) + std::size_t(y)] =
          lum[std::size_t(y) * std::size_t(width) + std::size_t(x)];
  }
  return out;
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
  auto read = ReadLinearCode(lum, width, height, family);
  if (!read) return Fail(read.error());
  return std::move(read->code.text);
}

Result<CodeRead> ReadLinearCode(std::span<const std::uint8_t> lum, int width, int height, LinearFamily family) {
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
    CodeRead read = codeReadOf(r, 0, y);
    read.first = true;
    return read;
  }
  return Fail(ErrorCode::kNotFound, std::string(kNotFound));
}

std::vector<CodeRead> ReadQRCodes(std::span<const std::uint8_t> lum, int width, int height) {
  std::vector<CodeRead> reads;
  if (width <= 0 || height <= 0) return reads;
  ZXing::DecodeHints hints = baseHints();
  hints.setFormats(ZXing::BarcodeFormat::QRCode).setBinarizer(ZXing::Binarizer::LocalAverage);
  const ZXing::ImageView view(lum.data(), width, height, ZXing::ImageFormat::Lum);
  for (const ZXing::Result& r : ZXing::ReadBarcodes(view, hints)) {
    if (!r.isValid()) continue;
    reads.push_back(codeReadOf(r, 0, 0));
    reads.back().first = true;
  }
  return reads;
}

std::vector<CodeRead> ReadThresholdedRows(std::span<const std::uint8_t> bw, int width, int height) {
  std::vector<CodeRead> reads;
  if (width <= 0 || height <= 0) return reads;
  ZXing::DecodeHints hints = baseHints();
  // Every row of a band of the image is visited with more effort, one symbol a band: the
  // reader's merging of several reads can fail an assertion (see ReadFullSearch), and so can
  // its downscaling with several symbols.
  hints.setFormats(kLinearFormats)
      .setTryHarder(true)
      .setBinarizer(ZXing::Binarizer::GlobalHistogram)
      .setMinLineCount(2)
      .setMaxNumberOfSymbols(1);
  constexpr int kBand = 96, kOverlap = 16;
  for (int top = 0; top < height; top += kBand - kOverlap) {
    const int rows = std::min(kBand, height - top);
    const ZXing::ImageView view(bw.data() + std::size_t(top) * std::size_t(width), width, rows,
                                ZXing::ImageFormat::Lum);
    for (const ZXing::Result& r : ZXing::ReadBarcodes(view, hints)) {
      if (r.isValid()) reads.push_back(codeReadOf(r, 0, top));
    }
    if (top + rows >= height) break;
  }
  return reads;
}

std::vector<CodeRead> ReadFullSearch(std::span<const std::uint8_t> lum, int width, int height, int maxCodes) {
  std::vector<CodeRead> reads;
  if (width <= 0 || height <= 0) return reads;
  const auto symbols = std::uint8_t(std::clamp(maxCodes, 1, 255));
  const ZXing::ImageView view(lum.data(), width, height, ZXing::ImageFormat::Lum);
  ZXing::DecodeHints qr = baseHints();
  qr.setFormats(ZXing::BarcodeFormat::QRCode)
      .setBinarizer(ZXing::Binarizer::LocalAverage)
      .setTryHarder(true)
      .setTryRotate(true)
      .setTryDownscale(true)
      .setMaxNumberOfSymbols(symbols);
  for (const ZXing::Result& r : ZXing::ReadBarcodes(view, qr)) {
    if (r.isValid()) reads.push_back(codeReadOf(r, 0, 0));
  }
  // One-dimensional symbols one at a time, at full size only, turned by us rather than by the
  // reader: when one search finds a symbol twice (glare splitting its rows, say), the reader's
  // merging of its reads fails an assertion and ends the process. Rows are read both ways, so
  // a quarter turn is enough.
  ZXing::DecodeHints linear = baseHints();
  linear.setFormats(kLinearFormats)
      .setTryHarder(true)
      .setTryDownscale(false)
      .setMinLineCount(2)
      .setMaxNumberOfSymbols(1);
  for (const ZXing::Result& r : ZXing::ReadBarcodes(view, linear)) {
    if (r.isValid()) reads.push_back(codeReadOf(r, 0, 0));
  }
  const std::vector<std::uint8_t> turned = transposed(lum, width, height);
  const ZXing::ImageView turnedView(turned.data(), height, width, ZXing::ImageFormat::Lum);
  for (const ZXing::Result& r : ZXing::ReadBarcodes(turnedView, linear)) {
    if (!r.isValid()) continue;
    CodeRead read = codeReadOf(r, 0, 0);
    for (CodePoint& p : read.code.position) p = {p.y, p.x};
    read.box = BoxAround(read.code.position);
    reads.push_back(std::move(read));
  }
  return reads;
}

}  // namespace tamrix::media::detail
