// Scalar and structural conversions of the cast library against the standard library,
// boost::lexical_cast, fmt and nlohmann::json.
//
// Every text → number benchmark reads the same rotating set of texts, and the from_chars
// baselines check, as a caller must, that the whole text was read; every number → text
// benchmark produces a std::string from the same numbers, so the peers pay for the same
// result object. Run: <build>/bench/cast_bench
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <boost/lexical_cast.hpp>
#include <charconv>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "steady.hpp"
#include "tamrix/cast/cast.hpp"

namespace {

namespace cast = tamrix::cast;

// Each of the four tables holds eight entries, a power of two, so `i++ & 7` walks them in a circle
// without a division: i = 7 takes the last entry and i = 8 the first again. A table of another
// length needs another mask, since a shorter one would be read past its end.
const std::vector<std::string> kIntTexts = {"12345", "-987654321", "42",    "9223372036854775807",
                                            "0",     "-17",        "65535", "1000000"};
const std::vector<std::string> kFloatTexts = {"3.14159", "-2.5e10", "0.001",   "123456.789",
                                              "1",       "-0.5",    "6.02e23", "42.42"};
// These two tables hold the same numbers as the two text tables, in the same order, so both
// directions of conversion work on equal values.
const std::vector<std::int64_t> kInts = {12345, -987654321, 42, 9223372036854775807, 0, -17, 65535, 1000000};
const std::vector<double> kFloats = {3.14159, -2.5e10, 0.001, 123456.789, 1, -0.5, 6.02e23, 42.42};

// The from_chars baseline: the value when the whole text was read, else 0.
template <class T>
T wholeFromChars(const std::string& t) {
  // from_chars leaves v untouched when it fails, so it starts from zero.
  T v{};
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // Both conditions are needed. The error code covers texts that hold no number or one out of
  // range, while the pointer shows where reading stopped: "12x" gives 12 without an error, but
  // stops one character early and so yields 0. The caller cannot tell such a 0 from the text "0".
  return r.ec == std::errc() && r.ptr == t.data() + t.size() ? v : T{};
}

// ---- text → int64 ----

void BM_Int64_Cast(benchmark::State& s) {
  std::size_t i = 0;
  // DoNotOptimize makes the result count as used, or the compiler could drop the conversion. The
  // peers below carry the same index step and mask, so that cost is equal on each side.
  for (auto _ : s) benchmark::DoNotOptimize(cast::Int64(kIntTexts[i++ & 7]));
}
void BM_Int64_FromChars(benchmark::State& s) {
  std::size_t i = 0;
  for (auto _ : s) benchmark::DoNotOptimize(wholeFromChars<std::int64_t>(kIntTexts[i++ & 7]));
}
void BM_Int64_LexicalCast(benchmark::State& s) {
  std::size_t i = 0;
  // lexical_cast throws on a text it cannot read whole or that does not fit, so this table must
  // hold valid int64 texts only; its largest is the maximum of the type.
  for (auto _ : s) benchmark::DoNotOptimize(boost::lexical_cast<std::int64_t>(kIntTexts[i++ & 7]));
}
void BM_Int64_ToUint8Hex(benchmark::State& s) {
  // Four texts, hence the mask 3 below instead of 7. The highest, 0xff, is 255, the largest value
  // a uint8_t can hold.
  const std::string texts[] = {"0xAB", "0x00", "0xff", "0x7F"};
  std::size_t i = 0;
  for (auto _ : s) benchmark::DoNotOptimize(cast::To<std::uint8_t>(texts[i++ & 3]));
}

// ---- text → double ----

void BM_Float64_Cast(benchmark::State& s) {
  std::size_t i = 0;
  for (auto _ : s) benchmark::DoNotOptimize(cast::Float64(kFloatTexts[i++ & 7]));
}
void BM_Float64_FromChars(benchmark::State& s) {
  std::size_t i = 0;
  // For a double, from_chars accepts both plain and exponent notation by default, which "-2.5e10"
  // and "6.02e23" rely on.
  for (auto _ : s) benchmark::DoNotOptimize(wholeFromChars<double>(kFloatTexts[i++ & 7]));
}
void BM_Float64_LexicalCast(benchmark::State& s) {
  std::size_t i = 0;
  for (auto _ : s) benchmark::DoNotOptimize(boost::lexical_cast<double>(kFloatTexts[i++ & 7]));
}

// ---- number → text ----

void BM_StringInt_Cast(benchmark::State& s) {
  std::size_t i = 0;
  for (auto _ : s) benchmark::DoNotOptimize(cast::String(kInts[i++ & 7]));
}
void BM_StringInt_ToChars(benchmark::State& s) {
  std::size_t i = 0;
  for (auto _ : s) {
    // The longest int64 text, -9223372036854775808, has 20 characters, so 24 bytes suffice and the
    // error code needs no check.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, kInts[i++ & 7]);
    // to_chars writes no terminating zero, so the end of the text comes from r.ptr.
    benchmark::DoNotOptimize(std::string(buf, r.ptr));
  }
}
void BM_StringInt_Fmt(benchmark::State& s) {
  std::size_t i = 0;
  for (auto _ : s) benchmark::DoNotOptimize(fmt::format("{}", kInts[i++ & 7]));
}
void BM_StringFloat_Cast(benchmark::State& s) {
  std::size_t i = 0;
  for (auto _ : s) benchmark::DoNotOptimize(cast::String(kFloats[i++ & 7]));
}
void BM_StringFloat_ToChars(benchmark::State& s) {
  std::size_t i = 0;
  for (auto _ : s) {
    // Fixed notation spells out large exponents: 6.02e23 takes 24 digits, and the largest double
    // takes 309 before the point. The buffer has room for that and a sign.
    char buf[400];
    // Without a precision, to_chars writes only as many decimals as reading the same value back
    // requires: 0.001 stays "0.001".
    auto r = std::to_chars(buf, buf + sizeof buf, kFloats[i++ & 7], std::chars_format::fixed);
    benchmark::DoNotOptimize(std::string(buf, r.ptr));
  }
}
void BM_StringFloat_Fmt(benchmark::State& s) {
  std::size_t i = 0;
  // The f format writes six decimals, so 3.14159 becomes "3.141590" and 1 becomes "1.000000".
  for (auto _ : s) benchmark::DoNotOptimize(fmt::format("{:f}", kFloats[i++ & 7]));
}

// ---- map → structure ----

struct Record {
  // The starting values are zero, false or empty, and filledRecord accepts none of them, so a
  // field that a conversion leaves out fails the check.
  std::int64_t ID = 0;
  std::string Name;
  std::string Email;
  std::int64_t Age = 0;
  double Score = 0;
  bool Active = false;
  std::string City;
  std::int64_t Visits = 0;
  double Balance = 0;
  std::string Note;
};
// The tags carry the lower-case keys that recordMap and from_json also use. A renamed or added
// field has to be changed in all of these places, and in filledRecord.
TAMRIX_CAST_STRUCT(Record, TAMRIX_FIELD(ID, R"(json:"id")"), TAMRIX_FIELD(Name, R"(json:"name")"),
                   TAMRIX_FIELD(Email, R"(json:"email")"), TAMRIX_FIELD(Age, R"(json:"age")"),
                   TAMRIX_FIELD(Score, R"(json:"score")"), TAMRIX_FIELD(Active, R"(json:"active")"),
                   TAMRIX_FIELD(City, R"(json:"city")"), TAMRIX_FIELD(Visits, R"(json:"visits")"),
                   TAMRIX_FIELD(Balance, R"(json:"balance")"), TAMRIX_FIELD(Note, R"(json:"note")"))

void from_json(const nlohmann::json& j, Record& r) {
  // nlohmann finds this function through the namespace of Record, so the two must stay together.
  // at() throws on a missing key and get_to on a value of the wrong kind, so a mismatch does not
  // pass as a default value.
  j.at("id").get_to(r.ID);
  j.at("name").get_to(r.Name);
  j.at("email").get_to(r.Email);
  j.at("age").get_to(r.Age);
  j.at("score").get_to(r.Score);
  j.at("active").get_to(r.Active);
  j.at("city").get_to(r.City);
  j.at("visits").get_to(r.Visits);
  j.at("balance").get_to(r.Balance);
  j.at("note").get_to(r.Note);
}

std::map<std::string, cast::Any> recordMap() {
  // The values already have the types of their fields, so no text has to be parsed here; the
  // loose-keys benchmark covers that case.
  return {{"id", std::int64_t{7}},
          {"name", std::string("Tom")},
          {"email", std::string("t@x.org")},
          {"age", std::int64_t{42}},
          {"score", 9.5},
          {"active", true},
          {"city", std::string("Paris")},
          {"visits", std::int64_t{1234}},
          {"balance", 100.25},
          {"note", std::string("short")}};
}

// Both peers must fill every field with the values of the map.
bool filledRecord(const Record& r) {
  // Comparing doubles with == is exact here, because 9.5 and 100.25 have finite binary forms.
  return r.ID == 7 && r.Name == "Tom" && r.Email == "t@x.org" && r.Age == 42 && r.Score == 9.5 && r.Active &&
         r.City == "Paris" && r.Visits == 1234 && r.Balance == 100.25 && r.Note == "short";
}

void BM_MapToStruct_Cast(benchmark::State& s) {
  const auto src = recordMap();
  // The result is checked once, before the loop, so the check is not timed. After SkipWithError
  // the loop below does not run, and no time is reported for a wrong conversion.
  if (!filledRecord(cast::To<Record>(src))) s.SkipWithError("wrong conversion");
  for (auto _ : s) benchmark::DoNotOptimize(cast::To<Record>(src));
}
void BM_MapToStruct_Nlohmann(benchmark::State& s) {
  // nlohmann turns a list of pairs that each begin with a text into an object. It is built before
  // timing, so the loop measures the step from tree to Record and no JSON parsing.
  const nlohmann::json j = {{"id", 7},           {"name", "Tom"},  {"email", "t@x.org"}, {"age", 42},
                            {"score", 9.5},      {"active", true}, {"city", "Paris"},    {"visits", 1234},
                            {"balance", 100.25}, {"note", "short"}};
  if (!filledRecord(j.get<Record>())) s.SkipWithError("wrong conversion");
  for (auto _ : s) benchmark::DoNotOptimize(j.get<Record>());
}
// The same with two texts of 21 and 23 bytes, beyond the small-string buffer: both sides
// allocate for them.
std::map<std::string, cast::Any> recordMapLongTexts() {
  auto m = recordMap();
  m["email"] = std::string("zhang.wei@example.com");
  m["note"] = std::string("needs a call before 5pm");
  return m;
}
bool filledRecordLongTexts(const Record& r) {
  return r.ID == 7 && r.Name == "Tom" && r.Email == "zhang.wei@example.com" && r.Note == "needs a call before 5pm" &&
         r.Visits == 1234 && r.Balance == 100.25;
}
void BM_MapToStruct_CastLongTexts(benchmark::State& s) {
  const auto src = recordMapLongTexts();
  if (!filledRecordLongTexts(cast::To<Record>(src))) s.SkipWithError("wrong conversion");
  for (auto _ : s) benchmark::DoNotOptimize(cast::To<Record>(src));
}
void BM_MapToStruct_NlohmannLongTexts(benchmark::State& s) {
  const nlohmann::json j = {{"id", 7},
                            {"name", "Tom"},
                            {"email", "zhang.wei@example.com"},
                            {"age", 42},
                            {"score", 9.5},
                            {"active", true},
                            {"city", "Paris"},
                            {"visits", 1234},
                            {"balance", 100.25},
                            {"note", "needs a call before 5pm"}};
  if (!filledRecordLongTexts(j.get<Record>())) s.SkipWithError("wrong conversion");
  for (auto _ : s) benchmark::DoNotOptimize(j.get<Record>());
}
// The loose path: keys that only match after normalization, values that need parsing.
void BM_MapToStruct_CastLooseKeys(benchmark::State& s) {
  // Some keys differ from the tags in case ("NAME") or by an underscore ("e_mail"). Values differ
  // in type: "7" must become the integer 7, "1" the bool true and 1234.0 the integer 1234. The
  // outcome has to equal that of recordMap, so the same filledRecord check applies.
  const std::map<std::string, cast::Any> src = {
      {"ID", "7"},     {"NAME", "Tom"},   {"e_mail", "t@x.org"}, {"Age", "42"},         {"SCORE", "9.5"},
      {"active", "1"}, {"City", "Paris"}, {"visits", 1234.0},    {"Balance", "100.25"}, {"Note", "short"}};
  if (!filledRecord(cast::To<Record>(src))) s.SkipWithError("wrong conversion");
  for (auto _ : s) benchmark::DoNotOptimize(cast::To<Record>(src));
}

BENCHMARK(BM_Int64_Cast);
BENCHMARK(BM_Int64_FromChars);
BENCHMARK(BM_Int64_LexicalCast);
BENCHMARK(BM_Int64_ToUint8Hex);
BENCHMARK(BM_Float64_Cast);
BENCHMARK(BM_Float64_FromChars);
BENCHMARK(BM_Float64_LexicalCast);
BENCHMARK(BM_StringInt_Cast);
BENCHMARK(BM_StringInt_ToChars);
BENCHMARK(BM_StringInt_Fmt);
BENCHMARK(BM_StringFloat_Cast);
BENCHMARK(BM_StringFloat_ToChars);
BENCHMARK(BM_StringFloat_Fmt);
BENCHMARK(BM_MapToStruct_Cast);
BENCHMARK(BM_MapToStruct_Nlohmann);
BENCHMARK(BM_MapToStruct_CastLooseKeys);
BENCHMARK(BM_MapToStruct_CastLongTexts);
BENCHMARK(BM_MapToStruct_NlohmannLongTexts);

}  // namespace

// Each row names a cast benchmark and then its peer. The names are plain text that the compiler
// cannot match with the registrations above, so a renamed benchmark must be renamed here too. The
// loose keys are set against nlohmann with exact keys.
TAMRIX_STEADY_BENCH_MAIN({{"BM_MapToStruct_Cast", "BM_MapToStruct_Nlohmann", 3.0},
                          {"BM_MapToStruct_CastLongTexts", "BM_MapToStruct_NlohmannLongTexts", 3.0},
                          {"BM_MapToStruct_CastLooseKeys", "BM_MapToStruct_Nlohmann", 0},
                          {"BM_Int64_Cast", "BM_Int64_LexicalCast", 0},
                          {"BM_Float64_Cast", "BM_Float64_LexicalCast", 0}})
