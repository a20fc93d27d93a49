/*
 * Converts unsigned 64-bit integers to and from text over a digit alphabet. NewIntEncoder
 * validates the alphabet and builds the byte-to-value table that DecodeInt reads, while AppendInt
 * indexes the alphabet directly. The two base-62 encoders are function-local statics, and the
 * namespace-scope references force their construction during static initialization.
 */
#include "tamrix/encoding/int_encoder.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

namespace tamrix::encoding {
namespace {

IntEncoder mustBuild(std::string_view digits) {
  static_assert(kOrderedDigits.size() == 62 && kDefaultDigits.size() == 62);
  // Both built-in alphabets are valid; a failure here is a programming error.
  auto enc = NewIntEncoder(digits, 62);
  if (!enc) std::abort();
  return std::move(*enc);
}

// Build both encoders while the program starts.
[[maybe_unused]] const IntEncoder& startupOrdered = OrderedIntEncoder();
[[maybe_unused]] const IntEncoder& startupDefault = DefaultIntEncoder();

}  // namespace

Result<IntEncoder> NewIntEncoder(std::string_view digits, std::uint8_t radix) {
  if (digits.size() < radix) return Fail(ErrorCode::kInvalidArgument, "int encoder digits length is less than radix");
  IntEncoder enc;
  enc.radix_ = radix;
  enc.digits_ = std::string(digits);
  enc.decodeMap_.fill(-1);
  // The -1 fill also marks bytes not seen yet: "0120" with radix 4 fails at i = 3, because '0'
  // already maps to 0.
  for (int i = 0; i < radix; ++i) {
    auto b = static_cast<std::uint8_t>(digits[std::size_t(i)]);
    if (enc.decodeMap_[b] != -1)
      return Fail(ErrorCode::kInvalidArgument, "int encoder digits is repeated: " + std::string(digits));
    enc.decodeMap_[b] = i;
  }
  return enc;
}

void IntEncoder::AppendInt(std::string& dst, std::uint64_t v) const {
  if (radix_ < 2) return;
  // Base 2 is the longest case, at most 64 digits.
  char buf[64];
  std::size_t n = 0;
  // Digits come out least significant first; testing after the body gives 0 its one digit.
  do {
    buf[n++] = digits_[v % radix_];
    v /= radix_;
  } while (v != 0);
  std::reverse(buf, buf + n);
  dst.append(buf, n);
}

Result<std::uint64_t> IntEncoder::DecodeInt(std::string_view text) const {
  if (text.empty()) return Fail(ErrorCode::kSyntax, "int encoder: empty text");
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t v = 0;
  for (char c : text) {
    int d = decodeMap_[static_cast<std::uint8_t>(c)];
    if (d < 0)
      return Fail(ErrorCode::kSyntax, fmt::format("int encoder: invalid digit {:#04x}",
                                                  static_cast<unsigned>(static_cast<std::uint8_t>(c))));
    // Checked before multiplying, so v cannot wrap. In base 10 with v = 1844674407370955161, digit
    // 5 reaches exactly the maximum and passes, but 6 is refused. Radix 0 maps no byte, so it
    // never reaches this division.
    if (v > (kMax - std::uint64_t(d)) / radix_) return Fail(ErrorCode::kTooLarge, "int encoder: value out of range");
    v = v * radix_ + std::uint64_t(d);
  }
  return v;
}

const IntEncoder& OrderedIntEncoder() {
  static const IntEncoder enc = mustBuild(kOrderedDigits);
  return enc;
}

const IntEncoder& DefaultIntEncoder() {
  static const IntEncoder enc = mustBuild(kDefaultDigits);
  return enc;
}

}  // namespace tamrix::encoding
