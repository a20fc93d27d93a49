// The cast library's fast JSON writer: writes a value of any described type as compact JSON.
//
// Structure members are named by their json tag, else by the declared name with a lower-case
// first letter (GetLowerName; a "keepKey" tag keeps the declared name); embedded structures
// are written inline; times as texts in the default layout and the library-wide zone; byte
// lists as plain strings; maps with any-typed keys 0..n-1 as arrays; floats as the shortest
// plain decimal, NaN/+Inf/-Inf bare. Values at chosen key paths ("user.phone": map keys and
// member names joined by ".") can be replaced by "***".
//
// Output buffers come from a process-wide pool and member descriptors are computed once per
// structure type; any number of threads may write at once. cast::ToJSON and
// cast::ToJSONBytes (cast/cast.hpp) write without masking.
//
//   namespace cast = tamrix::cast;
//   std::map<std::string, cast::Any> m{{"user", "Tom"}, {"phone", "123"}};
//   auto json = cast::ToJSONMasked(m, {"phone"});   // {"phone":"***","user":"Tom"}
//
// Errors (code, text): kTooLarge "value nested deeper than 1000 levels", for a value nested
// deeper than kMaxJSONWriteDepth (in practice one that refers back to itself). Nothing else
// fails: NaN and the infinities are written as bare words, other values as quoted text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tamrix/cast/cast.hpp"
#include "tamrix/cast/type.hpp"
#include "tamrix/error/error.hpp"

namespace tamrix::cast {

// Deepest nesting of lists, maps and structures the writer follows. A value nested deeper
// (in practice: one that refers back to itself through references) is the error
// "value nested deeper than 1000 levels".
inline constexpr int kMaxJSONWriteDepth = 1000;

// `value` as compact JSON, with the values at the key paths `paths` written as "***" (an
// empty path masks the whole value). No paths: no masking.
Result<std::string> ToJSONMasked(const Value& value, std::span<const std::string> paths);

template <class T>
  requires(!std::is_same_v<T, Value>)
Result<std::string> ToJSONMasked(const T& value, std::span<const std::string> paths) {
  return ToJSONMasked(valueOf(detail::source(value)), paths);
}
template <class T>
Result<std::string> ToJSONMasked(const T& value, std::initializer_list<std::string> paths) {
  return ToJSONMasked(value, std::span<const std::string>(paths.begin(), paths.size()));
}

}  // namespace tamrix::cast
