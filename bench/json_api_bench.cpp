// JSON as an API sends it, read into and written from registered structures: a record of
// twelve fields (integers, doubles, strings with escapes, a bool, a list of 20 integers, a
// nested structure, a map of five counters; about 600 bytes) and a listing of 1,000 small
// records. The cast reader and writer beside RapidJSON (Parse + extraction, Writer),
// simdjson on-demand with hand extraction, and nlohmann::json, in one process, interleaved
// A B C C B A over the rounds, medians of thread CPU time (see interleave.hpp).
// Run: bench/json_api.sh [build-dir] (pinned), or <build>/bench/json_api_bench [rounds [side]].
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#if __has_include(<simdjson.h>)
#include <simdjson.h>
// Set only when the header is found. It guards both the on-demand readers and the sides added in
// readWorkloads, so a build without simdjson still compares the other libraries.
#define TAMRIX_BENCH_SIMDJSON 1
#endif

#include "interleave.hpp"
#include "tamrix/cast/cast.hpp"
#include "tamrix/cast/json_decoder.hpp"
#include "tamrix/cast/json_encoder.hpp"

namespace api {

// The defaulted equality takes part in Payload's, so a nested field that a reader misses or alters
// also fails the check before timing. Doubles are compared exactly, without a tolerance.
struct Geo {
  double lat = 0;
  double lng = 0;
  std::string label;
  bool operator==(const Geo&) const = default;
};

// A field added here must also go into the registration below, samplePayload, both nlohmann
// functions, readRapid, writeRapid and readSimd. Give it a sample value other than its default, or
// a reader that skips it still compares equal.
struct Payload {
  std::int64_t id = 0;
  int version = 0;
  std::string name;
  std::string description;
  double price = 0;
  double rating = 0;
  bool active = false;
  std::string email;
  std::vector<int> scores;
  Geo location;
  std::map<std::string, int> counts;
  std::int64_t created = 0;
  bool operator==(const Payload&) const = default;
};

// sampleList and readRapidList fill this by position, so the order of the fields matters to them
// as well as their names.
struct Entry {
  std::int64_t id = 0;
  std::string name;
  double price = 0;
  bool active = false;
  bool operator==(const Entry&) const = default;
};

TAMRIX_CAST_STRUCT(Geo, TAMRIX_FIELD(lat), TAMRIX_FIELD(lng), TAMRIX_FIELD(label))
TAMRIX_CAST_STRUCT(Payload, TAMRIX_FIELD(id), TAMRIX_FIELD(version), TAMRIX_FIELD(name), TAMRIX_FIELD(description),
                   TAMRIX_FIELD(price), TAMRIX_FIELD(rating), TAMRIX_FIELD(active), TAMRIX_FIELD(email),
                   TAMRIX_FIELD(scores), TAMRIX_FIELD(location), TAMRIX_FIELD(counts), TAMRIX_FIELD(created))
TAMRIX_CAST_STRUCT(Entry, TAMRIX_FIELD(id), TAMRIX_FIELD(name), TAMRIX_FIELD(price), TAMRIX_FIELD(active))

namespace cast = tamrix::cast;

// Builds the same value at each call, so the text made in runBench and the expected value in
// readWorkloads agree without sharing an object.
Payload samplePayload() {
  Payload p;
  p.id = 9007199254740;
  p.version = 3;
  p.name = "Wireless keyboard \"K3\"";
  // Holds a newline, a tab, quotes, a backslash and a two-byte UTF-8 character, so readers must
  // unescape and cannot merely copy the bytes. The space after \xa9 ends the hex escape; a hex
  // digit there would be taken into it.
  p.description =
      "Low-profile mechanical keys,\nUSB-C charging and three Bluetooth channels, caf\xc3\xa9 edition \\ two "
      "colours\t(black/white); \"quiet\" switches, 18 months warranty";
  // 459.99 has no exact binary form while 4.625 does (37/8). The exact comparison therefore needs
  // the writer to print enough digits and each reader to round to the same double.
  p.price = 459.99;
  p.rating = 4.625;
  p.active = true;
  p.email = "sales@shop.example.com";
  // Gives a fixed mix of signs and lengths within -20..80: i = 0 gives -20, i = 1 gives 17, i = 3
  // gives 111 % 101 - 20 = -10.
  for (int i = 0; i < 20; ++i) p.scores.push_back(i * 37 % 101 - 20);
  p.location = {31.2304, 121.4737, "Shanghai \"Pudong\""};
  // The map sorts its keys, so iteration gives comments, likes, returns, shares, views, not the
  // order written here.
  p.counts = {{"views", 18230}, {"likes", 912}, {"shares", 47}, {"comments", 133}, {"returns", 2}};
  p.created = 1700000000123;
  return p;
}

std::vector<Entry> sampleList() {
  std::vector<Entry> v;
  v.reserve(1000);
  // For i = 1 this gives id 100001, "item-7919", price 1.25, inactive; i = 3 is active. Every
  // fourth price is whole, starting with 1 at i = 0, so both whole and fractional doubles are
  // written.
  for (int i = 0; i < 1000; ++i)
    v.push_back({100000 + i, "item-" + std::to_string(i * 7919 % 10007), i * 0.25 + 1, i % 3 == 0});
  return v;
}

// ---- nlohmann::json

void to_json(nlohmann::json& j, const Geo& g) {
  // nlohmann finds these overloads by argument-dependent lookup, so they must stay in the
  // namespace of the structures.
  j = nlohmann::json{{"lat", g.lat}, {"lng", g.lng}, {"label", g.label}};
}
// at() throws on a missing key, and get_to on a value of the wrong type; main catches both.
void from_json(const nlohmann::json& j, Geo& g) {
  j.at("lat").get_to(g.lat);
  j.at("lng").get_to(g.lng);
  j.at("label").get_to(g.label);
}
void to_json(nlohmann::json& j, const Payload& p) {
  // A list of pairs that each begin with a string becomes a JSON object. The location goes through
  // Geo's to_json, and the vector and map through the library's own conversions.
  j = nlohmann::json{
      {"id", p.id},         {"version", p.version},   {"name", p.name},     {"description", p.description},
      {"price", p.price},   {"rating", p.rating},     {"active", p.active}, {"email", p.email},
      {"scores", p.scores}, {"location", p.location}, {"counts", p.counts}, {"created", p.created}};
}
// get<Payload>() makes a default Payload and passes it here to be filled; the location goes on to
// Geo's from_json.
void from_json(const nlohmann::json& j, Payload& p) {
  j.at("id").get_to(p.id);
  j.at("version").get_to(p.version);
  j.at("name").get_to(p.name);
  j.at("description").get_to(p.description);
  j.at("price").get_to(p.price);
  j.at("rating").get_to(p.rating);
  j.at("active").get_to(p.active);
  j.at("email").get_to(p.email);
  j.at("scores").get_to(p.scores);
  j.at("location").get_to(p.location);
  j.at("counts").get_to(p.counts);
  j.at("created").get_to(p.created);
}
void to_json(nlohmann::json& j, const Entry& e) {
  j = nlohmann::json{{"id", e.id}, {"name", e.name}, {"price", e.price}, {"active", e.active}};
}
void from_json(const nlohmann::json& j, Entry& e) {
  j.at("id").get_to(e.id);
  j.at("name").get_to(e.name);
  j.at("price").get_to(e.price);
  j.at("active").get_to(e.active);
}

// ---- RapidJSON

std::string rapidString(const rapidjson::Value& v) { return std::string(v.GetString(), v.GetStringLength()); }

// Each d["..."] searches the members by name from the start. A missing member or a wrong type is
// an assertion in RapidJSON, not a reported error, so this expects text of exactly this shape.
Payload readRapid(const rapidjson::Value& d) {
  Payload p;
  p.id = d["id"].GetInt64();
  p.version = d["version"].GetInt();
  p.name = rapidString(d["name"]);
  p.description = rapidString(d["description"]);
  p.price = d["price"].GetDouble();
  p.rating = d["rating"].GetDouble();
  p.active = d["active"].GetBool();
  p.email = rapidString(d["email"]);
  const auto& scores = d["scores"];
  p.scores.reserve(scores.Size());
  for (const auto& s : scores.GetArray()) p.scores.push_back(s.GetInt());
  const auto& g = d["location"];
  p.location.lat = g["lat"].GetDouble();
  p.location.lng = g["lng"].GetDouble();
  p.location.label = rapidString(g["label"]);
  // Names are copied with their length, like string values. emplace keeps the first entry if a key
  // were repeated.
  for (const auto& m : d["counts"].GetObject()) p.counts.emplace(rapidString(m.name), m.value.GetInt());
  p.created = d["created"].GetInt64();
  return p;
}

std::vector<Entry> readRapidList(const rapidjson::Value& d) {
  std::vector<Entry> v;
  v.reserve(d.Size());
  for (const auto& e : d.GetArray())
    v.push_back({e["id"].GetInt64(), rapidString(e["name"]), e["price"].GetDouble(), e["active"].GetBool()});
  return v;
}

template <class W>
void writeRapidString(W& w, const std::string& s) {
  // The explicit length spares a scan for the terminator and keeps any zero bytes inside the
  // string.
  w.String(s.data(), rapidjson::SizeType(s.size()));
}

// The writer gets a stream of events, so each key must be followed by exactly one value and each
// Start needs its End. A new field needs its Key and value call together.
template <class W>
void writeRapid(W& w, const Payload& p) {
  w.StartObject();
  w.Key("id");
  w.Int64(p.id);
  w.Key("version");
  w.Int(p.version);
  w.Key("name");
  writeRapidString(w, p.name);
  w.Key("description");
  writeRapidString(w, p.description);
  w.Key("price");
  w.Double(p.price);
  w.Key("rating");
  w.Double(p.rating);
  w.Key("active");
  w.Bool(p.active);
  w.Key("email");
  writeRapidString(w, p.email);
  w.Key("scores");
  w.StartArray();
  for (int s : p.scores) w.Int(s);
  w.EndArray();
  w.Key("location");
  w.StartObject();
  w.Key("lat");
  w.Double(p.location.lat);
  w.Key("lng");
  w.Double(p.location.lng);
  w.Key("label");
  writeRapidString(w, p.location.label);
  w.EndObject();
  w.Key("counts");
  w.StartObject();
  for (const auto& [k, v] : p.counts) {
    w.Key(k.data(), rapidjson::SizeType(k.size()));
    w.Int(v);
  }
  w.EndObject();
  w.Key("created");
  w.Int64(p.created);
  w.EndObject();
}

template <class W>
void writeRapidList(W& w, const std::vector<Entry>& list) {
  w.StartArray();
  for (const Entry& e : list) {
    w.StartObject();
    w.Key("id");
    w.Int64(e.id);
    w.Key("name");
    writeRapidString(w, e.name);
    w.Key("price");
    w.Double(e.price);
    w.Key("active");
    w.Bool(e.active);
    w.EndObject();
  }
  w.EndArray();
}

// ---- simdjson on-demand, fields taken in document order by hand

#ifdef TAMRIX_BENCH_SIMDJSON
namespace od = simdjson::ondemand;

// The view points into the parser's string buffer and lasts only until the next parse, so callers
// copy it into a std::string at once. value() throws if the field is missing or not a string.
std::string_view simdString(od::value v) { return std::string_view(v.get_string().value()); }

// On-demand parses while it moves forward through the text. Asking in document order finds each
// field without wrapping round to search from the start, so keep these lines in the order of the
// registration.
Payload readSimd(od::object o) {
  Payload p;
  p.id = o["id"].get_int64();
  p.version = int(o["version"].get_int64());
  p.name = simdString(o["name"]);
  p.description = simdString(o["description"]);
  p.price = o["price"].get_double();
  p.rating = o["rating"].get_double();
  p.active = o["active"].get_bool();
  p.email = simdString(o["email"]);
  for (std::int64_t s : o["scores"].get_array()) p.scores.push_back(int(s));
  // The nested object shares the document's position with the outer one, so its fields are read
  // before "counts" is asked for.
  od::object g = o["location"].get_object();
  p.location.lat = g["lat"].get_double();
  p.location.lng = g["lng"].get_double();
  p.location.label = simdString(g["label"]);
  for (auto m : o["counts"].get_object()) {
    // The key must be taken before its value, because reading the value moves the position past
    // it.
    std::string_view k = m.unescaped_key();
    p.counts.emplace(std::string(k), int(m.value().get_int64()));
  }
  p.created = o["created"].get_int64();
  return p;
}

// The elements are parsed as the loop reaches them, so the count is not known beforehand and the
// vector grows, where readRapidList can reserve.
std::vector<Entry> readSimdList(od::array a) {
  std::vector<Entry> v;
  for (od::object e : a) {
    Entry x;
    x.id = e["id"].get_int64();
    x.name = simdString(e["name"]);
    x.price = e["price"].get_double();
    x.active = e["active"].get_bool();
    v.push_back(std::move(x));
  }
  return v;
}
#endif

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "json_api_bench: %s\n", what);
  std::exit(1);
}

