// Fuzzes the cast JSON reader: any input is read into an any-typed place and into a
// structure without crashing, and what was read into the any-typed place can be written
// out and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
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
};
TAMRIX_CAST_STRUCT(Doc, TAMRIX_FIELD(Title), TAMRIX_FIELD(Flag), TAMRIX_FIELD(Port), TAMRIX_FIELD(Nums),
                   TAMRIX_FIELD(Leaves), TAMRIX_FIELD(Meta), TAMRIX_FIELD(Ref), TAMRIX_FIELD(Extra), TAMRIX_FIELD(When),
                   TAMRIX_FIELD(Raw))

}  // namespace jsonfuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace cast = tamrix::cast;
  std::string_view text(reinterpret_cast<const char*>(data), size);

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
