// The internal type model of the cast library: one immutable descriptor per C++ type
// (`Type`, made once per type by `typeOf<T>()`, thread-safe, never freed) with the fields of
// registered structures and the signatures of function types. Programs do not use it directly:
// they register their structures with the macros of cast/type.hpp and convert with
// cast/cast.hpp. The library's conversions, reader and writer walk values through it.
//
// How a writer (the JSON writer, String) walks a value `v` (a Value):
//   - v.absent(): nothing there. Follow references and Any with RealValue(v) first.
//   - scalars: v.as<T>() gives the typed pointer for the built-in type T; for any scalar kind
//     (distinct ones too) readInt(v) / readUint(v) / readFloat(v) read the stored number.
//   - String: v.type->text(v.ptr) gives the text.
//   - Slice: v.type->listSize(v.ptr) elements at v.type->listData(v.ptr), stride
//     v.type->elem->size; v.elemAt(i) gives the i-th element as a Value.
//   - Array: v.type->length elements, contiguous from v.ptr, same stride; v.elemAt(i) too.
//   - Map: v.type->mapForEach(v.ptr, fn) calls fn(Value key, Value val) for each entry in the
//     map's own order until fn returns false; v.type->mapFind(v.ptr, key) looks one up.
//   - Struct: for (const Field& f : v.type->fields()) f.get(v.ptr) gives the field's Value;
//     f.isPublic, f.embedded, f.tag, f.name describe it.
//   - Pointer: v.type->deref(v.ptr) gives the referenced object or nullptr when empty, of
//     type v.type->elem.
//   - Any: static_cast<const Any*>(v.ptr)->value().
//
// How a reader (the JSON reader) fills a place `p` (a Place with p.writable set):
//   - scalars: writeInt(p, i) / writeUint(p, u) / writeFloat(p, f) / writeBool(p, b) store by
//     the kind with truncation to the width; *p.as<T>() for a known built-in type.
//   - String: *p.type->textMut(p.ptr) is the std::string to assign.
//   - Slice: p.type->listResize(p.ptr, n) (new elements are zero values), listReserve,
//     listCapacity; p.elemAt(i) is the i-th element's Place.
//   - Map: a map always exists (an empty C++ map is the absent map). To set an entry make the
//     key and value as Any::zero(p.type->key) / Any::zero(p.type->elem), fill their place(),
//     then p.type->mapStore(p.ptr, key.ptr(), val.ptr()) (moves both in, replacing an entry);
//     p.type->mapSlot(p.ptr, key) returns the existing value's place or a new zero entry's.
//   - Struct: f.place(p) is the field's Place (not writable for a non-public field); use
//     getDecoderFieldMap / matchField (cast/field_map.hpp) to find fields by key.
//   - Pointer: p.deref() gives the referenced Place, making a new zero value first when the
//     reference is empty (an invalid Place when the type cannot make one: an empty raw
//     pointer). performRecursiveTo leaves raw pointer destinations alone altogether.
//     p.type->reset(p.ptr) empties it again (null).
//   - Any: static_cast<Any*>(p.ptr)->assign(...) or emplace<T>(...).
//   - Self-decoding types: p.type->unmarshalJSON is non-null for a type with a member
//     UnmarshalJSON(std::span<const std::uint8_t>) returning an error; call it with the bytes.
//   - Any place of any type: p.type->reset(p.ptr) stores the zero value.
//
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tamrix/error/error.hpp"

