// The descriptor of the time type, Any's operations, scalar reads and writes, tag lookup.
#include "tamrix/cast/type.hpp"

#include <bit>
#include <cmath>
#include <functional>

#include "tamrix/cast/cast.hpp"
#include "tamrix/cast/time.hpp"

namespace tamrix::cast {

template <>
const Type* typeOf<Time>() {
  // Built once on the first call. The address serves as the identity of the type: compareValues
  // tests types by pointer and hash mixes the pointer in, so there must be a single descriptor.
  static const Type t = [] {
    Type d;
    d.kind = Kind::Time;
    d.size = sizeof(Time);
    d.align = alignof(Time);
    d.name = "cast::Time";
    d.construct = &detail::opConstruct<Time>;
    d.destroy = &detail::opDestroy<Time>;
    d.copyConstruct = &detail::opCopyConstruct<Time>;
    d.moveConstruct = &detail::opMoveConstruct<Time>;
    d.copyAssign = &detail::opCopyAssign<Time>;
    d.moveAssign = &detail::opMoveAssign<Time>;
    d.reset = &detail::opReset<Time>;
    return d;
  }();
  return &t;
}

// ---- scalar reads and writes by kind ----

namespace {
// Copying the bytes avoids alignment and aliasing trouble with an untyped pointer. T must match
// the kind of the stored value, since its size decides how many bytes are read.
template <class T>
T load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void store(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}
}  // namespace

// An unsigned 64-bit value from 2^63 up wraps to negative, so the largest one reads as -1. Kinds
// that are not scalar give 0. Floats go through readFloat, which calls back here only for other
// kinds, so the two cannot loop.
std::int64_t readInt(const Value& v) {
  switch (v.kind()) {
    case Kind::Bool: return load<bool>(v.ptr) ? 1 : 0;
    case Kind::Int8: return load<std::int8_t>(v.ptr);
    case Kind::Int16: return load<std::int16_t>(v.ptr);
    case Kind::Int32: return load<std::int32_t>(v.ptr);
    case Kind::Int64: return load<std::int64_t>(v.ptr);
    case Kind::Uint8: return load<std::uint8_t>(v.ptr);
    case Kind::Uint16: return load<std::uint16_t>(v.ptr);
    case Kind::Uint32: return load<std::uint32_t>(v.ptr);
    case Kind::Uint64: return static_cast<std::int64_t>(load<std::uint64_t>(v.ptr));
    case Kind::Float32:
    case Kind::Float64: return floatToInt64(readFloat(v));
    default: return 0;
  }
}

// Narrow signed values are sign-extended by readInt first: an Int8 of -1 becomes 2^64 - 1.
std::uint64_t readUint(const Value& v) {
  switch (v.kind()) {
    case Kind::Uint64: return load<std::uint64_t>(v.ptr);
    case Kind::Float32:
    case Kind::Float64: return floatToUint64(readFloat(v));
    default: return static_cast<std::uint64_t>(readInt(v));
  }
}

double readFloat(const Value& v) {
  switch (v.kind()) {
    case Kind::Float32: return load<float>(v.ptr);
    case Kind::Float64: return load<double>(v.ptr);
    // Needs its own case, because readInt would turn 2^63 and above into negative numbers.
    case Kind::Uint64: return static_cast<double>(load<std::uint64_t>(v.ptr));
    default: return static_cast<double>(readInt(v));
  }
}

// The cast keeps the bit pattern, so writeUint can serve both signs.
void writeInt(const Place& p, std::int64_t v) { writeUint(p, static_cast<std::uint64_t>(v)); }

// Integers keep only the low bits of the destination's width, which is why signed and unsigned
// kinds share a case: 300 stored in eight bits is 44, and the bits of -1 read back as -1 from an
// Int8. Bool is tested against zero instead, so 256 is true. A kind that is not scalar is left
// untouched.
void writeUint(const Place& p, std::uint64_t v) {
  switch (p.kind()) {
    case Kind::Bool: store<bool>(p.ptr, v != 0); break;
    case Kind::Int8:
    case Kind::Uint8: store<std::uint8_t>(p.ptr, static_cast<std::uint8_t>(v)); break;
    case Kind::Int16:
    case Kind::Uint16: store<std::uint16_t>(p.ptr, static_cast<std::uint16_t>(v)); break;
    case Kind::Int32:
    case Kind::Uint32: store<std::uint32_t>(p.ptr, static_cast<std::uint32_t>(v)); break;
    case Kind::Int64:
    case Kind::Uint64: store<std::uint64_t>(p.ptr, v); break;
    case Kind::Float32: store<float>(p.ptr, static_cast<float>(static_cast<std::int64_t>(v))); break;
    case Kind::Float64: store<double>(p.ptr, static_cast<double>(static_cast<std::int64_t>(v))); break;
    default: break;
  }
}

void writeFloat(const Place& p, double v) {
  switch (p.kind()) {
    case Kind::Float32: store<float>(p.ptr, static_cast<float>(v)); break;
    case Kind::Float64: store<double>(p.ptr, v); break;
    case Kind::Bool:
    case Kind::Int8:
    case Kind::Int16:
    case Kind::Int32:
    case Kind::Int64: writeInt(p, floatToInt64(v)); break;
    // Unsigned destinations have their own conversion, as values from 2^63 up do not fit the
    // signed one.
    case Kind::Uint8:
    case Kind::Uint16:
    case Kind::Uint32:
    case Kind::Uint64: writeUint(p, floatToUint64(v)); break;
    default: break;
  }
}

void writeBool(const Place& p, bool v) {
  if (p.kind() == Kind::Bool) store<bool>(p.ptr, v);
  else writeUint(p, v ? 1 : 0);
}

// ---- Any ----

Any Any::zero(const Type* t) {
  Any a;
  // A missing type, or one that cannot be default-constructed, gives an empty Any.
  if (!t || !t->construct) return a;
  void* at = a.allocate(t);
  t->construct(at);
  // Set only after construction, so the Any does not claim a value that is not there yet.
  a.type_ = t;
  return a;
}

Any Any::from(const Value& v) {
  if (v.absent()) return Any();
  // Copies the inner Any itself, so that an Any is not wrapped in another one.
  if (v.type->kind == Kind::Any) return *static_cast<const Any*>(v.ptr);
  Any a;
  // A type that cannot be copied gives an empty Any and not an error.
  if (!v.type->copyConstruct) return a;
  if (v.type->kind == Kind::String && !v.type->textMut) {  // string_view or const char*: hold a copy
    a.emplace<std::string>(v.type->text(v.ptr));
    return a;
  }
  void* at = a.allocate(v.type);
  v.type->copyConstruct(at, v.ptr);
  a.type_ = v.type;
  return a;
}

namespace {
// Order of kinds for comparison, then the value for scalars and texts.
int compareValues(const Value& a, const Value& b) {
  // Texts compare by content even when their types differ, so a std::string and a string_view can
  // be equal. Other values need the same type; otherwise the order at the end of the function
  // decides, whatever the numbers are.
  if (a.type == b.type || (a.kind() == b.kind() && a.kind() == Kind::String)) {
    Kind k = a.kind();
    if (k == Kind::String) {
      int c = a.type->text(a.ptr).compare(b.type->text(b.ptr));
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (isFloatKind(k)) {
      double x = readFloat(a), y = readFloat(b);
      if (x < y) return -1;
      if (x > y) return 1;
      if (x == y) return 0;
      // NaN: equal to itself only by bits, so that keys stay usable
      auto bx = std::bit_cast<std::uint64_t>(x), by = std::bit_cast<std::uint64_t>(y);
      return bx < by ? -1 : bx > by ? 1 : 0;
    }
    if (isSignedKind(k) || k == Kind::Bool) {
      std::int64_t x = readInt(a), y = readInt(b);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    // Kept apart from the signed branch, since readInt would make values from 2^63 up sort below
    // zero.
    if (isUnsignedKind(k)) {
      std::uint64_t x = readUint(a), y = readUint(b);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    if (k == Kind::Time) {
      const Time& x = *static_cast<const Time*>(a.ptr);
      const Time& y = *static_cast<const Time*>(b.ptr);
      return x < y ? -1 : y < x ? 1 : 0;
    }
    // Remaining kinds compare by the address of the held value, so two separate copies with the
    // same content are not equal. std::less gives a total order even for unrelated pointers, which
    // a plain < does not promise.
    return std::less<const void*>()(a.ptr, b.ptr) ? -1 : std::less<const void*>()(b.ptr, a.ptr) ? 1 : 0;
  }
  if (a.kind() != b.kind()) return a.kind() < b.kind() ? -1 : 1;
  // The types are known to differ here, so the result is never 0. The order follows descriptor
  // addresses and may change between runs.
  return std::less<const Type*>()(a.type, b.type) ? -1 : 1;
}
}  // namespace

int Any::compare(const Any& a, const Any& b) noexcept {
  // Empty sorts before any value, and two empty ones are equal; compareValues needs a real value
  // on both sides.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
  return compareValues(a.value(), b.value());
}

// Values that compare as equal must hash alike, so a change in compareValues has to be matched
// here.
std::size_t Any::hash() const noexcept {
  if (empty()) return 0;
  Value v = value();
  Kind k = v.kind();
  std::size_t h = static_cast<std::size_t>(k) * 0x9E3779B97F4A7C15ull;
  // Leaves the type out, because equal texts may be held in different string types.
  if (k == Kind::String) return h ^ std::hash<std::string_view>{}(v.type->text(v.ptr));
  h ^= std::hash<const Type*>{}(v.type);
  if (isFloatKind(k)) {
    double f = readFloat(v);
    if (f == 0) f = 0;  // -0 and 0 are equal
    return h ^ std::hash<double>{}(f);
  }
  if (isScalarKind(k)) return h ^ std::hash<std::uint64_t>{}(readUint(v));
  if (k == Kind::Time) {
    const Time& t = *static_cast<const Time*>(v.ptr);
    return h ^ std::hash<std::int64_t>{}(t.UnixSeconds() * 1000000007 + t.Nanosecond());
  }
  // Uses the address, just as compareValues does for these kinds.
  return h ^ std::hash<const void*>{}(v.ptr);
}

// ---- tags ----

std::optional<std::string_view> TagLookup(std::string_view tag, std::string_view key) {
  // Each round consumes one name:"value" pair. With a:"x" b:"y" and key b, the first round reads
  // name a and value x, leaves b:"y" with its leading space, and the second returns y. If a name
  // occurs twice, the first one wins.
  while (!tag.empty()) {
    std::size_t i = 0;
    while (i < tag.size() && tag[i] == ' ') ++i;
    tag.remove_prefix(i);
    if (tag.empty()) break;
    i = 0;
    while (i < tag.size() && tag[i] > ' ' && tag[i] != ':' && tag[i] != '"' && tag[i] != 0x7f) ++i;
    // The length test comes first so that tag[i] and tag[i + 1] exist. A malformed pair ends the
    // search, so well-formed pairs after it are not found.
    if (i == 0 || i + 1 >= tag.size() || tag[i] != ':' || tag[i + 1] != '"') break;
    std::string_view name = tag.substr(0, i);
    tag.remove_prefix(i + 1);
    // quoted value with backslash escapes
    i = 1;
    while (i < tag.size() && tag[i] != '"') {
      // Steps over the escaped character too, so that \" does not close the value.
      if (tag[i] == '\\') ++i;
      ++i;
    }
    // The closing quote is missing, possibly because a final backslash moved i past the end.
    if (i >= tag.size()) break;
    // A view into the caller's text with escapes left as written; it is valid only as long as that
    // text. Shortening tag on the next line does not affect it.
    std::string_view quoted = tag.substr(1, i - 1);
    tag.remove_prefix(i + 1);
    if (name == key) return quoted;  // tags in this code base hold no escapes inside values
  }
  return std::nullopt;
}

}  // namespace tamrix::cast
