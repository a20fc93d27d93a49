// Temporary JSON entry points until the JSON reader and writer land; the JSON engineer
// deletes this file (cast/json_entry_stub.cpp) when ToJSONBytes, ToJSON and UnmarshalJSON
// are defined in cast/json_encoder.cpp and cast/json_decoder.cpp.
#include "cast/cast.hpp"

namespace tamrix::cast {

Result<std::vector<std::uint8_t>> ToJSONBytes(const Value&) { return Fail("json writer not built yet"); }

Result<std::string> ToJSON(const Value&) { return Fail("json writer not built yet"); }

Result<void> UnmarshalJSON(const Value&, const Place&) { return Fail("json reader not built yet"); }

}  // namespace tamrix::cast
