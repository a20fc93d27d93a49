// The conversion dispatch, the scalar conversions of any value and the small helpers.
#include "tamrix/cast/cast.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <locale.h>

#include "tamrix/strings/ascii.hpp"
#include "tamrix/strings/space.hpp"
#include "tamrix/strings/utf8.hpp"

namespace tamrix::cast {

using detail::DecoderFieldDescriptor;
using detail::DecoderStructDescriptor;
using detail::getDecoderFieldMap;
using detail::isComplexValue;
using detail::isJSONText;
using detail::matchField;
using detail::matchNormalized;
using detail::parseInt;
using detail::parseUint;
using detail::performRecursiveTo;
using detail::toBytes;

// ---- text parsers ----

namespace {

inline bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline unsigned hexValue(char c) {
  if (c >= '0' && c <= '9') return unsigned(c - '0');
  if (c >= 'a' && c <= 'f') return unsigned(c - 'a' + 10);
  return unsigned(c - 'A' + 10);
}

// Hexadecimal digits after a "0x" prefix, single underscores allowed between digits and
// right after the prefix. False on a bad digit, a misplaced underscore or overflow of `max`.
bool parseHexDigits(std::string_view d, std::uint64_t max, std::uint64_t& out) {
  if (d.empty()) return false;
  std::uint64_t v = 0;
  bool lastUnderscore = true;  // an underscore may follow the prefix directly
  bool any = false;
  for (std::size_t i = 0; i < d.size(); ++i) {
    char c = d[i];
    if (c == '_') {
      if (lastUnderscore && i != 0) return false;
      lastUnderscore = true;
      continue;
    }
    if (!isHexDigit(c)) return false;
    if (v > (max >> 4)) return false;
    v = (v << 4) | hexValue(c);
    if (v > max) return false;
    lastUnderscore = false;
    any = true;
  }
  if (!any || lastUnderscore) return false;
  out = v;
  return true;
}

bool equalsLower(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (strings::asciiLower(s[i]) != lower[i]) return false;
  return true;
}

// Underflow and overflow are both reported as out of range by from_chars; a tiny value reads
// as zero (or the nearest subnormal), only overflow is unreadable. Read in the "C" locale, so
// that a program's own locale cannot change the decimal point.
std::optional<double> outOfRange(std::string_view s) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
  std::string copy(s);
  char* end = nullptr;
  double v = ::strtod_l(copy.c_str(), &end, cLocale);
  if (std::isinf(v)) return std::nullopt;
  return v;
}

}  // namespace

std::optional<double> parseFloatText(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::string_view body = s;
  bool neg = false;
  if (body[0] == '+' || body[0] == '-') {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return std::nullopt;
  char c0 = body[0];
  if (!((c0 >= '0' && c0 <= '9') || c0 == '.')) {
    if (equalsLower(body, "inf") || equalsLower(body, "infinity")) return neg ? -HUGE_VAL : HUGE_VAL;
    if (body.size() == 3 && equalsLower(body, "nan") && s.size() == 3) return std::nan("");
    return std::nullopt;
  }
  double v = 0;
  if (body.size() >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    std::string_view h = body.substr(2);
    if (h.find_first_of("pP") == std::string_view::npos) return std::nullopt;  // a binary exponent is required
    if (h.empty() || h[0] == '+' || h[0] == '-') return std::nullopt;
    auto [p, ec] = std::from_chars(h.data(), h.data() + h.size(), v, std::chars_format::hex);
    if (p != h.data() + h.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
      std::string text = std::string("0x") + std::string(h);
      auto r = outOfRange(text);
      if (!r) return std::nullopt;
      v = *r;
    } else if (ec != std::errc()) {
      return std::nullopt;
    }
  } else {
    auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (p != body.data() + body.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
      auto r = outOfRange(body);
      if (!r) return std::nullopt;
      v = *r;
    } else if (ec != std::errc()) {
      return std::nullopt;
    }
  }
  return neg ? -v : v;
}

std::int64_t floatToInt64(double f) {
  if (std::isnan(f) || f < -9223372036854775808.0 || f >= 9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(f);
}

std::uint64_t floatToUint64(double f) {
  if (std::isnan(f) || f >= 18446744073709551616.0) return 9223372036854775808ull;
  if (f < 9223372036854775808.0) return static_cast<std::uint64_t>(floatToInt64(f));
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(f - 9223372036854775808.0)) | (1ull << 63);
}

std::int64_t detail::parseInt(std::string_view s) {
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    std::uint64_t v;
    if (parseHexDigits(s.substr(2), static_cast<std::uint64_t>(INT64_MAX), v)) return static_cast<std::int64_t>(v);
  }
  if (!s.empty()) {
    const char* b = s.data();
    const char* e = b + s.size();
    if (*b == '+' && s.size() > 1 && b[1] != '-') ++b;
    std::int64_t v;
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec == std::errc() && p == e) return v;
  }
  if (auto f = parseFloatText(s)) return floatToInt64(*f);
  return 0;
}

