// Describing your types to cast: registration of structures and distinct text types, and
// `typeOf<T>()` and `valueOf(v)`, which give the descriptor of a type and a view of a value
// (the views and `Any` are in cast/value.hpp).
//
//   namespace cast = tamrix::cast;
//   struct User { std::string Name; std::int64_t ID = 0; };
//   TAMRIX_CAST_STRUCT(User, TAMRIX_FIELD(Name), TAMRIX_FIELD(ID, R"(json:"uid")"))
//   User u = cast::To<User>(std::map<std::string, std::string>{{"name", "Tom"}, {"uid", "7"}});
//
// Registration is a compile-time matter and cannot fail; an unregistered class type used in a
// conversion is a compile-time error, whose message says what is wrong: a class not
// registered, a registration placed outside the class's own namespace (where cast cannot find
// it), or a member of a type cast has no kind for (the note below the message points at it).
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
//                        as sources (a raw pointer destination is left unchanged),
//                        std::optional<T> is a reference too (empty is nil): JSON null reads
//                        as empty and empty writes as null, and filling it makes a value
//   Any                  cast::Any (empty = nothing held)
//   Func                 std::function<R(Args...)>; several results as std::tuple<...>, none as void
// Enums are the distinct integer types: they have the kind of their underlying type with
// `distinct` set, so the scalar conversions do not recognise them by identity.
// Channels, raw addresses and address-sized integers have no C++ counterpart here and are
// left out. Converting from or into an unregistered class type is a compile-time error.
//
// Registering a structure, next to it in its own namespace (Base and Inner registered too):
//   namespace cast = tamrix::cast;
//   struct Base { std::string Role; };
//   TAMRIX_CAST_STRUCT(Base, TAMRIX_FIELD(Role))
//   struct Inner { std::string Note; };
//   TAMRIX_CAST_STRUCT(Inner, TAMRIX_FIELD(Note))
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

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "tamrix/cast/detail/type_make.hpp"
#include "tamrix/cast/detail/type_model.hpp"
#include "tamrix/cast/value.hpp"

namespace tamrix::cast {

namespace detail {
// The descriptor of T, made on the first call. Kept out of line so that typeOf, which runs on
// every conversion, inlines to a guard check and a load.
template <class T>
[[gnu::noinline]] const Type* describe() {
  static const Type t = makeType<T>();
  return &t;
}
}  // namespace detail

template <class T>
inline const Type* typeOf() {
  static const Type* const t = detail::describe<T>();
  return t;
}
template <>
const Type* typeOf<Time>();

bool Type::isBytes() const { return (kind == Kind::Slice || kind == Kind::Array) && elem == typeOf<std::uint8_t>(); }

template <class T>
Value valueOf(const T& v) {
  if constexpr (std::is_same_v<T, std::nullptr_t>) {
    return Value{};
  } else if constexpr (std::is_same_v<T, Value>) {
    return v;
  } else if constexpr (std::is_array_v<T>) {
    static_assert(detail::kDependentFalse<T>, "pass a std::string_view (or a std::array) instead of a built-in array");
  } else {
    return Value{typeOf<T>(), &v};
  }
}

// Registers structure T with its fields (TAMRIX_FIELD, TAMRIX_EMBED, TAMRIX_BASE,
// TAMRIX_HIDDEN), in declaration order. Place it in T's namespace, after T.
#define TAMRIX_CAST_STRUCT(T, ...)                                                                                  \
  [[maybe_unused]] inline const ::tamrix::cast::StructInfo& tamrixCastStructInfo(::tamrix::cast::detail::Tag<T>) {  \
    static_assert(::tamrix::cast::detail::RegisteredStruct<T>,                                                      \
                  "TAMRIX_CAST_STRUCT(" #T ") is not in the namespace that declares " #T                            \
                  ", so cast cannot find it: move the registration there");                                         \
    using Self = T;                                                                                                 \
    static const ::tamrix::cast::StructInfo info = ::tamrix::cast::detail::makeStructInfo<Self>(#T, {__VA_ARGS__}); \
    return info;                                                                                                    \
  }

#define TAMRIX_CAST_DETAIL_FIELD(m, flags, ...)                                \
  ::tamrix::cast::detail::makeField<Self, decltype(Self::m)>(                  \
      #m, [](void* o) -> void* { return &static_cast<Self*>(o)->m; },          \
      [](auto* s) -> decltype(&std::remove_pointer_t<decltype(s)>::Parse##m) { \
        return &std::remove_pointer_t<decltype(s)>::Parse##m;                  \
      },                                                                       \
      flags __VA_OPT__(, ) __VA_ARGS__)

// A public field with an optional tag text: TAMRIX_FIELD(ID, R"(json:"uid")").
#define TAMRIX_FIELD(m, ...) TAMRIX_CAST_DETAIL_FIELD(m, (::tamrix::cast::detail::FieldFlags{true, false}), __VA_ARGS__)
// An embedded field: a member holding a registered structure or a shared_ptr to one.
#define TAMRIX_EMBED(m, ...) TAMRIX_CAST_DETAIL_FIELD(m, (::tamrix::cast::detail::FieldFlags{true, true}), __VA_ARGS__)
// A field that the conversions treat as non-public: skipped, and never written.
#define TAMRIX_HIDDEN(m, ...) \
  TAMRIX_CAST_DETAIL_FIELD(m, (::tamrix::cast::detail::FieldFlags{false, false}), __VA_ARGS__)
// A registered base class, an embedded field named after the base type.
#define TAMRIX_BASE(B, ...)                                                                                            \
  ::tamrix::cast::detail::makeField<Self, B>(                                                                          \
      #B, [](void* o) -> void* { return static_cast<B*>(static_cast<Self*>(o)); }, ::tamrix::cast::detail::NoParser{}, \
      ::tamrix::cast::detail::FieldFlags{true, true} __VA_OPT__(, ) __VA_ARGS__)

// Registers T, a class derived from std::string, as a distinct text type. Place it in T's
// namespace, after T.
#define TAMRIX_CAST_TEXT(T) \
  [[maybe_unused]] inline void tamrixCastDistinctText(::tamrix::cast::detail::Tag<T>) {}

}  // namespace tamrix::cast
