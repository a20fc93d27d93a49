/*
 * Checks EAN and UPC texts by recomputing their last digit. UPC-E has no sum of its own here: it
 * is expanded to UPC-A, then goes through the same check as the longer codes.
 */
#include "tamrix/media/codes/gtin.hpp"

#include <algorithm>

namespace tamrix::media::detail {
namespace {

bool allDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The check digit of the digits before it, weighted 3, 1, 3, ... from the right.
int checkDigitOf(std::string_view body) {
  int sum = 0, weight = 3;
  // 4 - weight swaps 3 and 1. For 1234567 the sum is 21+6+15+4+9+2+3 = 60.
  for (auto it = body.rbegin(); it != body.rend(); ++it, weight = 4 - weight) sum += (*it - '0') * weight;
  // The outer % 10 turns 10 into 0 when the sum is a multiple of ten, as with 60.
  return (10 - sum % 10) % 10;
}

}  // namespace

bool GtinCheckPasses(std::string_view digits) {
  if ((digits.size() != 8 && digits.size() != 13) || !allDigits(digits)) return false;
  return checkDigitOf(digits.substr(0, digits.size() - 1)) == digits.back() - '0';
}

std::string UpcEToUpcA(std::string_view upce) {
  if (upce.size() != 8 || !allDigits(upce) || (upce[0] != '0' && upce[0] != '1')) return {};
  const std::string_view d = upce.substr(1, 6);
  std::string a(1, upce[0]);
  // The sixth digit says where the zeros were cut: 123450 after a leading 0 becomes 0 12000 00345.
  switch (d[5]) {
    case '0':
    case '1':
    case '2':
      a.append(d.substr(0, 2)).push_back(d[5]);
      a.append("0000").append(d.substr(2, 3));
      break;
    case '3': a.append(d.substr(0, 3)).append("00000").append(d.substr(3, 2)); break;
    case '4': a.append(d.substr(0, 4)).append("00000").push_back(d[4]); break;
    default: a.append(d.substr(0, 5)).append("0000").push_back(d[5]); break;
  }
  a.push_back(upce[7]);
  return a;
}

bool UpcECheckPasses(std::string_view upce) {
  const std::string a = UpcEToUpcA(upce);
  // The added 0 gives the 13 digits the check wants and leaves the sum unchanged, since weights
  // run from the right.
  return !a.empty() && GtinCheckPasses("0" + a);
}

}  // namespace tamrix::media::detail
