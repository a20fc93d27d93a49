// The run-time type model of the cast library.
//
// C++ has no run-time reflection, so cast carries its own: one immutable descriptor per C++
// type (`const Type*`, made once per type by `typeOf<T>()`, thread-safe, never freed), and two
// views over memory: a read-only `Value` (descriptor + const pointer) for sources and a
// writable `Place` (descriptor + pointer + writable flag) for destinations. `Any` is an owning,
// copyable, type-erased value, the any-typed place of the library.
//
// Kinds and the C++ types that have them:
//   Bool                 bool
//   Int8 .. Int64        int8_t, int16_t, int32_t, int64_t, long long, char (machine width is 64 bits)
//   Uint8 .. Uint64      uint8_t, uint16_t, uint32_t, uint64_t, unsigned long long
//   Float32, Float64     float, double
//   Complex64/128        std::complex<float>, std::complex<double>
//   String               std::string; std::string_view and const char* are accepted as sources
//                        only; a class derived from std::string registered with
//                        TAMRIX_CAST_TEXT is a distinct text type
//   Slice                std::vector<T> (std::vector<std::uint8_t> is the byte list)
//   Array                std::array<T, N>
//   Map                  std::map<K, V>, std::unordered_map<K, V>
//   Struct               a class registered with TAMRIX_CAST_STRUCT (see below)
//   Time                 cast::Time (a structure of the time type; it has no listed fields)
//   Pointer              std::shared_ptr<T> (empty = nil); T* and std::unique_ptr<T> are read
//                        as sources (a raw pointer destination is left unchanged)
//   Any                  cast::Any (empty = nothing held)
//   Func                 std::function<R(Args...)>; several results as std::tuple<...>, none as void
// Enums are the distinct integer types: they have the kind of their underlying type with
// `distinct` set, so the scalar conversions do not recognise them by identity.
// Channels, raw addresses and address-sized integers have no C++ counterpart here and are
// left out. Converting from or into an unregistered class type is a compile-time error.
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
// Registering a structure, next to it in its own namespace:
//   struct User : Base {
//     std::string UserName;
//     std::int64_t ID = 0;
//     cast::Time Created;
//     Inner Extra;                      // embedded: its fields are flattened into maps
//     std::string secret;               // cast treats it as non-public
//     cast::Time ParseCreated(std::int64_t v);   // field parser for Created, found by name
//   };
//   TAMRIX_CAST_STRUCT(User,
//     TAMRIX_BASE(Base),                // a base class is an embedded field named "Base"
//     TAMRIX_FIELD(UserName, R"(json:"userName,omitempty")"),
//     TAMRIX_FIELD(ID),
//     TAMRIX_FIELD(Created, R"(json:"created,format=%Y-%m-%d")"),
//     TAMRIX_EMBED(Extra),              // a member holding a struct or a shared_ptr to one
//     TAMRIX_HIDDEN(secret))
// The fields are listed in declaration order. A method named "Parse" + field name, callable
// on the structure with one argument and returning a value (or a tuple/pair whose first
// element is the value), is that field's parser; it is found at compile time.
#pragma once

#include <array>
#include <complex>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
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

// A non-owning callable reference, for the iteration callbacks of the descriptors.
template <class Sig>
class FnRef;
template <class R, class... A>
class FnRef<R(A...)> {
 public:
  template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, FnRef> && std::is_invocable_r_v<R, F&, A...>)
  FnRef(F&& f) noexcept  // NOLINT: implicit by design
      : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, A... a) -> R { return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...); }) {}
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

  // Map
  std::size_t (*mapSize)(const void*) = nullptr;
  void (*mapForEach)(const void*, FnRef<bool(const Value&, const Value&)>) = nullptr;
  const void* (*mapFind)(const void* m, const void* key) = nullptr;  // value or nullptr
  void* (*mapSlot)(void* m, const void* key) = nullptr;  // existing value, or a new zero entry
  void (*mapStore)(void* m, void* key, void* val) = nullptr;  // moves in; replaces an entry
  void (*mapClear)(void*) = nullptr;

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

// A read-only view of a value. The absent value has no type.
struct Value {
  const Type* type = nullptr;
  const void* ptr = nullptr;