// Keeps a result alive so that the work making it is not dropped.
template <class T>
void keep(T&& v) {
  // The empty assembly takes the address of the value and claims to touch memory, so the compiler
  // must assume the value is read. It adds no instructions of its own.
  asm volatile("" : : "g"(&v) : "memory");
}

// The closures hold references to `text` and `listText`, and copying them with [=] copies only the
// references. Both strings must outlive the returned workloads, as they do in runBench.
std::vector<bench::Workload> readWorkloads(const std::string& text, const std::string& listText) {
  static Payload expect = samplePayload();
  static std::vector<Entry> expectList = sampleList();
  auto readCast = [&] { return cast::FromJSON<Payload>(text).value(); };
  auto listCast = [&] { return cast::FromJSON<std::vector<Entry>>(listText).value(); };
  auto readRapidJSON = [&] {
    // A new document for each call makes its allocations part of the measured time.
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    return readRapid(d);
  };
  auto listRapidJSON = [&] {
    rapidjson::Document d;
    d.Parse(listText.data(), listText.size());
    return readRapidList(d);
  };
  auto readNlohmann = [&] { return nlohmann::json::parse(text).get<Payload>(); };
  auto listNlohmann = [&] { return nlohmann::json::parse(listText).get<std::vector<Entry>>(); };
  // Each reader runs once against the expected value before any read is timed, so a fast but wrong
  // reader stops the program.
  if (!(readCast() == expect) || !(readRapidJSON() == expect) || !(readNlohmann() == expect))
    fail("payload read differs");
  if (!(listCast() == expectList) || !(listRapidJSON() == expectList) || !(listNlohmann() == expectList))
    fail("list read differs");
  // The cast side must stay first: runInterleaved divides the other medians by the first side's.
  bench::Workload payload{"read the payload into the struct",
                          {{"cast", [=] { keep(readCast()); }}, {"rapidjson", [=] { keep(readRapidJSON()); }}}};
  bench::Workload list{"read the 1000-element list",
                       {{"cast", [=] { keep(listCast()); }}, {"rapidjson", [=] { keep(listRapidJSON()); }}}};
#ifdef TAMRIX_BENCH_SIMDJSON
  // One parser serves all calls and reuses its buffers. Each iterate ends the previous document,
  // which is fine here because the readers return owned copies.
  static od::parser parser;
  // simdjson needs spare bytes after the input, so the text is copied once into a padded string,
  // outside the timing.
  static simdjson::padded_string padded(text);
  static simdjson::padded_string paddedList(listText);
  auto readSimdjson = [] {
    od::document doc = parser.iterate(padded);
    return readSimd(doc.get_object());
  };
  auto listSimdjson = [] {
    od::document doc = parser.iterate(paddedList);
    return readSimdList(doc.get_array());
  };
  if (!(readSimdjson() == expect) || !(listSimdjson() == expectList)) fail("simdjson read differs");
  payload.sides.push_back({"simdjson-ondemand", [=] { keep(readSimdjson()); }});
  list.sides.push_back({"simdjson-ondemand", [=] { keep(listSimdjson()); }});
#endif
  payload.sides.push_back({"nlohmann", [=] { keep(readNlohmann()); }});
  list.sides.push_back({"nlohmann", [=] { keep(listNlohmann()); }});
  return {payload, list};
}