namespace tamrix::cast {

class Time;  // cast/time.hpp
class Any;
struct Type;
struct Value;
struct Place;

enum class Kind : std::uint8_t {
  Invalid,  // only the absent value has no type; no descriptor has this kind
  Bool,
  Int8,
  Int16,
  Int32,
  Int64,
  Uint8,
  Uint16,
  Uint32,
  Uint64,
  Float32,
  Float64,
  Complex64,
  Complex128,
  String,
  Slice,
  Array,
  Map,
  Struct,
  Time,
  Pointer,
  Any,
  Func,
};

constexpr bool isSignedKind(Kind k) { return k >= Kind::Int8 && k <= Kind::Int64; }
constexpr bool isUnsignedKind(Kind k) { return k >= Kind::Uint8 && k <= Kind::Uint64; }
constexpr bool isIntegerKind(Kind k) { return k >= Kind::Int8 && k <= Kind::Uint64; }
constexpr bool isFloatKind(Kind k) { return k == Kind::Float32 || k == Kind::Float64; }
constexpr bool isScalarKind(Kind k) { return k >= Kind::Bool && k <= Kind::Float64; }

// The element types whose plain std::vector lists the JSON reader fills with code of their
// own. A list type's `listCode` is its element type's position here plus one; 0 for others.
template <class... T>
struct TypeList {};
using FastListElems = TypeList<signed char, short, int, long, long long, unsigned char, unsigned short, unsigned,
                               unsigned long, unsigned long long, float, double, std::string>;
template <class E, class... T>
constexpr std::uint8_t listCodeOf(TypeList<T...> /*list*/) {
  std::uint8_t code = 0;
  std::uint8_t i = 0;
  ((++i, code = std::is_same_v<E, T> ? i : code), ...);
  return code;
}

// A non-owning callable reference, for the iteration callbacks of the descriptors.
template <class Sig>
class FnRef;
template <class R, class... A>
class FnRef<R(A...)> {
 public:
  template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, FnRef> && std::is_invocable_r_v<R, F&, A...>)
  FnRef(F&& f) noexcept  // NOLINT: implicit by design
      : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))), call_([](void* o, A... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
        }) {}
  R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};

// One field of a registered structure.
struct Field {
  std::string_view name;  // declared name (a base class: the base's type name)
  std::string_view tag;   // the whole tag text, e.g. json:"uid,omitempty" keepKey:"1"
  const Type* type = nullptr;
  void* (*addr)(void* self) = nullptr;  // address of the field inside the structure at self
  bool isPublic = true;
  bool embedded = false;
  // The field parser "Parse<name>": converts `arg` into the parser's argument type, calls it
  // on the structure at `self` and stores its first result in the field. Null when absent.
  void (*parser)(void* self, const Value& arg) = nullptr;
  // For a field of a built-in scalar or std::string: copies a value of exactly that type
  // (at `src`) into the field of the structure at `self`. Null for other field types.
  void (*assignExact)(void* self, const void* src) = nullptr;

  inline Value get(const void* self) const;
  // The field's place inside the structure place `p`; not writable when the field is
  // non-public or `p` is not writable.
  inline Place place(const Place& p) const;
};

struct StructInfo {
  std::string_view name;
  std::vector<Field> fields;  // declaration order; `index` of a field is its position here
};

// Parameters and results of a function type, and the two operations on it.
struct FuncInfo {
  std::vector<const Type*> params;
  std::vector<const Type*> results;  // void: none; std::tuple<A, B>: A and B; else one
  // Calls the function stored at `fn` with arguments of exactly the parameter types (one Any
  // each, in order) and returns its results, one Any each. An empty function returns zero
  // values.
  std::vector<Any> (*call)(const void* fn, std::span<Any> args) = nullptr;
  // Stores at `dst` a function of this type that calls `handler` with views of its arguments
  // and places for its results (zero values before the call), then returns the results.
  void (*wrap)(void* dst, std::function<void(std::span<const Value>, std::span<const Place>)> handler) = nullptr;
};

// The descriptor of one C++ type. Only the members of the type's kind are set.
struct Type {
  Kind kind = Kind::Invalid;
  bool distinct = false;  // an enum or a registered named text type: not a built-in scalar
  std::size_t size = 0;
  std::size_t align = 1;
  std::string_view name;  // readable name, for messages and the default textual form

  const Type* elem = nullptr;  // Slice/Array element, Map value, Pointer referenced type
  const Type* key = nullptr;   // Map key
  std::size_t length = 0;      // Array length

