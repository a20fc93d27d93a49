// Field maps of structure types, their process-wide cache, and the key normalization.
#include "tamrix/cast/detail/field_map.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include <utf8proc.h>

#include "tamrix/cast/detail/json_descriptor_cache.hpp"
#include "tamrix/cast/time.hpp"
#include "tamrix/strings/ascii.hpp"
#include "tamrix/strings/utf8.hpp"

namespace tamrix::cast::detail {

namespace {

// Decodes one character at s[i] and advances i; an invalid byte reads as U+FFFD.
inline char32_t nextChar(std::string_view s, std::size_t& i) {
  std::size_t len;
  char32_t cp = strings::utf8CharAt(s, i, len);
  i += len;
  return cp;
}

// Marks, letter-like numbers such as Roman numeral characters, and symbols fall to the default.
// U+FFFD is a symbol too, so an invalid byte drops out of a normalized key.
inline bool isLetterOrDigit(char32_t c) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND: return true;
    default: return false;
  }
}

using strings::asciiLower;
inline bool asciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The UTF-8 bytes of the simple lower case of `cp`, at `out` (room for 4); gives their count.
std::size_t encodeLower(char32_t cp, char* out) {
  return strings::encodeUtf8(static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))), out);
}

// Finds a multiplier that sends every one of `keys` to a slot of its own, in tables of up to
// 2^kMaxHashBits slots, and lays the keys out in d.exactKeys by slot. False when there is none
// (or too many keys).
constexpr unsigned kMaxHashBits = 10;
// Works by trial: each candidate multiplier is applied to the mix of every key, and the first one
// that causes no collision is kept. The seed starts from a constant, so the same keys in the same
// order give the same table.
bool buildPerfectHash(DecoderStructDescriptor& d, const std::vector<DecoderStructDescriptor::ExactKey>& keys) {
  const std::size_t n = keys.size();
  // A slot stores the key's index plus one in a single byte, with 0 meaning free, so the count has
  // to stay within a byte.
  if (n >= 255) return false;
  std::vector<std::uint64_t> mixes;
  mixes.reserve(n);
  for (const auto& k : keys) mixes.push_back(detail::keyMix(k.head, k.tail, k.key));
  {
    std::vector<std::uint64_t> sorted = mixes;
    std::sort(sorted.begin(), sorted.end());
    // Equal mixes give equal products, so they would collide under every multiplier and the search
    // below would be wasted.
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return false;  // no multiplier can part them
  }
  // The first table has at least two slots per key: 5 keys need 10, so bits becomes 4 and the
  // table has 16 slots. Without keys it stays at 2 slots.
  unsigned bits = 1;
  while ((std::size_t(1) << bits) < 2 * n) ++bits;
  std::uint64_t seed = 0x243F6A8885A308D3ull;
  std::vector<std::uint8_t> slots;
  for (; bits <= kMaxHashBits; ++bits) {
    for (int attempt = 0; attempt < 64; ++attempt) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      // The low bit keeps the multiplier odd and so never 0, the value that matchField takes to
      // mean there is no hash table.
      const std::uint64_t mul = seed | 1;
      // Keeping only the top bits of the 64-bit product gives a slot below 2^bits, so the index
      // needs no range check.
      const unsigned shift = 64 - bits;
      slots.assign(std::size_t(1) << bits, 0);
      bool ok = true;
      for (std::size_t i = 0; i < n && ok; ++i) {
        std::uint8_t& s = slots[(mixes[i] * mul) >> shift];
        if (s != 0) ok = false;
        else s = static_cast<std::uint8_t>(i + 1);
      }
      if (ok) {
        // Slots without a key keep a null field, which is how directSlots recognizes them.
        d.exactKeys.assign(slots.size(), {});
        for (std::size_t i = 0; i < slots.size(); ++i)
          if (slots[i] != 0) d.exactKeys[i] = keys[slots[i] - 1];
        d.hashMul = mul;
        d.hashShift = shift;
        return true;
      }
    }
  }
  return false;
}

// The cache: entries are built once per type and kept for the life of the process, so
// references to them stay valid.
struct FieldMapCache {
  // Held shared for lookups and exclusively for insertion.
  std::shared_mutex mu;
  std::unordered_map<const Type*, std::unique_ptr<const DecoderStructDescriptor>> map;
};
FieldMapCache& structFieldMapCache() {
  static FieldMapCache c;
  return c;
}

// The expected keys: for each name, the entry of exactMatches it finds.
void buildExpectedKeys(DecoderStructDescriptor& d, const std::vector<std::string_view>& names) {
  for (std::string_view name : names) {
    // Such a name appears escaped in JSON text, while expected keys are compared with the raw
    // bytes of the input. It can still be matched through matchField after unescaping.
    if (name.find_first_of("\"\\") != std::string_view::npos) continue;
    auto it = d.exactMatches.find(name);
    // The entry points at the value inside exactMatches, so that map must not lose entries once
    // this has run.
    if (it != d.exactMatches.end())
      d.expected.push_back({it->first, &it->second, detail::keyHead(it->first), detail::keyTail(it->first)});
  }
}

