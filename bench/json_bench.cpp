// Writing and reading a realistic nested record as JSON: the cast library's writer and
// reader against nlohmann::json, RapidJSON and Boost.JSON, each going from the struct to
// text and from text back to the struct.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "steady.hpp"
#include "tamrix/cast/cast.hpp"
#include "tamrix/cast/json_decoder.hpp"
#include "tamrix/cast/json_encoder.hpp"

namespace bench {

// The order of the fields is part of the contract: sampleOrder and the Boost.JSON reader fill an
// Address by position, so swapping street and city here would still compile and put each text in
// the wrong field.
struct Address {
  std::string street;
  std::string city;
  std::string zip;
  double lat = 0;
  double lng = 0;
};

// Filled by position too, in sampleOrder and in the Boost.JSON reader, so a new field belongs at
// the end unless both are changed with it.
struct Item {
  std::int64_t id = 0;
  std::string name;
  double price = 0;
  int quantity = 0;
  std::vector<std::string> tags;
};

// A new field has to be added in step to sampleOrder, sameOrder, each library's writer and reader,
// and the TAMRIX_CAST_STRUCT list. Left out of sameOrder, it could be lost in reading without any
// benchmark noticing.
struct Order {
  std::int64_t id = 0;
  std::string customer;
  std::string email;
  bool paid = false;
  double total = 0;
  Address shipping;
  std::vector<Item> items;
  std::vector<std::int64_t> history;
  std::vector<double> scores;
};

Order sampleOrder() {
  Order o;
  o.id = 1048576;
  o.customer = "Zhang Wei";
  o.email = "zhang.wei@example.com";
  o.paid = true;
  o.total = 1234.56;
  o.shipping = {"88 Jianguo Road, Building 3", "Beijing", "100022", 39.9042, 116.4074};
  // The second name contains quote characters, so every writer has to escape and every reader to
  // unescape. The tag lists differ in length, from one to three.
  o.items = {
      {101, "Wireless mouse", 89.9, 2, {"electronics", "accessories"}},
      {202, "Mechanical keyboard \"TKL\"", 499.0, 1, {"electronics", "keyboard", "gift"}},
      {303, "USB-C cable 2m", 25.5, 3, {"cables"}},
  };
  o.history = {1700000000, 1700003600, 1700007200, 1700010800, 1700014400};
  // These four have exact binary values, unlike a price such as 89.9. The 5 is a double that a
  // writer may spell without a fraction, so readers must take an integer where they want a double.
  o.scores = {4.5, 3.75, 5, 0.125};
  return o;
}

// Doubles are compared with ==, without a tolerance, so a number must come back as the very same
// value. A NaN in the sample would make an order differ from itself.
bool sameOrder(const Order& a, const Order& b) {
  if (a.id != b.id || a.customer != b.customer || a.email != b.email || a.paid != b.paid || a.total != b.total ||
      a.history != b.history || a.scores != b.scores)
    return false;
  if (a.shipping.street != b.shipping.street || a.shipping.city != b.shipping.city ||
      a.shipping.zip != b.shipping.zip || a.shipping.lat != b.shipping.lat || a.shipping.lng != b.shipping.lng)
    return false;
  // Has to come before the loop, which indexes b.items with positions taken from a.items.
  if (a.items.size() != b.items.size()) return false;
  for (std::size_t i = 0; i < a.items.size(); ++i) {
    const Item& x = a.items[i];
    const Item& y = b.items[i];
    if (x.id != y.id || x.name != y.name || x.price != y.price || x.quantity != y.quantity || x.tags != y.tags)
      return false;
  }
  return true;
}

// ---- nlohmann::json

void to_json(nlohmann::json& j, const Address& a) {
  // nlohmann turns a braced list into an object when each element is a pair that starts with a
  // string. The library finds to_json and from_json by argument-dependent lookup, so they must
  // stay in the namespace of the structs.
  j = nlohmann::json{{"street", a.street}, {"city", a.city}, {"zip", a.zip}, {"lat", a.lat}, {"lng", a.lng}};
}
// at() throws on a missing key instead of leaving the field at its default, so an incomplete
// document cannot pass as a read one.
void from_json(const nlohmann::json& j, Address& a) {
  j.at("street").get_to(a.street);
  j.at("city").get_to(a.city);
  j.at("zip").get_to(a.zip);
  j.at("lat").get_to(a.lat);
  j.at("lng").get_to(a.lng);
}
void to_json(nlohmann::json& j, const Item& i) {
  j = nlohmann::json{{"id", i.id}, {"name", i.name}, {"price", i.price}, {"quantity", i.quantity}, {"tags", i.tags}};
}
void from_json(const nlohmann::json& j, Item& i) {
  j.at("id").get_to(i.id);
  j.at("name").get_to(i.name);
  j.at("price").get_to(i.price);
  j.at("quantity").get_to(i.quantity);
  j.at("tags").get_to(i.tags);
}
void to_json(nlohmann::json& j, const Order& o) {
  // shipping and items convert through the to_json overloads for Address and Item, the latter once
  // for each element of the vector.
  j = nlohmann::json{{"id", o.id},       {"customer", o.customer}, {"email", o.email},
                     {"paid", o.paid},   {"total", o.total},       {"shipping", o.shipping},
                     {"items", o.items}, {"history", o.history},   {"scores", o.scores}};
}
void from_json(const nlohmann::json& j, Order& o) {
  j.at("id").get_to(o.id);
  j.at("customer").get_to(o.customer);
  j.at("email").get_to(o.email);
  j.at("paid").get_to(o.paid);
  j.at("total").get_to(o.total);
  j.at("shipping").get_to(o.shipping);
  // Fills the vector by calling the Item overload of from_json on each array element, which needs
  // Item to be default constructible.
  j.at("items").get_to(o.items);
  j.at("history").get_to(o.history);
  j.at("scores").get_to(o.scores);
}

// ---- Boost.JSON

void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const Address& a) {
  v = {{"street", a.street}, {"city", a.city}, {"zip", a.zip}, {"lat", a.lat}, {"lng", a.lng}};
}
Address tag_invoke(boost::json::value_to_tag<Address>, const boost::json::value& v) {
  const auto& o = v.as_object();
  // Positional initialisation: the values must be listed in the order in which Address declares
  // its fields.
  return {boost::json::value_to<std::string>(o.at("street")), boost::json::value_to<std::string>(o.at("city")),
          boost::json::value_to<std::string>(o.at("zip")), boost::json::value_to<double>(o.at("lat")),
          boost::json::value_to<double>(o.at("lng"))};
}
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const Item& i) {
  // The scalars and strings can stand in the list directly, but a std::vector cannot, so tags goes
  // through value_from first.
  v = {{"id", i.id},
       {"name", i.name},
       {"price", i.price},
       {"quantity", i.quantity},
       {"tags", boost::json::value_from(i.tags)}};
}
Item tag_invoke(boost::json::value_to_tag<Item>, const boost::json::value& v) {
  const auto& o = v.as_object();
  return {boost::json::value_to<std::int64_t>(o.at("id")), boost::json::value_to<std::string>(o.at("name")),
          boost::json::value_to<double>(o.at("price")), boost::json::value_to<int>(o.at("quantity")),
          boost::json::value_to<std::vector<std::string>>(o.at("tags"))};
}
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const Order& o) {
  // value_from on shipping and items leads back to the Address and Item overloads of tag_invoke;
  // history and scores use the library's own handling of vectors.
  v = {{"id", o.id},
       {"customer", o.customer},
       {"email", o.email},
       {"paid", o.paid},
       {"total", o.total},
       {"shipping", boost::json::value_from(o.shipping)},
       {"items", boost::json::value_from(o.items)},
       {"history", boost::json::value_from(o.history)},
       {"scores", boost::json::value_from(o.scores)}};
}
Order tag_invoke(boost::json::value_to_tag<Order>, const boost::json::value& v) {
  const auto& o = v.as_object();
  // Filled field by field, so unlike the Address and Item readers this one does not depend on the
  // order of declaration.
  Order r;
  r.id = boost::json::value_to<std::int64_t>(o.at("id"));
  r.customer = boost::json::value_to<std::string>(o.at("customer"));
  r.email = boost::json::value_to<std::string>(o.at("email"));
  r.paid = boost::json::value_to<bool>(o.at("paid"));
  r.total = boost::json::value_to<double>(o.at("total"));
  r.shipping = boost::json::value_to<Address>(o.at("shipping"));
  r.items = boost::json::value_to<std::vector<Item>>(o.at("items"));
  r.history = boost::json::value_to<std::vector<std::int64_t>>(o.at("history"));
  r.scores = boost::json::value_to<std::vector<double>>(o.at("scores"));
  return r;
}

