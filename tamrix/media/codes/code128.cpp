/*
 * Encodes text greedily, one character or digit pair at a time, as Code 128 values, then expands
 * these to modules. The active code set carries through the loop: it decides both whether a change
 * symbol is needed and how a character is numbered. Check symbol and stop value are added after
 * the loop, because the check covers everything before it.
 */
#include "tamrix/media/codes/code128.hpp"

#include <array>
#include <string>

#include <fmt/format.h>

#include "tamrix/strings/utf8.hpp"

namespace tamrix::media::detail {
namespace {

// Bar, space, bar, ... widths in modules of every symbol value; value 106 is the stop pattern.
constexpr std::array<std::string_view, 107> kWidths = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312",  "132212", "221213", "221312",
    "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211",  "221132", "221231", "213212",
    "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",  "212123", "212321", "232121",
    "111323", "131123", "131321", "112313", "132113", "132311", "211313", "231113",  "231311", "112133", "112331",
    "132131", "113123", "113321", "133121", "313121", "211331", "231131", "213113",  "213311", "213131", "311123",
    "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111",  "111224", "111422", "121124",
    "121421", "141122", "141221", "112214", "112412", "122114", "122411", "142112",  "142211", "241211", "221114",
    "413111", "241112", "134111", "111242", "121142", "121241", "114212", "124112",  "124211", "411212", "421112",
    "421211", "212141", "214121", "412121", "111143", "111341", "131141", "114113",  "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112",
};

enum class Set { None, A, B, C };

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool isFnc(char32_t c) { return c >= kFnc1 && c <= kFnc4; }
bool inA(char32_t c) { return c < 96 || isFnc(c); }
bool inB(char32_t c) { return (c >= 32 && c < 128) || isFnc(c); }

// Whether code set C takes the characters from `pos`: 4 digits ahead (2 when C is active), an
// FNC1 at an even offset of the look-ahead lengthening it by one.
bool useC(const std::u32string& r, std::size_t pos, Set cur) {
  std::size_t need = cur == Set::C ? 2 : 4;
  // The subtraction is unsigned, so `pos` must not lie beyond the end.
  if (r.size() - pos < need) return false;
  for (std::size_t i = 0; i < need; ++i) {
    const char32_t c = r[pos + i];
    if (i % 2 == 0 && c == kFnc1) {
      ++need;
      if (r.size() - pos < need) return false;
      continue;
    }
    if (!isDigit(c)) return false;
  }
  return true;
}

// At the start: skipping the characters A and B share, is the first other one a control
// character?
bool startsWithControl(const std::u32string& r, std::size_t pos) {
  for (std::size_t i = pos; i < r.size(); ++i) {
    if (r[i] >= 32 && r[i] < 96) continue;
    // A function character or one from 96 up also ends the scan, with false.
    return r[i] < 32;
  }
  return false;
}

int valueIn(Set set, char32_t c) {
  switch (c) {
    case kFnc1: return 102;
    case kFnc2: return 97;
    case kFnc3: return 96;
    // FNC4 shares its value with the change to the set already active, so `set` must be the
    // current one.
    case kFnc4: return set == Set::A ? 101 : 100;
    default: break;
  }
  if (set == Set::A) return c < 32 ? int(c) + 64 : int(c) - 32;
  return int(c) - 32;
}

}  // namespace

// Values outside 0..106, negative ones included, throw std::out_of_range.
std::string_view Code128Widths(int v) { return kWidths.at(std::size_t(v)); }

Result<std::vector<int>> Code128Symbols(std::string_view content) {
  const std::u32string r = strings::decodeUtf8(content);
  // The limit counts code points, not bytes. Refusing empty content also ensures that sym[0]
  // exists below.
  if (r.empty() || r.size() > 80) {
    return Fail(ErrorCode::kInvalidArgument,
                fmt::format("content length should be between 1 and 80 runes but got {}", r.size()));
  }
  std::vector<int> sym;
  sym.reserve(r.size() + 8);
  Set cur = Set::None;
  auto switchTo = [&](Set next, int start, int change) {
    // The first call finds no active set and so emits the start symbol; staying in a set emits
    // nothing.
    if (cur == next) return;
    sym.push_back(cur == Set::None ? start : change);
    cur = next;
  };

  std::size_t i = 0;
  while (i < r.size()) {
    const char32_t c = r[i];
    if (useC(r, i, cur)) {
      switchTo(Set::C, kCode128StartC, kCode128CodeC);
      if (c == kFnc1) {
        sym.push_back(102);
        ++i;
      } else {
        // The second digit is there: useC accepts only a digit at offset 1. "12" becomes the
        // single value 12.
        sym.push_back(int(c - U'0') * 10 + int(r[i + 1] - U'0'));
        i += 2;
      }
      continue;
    }
    // Set A is taken for control characters, kept once active, and chosen at the start if a
    // control character comes before anything only B has. "AB\n" thus starts in A and needs no
    // change; other shared characters go to B.
    const bool a = inA(c) && (!inB(c) || cur == Set::A || (cur == Set::None && startsWithControl(r, i)));
    if (a) {
      switchTo(Set::A, kCode128StartA, kCode128CodeA);
    } else if (inB(c)) {
      switchTo(Set::B, kCode128StartB, kCode128CodeB);
    } else {
      return Fail(ErrorCode::kInvalidArgument, fmt::format("\"{}\" could not be encoded", content));
    }
    sym.push_back(valueIn(cur, c));
    ++i;
  }

  // The start symbol and the first data symbol both weigh 1. For "1234" the values are 105, 12,
  // 34, giving 105 + 12 + 2 * 34 = 185 and check symbol 82.
  long long sum = sym[0];
  for (std::size_t k = 1; k < sym.size(); ++k) sum += (long long)k * sym[k];
  sym.push_back(int(sum % 103));
  sym.push_back(kCode128Stop);
  return sym;
}

std::vector<bool> Code128Modules(const std::vector<int>& symbols) {
  std::vector<bool> modules;
  // The extra 2 are for the stop pattern, 13 modules wide instead of 11.
  modules.reserve(symbols.size() * 11 + 2);
  for (int v : symbols) {
    // Every symbol begins with a bar. The six widths of an ordinary one end in a space, so
    // neighbours stay apart; the stop's seventh width closes the row with a bar.
    bool bar = true;
    for (char w : Code128Widths(v)) {
      modules.insert(modules.end(), std::size_t(w - '0'), bar);
      bar = !bar;
    }
  }
  return modules;
}

}  // namespace tamrix::media::detail