// The arguments serve only the comparison below. The timed closures use the static samples, so
// they keep no reference to the texts.
std::vector<bench::Workload> writeWorkloads(const std::string& text, const std::string& listText) {
  static Payload p = samplePayload();
  static std::vector<Entry> l = sampleList();
  auto rapid = [](const auto& v) {
    rapidjson::StringBuffer sb;
    rapidjson::Writer<rapidjson::StringBuffer> w(sb);
    // decltype(v) is a const reference; decay strips it so that the type can be compared and the
    // matching writer chosen.
    if constexpr (std::is_same_v<std::decay_t<decltype(v)>, Payload>) writeRapid(w, v);
    else writeRapidList(w, v);
    return std::string(sb.GetString(), sb.GetSize());
  };
  // The texts must say the same (RapidJSON writes whole doubles as 1.0, cast as 1).
  if (nlohmann::json::parse(rapid(p)) != nlohmann::json::parse(text) ||
      nlohmann::json::parse(rapid(l)) != nlohmann::json::parse(listText))
    fail("RapidJSON writes other values");
  return {
      {"write the payload",
       {{"cast", [] { keep(cast::ToJSONBytes(p)); }},
        {"rapidjson",
         [=] {
           rapidjson::StringBuffer sb;
           rapidjson::Writer<rapidjson::StringBuffer> w(sb);
           writeRapid(w, p);
           // The text stays in the buffer, so no copy into a std::string is timed, unlike in
           // `rapid` above.
           keep(sb.GetString());
         }},
        {"nlohmann", [] { keep(nlohmann::json(p).dump()); }}}},
      {"write the 1000-element list",
       {{"cast", [] { keep(cast::ToJSONBytes(l)); }},
        {"rapidjson",
         [=] {
           rapidjson::StringBuffer sb;
           rapidjson::Writer<rapidjson::StringBuffer> w(sb);
           writeRapidList(w, l);
           keep(sb.GetString());
         }},
        {"nlohmann", [] { keep(nlohmann::json(l).dump()); }}}},
  };
}

}  // namespace api