  bool absent() const { return type == nullptr; }
  Kind kind() const { return type ? type->kind : Kind::Invalid; }
  // The object as T when its type is exactly T, else nullptr.
  template <class T>
  const T* as() const {
    return type == typeOf<T>() ? static_cast<const T*>(ptr) : nullptr;
  }
  // Element i of a list or array.
  Value elemAt(std::size_t i) const {
    const char* base = static_cast<const char*>(type->kind == Kind::Slice ? type->listData(ptr) : ptr);
    return Value{type->elem, base + i * type->elem->size};
  }
  // Number of elements of a list or array, entries of a map; 0 otherwise.
  std::size_t len() const {
    if (!type) return 0;
    switch (type->kind) {
      case Kind::Slice: return type->listSize(ptr);
      case Kind::Array: return type->length;
      case Kind::Map: return type->mapSize(ptr);
      case Kind::String: return type->text(ptr).size();
      default: return 0;
    }
  }
  // For a reference: whether it is empty.
  bool isNilPointer() const { return type && type->kind == Kind::Pointer && type->deref(ptr) == nullptr; }
};

// A writable view of a destination place.
struct Place {
  const Type* type = nullptr;
  void* ptr = nullptr;
  bool writable = true;

  bool valid() const { return type != nullptr && ptr != nullptr; }
  Kind kind() const { return type ? type->kind : Kind::Invalid; }
  Value value() const { return Value{type, ptr}; }
  template <class T>
  T* as() const {
    return type == typeOf<T>() ? static_cast<T*>(ptr) : nullptr;
  }
  Place elemAt(std::size_t i) const {
    char* base = static_cast<char*>(type->kind == Kind::Slice ? const_cast<void*>(type->listData(ptr)) : ptr);
    return Place{type->elem, base + i * type->elem->size, writable};
  }
  // For a reference: the referenced place, making a new zero value first when empty. An
  // invalid Place when it cannot (raw pointer, or the place is not writable and empty).
  Place deref() const {
    void* p = type->derefMut(ptr);
    if (!p && writable && type->makeNew) p = type->makeNew(ptr);
    if (!p) return Place{};
    return Place{type->elem, p, writable};
  }
};

template <class T>
Value valueOf(const T& v);
template <class T>
Place placeOf(T& v) {
  return Place{typeOf<T>(), &v, true};
}

Value Field::get(const void* self) const { return Value{type, addr(const_cast<void*>(self))}; }
Place Field::place(const Place& p) const { return Place{type, addr(p.ptr), p.writable && isPublic}; }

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

// ---- Any ----

// An owning, copyable, type-erased value of any described type; empty = nothing held.
// Scalars and texts compare by value (numbers of different kinds are different values, so
// the int64 1 and the double 1 are different keys); other values compare by type and then by
// the address of their storage. Hashable, so maps keyed by Any work.
class Any {
 public:
  Any() noexcept = default;
  Any(const Any& o) { copyFrom(o); }
  Any(Any&& o) noexcept { moveFrom(o); }
  Any& operator=(const Any& o) {
    if (this != &o) {
      Any tmp(o);
      clear();
      moveFrom(tmp);
    }
    return *this;
  }
  Any& operator=(Any&& o) noexcept {
    if (this != &o) {
      clear();
      moveFrom(o);
    }
    return *this;
  }
  ~Any() { clear(); }

  // Holds a copy of `v`; texts given as const char* or string_view are held as std::string.
  template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, Any> && !std::is_same_v<std::remove_cvref_t<T>, std::nullptr_t>)
  Any(T&& v) {  // NOLINT: implicit, so that Any works as a map key or list element directly
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, std::string_view> || std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
      emplace<std::string>(std::string_view(v));
    } else {
      emplace<D>(std::forward<T>(v));
    }
  }
  Any(std::nullptr_t) noexcept {}

  // A zero value of type `t`; an empty Any for a null type.
  static Any zero(const Type* t);
  // A copy of the value `v`; an empty Any for the absent value. An Any value is copied as is
  // (never nested).
  static Any from(const Value& v);

  template <class T, class... A>
  T& emplace(A&&... a) {
    clear();
    const Type* t = typeOf<T>();
    void* at = allocate(t);
    T* obj = new (at) T(std::forward<A>(a)...);
    type_ = t;
    return *obj;
  }
  // Replaces the held value by a copy of `v` (an Any value's content, not the Any itself).
  void assign(const Value& v) { *this = from(v); }
  void reset() noexcept { clear(); }

  bool empty() const noexcept { return type_ == nullptr; }
  const Type* type() const noexcept { return type_; }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
  Value value() const noexcept { return Value{type_, data()}; }
