// Fuzzes the cast JSON reader: any input is read into an any-typed place and into a
// structure without crashing, what was read into the any-typed place can be written out and
// read back, and the typed readers of lists give what the general path gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tamrix/cast/cast.hpp"
#include "tamrix/cast/detail/json_decoder.hpp"
#include "tamrix/cast/json_decoder.hpp"
#include "tamrix/cast/json_encoder.hpp"

namespace jsonfuzz {

namespace cast = tamrix::cast;

struct Leaf {
  std::int64_t ID = 0;
  std::string Name;
  double Score = 0;
};
TAMRIX_CAST_STRUCT(Leaf, TAMRIX_FIELD(ID), TAMRIX_FIELD(Name, R"(json:"n")"), TAMRIX_FIELD(Score))

struct Doc {
  std::string Title;
  bool Flag = false;
  std::uint16_t Port = 0;
  std::vector<std::int64_t> Nums;
  std::vector<Leaf> Leaves;
  std::map<std::string, cast::Any> Meta;
  std::shared_ptr<Leaf> Ref;
  cast::Any Extra;
  cast::Time When;
  std::vector<std::uint8_t> Raw;
  std::optional<std::int32_t> Maybe;
  std::map<std::string, int> Counts;
  std::vector<std::string> Tags;
  std::vector<double> Scores;
};
TAMRIX_CAST_STRUCT(Doc, TAMRIX_FIELD(Title), TAMRIX_FIELD(Flag), TAMRIX_FIELD(Port), TAMRIX_FIELD(Nums),
                   TAMRIX_FIELD(Leaves), TAMRIX_FIELD(Meta), TAMRIX_FIELD(Ref), TAMRIX_FIELD(Extra), TAMRIX_FIELD(When),
                   TAMRIX_FIELD(Raw), TAMRIX_FIELD(Maybe), TAMRIX_FIELD(Counts), TAMRIX_FIELD(Tags),
                   TAMRIX_FIELD(Scores))

// A list type of its own allocator, which the reader takes through its general path.
template <class T>
struct OtherAlloc : std::allocator<T> {
  template <class U>
  struct rebind {  // NOLINT(readability-identifier-naming): the allocator protocol's names
    using other = OtherAlloc<U>;  // NOLINT(readability-identifier-naming)
  };
  OtherAlloc() = default;
  template <class U>
  OtherAlloc(const OtherAlloc<U>& /*other*/) {}  // NOLINT: converting, as allocators are
};

template <class T>
bool same(const T& a, const T& b) {
  if constexpr (std::is_floating_point_v<T>) {
    return a == b || (a != a && b != b);  // NaN on both sides
  } else {
    return a == b;
  }
}

// The input read into a plain list of E (the typed reader) and into one of another
// allocator (the general path): the same error, the same elements.
template <class E>
void expectListsAgree(std::string_view text) {
  std::vector<E> fast(3);
  std::vector<E, OtherAlloc<E>> general(3);
  auto a = cast::detail::fastUnmarshalJSONBytes(text, cast::placeOf(fast));
  auto b = cast::detail::fastUnmarshalJSONBytes(text, cast::placeOf(general));
  if (a.has_value() != b.has_value() || (!a && a.error().message() != b.error().message())) std::abort();
  if (fast.size() != general.size()) std::abort();
  for (std::size_t i = 0; i < fast.size(); ++i) {
    if (!same(fast[i], general[i])) std::abort();
  }
}

// A distinct text type as map key sends a map through the general path.
struct Key : std::string {
  using std::string::string;
};
TAMRIX_CAST_TEXT(Key)

// The input read into a map keyed by std::string (the typed reader) and by Key (the general
// path): the same error, the same entries.
template <class V>
void expectMapsAgree(std::string_view text) {
  std::map<std::string, V> fast{{"k", V{}}};
  std::map<Key, V> general{{Key("k"), V{}}};
  auto a = cast::detail::fastUnmarshalJSONBytes(text, cast::placeOf(fast));
  auto b = cast::detail::fastUnmarshalJSONBytes(text, cast::placeOf(general));
  if (a.has_value() != b.has_value() || (!a && a.error().message() != b.error().message())) std::abort();
  if (fast.size() != general.size()) std::abort();
  auto g = general.begin();
  for (const auto& [k, v] : fast) {
    if (k != static_cast<const std::string&>(g->first) || !same(v, g->second)) std::abort();
    ++g;
  }
}

}  // namespace jsonfuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace cast = tamrix::cast;
  std::string_view text(reinterpret_cast<const char*>(data), size);

  jsonfuzz::expectListsAgree<std::int64_t>(text);
  jsonfuzz::expectListsAgree<std::uint8_t>(text);
  jsonfuzz::expectListsAgree<float>(text);
  jsonfuzz::expectListsAgree<double>(text);
  jsonfuzz::expectListsAgree<std::string>(text);
  jsonfuzz::expectMapsAgree<std::int64_t>(text);
  jsonfuzz::expectMapsAgree<double>(text);
  jsonfuzz::expectMapsAgree<std::string>(text);

  jsonfuzz::Doc doc;
  (void)cast::detail::fastUnmarshalJSONBytes(text, cast::placeOf(doc));
  (void)cast::ToJSONBytes(doc);

  cast::Any any;
  if (cast::detail::fastUnmarshalJSONBytes(text, cast::placeOf(any))) {
    auto out = cast::ToJSON(any);
    if (!out) std::abort();  // what the reader builds is never too deep to write
    cast::Any again;
    if (!cast::detail::fastUnmarshalJSONBytes(*out, cast::placeOf(again))) std::abort();
  }
  return 0;
}