// Arguments: the number of rounds (100), then optionally the one side to run and a word of
// the workloads to run (for profiling).
int runBench(int argc, char** argv) {
  // atoi gives 0 for text that is not a number. Then no batch is sampled, the medians are 0 and no
  // ratio is printed.
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 100;
  const std::string only = argc > 2 ? argv[2] : "";
  const std::string which = argc > 3 ? argv[3] : "";
  // Taken by value because the filter erases sides. The workload word matches any part of the name
  // ("list" picks both list workloads, and empty picks all), while the side must match exactly.
  // With one side left there is no ratio.
  auto runWorkload = [&](bench::Workload w) {
    if (w.name.find(which) == std::string::npos) return;
    if (!only.empty()) std::erase_if(w.sides, [&](const bench::Side& s) { return s.name != only; });
    if (!w.sides.empty()) bench::runInterleaved(w, rounds);
  };
  // The cast writer makes the input for every reader, so the value checks in readWorkloads test
  // its output too.
  const std::string text = tamrix::cast::ToJSON(api::samplePayload()).value();
  const std::string listText = tamrix::cast::ToJSON(api::sampleList()).value();
  std::printf("payload: %zu bytes, list: %zu bytes, %d rounds\n", text.size(), listText.size(), rounds);
  // All read workloads are timed before writeWorkloads is called, so a failed write check appears
  // after the read results.
  for (const auto& w : api::readWorkloads(text, listText)) runWorkload(w);
  for (const auto& w : api::writeWorkloads(text, listText)) runWorkload(w);
  return 0;
}

int main(int argc, char** argv) {
  // Errors thrown by the libraries, in the checks or while timing, end as one line on stderr and
  // exit status 1.
  try {
    return runBench(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "json_api_bench: %s\n", e.what());
    return 1;
  }
}