// A public field UserName tagged "user_name" is entered in exactMatches under both names, its
// normalized form "username" goes into fields, and its expected key is "user_name". The hash table
// and expected keys come last because they point into the finished exactMatches.
std::unique_ptr<DecoderStructDescriptor> buildFieldMap(const Type* t) {
  auto d = std::make_unique<DecoderStructDescriptor>();
  auto fields = t->fields();
  std::vector<std::string_view> expectedNames;  // one per usable field: its tag name, else its declared name
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    if (!f.isPublic) continue;
    DecoderFieldDescriptor fd;
    fd.index = static_cast<int>(i);
    fd.field = &f;
    const Type* ft = f.type;
    if (ft->kind == Kind::Time || (ft->kind == Kind::Pointer && ft->elem->kind == Kind::Time)) {
      fd.isTime = true;
      fd.timeFormat = std::string(kDefaultTimeLayout);
    }
    std::string_view tag = TagLookup(f.tag, "json").value_or("");
    // This drops the field under its declared name as well. A tag of "-," is not caught here and
    // names the field "-".
    if (tag == "-") continue;
    std::string_view expectedName = f.name;
    if (!tag.empty()) {
      std::string_view name;
      std::size_t start = 0;
      // The first piece is the name, possibly empty, and later pieces are options. For
      // "at,format=2006-01-02" the name is "at" and the layout "2006-01-02". A layout ends at the
      // next comma.
      for (bool firstPiece = true;; firstPiece = false) {
        std::size_t comma = tag.find(',', start);
        std::string_view piece = tag.substr(start,
                                            comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (firstPiece) name = piece;
        if (piece.starts_with("format=")) fd.timeFormat = std::string(piece.substr(7));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
      // When two fields claim the same key, the later insertion replaces the earlier one.
      if (!name.empty()) d->exactMatches.insert_or_assign(std::string(name), fd);
      if (!name.empty()) expectedName = name;
    }
    expectedNames.push_back(expectedName);
    d->exactMatches.insert_or_assign(std::string(f.name), fd);
    // Set after the insertions above, so only the copy in fields carries the normalized name. It
    // comes from the declared name, not from the tag.
    fd.normalized = normalizeKey(f.name);
    d->fields.push_back(std::move(fd));
  }
  std::vector<DecoderStructDescriptor::ExactKey> keys;
  for (const auto& [key, fd] : d->exactMatches) {
    DecoderStructDescriptor::ExactKey k{detail::keyHead(key), detail::keyTail(key), key, &fd};
    const Field& f = *fd.field;
    // Fields with a parser of their own and time fields get no exact type, so directSlots leaves
    // them without a direct store.
    if (f.assignExact && !f.parser && !fd.isTime) {
      k.exactType = f.type;
      k.assignExact = f.assignExact;
    }
    keys.push_back(k);
  }
  if (!buildPerfectHash(*d, keys)) {
    // With hashMul at 0, matchField looks the key up in exactMatches instead of this single empty
    // slot.
    d->exactKeys.assign(1, {});
    d->hashMul = 0;
  }
  buildExpectedKeys(*d, expectedNames);
  return d;
}

const DecoderStructDescriptor& lookupFieldMap(const Type* t);

}  // namespace

const DecoderStructDescriptor& getDecoderFieldMap(const Type* t) {
  // the recent lookups of this thread first, ahead of the shared cache
  return detail::recentDescriptor<DecoderStructDescriptor, lookupFieldMap>(t);
}

namespace {
const DecoderStructDescriptor& lookupFieldMap(const Type* t) {
  FieldMapCache& c = structFieldMapCache();
  {
    std::shared_lock lock(c.mu);
    auto it = c.map.find(t);
    if (it != c.map.end()) return *it->second;
  }
  // Built with no lock held, so other threads can go on reading the cache meanwhile.
  auto built = buildFieldMap(t);
  std::unique_lock lock(c.mu);
  // Another thread may have built an equal one meanwhile; the first stays, because callers
  // may already hold references into it.
  auto [it, inserted] = c.map.try_emplace(t, std::move(built));
  return *it->second;
}
}  // namespace

