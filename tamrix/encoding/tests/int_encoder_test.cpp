/*
 * Checks the encoders through their public functions: which alphabets are refused, what the byte
 * table holds, and that numbers survive writing and reading. The ordered encoder is compared with
 * exact texts, since its digit values follow from byte order, while the shuffled one is checked
 * for being a permutation and for round trips. Error cases compare whole messages, so rewording
 * one in the encoder fails here.
 */
#include "tamrix/encoding/int_encoder.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace tamrix::encoding {
namespace {

TEST(NewIntEncoder, Errors) {
  struct Case {
    std::string digits;
    int radix;
    std::string error;
  } cases[] = {
      {"0123456789", 16, "int encoder digits length is less than radix"},
      {"", 1, "int encoder digits length is less than radix"},
      {"0120", 4, "int encoder digits is repeated: 0120"},
      {"aa", 2, "int encoder digits is repeated: aa"},
  };
  for (const auto& c : cases) {
    auto enc = NewIntEncoder(c.digits, std::uint8_t(c.radix));
    // ASSERT rather than EXPECT, because reading error() from a result that holds a value is
    // undefined.
    ASSERT_FALSE(enc.has_value()) << c.digits;
    EXPECT_EQ(enc.error().message(), c.error) << c.digits;
  }
}

TEST(NewIntEncoder, BytesBeyondRadixAreKeptButNotMapped) {
  auto enc = NewIntEncoder("0123456789abcdef", 10);
  ASSERT_TRUE(enc.has_value());
  EXPECT_EQ(enc->radix(), 10);
  EXPECT_EQ(enc->digits(), "0123456789abcdef");
  EXPECT_EQ(enc->decodeMap('9'), 9);
  for (char c : std::string("abcdef")) EXPECT_EQ(enc->decodeMap(std::uint8_t(c)), -1) << c;

  // A repeat after the first radix bytes is not noticed.
  auto rep = NewIntEncoder("01230", 4);
  ASSERT_TRUE(rep.has_value());
  EXPECT_EQ(rep->decodeMap('0'), 0);

  // Radix 0 maps nothing; radix 255 over 255 distinct bytes maps every one of them.
  auto none = NewIntEncoder("", 0);
  ASSERT_TRUE(none.has_value());
  for (int b = 0; b < 256; ++b) EXPECT_EQ(none->decodeMap(std::uint8_t(b)), -1);
  std::string all;
  // Starting at 1 gives 255 distinct bytes, the most a uint8_t radix can use. Byte b lands at
  // index b - 1, hence 0xFF maps to 254 and byte 0 stays unmapped.
  for (int b = 1; b < 256; ++b) all += char(b);
  auto full = NewIntEncoder(all, 255);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->decodeMap(0xFF), 254);
  EXPECT_EQ(full->decodeMap(0), -1);
}

TEST(OrderedIntEncoder, MapsDigitsCapitalsSmallLettersInOrder) {
  const IntEncoder& enc = OrderedIntEncoder();
  EXPECT_EQ(enc.radix(), 62);
  EXPECT_EQ(enc.digits(), "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(enc.decodeMap('0'), 0);
  EXPECT_EQ(enc.decodeMap('A'), 10);
  // Ten digits and 26 capitals come first: 10 + 26 = 36.
  EXPECT_EQ(enc.decodeMap('a'), 36);
  EXPECT_EQ(enc.decodeMap('z'), 61);
  int mapped = 0;
  for (int b = 0; b < 256; ++b) {
    bool alnum = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    if (alnum) {
      ++mapped;
      EXPECT_GE(enc.decodeMap(std::uint8_t(b)), 0) << b;
    } else {
      EXPECT_EQ(enc.decodeMap(std::uint8_t(b)), -1) << b;
    }
  }
  EXPECT_EQ(mapped, 62);
}

TEST(DefaultIntEncoder, IsAFixedPermutationOtherThanByteOrder) {
  const IntEncoder& def = DefaultIntEncoder();
  const IntEncoder& ord = OrderedIntEncoder();
  EXPECT_EQ(def.radix(), 62);
  ASSERT_EQ(def.digits().size(), 62u);
  EXPECT_NE(def.digits(), ord.digits());
  // Sorting a copy and getting the ordered alphabet back proves that no character is missing,
  // added or repeated.
  std::string sorted = def.digits();
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, ord.digits());
  for (int i = 0; i < 62; ++i) EXPECT_EQ(def.decodeMap(std::uint8_t(def.digits()[std::size_t(i)])), i);
  // The same object every time.
  EXPECT_EQ(&DefaultIntEncoder(), &def);
}

TEST(IntEncoder, AppendAndDecodeRoundTrip) {
  const IntEncoder& ord = OrderedIntEncoder();
  // In base 62, 62 is 1 * 62 + 0, so "10", and 3843 is 61 * 62 + 61, so "zz".
  struct Case {
    std::uint64_t v;
    std::string text;
  } cases[] = {{0, "0"}, {61, "z"}, {62, "10"}, {3843, "zz"}, {UINT64_MAX, "LygHa16AHYF"}};
  for (const auto& c : cases) {
    // The leading "x" shows that AppendInt keeps what the string already holds.
    std::string out = "x";
    ord.AppendInt(out, c.v);
    EXPECT_EQ(out, "x" + c.text);
    auto back = ord.DecodeInt(c.text);
    ASSERT_TRUE(back.has_value()) << c.text;
    EXPECT_EQ(*back, c.v);
  }
  for (std::uint64_t v : {std::uint64_t(0), std::uint64_t(12345678901234567ull), UINT64_MAX}) {
    std::string s;
    DefaultIntEncoder().AppendInt(s, v);
    EXPECT_EQ(DefaultIntEncoder().DecodeInt(s).value(), v);
  }
}

TEST(IntEncoder, DecodeErrors) {
  const IntEncoder& ord = OrderedIntEncoder();
  EXPECT_EQ(ord.DecodeInt("").error().message(), "int encoder: empty text");
  EXPECT_EQ(ord.DecodeInt("1-2").error().message(), "int encoder: invalid digit 0x2d");
  // One more than the text of UINT64_MAX, which ends in F: only the last digit goes over the
  // limit.
  EXPECT_EQ(ord.DecodeInt("LygHa16AHYG").error().message(), "int encoder: value out of range");
  // Twelve digits stand for 62 to the power 11, about 5.2e19, above the 64-bit maximum of about
  // 1.8e19.
  EXPECT_EQ(ord.DecodeInt("100000000000").error().message(), "int encoder: value out of range");
}

}  // namespace
}  // namespace tamrix::encoding