#pragma GCC diagnostic pop
  Place place() noexcept { return Place{type_, data(), true}; }
  const void* ptr() const noexcept { return data(); }
  void* ptr() noexcept { return data(); }
  template <class T>
  const T* get() const noexcept {
    return type_ == typeOf<T>() ? static_cast<const T*>(data()) : nullptr;
  }
  template <class T>
  T* get() noexcept {
    return type_ == typeOf<T>() ? static_cast<T*>(data()) : nullptr;
  }

  friend bool operator==(const Any& a, const Any& b) noexcept { return compare(a, b) == 0; }
  friend bool operator<(const Any& a, const Any& b) noexcept { return compare(a, b) < 0; }
  std::size_t hash() const noexcept;

 private:
  static constexpr std::size_t kInline = 32;
  static int compare(const Any& a, const Any& b) noexcept;
  bool inlineFits(const Type* t) const noexcept { return t->size <= kInline && t->align <= alignof(std::max_align_t); }
  void* allocate(const Type* t) {
    if (inlineFits(t)) {
      heap_ = nullptr;
      return buf_;
    }
    heap_ = ::operator new(t->size, std::align_val_t(t->align));
    return heap_;
  }
// Reading an Any through a Value of another kind is never done, but after inlining the
// compiler cannot always see that and warns about the object's size.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
  const void* data() const noexcept { return type_ ? (heap_ ? heap_ : static_cast<const void*>(buf_)) : nullptr; }
  void* data() noexcept { return type_ ? (heap_ ? heap_ : static_cast<void*>(buf_)) : nullptr; }
#pragma GCC diagnostic pop
  void clear() noexcept {
    if (!type_) return;
    void* p = data();
    type_->destroy(p);
    if (heap_) ::operator delete(heap_, std::align_val_t(type_->align));
    heap_ = nullptr;
    type_ = nullptr;
  }
  void copyFrom(const Any& o) {
    if (!o.type_ || !o.type_->copyConstruct) return;  // a move-only value is not copied
    void* at = allocate(o.type_);
    o.type_->copyConstruct(at, o.data());
    type_ = o.type_;
  }
  void moveFrom(Any& o) noexcept {
    if (!o.type_) return;
    if (o.heap_) {
      heap_ = o.heap_;
      o.heap_ = nullptr;
    } else {
      o.type_->moveConstruct(buf_, o.buf_);
      o.type_->destroy(o.buf_);
      heap_ = nullptr;
    }
    type_ = o.type_;
    o.type_ = nullptr;
  }

  const Type* type_ = nullptr;
  void* heap_ = nullptr;
  alignas(std::max_align_t) unsigned char buf_[kInline];
};

// The conversion of any value into a place; defined in cast.cpp, declared here for the field
// parsers and function wrappers below. See cast/cast.hpp.
void performRecursiveTo(const Value& src, const Place& dst);

// The value under `key` in a structure tag text (key:"value" pairs separated by spaces), or
// nullopt when the key is not there.
std::optional<std::string_view> TagLookup(std::string_view tag, std::string_view key);

