// QR code generation (segments, version choice, sizing, errors) and recognition.
#include "tamrix/media/qrcode.hpp"

#include <gtest/gtest.h>
#include <qrcodegen/qrcodegen.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tamrix/media/barcode.hpp"
#include "tamrix/media/codes/qr_segments.hpp"

namespace {

using tamrix::media::Canvas;
using tamrix::media::Color;
using tamrix::media::Context;
using tamrix::media::DecodeAll;
using tamrix::media::DecodeQRCode;
using tamrix::media::GenerateQRCode;
using namespace tamrix::media::detail;

constexpr Color kBlack{0, 0, 0, 255};
constexpr Color kWhite{255, 255, 255, 255};

// The symbol's version, read back from the side of a one-pixel-per-module image.
int versionOf(std::string_view text) {
  auto c = GenerateQRCode(text, 0);
  if (!c) return -1;
  return (c->Width() - 25) / 4;
}

std::string repeat(char ch, std::size_t n) { return std::string(n, ch); }

TEST(QrSegments, MergesRunsAndFallsBackToOneSegment) {
  const auto& g1 = kQrVersionGroups[0];
  const auto N = QrClass::Numeric, A = QrClass::Alphanumeric, B = QrClass::Byte;
  struct Case {
    std::string text;
    std::vector<QrSegmentSpan> want;
  };
  const std::vector<Case> cases = {
      {"0123456789", {{N, 0, 10}}},
      // Letters then digits: joining would cost more than keeping the numeric run apart.
      {"HELLO" + repeat('1', 30), {{A, 0, 5}, {N, 5, 30}}},
      // A narrower run is absorbed when that saves bits; the first refusal ends the segment.
      {"HELLO1WORLD", {{A, 0, 11}}},
      {"a" + repeat('7', 12), {{B, 0, 1}, {N, 1, 12}}},
      // A wider run is never absorbed.
      {repeat('7', 12) + "a", {{N, 0, 12}, {B, 12, 1}}},
      // Two segments that take more bits than the whole content as one alphanumeric segment.
      {"1A", {{A, 0, 2}}},
      {"a1a", {{B, 0, 3}}},
  };
  for (const auto& c : cases) EXPECT_EQ(QrSegmentsFor(g1, c.text), c.want) << c.text;
}

TEST(QrSegments, GroupFailsWhenAWeighedSegmentOutgrowsItsCount) {
  const auto N = QrClass::Numeric, B = QrClass::Byte;
  // Every run fits the 8- and 10-bit counts of versions 1-9, but the whole content as one byte
  // segment (301 bytes) does not; versions 10-26 count bytes in 16 bits.
  const std::string text = "a" + repeat('7', 300);
  EXPECT_TRUE(QrSegmentsFor(kQrVersionGroups[0], text).empty());
  EXPECT_EQ(QrSegmentsFor(kQrVersionGroups[1], text), (std::vector<QrSegmentSpan>{{B, 0, 1}, {N, 1, 300}}));
  // The joined pair weighed in merging: 600 alphanumeric characters exceed the 9-bit count.
  EXPECT_TRUE(QrSegmentsFor(kQrVersionGroups[0], "A" + repeat('7', 599)).empty());
}

TEST(QrSegments, CountWidthsDependOnTheGroup) {
  // Joining the 7 digits to "AB" adds 39 alphanumeric bits; a numeric segment of its own costs
  // 4 + 10 + 24 = 38 bits with the 10-bit count of versions 1-9, but 40 and 42 with the wider
  // counts of the larger versions.
  const std::string text = "AB1234567abc";
  const auto N = QrClass::Numeric, A = QrClass::Alphanumeric, B = QrClass::Byte;
  EXPECT_EQ(QrSegmentsFor(kQrVersionGroups[0], text), (std::vector<QrSegmentSpan>{{A, 0, 2}, {N, 2, 7}, {B, 9, 3}}));
  for (const auto& g : {kQrVersionGroups[1], kQrVersionGroups[2]}) {
    EXPECT_EQ(QrSegmentsFor(g, text), (std::vector<QrSegmentSpan>{{A, 0, 9}, {B, 9, 3}}));
  }
}

TEST(QrGenerate, VersionIsTheSmallestThatHoldsTheContent) {
  struct Case {
    std::string text;
    int version;
  };
  const std::vector<Case> cases = {
      {"HELLO", 1},
      {repeat('a', 14), 1},
      {repeat('a', 15), 2},
      {repeat('a', 180), 9},   // the last byte count of 8 bits
      {repeat('a', 181), 10},  // the next group's 16-bit count
      {repeat('a', 1059), 26},
      {repeat('a', 1060), 27},
      {repeat('a', 2331), 40},
      {repeat('7', 5596), 40},
      {repeat('A', 3391), 40},
      // 1044 bits would fit version 8, but versions 1-9 cannot count the content as one segment.
      {"a" + repeat('7', 300), 10},
  };
  for (const auto& c : cases) EXPECT_EQ(versionOf(c.text), c.version) << c.text.substr(0, 20) << " x" << c.text.size();
}

TEST(QrGenerate, Errors) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", "no data to encode"},
      {repeat('a', 2332), "content too long to encode"},
      {repeat('7', 5597), "content too long to encode"},
      {repeat('7', 16384), "length too long to be represented"},
      {repeat('a', 70000), "length too long to be represented"},
      // Runs that fit, but their join (and the whole content) exceeds the 13-bit count.
      {repeat('A', 5000) + repeat('1', 5000), "length too long to be represented"},
  };
  for (const auto& c : cases) {
    auto r = GenerateQRCode(c.text, 256);
    ASSERT_FALSE(r.has_value()) << c.text.size();
    EXPECT_EQ(r.error().message(), c.error) << c.text.size();
  }
}

