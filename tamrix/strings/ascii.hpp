// ASCII letter case: lower-casing and case-blind comparisons that touch only A to Z, whatever
// the locale, and leave every other byte (UTF-8 included) as it is.
#pragma once

#include <cstddef>
#include <string_view>

namespace tamrix::strings {

// `c` in lower case when it is an ASCII capital, else unchanged.
constexpr char asciiLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Whether `a` and `b` are equal once their ASCII capitals are lower-cased.
constexpr bool equalsNoCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

// Whether `s` ends with `suffix`, ASCII capitals lower-cased on both sides.
constexpr bool endsWithNoCase(std::string_view s, std::string_view suffix) noexcept {
  return s.size() >= suffix.size() && equalsNoCase(s.substr(s.size() - suffix.size()), suffix);
}

}  // namespace tamrix::strings
