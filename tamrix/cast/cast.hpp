// The cast library: general value conversion.
//
//   namespace cast = tamrix::cast;
//   struct User { std::string UserName; int Age = 0; };
//   TAMRIX_CAST_STRUCT(User, TAMRIX_FIELD(UserName), TAMRIX_FIELD(Age))
//   int n = cast::To<int>("0x1F");                                     // 31
//   auto v = cast::To<std::vector<int>>("1, 2,,3");                    // {1, 2, 3}
//   auto user = cast::FromJSON<User>(R"({"user_name":"Tom","age":"42"})");  // Result<User>
//   if (!user && user.error().code() == tamrix::ErrorCode::kSyntax) { /* offset() */ }
//   std::string json = cast::ToJSON(*user).value();
//
// `To<T>(v)` fills a fresh T from a value of any described type (see cast/type.hpp): numbers
// from texts, texts from numbers, structures from maps, lists from comma-separated texts,
// functions from functions, times from numbers and texts. It never fails: a source it cannot
// read gives T's zero value. Conversions between built-in scalars and texts resolve at
// compile time to the direct scalar code; everything else runs on the run-time type model.
//
// Text reading: integers are decimal (optional sign, a leading 0 is not octal) or "0x"/"0X"
// hexadecimal with single underscores between digits; floats are decimal with optional
// fraction and exponent, or a hexadecimal mantissa with a "p" exponent, or inf/infinity/nan
// in any case; no surrounding spaces; out-of-range floats are unreadable (0). A text that is
// no integer is read as a float and truncated.
//
// Text writing: floats as the shortest decimal that reads back to the same value, in plain
// notation (1e21 → 1 and 21 zeros; the float 0.1 → 0.1); NaN, +Inf, -Inf.
//
// Default textual form of other values (String): a distinct text type gives its text, an enum
// its decimal digits, an empty reference "<nil>", a list or array "[a b c]", a map
// "map[k1:v1 k2:v2]" (in the map's order), a structure "{v1 v2}" (its public fields), a time
// its default layout, a complex number "(re+imi)", a function "<func>".
//
// Errors: the conversions never fail. The JSON entry points do (code, text): FromJSON and
// UnmarshalJSON give the reader's errors (kSyntax with the byte offset, kTooLarge for nesting;
// see cast/json_decoder.hpp), UnmarshalJSON also kInvalidArgument "nil data" and
// "destination must be a non-nil pointer"; ToJSON and ToJSONBytes kTooLarge "value nested
// deeper than 1000 levels".
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tamrix/cast/detail/field_map.hpp"
#include "tamrix/cast/detail/number.hpp"
#include "tamrix/cast/time.hpp"
#include "tamrix/cast/type.hpp"
#include "tamrix/error/error.hpp"

namespace tamrix::cast {

// ---- the dynamic entry points ----

// Converts `src` (possibly absent) into the place `dst`, in place, by the dispatch rules:
// any-typed destinations take the source, references are filled before the source is looked
// at, self-decoding destinations read the source as JSON, a non-empty list fills a scalar
// from its first element, then by the destination's kind. Nesting deeper than
// kMaxConversionDepth, and values that refer back to themselves, stop the descent there (the
// destination below keeps its value).
// (detail::performRecursiveTo, declared in cast/type.hpp.)
inline constexpr int kMaxConversionDepth = 512;

namespace detail {
Value realValueSlow(Value v);
}
// `v` with references and Any followed for as long as they are non-empty (an Any holding
// nothing is the absent value).
inline Value RealValue(Value v) {
  if (!v.type || (v.type->kind != Kind::Pointer && v.type->kind != Kind::Any)) return v;
  if (v.type->kind == Kind::Any) {
    v = static_cast<const Any*>(v.ptr)->value();
    if (!v.type || (v.type->kind != Kind::Pointer && v.type->kind != Kind::Any)) return v;
  }
  return detail::realValueSlow(v);
}

// ---- the scalar conversions of any value ----

namespace detail {
std::int64_t int64Of(const Value& v);
std::uint64_t uint64Of(const Value& v);
double float64Of(const Value& v);
std::string stringOf(const Value& v);
bool boolOf(const Value& v);
std::pair<std::int64_t, bool> toInt64Of(const Value& v);

// Character arrays and pointers are read as string_view.
template <class S>
using SourceOf = std::conditional_t<std::is_array_v<S> || std::is_same_v<std::decay_t<S>, const char*> ||
                                        std::is_same_v<std::decay_t<S>, char*>,
                                    std::string_view, S>;
template <class S>
decltype(auto) source(const S& v) {
  if constexpr (std::is_same_v<SourceOf<S>, S>) {
    return (v);
  } else {
    const char* p = v;
    return p ? std::string_view(p) : std::string_view();
  }
}

template <class T>
concept BuiltinInt = std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) <= 8 &&
                     !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
                     !std::is_same_v<T, char32_t>;
template <class T>
concept BuiltinScalar = std::is_same_v<T, bool> || BuiltinInt<T> || std::is_same_v<T, float> ||
                        std::is_same_v<T, double>;
template <class T>
concept PlainText = std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>;
// Sources and destinations that the compile-time scalar path handles.
template <class T>
concept DirectSource = BuiltinScalar<T> || PlainText<T>;
template <class T>
concept DirectDest = BuiltinScalar<T> || std::is_same_v<T, std::string>;
}  // namespace detail

