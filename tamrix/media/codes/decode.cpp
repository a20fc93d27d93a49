/*
 * Turns a canvas into luminance once and hands that buffer to the detail readers, giving back
 * either one code or a list. The single answer tries the default passes in a fixed order and stops
 * at the first success, so effort matters only once QR and Code 128 have both failed. The list
 * gathers reads from every family, and reader errors are dropped there, so an empty list means
 * nothing was read.
 */
#include "tamrix/media/decode.hpp"

#include <utility>

#include "tamrix/media/codes/code_reader.hpp"
#include "tamrix/media/codes/code_search.hpp"
#include "tamrix/media/codes/luminance.hpp"

namespace tamrix::media {
namespace {

using detail::CodeRead;

}  // namespace

std::string_view FormatName(CodeFormat f) {
  switch (f) {
    case CodeFormat::kQRCode: return "QRCode";
    case CodeFormat::kEAN13: return "EAN-13";
    case CodeFormat::kEAN8: return "EAN-8";
    case CodeFormat::kUPCA: return "UPC-A";
    case CodeFormat::kUPCE: return "UPC-E";
    case CodeFormat::kCode128: return "Code128";
  }
  // A value matching no case gives an empty name.
  return "";
}

Result<DecodedCode> DecodeAll(const Canvas& c, const DecodeOptions& options) {
  const std::vector<std::uint8_t> lum = detail::LuminanceOf(c);
  const int w = c.Width(), h = c.Height();
  // The default passes, exactly: the QR reader, then Code 128, then the EAN/UPC family, whose
  // error is the one reported.
  if (auto qr = detail::ReadQRCode(lum, w, h)) return DecodedCode{std::move(*qr), CodeFormat::kQRCode};
  if (auto code128 = detail::ReadLinearCode(lum, w, h, detail::LinearFamily::Code128)) return std::move(code128->code);
  auto ean = detail::ReadLinearCode(lum, w, h, detail::LinearFamily::EanUpc);
  if (options.effort == DecodeEffort::kSpecified) {
    if (ean) return std::move(ean->code);
    return Fail(ean.error());
  }
  // The thorough effort returns an EAN/UPC text only when the picture bears it out.
  if (auto read = detail::ReadThorough({lum, w, h})) return std::move(read->code);
  // The EAN/UPC reader's own error, such as a checksum failure, is not passed on here, unlike in
  // the kSpecified branch.
  return Fail(ErrorCode::kNotFound, std::string(detail::kNotFound));
}

std::vector<DecodedCode> DecodeEvery(const Canvas& c, const DecodeOptions& options) {
  const std::vector<std::uint8_t> lum = detail::LuminanceOf(c);
  const int w = c.Width(), h = c.Height();
  std::vector<CodeRead> reads;
  if (options.effort == DecodeEffort::kThorough) {
    reads = detail::ReadEveryThorough({lum, w, h});
  } else {
    reads = detail::ReadQRCodes(lum, w, h);
    for (const auto family : {detail::LinearFamily::Code128, detail::LinearFamily::EanUpc}) {
      if (auto r = detail::ReadLinearCode(lum, w, h, family)) reads.push_back(std::move(*r));
    }
    // A Code 128 and an EAN/UPC read with boxes at most 4 pixels apart count as one symbol; as
    // their codes differ, both go unless exactly one is marked `first`.
    reads = detail::Reconcile(std::move(reads));
  }
  std::vector<DecodedCode> codes;
  codes.reserve(reads.size());
  for (CodeRead& r : reads) codes.push_back(std::move(r.code));
  return codes;
}

}  // namespace tamrix::media