  // Lifetime of values of this type in raw storage (size/align as above).
  void (*construct)(void* at) = nullptr;  // placement-new of the zero value
  void (*destroy)(void* at) = nullptr;
  void (*copyConstruct)(void* at, const void* src) = nullptr;
  void (*moveConstruct)(void* at, void* src) = nullptr;
  void (*copyAssign)(void* dst, const void* src) = nullptr;
  void (*moveAssign)(void* dst, void* src) = nullptr;
  void (*reset)(void* at) = nullptr;  // assign the zero value

  // String
  std::string_view (*text)(const void*) = nullptr;
  std::string* (*textMut)(void*) = nullptr;  // null for source-only text types

  // Slice
  std::size_t (*listSize)(const void*) = nullptr;
  const void* (*listData)(const void*) = nullptr;  // elements, contiguous
  void (*listResize)(void*, std::size_t) = nullptr;
  void (*listReserve)(void*, std::size_t) = nullptr;
  std::size_t (*listCapacity)(const void*) = nullptr;
  std::uint8_t listCode = 0;  // std::vector<E> of an element type of FastListElems: its code

  // Map
  std::size_t (*mapSize)(const void*) = nullptr;
  void (*mapForEach)(const void*, FnRef<bool(const Value&, const Value&)>) = nullptr;
  const void* (*mapFind)(const void* m, const void* key) = nullptr;  // value or nullptr
  void* (*mapSlot)(void* m, const void* key) = nullptr;  // existing value, or a new zero entry
  void (*mapStore)(void* m, void* key, void* val) = nullptr;  // moves in; replaces an entry
  void (*mapClear)(void*) = nullptr;
  // Maps keyed by std::string: moves the value at `val` in under a copy of `key`, replacing an
  // entry. Null for other key types.
  void (*mapStoreText)(void* m, std::string_view key, void* val) = nullptr;

  // Pointer
  const void* (*deref)(const void*) = nullptr;  // referenced object, nullptr when empty
  void* (*derefMut)(void*) = nullptr;           // likewise, writable
  void* (*makeNew)(void*) = nullptr;  // stores a reference to a new zero value, returns it; null for raw pointers

  // Struct
  const StructInfo* (*structInfo)() = nullptr;

  // Func
  const FuncInfo* (*funcInfo)() = nullptr;

  // Self-decoding: the type's member UnmarshalJSON, called on the object at `self`.
  Result<void> (*unmarshalJSON)(void* self, std::span<const std::uint8_t> data) = nullptr;

  std::span<const Field> fields() const {
    return structInfo ? std::span<const Field>(structInfo()->fields) : std::span<const Field>();
  }
  const FuncInfo* func() const { return funcInfo ? funcInfo() : nullptr; }
  // A list or array whose elements are the built-in 8-bit unsigned integer.
  inline bool isBytes() const;
  bool isList() const { return kind == Kind::Slice; }
  bool isStructLike() const { return kind == Kind::Struct || kind == Kind::Time; }
};

template <class T>
const Type* typeOf();

// ---- numbers in scalar places of any scalar kind (distinct types included) ----

// The stored number of a scalar value of a signed/unsigned/float/bool kind, read by its kind.
std::int64_t readInt(const Value& v);    // integer kinds and bool; floats truncate
std::uint64_t readUint(const Value& v);  // integer kinds (bits kept) and bool
double readFloat(const Value& v);        // every scalar kind
// Store into a scalar place by its kind: integers truncated to the width (two's complement /
// modulo 2^width), a Float32 rounded. The place must be writable and of a scalar kind.
void writeInt(const Place& p, std::int64_t v);
void writeUint(const Place& p, std::uint64_t v);
void writeFloat(const Place& p, double v);
void writeBool(const Place& p, bool v);

// The value under `key` in a structure tag text (key:"value" pairs separated by spaces), or
// nullopt when the key is not there.
std::optional<std::string_view> TagLookup(std::string_view tag, std::string_view key);

}  // namespace tamrix::cast