namespace detail {
// Text parsers: see the file comment. 0 when unreadable.
std::int64_t parseInt(std::string_view s);
std::uint64_t parseUint(std::string_view s);

// parseInt and parseUint with the plain decimal case inline (a text that from_chars reads
// whole is never a "0x" text, so the result is the same).
inline std::int64_t parseIntFast(std::string_view s) {
  std::int64_t v;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc() && p == s.data() + s.size() && !s.empty()) return v;
  return parseInt(s);
}
inline std::uint64_t parseUintFast(std::string_view s) {
  std::uint64_t v;
  if (!s.empty() && s[0] != '-') {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc() && p == s.data() + s.size()) return v;
  }
  return parseUint(s);
}
}  // namespace detail

// The float text syntax; nullopt when `s` is not a float text or is out of range.
std::optional<double> parseFloatText(std::string_view s);

namespace detail {
// parseFloatText with the plain decimal case inline.
inline std::optional<double> parseFloatFast(std::string_view s) {
  if (!s.empty()) {
    const char c = s[0];
    if ((c >= '0' && c <= '9') || (c == '-' && s.size() > 1 && s[1] >= '0' && s[1] <= '9')) {
      double v;
      auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
      if (ec == std::errc() && p == s.data() + s.size()) return v;
    }
  }
  return parseFloatText(s);
}
}  // namespace detail

// The float rules: truncation toward zero; NaN and values out of range give -2^63 (signed) or
// 2^63 (unsigned); below 2^63 the unsigned result keeps the bits of the signed truncation.
std::int64_t floatToInt64(double f);
std::uint64_t floatToUint64(double f);

namespace detail {
// The boolean, integer and float part of Int64, with whether `value` was one of those (a
// reference is not: Int64 follows it).
template <class S>
std::pair<std::int64_t, bool> toInt64(const S& value) {
  using Src = SourceOf<S>;
  if constexpr (std::is_same_v<Src, bool>) {
    return {value ? 1 : 0, true};
  } else if constexpr (BuiltinInt<Src>) {
    return {static_cast<std::int64_t>(value), true};
  } else if constexpr (std::is_floating_point_v<Src>) {
    return {floatToInt64(static_cast<double>(value)), true};
  } else if constexpr (PlainText<Src>) {
    return {0, false};
  } else {
    return toInt64Of(valueOf(source(value)));
  }
}
}  // namespace detail

// Signed 64-bit integer of any value: booleans 1/0, integers (bits kept), floats by the
// signed float rule, texts and byte lists by parseInt, references followed; else 0.
template <class S>
std::int64_t Int64(const S& value) {
  using Src = detail::SourceOf<S>;
  if constexpr (std::is_same_v<Src, bool> || detail::BuiltinInt<Src> || std::is_floating_point_v<Src>) {
    return detail::toInt64(value).first;
  } else if constexpr (detail::PlainText<Src>) {
    return detail::parseIntFast(detail::source(value));
  } else {
    return detail::int64Of(valueOf(detail::source(value)));
  }
}
// Int64 as the machine-width (64-bit) signed integer.
template <class S>
std::int64_t Int(const S& value) {
  return Int64(value);
}

