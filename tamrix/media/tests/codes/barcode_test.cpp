// Code 128 generation (code sets, check symbol, scaling, errors) and one-dimensional recognition
// (the rows scanned, the passes, the luminance image).
#include "tamrix/media/barcode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tamrix/media/codes/code128.hpp"
#include "tamrix/media/codes/code_reader.hpp"
#include "tamrix/media/codes/luminance.hpp"
#include "tamrix/media/qrcode.hpp"

namespace {

using tamrix::media::Canvas;
using tamrix::media::Color;
using tamrix::media::Context;
using tamrix::media::DecodeAll;
using tamrix::media::DecodeBarcode;
using tamrix::media::GenerateBarcode;
using tamrix::media::GenerateQRCode;
using namespace tamrix::media::detail;

constexpr Color kBlack{0, 0, 0, 255};
constexpr Color kWhite{255, 255, 255, 255};

// Code 128's function characters have no ASCII code, so in the input text these four characters
// stand for them. Each takes two bytes in UTF-8 but counts as one symbol.
const std::string kFnc1 = "\u00f1", kFnc2 = "\u00f2", kFnc3 = "\u00f3", kFnc4 = "\u00f4";

// Computes the check symbol apart from the code under test: the start symbol counts once and the
// symbol at index i counts i times, modulo 103. For "1234" that is 105 + 1*12 + 2*34 = 185, giving
// 82. The list must hold at least the start symbol.
int check(const std::vector<int>& v) {
  long long sum = v[0];
  for (std::size_t i = 1; i < v.size(); ++i) sum += (long long)i * v[i];
  return int(sum % 103);
}

// The expected symbols: `data` (start and code changes included), then check and stop.
std::vector<int> withCheck(std::vector<int> data) {
  // The check symbol is worked out before the stop is added, because the stop is not part of the
  // sum.
  data.push_back(check(data));
  data.push_back(kCode128Stop);
  return data;
}

TEST(Code128Table, PatternsAreElevenModulesAndDistinct) {
  std::vector<std::string> rows;
  for (int v = 0; v <= 106; ++v) {
    int sum = 0;
    // Widths come as digit characters, so subtracting '0' gives the modules of each bar or space.
    // Every symbol totals 11 except the stop, 106, which has an extra closing bar and totals 13.
    for (char c : Code128Widths(v)) sum += c - '0';
    EXPECT_EQ(sum, v == 106 ? 13 : 11) << v;
    const auto m = Code128Modules({v});
    rows.emplace_back(m.begin(), m.end());
    EXPECT_TRUE(m.front()) << v;   // a pattern opens with a bar
    EXPECT_FALSE(m.back() && v != 106) << v;  // and closes with a space, except the stop
  }
  // Sorting puts equal patterns side by side, so one pass over neighbours proves that all 107
  // differ.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(std::adjacent_find(rows.begin(), rows.end()), rows.end());
  const auto stop = Code128Modules({106});
  // The length is given because the literal contains zero bytes; without it the string would end
  // at the first space module.
  EXPECT_EQ(std::string(stop.begin(), stop.end()), std::string("\1\1\0\0\0\1\1\1\0\1\0\1\1", 13));
}

TEST(Code128Symbols, CodeSetChoice) {
  struct Case {
    std::string text;
    std::vector<int> data;  // start, data and code changes
  };
  // Set C packs two digits into a symbol, so "1234" becomes 12 and 34. Set B uses the character
  // code minus 32 ('A' is 65, so 33), and set A does the same for shared characters but adds 64 to
  // controls (tab is 9, so 73). In "12345" the odd last digit forces a change to B, where '5' is
  // 21.
  const std::vector<Case> cases = {
      {"1234", {kCode128StartC, 12, 34}},
      {"123", {kCode128StartB, 17, 18, 19}},  // three digits are too few for code set C
      {"12345", {kCode128StartC, 12, 34, kCode128CodeB, 21}},
      {"A1234", {kCode128StartB, 33, kCode128CodeC, 12, 34}},
      {"A123", {kCode128StartB, 33, 17, 18, 19}},
      {"AB\t", {kCode128StartA, 33, 34, 73}},  // the first non-shared character is a control
      {"ABc", {kCode128StartB, 33, 34, 67}},
      {"\tcd", {kCode128StartA, 73, kCode128CodeB, 67, 68}},
      {"a\tb", {kCode128StartB, 65, kCode128CodeA, 73, kCode128CodeB, 66}},
      // Once in code set A it stays for characters A and B share.
      {"\tAB", {kCode128StartA, 73, 33, 34}},
      // In code set C an FNC1 at an even offset stretches the look-ahead.
      {kFnc1 + "0112", {kCode128StartC, 102, 1, 12}},
      {"12" + kFnc1 + "34", {kCode128StartC, 12, 102, 34}},
      {"1" + kFnc1 + "234", {kCode128StartB, 17, 102, 18, 19, 20}},
      {"1" + kFnc1 + "2345", {kCode128StartB, 17, kCode128CodeC, 102, 23, 45}},
      {kFnc1 + "123", {kCode128StartB, 102, 17, 18, 19}},
      // Function characters in code sets A and B.
      {"a" + kFnc2 + kFnc3 + kFnc4, {kCode128StartB, 65, 97, 96, 100}},
      {"\t" + kFnc4, {kCode128StartA, 73, 101}},
      {"\x7f", {kCode128StartB, 95}},
      {std::string("\0", 1), {kCode128StartA, 64}},
  };
  for (const auto& c : cases) {
    auto got = Code128Symbols(c.text);
    ASSERT_TRUE(got.has_value()) << c.text;
    // The table lists only start, data and code changes; the helper adds check and stop, so a
    // wrong check symbol fails here too.
    EXPECT_EQ(*got, withCheck(c.data)) << c.text;
  }
}

TEST(Code128Symbols, Errors) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", "content length should be between 1 and 80 runes but got 0"},
      {std::string(81, 'a'), "content length should be between 1 and 80 runes but got 81"},
      // Characters count, not bytes: 81 two-byte characters.
      {[] {
         std::string s;
         for (int i = 0; i < 81; ++i) s += "é";
         return s;
       }(),
       "content length should be between 1 and 80 runes but got 81"},
      {"caf\u00e9", "\"caf\u00e9\" could not be encoded"},
      {"条码", "\"条码\" could not be encoded"},
      {"ab\xff", "\"ab\xff\" could not be encoded"},
  };
  for (const auto& c : cases) {
    auto got = Code128Symbols(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error().message(), c.error);
    // The generator must pass on the encoder's message unchanged rather than wrap it in one of its
    // own.
    auto img = GenerateBarcode(c.text, 500, 10);
    ASSERT_FALSE(img.has_value());
    EXPECT_EQ(img.error().message(), c.error);
  }
  // Eighty characters is the longest text accepted, one below the failing case above.
  EXPECT_TRUE(Code128Symbols(std::string(80, 'a')).has_value());
}