// The result runs parallel to d.exactKeys, so a slot number found by the hash is valid in both. A
// field that cannot be stored directly still gets its head, tail and size, but no exact type.
std::vector<DirectSlot> directSlots(const DecoderStructDescriptor& d, const void* object, std::size_t objectSize) {
  std::vector<DirectSlot> out(d.exactKeys.size());
  for (std::size_t i = 0; i < d.exactKeys.size(); ++i) {
    const auto& k = d.exactKeys[i];
    if (!k.field) continue;
    DirectSlot& s = out[i];
    s.head = k.head;
    s.tail = k.tail;
    s.size = k.key.size();
    const Type* t = k.exactType;
    if (!k.assignExact) continue;
    const bool text = t == typeOf<std::string>();
    const bool scalar = isScalarKind(t->kind) && !t->distinct &&
                        (t->size == 1 || t->size == 2 || t->size == 4 || t->size == 8);
    if (!text && !scalar) continue;
    const auto* base = static_cast<const char*>(object);
    const auto* at = static_cast<const char*>(k.field->field->addr(const_cast<void*>(object)));
    s.exactType = t;
    // The distance is measured on the given object, which must therefore be of the structure type
    // that `d` describes.
    s.offset = static_cast<std::uint32_t>(at - base);
    s.bytes = text ? 0 : static_cast<std::uint8_t>(t->size);
    // The mask is set only if eight bytes from the field's start stay inside the object. A 4-byte
    // field at offset 0 of an 8-byte object qualifies; one at offset 4 would reach byte 12 and
    // does not.
    if (!text && s.offset + sizeof(std::uint64_t) <= objectSize) {
      unsigned char covered[sizeof(std::uint64_t)] = {};
      // Filling bytes in memory order makes the mask cover the field's own bytes on either byte
      // order.
      std::memset(covered, 0xFF, t->size);
      std::memcpy(&s.wordMask, covered, sizeof covered);
    }
  }
  return out;
}

// An exact hit wins over a normalized one. A normalized hit points into fields rather than
// exactMatches, so structMembers finds no expected entry for it and keeps its position.
const DecoderFieldDescriptor* matchField(std::string_view key, const DecoderStructDescriptor& descriptor) {
  if (descriptor.hashMul != 0) {
    if (const auto* k = matchExactKey(key, descriptor)) return k->field;
  } else if (!descriptor.exactMatches.empty()) {
    auto it = descriptor.exactMatches.find(key);
    if (it != descriptor.exactMatches.end()) return &it->second;
  }
  return matchNormalized(key, descriptor);
}

// Scans in declaration order, so of two fields with the same normalized name the first is
// returned.
const DecoderFieldDescriptor* matchNormalized(std::string_view key, const DecoderStructDescriptor& descriptor) {
  for (const DecoderFieldDescriptor& f : descriptor.fields) {
    if (normalizeEqual(key, f.normalized)) return &f;
  }
  return nullptr;
}

// "User_ID-2" becomes "userid2". A text without letters or digits becomes empty.
std::string normalizeKey(std::string_view str) {
  std::string out;
  // Only a starting size: a lower-case form can take more bytes than its capital, as with U+023A,
  // which goes from 2 to 3.
  out.reserve(str.size());
  std::size_t i = 0;
  while (i < str.size()) {
    char c = str[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      if (asciiAlnum(c)) out += asciiLower(c);
      ++i;
      continue;
    }
    char32_t cp = nextChar(str, i);
    if (!isLetterOrDigit(cp)) continue;
    char buf[4];
    out.append(buf, encodeLower(cp, buf));
  }
  return out;
}

// Gives the same answer as normalizeKey(raw) == normalized, without building a string. Both
// functions must keep and fold the same characters, or keys stop matching.
bool normalizeEqual(std::string_view raw, std::string_view normalized) {
  std::size_t i = 0, j = 0;
  while (i < raw.size()) {
    char c = raw[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      ++i;
      if (!asciiAlnum(c)) continue;
      if (j >= normalized.size() || normalized[j] != asciiLower(c)) return false;
      ++j;
      continue;
    }
    char32_t cp = nextChar(raw, i);
    if (!isLetterOrDigit(cp)) continue;
    char buf[4];
    std::size_t n = encodeLower(cp, buf);
    // j never exceeds the size, so the subtraction cannot wrap.
    if (normalized.size() - j < n || std::memcmp(normalized.data() + j, buf, n) != 0) return false;
    j += n;
  }
  // Rejects a mere prefix: "user" against "userid" ends with j at 4 of 6.
  return j == normalized.size();
}

}  // namespace tamrix::cast::detail

namespace tamrix::cast {

// Lowers only the first letter, and only when the text has an ASCII lower-case letter somewhere:
// "UserName" gives "userName", while "ID" stays as it is.
std::string GetLowerName(std::string_view s) {
  std::string out(s);
  if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z') {
    for (char c : s) {
      if (c >= 'a' && c <= 'z') {
        out[0] = strings::asciiLower(out[0]);
        break;
      }
    }
  }
  return out;
}

}  // namespace tamrix::cast