// ---- RapidJSON

template <class W>
void writeRapid(W& w, const Order& o) {
  // The writer emits tokens as they are called, with no tree in between. Each Key must be followed
  // by exactly one value, and each Start needs its End, or the text is not valid JSON.
  w.StartObject();
  w.Key("id");
  w.Int64(o.id);
  w.Key("customer");
  // Passing the length spares a scan for the terminator and keeps any zero byte inside the string.
  w.String(o.customer.data(), rapidjson::SizeType(o.customer.size()));
  w.Key("email");
  w.String(o.email.data(), rapidjson::SizeType(o.email.size()));
  w.Key("paid");
  w.Bool(o.paid);
  w.Key("total");
  w.Double(o.total);
  w.Key("shipping");
  w.StartObject();
  w.Key("street");
  w.String(o.shipping.street.data(), rapidjson::SizeType(o.shipping.street.size()));
  w.Key("city");
  w.String(o.shipping.city.data(), rapidjson::SizeType(o.shipping.city.size()));
  w.Key("zip");
  w.String(o.shipping.zip.data(), rapidjson::SizeType(o.shipping.zip.size()));
  w.Key("lat");
  w.Double(o.shipping.lat);
  w.Key("lng");
  w.Double(o.shipping.lng);
  w.EndObject();
  w.Key("items");
  w.StartArray();
  for (const Item& i : o.items) {
    w.StartObject();
    w.Key("id");
    w.Int64(i.id);
    w.Key("name");
    w.String(i.name.data(), rapidjson::SizeType(i.name.size()));
    w.Key("price");
    w.Double(i.price);
    w.Key("quantity");
    w.Int(i.quantity);
    w.Key("tags");
    w.StartArray();
    for (const auto& t : i.tags) w.String(t.data(), rapidjson::SizeType(t.size()));
    w.EndArray();
    w.EndObject();
  }
  w.EndArray();
  w.Key("history");
  w.StartArray();
  for (auto h : o.history) w.Int64(h);
  w.EndArray();
  w.Key("scores");
  w.StartArray();
  for (auto s : o.scores) w.Double(s);
  w.EndArray();
  w.EndObject();
}

