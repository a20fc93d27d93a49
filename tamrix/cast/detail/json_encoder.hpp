// The writer's working parts: the per-structure member descriptors and the writing pass
// with masking.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tamrix/cast/type.hpp"
#include "tamrix/error/error.hpp"

namespace tamrix::cast::detail {

// `value` as compact JSON, with the values at the key paths `desensitizeKeys` written as
// "***" (an empty path masks the whole value). No paths: no masking.
Result<std::vector<std::uint8_t>> fastToJSONBytes(const Value& value,
                                                  std::span<const std::string> desensitizeKeys = {});

// The member list of a structure type as the writer uses it.
struct EncoderFieldDescriptor {
  int index = -1;           // position among the structure's listed fields
  std::string name;         // member name written
  bool isAnonymous = false; // embedded field
  bool isTime = false;      // a Time or a reference to one
  std::string timeFormat;   // layout for a time field
  bool keepKey = false;     // the tag text contains "keepKey"
  const Field* field = nullptr;
  std::string member;       // ",\"name\":" ready to copy (the comma dropped for the first member)
};

struct EncoderStructDescriptor {
  std::vector<EncoderFieldDescriptor> fields;
};

// The member descriptors of the structure type `t`, from the process-wide cache or newly
// built. The reference stays valid for the life of the process.
const EncoderStructDescriptor& getEncoderStructDescriptor(const Type* t);

}  // namespace tamrix::cast::detail
