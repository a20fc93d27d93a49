// Number text writing of the cast library, for String and the time texts.
//
// Integers in decimal; floats as the shortest decimal that reads back to the same value, in
// plain notation without exponent (1e21 → "1" and 21 zeros, 1e23 → "1" and 23 zeros rather
// than its exact digits, 1e-7 → "0.0000001"), a float with 32-bit precision (0.1f → "0.1");
// NaN, +Inf and -Inf as those words. Floats go through the JSON writer's writePlainFloat.
// The writers put digits straight into a caller's buffer, without intermediate texts.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "tamrix/cast/detail/json_text.hpp"
#include "tamrix/strings/ascii.hpp"

namespace tamrix::cast::detail {

// Room that writeNumber needs at most (the plain form of the smallest subnormal double).
inline constexpr std::size_t kMaxNumberText = 400;
static_assert(kMaxNumberText >= kMaxPlainFloatText);

// Writes `v` at `out` (at least kMaxNumberText bytes of room) and returns the end.
template <class T>
char* writeNumber(char* out, T v) {
  if constexpr (std::is_same_v<T, bool>) {
    return std::memcpy(out, v ? "true" : "false", v ? 4 : 5), out + (v ? 4 : 5);
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_chars(out, out + kMaxNumberText, v).ptr;
  } else {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>);
    // the shortest digits, then zeros: 1e23 is 1 and 23 zeros, not its 23 exact digits
    return writePlainFloat(out, v);
  }
}

// Appends the text of `v` to `s`.
template <class T>
void appendNumber(std::string& s, T v) {
  char buf[kMaxNumberText];
  char* end = writeNumber(buf, v);
  s.append(buf, static_cast<std::size_t>(end - buf));
}

// The lower-cased text is "1", "t" or "true".
inline bool textIsTrue(std::string_view s) {
  using strings::asciiLower;
  if (s.size() == 1) return s[0] == '1' || asciiLower(s[0]) == 't';
  if (s.size() == 4)
    return asciiLower(s[0]) == 't' && asciiLower(s[1]) == 'r' && asciiLower(s[2]) == 'u' && asciiLower(s[3]) == 'e';
  return false;
}

}  // namespace tamrix::cast::detail
