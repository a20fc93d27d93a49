// How an incoming key or field name finds a field of a destination structure.
//
// The field map of a structure type is built once, on first use, and cached for the life of
// the process (a concurrent cache: any number of threads may look types up at once). A key
// matches a field exactly by its tag name or declared name, else loosely: Unicode letters and
// digits only, lower-cased, compared with the declared name treated the same way (UserID
// matches uid-tagged, user_id, USERID, userId; a tag name matches only exactly).
// The conversions of cast.cpp, the JSON reader and the JSON writer use it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tamrix/cast/type.hpp"

namespace tamrix::cast::detail {

// One usable field of a structure type.
struct DecoderFieldDescriptor {
  int index = -1;                 // position among all listed fields of the structure
  bool isTime = false;            // the field holds a Time or a reference to one
  std::string timeFormat;  // the time layout of the field; empty for non-time fields unless "format=" is given
  std::string normalized;  // normalizeKey(declared name); set only in `fields`
  const Field* field = nullptr;  // the field itself (type, accessor, parser, flags)
};

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// The field map of one structure type. Never changed once built.
struct DecoderStructDescriptor {
  // Tag names and declared names, compared exactly; lookups take a string_view.
  std::unordered_map<std::string, DecoderFieldDescriptor, StringHash, std::equal_to<>> exactMatches;
  // Usable fields (public, not tagged "-") in declaration order.
  std::vector<DecoderFieldDescriptor> fields;

  // The keys of exactMatches under a perfect hash (found when the descriptor is built): the
  // key that hashes to slot ((keyMix(key) * hashMul) >> hashShift) can only be the one in
  // exactKeys[slot]; a slot without a key has no field. When no perfect hash was found,
  // hashMul is 0, exactKeys holds one empty slot, and matchField looks keys up in exactMatches.
  struct ExactKey {
    std::uint64_t head = 0;  // keyHead(key)
    std::uint64_t tail = 0;  // keyTail(key)
    std::string_view key;  // points into exactMatches
    const DecoderFieldDescriptor* field = nullptr;
    // The direct copy of a value of exactly the field's type into the field (a built-in scalar
    // or text field without a field parser), as Field::assignExact; null otherwise.
    const Type* exactType = nullptr;
    void (*assignExact)(void* self, const void* src) = nullptr;
  };
  std::vector<ExactKey> exactKeys;
  std::uint64_t hashMul = 0;
  unsigned hashShift = 63;