std::uint64_t detail::parseUint(std::string_view s) {
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    std::uint64_t v;
    if (parseHexDigits(s.substr(2), UINT64_MAX, v)) return v;
  }
  if (!s.empty() && s[0] >= '0' && s[0] <= '9') {
    std::uint64_t v;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc() && p == s.data() + s.size()) return v;
  }
  if (auto f = parseFloatText(s)) return floatToUint64(*f);
  return 0;
}

// ---- following references ----

namespace {
// A generous bound on reference chains, so that an Any that holds a reference to itself
// cannot loop forever.
constexpr int kMaxChain = 4096;
}  // namespace

Value detail::realValueSlow(Value v) {
  for (int i = 0; i < kMaxChain; ++i) {
    if (v.type == nullptr) return v;
    if (v.type->kind == Kind::Pointer) {
      const void* p = v.type->deref(v.ptr);
      if (!p) return v;
      v = Value{v.type->elem, p};
    } else if (v.type->kind == Kind::Any) {
      // an Any holding nothing is the absent value itself
      v = static_cast<const Any*>(v.ptr)->value();
    } else {
      return v;
    }
  }
  return Value{};
}

// ---- scalar conversions of any value ----

namespace {

inline bool isByteList(const Type* t) { return t->kind == Kind::Slice && t->elem == typeOf<std::uint8_t>(); }
inline std::string_view bytesText(const Value& v) {
  return std::string_view(static_cast<const char*>(v.type->listData(v.ptr)), v.type->listSize(v.ptr));
}

// A value handed over in an Any is that value itself.
inline Value unwrapAny(Value v) {
  if (v.type && v.type->kind == Kind::Any) v = static_cast<const Any*>(v.ptr)->value();
  return v;
}

// Follows references and Any to the value the scalar rules look at; the absent value stays
// absent, an empty reference stays itself.
inline Value scalarSource(Value v) {
  if (v.type && (v.type->kind == Kind::Pointer || v.type->kind == Kind::Any)) v = RealValue(v);
  return v;
}

// The composite values on the current path of a walk, so that a value that refers back to
// itself is noticed. Small paths stay in place; long ones spill to the heap.
class ActivePath {
  struct Entry {
    const void* first;
    const Type* second;
  };

 public:
  bool contains(const void* p, const Type* t) const {
    for (std::size_t i = 0; i < n_; ++i)
      if (at(i).first == p && at(i).second == t) return true;
    return false;
  }
  void push(const void* p, const Type* t) {
    if (n_ < kInline) inline_[n_] = {p, t};
    else spill_.push_back({p, t});
    ++n_;
  }
  void pop() {
    --n_;
    if (n_ >= kInline) spill_.pop_back();
  }

 private:
  static constexpr std::size_t kInline = 16;
  const Entry& at(std::size_t i) const { return i < kInline ? inline_[i] : spill_[i - kInline]; }
  Entry inline_[16];  // only the first n_ are set
  std::vector<Entry> spill_;
  std::size_t n_ = 0;
};

inline bool isPlainCopyKind(Kind k) { return isScalarKind(k) || k == Kind::String; }

inline bool isCompositeKind(Kind k) {
  return k == Kind::Struct || k == Kind::Map || k == Kind::Slice || k == Kind::Array;
}

void appendDefaultText(std::string& out, const Value& v, int depth, ActivePath& path);

}  // namespace