TEST(QrGenerate, SizingRule) {
  struct Case {
    int size;
    int side;
  };
  // HELLO is version 1: S = 29 modules with the quiet zone.
  const std::vector<Case> cases = {{10, 29}, {0, 29}, {-1, 29}, {-4, 116}, {256, 256}, {29, 29}, {30, 30}};
  auto unit = GenerateQRCode("HELLO", 0);
  ASSERT_TRUE(unit.has_value());
  for (const auto& c : cases) {
    auto img = GenerateQRCode("HELLO", c.size);
    ASSERT_TRUE(img.has_value()) << c.size;
    ASSERT_EQ(img->Width(), c.side) << c.size;
    ASSERT_EQ(img->Height(), c.side) << c.size;
    const double ratio = 29.0 / c.side;
    for (int y = 0; y < c.side; ++y) {
      for (int x = 0; x < c.side; ++x) {
        const Color want = unit->dc.pixel(int(x * ratio), int(y * ratio));
        ASSERT_EQ(img->dc.pixel(x, y), want) << "size " << c.size << " at " << x << "," << y;
      }
    }
  }
}

TEST(QrGenerate, OpaqueBlackAndWhiteWithQuietZone) {
  auto c = GenerateQRCode("HELLO", 0);
  ASSERT_TRUE(c.has_value());
  for (int y = 0; y < 29; ++y) {
    for (int x = 0; x < 29; ++x) {
      const Color p = c->dc.pixel(x, y);
      ASSERT_TRUE(p == kBlack || p == kWhite) << x << "," << y;
      const bool quiet = x < 4 || y < 4 || x >= 25 || y >= 25;
      if (quiet) {
        ASSERT_EQ(p, kWhite) << x << "," << y;
      }
    }
  }
  // The top-left finder pattern: a dark ring of 7 modules around a light ring and a dark centre.
  EXPECT_EQ(c->dc.pixel(4, 4), kBlack);
  EXPECT_EQ(c->dc.pixel(5, 5), kWhite);
  EXPECT_EQ(c->dc.pixel(7, 7), kBlack);
  EXPECT_TRUE(c->bgColor.empty());
  EXPECT_TRUE(c->lastColor.empty());
  EXPECT_EQ(c->lastFont, nullptr);
}

