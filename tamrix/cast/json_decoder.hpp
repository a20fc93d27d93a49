// The cast library's tolerant JSON reader: fills a typed destination straight from JSON
// text in one forward pass, with the loose key matching and the scalar conversions of the
// rest of the library. Values that do not fit their destination convert or are skipped;
// only malformed structure is an error, reported with the byte offset where it was found.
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
