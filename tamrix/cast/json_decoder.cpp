#include "tamrix/cast/json_decoder.hpp"
#include "tamrix/cast/detail/json_decoder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <type_traits>
#include <vector>

#include "tamrix/cast/cast.hpp"
#include "tamrix/cast/detail/field_map.hpp"
#include "tamrix/cast/detail/json_text.hpp"
#include "tamrix/cast/detail/number.hpp"
#include "tamrix/cast/time.hpp"

namespace tamrix::cast {
namespace detail {

namespace {

// Built at compile time, so the test for the end of a bare value is one lookup per byte. Quotation
// marks and opening brackets are not in the table and therefore do not end a bare value.
constexpr auto kDelimiter = [] {
  struct Table {
    bool v[256];
  } t{};
  for (unsigned char c : {' ', '\t', '\n', '\r', ',', '}', ']', ':'}) t.v[c] = true;
  return t;
}();

inline bool isDelimiter(unsigned char c) { return kDelimiter.v[c]; }

// The first quotation mark or backslash in [p, end), or end; eight bytes at a time.
inline const char* findQuoteOrBackslash(const char* p, const char* end) noexcept {
  // Works on a whole word: XOR with a repeated character turns each matching byte into zero, and
  // the subtraction then sets the high bit of such a byte.
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    std::uint64_t q = w ^ (ones * '"');
    std::uint64_t b = w ^ (ones * '\\');
    // A borrow can also flag a byte above a real match, but the lowest flagged byte is exact. Only
    // the lowest one is used below.
    std::uint64_t hit = ((q - ones) & ~q & highs) | ((b - ones) & ~b & highs);
    if (hit != 0) {
      // The lowest flag belongs to the first byte in memory on little-endian machines. A match at
      // p[3] sets bit 31, and 31 >> 3 gives 3. Elsewhere the byte loop below finds the place.
      if constexpr (std::endian::native == std::endian::little) return p + (std::countr_zero(hit) >> 3);
      break;
    }
    p += 8;
  }
  while (p < end && *p != '"' && *p != '\\') ++p;
  return p;
}

// The closing quotation mark of the string whose content starts at `p`, or nullptr when the
// input ends first. A backslash guards the byte after it; `escaped` tells whether one was met.
inline const char* findStringEnd(const char* p, const char* end, bool& escaped) noexcept {
  // For the content a\"b" the scan stops at the backslash (index 1), jumps to index 3 and finds
  // the closing mark at index 4. `escaped` is only ever set to true here, so the caller must start
  // it at false.
  for (;;) {
    p = findQuoteOrBackslash(p, end);
    if (p >= end) return nullptr;
    if (*p == '"') return p;
    escaped = true;
    // A backslash as the last byte guards nothing; stepping over two bytes would put p past the
    // end.
    if (end - p < 2) return nullptr;
    p += 2;  // the backslash and the byte it guards
  }
}

}  // namespace

bool Decoder::fail(std::string msg) {
  err_ = Error(ErrorCode::kSyntax, std::move(msg));
  return false;
}

bool Decoder::failAt(std::string_view what) {
  err_ = Error(ErrorCode::kSyntax, fmt::format("{} at pos {}", what, pos_), pos_);
  return false;
}

bool Decoder::tooDeep() {
  err_ = Error(ErrorCode::kTooLarge, fmt::format("nesting deeper than {} levels at pos {}", kMaxJSONDepth, pos_), pos_);
  return false;
}

Decoder::Open Decoder::openContainer(char open, char close, std::string_view expected) {
  if (pos_ >= data_.size() || data_[pos_] != open) return failAt(expected), Open::kFailed;
  if (depth_ >= kMaxJSONDepth) return tooDeep(), Open::kFailed;
  ++depth_;
  ++pos_;
  skipWhitespace();
  if (pos_ < data_.size() && data_[pos_] == close) {
    ++pos_;
    --depth_;
    return Open::kEmpty;
  }
  return Open::kMembers;
}

inline Decoder::Next Decoder::afterMember(char close, std::string_view atEnd, std::string_view expected) {
  // Compact JSON has the comma or the closing byte right after the value.
  if (pos_ < data_.size()) {
    if (data_[pos_] == ',') {
      ++pos_;
      return Next::kMore;
    }
    if (data_[pos_] == close) {
      ++pos_;
      --depth_;
      return Next::kClosed;
    }
  }
  skipWhitespace();
  if (pos_ >= data_.size()) return fail(std::string(atEnd)), Next::kFailed;
  char c = data_[pos_];
  if (c == close) {
    ++pos_;
    --depth_;
    return Next::kClosed;
  }
  if (c != ',') return failAt(expected), Next::kFailed;
  ++pos_;
  return Next::kMore;
}

bool Decoder::parseStringView(std::string& scratch, std::string_view& out) {
  skipWhitespace();
  if (pos_ >= data_.size() || data_[pos_] != '"') return failAt("expected '\"'");
  const char* begin = data_.data() + pos_ + 1;
  bool escaped = false;
  const char* p = findStringEnd(begin, data_.data() + data_.size(), escaped);
  if (p == nullptr) {
    pos_ = data_.size();
    return fail("unterminated string");
  }
  std::string_view raw(begin, std::size_t(p - begin));
  pos_ = std::size_t(p + 1 - data_.data());
  if (!escaped) {
    out = raw;
  } else {
    unescapeJSONString(raw, scratch);
    out = scratch;
  }
  return true;
}

Result<std::string> Decoder::parseString() {
  std::string scratch;
  std::string_view s;
  if (!parseStringView(scratch, s)) return std::unexpected(err_);
  if (s.data() == scratch.data()) return scratch;
  return std::string(s);
}

std::string_view Decoder::parseLiteral() noexcept {
  std::size_t start = pos_;
  while (pos_ < data_.size() && !isDelimiter(static_cast<unsigned char>(data_[pos_]))) ++pos_;
  return data_.substr(start, pos_ - start);
}

Result<void> Decoder::skipValue() {
  if (!skipValueImpl(0)) return std::unexpected(err_);
  return {};
}

bool Decoder::skipValueImpl(int depth) {
  skipWhitespace();
  if (pos_ >= data_.size()) return true;
  char c = data_[pos_];
  if (c == '"') {
    // Only the extent matters: scan to the closing quotation mark without unescaping.
    bool escaped = false;
    const char* p = findStringEnd(data_.data() + pos_ + 1, data_.data() + data_.size(), escaped);
    if (p == nullptr) {
      pos_ = data_.size();
      return fail("unterminated string");
    }
    pos_ = std::size_t(p + 1 - data_.data());
    return true;
  }
  if (c == '[' || c == '{') {
    const char close = c == '[' ? ']' : '}';
    if (depth_ + depth >= kMaxJSONDepth) return tooDeep();
    ++pos_;
    for (;;) {
      skipWhitespace();
      if (pos_ >= data_.size()) return true;
      if (data_[pos_] == close) {
        ++pos_;
        return true;
      }
      std::size_t before = pos_;
      if (!skipValueImpl(depth + 1)) return false;
      if (pos_ == before) {
        // Nothing where an element should be. An empty element before a "," is passed like
        // any other; a stray ":", "]" or "}" ends the skip and the caller goes on from it.
        if (data_[pos_] != ',') return true;
        ++pos_;
        continue;
      }
      skipWhitespace();
      if (c == '{' && pos_ < data_.size() && data_[pos_] == ':') {
        ++pos_;
        if (!skipValueImpl(depth + 1)) return false;
        skipWhitespace();
      }
      if (pos_ < data_.size() && data_[pos_] == ',') ++pos_;
    }
  }
  parseLiteral();
  return true;
}

// ---------------------------------------------------------------------------------------
// Typed reading

namespace {

// A plain decimal integer (optional sign, digits only) within the signed 64-bit range.
bool plainInt(std::string_view t, std::int64_t& out) {
  // from_chars takes no leading plus sign, so it is stepped over here. "+5" gives 5, while "12a"
  // and 9223372036854775808 give false, the latter because it is one above the range.
  const char* b = t.data();
  const char* e = b + t.size();
  if (b != e && *b == '+') {
    ++b;
    if (b == e || *b < '0' || *b > '9') return false;  // "+" alone, "+-5"
  }
  if (b == e) return false;
  auto r = std::from_chars(b, e, out);
  return r.ec == std::errc() && r.ptr == e;
}

// The largest 64-bit value has 20 digits, so longer texts are left to the caller's slower
// conversion, as are signs.
bool plainUint(std::string_view t, std::uint64_t& out) {
  if (t.empty() || t.size() > 20 || t[0] < '0' || t[0] > '9') return false;
  const char* e = t.data() + t.size();
  auto r = std::from_chars(t.data(), e, out);
  return r.ec == std::errc() && r.ptr == e;
}

// The value of a number text by the library's float text syntax (0 when unreadable).
double floatFromText(std::string_view t) {
  // Tries the cheapest reading first and falls back to the library's general conversion.
  if (double v; readPlainDecimal(t, v)) return v;
  // Requiring a digit first keeps "inf" and "nan", which from_chars would accept, out of this
  // step; they go on to Float64.
  if (!t.empty() && ((t[0] >= '0' && t[0] <= '9') || (t[0] == '-' && t.size() > 1 && t[1] >= '0' && t[1] <= '9'))) {
    double v = 0;
    const char* e = t.data() + t.size();
    auto r = std::from_chars(t.data(), e, v, std::chars_format::general);
    if (r.ec == std::errc() && r.ptr == e) return v;
  }
  return Float64(t);
}

// Stores the text `t` into a scalar place by its kind; false when the place is not scalar.
bool storeScalar(const Place& p, std::string_view t) {
  // The strict integer readers are the quick path. When they refuse a text, as they do "1.5", the
  // library conversion decides, so a text that does not fit is not an error here.
  Kind k = p.kind();
  if (k == Kind::Bool) {
    writeBool(p, textIsTrue(t));
  } else if (isSignedKind(k)) {
    std::int64_t v;
    writeInt(p, plainInt(t, v) ? v : Int64(t));
  } else if (isUnsignedKind(k)) {
    std::uint64_t v;
    writeUint(p, plainUint(t, v) ? v : Uint64(t));
  } else if (isFloatKind(k)) {
    writeFloat(p, floatFromText(t));
  } else {
    return false;
  }
  return true;
}

// What a bare value becomes in an any-typed place: true and false a boolean, a text with a
// ".", an "e" or an "E" the double Float64 reads from it (0 for a word such as "yes"), a plain
// integer within 64 bits an integer, anything else its text.
void storeBareAny(Any& a, std::string_view t) {
  // The order matters: "true" and "false" both contain an "e" and would otherwise be taken for
  // floating-point numbers.
  if (t == "true") {
    a.emplace<bool>(true);
  } else if (t == "false") {
    a.emplace<bool>(false);
  } else if (t.find_first_of(".eE") != std::string_view::npos) {
    // A point or an exponent selects double even for whole values, so 1e3 is stored as the double
    // 1000.
    a.emplace<double>(floatFromText(t));
  } else if (std::int64_t v; plainInt(t, v)) {
    a.emplace<std::int64_t>(v);
  } else {
    // Integers outside the signed 64-bit range land here too and keep their digits as text.
    a.emplace<std::string>(t);
  }
}

}  // namespace

bool Decoder::timeInto(const Place& place, std::string_view timeFormat) {
  std::string_view text;
  if (data_[pos_] == '"') {
    if (!parseStringView(scratch_, text)) return false;
  } else if (data_[pos_] == 'n') {
    text = {};  // not "null" (that was handled before): the zero time, nothing consumed
    if (place.writable) place.type->reset(place.ptr);
    return true;
  } else {
    text = parseLiteral();
  }
  if (place.writable) *static_cast<Time*>(place.ptr) = ToTime(text, timeFormat);
  return true;
}

bool Decoder::jsonTextInto(std::string_view text, const Place& place) {
  // The text is read by a reader of its own; copy it first, since it may live in scratch_.
  std::string own(text);
  Decoder inner(own, depth_);
  if (!inner.decodeValue(place, {})) {
    err_ = std::move(inner.err_);
    return false;
  }
  return true;
}

bool Decoder::stringInto(const Place& place) {
  std::string_view text;
  Kind k = place.writable ? place.kind() : Kind::Invalid;
  if (k == Kind::String) {
    if (std::string* s = place.type->textMut(place.ptr)) {
      // escaped contents are unescaped straight into the destination
      if (!parseStringView(*s, text)) return false;
      if (text.data() != s->data()) s->assign(text.data(), text.size());
      return true;
    }
  }
  if (!parseStringView(scratch_, text)) return false;
  if (!place.writable) return true;
  if (k == Kind::String) return true;
  if (k == Kind::Any) {
    static_cast<Any*>(place.ptr)->emplace<std::string>(text);
    return true;
  }
  if (storeScalar(place, text)) return true;
  if (!text.empty() && (text[0] == '{' || text[0] == '[')) return jsonTextInto(text, place);
  return true;
}

bool Decoder::literalInto(const Place& place) {
  std::string_view text = parseLiteral();
  if (!place.writable) return true;
  Kind k = place.kind();
  if (k == Kind::String) {
    if (std::string* s = place.type->textMut(place.ptr)) s->assign(text.data(), text.size());
  } else if (k == Kind::Any) {
    storeBareAny(*static_cast<Any*>(place.ptr), text);
  } else {
    storeScalar(place, text);
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Typed readers of the common places

bool Decoder::scanPlainInt(std::int64_t& out, bool allowMinus) noexcept {
  const char* const start = data_.data() + pos_;
  const char* const end = data_.data() + data_.size();
  const char* q = start;
  const bool neg = allowMinus && q < end && *q == '-';
  if (neg) ++q;
  const char* const digits = q;
  std::uint64_t v = 0;
  while (q < end && q - digits < 19 && static_cast<unsigned char>(*q - '0') < 10) {
    v = v * 10 + std::uint64_t(*q - '0');
    ++q;
  }
  if (q == digits || (q < end && !isDelimiter(static_cast<unsigned char>(*q)))) return false;
  if (v > (neg ? std::uint64_t(1) << 63 : (std::uint64_t(1) << 63) - 1)) return false;
  out = neg ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
  pos_ = std::size_t(q - data_.data());
  return true;
}

bool Decoder::scanPlainFloat(double& out) noexcept {
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* const end = data_.data() + data_.size();
  const char* q = data_.data() + pos_;
  const bool neg = q < end && *q == '-';
  if (neg) ++q;
  std::uint64_t m = 0;
  int digits = 0;
  const char* const intStart = q;
  for (; q < end && static_cast<unsigned char>(*q - '0') < 10; ++q, ++digits) m = m * 10 + std::uint64_t(*q - '0');
  if (q == intStart) return false;
  std::size_t frac = 0;
  if (q < end && *q == '.') {
    const char* const fracStart = ++q;
    for (; q < end && static_cast<unsigned char>(*q - '0') < 10; ++q, ++digits) m = m * 10 + std::uint64_t(*q - '0');
    frac = std::size_t(q - fracStart);
    if (frac == 0 || frac > 22) return false;
  }
  if (digits > 19 || m > (std::uint64_t(1) << 53)) return false;
  if (q < end && !isDelimiter(static_cast<unsigned char>(*q))) return false;
  const double v = double(m) / kPow10[frac];
  out = neg ? -v : v;
  pos_ = std::size_t(q - data_.data());
  return true;
}

// The word true or false at pos_, followed by a delimiter or the end; passed.
template <std::size_t N>
inline bool Decoder::scanWord(const char (&word)[N]) noexcept {
  constexpr std::size_t n = N - 1;
  if (data_.size() - pos_ < n || std::memcmp(data_.data() + pos_, word, n) != 0) return false;
  if (data_.size() - pos_ > n && !isDelimiter(static_cast<unsigned char>(data_[pos_ + n]))) return false;
  pos_ += n;
  return true;
}

std::size_t Decoder::countFlatElements(std::size_t limit) const noexcept {
  const char* q = data_.data() + pos_;
  const char* const end = data_.data() + data_.size();
  std::size_t n = 1;
  for (; q < end; ++q) {
    const char c = *q;
    if (c == ',') {
      if (++n > limit) return 0;
    } else if (c == ']') {
      return n;
    } else if (c == '"') {
      bool escaped = false;
      q = findStringEnd(q + 1, end, escaped);
      if (q == nullptr) return 0;
    } else if (c == '[' || c == '{') {
      return 0;
    }
  }
  return 0;
}

// One value into a place holding exactly the built-in E (std::string, or a scalar of E's
// kind and size): numbers, words and strings go straight in; everything else (null, a
// string into a number, arrays, objects, odd literals) takes decodeValue.
template <class E>
bool Decoder::readScalar(const Place& place) {
  skipWhitespace();
  if (pos_ < data_.size()) {
    const char c = data_[pos_];
    if constexpr (std::is_same_v<E, std::string>) {
      if (c == '"') {
        std::string& s = *static_cast<std::string*>(place.ptr);
        std::string_view text;
        if (!parseStringView(s, text)) return false;
        if (text.data() != s.data()) s.assign(text.data(), text.size());
        return true;
      }
    } else if constexpr (std::is_floating_point_v<E> || std::is_same_v<E, bool>) {
      if (c != '"' && c != '[' && c != '{' && c != 'n') {
        E v;
        if constexpr (std::is_same_v<E, bool>) {
          if (scanWord("true")) v = true;
          else if (scanWord("false")) v = false;
          else v = textIsTrue(parseLiteral());
        } else if (double d; scanPlainFloat(d)) {
          v = static_cast<E>(d);
        } else {
          v = static_cast<E>(floatFromText(parseLiteral()));
        }
        std::memcpy(place.ptr, &v, sizeof v);
        return true;
      }
    } else {
      std::int64_t v;
      if ((c == '-' || (c >= '0' && c <= '9')) && scanPlainInt(v, std::is_signed_v<E>)) {
        const E e = static_cast<E>(v);
        std::memcpy(place.ptr, &e, sizeof e);
        return true;
      }
    }
  }
  return decodeValue(place, {});
}

// decodeArray for a std::vector<E>: the same element rules, with E known. The capacity is
// reserved from a count of the elements when they are flat, else grown as decodeArray does.
template <class E>
bool Decoder::readList(const Place& place) {
  skipWhitespace();
  if (pos_ >= data_.size() || data_[pos_] != '[') return decodeValue(place, {});
  if (Open o = openContainer('[', ']', "expected '['"); o != Open::kMembers) return o == Open::kEmpty;
  auto& list = *static_cast<std::vector<E>*>(place.ptr);
  // (a bounded count: a long run of commas before a syntax error reserves no more than this)
  constexpr std::size_t kMaxCounted = 4096;
  if (std::size_t n = countFlatElements(kMaxCounted); n > list.capacity()) list.reserve(n);
  const Type* et = place.type->elem;
  for (std::size_t i = 0;; ++i) {
    if (i >= list.size()) {
      if (list.size() == list.capacity()) list.reserve(std::max<std::size_t>(4, 2 * list.capacity()));
      list.emplace_back();
    }
    if (!readScalar<E>(Place{et, &list[i], true})) return false;
    if (Next n = afterMember(']', "unexpected end of array", "expected ',' or ']'"); n != Next::kMore) {
      return n == Next::kClosed;
    }
  }
}

bool Decoder::readListByCode(const Place& place) {
  // one reader per element type, at the position given by the list type's listCode
  static constexpr auto kReaders = []<class... E>(TypeList<E...> /*list*/) {
    return std::array<bool (Decoder::*)(const Place&), sizeof...(E) + 1>{nullptr, &Decoder::readList<E>...};
  }(FastListElems{});
  return (this->*kReaders[place.type->listCode])(place);
}

// decodeObject for a map keyed by std::string: each value is read into a fresh zero value
// of the value type on the stack, then moved in under its key.
bool Decoder::readTextMap(const Place& place) {
  const Type* vt = place.type->elem;
  skipWhitespace();
  constexpr std::size_t kRoom = 128;
  if (pos_ >= data_.size() || data_[pos_] != '{') return decodeValue(place, {});
  if (!vt->construct || vt->size > kRoom || vt->align > alignof(std::max_align_t)) return decodeObject(place);
  if (Open o = openContainer('{', '}', "expected '{'"); o != Open::kMembers) return o == Open::kEmpty;
  alignas(std::max_align_t) unsigned char room[kRoom];
  std::string keyScratch;
  for (;;) {
    std::string_view key;
    if (!parseStringView(keyScratch, key)) return false;
    skipWhitespace();
    if (pos_ >= data_.size() || data_[pos_] != ':') return failAt("expected ':' after key");
    ++pos_;
    vt->construct(room);
    struct Destroy {
      const Type* t;
      void* at;
      ~Destroy() { t->destroy(at); }
    } destroy{vt, room};
    if (!valueInto(Place{vt, room, true}, {})) return false;
    place.type->mapStoreText(place.ptr, key, room);
    if (Next n = afterMember('}', "unexpected end of object", "expected ',' or '}'"); n != Next::kMore) {
      return n == Next::kClosed;
    }
  }
}

bool Decoder::valueInto(const Place& place, std::string_view timeFormat) {
  const Type* t = place.type;
  if (t != nullptr && place.writable && !t->distinct) {
    switch (t->kind) {
      case Kind::Bool: return readScalar<bool>(place);
      case Kind::Int8: return readScalar<std::int8_t>(place);
      case Kind::Int16: return readScalar<std::int16_t>(place);
      case Kind::Int32: return readScalar<std::int32_t>(place);
      case Kind::Int64: return readScalar<std::int64_t>(place);
      case Kind::Uint8: return readScalar<std::uint8_t>(place);
      case Kind::Uint16: return readScalar<std::uint16_t>(place);
      case Kind::Uint32: return readScalar<std::uint32_t>(place);
      case Kind::Uint64: return readScalar<std::uint64_t>(place);
      case Kind::Float32: return readScalar<float>(place);
      case Kind::Float64: return readScalar<double>(place);
      case Kind::String:
        if (t == typeOf<std::string>()) return readScalar<std::string>(place);
        break;
      case Kind::Slice:
        if (t->listCode != 0) return readListByCode(place);
        break;
      case Kind::Map:
        if (t->mapStoreText != nullptr) return readTextMap(place);
        break;
      default: break;
    }
  }
  return decodeValue(place, timeFormat);
}

bool Decoder::decodeValue(const Place& placeIn, std::string_view timeFormat) {
  skipWhitespace();
  if (pos_ >= data_.size()) return true;
  if (placeIn.type == nullptr) return skipValueImpl(0);  // e.g. a value type without a zero value
  if (data_[pos_] == 'n' && data_.size() - pos_ >= 4 && std::memcmp(data_.data() + pos_, "null", 4) == 0) {
    pos_ += 4;
    if (placeIn.writable && placeIn.type->reset) placeIn.type->reset(placeIn.ptr);
    return true;
  }
  if (placeIn.type->kind != Kind::Pointer) return decodeResolved(placeIn, timeFormat);
  Place place = placeIn;
  while (place.kind() == Kind::Pointer) {
    Place next = place.deref();
    if (!next.valid()) return skipValueImpl(0);  // nowhere to store it
    place = next;
  }
  return decodeResolved(place, timeFormat);
}

// decodeValue for a place that is not a reference. The place is only read member by
// member, never copied whole.
bool Decoder::decodeResolved(const Place& place, std::string_view timeFormat) {
  const Kind kind = place.type->kind;
  if (kind == Kind::Time) return timeInto(place, timeFormat);
  char c = data_[pos_];
  if (c == '"') return stringInto(place);
  if (c == '[') {
    if (kind == Kind::Slice && place.type->listCode != 0 && place.writable) return readListByCode(place);
    if (kind == Kind::Any && place.writable) {
      JSONArray list;
      if (!decodeArray(placeOf(list))) return false;
      static_cast<Any*>(place.ptr)->emplace<JSONArray>(std::move(list));
      return true;
    }
    return decodeArray(place);
  }
  if (c == '{') {
    if (kind == Kind::Map && place.type->mapStoreText != nullptr && place.writable) return readTextMap(place);
    if (kind == Kind::Any && place.writable) {
      JSONObject map;
      if (!readTextMap(placeOf(map))) return false;
      static_cast<Any*>(place.ptr)->emplace<JSONObject>(std::move(map));
      return true;
    }
    return decodeObject(place);
  }
  return literalInto(place);
}

// The key of the next member when its raw bytes are exactly the expected key `k`: passes it
// with its quotation marks.
inline bool Decoder::takeExpectedKey(const DecoderStructDescriptor::ExpectedKey& k) noexcept {
  const std::size_t n = k.key.size();
  if (data_.size() - pos_ < n + 2 || data_[pos_] != '"' || data_[pos_ + 1 + n] != '"') return false;
  const std::string_view raw(data_.data() + pos_ + 1, n);
  if (keyHead(raw) != k.head || keyTail(raw) != k.tail) return false;
  if (n > 16 && std::memcmp(raw.data() + 8, k.key.data() + 8, n - 16) != 0) return false;
  pos_ += n + 2;
  return true;
}

bool Decoder::structMembers(const Place& place, const DecoderStructDescriptor& d) {
  std::string keyScratch;
  std::size_t next = 0;  // the expected key tried first: the one after the last matched
  for (;;) {
    skipWhitespace();
    const DecoderFieldDescriptor* f = nullptr;
    if (next < d.expected.size() && takeExpectedKey(d.expected[next])) {
      f = d.expected[next++].field;
    } else {
      std::string_view key;
      if (!parseStringView(keyScratch, key)) return false;
      f = matchField(key, d);
      for (std::size_t i = 0; f != nullptr && i < d.expected.size(); ++i) {
        if (d.expected[i].field == f) {
          next = i + 1;
          break;
        }
      }
    }
    skipWhitespace();
    if (pos_ >= data_.size() || data_[pos_] != ':') return failAt("expected ':' after key");
    ++pos_;
    if (f != nullptr) {
      if (!valueInto(f->field->place(place), f->isTime ? std::string_view(f->timeFormat) : std::string_view()))
        return false;
    } else if (!skipValueImpl(0)) {
      return false;
    }
    if (Next n = afterMember('}', "unexpected end of object", "expected ',' or '}'"); n != Next::kMore) {
      return n == Next::kClosed;
    }
  }
}

// decodeValue for a structure place whose field map is `d`: an object goes straight to its
// members, anything else the general way.
bool Decoder::structElement(const Place& place, const DecoderStructDescriptor& d) {
  skipWhitespace();
  if (pos_ >= data_.size() || data_[pos_] != '{') return decodeValue(place, {});
  if (Open o = openContainer('{', '}', "expected '{'"); o != Open::kMembers) return o == Open::kEmpty;
  return structMembers(place, d);
}

bool Decoder::decodeObject(const Place& place) {
  if (Open o = openContainer('{', '}', "expected '{'"); o != Open::kMembers) return o == Open::kEmpty;
  const Kind kind = place.writable ? place.kind() : Kind::Invalid;
  if (kind == Kind::Struct) return structMembers(place, getDecoderFieldMap(place.type));
  const Type* keyType = kind == Kind::Map ? place.type->key : nullptr;
  std::string keyScratch;
  for (;;) {
    std::string_view key;
    if (!parseStringView(keyScratch, key)) return false;
    skipWhitespace();
    if (pos_ >= data_.size() || data_[pos_] != ':') return failAt("expected ':' after key");
    ++pos_;
    if (keyType != nullptr) {
      Any k = Any::zero(keyType);
      Any v = Any::zero(place.type->elem);
      if (k.empty() || v.empty()) {
        // Keys or values without a zero value to start from cannot be stored.
        if (!skipValueImpl(0)) return false;
      } else {
        if (keyType->kind == Kind::String && keyType->textMut) {
          keyType->textMut(k.ptr())->assign(key.data(), key.size());
        } else if (keyType->kind == Kind::Any) {
          static_cast<Any*>(k.ptr())->emplace<std::string>(key);
        } else {
          std::string keyText(key);
          performRecursiveTo(valueOf(keyText), k.place());
        }
        if (!decodeValue(v.place(), {})) return false;
        place.type->mapStore(place.ptr, k.ptr(), v.ptr());
      }
    } else if (!skipValueImpl(0)) {
      return false;
    }
    if (Next n = afterMember('}', "unexpected end of object", "expected ',' or '}'"); n != Next::kMore) {
      return n == Next::kClosed;
    }
  }
}

bool Decoder::decodeArray(const Place& place) {
  if (Open o = openContainer('[', ']', "expected '['"); o != Open::kMembers) return o == Open::kEmpty;
  const bool list = place.writable && place.kind() == Kind::Slice && place.type->listResize;
  // a list of structures: their field map, looked up once for all elements
  const DecoderStructDescriptor* structs =
      list && place.type->elem->kind == Kind::Struct ? &getDecoderFieldMap(place.type->elem) : nullptr;
  for (std::size_t i = 0;; ++i) {
    if (list) {
      const Type* t = place.type;
      std::size_t n = t->listSize(place.ptr);
      if (i >= n) {
        std::size_t cap = t->listCapacity(place.ptr);
        if (n == cap) t->listReserve(place.ptr, cap < 2 ? 4 : 2 * cap);
        t->listResize(place.ptr, i + 1);
      }
      if (!(structs != nullptr ? structElement(place.elemAt(i), *structs) : decodeValue(place.elemAt(i), {})))
        return false;
    } else if (!skipValueImpl(0)) {
      return false;
    }
    if (Next n = afterMember(']', "unexpected end of array", "expected ',' or ']'"); n != Next::kMore) {
      return n == Next::kClosed;
    }
  }
}

Result<void> Decoder::decode(const Place& dst) {
  if (!dst.valid()) return Fail(ErrorCode::kInvalidArgument, "destination must be a non-nil pointer");
  skipWhitespace();
  if (!valueInto(dst, {})) return std::unexpected(std::move(err_));
  return {};
}

Result<void> fastUnmarshalJSONBytes(std::string_view data, const Place& dst) {
  const ZoneScope zone;  // every time of the document in one zone
  detail::Decoder d(data);
  return d.decode(dst);
}

}  // namespace detail

Result<void> UnmarshalJSON(const Value& data, const Place& dst) {
  // Texts and byte lists are read where they are; other values through their bytes.
  if (data.absent()) return Fail(ErrorCode::kInvalidArgument, "nil data");
  if (data.kind() == Kind::String) return detail::fastUnmarshalJSONBytes(data.type->text(data.ptr), dst);
  if (data.type->isBytes() && data.kind() == Kind::Slice) {
    const auto* bytes = static_cast<const char*>(data.type->listData(data.ptr));
    return detail::fastUnmarshalJSONBytes(std::string_view(bytes, data.len()), dst);
  }
  std::optional<std::vector<std::uint8_t>> bytes = detail::toBytes(data);
  if (!bytes) return Fail(ErrorCode::kInvalidArgument, "nil data");
  return detail::fastUnmarshalJSONBytes(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                        dst);
}

}  // namespace tamrix::cast