// The module row of `c`: for each column of row 0, whether it is black.
std::vector<bool> columns(const Canvas& c) {
  std::vector<bool> out;
  out.reserve(std::size_t(c.Width()));
  // Bars run the full height, so the top row alone describes the whole code.
  for (int x = 0; x < c.Width(); ++x) out.push_back(c.dc.pixel(x, 0) == kBlack);
  return out;
}

TEST(GenerateBarcode, ScalingFactorOffsetAndMargins) {
  const auto symbols = Code128Symbols("1234");
  ASSERT_TRUE(symbols.has_value());
  const std::vector<bool> modules = Code128Modules(*symbols);
  // Start, 12, 34 and check take 11 modules each and the stop 13: 4 * 11 + 13 = 57.
  ASSERT_EQ(modules.size(), 57u);

  struct Case {
    int width, factor, offset;
  };
  // The factor is the width divided by 57, rounded down, and the offset is half of what is left,
  // also rounded down. For 200: factor 3 uses 171 columns, 29 remain, offset 14. For 58 the single
  // spare column goes to the right.
  for (const Case& c : std::vector<Case>{{57, 1, 0}, {200, 3, 14}, {58, 1, 0}, {59, 1, 1}, {114, 2, 0}, {120, 2, 3}}) {
    auto img = GenerateBarcode("1234", c.width, 7);
    ASSERT_TRUE(img.has_value()) << c.width;
    ASSERT_EQ(img->Width(), c.width);
    ASSERT_EQ(img->Height(), 7);
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const Color p = img->dc.pixel(x, y);
        // The left margin needs its own case because division rounds towards zero: at width 200,
        // column 13 would give -1 / 3 = 0 and count as the first bar.
        const int m = x < c.offset ? -1 : (x - c.offset) / c.factor;
        const bool bar = m >= 0 && m < 57 && modules[std::size_t(m)];
        ASSERT_EQ(p, bar ? kBlack : kWhite) << "width " << c.width << " at " << x << "," << y;
      }
    }
  }
  // Width 57: the bars touch both edges. Width 200: 14 white columns left, 15 right.
  const auto tight = columns(*GenerateBarcode("1234", 57, 1));
  EXPECT_TRUE(tight.front());
  EXPECT_TRUE(tight.back());
  const auto wide = columns(*GenerateBarcode("1234", 200, 1));
  EXPECT_FALSE(wide[13]);
  EXPECT_TRUE(wide[14]);
  // 14 + 171 - 1 = 184 is the last column of the stop's closing bar.
  EXPECT_TRUE(wide[184]);
  for (int x = 185; x < 200; ++x) EXPECT_FALSE(wide[std::size_t(x)]) << x;

  // One pixel less than the 57 modules is an error, since a module cannot be narrower than one
  // pixel.
  auto small = GenerateBarcode("1234", 56, 10);
  ASSERT_FALSE(small.has_value());
  EXPECT_EQ(small.error().message(), "can not scale barcode to an image smaller than 57x1");
}

