// The UTF-8 writer and the strict reader: boundaries of every length, each kind of malformed
// input, and the reader judged against utf8proc's on every short byte sequence.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <utf8proc.h>

#include "tamrix/strings/utf8.hpp"

namespace tamrix::strings {
namespace {

TEST(Utf8Read, WellFormedAndMalformedSequences) {
  struct Case {
    std::string_view bytes;
    std::size_t len;  // 0: malformed at the first byte
    char32_t cp;
  };
  const Case cases[] = {
      {"A", 1, 'A'},
      {std::string_view("\0", 1), 1, 0},
      {"\x7F", 1, 0x7F},
      {"\xC2\x80", 2, 0x80},
      {"\xC3\xA9", 2, 0xE9},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xE4\xBA\x8C", 3, 0x4E8C},
      {"\xED\x9F\xBF", 3, 0xD7FF},
      {"\xEE\x80\x80", 3, 0xE000},
      {"\xEF\xBF\xBD", 3, 0xFFFD},
      {"\xEF\xBF\xBF", 3, 0xFFFF},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xC3\xA9rest", 2, 0xE9},  // only the first sequence is read
      // stray continuation bytes
      {"\x80", 0, 0},
      {"\xBF", 0, 0},
      // overlong forms
      {"\xC0\x80", 0, 0},
      {"\xC1\xBF", 0, 0},
      {"\xE0\x80\x80", 0, 0},
      {"\xE0\x9F\xBF", 0, 0},
      {"\xF0\x80\x80\x80", 0, 0},
      {"\xF0\x8F\xBF\xBF", 0, 0},
      // surrogates
      {"\xED\xA0\x80", 0, 0},
      {"\xED\xBF\xBF", 0, 0},
      // above U+10FFFF, and lead bytes that no sequence has
      {"\xF4\x90\x80\x80", 0, 0},
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xF8\x88\x80\x80\x80", 0, 0},
      {"\xFF", 0, 0},
      // cut short, at the end or by a byte that is no continuation
      {"\xC3", 0, 0},
      {"\xE4\xBA", 0, 0},
      {"\xF0\x9F\x98", 0, 0},
      {"\xC3"
       "A",
       0, 0},
      {"\xE2\x28\xA1", 0, 0},
      {"\xE4\xBA"
       "A",
       0, 0},
      {"\xF0\x9F\x98"
       "A",
       0, 0},
      {"\xF0\x9F\xC3\xA9", 0, 0},
  };
  for (const Case& c : cases) {
    char32_t cp = 0x12345;
    EXPECT_EQ(readUtf8(c.bytes, 0, cp), c.len) << testing::PrintToString(c.bytes);
    EXPECT_EQ(cp, c.len ? c.cp : char32_t(0x12345)) << testing::PrintToString(c.bytes);
    EXPECT_EQ(validUtf8Length(c.bytes, 0), c.len);
    std::size_t len = 0;
    EXPECT_EQ(utf8CharAt(c.bytes, 0, len), c.len ? c.cp : kReplacementChar);
    EXPECT_EQ(len, c.len ? c.len : 1);
  }
}

TEST(Utf8Read, ReadsAtAnOffsetWithinTheView) {
  const std::string_view s = "a\xC3\xA9\xE4\xBA";
  char32_t cp = 0;
  EXPECT_EQ(readUtf8(s, 1, cp), 2u);
  EXPECT_EQ(cp, 0xE9u);
  // The view's end cuts the sequence at 3 short, whatever lies beyond it.
  EXPECT_EQ(validUtf8Length(std::string_view("\xE4\xBA\x8C", 2), 0), 0u);
  EXPECT_EQ(validUtf8Length(s, 3), 0u);
}

TEST(Utf8Decode, EachMalformedByteIsOneReplacementCharacter) {
  struct Case {
    std::string_view bytes;
    std::u32string want;
  };
  const Case cases[] = {
      {"", U""},
      {"plain", U"plain"},
      {"caf\xC3\xA9 \xE4\xBA\x8C \xF0\x9F\x98\x80", U"caf\u00E9 \u4E8C \U0001F600"},
      {"\xEF\xBF\xBD", U"\uFFFD"},
      {"\xE4\xBA", U"\uFFFD\uFFFD"},
      {"\xF0\x9F\x98"
       "A",
       U"\uFFFD\uFFFD\uFFFDA"},
      {"\xC0\xAF", U"\uFFFD\uFFFD"},
      {"\xED\xA0\x80\xED\xB0\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"a\x80"
       "b\xFF"
       "c",
       U"a\uFFFDb\uFFFDc"},
      {"\xC3\xC3\xA9", U"\uFFFD\u00E9"},  // the byte after a bad lead starts afresh
  };
  for (const Case& c : cases) EXPECT_EQ(decodeUtf8(c.bytes), c.want) << testing::PrintToString(c.bytes);
}

// utf8proc's reader judges ours: every 1- to 4-byte sequence whose first two bytes are any
// bytes and whose third and fourth are taken from the bytes where the rules change.
TEST(Utf8Read, AgreesWithUtf8procOnEveryShortSequence) {
  const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
                                 0xBF, 0xC0, 0xC2, 0xE0, 0xED, 0xF0, 0xF4, 0xFF};
  long disagreements = 0;
  unsigned char b[4];
  for (int b0 = 0; b0 < 256; ++b0)
    for (int b1 = 0; b1 < 256; ++b1)
      for (unsigned char b2 : edges)
        for (unsigned char b3 : edges) {
          b[0] = static_cast<unsigned char>(b0), b[1] = static_cast<unsigned char>(b1), b[2] = b2, b[3] = b3;
          for (std::size_t n = 1; n <= 4; ++n) {
            utf8proc_int32_t theirs = -1;
            const utf8proc_ssize_t theirLen = utf8proc_iterate(b, utf8proc_ssize_t(n), &theirs);
            char32_t ours = 0;
            const std::size_t ourLen = readUtf8(std::string_view(reinterpret_cast<const char*>(b), n), 0, ours);
            const bool same = theirLen > 0 ? ourLen == std::size_t(theirLen) && ours == char32_t(theirs) : ourLen == 0;
            if (!same && ++disagreements <= 5) {
              ADD_FAILURE() << std::hex << b0 << ' ' << b1 << ' ' << int(b2) << ' ' << int(b3) << " length " << n;
            }
          }
        }
  EXPECT_EQ(disagreements, 0);
}

TEST(Utf8Encode, EveryCodePointAsUtf8procWritesItAndReadsBack) {
  long wrong = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    char ours[4];
    const std::size_t n = encodeUtf8(cp, ours);
    utf8proc_uint8_t theirs[4];
    const auto m = utf8proc_encode_char(utf8proc_int32_t(cp), theirs);
    bool ok = std::string_view(ours, n) == std::string_view(reinterpret_cast<const char*>(theirs), std::size_t(m));
    if (cp < 0xD800 || cp > 0xDFFF) {
      char32_t back = 0;
      ok = ok && readUtf8(std::string_view(ours, n), 0, back) == n && back == cp;
    }
    if (!ok && ++wrong <= 5) ADD_FAILURE() << std::hex << "U+" << std::uint32_t(cp);
  }
  EXPECT_EQ(wrong, 0);
  std::string s = "x";
  for (char32_t cp : {0x41u, 0xE9u, 0x4E8Cu, 0x1F600u}) appendUtf8(s, cp);
  EXPECT_EQ(s, "xA\xC3\xA9\xE4\xBA\x8C\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace tamrix::strings