namespace detail {

template <class T>
struct Tag {};

template <class>
inline constexpr bool dependentFalse = false;

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {
  using Elem = T;
};
template <class T>
struct IsArray : std::false_type {};
template <class T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {
  using Elem = T;
  static constexpr std::size_t size = N;
};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {
  using Key = K;
  using Val = V;
};
template <class K, class V, class H, class E, class A>
struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {
  using Key = K;
  using Val = V;
};
template <class T>
struct IsPointer : std::false_type {};
template <class T>
struct IsPointer<std::shared_ptr<T>> : std::true_type {
  using Elem = T;
  static constexpr int flavour = 0;
};
template <class T, class D>
struct IsPointer<std::unique_ptr<T, D>> : std::true_type {
  using Elem = T;
  static constexpr int flavour = 1;
};
template <class T>
struct IsPointer<T*> : std::true_type {
  using Elem = T;
  static constexpr int flavour = 2;
};
template <class T>
struct IsFunction : std::false_type {};
template <class R, class... A>
struct IsFunction<std::function<R(A...)>> : std::true_type {};
template <class T>
struct IsComplex : std::false_type {};
template <class T>
struct IsComplex<std::complex<T>> : std::true_type {};
template <class T>
struct IsTuple : std::false_type {};
template <class... T>
struct IsTuple<std::tuple<T...>> : std::true_type {};
template <class A, class B>
struct IsTuple<std::pair<A, B>> : std::true_type {};

template <class T>
concept RegisteredStruct = requires { tamrixCastStructInfo(Tag<T>{}); };
template <class T>
concept RegisteredText = requires { tamrixCastDistinctText(Tag<T>{}); };
template <class T>
concept SelfDecoding = requires(T& t, std::span<const std::uint8_t> b) { t.UnmarshalJSON(b); };

template <class T>
Result<void> callUnmarshalJSON(void* self, std::span<const std::uint8_t> data) {
  using R = decltype(static_cast<T*>(self)->UnmarshalJSON(data));
  if constexpr (std::is_void_v<R>) {
    static_cast<T*>(self)->UnmarshalJSON(data);
    return {};
  } else if constexpr (std::is_same_v<std::remove_cvref_t<R>, Result<void>>) {
    return static_cast<T*>(self)->UnmarshalJSON(data);
  } else if constexpr (std::is_same_v<std::remove_cvref_t<R>, std::optional<Error>>) {
    auto r = static_cast<T*>(self)->UnmarshalJSON(data);
    if (r) return std::unexpected(std::move(*r));
    return {};
  } else if constexpr (std::is_same_v<std::remove_cvref_t<R>, Error>) {
    Error e = static_cast<T*>(self)->UnmarshalJSON(data);
    if (!e.message().empty()) return std::unexpected(std::move(e));
    return {};
  } else {
    static_cast<T*>(self)->UnmarshalJSON(data);
    return {};
  }
}

// Generic lifetime operations.
template <class T>
void opConstruct(void* at) {
  new (at) T();
}
template <class T>
void opDestroy(void* at) {
  static_cast<T*>(at)->~T();
}
template <class T>
void opCopyConstruct(void* at, const void* src) {
  new (at) T(*static_cast<const T*>(src));
}
template <class T>
void opMoveConstruct(void* at, void* src) {
  new (at) T(std::move(*static_cast<T*>(src)));
}
template <class T>
void opCopyAssign(void* dst, const void* src) {
  *static_cast<T*>(dst) = *static_cast<const T*>(src);
}
template <class T>
void opMoveAssign(void* dst, void* src) {
  *static_cast<T*>(dst) = std::move(*static_cast<T*>(src));
}
template <class T>
void opReset(void* at) {
  *static_cast<T*>(at) = T();
}

template <class T>
std::string_view typeName();

template <class T>
void fillFunc(Type& t);

template <class T>
Type makeType() {
  static_assert(!std::is_reference_v<T> && !std::is_const_v<T>, "describe the plain type");
  Type t;
  t.size = sizeof(T);
  t.align = alignof(T);
  t.name = typeName<T>();
  if constexpr (std::is_copy_constructible_v<T>) {
    t.copyConstruct = &opCopyConstruct<T>;
  }
  if constexpr (std::is_copy_assignable_v<T>) {
    t.copyAssign = &opCopyAssign<T>;
  }
  if constexpr (std::is_default_constructible_v<T>) {
    t.construct = &opConstruct<T>;
    t.reset = &opReset<T>;
  }
  t.destroy = &opDestroy<T>;
  t.moveConstruct = &opMoveConstruct<T>;
  t.moveAssign = &opMoveAssign<T>;

  if constexpr (std::is_same_v<T, bool>) {
    t.kind = Kind::Bool;
  } else if constexpr (std::is_enum_v<T>) {
    t = makeType<std::underlying_type_t<T>>();
    t.name = typeName<T>();
    t.distinct = true;
    t.construct = &opConstruct<T>;
    t.reset = &opReset<T>;
  } else if constexpr (std::is_integral_v<T>) {
    static_assert(sizeof(T) <= 8, "integers up to 64 bits");
    static_assert(!std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
                      !std::is_same_v<T, char32_t>,
                  "character types other than char are not described");
    constexpr Kind s[] = {Kind::Invalid, Kind::Int8, Kind::Int16, Kind::Invalid, Kind::Int32,
                          Kind::Invalid, Kind::Invalid, Kind::Invalid, Kind::Int64};
    constexpr Kind u[] = {Kind::Invalid, Kind::Uint8, Kind::Uint16, Kind::Invalid, Kind::Uint32,
                          Kind::Invalid, Kind::Invalid, Kind::Invalid, Kind::Uint64};
    t.kind = std::is_signed_v<T> ? s[sizeof(T)] : u[sizeof(T)];
  } else if constexpr (std::is_same_v<T, float>) {
    t.kind = Kind::Float32;
  } else if constexpr (std::is_same_v<T, double>) {
    t.kind = Kind::Float64;
  } else if constexpr (std::is_same_v<T, std::complex<float>>) {
    t.kind = Kind::Complex64;
  } else if constexpr (std::is_same_v<T, std::complex<double>>) {
    t.kind = Kind::Complex128;
  } else if constexpr (std::is_same_v<T, std::string>) {
    t.kind = Kind::String;
    t.text = [](const void* p) -> std::string_view { return *static_cast<const std::string*>(p); };
    t.textMut = [](void* p) -> std::string* { return static_cast<std::string*>(p); };
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    t.kind = Kind::String;
    t.text = [](const void* p) -> std::string_view { return *static_cast<const std::string_view*>(p); };
  } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
    t.kind = Kind::String;  // a source only
    t.text = [](const void* p) -> std::string_view {
      const char* s = *static_cast<const T*>(p);
      return s ? std::string_view(s) : std::string_view();
    };
  } else if constexpr (RegisteredText<T>) {
    static_assert(std::derived_from<T, std::string>, "a distinct text type derives from std::string");
    t.kind = Kind::String;
    t.distinct = true;
    t.text = [](const void* p) -> std::string_view {
      return static_cast<const std::string&>(*static_cast<const T*>(p));
    };
    t.textMut = [](void* p) -> std::string* { return static_cast<std::string*>(static_cast<T*>(p)); };
  } else if constexpr (IsVector<T>::value) {
    using E = typename IsVector<T>::Elem;
    static_assert(!std::is_same_v<E, bool>, "std::vector<bool> has no addressable elements; use std::vector<std::uint8_t>");
    t.kind = Kind::Slice;
    t.elem = typeOf<E>();
    t.listSize = [](const void* p) -> std::size_t { return static_cast<const T*>(p)->size(); };
    t.listData = [](const void* p) -> const void* { return static_cast<const T*>(p)->data(); };
    if constexpr (std::is_default_constructible_v<E>) {
      t.listResize = [](void* p, std::size_t n) { static_cast<T*>(p)->resize(n); };
    }
    t.listReserve = [](void* p, std::size_t n) { static_cast<T*>(p)->reserve(n); };
    t.listCapacity = [](const void* p) -> std::size_t { return static_cast<const T*>(p)->capacity(); };
  } else if constexpr (IsArray<T>::value) {
    t.kind = Kind::Array;
    t.elem = typeOf<typename IsArray<T>::Elem>();
    t.length = IsArray<T>::size;
  } else if constexpr (IsMap<T>::value) {
    using K = typename IsMap<T>::Key;
    using V = typename IsMap<T>::Val;
    t.kind = Kind::Map;
    t.key = typeOf<K>();
    t.elem = typeOf<V>();
    t.mapSize = [](const void* p) -> std::size_t { return static_cast<const T*>(p)->size(); };
    t.mapForEach = [](const void* p, FnRef<bool(const Value&, const Value&)> fn) {
      const Type* kt = typeOf<K>();
      const Type* vt = typeOf<V>();
      for (const auto& [k, v] : *static_cast<const T*>(p)) {
        if (!fn(Value{kt, &k}, Value{vt, &v})) return;
      }
    };
    t.mapFind = [](const void* m, const void* key) -> const void* {
      const T& map = *static_cast<const T*>(m);
      auto it = map.find(*static_cast<const K*>(key));
      return it == map.end() ? nullptr : &it->second;
    };
    t.mapSlot = [](void* m, const void* key) -> void* { return &(*static_cast<T*>(m))[*static_cast<const K*>(key)]; };
    t.mapStore = [](void* m, void* key, void* val) {
      T& map = *static_cast<T*>(m);
      map.insert_or_assign(std::move(*static_cast<K*>(key)), std::move(*static_cast<V*>(val)));
    };
    t.mapClear = [](void* p) { static_cast<T*>(p)->clear(); };
  } else if constexpr (IsPointer<T>::value) {
    using E = typename IsPointer<T>::Elem;
    static_assert(!std::is_const_v<E>, "references to const values are not described");
    t.kind = Kind::Pointer;
    t.elem = typeOf<E>();
    if constexpr (IsPointer<T>::flavour == 2) {
      t.deref = [](const void* p) -> const void* { return *static_cast<T const*>(p); };
      t.derefMut = [](void* p) -> void* { return *static_cast<T*>(p); };
    } else {
      t.deref = [](const void* p) -> const void* { return static_cast<const T*>(p)->get(); };
      t.derefMut = [](void* p) -> void* { return static_cast<T*>(p)->get(); };
      if constexpr (std::is_default_constructible_v<E>) {
        t.makeNew = [](void* p) -> void* {
          if constexpr (IsPointer<T>::flavour == 0) {
            *static_cast<T*>(p) = std::make_shared<E>();
          } else {
            *static_cast<T*>(p) = std::make_unique<E>();
          }
          return static_cast<T*>(p)->get();
        };
      }
    }
  } else if constexpr (std::is_same_v<T, Any>) {
    t.kind = Kind::Any;
  } else if constexpr (IsFunction<T>::value) {
    t.kind = Kind::Func;
    fillFunc<T>(t);
  } else if constexpr (std::is_same_v<T, Time>) {
    static_assert(dependentFalse<T>, "typeOf<Time> is defined in the library");
  } else if constexpr (RegisteredStruct<T>) {
    t.kind = Kind::Struct;
    t.structInfo = []() -> const StructInfo* { return &tamrixCastStructInfo(Tag<T>{}); };
  } else if constexpr (SelfDecoding<T>) {
    t.kind = Kind::Struct;  // a self-decoding type without listed fields
  } else {
    static_assert(dependentFalse<T>,
                  "this type is not described for cast: register the structure with TAMRIX_CAST_STRUCT");
  }
  if constexpr (SelfDecoding<T>) {
    t.unmarshalJSON = &callUnmarshalJSON<T>;
  }
  return t;
}

