/*
 * Converts between a byte string and a square black-on-white symbol image. Generation splits the
 * bytes into segments, tries the version groups in table order until one holds them, then picks a
 * pixel side and paints the modules row by row. Reading reduces the canvas to luminance values and
 * hands them to the reader. The two directions share no state.
 */
#include "tamrix/media/qrcode.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <qrcodegen/qrcodegen.hpp>

#include "tamrix/media/detail/code_reader.hpp"
#include "tamrix/media/detail/luminance.hpp"
#include "tamrix/media/detail/qr_segments.hpp"

namespace tamrix::media {
namespace {

using qrcodegen::QrCode;
using qrcodegen::QrSegment;

using detail::QrClass;
using detail::QrSegmentSpan;
using detail::QrVersionGroup;

// The numeric and alphanumeric factories take a C string, so the slice is copied to get its
// terminating null; bytes go in with an explicit length and may contain zeros.
QrSegment toQrSegment(const QrSegmentSpan& s, std::string_view data) {
  const std::string_view part = data.substr(s.begin, s.length);
  switch (s.cls) {
    case QrClass::Numeric: return QrSegment::makeNumeric(std::string(part).c_str());
    case QrClass::Alphanumeric: return QrSegment::makeAlphanumeric(std::string(part).c_str());
    case QrClass::Byte: break;
  }
  return QrSegment::makeBytes(std::vector<std::uint8_t>(part.begin(), part.end()));
}

Result<QrCode> encode(std::string_view data) {
  for (const QrVersionGroup& g : detail::kQrVersionGroups) {
    // Compares addresses, which works only while g is a reference into the table; a copy would
    // never match.
    const bool last = &g == &detail::kQrVersionGroups.back();
    const std::vector<QrSegmentSpan> segs = detail::QrSegmentsFor(g, data);
    if (segs.empty()) {
      // The next group counts characters in wider fields.
      if (last) return Fail(ErrorCode::kTooLarge, "length too long to be represented");
      continue;
    }
    std::vector<QrSegment> qsegs;
    qsegs.reserve(segs.size());
    for (const QrSegmentSpan& s : segs) qsegs.push_back(toQrSegment(s, data));
    try {
      // Mask -1 lets the library choose the mask, and false keeps the level at MEDIUM even when a
      // higher one would fit.
      return QrCode::encodeSegments(qsegs, QrCode::Ecc::MEDIUM, g.minVersion, g.maxVersion, -1, false);
    } catch (const qrcodegen::data_too_long&) {
      // The next group has wider count fields and larger versions.
    }
  }
  return Fail(ErrorCode::kTooLarge, "content too long to encode");
}

}  // namespace

Result<Canvas> GenerateQRCode(std::string_view content, int size) {
  if (content.empty()) return Fail(ErrorCode::kInvalidArgument, "no data to encode");
  auto qr = encode(content);
  if (!qr) return Fail(qr.error());

  constexpr int kQuiet = 4;
  const int modules = qr->getSize();
  const int s = modules + 2 * kQuiet;
  // Widened before the negation, so the smallest int does not overflow. With 21 modules s is 29:
  // size -3 gives 87 pixels, size 10 is raised to 29.
  long long side = size < 0 ? -static_cast<long long>(size) * s : size;
  if (side < s) side = s;
  if (side > Context::kMaxSide) {
    return Fail(ErrorCode::kTooLarge, fmt::format("qr code image of {}x{} pixels is too large", side, side));
  }
  const int n = static_cast<int>(side);

  // Module index of every pixel column (and row): floor(x * (S / N)), then shifted so that the
  // quiet zone maps outside the symbol.
  const double ratio = static_cast<double>(s) / static_cast<double>(n);
  std::vector<int> moduleAt(static_cast<std::size_t>(n));
  // With s 29 and n 58 the ratio is 0.5: pixel 7 gives -1 (quiet zone), pixel 8 gives module 0.
  for (int x = 0; x < n; ++x) moduleAt[std::size_t(x)] = static_cast<int>(x * ratio) - kQuiet;

  Context ctx(n, n);
  auto px = ctx.writePixels();
  std::uint8_t* base = px.data();
  const std::size_t stride = static_cast<std::size_t>(px.stride());
  const std::size_t rowBytes = std::size_t(n) * 4;
  std::uint8_t black[4];
  black[Context::kR] = black[Context::kG] = black[Context::kB] = 0;
  black[Context::kA] = 255;

  // Pixel rows showing the same module row are equal: draw the first, copy it to the others.
  int drawnModule = -2;
  // Still null for the first row, which cannot take the copy branch because no row maps to -2.
  const std::uint8_t* drawnRow = nullptr;
  std::vector<bool> dark(static_cast<std::size_t>(modules));
  for (int y = 0; y < n; ++y) {
    std::uint8_t* row = base + std::size_t(y) * stride;
    int my = moduleAt[std::size_t(y)];
    // Both quiet zones fold to -1, so their adjacent rows count as equal and are copied.
    if (my < 0 || my >= modules) my = -1;
    if (my == drawnModule) {
      std::memcpy(row, drawnRow, rowBytes);
      continue;
    }
    std::memset(row, 255, rowBytes);
    if (my >= 0) {
      for (int mx = 0; mx < modules; ++mx) dark[std::size_t(mx)] = qr->getModule(mx, my);
      for (int x = 0; x < n; ++x) {
        const int mx = moduleAt[std::size_t(x)];
        if (mx >= 0 && mx < modules && dark[std::size_t(mx)]) std::memcpy(row + std::size_t(x) * 4, black, 4);
      }
    }
    drawnModule = my;
    drawnRow = row;
  }
  return Canvas(std::move(ctx));
}

Result<std::string> DecodeQRCode(const Canvas& c) {
  const std::vector<std::uint8_t> lum = detail::LuminanceOf(c);
  return detail::ReadQRCode(lum, c.Width(), c.Height());
}

}  // namespace tamrix::media
