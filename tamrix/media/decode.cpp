#include "tamrix/media/decode.hpp"

#include <functional>
#include <utility>

#include "tamrix/media/detail/code128_edges.hpp"
#include "tamrix/media/detail/code_reader.hpp"
#include "tamrix/media/detail/code_search.hpp"
#include "tamrix/media/detail/edge_scan.hpp"
#include "tamrix/media/detail/luminance.hpp"

namespace tamrix::media {
namespace {

using detail::CodeRead;
using detail::LumImage;

// The further searches of the thorough procedure, cheapest first as measured on photos (the
// reader's full search costs about a third of reading every row both ways). Each returns what it reads,
// not yet reconciled. `maxCodes` bounds how many codes of a kind the full searches look for.
std::vector<std::function<std::vector<CodeRead>(LumImage)>> furtherSearches(int maxCodes) {
  auto full = [maxCodes](LumImage img) { return detail::ReadFullSearch(img.lum, img.width, img.height, maxCodes); };
  return {
      full,
      [](LumImage img) { return detail::ReadEveryRow(img); },
      [full](LumImage img) {
        const std::vector<std::uint8_t> sharp = detail::Sharpened(img);
        return full({sharp, img.width, img.height});
      },
      [full](LumImage img) {
        const std::vector<std::uint8_t> stretched = detail::ContrastStretched(img);
        return full({stretched, img.width, img.height});
      },
      [](LumImage img) {
        std::vector<CodeRead> reads = detail::ReadEdges(img.lum, img.width, img.height);
        for (CodeRead& r : detail::ReadCode128Edges(img)) reads.push_back(std::move(r));
        return reads;
      },
  };
}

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
  if (ean) return std::move(ean->code);
  if (options.effort == DecodeEffort::kSpecified) return Fail(ean.error());

  const LumImage img{lum, w, h};
  for (const auto& search : furtherSearches(1)) {
    const std::vector<CodeRead> reads = detail::Reconcile(search(img));
    if (!reads.empty()) return reads.front().code;
  }
  return Fail(ErrorCode::kNotFound, std::string(detail::kNotFound));
}

std::vector<DecodedCode> DecodeEvery(const Canvas& c, const DecodeOptions& options) {
  const std::vector<std::uint8_t> lum = detail::LuminanceOf(c);
  const int w = c.Width(), h = c.Height();
  std::vector<CodeRead> reads = detail::ReadQRCodes(lum, w, h);
  for (const auto family : {detail::LinearFamily::Code128, detail::LinearFamily::EanUpc}) {
    if (auto r = detail::ReadLinearCode(lum, w, h, family)) reads.push_back(std::move(*r));
  }
  if (options.effort == DecodeEffort::kThorough) {
    const LumImage img{lum, w, h};
    for (const auto& search : furtherSearches(255)) {
      for (CodeRead& r : search(img)) reads.push_back(std::move(r));
    }
  }
  std::vector<DecodedCode> codes;
  for (CodeRead& r : detail::Reconcile(std::move(reads))) codes.push_back(std::move(r.code));
  return codes;
}

}  // namespace tamrix::media