namespace detail {

std::pair<std::int64_t, bool> toInt64Of(const Value& in) {
  // references are not followed here: that is the last resort of Int64
  Value v = unwrapAny(in);
  if (!v.type || v.type->distinct) return {0, false};
  Kind k = v.type->kind;
  if (isScalarKind(k)) return {readInt(v), true};
  return {0, false};
}

// The rows of a scalar conversion: built-in scalars by `read`, texts and byte lists by
// `parse`; every other value (distinct types included) gives the zero value.
template <class T, class Read, class Parse>
T scalarRows(const Value& in, Read read, Parse parse) {
  Value v = scalarSource(in);
  if (!v.type || v.type->distinct) return T{};
  Kind k = v.type->kind;
  if (isScalarKind(k)) return read(v);
  if (k == Kind::String) return parse(v.type->text(v.ptr));
  if (isByteList(v.type)) return parse(bytesText(v));
  return T{};
}

std::int64_t int64Of(const Value& in) { return scalarRows<std::int64_t>(in, readInt, parseInt); }

std::uint64_t uint64Of(const Value& in) { return scalarRows<std::uint64_t>(in, readUint, parseUint); }

double float64Of(const Value& in) {
  return scalarRows<double>(in, readFloat, [](std::string_view s) { return parseFloatText(s).value_or(0.0); });
}

bool boolOf(const Value& in) {
  return scalarRows<bool>(
      in, [](const Value& v) { return readInt(v) != 0; }, textIsTrue);
}

std::string stringOf(const Value& in) {
  Value v = scalarSource(in);
  if (!v.type) return {};
  std::string out;
  ActivePath path;
  appendDefaultText(out, v, 0, path);
  return out;
}

}  // namespace detail

namespace {

void appendScalar(std::string& out, const Value& v) {
  switch (v.type->kind) {
    case Kind::Bool: out += *static_cast<const bool*>(v.ptr) ? "true" : "false"; break;
    case Kind::Float32: detail::appendNumber(out, *static_cast<const float*>(v.ptr)); break;
    case Kind::Float64: detail::appendNumber(out, *static_cast<const double*>(v.ptr)); break;
    case Kind::Uint8:
    case Kind::Uint16:
    case Kind::Uint32:
    case Kind::Uint64: detail::appendNumber(out, readUint(v)); break;
    default: detail::appendNumber(out, readInt(v)); break;
  }
}

// The text of String: scalars and texts as such, everything else in the default textual form.
void appendDefaultText(std::string& out, const Value& in, int depth, ActivePath& path) {
  Value v = RealValue(in);
  if (!v.type) {
    if (depth > 0) out += "<nil>";
    return;
  }
  const Type* t = v.type;
  struct Pop {
    ActivePath* p = nullptr;
    ~Pop() {
      if (p) p->pop();
    }
  } pop;
  if (isCompositeKind(t->kind)) {
    if (depth > kMaxConversionDepth || path.contains(v.ptr, t)) {
      out += "...";
      return;
    }
    path.push(v.ptr, t);
    pop.p = &path;
  }
  switch (t->kind) {
    case Kind::Pointer:
    case Kind::Any: out += "<nil>"; return;
    case Kind::String: out += t->text(v.ptr); return;
    case Kind::Slice:
      if (depth == 0 && isByteList(t)) {
        out += bytesText(v);
        return;
      }
      [[fallthrough]];
    case Kind::Array: {
      out += '[';
      std::size_t n = v.len();
      for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ' ';
        appendDefaultText(out, v.elemAt(i), depth + 1, path);
      }
      out += ']';
      return;
    }
    case Kind::Map: {
      out += "map[";
      bool first = true;
      t->mapForEach(v.ptr, [&](const Value& k, const Value& val) {
        if (!first) out += ' ';
        first = false;
        appendDefaultText(out, k, depth + 1, path);
        out += ':';
        appendDefaultText(out, val, depth + 1, path);
        return true;
      });
      out += ']';
      return;
    }
    case Kind::Struct: {
      out += '{';
      bool first = true;
      for (const Field& f : t->fields()) {
        if (!f.isPublic) continue;
        if (!first) out += ' ';
        first = false;
        appendDefaultText(out, f.get(v.ptr), depth + 1, path);
      }
      out += '}';
      return;
    }
    case Kind::Time: static_cast<const Time*>(v.ptr)->AppendFormat(out); return;
    case Kind::Complex64:
    case Kind::Complex128: {
      double re, im;
      if (t->kind == Kind::Complex64) {
        auto c = *static_cast<const std::complex<float>*>(v.ptr);
        re = c.real();
        im = c.imag();
      } else {
        auto c = *static_cast<const std::complex<double>*>(v.ptr);
        re = c.real();
        im = c.imag();
      }
      out += '(';
      detail::appendNumber(out, re);
      if (!(im < 0) && !std::isnan(im) && !(std::isinf(im))) out += '+';
      detail::appendNumber(out, im);
      out += "i)";
      return;
    }
    case Kind::Func: out += "<func>"; return;
    default:
      if (isScalarKind(t->kind)) appendScalar(out, v);
      return;
  }
}

}  // namespace

