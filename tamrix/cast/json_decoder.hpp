// The cast library's tolerant JSON reader: fills a typed destination straight from JSON
// text in one forward pass, with the loose key matching and the scalar conversions of the
// rest of the library. Values that do not fit their destination convert or are skipped;
// only malformed structure is an error, reported with the byte offset where it was found.
// Its entry points are cast::FromJSON and cast::UnmarshalJSON (cast/cast.hpp).
//
//   namespace cast = tamrix::cast;
//   auto any = cast::FromJSON<cast::Any>(R"({"a":[1,"x"]})");
//   const cast::JSONObject* obj = any->get<cast::JSONObject>();   // "a" holds a JSONArray
//   auto bad = cast::FromJSON<cast::Any>(R"({"a" 1})");
//   // bad.error(): code() kSyntax, offset() 5, message() "expected ':' after key at pos 5"
//
// Errors (code, text; N is the byte offset, also given as Error::offset()):
//   kSyntax           "expected '{' at pos N", "expected '[' at pos N", "expected '"' at pos N",
//                     "expected ':' after key at pos N", "expected ',' or '}' at pos N",
//                     "expected ',' or ']' at pos N" (with an offset); "unterminated string",
//                     "unexpected end of object", "unexpected end of array" (without one)
//   kTooLarge         "nesting deeper than 1000 levels at pos N"
//   kInvalidArgument  "destination must be a non-nil pointer", "nil data" (UnmarshalJSON)
// Input after the first complete value is not looked at; what was stored before an error
// stays in the destination.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tamrix/cast/type.hpp"
#include "tamrix/error/error.hpp"

namespace tamrix::cast {

// Deepest nesting of arrays and objects the reader accepts; deeper input is an error.
inline constexpr int kMaxJSONDepth = 1000;

// What JSON objects and arrays become in an any-typed place.
using JSONObject = std::map<std::string, Any>;
using JSONArray = std::vector<Any>;

}  // namespace tamrix::cast