TEST(QrGenerate, SymbolIsTheEncodersOwnWithItsMaskChoice) {
  // The mask is picked by our own scoring; the symbol must be the one the encoder draws when it
  // picks the mask itself, for every version and every class of content (each content below is
  // one segment of one class).
  std::uint32_t seed = 7;
  const auto pick = [&](std::string_view alphabet) {
    seed = seed * 1103515245u + 12345u;
    return alphabet[(seed >> 16) % alphabet.size()];
  };
  struct Content {
    std::string_view alphabet;
    std::size_t maxLength;  // what version 40 holds at level M
  };
  std::vector<bool> versions(41);
  for (const Content& kind : {Content{"abcdefghijklmnopqrstuvwxyz", 2331}, Content{"0123456789", 5596},
                              Content{"ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:", 3391}}) {
    // Lengths about 4% apart: no version is skipped. The last is the most version 40 holds.
    for (std::size_t len = 1;; len += len / 25 + 1) {
      const std::size_t size = std::min(len, kind.maxLength);
      std::string text(size, ' ');
      for (char& ch : text) ch = pick(kind.alphabet);
      std::vector<qrcodegen::QrSegment> segs;
      if (kind.alphabet[0] == 'a') {
        segs.push_back(qrcodegen::QrSegment::makeBytes(std::vector<std::uint8_t>(text.begin(), text.end())));
      } else if (kind.alphabet[0] == '0') {
        segs.push_back(qrcodegen::QrSegment::makeNumeric(text.c_str()));
      } else {
        segs.push_back(qrcodegen::QrSegment::makeAlphanumeric(text.c_str()));
      }
      const auto want = qrcodegen::QrCode::encodeSegments(segs, qrcodegen::QrCode::Ecc::MEDIUM, 1, 40, -1, false);
      auto got = GenerateQRCode(text, 0);
      ASSERT_TRUE(got.has_value()) << text.size() << ": " << got.error().message();
      const int n = want.getSize();
      ASSERT_EQ(got->Width(), n + 8) << text.size();
      versions[std::size_t(want.getVersion())] = true;
      int wrong = 0;
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) wrong += (got->dc.pixel(x + 4, y + 4) == kBlack) != want.getModule(x, y);
      EXPECT_EQ(wrong, 0) << "version " << want.getVersion() << ", mask " << want.getMask() << ", " << text.size()
                          << " characters of " << kind.alphabet;
      if (size == kind.maxLength) break;
    }
  }
  for (int v = 1; v <= 40; ++v) EXPECT_TRUE(versions[std::size_t(v)]) << "version " << v << " not reached";
}

TEST(QrGenerate, ImageTooLargeForACanvasFails) {
  auto r = GenerateQRCode("HELLO", -2000);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "qr code image of 58000x58000 pixels is too large");
  EXPECT_FALSE(GenerateQRCode("HELLO", std::numeric_limits<int>::min()).has_value());
}

TEST(QrRoundTrip, TextsComeBack) {
  const std::vector<std::string> texts = {
      "0123456789",           "HELLO WORLD $%*+-./:",
      "hello, world",         "Mixed Text 12345678901234567890 and more",
      "二维码测试，中文内容", "https://example.com/path?query=1&b=2",
      repeat('x', 1000),      repeat('a', 180),
      repeat('a', 181),       repeat('a', 1059),
      repeat('a', 1060),
  };
  for (const auto& t : texts) {
    auto c = GenerateQRCode(t, -3);
    ASSERT_TRUE(c.has_value()) << t.size();
    auto got = DecodeQRCode(*c);
    ASSERT_TRUE(got.has_value()) << t.substr(0, 20) << " x" << t.size() << ": " << got.error().message();
    EXPECT_EQ(*got, t);
    EXPECT_EQ(DecodeAll(*c).value_or("<failed>"), t);
  }
}

TEST(QrRoundTrip, BytesThatAreNotUtf8ReadAsLatin1) {
  // Without an ECI designator the character set is guessed; bytes that cannot be UTF-8 must not
  // be taken for it (and dropped).
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\xc1\xc2", "\u00c1\u00c2"},
      {"\xc1\xc2"
       "abc",
       "\u00c1\u00c2"
       "abc"},
      {"abc\xc1\xc2", "abc\u00c1\u00c2"},
      {"caf\xe9", "caf\u00e9"},
  };
  for (const auto& [bytes, want] : cases) {
    auto c = GenerateQRCode(bytes, -3);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(DecodeQRCode(*c).value_or("<failed>"), want);
  }
}

// A copy of `c` on a larger canvas whose light pixels are fully transparent.
Canvas onTransparent(const Canvas& c, int margin) {
  Canvas out{Context(c.Width() + 2 * margin, c.Height() + 2 * margin)};
  for (int y = 0; y < c.Height(); ++y) {
    for (int x = 0; x < c.Width(); ++x) {
      if (c.dc.pixel(x, y) == kBlack) out.dc.setPixel(x + margin, y + margin, kBlack);
    }
  }
  return out;
}

TEST(QrDecode, TransparentBackgroundReadsAsWhite) {
  auto c = GenerateQRCode("on glass", -4);
  ASSERT_TRUE(c.has_value());
  const Canvas t = onTransparent(*c, 20);
  EXPECT_EQ(t.dc.pixel(0, 0).a, 0);
  EXPECT_EQ(DecodeQRCode(t).value_or("<failed>"), "on glass");
}

TEST(QrDecode, NothingFound) {
  Canvas blank{Context(300, 200)};
  blank.dc.setColor(kWhite);
  blank.dc.clear();
  for (const Canvas* c : {&blank}) {
    auto r = DecodeQRCode(*c);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "NotFoundException");
  }
  Canvas empty{Context(0, 0)};
  auto r = DecodeQRCode(empty);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "NotFoundException");
}

}  // namespace