// Unsigned 64-bit integer of any value: signed integers sign-extended (−1 gives 2^64 − 1),
// floats by the unsigned float rule, texts by parseUint; else 0.
template <class S>
std::uint64_t Uint64(const S& value) {
  using Src = detail::SourceOf<S>;
  if constexpr (std::is_same_v<Src, bool>) {
    return value ? 1 : 0;
  } else if constexpr (detail::BuiltinInt<Src>) {
    if constexpr (std::is_signed_v<Src>) return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    else return static_cast<std::uint64_t>(value);
  } else if constexpr (std::is_floating_point_v<Src>) {
    return floatToUint64(static_cast<double>(value));
  } else if constexpr (detail::PlainText<Src>) {
    return detail::parseUintFast(detail::source(value));
  } else {
    return detail::uint64Of(valueOf(detail::source(value)));
  }
}

// 64-bit float of any value: numbers by value, texts by the float syntax (else 0).
template <class S>
double Float64(const S& value) {
  using Src = detail::SourceOf<S>;
  if constexpr (std::is_same_v<Src, bool>) {
    return value ? 1.0 : 0.0;
  } else if constexpr (detail::BuiltinInt<Src> || std::is_floating_point_v<Src>) {
    return static_cast<double>(value);
  } else if constexpr (detail::PlainText<Src>) {
    return detail::parseFloatFast(detail::source(value)).value_or(0.0);
  } else {
    return detail::float64Of(valueOf(detail::source(value)));
  }
}

// Text of any value: decimal numbers, "true"/"false", shortest plain floats, texts as they
// are, byte lists as text, the absent value as the empty text, others by the default
// textual form.
template <class S>
std::string String(const S& value) {
  using Src = detail::SourceOf<S>;
  if constexpr (std::is_same_v<Src, bool>) {
    return value ? "true" : "false";
  } else if constexpr (detail::BuiltinInt<Src>) {
    char buf[24];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
  } else if constexpr (std::is_floating_point_v<Src>) {
    char buf[detail::kMaxNumberText];
    return std::string(buf, detail::writeNumber(buf, value));
  } else if constexpr (detail::PlainText<Src>) {
    return std::string(detail::source(value));
  } else {
    return detail::stringOf(valueOf(detail::source(value)));
  }
}

// Boolean of any value: numbers ≠ 0 (floats truncated first), texts whose lower case is
// "1", "t" or "true"; else false.
template <class S>
bool Bool(const S& value) {
  using Src = detail::SourceOf<S>;
  if constexpr (std::is_same_v<Src, bool>) {
    return value;
  } else if constexpr (detail::BuiltinInt<Src>) {
    return value != 0;
  } else if constexpr (std::is_floating_point_v<Src>) {
    return floatToInt64(static_cast<double>(value)) != 0;
  } else if constexpr (detail::PlainText<Src>) {
    return detail::textIsTrue(detail::source(value));
  } else {
    return detail::boolOf(valueOf(detail::source(value)));
  }
}

// ---- To ----

namespace detail {
template <class T, class S>
T scalarTo(const S& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return Bool(v);
  } else if constexpr (BuiltinInt<T> && std::is_signed_v<T>) {
    return static_cast<T>(Int64(v));
  } else if constexpr (BuiltinInt<T>) {
    return static_cast<T>(Uint64(v));
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(Float64(v));
  } else {
    return String(v);
  }
}
}  // namespace detail