// ---- helpers ----

namespace {

using strings::trimSpace;

}  // namespace

std::vector<std::string> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  auto trim = trimSpace;
  auto add = [&](std::string_view piece) {
    piece = trim(piece);
    if (!piece.empty()) out.emplace_back(piece);
  };
  if (sep.empty()) {  // every character on its own (an invalid byte is one)
    std::size_t i = 0, n = 0;
    while (i < s.size()) {
      strings::utf8CharAt(s, i, n);
      add(s.substr(i, n));
      i += n;
    }
    return out;
  }
  std::size_t start = 0;
  for (;;) {
    std::size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      add(s.substr(start));
      break;
    }
    add(s.substr(start, at - start));
    start = at + sep.size();
  }
  return out;
}

namespace {
// The first character of `s` that is not white space (Unicode white space, as Split trims);
// 0 when there is none.
char32_t firstNonSpace(std::string_view s) {
  std::size_t i = 0, len = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (!strings::isSpace(c)) return c;
      ++i;
      continue;
    }
    char32_t cp = strings::utf8CharAt(s, i, len);
    if (!strings::isSpace(cp)) return cp;
    i += len;
  }
  return 0;
}
}  // namespace

bool detail::isJSONText(const Value& in) {
  Value v = unwrapAny(in);
  if (!v.type) return false;
  std::string_view s;
  if (v.type->kind == Kind::String) s = v.type->text(v.ptr);
  else if (isByteList(v.type)) s = bytesText(v);
  else return false;
  char32_t c = firstNonSpace(s);
  return c == '{' || c == '[';
}

bool detail::isComplexValue(const Value& in) {
  Value v = RealValue(in);
  if (!v.type) return true;
  switch (v.type->kind) {
    case Kind::Pointer:
    case Kind::Any:
    case Kind::Map:
    case Kind::Struct:
    case Kind::Time: return true;
    case Kind::Slice: return !isByteList(v.type);
    default: return false;
  }
}

