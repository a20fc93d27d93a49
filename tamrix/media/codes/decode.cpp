#include "tamrix/media/decode.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "tamrix/media/codes/code_reader.hpp"
#include "tamrix/media/codes/code_search.hpp"
#include "tamrix/media/codes/ean_evidence.hpp"
#include "tamrix/media/codes/luminance.hpp"

namespace tamrix::media {
namespace {

using detail::CodeRead;
using detail::LumImage;

bool overlaps(const detail::Box& a, const detail::Box& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

// The reads our own checks of the picture bear out (detail::EvidenceHolds). A read of the same
// code over a box already borne out is not checked again.
std::vector<CodeRead> borneOut(LumImage img, std::vector<CodeRead> reads) {
  std::vector<CodeRead> kept;
  for (CodeRead& r : reads) {
    const bool known = std::any_of(kept.begin(), kept.end(),
                                   [&](const CodeRead& k) { return k.code == r.code && overlaps(k.box, r.box); });
    if (known || detail::EvidenceHolds(img, r)) kept.push_back(std::move(r));
  }
  return kept;
}

// Twice the squared distance of the box's centre from the picture's centre.
std::int64_t offCentre(const detail::Box& b, int w, int h) {
  const std::int64_t dx = std::int64_t(b.x0) + b.x1 - w, dy = std::int64_t(b.y0) + b.y1 - h;
  return dx * dx + dy * dy;
}

// The one code a single answer gives of several: a QR code before a one-dimensional one, then
// the code nearest the picture's centre, then the larger.
const CodeRead& chosen(const std::vector<CodeRead>& reads, int w, int h) {
  const auto area = [](const detail::Box& b) { return std::int64_t(b.x1 - b.x0 + 1) * (b.y1 - b.y0 + 1); };
  return *std::min_element(reads.begin(), reads.end(), [&](const CodeRead& a, const CodeRead& b) {
    const bool qa = a.code.format == CodeFormat::kQRCode, qb = b.code.format == CodeFormat::kQRCode;
    if (qa != qb) return qa;
    const std::int64_t da = offCentre(a.box, w, h), db = offCentre(b.box, w, h);
    if (da != db) return da < db;
    return area(a.box) > area(b.box);
  });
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
  if (options.effort == DecodeEffort::kSpecified) {
    if (ean) return std::move(ean->code);
    return Fail(ean.error());
  }
  // The thorough effort returns an EAN/UPC text only when the picture bears it out.
  const LumImage img{lum, w, h};
  if (ean && detail::EvidenceHolds(img, *ean)) return std::move(ean->code);
  for (const auto& search : detail::ThoroughSearches(1)) {
    const std::vector<CodeRead> reads = detail::Reconcile(borneOut(img, search.run(img)));
    if (!reads.empty()) return chosen(reads, w, h).code;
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
    for (const auto& search : detail::ThoroughSearches(255)) {
      for (CodeRead& r : search.run(img)) reads.push_back(std::move(r));
    }
    reads = borneOut(img, std::move(reads));
  }
  std::vector<DecodedCode> codes;
  for (CodeRead& r : detail::Reconcile(std::move(reads))) codes.push_back(std::move(r.code));
  return codes;
}

}  // namespace tamrix::media
