// Character helpers shared by the text helpers, the text parsers and the key normalization of
// the cast library.
#pragma once

#include <cstddef>
#include <string_view>

#include <utf8proc.h>

namespace tamrix::cast::detail {

// `c` in lower case when it is an ASCII capital, else unchanged.
inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The character starting at s[i] (i < s.size()) and its length in bytes; an invalid byte is
// one character, U+FFFD.
inline char32_t charAt(std::string_view s, std::size_t i, std::size_t& len) {
  utf8proc_int32_t cp;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                            static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  if (n <= 0) {
    len = 1;
    return 0xFFFD;
  }
  len = static_cast<std::size_t>(n);
  return static_cast<char32_t>(cp);
}

}  // namespace tamrix::cast::detail
