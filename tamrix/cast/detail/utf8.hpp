// The character helpers of the cast library's text parsers under the names its code uses: the
// shared ones of tamrix::strings (ASCII lower-casing, the strict UTF-8 reader).
#pragma once

#include <cstddef>
#include <string_view>

#include "tamrix/strings/ascii.hpp"
#include "tamrix/strings/utf8.hpp"

namespace tamrix::cast::detail {

using strings::asciiLower;

// The character starting at s[i] (i < s.size()) and its length in bytes; a byte that starts no
// well-formed sequence is one character, U+FFFD.
inline char32_t charAt(std::string_view s, std::size_t i, std::size_t& len) { return strings::utf8CharAt(s, i, len); }

}  // namespace tamrix::cast::detail
