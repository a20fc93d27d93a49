// Unicode white space: the set judged against utf8proc's categories on every code point, and
// trimming of each white-space character, its neighbours and malformed bytes at both ends.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <utf8proc.h>

#include "tamrix/strings/space.hpp"
#include "tamrix/strings/utf8.hpp"

namespace tamrix::strings {
namespace {

constexpr char32_t kSpaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

std::string utf8(char32_t cp) {
  std::string s;
  appendUtf8(s, cp);
  return s;
}

TEST(Space, TheSetIsTheSeparatorsAndTheWhiteSpaceControls) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    const auto cat = utf8proc_category(utf8proc_int32_t(cp));
    const bool want = cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP ||
                      (cp >= 0x09 && cp <= 0x0D) || cp == 0x85;
    if (isSpace(cp) != want) ADD_FAILURE() << std::hex << "U+" << std::uint32_t(cp);
  }
}

TEST(Space, TrimsEachWhiteSpaceCharacterAtBothEnds) {
  for (char32_t cp : kSpaces) {
    const std::string sp = utf8(cp);
    const std::string padded = std::string(sp).append("a").append(sp).append("b").append(sp);
    EXPECT_EQ(trimSpace(padded), "a" + sp + "b") << std::hex << std::uint32_t(cp);
    EXPECT_EQ(trimSpace(sp + sp), "") << std::hex << std::uint32_t(cp);
    EXPECT_EQ(spaceLengthAt(sp + "x", 0), sp.size());
    EXPECT_EQ(spaceLengthAtEnd("x" + sp), sp.size());
  }
}

TEST(Space, KeepsWhatIsNoWhiteSpace) {
  // Neighbours of the white-space characters, and zero-width characters that are no space.
  for (char32_t cp :
       {0x08u,   0x0Eu,   0x1Fu,   0x21u,   0x84u,   0x86u,   0x9Fu,   0xA1u,   0x167Fu, 0x1681u, 0x180Eu,
        0x1FFFu, 0x200Bu, 0x2027u, 0x202Au, 0x202Eu, 0x2030u, 0x205Eu, 0x2060u, 0x2FFFu, 0x3001u, 0xFEFFu}) {
    const std::string s = utf8(cp);
    EXPECT_EQ(trimSpace(s), s) << std::hex << std::uint32_t(cp);
  }
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"", ""},
      {"a", "a"},
      {" a b\t", "a b"},
      {"\xC2", "\xC2"},                          // a lead byte alone
      {" \x85 ", "\x85"},                        // U+0085's second byte alone
      {" \xA0", "\xA0"},                         // U+00A0's second byte alone
      {"\xE2\x80", "\xE2\x80"},                  // U+2000 cut short
      {"\x80\xA8 ", "\x80\xA8"},                 // U+2028 without its lead byte
      {"\xC1\xA0x", "\xC1\xA0x"},                // an overlong form of U+0060 is no space
      {"\xE0\x82\xA0x", "\xE0\x82\xA0x"},        // nor an overlong U+00A0
      {"x\xE3\x80\x80\xE3\x80", "x\xE3\x80\x80\xE3\x80"},  // the end is U+3000 cut short
      {"\xF0\x9F\x98\x80 ", "\xF0\x9F\x98\x80"},
      {"x\xC2\xA0\xE2\x80\xA8\xE3\x80\x80", "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(trimSpace(c.in), c.want) << testing::PrintToString(c.in);
}

}  // namespace
}  // namespace tamrix::strings