  // The keys a writer of the structure most likely sends, in declaration order: each usable
  // field's tag name, else its declared name, with the field that key matches exactly (which
  // matchField gives for it). Readers try the entry after the last one matched first, by
  // comparing the raw key bytes. Keys holding a quotation mark or a backslash are left out.
  struct ExpectedKey {
    std::string_view key;  // points into exactMatches
    const DecoderFieldDescriptor* field = nullptr;
    std::uint64_t head = 0;  // keyHead(key)
    std::uint64_t tail = 0;  // keyTail(key)
  };
  std::vector<ExpectedKey> expected;
};

template <class T>
inline T loadBytes(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// The first eight bytes of `k`, zero-padded (read with at most two overlapping loads).
inline std::uint64_t keyHead(std::string_view k) {
  const char* p = k.data();
  const std::size_t n = k.size();
  if constexpr (std::endian::native == std::endian::little) {
    if (n >= 8) return loadBytes<std::uint64_t>(p);
    if (n >= 4)
      return loadBytes<std::uint32_t>(p) | (std::uint64_t(loadBytes<std::uint32_t>(p + n - 4)) << (8 * (n - 4)));
    if (n >= 2)
      return loadBytes<std::uint16_t>(p) | (std::uint64_t(loadBytes<std::uint16_t>(p + n - 2)) << (8 * (n - 2)));
    return n ? static_cast<unsigned char>(p[0]) : 0;
  } else {
    std::uint64_t h = 0;
    for (std::size_t i = 0; i < n && i < 8; ++i) h |= std::uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
    return h;
  }
}
// The last eight bytes of a key longer than eight bytes; 0 for shorter keys.
inline std::uint64_t keyTail(std::string_view k) {
  return k.size() > 8 ? loadBytes<std::uint64_t>(k.data() + k.size() - 8) : 0;
}
// keyHead(k) and keyTail(k) of a key held in a std::string, without branching on its length
// where a text's buffer is known to hold at least 16 bytes (libstdc++'s small-text buffer):
// the first eight bytes are read whatever the length and the bytes past its end masked off.
struct KeyWords {
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
};
inline KeyWords keyWordsOfText(const std::string& k) {
#if defined(__GLIBCXX__)
  if constexpr (std::endian::native == std::endian::little) {
    const char* p = k.data();
    const std::size_t n = k.size();
    const std::uint64_t first = loadBytes<std::uint64_t>(p);
    const std::uint64_t last = loadBytes<std::uint64_t>(p + (n > 8 ? n - 8 : 0));
    const std::uint64_t keep = n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
    return {first & keep, n > 8 ? last : 0};
  }
#endif
  return {keyHead(k), keyTail(k)};
}

// One word of the key's bytes and length for the perfect hash (the bytes between the head and
// the tail of a long key mixed in too).
inline std::uint64_t keyMix(std::uint64_t head, std::uint64_t tail, std::string_view k) {
  const std::size_t n = k.size();
  std::uint64_t h = head ^ (tail * 0x9E3779B97F4A7C15ull) ^ (std::uint64_t(n) << 56 | std::uint64_t(n));
  for (std::size_t i = 8; i + 8 < n; i += 8) h = (h ^ loadBytes<std::uint64_t>(k.data() + i)) * 0xBF58476D1CE4E5B9ull;
  return h;
}

// The entry of exactMatches under exactly `key` in the perfect-hash table, or nullptr (also
// when the descriptor has no such table: then see hashMul).
inline const DecoderStructDescriptor::ExactKey* matchExactKey(std::string_view key, const DecoderStructDescriptor& d) {
  const std::uint64_t head = keyHead(key);
  const std::uint64_t tail = keyTail(key);
  const std::size_t slot = (keyMix(head, tail, key) * d.hashMul) >> d.hashShift;
  const auto& k = d.exactKeys[slot];
  if (k.head != head || k.tail != tail || k.key.size() != key.size() || !k.field) return nullptr;
  if (key.size() > 16 && std::memcmp(k.key.data() + 8, key.data() + 8, key.size() - 16) != 0) return nullptr;
  return &k;
}

// One slot of the perfect-hash table of a descriptor, laid out for the map -> structure copy
// of one destination type: the slot's key (as ExactKey) beside where and how a value of exactly
// the field's built-in type is copied straight into a destination object.
struct DirectSlot {
  std::uint64_t head = 0;  // keyHead of the slot's key
  std::uint64_t tail = 0;  // keyTail of the slot's key
  std::size_t size = SIZE_MAX;  // the key's length; SIZE_MAX for a slot without a key
  const Type* exactType = nullptr;  // values of exactly this type are copied directly; null: none are
  std::uint32_t offset = 0;  // the field's place, as an offset into the destination object
  std::uint8_t bytes = 0;  // a built-in scalar copied as its 1, 2, 4 or 8 bytes; 0: a std::string
  // A scalar whose field has eight bytes of the object from its start: the bits of the word
  // there that the field covers, so that it can be stored as a merge of whole words (one code
  // path for every size). 0: stored by its size.
  std::uint64_t wordMask = 0;
};
// One DirectSlot for each slot of d.exactKeys, the offsets measured on `object`, an object of
// the structure type of `d` of `objectSize` bytes. (A field lies at the same offset in every
// object of its type.)
std::vector<DirectSlot> directSlots(const DecoderStructDescriptor& d, const void* object, std::size_t objectSize);

// dst = src for texts, the bytes of a short text copied inline when dst already has room.
inline void copyText(std::string& dst, const std::string& src) {
#if defined(__cpp_lib_string_resize_and_overwrite) && defined(__GLIBCXX__)
  // Here a text's buffer holds capacity() + 1 bytes and the capacity is never below 15: a text
  // of up to 15 bytes goes across as one 16-byte block, whatever its length (the bytes past its
  // end included; the new end is set after the copy).
  constexpr std::size_t kBlock = 16;
  const std::size_t n = src.size();
  if (n < kBlock && &dst != &src) {
    dst.resize_and_overwrite(n, [in = src.data()](char* out, std::size_t len) {
      std::memcpy(out, in, kBlock);
      return len;
    });
    return;
  }
#endif
  dst = src;
}

// The field map of the structure type `t` (kind Struct), from the cache or newly built.
// The reference stays valid for the life of the process.
const DecoderStructDescriptor& getDecoderFieldMap(const Type* t);

// The field `key` names: exact match first, then the first field whose normalized declared
// name equals normalizeKey(key). nullptr when none matches.
const DecoderFieldDescriptor* matchField(std::string_view key, const DecoderStructDescriptor& descriptor);

// The second step of matchField alone: the first field whose normalized declared name equals
// normalizeKey(key); nullptr when none does.
const DecoderFieldDescriptor* matchNormalized(std::string_view key, const DecoderStructDescriptor& descriptor);

// Only the Unicode letters and decimal digits of `str` (UTF-8; invalid bytes read as U+FFFD
// and are dropped), lower-cased.
std::string normalizeKey(std::string_view str);
// normalizeKey(raw) == normalized, without building the normalized text of `raw`.
bool normalizeEqual(std::string_view raw, std::string_view normalized);

}  // namespace tamrix::cast::detail