template <class T>
std::string_view typeName() {
  // "std::string_view tamrix::cast::detail::typeName() [with T = X; ...]"
  std::string_view f = __PRETTY_FUNCTION__;
  auto b = f.find("T = ");
  if (b == std::string_view::npos) return "?";
  b += 4;
  auto e = f.find_first_of(";]", b);
  return f.substr(b, e - b);
}

}  // namespace detail

template <class T>
const Type* typeOf() {
  static const Type t = detail::makeType<T>();
  return &t;
}
template <>
const Type* typeOf<Time>();

bool Type::isBytes() const {
  return (kind == Kind::Slice || kind == Kind::Array) && elem == typeOf<std::uint8_t>();
}

template <class T>
Value valueOf(const T& v) {
  if constexpr (std::is_same_v<T, std::nullptr_t>) {
    return Value{};
  } else if constexpr (std::is_same_v<T, Value>) {
    return v;
  } else if constexpr (std::is_array_v<T>) {
    static_assert(detail::dependentFalse<T>, "pass a std::string_view (or a std::array) instead of a built-in array");
  } else {
    return Value{typeOf<T>(), &v};
  }
}

namespace detail {

// ---- field parsers ----

template <class M>
struct MethodTraits;
template <class C, class R, class A>
struct MethodTraits<R (C::*)(A)> {
  using Arg = std::remove_cvref_t<A>;
  using Ret = R;
  static constexpr bool fits = true;
};
template <class C, class R, class A>
struct MethodTraits<R (C::*)(A) const> : MethodTraits<R (C::*)(A)> {};
template <class C, class R, class A>
struct MethodTraits<R (C::*)(A) noexcept> : MethodTraits<R (C::*)(A)> {};
template <class C, class R, class A>
struct MethodTraits<R (C::*)(A) const noexcept> : MethodTraits<R (C::*)(A)> {};

template <class S, class F, class Getter>
struct ParserCall {
  template <class Method>
  static void run(void* self, const Value& arg, Method m) {
    using MT = MethodTraits<Method>;
    using Arg = typename MT::Arg;
    using Ret = std::remove_cvref_t<typename MT::Ret>;
    Arg a{};
    performRecursiveTo(arg, placeOf(a));
    S* s = static_cast<S*>(self);
    F& field = *static_cast<F*>(Getter{}(self));
    if constexpr (IsTuple<Ret>::value) {
      auto r = (s->*m)(std::move(a));
      store(field, std::get<0>(std::move(r)));
    } else {
      store(field, (s->*m)(std::move(a)));
    }
  }
  template <class R>
  static void store(F& field, R&& r) {
    using D = std::remove_cvref_t<R>;
    if constexpr (std::is_assignable_v<F&, R&&>) {
      field = std::forward<R>(r);
    } else {
      D tmp(std::forward<R>(r));
      performRecursiveTo(valueOf(tmp), placeOf(field));
    }
  }
};

template <class M>
concept ParserShape = requires { MethodTraits<M>::fits; } && !std::is_void_v<typename MethodTraits<M>::Ret> &&
                      std::is_default_constructible_v<typename MethodTraits<M>::Arg>;

// `finder` is a generic lambda yielding &S::Parse<name> when that names one method.
struct NoParser {};

template <class S, class F, class Getter, class Finder>
auto parserFor(Finder) -> void (*)(void*, const Value&) {
  if constexpr (std::is_invocable_v<Finder, S*>) {
    using M = std::invoke_result_t<Finder, S*>;
    if constexpr (ParserShape<M>) {
      return [](void* self, const Value& arg) {
        ParserCall<S, F, Getter>::run(self, arg, Finder{}(static_cast<S*>(nullptr)));
      };
    } else {
      return nullptr;
    }
  } else {
    return nullptr;
  }
}

struct FieldFlags {
  bool isPublic = true;
  bool embedded = false;
};

// `Getter` is a captureless lambda giving the field's address inside the structure.
template <class S, class F, class Getter, class Finder>
Field makeField(std::string_view name, Getter getter, Finder finder, FieldFlags flags, std::string_view tag = {}) {
  Field f;
  f.name = name;
  f.tag = tag;
  f.type = typeOf<F>();
  f.addr = +getter;
  f.isPublic = flags.isPublic;
  f.embedded = flags.embedded;
  f.parser = parserFor<S, F, Getter>(finder);
  if constexpr (std::is_arithmetic_v<F> || std::is_same_v<F, std::string>) {
    f.assignExact = [](void* self, const void* src) { *static_cast<F*>(Getter{}(self)) = *static_cast<const F*>(src); };
  }
  return f;
}

template <class S>
StructInfo makeStructInfo(std::string_view name, std::initializer_list<Field> fields) {
  return StructInfo{name, std::vector<Field>(fields)};
}

}  // namespace detail

