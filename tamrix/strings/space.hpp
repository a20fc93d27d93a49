// Unicode white space in UTF-8 text: finding it and trimming it. White space is U+0009 to
// U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F
// and U+3000 (the characters of the categories Zs, Zl and Zp, and the ASCII controls of white
// space); bytes that are not well-formed UTF-8 are never white space.
#pragma once

#include <cstddef>
#include <string_view>

#include "tamrix/strings/utf8.hpp"

namespace tamrix::strings {

// Whether the code point `c` is white space.
constexpr bool isSpace(char32_t c) noexcept {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  if (c < 0x100) return c == 0x85 || c == 0xA0;
  return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The length of the white-space character starting at s[i] (i < s.size()), or 0.
constexpr std::size_t spaceLengthAt(std::string_view s, std::size_t i) noexcept {
  char32_t cp = 0;
  const std::size_t n = readUtf8(s, i, cp);
  return n != 0 && isSpace(cp) ? n : 0;
}

// The length of the white-space character that ends `s`, or 0.
constexpr std::size_t spaceLengthAtEnd(std::string_view s) noexcept {
  // White space takes at most 3 bytes: step back over up to 2 continuation bytes to the byte
  // the character would start with.
  if (s.empty()) return 0;
  std::size_t start = s.size() - 1;
  while (start > 0 && s.size() - start < 3 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  const std::size_t n = spaceLengthAt(s, start);
  return start + n == s.size() ? n : 0;
}

// `s` without the white space at its start and at its end.
constexpr std::string_view trimSpace(std::string_view s) noexcept {
  while (!s.empty()) {
    const std::size_t n = spaceLengthAt(s, 0);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  while (const std::size_t n = spaceLengthAtEnd(s)) s.remove_suffix(n);
  return s;
}

}  // namespace tamrix::strings
