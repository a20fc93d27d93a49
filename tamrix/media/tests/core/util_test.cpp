// Colour strings: parsing, random colour strings, SetColor on a canvas.
#include "tamrix/media/util.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "tamrix/media/canvas.hpp"

namespace tamrix::media {
namespace {

// Checks colour strings from reading them to using them on a canvas. A table of strings with
// expected channels pins down which forms parse, and rejected input must come back as Color{} with
// zero alpha. The random-string tests lean on that parser to read the generated values back, so a
// parsing fault can fail them too. The canvas tests then follow a string through New and SetColor
// into the recorded fields, the current colour and the pixels.
struct ParseCase {
  std::string in;
  Color want;
};

class ParseColorTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseColorTest, GivesChannels) {
  const auto& p = GetParam();
  const Color got = ParseColor(p.in);
  EXPECT_EQ(got.r, p.want.r) << p.in;
  EXPECT_EQ(got.g, p.want.g) << p.in;
  EXPECT_EQ(got.b, p.want.b) << p.in;
  EXPECT_EQ(got.a, p.want.a) << p.in;
}

// Short forms double each digit, so "#1234" gives 0x11, 0x22, 0x33, 0x44, and forms without alpha
// digits get 255. "-12" has the length of a short form, so its characters must be checked as well
// as its length.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseColorTest,
    ::testing::Values(ParseCase{"#FFF", {255, 255, 255, 255}}, ParseCase{"fff", {255, 255, 255, 255}},
                      ParseCase{"FFFFFF", {255, 255, 255, 255}}, ParseCase{"#1234", {0x11, 0x22, 0x33, 0x44}},
                      ParseCase{"#0a1B2c3D", {0x0A, 0x1B, 0x2C, 0x3D}}, ParseCase{"#ff000080", {0xFF, 0, 0, 0x80}},
                      ParseCase{"#F00", {255, 0, 0, 255}}, ParseCase{"#abcdef", {0xAB, 0xCD, 0xEF, 255}},
                      ParseCase{"#000", {0, 0, 0, 255}},
        // invalid: transparent black
                      ParseCase{"", {}}, ParseCase{"#", {}}, ParseCase{"##FFF", {}}, ParseCase{" #FFF", {}},
                      ParseCase{"#FFF ", {}}, ParseCase{"#FFFFF", {}}, ParseCase{"#GGGGGG", {}},
                      ParseCase{"FFFFFF\n", {}}, ParseCase{"#F", {}}, ParseCase{"#FF", {}}, ParseCase{"#FFFFFFF", {}},
                      ParseCase{"#FFFFFFFFF", {}}, ParseCase{"#FFFFFFFFFFFFFFFF0", {}}, ParseCase{"#ÄÄÄ", {}},
                      ParseCase{"0xFFF", {}}, ParseCase{"-12", {}}));

TEST(RandColorTest, NineUpperCaseCharactersWithAlphaInRange) {
  for (int i = 0; i < 2000; ++i) {
    const std::string s = RandColor();
    ASSERT_EQ(s.size(), 9u) << s;
    ASSERT_EQ(s[0], '#') << s;
    for (std::size_t k = 1; k < s.size(); ++k)
      ASSERT_TRUE(std::isdigit((unsigned char)s[k]) || (s[k] >= 'A' && s[k] <= 'F')) << s;
    // A string that failed to parse would have alpha 0, so the alpha check catches that too.
    const Color c = ParseColor(s);
    ASSERT_GE(c.a, 0x69) << s;
  }
}

// Exact end values are expected of random draws; with even draws, 20000 samples make missing one
// of 256 values vanishingly unlikely.
TEST(RandColorTest, CoversTheChannelRanges) {
  int minA = 255, maxA = 0, minR = 255, maxR = 0;
  for (int i = 0; i < 20000; ++i) {
    const Color c = ParseColor(RandColor());
    minA = std::min<int>(minA, c.a), maxA = std::max<int>(maxA, c.a);
    minR = std::min<int>(minR, c.r), maxR = std::max<int>(maxR, c.r);
  }
  EXPECT_EQ(minA, 0x69);
  EXPECT_EQ(maxA, 0xFF);
  EXPECT_EQ(minR, 0);
  EXPECT_EQ(maxR, 255);
}

TEST(SetColorTest, RecordsStringAndMakesColourCurrent) {
  Canvas c = New(4, 4, "#F00");
  EXPECT_EQ(c.bgColor, "#F00");
  SetColor(c, "#00ff0080");
  EXPECT_EQ(c.lastColor, "#00ff0080");
  // SetColor replaces lastColor only; the background string from New must survive it.
  EXPECT_EQ(c.bgColor, "#F00");
  EXPECT_EQ(c.dc.color(), (Color{0, 255, 0, 0x80}));
}

TEST(SetColorTest, InvalidStringMakesDrawingTransparentAndIsStillRecorded) {
  Canvas c = New(4, 4);
  SetColor(c, "#GGG");
  EXPECT_EQ(c.lastColor, "#GGG");
  EXPECT_EQ(c.dc.color(), Color{});
  c.dc.clear();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(c.dc.pixel(x, y), Color{});
}

TEST(SetColorTest, NewWithBackgroundFillsEveryPixel) {
  for (const char* bg : {"#F00", "#FF0000", "f00"}) {
    Canvas c = New(3, 2, bg);
    // The string is kept as given, neither expanded nor prefixed with '#', though all three
    // spellings paint the same red.
    EXPECT_EQ(c.bgColor, bg);
    EXPECT_EQ(c.lastColor, bg);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(c.dc.pixel(x, y), (Color{255, 0, 0, 255})) << bg;
  }
}

}  // namespace
}  // namespace tamrix::media