// Registers structure T with its fields (TAMRIX_FIELD, TAMRIX_EMBED, TAMRIX_BASE,
// TAMRIX_HIDDEN), in declaration order. Place it in T's namespace, after T.
#define TAMRIX_CAST_STRUCT(T, ...)                                                                     \
  [[maybe_unused]] inline const ::tamrix::cast::StructInfo& tamrixCastStructInfo(::tamrix::cast::detail::Tag<T>) { \
    using Self = T;                                                                                    \
    static const ::tamrix::cast::StructInfo info =                                                     \
        ::tamrix::cast::detail::makeStructInfo<Self>(#T, {__VA_ARGS__});                               \
    return info;                                                                                       \
  }

#define TAMRIX_CAST_DETAIL_FIELD(m, flags, ...)                                                        \
  ::tamrix::cast::detail::makeField<Self, decltype(Self::m)>(                                          \
      #m, [](void* o) -> void* { return &static_cast<Self*>(o)->m; },                                  \
      [](auto* s) -> decltype(&std::remove_pointer_t<decltype(s)>::Parse##m) {                         \
        return &std::remove_pointer_t<decltype(s)>::Parse##m;                                          \
      },                                                                                               \
      flags __VA_OPT__(, ) __VA_ARGS__)

// A public field with an optional tag text: TAMRIX_FIELD(ID, R"(json:"uid")").
#define TAMRIX_FIELD(m, ...) TAMRIX_CAST_DETAIL_FIELD(m, (::tamrix::cast::detail::FieldFlags{true, false}), __VA_ARGS__)
// An embedded field: a member holding a registered structure or a shared_ptr to one.
#define TAMRIX_EMBED(m, ...) TAMRIX_CAST_DETAIL_FIELD(m, (::tamrix::cast::detail::FieldFlags{true, true}), __VA_ARGS__)
// A field that the conversions treat as non-public: skipped, and never written.
#define TAMRIX_HIDDEN(m, ...) TAMRIX_CAST_DETAIL_FIELD(m, (::tamrix::cast::detail::FieldFlags{false, false}), __VA_ARGS__)
// A registered base class, an embedded field named after the base type.
#define TAMRIX_BASE(B, ...)                                                                            \
  ::tamrix::cast::detail::makeField<Self, B>(                                                           \
      #B, [](void* o) -> void* { return static_cast<B*>(static_cast<Self*>(o)); },                     \
      ::tamrix::cast::detail::NoParser{}, ::tamrix::cast::detail::FieldFlags{true, true} __VA_OPT__(, ) __VA_ARGS__)

// Registers T, a class derived from std::string, as a distinct text type. Place it in T's
// namespace, after T.
#define TAMRIX_CAST_TEXT(T) \
  [[maybe_unused]] inline void tamrixCastDistinctText(::tamrix::cast::detail::Tag<T>) {}

}  // namespace tamrix::cast

