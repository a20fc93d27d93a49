// The shared character helpers of tamrix::strings (ASCII lower-casing, the strict UTF-8 reader)
// under the names that cast.cpp uses; the rest of the library names them directly, and this
// header can go once cast.cpp does too. Not installed.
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
