// How an incoming key or field name finds a field of a destination structure.
//
// The field map of a structure type is built once, on first use, and cached for the life of
// the process (a concurrent cache: any number of threads may look types up at once). A key
// matches a field exactly by its tag name or declared name, else loosely: Unicode letters and
// digits only, lower-cased, compared with the declared name treated the same way (UserID
// matches uid-tagged, user_id, USERID, userId; a tag name matches only exactly).
// The conversions of cast.cpp and the JSON reader both use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cast/type.hpp"

namespace tamrix::cast {

// One usable field of a structure type.
struct decoderFieldDescriptor {
  int index = -1;                 // position among all listed fields of the structure
  bool isTime = false;            // the field holds a Time or a reference to one
  std::string timeFormat;         // the time layout of the field; empty for non-time fields unless "format=" is given
  std::string normalized;         // normalizeKey(declared name); set only in `fields`
  const Field* field = nullptr;   // the field itself (type, accessor, parser, flags)
};

namespace detail {
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
}  // namespace detail

// The field map of one structure type. Never changed once built.
struct decoderStructDescriptor {
  // Tag names and declared names, compared exactly; lookups take a string_view.
  std::unordered_map<std::string, decoderFieldDescriptor, detail::StringHash, std::equal_to<>> exactMatches;
  // Usable fields (public, not tagged "-") in declaration order.
  std::vector<decoderFieldDescriptor> fields;

  // The keys of exactMatches in a flat table that matchField scans before hashing, for
  // structures with few keys (filled when the descriptor is built).
  struct ExactKey {
    std::uint64_t head = 0;  // the key's first eight bytes, zero-padded
    std::string_view key;    // points into exactMatches
    const decoderFieldDescriptor* field = nullptr;
  };
  std::vector<ExactKey> exactKeys;
  // Open-addressed index over exactKeys by (length, first byte, last byte): slot → position
  // in exactKeys + 1, 0 for an empty slot. Empty when exactKeys is.
  std::vector<std::uint8_t> exactSlots;
};

// The field map of the structure type `t` (kind Struct), from the cache or newly built.
// The reference stays valid for the life of the process.
const decoderStructDescriptor& getDecoderFieldMap(const Type* t);

// The field `key` names: exact match first, then the first field whose normalized declared
// name equals normalizeKey(key). nullptr when none matches.
const decoderFieldDescriptor* matchField(std::string_view key, const decoderStructDescriptor& descriptor);

// Only the Unicode letters and decimal digits of `str` (UTF-8; invalid bytes read as U+FFFD
// and are dropped), lower-cased.
std::string normalizeKey(std::string_view str);
// normalizeKey(raw) == normalized, without building the normalized text of `raw`.
bool normalizeEqual(std::string_view raw, std::string_view normalized);

// `s` with its first byte lower-cased when that byte is an ASCII capital and `s` contains an
// ASCII small letter somewhere; otherwise `s` unchanged (Name → name, UserID → userID, ID → ID).
std::string GetLowerName(std::string_view s);

}  // namespace tamrix::cast