template <>
struct std::hash<tamrix::cast::Any> {
  std::size_t operator()(const tamrix::cast::Any& a) const noexcept { return a.hash(); }
};

namespace tamrix::cast::detail {

template <class T>
struct FuncSig;
template <class R, class... A>
struct FuncSig<std::function<R(A...)>> {
  using Ret = R;
  using Args = std::tuple<std::remove_cvref_t<A>...>;
};

template <class R>
void resultTypes(std::vector<const Type*>& out) {
  if constexpr (std::is_void_v<R>) {
  } else if constexpr (IsTuple<R>::value) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (out.push_back(typeOf<std::remove_cvref_t<std::tuple_element_t<I, R>>>()), ...);
    }(std::make_index_sequence<std::tuple_size_v<R>>{});
  } else {
    out.push_back(typeOf<std::remove_cvref_t<R>>());
  }
}

template <class R>
std::vector<Any> resultsToAny(R&& r) {
  std::vector<Any> out;
  using D = std::remove_cvref_t<R>;
  if constexpr (IsTuple<D>::value) {
    std::apply([&](auto&&... e) { (out.emplace_back(std::forward<decltype(e)>(e)), ...); }, std::forward<R>(r));
  } else {
    out.emplace_back(std::forward<R>(r));
  }
  return out;
}

