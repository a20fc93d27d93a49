// How the type model describes a C++ type: the compile-time traits that pick a type's kind,
// the lifetime operations, the field parsers found by name, and the call and wrap operations
// of function types. typeOf<T>() in cast/type.hpp builds descriptors with makeType.
#pragma once

#include <array>
#include <complex>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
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

#include "tamrix/cast/detail/type_model.hpp"
#include "tamrix/cast/value.hpp"
#include "tamrix/error/error.hpp"

namespace tamrix::cast::detail {

// Turns a C++ type into a table of functions over void pointers, so that code holding only a
// descriptor can build, read and change a value. makeType sets the lifetime operations, then one
// compile-time chain picks the kind and adds the operations of that kind, asking typeOf for
// element and key types. The order of the chain matters, since bool and character pointers would
// also fit later branches. Structure fields and function signatures sit behind stored functions
// and are fetched on demand. makeField ties a field to its address getter and, where one fits, a
// parser method; fillFunc bridges typed functions and lists of Any, Value and Place.
template <class T>
struct Tag {};

template <class>
inline constexpr bool kDependentFalse = false;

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
  // Tells the pointer branch of makeType how to reach and create the target: 0 is shared_ptr, 1 is
  // unique_ptr, 2 is a raw pointer.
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
// An optional value is described as a reference: empty is nil, and a value can be made.
template <class T>
struct IsPointer<std::optional<T>> : std::true_type {
  using Elem = T;
  static constexpr int flavour = 3;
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

// The call is unqualified and takes Tag<T>, so argument-dependent lookup also searches the
// namespace of T. A registration function declared beside the structure is therefore found, and no
// T object is needed.
template <class T>
concept RegisteredStruct = requires { tamrixCastStructInfo(Tag<T>{}); };
template <class T>
concept RegisteredText = requires { tamrixCastDistinctText(Tag<T>{}); };
// Asks only that the call compiles on a non-const object. The return type is left open, and
// callUnmarshalJSON sorts out what it means.
template <class T>
concept SelfDecoding = requires(T& t, std::span<const std::uint8_t> b) { t.UnmarshalJSON(b); };

// Whether cast can describe T, and if not, why: 0 it can; 1 T is, or holds, a class that is
// not registered (no TAMRIX_CAST_STRUCT found for it next to its declaration); 2 T is, or
// holds, a type cast has no kind for.
template <class T>
constexpr int describeProblem();
template <class... T>
constexpr int firstProblem() {
  int p = 0;
  ((p = p != 0 ? p : describeProblem<T>()), ...);
  return p;
}
template <class T>
constexpr int describeProblem() {
  if constexpr (std::is_const_v<T> || std::is_reference_v<T> || std::is_array_v<T>) {
    return 2;
  } else if constexpr (std::is_same_v<T, bool> || std::is_enum_v<T> || std::is_floating_point_v<T>) {
    return std::is_same_v<T, long double> ? 2 : 0;
  } else if constexpr (std::is_integral_v<T>) {
    return sizeof(T) <= 8 && !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> &&
                   !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>
               ? 0
               : 2;
  } else if constexpr (IsComplex<T>::value || std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                       std::is_same_v<T, const char*> || std::is_same_v<T, char*> || std::is_same_v<T, Any> ||
                       std::is_same_v<T, Time> || IsFunction<T>::value || RegisteredText<T> || RegisteredStruct<T> ||
                       SelfDecoding<T>) {
    return 0;
  } else if constexpr (IsVector<T>::value) {
    return std::is_same_v<typename IsVector<T>::Elem, bool> ? 2 : describeProblem<typename IsVector<T>::Elem>();
  } else if constexpr (IsArray<T>::value) {
    return describeProblem<typename IsArray<T>::Elem>();
  } else if constexpr (IsMap<T>::value) {
    return firstProblem<typename IsMap<T>::Key, typename IsMap<T>::Val>();
  } else if constexpr (IsPointer<T>::value) {
    return std::is_const_v<typename IsPointer<T>::Elem> ? 2 : describeProblem<typename IsPointer<T>::Elem>();
  } else {
    return std::is_class_v<T> ? 1 : 2;
  }
}

template <class T>
Result<void> callUnmarshalJSON(void* self, std::span<const std::uint8_t> data) {
  using R = decltype(static_cast<T*>(self)->UnmarshalJSON(data));
  if constexpr (std::is_same_v<std::remove_cvref_t<R>, Result<void>>) {
    return static_cast<T*>(self)->UnmarshalJSON(data);
  } else if constexpr (std::is_same_v<std::remove_cvref_t<R>, std::optional<Error>>) {
    auto r = static_cast<T*>(self)->UnmarshalJSON(data);
    if (r) return std::unexpected(std::move(*r));
    return {};
  } else if constexpr (std::is_same_v<std::remove_cvref_t<R>, Error>) {
    Error e = static_cast<T*>(self)->UnmarshalJSON(data);
    if (!e.message().empty()) return std::unexpected(std::move(e));
    return {};
  } else {  // void, or a result of another type, which is not looked at
    static_cast<T*>(self)->UnmarshalJSON(data);
    return {};
  }
}

// Generic lifetime operations.
template <class T>
void opConstruct(void* at) {
  // The parentheses value-initialise, so an int starts at 0 rather than undetermined. `at` must be
  // raw storage with the size and alignment of T.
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
// The source stays a live, moved-from object, so its owner still has to destroy it.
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
// Assigns a fresh T over a live object, so the storage stays constructed. On raw storage
// opConstruct is the one to use.
template <class T>
void opReset(void* at) {
  *static_cast<T*>(at) = T();
}

template <class T>
std::string_view typeName();

template <class T>
void fillFunc(Type& t);

template <class T>
Type makeType();

// ---- descriptors by kind ----
// makeType fills the parts every type has, then the parts of its kind through one of the
// fill helpers below (picked by fillKind).

// The lifetime operations, as far as the type allows them.
template <class T>
void fillLifetime(Type& t) {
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
}

// An enumeration is described as its underlying integer, distinct, under its own name.
template <class T>
void fillEnum(Type& t) {
  t = makeType<std::underlying_type_t<T>>();
  t.name = typeName<T>();
  t.distinct = true;
  t.construct = &opConstruct<T>;
  t.reset = &opReset<T>;
}

template <class T>
void fillInteger(Type& t) {
  static_assert(sizeof(T) <= 8, "integers up to 64 bits");
  static_assert(!std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
                    !std::is_same_v<T, char32_t>,
                "character types other than char are not described");
  constexpr Kind s[] = {Kind::Invalid, Kind::Int8,    Kind::Int16,   Kind::Invalid, Kind::Int32,
                        Kind::Invalid, Kind::Invalid, Kind::Invalid, Kind::Int64};
  constexpr Kind u[] = {Kind::Invalid, Kind::Uint8,   Kind::Uint16,  Kind::Invalid, Kind::Uint32,
                        Kind::Invalid, Kind::Invalid, Kind::Invalid, Kind::Uint64};
  t.kind = std::is_signed_v<T> ? s[sizeof(T)] : u[sizeof(T)];
}

// Texts: std::string, std::string_view, C strings (a source only) and registered text types.
template <class T>
void fillText(Type& t) {
  t.kind = Kind::String;
  if constexpr (std::is_same_v<T, std::string>) {
    t.text = [](const void* p) -> std::string_view { return *static_cast<const std::string*>(p); };
    t.textMut = [](void* p) -> std::string* { return static_cast<std::string*>(p); };
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    t.text = [](const void* p) -> std::string_view { return *static_cast<const std::string_view*>(p); };
  } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
    t.text = [](const void* p) -> std::string_view {
      const char* s = *static_cast<const T*>(p);
      return s ? std::string_view(s) : std::string_view();
    };
  } else {
    static_assert(std::derived_from<T, std::string>, "a distinct text type derives from std::string");
    t.distinct = true;
    t.text = [](const void* p) -> std::string_view {
      return static_cast<const std::string&>(*static_cast<const T*>(p));
    };
    t.textMut = [](void* p) -> std::string* { return static_cast<std::string*>(static_cast<T*>(p)); };
  }
}

template <class T>
void fillVector(Type& t) {
  using E = typename IsVector<T>::Elem;
  static_assert(!std::is_same_v<E, bool>,
                "std::vector<bool> has no addressable elements; use std::vector<std::uint8_t>");
  t.kind = Kind::Slice;
  t.elem = typeOf<E>();
  t.listSize = [](const void* p) -> std::size_t { return static_cast<const T*>(p)->size(); };
  t.listData = [](const void* p) -> const void* { return static_cast<const T*>(p)->data(); };
  if constexpr (std::is_default_constructible_v<E>) {
    t.listResize = [](void* p, std::size_t n) { static_cast<T*>(p)->resize(n); };
  }
  t.listReserve = [](void* p, std::size_t n) { static_cast<T*>(p)->reserve(n); };
  t.listCapacity = [](const void* p) -> std::size_t { return static_cast<const T*>(p)->capacity(); };
  if constexpr (std::is_same_v<T, std::vector<E>>) t.listCode = listCodeOf<E>(FastListElems{});
}

template <class T>
void fillArray(Type& t) {
  t.kind = Kind::Array;
  t.elem = typeOf<typename IsArray<T>::Elem>();
  t.length = IsArray<T>::size;
}

template <class T>
void fillMap(Type& t) {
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
  if constexpr (std::is_same_v<K, std::string>) {
    t.mapStoreText = [](void* m, std::string_view key, void* val) {
      static_cast<T*>(m)->insert_or_assign(std::string(key), std::move(*static_cast<V*>(val)));
    };
  }
}

// References: raw pointers are followed only; shared and unique pointers and optional
// values can also be made.
template <class T>
void fillPointer(Type& t) {
  using E = typename IsPointer<T>::Elem;
  static_assert(!std::is_const_v<E>, "references to const values are not described");
  t.kind = Kind::Pointer;
  t.elem = typeOf<E>();
  if constexpr (IsPointer<T>::flavour == 2) {
    t.deref = [](const void* p) -> const void* { return *static_cast<T const*>(p); };
    t.derefMut = [](void* p) -> void* { return *static_cast<T*>(p); };
  } else if constexpr (IsPointer<T>::flavour == 3) {
    t.deref = [](const void* p) -> const void* {
      const T& o = *static_cast<const T*>(p);
      return o ? &*o : nullptr;
    };
    t.derefMut = [](void* p) -> void* {
      T& o = *static_cast<T*>(p);
      return o ? &*o : nullptr;
    };
    if constexpr (std::is_default_constructible_v<E>) {
      t.makeNew = [](void* p) -> void* { return &static_cast<T*>(p)->emplace(); };
    }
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
}

// The kind of `T` and the operations that go with it.
template <class T>
void fillKind(Type& t) {
  if constexpr (std::is_same_v<T, bool>) {
    t.kind = Kind::Bool;
  } else if constexpr (std::is_enum_v<T>) {
    fillEnum<T>(t);
  } else if constexpr (std::is_integral_v<T>) {
    fillInteger<T>(t);
  } else if constexpr (std::is_same_v<T, float>) {
    t.kind = Kind::Float32;
  } else if constexpr (std::is_same_v<T, double>) {
    t.kind = Kind::Float64;
  } else if constexpr (std::is_same_v<T, std::complex<float>>) {
    t.kind = Kind::Complex64;
  } else if constexpr (std::is_same_v<T, std::complex<double>>) {
    t.kind = Kind::Complex128;
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                       std::is_same_v<T, const char*> || std::is_same_v<T, char*> || RegisteredText<T>) {
    fillText<T>(t);
  } else if constexpr (IsVector<T>::value) {
    fillVector<T>(t);
  } else if constexpr (IsArray<T>::value) {
    fillArray<T>(t);
  } else if constexpr (IsMap<T>::value) {
    fillMap<T>(t);
  } else if constexpr (IsPointer<T>::value) {
    fillPointer<T>(t);
  } else if constexpr (std::is_same_v<T, Any>) {
    t.kind = Kind::Any;
  } else if constexpr (IsFunction<T>::value) {
    t.kind = Kind::Func;
    fillFunc<T>(t);
  } else if constexpr (std::is_same_v<T, Time>) {
    static_assert(kDependentFalse<T>, "typeOf<Time> is defined in the library");
  } else if constexpr (RegisteredStruct<T>) {
    t.kind = Kind::Struct;
    t.structInfo = []() -> const StructInfo* { return &tamrixCastStructInfo(Tag<T>{}); };
  } else if constexpr (SelfDecoding<T>) {
    t.kind = Kind::Struct;  // a self-decoding type without listed fields
  } else if constexpr (std::is_class_v<T>) {
    static_assert(kDependentFalse<T>,
                  "this class is not registered for cast: register it with TAMRIX_CAST_STRUCT(T, ...) in the "
                  "namespace that declares it (a registration in another namespace is not found)");
  } else {
    static_assert(kDependentFalse<T>, "cast has no kind for this type (see the kinds in cast/type.hpp)");
  }
}

template <class T>
Type makeType() {
  static_assert(!std::is_reference_v<T> && !std::is_const_v<T>, "describe the plain type");
  Type t;
  t.size = sizeof(T);
  t.align = alignof(T);
  t.name = typeName<T>();
  fillLifetime<T>(t);
  fillKind<T>(t);
  if constexpr (SelfDecoding<T>) {
    t.unmarshalJSON = &callUnmarshalJSON<T>;
  }
  return t;
}

// Cuts the name out of the compiler's text for this instantiation: for "[with T = int; ...]" it
// starts after "T = " and ends before ";", giving "int". The view points into static storage, so
// it stays valid for the whole run.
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

// ---- field parsers ----

template <class M>
struct MethodTraits;
// Matches member functions with exactly one parameter. Other shapes find only the undeclared-body
// primary template, so ParserShape rejects them instead of failing the build.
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

// Runs a parser method: convert the input to its parameter type, call it, then store the result in
// the field that Getter locates.
template <class S, class F, class Getter>
struct ParserCall {
  template <class Method>
  static void run(void* self, const Value& arg, Method m) {
    using MT = MethodTraits<Method>;
    using Arg = typename MT::Arg;
    using Ret = std::remove_cvref_t<typename MT::Ret>;
    // The parameter type without const and reference, so a method taking const std::string& gets a
    // real std::string here. ParserShape has made sure it can be default-constructed.
    Arg a{};
    performRecursiveTo(arg, placeOf(a));
    S* s = static_cast<S*>(self);
    F& field = *static_cast<F*>(Getter{}(self));
    if constexpr (IsTuple<Ret>::value) {
      auto r = (s->*m)(std::move(a));
      // Of a tuple or pair result only the first element goes into the field.
      store(field, std::get<0>(std::move(r)));
    } else {
      store(field, (s->*m)(std::move(a)));
    }
  }
  template <class R>
  static void store(F& field, R&& r) {
    using D = std::remove_cvref_t<R>;
    // Plain assignment is preferred and follows the language's conversions: a double result of 2.9
    // put into an int field becomes 2. Only types that cannot be assigned go through the cast
    // library.
    if constexpr (std::is_assignable_v<F&, R&&>) {
      field = std::forward<R>(r);
    } else {
      // A named local gives the source view an address that stays valid during the conversion.
      D tmp(std::forward<R>(r));
      performRecursiveTo(valueOf(tmp), placeOf(field));
    }
  }
};

// The first condition guards the others: when MethodTraits has no match, the remaining terms are
// not evaluated.
template <class M>
concept ParserShape = requires { MethodTraits<M>::fits; } && !std::is_void_v<typename MethodTraits<M>::Ret> &&
                      std::is_default_constructible_v<typename MethodTraits<M>::Arg>;

// `finder` is a generic lambda yielding &S::Parse<name> when that names one method.
struct NoParser {};

// Decides at compile time and returns a plain function pointer, null when the finder yields no
// method or one of the wrong shape. Callers must test for null.
template <class S, class F, class Getter, class Finder>
auto parserFor(Finder) -> void (*)(void*, const Value&) {
  if constexpr (std::is_invocable_v<Finder, S*>) {
    using M = std::invoke_result_t<Finder, S*>;
    if constexpr (ParserShape<M>) {
      return [](void* self, const Value& arg) {
        // Rebuilds the finder from its type, since a function pointer cannot carry captures. The
        // null S* only selects the overload; the method runs on `self`.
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
Field makeFieldOf(std::string_view name, Getter getter, Finder finder, FieldFlags flags, std::string_view tag) {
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

// A member whose type cast cannot describe stops the build here; the note "required from
// here" below the message points at the TAMRIX_FIELD of that member.
template <class S, class F, class Getter, class Finder>
Field makeField(std::string_view name, Getter getter, Finder finder, FieldFlags flags, std::string_view tag = {}) {
  constexpr int problem = describeProblem<F>();
  static_assert(problem != 1,
                "this member's type is or holds a class that is not registered for cast: register that class "
                "with TAMRIX_CAST_STRUCT in the namespace that declares it");
  static_assert(problem != 2, "this member's type is or holds a type cast has no kind for (see cast/type.hpp)");
  if constexpr (problem != 0) {
    return Field{};
  } else {
    return makeFieldOf<S, F, Getter>(name, getter, finder, flags, tag);
  }
}

template <class S>
StructInfo makeStructInfo(std::string_view name, std::initializer_list<Field> fields) {
  return StructInfo{name, std::vector<Field>(fields)};
}

template <class T>
struct FuncSig;
// Parameters lose const and reference, so that arguments can be stored by value: const
// std::string& is described as std::string.
template <class R, class... A>
struct FuncSig<std::function<R(A...)>> {
  using Ret = R;
  using Args = std::tuple<std::remove_cvref_t<A>...>;
};

// Void adds nothing, a tuple or pair adds its elements in order, and anything else adds one type.
// resultsToAny splits values the same way, so types and values line up by index.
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

// A tuple of int and string gives two entries, in that order. Elements of a temporary are moved,
// not copied. Void results are handled by the caller.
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
            zeros.reserve(rt.size());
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
            std::array<Place, std::tuple_size_v<R>> places =
                std::apply([](auto&... e) { return std::array<Place, std::tuple_size_v<R>>{placeOf(e)...}; }, r);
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