namespace detail {
// The map-to-structure rule for one entry of the map `src`: `val` goes into the field of the
// structure place `dst` that `key` matches, if any.
// `exact` is the key's entry in the perfect-hash table, when that lookup was already made.
void mapEntryToStruct(const Place& dst, const DecoderStructDescriptor& d, std::string_view key, const Value& val,
                      const Value& src, const DecoderStructDescriptor::ExactKey* exact = nullptr,
                      bool exactTried = false);

// mapEntryToStruct for a typed value, a call of its own so that the direct copy's loop keeps
// its registers (not marked cold: that would build it for size and slow the loose keys).
template <class V>
[[gnu::noinline]] void mapEntryToStructTyped(const Place& dst, const DecoderStructDescriptor& d, std::string_view key,
                                             const V& val, const Value& src,
                                             const DecoderStructDescriptor::ExactKey* exact) {
  mapEntryToStruct(dst, d, key, Value{typeOf<V>(), &val}, src, exact, true);
}

// The same, with a value of exactly the field's built-in type copied in place; `direct` is
// directSlots(d, <an object of the destination's type>).
template <class V>
inline void mapEntryToStructInline(const Place& dst, const DecoderStructDescriptor& d, const DirectSlot* direct,
                                   const std::string& key, const V& val, const Value& src) {
  const auto [head, tail] = keyWordsOfText(key);
  const std::size_t slot = (keyMix(head, tail, key) * d.hashMul) >> d.hashShift;
  const DirectSlot& s = direct[slot];
  // one test for the words and the length (the slot's key differs in any of them: no match)
  if (((s.head ^ head) | (s.tail ^ tail) | (s.size ^ key.size())) != 0 ||
      (key.size() > 16 && std::memcmp(d.exactKeys[slot].key.data() + 8, key.data() + 8, key.size() - 16) != 0)) {
    return mapEntryToStructTyped(dst, d, key, val, src, nullptr);
  }
  const Type* vt;
  const void* vp;
  if constexpr (std::is_same_v<V, Any>) {
    vt = val.type();
    vp = val.ptr();
  } else {
    vt = typeOf<V>();
    vp = &val;
  }
  if (vt && vt == s.exactType) {
    char* at = static_cast<char*>(dst.ptr) + s.offset;
    if constexpr (std::is_same_v<V, Any>) {
      // an Any holds a scalar in a buffer of more than eight bytes, so a whole word can be read
      if (s.wordMask != 0) {
        const std::uint64_t word = (loadBytes<std::uint64_t>(at) & ~s.wordMask) |
                                   (loadBytes<std::uint64_t>(static_cast<const char*>(vp)) & s.wordMask);
        std::memcpy(at, &word, sizeof word);
        return;
      }
    }
    switch (s.bytes) {
      case 0: return copyText(*reinterpret_cast<std::string*>(at), *static_cast<const std::string*>(vp));
      case 1: std::memcpy(at, vp, 1); return;
      case 2: std::memcpy(at, vp, 2); return;
      case 4: std::memcpy(at, vp, 4); return;
      default: std::memcpy(at, vp, 8); return;
    }
  }
  mapEntryToStructTyped(dst, d, key, val, src, &d.exactKeys[slot]);
}

template <class M>
struct IsOrderedMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsOrderedMap<std::map<K, V, C, A>> : std::true_type {};

// Calls fn(key, value) for each entry of the map `m` in its order. The in-order walk of a
// std::map of libstdc++ is made here, inline, rather than by its out-of-line iterator step.
template <class M, class Fn>
inline void forEachEntry(const M& m, Fn&& fn) {
#if defined(__GLIBCXX__)
  if constexpr (IsOrderedMap<M>::value) {
    using Node = std::_Rb_tree_node_base;
    const Node* end = m.end()._M_node;
    for (const Node* x = m.begin()._M_node; x != end;) {
      const auto& entry = *typename M::const_iterator(x);
      // the next node, found before the entry is used so that the walk runs ahead of the work:
      // the leftmost of the right subtree, else the first ancestor reached from its left
      // subtree (the header, when x was the last node)
      if (x->_M_right) {
        x = x->_M_right;
        while (x->_M_left) x = x->_M_left;
      } else {
        const Node* up = x->_M_parent;
        while (x == up->_M_right) {
          x = up;
          up = up->_M_parent;
        }
        if (x->_M_right != up) x = up;
      }
      fn(entry.first, entry.second);
    }
    return;
  }
#endif
  for (const auto& [key, val] : m) fn(key, val);
}

template <class M>
concept TextKeyedMap = IsMap<M>::value && std::is_same_v<typename IsMap<M>::Key, std::string>;
// A map with text keys into a plain registered structure: the dispatch goes straight to
// map-to-structure, so the entries are walked here without the type-erased iteration.
template <class T, class S>
concept DirectMapToStruct = TextKeyedMap<S> && RegisteredStruct<T> && !SelfDecoding<T>;
}  // namespace detail

