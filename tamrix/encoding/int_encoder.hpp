// Integer encoders: write and read unsigned integers in a number base over a digit alphabet.
//
//   std::string id;
//   tamrix::encoding::DefaultIntEncoder().AppendInt(id, 20261220);
//   auto back = tamrix::encoding::DefaultIntEncoder().DecodeInt(id);  // 20261220
//   auto hex = tamrix::encoding::NewIntEncoder("0123456789abcdef", 16);
//
// Errors and their codes: a bad alphabet for NewIntEncoder is kInvalidArgument; a text that is
// empty or holds a non-digit is kSyntax; a value beyond 64 bits is kTooLarge.
//
// An encoder holds its base (`radix`, at most 255), its alphabet (`digits`, whose first
// `radix` bytes stand for the values 0 to radix - 1) and a table from every byte value to the
// digit value it stands for (-1 for bytes that are no digit). Two base-62 encoders exist from
// the start: OrderedIntEncoder (digits, capitals, small letters, in byte order) and
// DefaultIntEncoder (the same 62 characters in a fixed shuffled order).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tamrix/error/error.hpp"

namespace tamrix::encoding {

class IntEncoder {
 public:
  std::uint8_t radix() const noexcept { return radix_; }
  const std::string& digits() const noexcept { return digits_; }
  // The digit value of byte `b`, or -1 when it is no digit of this encoder.
  int decodeMap(std::uint8_t b) const noexcept { return decodeMap_[b]; }

  // Appends `v` written in this encoder's digits, most significant digit first ("0"-digit
  // alone for 0). Requires radix >= 2.
  void AppendInt(std::string& dst, std::uint64_t v) const;
  // Reads a text written by AppendInt. Errors: "int encoder: empty text" and "int encoder:
  // invalid digit 0x<byte in hex>" (kSyntax); "int encoder: value out of range" (kTooLarge).
  Result<std::uint64_t> DecodeInt(std::string_view text) const;

 private:
  friend Result<IntEncoder> NewIntEncoder(std::string_view digits, std::uint8_t radix);
  IntEncoder() = default;

  std::uint8_t radix_ = 0;
  std::string digits_;
  std::array<int, 256> decodeMap_{};
};

// An encoder of base `radix` over `digits`. Errors (kInvalidArgument): "int encoder digits
// length is less than radix" when digits has fewer than radix bytes; "int encoder digits is
// repeated: <digits>" when a byte occurs twice among the first radix bytes (bytes beyond them
// are kept but not mapped).
Result<IntEncoder> NewIntEncoder(std::string_view digits, std::uint8_t radix);

// The base-62 encoder with the digits, capitals and small letters in byte order.
const IntEncoder& OrderedIntEncoder();
// The base-62 encoder over the same 62 characters in this library's fixed shuffled order.
const IntEncoder& DefaultIntEncoder();

inline constexpr std::string_view kOrderedDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
inline constexpr std::string_view kDefaultDigits = "DqsKH9u3CbdRXNypigLfSQw2k8jnePTWm7h4VlrGtUBFJ1xAo0zMaEvZOI6Y5c";

}  // namespace tamrix::encoding