template <class T>
void fillFunc(Type& t) {
  using Sig = FuncSig<T>;
  using R = typename Sig::Ret;
  using Args = typename Sig::Args;
  t.funcInfo = []() -> const FuncInfo* {
    static const FuncInfo info = [] {
      FuncInfo fi;
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        (fi.params.push_back(typeOf<std::tuple_element_t<I, Args>>()), ...);
      }(std::make_index_sequence<std::tuple_size_v<Args>>{});
      resultTypes<R>(fi.results);
      fi.call = [](const void* fn, std::span<Any> args) -> std::vector<Any> {
        const T& f = *static_cast<const T*>(fn);
        return [&]<std::size_t... I>(std::index_sequence<I...>) -> std::vector<Any> {
          if (!f || args.size() < sizeof...(I)) {
            std::vector<Any> zeros;
            std::vector<const Type*> rt;
            resultTypes<R>(rt);
            for (const Type* r : rt) zeros.push_back(Any::zero(r));
            return zeros;
          }
          if constexpr (std::is_void_v<R>) {
            f(std::move(*args[I].template get<std::tuple_element_t<I, Args>>())...);
            return {};
          } else {
            return resultsToAny(f(std::move(*args[I].template get<std::tuple_element_t<I, Args>>())...));
          }
        }(std::make_index_sequence<std::tuple_size_v<Args>>{});
      };
      fi.wrap = [](void* dst, std::function<void(std::span<const Value>, std::span<const Place>)> handler) {
        *static_cast<T*>(dst) = [h = std::move(handler)](auto... a) -> R {
          std::array<Value, sizeof...(a)> views{valueOf(a)...};
          if constexpr (std::is_void_v<R>) {
            h(views, {});
          } else if constexpr (IsTuple<R>::value) {
            R r{};
            std::array<Place, std::tuple_size_v<R>> places = std::apply(
                [](auto&... e) { return std::array<Place, std::tuple_size_v<R>>{placeOf(e)...}; }, r);
            h(views, places);
            return r;
          } else {
            R r{};
            Place p = placeOf(r);
            h(views, std::span<const Place>(&p, 1));
            return r;
          }
        };
      };
      return fi;
    }();
    return &info;
  };
}

}  // namespace tamrix::cast::detail