// Copies the characters, so the result outlives the Document that holds the value. The value must
// be a string.
std::string rapidString(const rapidjson::Value& v) { return std::string(v.GetString(), v.GetStringLength()); }

// Expects a document that parsed and holds every member with the type asked for; the lookups and
// getters here report nothing to the caller.
Order readRapid(const rapidjson::Document& d) {
  Order o;
  o.id = d["id"].GetInt64();
  o.customer = rapidString(d["customer"]);
  o.email = rapidString(d["email"]);
  o.paid = d["paid"].GetBool();
  o.total = d["total"].GetDouble();
  // Held by reference so that shipping is looked up once and not for each of its five fields; a
  // member lookup by default scans the object.
  const auto& s = d["shipping"];
  o.shipping.street = rapidString(s["street"]);
  o.shipping.city = rapidString(s["city"]);
  o.shipping.zip = rapidString(s["zip"]);
  o.shipping.lat = s["lat"].GetDouble();
  o.shipping.lng = s["lng"].GetDouble();
  for (const auto& iv : d["items"].GetArray()) {
    Item i;
    i.id = iv["id"].GetInt64();
    i.name = rapidString(iv["name"]);
    i.price = iv["price"].GetDouble();
    i.quantity = iv["quantity"].GetInt();
    for (const auto& t : iv["tags"].GetArray()) i.tags.push_back(rapidString(t));
    o.items.push_back(std::move(i));
  }
  for (const auto& h : d["history"].GetArray()) o.history.push_back(h.GetInt64());
  // GetDouble also converts a number that was parsed as an integer, which matters for a score
  // written as 5.
  for (const auto& x : d["scores"].GetArray()) o.scores.push_back(x.GetDouble());
  return o;
}

}  // namespace bench

