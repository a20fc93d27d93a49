// ASCII case: only A to Z change, on every byte value, in lower-casing and both comparisons.
#include <gtest/gtest.h>

#include <string_view>

#include "tamrix/strings/ascii.hpp"

namespace tamrix::strings {
namespace {

TEST(AsciiLower, ChangesOnlyTheCapitals) {
  for (int b = 0; b < 256; ++b) {
    const char c = char(b);
    const char want = b >= 'A' && b <= 'Z' ? char(b + 32) : c;
    EXPECT_EQ(asciiLower(c), want) << b;
  }
}

TEST(AsciiNoCase, EqualsAndEndsWith) {
  struct Case {
    std::string_view a, b;
    bool equal, endsWith;  // equalsNoCase(a, b), endsWithNoCase(a, b)
  };
  const Case cases[] = {
      {"", "", true, true},
      {"nan", "NaN", true, true},
      {"INFINITY", "infinity", true, true},
      {"inf", "infinity", false, false},
      {"photo.JPG", ".jpg", false, true},
      {"photo.JpEg", ".JPEG", false, true},
      {"photo.jpg", "", false, true},
      {".jpg", "x.jpg", false, false},  // the suffix is longer than the text
      {"font.ttc.bak", ".ttc", false, false},
      // The neighbours of the letters are no letters: @ [ ` { stay apart.
      {"@[", "`{", false, false},
      {"a[", "A{", false, false},
      // Bytes from 0x80 up are not folded: É is not é, İ is not i.
      {"\xC3\x89", "\xC3\xA9", false, false},
      {"G\xC4\xB0", "gi", false, false},
      {"caf\xC3\xA9", "CAF\xC3\xA9", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equalsNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(equalsNoCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
    EXPECT_EQ(endsWithNoCase(c.a, c.b), c.endsWith) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace tamrix::strings
