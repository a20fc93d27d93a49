// json_roundtrip: reads an order as JSON on standard input into a registered struct and
// writes it back as compact JSON on standard output, with its total filled in.
//
// The reading is tolerant: keys match the fields in any spelling (user_name, UserName,
// USERNAME), numbers may come as strings, unknown members are skipped. Malformed JSON ends
// the program with status 2 and the reader's message, code and byte offset on standard error.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "tamrix/cast/cast.hpp"
#include "tamrix/cast/time.hpp"

namespace shop {

namespace cast = tamrix::cast;

struct Item {
  std::string Name;
  int Quantity = 0;
  double Price = 0;
};
TAMRIX_CAST_STRUCT(Item, TAMRIX_FIELD(Name), TAMRIX_FIELD(Quantity, R"(json:"qty")"), TAMRIX_FIELD(Price))

struct Order {
  std::int64_t ID = 0;
  std::string Customer;
  bool Paid = false;
  cast::Time Created;
  std::vector<Item> Items;
  std::vector<std::string> Tags;
  double Total = 0;
};
TAMRIX_CAST_STRUCT(Order, TAMRIX_FIELD(ID, R"(json:"id")"), TAMRIX_FIELD(Customer), TAMRIX_FIELD(Paid),
                   TAMRIX_FIELD(Created), TAMRIX_FIELD(Items), TAMRIX_FIELD(Tags), TAMRIX_FIELD(Total))

}  // namespace shop

int main() {
  namespace cast = tamrix::cast;
  const std::string input(std::istreambuf_iterator<char>(std::cin), {});

  tamrix::Result<shop::Order> order = cast::FromJSON<shop::Order>(input);
  if (!order) {
    const tamrix::Error& e = order.error();
    std::fprintf(stderr, "json_roundtrip: %s (%.*s", e.message().c_str(), int(tamrix::ErrorCodeName(e.code()).size()),
                 tamrix::ErrorCodeName(e.code()).data());
    if (e.offset()) std::fprintf(stderr, ", byte %zu", *e.offset());
    std::fprintf(stderr, ")\n");
    return e.code() == tamrix::ErrorCode::kSyntax ? 2 : 1;
  }

  order->Total = 0;
  for (const shop::Item& item : order->Items) order->Total += item.Quantity * item.Price;

  tamrix::Result<std::string> json = cast::ToJSON(*order);
  if (!json) {
    std::fprintf(stderr, "json_roundtrip: %s\n", json.error().message().c_str());
    return 1;
  }
  std::printf("%s\n", json->c_str());
  return 0;
}