// A fresh T converted from `v` (any described type, a Value, or nullptr for the absent
// value). With a reference type as T the result always refers to a value.
namespace detail {
// To for everything but the scalar pairs (one named result, so that it is built in place).
template <class T, class S>
T toPlace(const S& v) {
  T out{};
  using Src = SourceOf<S>;
  if constexpr (DirectMapToStruct<T, Src>) {
    const Place p = placeOf(out);
    // the field map of a type never changes once stored, so it is looked up once per type
    static const DecoderStructDescriptor& d = getDecoderFieldMap(p.type);
    static const std::vector<DirectSlot> direct = directSlots(d, p.ptr, sizeof(T));
    const Value src = valueOf(v);
    forEachEntry(v,
                 [&](const auto& key, const auto& val) { mapEntryToStructInline(p, d, direct.data(), key, val, src); });
  } else {
    performRecursiveTo(valueOf(source(v)), placeOf(out));
  }
  return out;
}
}  // namespace detail

template <class T, class S>
T To(const S& v) {
  static_assert(!std::is_same_v<T, std::string_view>, "convert into std::string");
  using Src = detail::SourceOf<S>;
  if constexpr (detail::DirectDest<T> && detail::DirectSource<Src>) {
    return detail::scalarTo<T>(detail::source(v));
  } else {
    return detail::toPlace<T>(v);
  }
}
// To from the absent value.
template <class T>
T To() {
  T out{};
  detail::performRecursiveTo(Value{}, placeOf(out));
  return out;
}

// ---- small helpers ----

// trueVal when cond holds, else falseVal.
template <class T>
T If(bool cond, T trueVal, T falseVal) {
  return cond ? std::move(trueVal) : std::move(falseVal);
}

// `s` cut at every `sep`, pieces trimmed of surrounding white space, empty pieces dropped.
std::vector<std::string> Split(std::string_view s, std::string_view sep);

// `s` with its first byte lower-cased when that byte is an ASCII capital and `s` contains an
// ASCII small letter somewhere; otherwise `s` unchanged (Name → name, UserID → userID, ID → ID).
std::string GetLowerName(std::string_view s);

namespace detail {
// A text or byte list (also one held in an Any) whose content, trimmed of Unicode white
// space, begins with "{" or "[".
bool isJSONText(const Value& v);
// After RealValue: absent, an empty reference, a map, a structure (times included) or a list
// whose elements are not bytes.
bool isComplexValue(const Value& v);
// The bytes of `data`: nullopt for the absent value (and an empty Any), a byte list as it is,
// a text's bytes, else the bytes of String(data). An Any gives the bytes of what it holds.
std::optional<std::vector<std::uint8_t>> toBytes(const Value& data);
}  // namespace detail

// ---- JSON entry points (cast/json_encoder.cpp, cast/json_decoder.cpp) ----

// `value` written as compact JSON.
Result<std::vector<std::uint8_t>> ToJSONBytes(const Value& value);
// The text of ToJSONBytes.
Result<std::string> ToJSON(const Value& value);
// Reads JSON `data` (a text, a byte list, or any value through toBytes) into the place `dst`.
// "nil data" when toBytes gives no bytes; "destination must be a non-nil pointer" for an
// invalid `dst`; otherwise the reader's error, if any.
Result<void> UnmarshalJSON(const Value& data, const Place& dst);

template <class T>
  requires(!std::is_same_v<T, Value>)
Result<std::vector<std::uint8_t>> ToJSONBytes(const T& value) {
  return ToJSONBytes(valueOf(detail::source(value)));
}
template <class T>
  requires(!std::is_same_v<T, Value>)
