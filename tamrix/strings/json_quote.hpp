// JSON string quoting: a text between quotation marks with backslash escapes for the quotation
// mark, the backslash and the control characters, under one of a few explicit rule sets (the
// JSON writer keeps every other byte as it is; a line printer may also want valid UTF-8).
#pragma once

// The tamrix headers need C++23 (std::expected, std::span, ...): older standards stop here with
// one message instead of template errors further on. g++ 12 reports 202100L for -std=c++23.
#if __cplusplus < 202100L
#error "tamrix needs C++23: compile with -std=c++23"
#include <compilation stopped: tamrix needs C++23>  // a missing header ends the compilation
#endif

#include <cstddef>
#include <string>
#include <string_view>

#include "tamrix/strings/copy_bytes.hpp"
#include "tamrix/strings/utf8.hpp"

namespace tamrix::strings {

// Always escaped: the quotation mark and backslash as \" and \\, tab, line feed and carriage
// return as \t, \n and \r, every other byte below 0x20 as \u00XX (lower-case hex digits). The
// rules add to that; without them every other byte, 0x7F and 0x80 up included, is copied.
struct JsonQuoteRules {
  bool shortControls = false;   // backspace and form feed as \b and \f, not \u0008 and \u000c
  bool escapeDelete = false;    // 0x7F as \u007f
  bool replaceInvalid = false;  // a byte that starts no well-formed UTF-8 sequence as \ufffd
};

// The most bytes that quoting `n` bytes gives.
constexpr std::size_t jsonQuotedMaxSize(std::size_t n) noexcept { return 6 * n + 2; }

namespace detail {

// For each byte: 0 when it is copied; else the letter after the backslash of its escape ('u'
// for \u00XX), or 'v' for a byte from 0x80 up that must start a well-formed sequence.
template <JsonQuoteRules R>
inline constexpr auto kJsonEscapes = [] {
  struct Table {
    char v[256];
  } t{};
  for (int c = 0; c < 0x20; ++c) t.v[c] = 'u';
  t.v[int('\t')] = 't';
  t.v[int('\n')] = 'n';
  t.v[int('\r')] = 'r';
  t.v[int('"')] = '"';
  t.v[int('\\')] = '\\';
  if (R.shortControls) t.v[int('\b')] = 'b', t.v[int('\f')] = 'f';
  if (R.escapeDelete) t.v[0x7F] = 'u';
  if (R.replaceInvalid)
    for (int c = 0x80; c < 0x100; ++c) t.v[c] = 'v';
  return t;
}();

}  // namespace detail

// Writes `s` quoted under the rules `R` at `out`, which has room for jsonQuotedMaxSize(s.size())
// bytes; returns the end of what was written. Runs of bytes that need no escape are copied whole.
// Declared inline so that the compiler puts the loop into its caller (the JSON writer's).
template <JsonQuoteRules R>
inline char* writeJsonQuoted(char* out, std::string_view s) noexcept {
  constexpr auto& escapes = detail::kJsonEscapes<R>.v;
  char* d = out;
  *d++ = '"';
  const char* p = s.data();
  const char* const end = p + s.size();
  while (p < end) {
    const char* run = p;
    while (p < end && escapes[static_cast<unsigned char>(*p)] == 0) ++p;
    copyBytes(d, run, std::size_t(p - run));
    d += p - run;
    if (p == end) break;
    const unsigned char c = static_cast<unsigned char>(*p);
    const char e = escapes[c];
    if constexpr (R.replaceInvalid) {
      if (e == 'v') {
        const std::size_t n = validUtf8Length(std::string_view(p, std::size_t(end - p)), 0);
        copyBytes(d, n == 0 ? "\\ufffd" : p, n == 0 ? 6 : n);
        d += n == 0 ? 6 : n;
        p += n == 0 ? 1 : n;
        continue;
      }
    }
    ++p;
    *d++ = '\\';
    *d++ = e;
    if (e == 'u') {
      static constexpr char hex[] = "0123456789abcdef";
      *d++ = '0';
      *d++ = '0';
      *d++ = hex[c >> 4];
      *d++ = hex[c & 15];
    }
  }
  *d++ = '"';
  return d;
}

// Appends `s` quoted under the rules `R` to `out`.
template <JsonQuoteRules R>
void appendJsonQuoted(std::string& out, std::string_view s) {
  const std::size_t at = out.size();
  out.resize(at + jsonQuotedMaxSize(s.size()));
  out.resize(std::size_t(writeJsonQuoted<R>(out.data() + at, s) - out.data()));
}

}  // namespace tamrix::strings