TEST(GenerateBarcode, FreshCanvas) {
  auto img = GenerateBarcode("abc", 300, 20);
  ASSERT_TRUE(img.has_value());
  EXPECT_TRUE(img->bgColor.empty());
  EXPECT_TRUE(img->lastColor.empty());
  EXPECT_EQ(img->lastFont, nullptr);
  // A width of 40000 is refused, although it is far more than the code needs.
  EXPECT_FALSE(GenerateBarcode("abc", 40000, 20).has_value());
}

// Half-open range: `to` is left out. A zero byte is kept, because the string carries its own
// length. The round trip uses two halves of 64, since all 128 characters would pass the limit of
// 80.
std::string allAscii(int from, int to) {
  std::string s;
  for (int c = from; c < to; ++c) s += char(c);
  return s;
}

TEST(BarcodeRoundTrip, TextsComeBack) {
  const std::vector<std::string> texts = {
      "1234",
      "123",
      "Hello, World!",
      "AB\tc",
      "\tcd",
      "0123456789012345678901",
      "abc123456def",
      allAscii(0, 64),
      allAscii(64, 128),
      std::string(80, 'z'),
  };
  for (const auto& t : texts) {
    // The 80 letters need 82 * 11 + 13 = 915 modules, so 1200 columns hold them at one pixel per
    // module with white margins on both sides.
    auto img = GenerateBarcode(t, 1200, 60);
    ASSERT_TRUE(img.has_value()) << t;
    EXPECT_EQ(DecodeBarcode(*img).value_or("<failed>"), t);
    EXPECT_EQ(DecodeAll(*img).value_or("<failed>"), t);
  }
}

TEST(BarcodeRoundTrip, FunctionCharactersAreNotInTheText) {
  auto img = GenerateBarcode(kFnc1 + "0112345678901231" + kFnc1 + "10ABC", 600, 40);
  ASSERT_TRUE(img.has_value());
  // FNC1 is dropped both at the start and in the middle, with no separator left in its place.
  EXPECT_EQ(DecodeAll(*img).value_or("<failed>"), "011234567890123110ABC");
  img = GenerateBarcode("AB" + kFnc2 + "CD" + kFnc3, 600, 40);
  EXPECT_EQ(DecodeAll(*img).value_or("<failed>"), "ABCD");
  // FNC4 reaches the upper half of ISO 8859-1: once for one character, twice for all that follow.
  img = GenerateBarcode("a" + kFnc4 + "Ab", 600, 40);
  // 'A' is 65, and FNC4 adds 128, giving 193 or U+00C1; the 'b' after it is back to normal.
  EXPECT_EQ(DecodeAll(*img).value_or("<failed>"), "a\u00c1b");
  img = GenerateBarcode(kFnc4 + kFnc4 + "AB", 600, 40);
  EXPECT_EQ(DecodeAll(*img).value_or("<failed>"), "\u00c1\u00c2");
}

