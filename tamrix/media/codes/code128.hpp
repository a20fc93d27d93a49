// Code 128 symbol encoding: the choice of code sets, the symbol values with check symbol, and
// the row of modules (bars and spaces) they make.
#pragma once

#include <string_view>
#include <vector>

#include "tamrix/error/error.hpp"

namespace tamrix::media::detail {

// Symbol values of the standard that are not data.
inline constexpr int kCode128CodeC = 99, kCode128CodeB = 100, kCode128CodeA = 101;
inline constexpr int kCode128StartA = 103, kCode128StartB = 104, kCode128StartC = 105;
inline constexpr int kCode128Stop = 106;

// U+00F1..U+00F4 in a content stand for the function characters FNC1..FNC4.
inline constexpr char32_t kFnc1 = 0xF1, kFnc2 = 0xF2, kFnc3 = 0xF3, kFnc4 = 0xF4;

// The symbol values for `content` (UTF-8): start, data and code-change symbols, check symbol and
// the stop value 106. Errors: "content length should be between 1 and 80 runes but got <n>",
// "\"<content>\" could not be encoded".
Result<std::vector<int>> Code128Symbols(std::string_view content);

// The module row of a symbol sequence ending in the stop value: true for a bar, false for a
// space; 11 modules a symbol and 13 for the stop pattern.
std::vector<bool> Code128Modules(const std::vector<int>& symbols);

// The bar and space widths of symbol value `v` (0..106), for example "212222" for value 0.
std::string_view Code128Widths(int v);

}  // namespace tamrix::media::detail
