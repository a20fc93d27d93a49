// The views and the owner of values of any described type (see cast/type.hpp): `Value`, a
// read-only view (descriptor + const pointer) for sources; `Place`, a writable view
// (descriptor + pointer + writable flag) for destinations; and `Any`, an owning, copyable,
// type-erased value, the any-typed place of the library.
//
//   namespace cast = tamrix::cast;
//   cast::Any a = std::int64_t{7};
//   int id = a.as<int>();                      // 7, converted by cast::To
//   const int* exact = a.get<int>();           // null: it holds an int64
//   cast::Value v = cast::valueOf(a);          // what the dynamic entry points take
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

#include "tamrix/cast/detail/type_model.hpp"

namespace tamrix::cast {

template <class T, class S>
T To(const S& v);  // cast/cast.hpp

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

// ---- Any ----

// An owning, copyable, type-erased value of any described type; empty = nothing held (as is
// an Any that was moved from).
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
  // The held value converted into T by To<T> (cast/cast.hpp): an Any holding the int64 42 gives
  // 42 as int, the text "42" too; an empty Any gives T's zero value; a value held as exactly T
  // is copied as it is. get<T>() instead gives the held value only when its type is exactly T.
  template <class T>
  T as() const {
    if (const T* exact = get<T>()) return *exact;
    return To<T>(*this);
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

namespace detail {
// The conversion of any value into a place; defined in cast.cpp, declared here for the field
// parsers and function wrappers. See cast/cast.hpp.
void performRecursiveTo(const Value& src, const Place& dst);
}  // namespace detail

}  // namespace tamrix::cast

template <>
struct std::hash<tamrix::cast::Any> {
  std::size_t operator()(const tamrix::cast::Any& a) const noexcept { return a.hash(); }
};