namespace bench {

// The other readers look up fixed keys in the text the cast writer makes, so renaming a field here
// means changing the literals in from_json, tag_invoke and readRapid as well.
TAMRIX_CAST_STRUCT(Address, TAMRIX_FIELD(street), TAMRIX_FIELD(city), TAMRIX_FIELD(zip), TAMRIX_FIELD(lat),
                   TAMRIX_FIELD(lng))
TAMRIX_CAST_STRUCT(Item, TAMRIX_FIELD(id), TAMRIX_FIELD(name), TAMRIX_FIELD(price), TAMRIX_FIELD(quantity),
                   TAMRIX_FIELD(tags))
TAMRIX_CAST_STRUCT(Order, TAMRIX_FIELD(id), TAMRIX_FIELD(customer), TAMRIX_FIELD(email), TAMRIX_FIELD(paid),
                   TAMRIX_FIELD(total), TAMRIX_FIELD(shipping), TAMRIX_FIELD(items), TAMRIX_FIELD(history),
                   TAMRIX_FIELD(scores))

namespace cast = tamrix::cast;

// Built on the first call and shared by all benchmarks; later calls cost little more than a check,
// so the writers can call it inside their timed loops.
const Order& order() {
  static const Order o = sampleOrder();
  return o;
}

// The document every reader reads: the cast writer's text of the sample order.
const std::string& orderText() {
  static const std::string text = [] {
    auto r = cast::ToJSON(order());
    // Without this text no reader has any input, so the program ends here.
    if (!r) std::abort();
    return *r;
  }();
  return text;
}

// Called after the timed loop, so the comparison costs no measured time. RatioReporter passes over
// results marked with an error, and a pair lacking either median prints no ratio.
void checkRead(benchmark::State& state, const Order& got) {
  if (!sameOrder(got, order())) state.SkipWithError("the struct read back differs from the original");
}

// ---- writers

void BM_Write_Cast(benchmark::State& state) {
  // Counts the library's own output, whose length can vary with how it spells numbers. Byte rates
  // of two writers may therefore rest on different texts, while times per iteration compare
  // directly.
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto r = cast::ToJSONBytes(order());
    bytes += r->size();
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(std::int64_t(bytes));
}
BENCHMARK(BM_Write_Cast);

void BM_Write_RapidJSON(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A new buffer and writer in each iteration, so their allocations are timed, as the fresh
    // result strings of the other writers are.
    rapidjson::StringBuffer sb;
    rapidjson::Writer<rapidjson::StringBuffer> w(sb);
    writeRapid(w, order());
    bytes += sb.GetSize();
    benchmark::DoNotOptimize(sb.GetString());
  }
  state.SetBytesProcessed(std::int64_t(bytes));
}
BENCHMARK(BM_Write_RapidJSON);

void BM_Write_Nlohmann(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Both steps are timed: building the tree through to_json, then turning it into text.
    nlohmann::json j = order();
    std::string s = j.dump();
    bytes += s.size();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(std::int64_t(bytes));
}
BENCHMARK(BM_Write_Nlohmann);

void BM_Write_BoostJSON(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string s = boost::json::serialize(boost::json::value_from(order()));
    bytes += s.size();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(std::int64_t(bytes));
}
BENCHMARK(BM_Write_BoostJSON);

// ---- readers

// Times `read` (the document text to an Order) and checks the last struct it gave.
template <class Read>
void benchRead(benchmark::State& state, Read read) {
  // Fetched before the loop, so that making the text is not timed.
  const std::string& text = orderText();
  Order last;
  for (auto _ : state) {
    Order o = read(text);
    benchmark::DoNotOptimize(o);
    // Keeps the newest result for the check. The move also frees the previous Order inside the
    // timed loop, a cost that falls on every reader alike.
    last = std::move(o);
  }
  checkRead(state, last);
  state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}

void BM_Read_Cast(benchmark::State& state) {
  benchRead(state, [](const std::string& text) {
    auto r = cast::FromJSON<Order>(text);
    // A failed read gives an empty Order, whose id 0 differs from the sample's 1048576, so
    // checkRead reports it.
    return r ? std::move(*r) : Order{};
  });
}
BENCHMARK(BM_Read_Cast);

void BM_Read_RapidJSON(benchmark::State& state) {
  benchRead(state, [](const std::string& text) {
    rapidjson::Document d;
    // Parses from a const buffer and leaves it unchanged, so the next iteration can read the same
    // text. readRapid copies the strings out before d is destroyed.
    d.Parse(text.data(), text.size());
    return readRapid(d);
  });
}
BENCHMARK(BM_Read_RapidJSON);

void BM_Read_Nlohmann(benchmark::State& state) {
  // Builds the whole tree, then from_json fills a default-constructed Order. Malformed text throws
  // here, where the cast reader returns an empty Order.
  benchRead(state, [](const std::string& text) { return nlohmann::json::parse(text).get<Order>(); });
}
BENCHMARK(BM_Read_Nlohmann);

void BM_Read_BoostJSON(benchmark::State& state) {
  benchRead(state, [](const std::string& text) { return boost::json::value_to<Order>(boost::json::parse(text)); });
}
BENCHMARK(BM_Read_BoostJSON);

}  // namespace bench

// Each entry is ours, peer and goal, and the names must match the registered functions exactly or
// the pair is left out. With medians of 1000 for BM_Read_Cast and 1250 for BM_Read_RapidJSON the
// ratio is 1.25, which meets 1.2; a goal of 0 prints the ratio alone.
TAMRIX_STEADY_BENCH_MAIN({{"BM_Read_Cast", "BM_Read_RapidJSON", 1.2},
                          {"BM_Read_Cast", "BM_Read_Nlohmann", 0},
                          {"BM_Read_Cast", "BM_Read_BoostJSON", 0},
                          {"BM_Write_Cast", "BM_Write_RapidJSON", 0},
                          {"BM_Write_Cast", "BM_Write_Nlohmann", 0},
                          {"BM_Write_Cast", "BM_Write_BoostJSON", 0}})