TEST(ScanRows, FifteenRowsOutwardFromTheMiddle) {
  EXPECT_EQ(ScanRows(320),
            (std::vector<int>{160, 150, 170, 140, 180, 130, 190, 120, 200, 110, 210, 100, 220, 90, 230}));
  // Rows that would fall outside a small image are left out, so a height of 5 gives each of its
  // rows once and a height of 1 gives just row 0.
  EXPECT_EQ(ScanRows(5), (std::vector<int>{2, 1, 3, 0, 4}));
  EXPECT_EQ(ScanRows(1), (std::vector<int>{0}));
  EXPECT_TRUE(ScanRows(0).empty());
}

// A white canvas with the Code 128 of `text` drawn over rows [top, top + rows).
Canvas withBarcodeRows(int width, int height, int top, int rows, const std::string& text) {
  Canvas c{Context(width, height)};
  c.dc.setColor(kWhite);
  c.dc.clear();
  // One row is generated and then copied to each target row. The result is used unchecked, so
  // `text` must be encodable and fit `width`, and the target rows must lie inside the canvas.
  auto code = GenerateBarcode(text, width, 1);
  for (int y = top; y < top + rows; ++y) {
    for (int x = 0; x < width; ++x) c.dc.setPixel(x, y, code->dc.pixel(x, 0));
  }
  return c;
}

TEST(DecodeBarcode, OnlyTheScanRowsAreRead) {
  // Height 320: step 10, middle 160; the rows read are 90..230 in steps of 10.
  for (int row : {160, 170, 150, 230, 90}) {
    EXPECT_EQ(DecodeBarcode(withBarcodeRows(400, 320, row, 1, "row")).value_or("<failed>"), "row") << row;
  }
  // Rows just beside a scanned one (161), just past either end (231, 89) and at the image's edges
  // (0, 319) are all missed, because each barcode here is one pixel high.
  for (int row : {161, 231, 240, 89, 80, 0, 319}) {
    auto r = DecodeBarcode(withBarcodeRows(400, 320, row, 1, "row"));
    ASSERT_FALSE(r.has_value()) << row;
    EXPECT_EQ(r.error().message(), "NotFoundException");
  }
  // A barcode filling the top or the bottom quarter of a tall image is not found.
  EXPECT_FALSE(DecodeBarcode(withBarcodeRows(400, 800, 0, 200, "top")).has_value());
  EXPECT_FALSE(DecodeBarcode(withBarcodeRows(400, 800, 600, 200, "bottom")).has_value());
  // Rows 300 to 499 contain the middle row, 400, which is the first one scanned.
  EXPECT_EQ(DecodeBarcode(withBarcodeRows(400, 800, 300, 200, "mid")).value_or("<failed>"), "mid");
}

TEST(DecodeBarcode, RotatedBarcodeIsNotFound) {
  auto img = GenerateBarcode("turned", 300, 300);
  ASSERT_TRUE(img.has_value());
  // The upright code must be readable first, so that the failure below can only come from turning
  // it.
  ASSERT_EQ(DecodeBarcode(*img).value_or("<failed>"), "turned");
  Canvas turned{Context(300, 300)};
  for (int y = 0; y < 300; ++y) {
    // Swapping x and y makes the bars horizontal. Every row is then a single colour from end to
    // end and holds no pattern to read.
    for (int x = 0; x < 300; ++x) turned.dc.setPixel(x, y, img->dc.pixel(y, x));
  }
  auto r = DecodeBarcode(turned);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "NotFoundException");
}

TEST(DecodeBarcode, MirroredBarcodeIsReadRightToLeft) {
  for (const std::string text : {"mirror", "0123456789"}) {
    auto img = GenerateBarcode(text, 300, 40);
    ASSERT_TRUE(img.has_value());
    Canvas mirrored{Context(300, 40)};
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 300; ++x) mirrored.dc.setPixel(299 - x, y, img->dc.pixel(x, y));
    }
    // The text must come back in its normal order, not reversed, even though the bars run from
    // right to left.
    EXPECT_EQ(DecodeBarcode(mirrored).value_or("<failed>"), text);
  }
}

