// UTF-8: the bytes of a code point, and the code points of a text. Reading is strict: a byte
// that does not start a well-formed sequence (a stray continuation byte, C0, C1, F5 to FF, a
// lead byte without all its continuation bytes, an overlong form, a surrogate, a value above
// U+10FFFF) is one character of its own, U+FFFD, and reading goes on at the next byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tamrix::strings {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Writes the UTF-8 bytes of `cp` (at most U+10FFFF) at `out`, which has room for 4; returns
// how many there are.
constexpr std::size_t encodeUtf8(char32_t cp, char* out) noexcept {
  if (cp < 0x80) {
    out[0] = char(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = char(0xC0 | (cp >> 6));
    out[1] = char(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = char(0xE0 | (cp >> 12));
    out[1] = char(0x80 | ((cp >> 6) & 0x3F));
    out[2] = char(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = char(0xF0 | (cp >> 18));
  out[1] = char(0x80 | ((cp >> 12) & 0x3F));
  out[2] = char(0x80 | ((cp >> 6) & 0x3F));
  out[3] = char(0x80 | (cp & 0x3F));
  return 4;
}

// Appends the UTF-8 bytes of `cp` (at most U+10FFFF) to `out`.
inline void appendUtf8(std::string& out, char32_t cp) {
  char bytes[4];
  out.append(bytes, encodeUtf8(cp, bytes));
}

// The well-formed sequence starting at s[i] (i < s.size()): its length, 1 to 4, with its code
// point in `cp`; 0, and `cp` untouched, when the byte there starts none.
constexpr std::size_t readUtf8(std::string_view s, std::size_t i, char32_t& cp) noexcept {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = at(0);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  // The lead byte gives the length and the range of the second byte that keeps the value
  // neither overlong, nor a surrogate, nor above U+10FFFF.
  std::size_t n = 0;
  char32_t v = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c < 0xC2) {  // NOLINT(bugprone-branch-clone): the lead bytes in order, invalid at both ends
    return 0;
  } else if (c < 0xE0) {
    n = 2, v = c & 0x1F;
  } else if (c < 0xF0) {
    n = 3, v = c & 0x0F, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
  } else if (c < 0xF5) {
    n = 4, v = c & 0x07, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (s.size() - i < n || at(1) < lo || at(1) > hi) return 0;
  v = v << 6 | (at(1) & 0x3F);
  for (std::size_t k = 2; k < n; ++k) {
    if ((at(k) & 0xC0) != 0x80) return 0;
    v = v << 6 | (at(k) & 0x3F);
  }
  cp = v;
  return n;
}

// The length of the well-formed sequence starting at s[i] (i < s.size()), or 0.
constexpr std::size_t validUtf8Length(std::string_view s, std::size_t i) noexcept {
  char32_t cp = 0;
  return readUtf8(s, i, cp);
}

// The character starting at s[i] (i < s.size()) and its length in bytes in `len`; a byte that
// starts no well-formed sequence is one character, U+FFFD.
constexpr char32_t utf8CharAt(std::string_view s, std::size_t i, std::size_t& len) noexcept {
  char32_t cp = kReplacementChar;
  len = readUtf8(s, i, cp);
  if (len == 0) len = 1;
  return cp;
}

// The code points of `s`, U+FFFD for every byte that starts no well-formed sequence.
inline std::u32string decodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0, len = 0; i < s.size(); i += len) out += utf8CharAt(s, i, len);
  return out;
}

}  // namespace tamrix::strings