std::optional<std::vector<std::uint8_t>> detail::toBytes(const Value& in) {
  const Value data = unwrapAny(in);
  if (!data.type) return std::nullopt;
  if (isByteList(data.type)) return *static_cast<const std::vector<std::uint8_t>*>(data.ptr);
  std::string_view s;
  std::string tmp;
  if (data.type->kind == Kind::String) {
    s = data.type->text(data.ptr);
  } else {
    tmp = String(data);
    s = tmp;
  }
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

// ---- the dispatch ----

namespace {

// State of one conversion: the nesting depth and the composite sources being converted on the
// current path, so that a value that refers back to itself stops instead of recursing.
struct Walk {
  int depth = 0;
  ActivePath active;
};

void convert(const Value& src, const Place& dst, Walk& w);

Time toTimeValue(const Value& in, std::string_view format) {
  Value v = RealValue(in);
  if (!v.type) return ToTime(nullptr, format);
  const Type* t = v.type;
  if (t->kind == Kind::Time) return ToTime(*static_cast<const Time*>(v.ptr), format);
  if (!t->distinct) {
    switch (t->kind) {
      case Kind::String: return ToTime(t->text(v.ptr), format);
      case Kind::Bool: return ToTime(*static_cast<const bool*>(v.ptr), format);
      case Kind::Float32:
      case Kind::Float64: return ToTime(readFloat(v), format);
      case Kind::Uint8:
      case Kind::Uint16:
      case Kind::Uint32:
      case Kind::Uint64: return ToTime(readUint(v), format);
      case Kind::Int8:
      case Kind::Int16:
      case Kind::Int32:
      case Kind::Int64: return ToTime(readInt(v), format);
      default: break;
    }
  }
  return ToTime(std::string_view(detail::stringOf(v)), format);
}

// Stores a time into a place of the time type or a reference to it; a reference receives a
// new time value.
void storeTime(const Place& p, const Time& t) {
  if (!p.writable) return;
  if (p.kind() == Kind::Time) {
    *static_cast<Time*>(p.ptr) = t;
  } else if (p.kind() == Kind::Pointer && p.type->makeNew && p.type->elem->kind == Kind::Time) {
    *static_cast<Time*>(p.type->makeNew(p.ptr)) = t;
  }
}

// A matched field of the structure place `dst` receives `val`.
void assignField(const Place& dst, const DecoderFieldDescriptor& fd, const Value& val, Walk& w) {
  const Field& f = *fd.field;
  Place fp = f.place(dst);
  if (!fp.writable) return;
  if (f.parser) {
    f.parser(dst.ptr, val);
    return;
  }
  if (fd.isTime) {
    storeTime(fp, toTimeValue(val, fd.timeFormat));
    return;
  }
  // A built-in scalar or text of exactly the field's type is the common case: a plain copy
  // gives the same result as the dispatch.
  Value v = RealValue(Value{val.type, val.ptr});
  if (v.type == fp.type && isPlainCopyKind(v.type->kind) && !v.type->distinct && !v.type->unmarshalJSON) {
    v.type->copyAssign(fp.ptr, v.ptr);
    return;
  }
  convert(v.absent() ? val : v, fp, w);
}

inline std::string_view keyText(const Value& k, std::string& scratch) {
  if (k.type && k.type->kind == Kind::String) return k.type->text(k.ptr);
  scratch = detail::stringOf(k);
  return scratch;
}

void recursiveMapToStruct(const Value& src, const Place& dst, Walk& w) {
  const DecoderStructDescriptor& desc = getDecoderFieldMap(dst.type);
  std::string scratch;
  src.type->mapForEach(src.ptr, [&](const Value& k, const Value& v) {
    const DecoderFieldDescriptor* fd = matchField(keyText(k, scratch), desc);
    if (fd) assignField(dst, *fd, v, w);
    return true;
  });
}

// Calls visit(field, value) for the public fields of the structure `src` in declaration order,
// walking an embedded structure in its place as if its fields were the source's own; an
// embedded empty reference gives nothing.
template <class Visit>
void forEachFlatField(const Value& src, Walk& w, Visit& visit) {
  for (const Field& f : src.type->fields()) {
    if (!f.isPublic) continue;
    Value fv = f.get(src.ptr);
    if (f.embedded) {
      Value e = RealValue(fv);
      if (e.kind() == Kind::Struct) {
        if (w.depth < kMaxConversionDepth) {
          ++w.depth;
          forEachFlatField(e, w, visit);
          --w.depth;
        }
        continue;
      }
      if (e.kind() == Kind::Pointer) continue;
    }
    visit(f, fv);
  }
}

void recursiveStructToStruct(const Value& src, const Place& dst, Walk& w) {
  const DecoderStructDescriptor& desc = getDecoderFieldMap(dst.type);
  auto visit = [&](const Field& f, const Value& fv) {
    if (const DecoderFieldDescriptor* fd = matchField(f.name, desc)) assignField(dst, *fd, fv, w);
  };
  forEachFlatField(src, w, visit);
}

// The place of the entry under `key` (converted into the key type), made zero when new.
Place mapEntry(const Place& dst, const Value& key, Walk& w) {
  Any k = Any::zero(dst.type->key);
  convert(key, k.place(), w);
  return Place{dst.type->elem, dst.type->mapSlot(dst.ptr, k.ptr()), true};
}

void recursiveMapToMap(const Value& src, const Place& dst, Walk& w) {
  if (src.ptr == dst.ptr && src.type == dst.type) return;  // every entry onto itself
  src.type->mapForEach(src.ptr, [&](const Value& k, const Value& v) {
    Place slot = mapEntry(dst, k, w);
    convert(v, slot, w);
    return true;
  });
}

void recursiveStructToMap(const Value& src, const Place& dst, Walk& w) {
  auto visit = [&](const Field& f, const Value& fv) {
    std::string name = GetLowerName(f.name);
    Place slot = mapEntry(dst, valueOf(name), w);
    convert(fv, slot, w);
  };
  forEachFlatField(src, w, visit);
}

void recursiveSliceToMap(const Value& src, const Place& dst, Walk& w) {
  std::size_t n = src.len();
  for (std::size_t i = 0; i < n; i += 2) {
    Place slot = mapEntry(dst, src.elemAt(i), w);
    if (i + 1 < n) convert(src.elemAt(i + 1), slot, w);
  }
}

void recursiveSliceToSlice(const Value& src, const Place& dst, Walk& w) {
  if (!dst.type->listResize) return;
  // Built aside and moved in, so that a source inside the destination stays readable.
  Any fresh = Any::zero(dst.type);
  Place fp = fresh.place();
  if (src.kind() == Kind::Slice || src.kind() == Kind::Array) {
    std::size_t n = src.len();
    dst.type->listResize(fp.ptr, n);
    for (std::size_t i = 0; i < n; ++i) convert(src.elemAt(i), fp.elemAt(i), w);
  } else {
    dst.type->listResize(fp.ptr, 1);
    convert(src, fp.elemAt(0), w);
  }
  dst.type->moveAssign(dst.ptr, fp.ptr);
}

void wrapFunction(const Value& src, const Place& dst) {
  const FuncInfo* sf = src.type->func();
  const FuncInfo* df = dst.type->func();
  if (!sf || !df || !df->wrap) return;
  auto fn = std::make_shared<const Any>(Any::from(src));
  df->wrap(dst.ptr, [fn, sf](std::span<const Value> args, std::span<const Place> results) {
    std::vector<Any> params;
    params.reserve(sf->params.size());
    for (std::size_t i = 0; i < sf->params.size(); ++i) {
      params.push_back(Any::zero(sf->params[i]));
      if (i < args.size()) performRecursiveTo(args[i], params.back().place());
    }
    std::vector<Any> out = sf->call(fn->ptr(), params);
    for (std::size_t j = 0; j < results.size() && j < out.size(); ++j) performRecursiveTo(out[j].value(), results[j]);
  });
}

// A self-decoding destination reads the source's bytes; false when there are none (the
// conversion then goes on by the destination's kind).
bool selfDecode(const Value& src, const Place& dst) {
  std::vector<std::uint8_t> json;
  std::span<const std::uint8_t> bytes;
  if (src.kind() == Kind::String) {
    std::string_view s = src.type->text(src.ptr);
    bytes = std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  } else if (isByteList(src.type)) {
    const auto& b = *static_cast<const std::vector<std::uint8_t>*>(src.ptr);
    bytes = b;
  } else {
    if (auto r = ToJSONBytes(src)) json = std::move(*r);
    bytes = json;
  }
  if (bytes.empty()) return false;
  (void)dst.type->unmarshalJSON(dst.ptr, bytes);
  return true;
}

void toText(const Value& src, const Place& dst) {
  std::string* s = dst.type->textMut ? dst.type->textMut(dst.ptr) : nullptr;
  if (!s) return;
  if (isComplexValue(src)) {
    auto r = ToJSON(src);
    *s = r ? std::move(*r) : std::string();
  } else if (src.kind() == Kind::String && !src.type->distinct) {
    s->assign(src.type->text(src.ptr));
  } else {
    *s = detail::stringOf(src);
  }
}

void toStruct(const Value& src, const Place& dst, Walk& w) {
  switch (src.kind()) {
    case Kind::Map: recursiveMapToStruct(src, dst, w); return;
    case Kind::Struct: recursiveStructToStruct(src, dst, w); return;
    case Kind::String: (void)UnmarshalJSON(src, dst); return;
    default:
      if (src.type && isByteList(src.type)) (void)UnmarshalJSON(src, dst);
      return;
  }
}

void toMap(const Value& src, const Place& dst, Walk& w) {
  switch (src.kind()) {
    case Kind::Map: recursiveMapToMap(src, dst, w); return;
    case Kind::Struct: recursiveStructToMap(src, dst, w); return;
    case Kind::Slice:
    case Kind::Array: recursiveSliceToMap(src, dst, w); return;
    case Kind::String: (void)UnmarshalJSON(src, dst); return;
    default: return;
  }
}

void toList(const Value& src, const Place& dst, Walk& w) {
  if (isByteList(dst.type)) {
    auto& out = *static_cast<std::vector<std::uint8_t>*>(dst.ptr);
    if (isComplexValue(src)) {
      auto r = ToJSONBytes(src);
      out = r ? std::move(*r) : std::vector<std::uint8_t>();
    } else if (auto b = toBytes(src)) {
      out = std::move(*b);
    }
    return;
  }
  if (src.kind() == Kind::String) {
    if (isJSONText(src)) {
      (void)UnmarshalJSON(src, dst);
      return;
    }
    std::string_view text = src.type->text(src.ptr);
    if (!text.starts_with('[') && text.find(',') != std::string_view::npos) {
      std::vector<std::string> parts = Split(text, ",");
      recursiveSliceToSlice(valueOf(parts), dst, w);
      return;
    }
  }
  recursiveSliceToSlice(src, dst, w);
}

struct ActiveGuard {
  Walk& w;
  bool pushed = false;
  ~ActiveGuard() {
    if (pushed) w.active.pop();
  }
};

// Steps 1 and 2 of convert: an any-typed place takes the source as it is; references are
// followed (made when empty) down to the place to fill, which becomes `dst`. False when the
// conversion ends here: the source went into an any-typed place, or there is nowhere to go.
inline bool reachPlace(const Value& srcView, Place& dst) {
  for (;;) {
    if (dst.type->kind == Kind::Any) {
      Value r = RealValue(srcView);
      if (r.absent()) return false;
      static_cast<Any*>(dst.ptr)->assign(r);
      return false;
    }
    if (dst.type->kind != Kind::Pointer) return true;
    if (!dst.type->makeNew) return false;  // a raw pointer destination is left alone
    dst = dst.deref();
    if (!dst.valid()) return false;
  }
}

// detail::parseIntFast as a call of its own, as convert has always made it. Inlined into the
// fast paths below, it leaves its digit reading to an out-of-line copy and the conversions of
// texts to integers get slower (bench/cast_bench.cpp, BM_MapToStruct_CastLooseKeys).
[[gnu::noinline]] std::int64_t intOfText(std::string_view text) { return detail::parseIntFast(text); }

// The fast paths of convert between built-in scalars and texts (the rules of step 6 for
// them); false when `src` and `dst` are not such a pair.
inline bool convertScalarFast(const Value& src, const Place& dst) {
  const Type* st = src.type;
  const Type* dt = dst.type;
  if (st->distinct || dt->unmarshalJSON) return false;
  const Kind dk = dt->kind;
  const Kind sk = st->kind;
  if (isScalarKind(dk)) {
    if (isScalarKind(sk)) {
      if (dk == Kind::Bool) writeBool(dst, readInt(src) != 0);
      else if (isFloatKind(dk)) writeFloat(dst, readFloat(src));
      else if (isUnsignedKind(dk)) writeUint(dst, readUint(src));
      else writeInt(dst, readInt(src));
      return true;
    }
    if (sk == Kind::String) {
      std::string_view text = st->text(src.ptr);
      if (dk == Kind::Bool) writeBool(dst, detail::textIsTrue(text));
      else if (isFloatKind(dk)) writeFloat(dst, detail::parseFloatFast(text).value_or(0.0));
      else if (isUnsignedKind(dk)) writeUint(dst, detail::parseUintFast(text));
      else writeInt(dst, intOfText(text));
      return true;
    }
  } else if (dk == Kind::String && dt->textMut) {
    if (sk == Kind::String) {
      dt->textMut(dst.ptr)->assign(st->text(src.ptr));
      return true;
    }
    if (isScalarKind(sk)) {
      std::string* out = dt->textMut(dst.ptr);
      out->clear();
      appendScalar(*out, src);
      return true;
    }
  }
  return false;
}

void convert(const Value& srcIn, const Place& dstIn, Walk& w) {
  if (!dstIn.valid() || !dstIn.writable) return;
  if (w.depth >= kMaxConversionDepth) return;
  ++w.depth;
  struct DepthGuard {
    Walk& w;
    ~DepthGuard() { --w.depth; }
  } depthGuard{w};

  // 1 and 2: any-typed places take the source; references are filled first.
  // (Members are read one by one: views are often built just before the call, and a wide
  // copy of freshly stored narrow members stalls.)
  Place dst{dstIn.type, dstIn.ptr, true};
  const Value srcView{srcIn.type, srcIn.ptr};
  if (!reachPlace(srcView, dst)) return;

  // 3
  Value src = RealValue(srcView);
  if (src.absent()) return;
  if (convertScalarFast(src, dst)) return;

  // 4: self-decoding destination
  const Kind dk = dst.type->kind;
  if (dst.type->unmarshalJSON && selfDecode(src, dst)) return;

  // 5: first-element rule; the first element (possibly absent) takes the source's place once.
  if (src.type->kind == Kind::Slice && !isByteList(src.type) && src.len() > 0 && dk != Kind::Slice &&
      dk != Kind::Array && dk != Kind::Map) {
    src = RealValue(src.elemAt(0));
  }

  ActiveGuard guard{w};
  const Kind sk = src.kind();
  if (isCompositeKind(sk)) {
    if (w.active.contains(src.ptr, src.type)) return;  // refers back to itself
    w.active.push(src.ptr, src.type);
    guard.pushed = true;
  }

  // 6: by the destination's kind
  switch (dk) {
    case Kind::Bool: writeBool(dst, detail::boolOf(src)); return;
    case Kind::Int8:
    case Kind::Int16:
    case Kind::Int32:
    case Kind::Int64: writeInt(dst, detail::int64Of(src)); return;
    case Kind::Uint8:
    case Kind::Uint16:
    case Kind::Uint32:
    case Kind::Uint64: writeUint(dst, detail::uint64Of(src)); return;
    case Kind::Float32:
    case Kind::Float64: writeFloat(dst, detail::float64Of(src)); return;
    case Kind::String: toText(src, dst); return;
    case Kind::Time: *static_cast<Time*>(dst.ptr) = toTimeValue(src, ""); return;
    case Kind::Struct: toStruct(src, dst, w); return;
    case Kind::Map: toMap(src, dst, w); return;
    case Kind::Slice: toList(src, dst, w); return;
    case Kind::Func:
      if (sk == Kind::Func) wrapFunction(src, dst);
      return;
    default: return;  // arrays, complex numbers: unchanged
  }
}

}  // namespace

void detail::mapEntryToStruct(const Place& dst, const DecoderStructDescriptor& d, std::string_view key,
                              const Value& val, const Value& src, const DecoderStructDescriptor::ExactKey* exact,
                              bool exactTried) {
  const DecoderFieldDescriptor* fd = exact                          ? exact->field
                                     : exactTried && d.hashMul != 0 ? matchNormalized(key, d)
                                                                    : matchField(key, d);
  if (!fd) return;
  // as in the dispatch: one level down, with the map on the path
  Walk w;
  w.depth = 1;
  w.active.push(src.ptr, src.type);
  assignField(dst, *fd, val, w);
}

void detail::performRecursiveTo(const Value& src, const Place& dst) {
  const ZoneScope zone;  // every time of the call in one zone
  Walk w;
  convert(src, dst, w);
}

}  // namespace tamrix::cast