Result<std::string> ToJSON(const T& value) {
  return ToJSON(valueOf(detail::source(value)));
}
namespace detail {
template <class T>
struct IsSpan : std::false_type {};
template <class E, std::size_t N>
struct IsSpan<std::span<E, N>> : std::true_type {};
inline std::string_view textOf(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}
inline std::string_view textOf(std::span<const std::byte> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}
}  // namespace detail

// UnmarshalJSON(data, &dst); a null `dst` is the error "destination must be a non-nil pointer".
template <class D, class T>
  requires(!detail::IsSpan<D>::value)
Result<void> UnmarshalJSON(const D& data, T* dst) {
  return UnmarshalJSON(valueOf(detail::source(data)), dst ? placeOf(*dst) : Place{});
}
// The same over raw bytes (from a socket or a file), read where they are; no bytes read as an
// empty text (no error, `dst` unchanged).
template <class T>
Result<void> UnmarshalJSON(std::span<const std::uint8_t> data, T* dst) {
  const std::string_view text = detail::textOf(data);
  return UnmarshalJSON(valueOf(text), dst ? placeOf(*dst) : Place{});
}
template <class T>
Result<void> UnmarshalJSON(std::span<const std::byte> data, T* dst) {
  const std::string_view text = detail::textOf(data);
  return UnmarshalJSON(valueOf(text), dst ? placeOf(*dst) : Place{});
}

// A fresh T read from the JSON text `json` by the same reader as UnmarshalJSON: the reader's
// error when the text is malformed; an empty text gives T's zero value.
//   struct User { std::string UserName; int Age = 0; };
//   TAMRIX_CAST_STRUCT(User, TAMRIX_FIELD(UserName), TAMRIX_FIELD(Age))
//   auto user = tamrix::cast::FromJSON<User>(R"({"user_name":"Tom","age":"42"})");
template <class T>
  requires std::is_default_constructible_v<T>
Result<T> FromJSON(std::string_view json) {
  T out{};
  if (auto r = UnmarshalJSON(valueOf(json), placeOf(out)); !r) return Fail(std::move(r.error()));
  return out;
}
// FromJSON over raw bytes, e.g. a std::vector<std::uint8_t> received from a socket.
template <class T>
  requires std::is_default_constructible_v<T>
Result<T> FromJSON(std::span<const std::uint8_t> json) {
  return FromJSON<T>(detail::textOf(json));
}
template <class T>
  requires std::is_default_constructible_v<T>
Result<T> FromJSON(std::span<const std::byte> json) {
  return FromJSON<T>(detail::textOf(json));
}

// The settings of one JSON call. Zone: the zone in which its times are read and written, in
// the place of DefaultTimeZone(); unset, the library-wide zone as the call starts.
//   // given: std::map<std::string, int> order;
//   namespace cast = tamrix::cast;
//   auto json = cast::ToJSON(order, {.Zone = *cast::LoadTimeZone("Asia/Tokyo")});
struct JSONOptions {
  std::optional<TimeZone> Zone;
};
namespace detail {
template <class F>
auto withJSONOptions(const JSONOptions& options, F&& call) {
  if (!options.Zone) return call();
  const ZoneScope zone(*options.Zone);
  return call();
}
}  // namespace detail
// The JSON entry points above, with `options`.
template <class T>
Result<std::string> ToJSON(const T& value, const JSONOptions& options) {
  return detail::withJSONOptions(options, [&] { return ToJSON(value); });
}
template <class T>
Result<std::vector<std::uint8_t>> ToJSONBytes(const T& value, const JSONOptions& options) {
  return detail::withJSONOptions(options, [&] { return ToJSONBytes(value); });
}
template <class D, class T>
Result<void> UnmarshalJSON(const D& data, T* dst, const JSONOptions& options) {
  return detail::withJSONOptions(options, [&] { return UnmarshalJSON(data, dst); });
}
template <class T>
  requires std::is_default_constructible_v<T>
Result<T> FromJSON(std::string_view json, const JSONOptions& options) {
  return detail::withJSONOptions(options, [&] { return FromJSON<T>(json); });
}

}  // namespace tamrix::cast