TEST(DecodeAll, QrCodeWinsOverABarcode) {
  Canvas c = withBarcodeRows(600, 400, 150, 100, "bars");
  // The barcode fills rows 150 to 249, which include the middle row 200. The QR code is drawn at
  // (450, 10), and the barcode must stay readable beside it for the comparison to mean anything.
  auto qr = GenerateQRCode("square", -4);
  ASSERT_TRUE(qr.has_value());
  for (int y = 0; y < qr->Height(); ++y) {
    for (int x = 0; x < qr->Width(); ++x) c.dc.setPixel(x + 450, y + 10, qr->dc.pixel(x, y));
  }
  EXPECT_EQ(DecodeBarcode(c).value_or("<failed>"), "bars");
  // Both codes are readable in this image, so the result shows which kind takes precedence.
  EXPECT_EQ(DecodeAll(c).value_or("<failed>"), "square");
}

TEST(DecodeAll, NothingFound) {
  Canvas blank{Context(200, 100)};
  Canvas noise{Context(64, 64)};
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      // A fixed formula instead of random numbers, so each run sees the same grey pixels: (5, 1)
      // gives 276 % 256 = 20.
      const auto v = std::uint8_t((x * 37 + y * 91) % 256);
      noise.dc.setPixel(x, y, {v, v, v, 255});
    }
  }
  for (const Canvas* c : {&blank, &noise}) {
    auto r = DecodeAll(*c);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "NotFoundException");
  }
}

TEST(Luminance, BlendsOverWhite) {
  // Against the definition on 16-bit channels, for every alpha and a spread of colours.
  Canvas c{Context(256, 64)};
  for (int a = 0; a < 256; ++a) {
    for (int k = 0; k < 64; ++k) {
      // Each channel is scaled by a / 63 from a value of at most 63, so it never exceeds the
      // alpha, as premultiplied colour requires.
      const auto r = std::uint8_t(a * k / 63), g = std::uint8_t(a * ((k * 7) % 64) / 63),
                 b = std::uint8_t(a * ((k * 13) % 64) / 63);
      c.dc.setPixel(a, k, {r, g, b, std::uint8_t(a)});
    }
  }
  const auto lum = LuminanceOf(c);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 256; ++x) {
      const Color p = c.dc.pixel(x, y);
      // Multiplying by 257 widens 8 bits to 16 exactly: 255 becomes 65535.
      const long long r = p.r * 257LL, g = p.g * 257LL, b = p.b * 257LL, a = p.a * 257LL;
      // Green counts twice. For white the sum is 4 * 65535 = 262140, which the divisor maps back
      // to 255.
      const long long l = (r + 2 * g + b) * 255 / 262140;
      // A fully transparent pixel gives 255 and an opaque one gives `l`. Black at alpha 128 gives
      // (65535 - 32896) * 255 / 65535 = 127.
      const long long want = (l * a + (65535 - a) * 255) / 65535;
      ASSERT_EQ(lum[std::size_t(y) * 256 + std::size_t(x)], want) << x << "," << y;
    }
  }
}

TEST(ThresholdRow, SharpensAndSkipsFlatRows) {
  std::vector<std::uint8_t> out;
  // A flat row has no second peak of any height: it thresholds to white.
  const std::vector<std::uint8_t> flat(100, 128);
  ASSERT_TRUE(ThresholdRow(flat, out));
  EXPECT_EQ(out, std::vector<std::uint8_t>(100, 255));
  // Peaks two buckets apart (luminances 96 and 112) are too close.
  std::vector<std::uint8_t> close(100, 96);
  // Every second pixel changes, so both luminances get 50 pixels and form equally high peaks.
  for (int i = 0; i < 100; i += 2) close[std::size_t(i)] = 112;
  EXPECT_FALSE(ThresholdRow(close, out));

  std::vector<std::uint8_t> bars = {0, 0, 255, 255, 0, 255, 0, 0, 0, 255};
  ASSERT_TRUE(ThresholdRow(bars, out));
  // The first and last pixels are white whatever their luminance.
  EXPECT_EQ(out, (std::vector<std::uint8_t>{255, 0, 255, 255, 0, 255, 0, 0, 0, 255}));
  // With two pixels there is none with neighbours on both sides, and the ends are not forced to
  // white: the dark first pixel stays 0. `out` also has to shrink from ten entries to two.
  const std::vector<std::uint8_t> two = {0, 250};
  ASSERT_TRUE(ThresholdRow(two, out));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 255}));
}

}  // namespace
