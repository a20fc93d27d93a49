// The tolerant JSON reader: typed destinations, any-typed places, error texts and
// positions, and robustness over a corpus of valid, invalid and borderline documents.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tamrix/cast/cast.hpp"
#include "tamrix/cast/detail/json_decoder.hpp"
#include "tamrix/cast/json_decoder.hpp"
#include "tamrix/cast/json_encoder.hpp"
#include "tamrix/cast/tests/any_document.hpp"
#include "tamrix/cast/tests/json_model.hpp"
#include "tamrix/cast/time.hpp"
#include "tamrix/strings/utf8.hpp"

namespace jdt {

namespace cast = tamrix::cast;

// Exercises the tolerant reader through read, which wraps a destination in a Place and passes it
// with the text to fastUnmarshalJSONBytes; values land in the destination, and the result carries
// only success or an error. Inner and Record, described to the library by the TAMRIX macros, offer
// many member kinds to one document. The first tests fix exact values, error texts and positions,
// while the robustness tests run a corpus, cut texts and altered bytes. Members a document doesn't
// name keep their content, so a Record read twice carries values over.
struct Inner {
  std::int64_t K = 0;
  std::string Name;
};
TAMRIX_CAST_STRUCT(Inner, TAMRIX_FIELD(K), TAMRIX_FIELD(Name))

struct Record {
  std::string UserName;
  std::int64_t Age = 0;
  bool Active = false;
  double Score = 0;
  std::uint8_t Small = 0;
  std::string Text;
  std::vector<std::int64_t> List;
  std::vector<std::uint8_t> Bytes;
  std::map<std::string, std::int64_t> Counts;
  Inner In;
  std::shared_ptr<Inner> Ptr;
  cast::Any Extra;
  cast::Time Created;
  // The non-zero start makes it visible that reading a JSON array leaves this member alone.
  std::array<int, 2> Fixed{7, 7};
  std::string hidden = "keep";
};
TAMRIX_CAST_STRUCT(Record, TAMRIX_FIELD(UserName), TAMRIX_FIELD(Age), TAMRIX_FIELD(Active), TAMRIX_FIELD(Score),
                   TAMRIX_FIELD(Small), TAMRIX_FIELD(Text), TAMRIX_FIELD(List), TAMRIX_FIELD(Bytes),
                   TAMRIX_FIELD(Counts), TAMRIX_FIELD(In), TAMRIX_FIELD(Ptr), TAMRIX_FIELD(Extra),
                   TAMRIX_FIELD(Created), TAMRIX_FIELD(Fixed), TAMRIX_HIDDEN(hidden))

template <class T>
tamrix::Result<void> read(std::string_view json, T& dst) {
  // The Place refers to dst itself, so whatever was stored before an error remains there for the
  // caller to see.
  return cast::detail::fastUnmarshalJSONBytes(json, cast::placeOf(dst));
}

// An empty result stands for success, which lets the tables list failing and accepted texts side
// by side.
std::string errorOf(std::string_view json) {
  cast::Any a;
  auto r = read(json, a);
  return r ? "" : r.error().message();
}

TEST(JSONReader, LooseKeysAndTolerantScalars) {
  Record r;
  // Member names match without regard to case and underscores, so user_name finds UserName. The
  // unknown member is skipped with its whole nested value, and "0x1F" is read as 31.
  ASSERT_TRUE(read(R"({"user_name":"Tom","AGE":"42","nope":{"x":[1,2]},"small":"0x1F"})", r));
  EXPECT_EQ(r.UserName, "Tom");
  EXPECT_EQ(r.Age, 42);
  EXPECT_EQ(r.Small, 31);
  EXPECT_EQ(r.hidden, "keep");

  struct Case {
    std::string json;
    std::int64_t age;
    bool active;
    std::string text;
    double score;
  };
  // Quoted and bare scalars go through the same loose conversions: 42.9 is cut to 42, unreadable
  // numbers and the overflowing 1e400 give 0, and "yes" is not a word for true. The bare 12abc
  // isn't valid JSON, yet a text member keeps it as written.
  const Case cases[] = {
      {R"({"age":42.9,"active":"yes","text":42,"score":"1e3"})", 42, false, "42", 1000},
      {R"({"age":"0x1F","active":1,"text":true,"score":2.5})", 31, true, "true", 2.5},
      {R"({"age":"abc","active":"TRUE","text":12abc,"score":"x"})", 0, true, "12abc", 0},
      {R"({"age":-7,"active":"t","text":"a\"b","score":-0.25})", -7, true, "a\"b", -0.25},
      {R"({"age":"1e3","active":false,"text":null,"score":1e400})", 1000, false, "", 0},
  };
  for (const auto& c : cases) {
    Record x;
    // The old content shows that null really writes an empty text and does not just skip the
    // member.
    x.Text = "old";
    ASSERT_TRUE(read(c.json, x)) << c.json;
    EXPECT_EQ(x.Age, c.age) << c.json;
    EXPECT_EQ(x.Active, c.active) << c.json;
    EXPECT_EQ(x.Text, c.text) << c.json;
    EXPECT_EQ(x.Score, c.score) << c.json;
  }
}

TEST(JSONReader, ListsGrowButNeverShrink) {
  struct Case {
    std::string json;
    std::vector<std::int64_t> before, after;
  };
  const Case cases[] = {
      {"[1,2,3]", {9, 9, 9, 9, 9}, {1, 2, 3, 9, 9}}, {"[]", {9, 9}, {9, 9}}, {"[1,]", {}, {1, 0}},
      {"[1,null,\"3\",4.7]", {}, {1, 0, 3, 4}},      {"5", {8}, {8}},  // a bare number does not fill a list
  };
  for (const auto& c : cases) {
    std::vector<std::int64_t> v = c.before;
    ASSERT_TRUE(read(c.json, v)) << c.json;
    EXPECT_EQ(v, c.after) << c.json;
  }
  std::vector<std::vector<std::string>> nested;
  ASSERT_TRUE(read(R"([["a","b"],[],["c"]])", nested));
  EXPECT_EQ(nested, (std::vector<std::vector<std::string>>{{"a", "b"}, {}, {"c"}}));

  Record r;
  ASSERT_TRUE(read(R"({"fixed":[1,2]})", r));  // arrays are skipped
  EXPECT_EQ(r.Fixed, (std::array<int, 2>{7, 7}));
}

TEST(JSONReader, MapsAndPointers) {
  std::map<std::string, std::int64_t> m;
  ASSERT_TRUE(read("{}", m));
  EXPECT_TRUE(m.empty());
  // A repeated key is not an error; the later value 3 replaces the 1.
  ASSERT_TRUE(read(R"({"a":1,"b":"2","a":3})", m));
  EXPECT_EQ(m, (std::map<std::string, std::int64_t>{{"a", 3}, {"b", 2}}));

  std::map<int, std::string> byNumber;
  // JSON keys are texts, so they are converted to the key type of the map.
  ASSERT_TRUE(read(R"({"1":"x","2":"y"})", byNumber));
  EXPECT_EQ(byNumber, (std::map<int, std::string>{{1, "x"}, {2, "y"}}));

  Record r;
  ASSERT_TRUE(read(R"({"ptr":{"k":5},"in":{"K":6,"name":"n"}})", r));
  ASSERT_NE(r.Ptr, nullptr);
  EXPECT_EQ(r.Ptr->K, 5);
  EXPECT_EQ(r.In.K, 6);
  EXPECT_EQ(r.In.Name, "n");
  // null resets the reference, but inside the structure it clears only the named member: In keeps
  // its K of 6 from the previous read.
  ASSERT_TRUE(read(R"({"ptr":null,"in":{"name":null}})", r));
  EXPECT_EQ(r.Ptr, nullptr);
  EXPECT_EQ(r.In.K, 6);
  EXPECT_EQ(r.In.Name, "");

  std::shared_ptr<std::int64_t> p;
  // An empty reference is given a new object before the number is stored in it.
  ASSERT_TRUE(read("17", p));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p, 17);
}

TEST(JSONReader, JSONInsideStrings) {
  Record r;
  // When the destination is a structure, list or map, a string holding JSON is decoded a second
  // time as a document of its own.
  ASSERT_TRUE(read(R"({"in":"{\"k\":1}","list":"[4,5]","counts":"{\"z\":2}"})", r));
  EXPECT_EQ(r.In.K, 1);
  EXPECT_EQ(r.List, (std::vector<std::int64_t>{4, 5}));
  EXPECT_EQ(r.Counts["z"], 2);

  // A byte list takes a string only when its text is JSON.
  r.Bytes = {1};
  ASSERT_TRUE(read(R"({"bytes":"abc"})", r));
  EXPECT_EQ(r.Bytes, (std::vector<std::uint8_t>{1}));
  ASSERT_TRUE(read(R"({"bytes":"[2,3]"})", r));
  EXPECT_EQ(r.Bytes, (std::vector<std::uint8_t>{2, 3}));

  // Errors inside the inner text come back with the inner positions.
  auto e = read(R"({"in":"{\"k\" 1}"})", r);
  ASSERT_FALSE(e);
  // Counted in the inner text {"k" 1}, position 5 is the digit 1, after the space has been passed.
  EXPECT_EQ(e.error().message(), "expected ':' after key at pos 5");
}

TEST(JSONReader, AnyPlaces) {
  cast::Any a;
  ASSERT_TRUE(read(
      R"({"a":{"b":[1,"x",true,null,2.5,7e2,12abc,-3,"",false,9223372036854775808,+4,000000000000000000000012,+-4]}})",
      a));
  const auto* top = a.get<cast::JSONObject>();
  ASSERT_NE(top, nullptr);
  const auto* inner = top->at("a").get<cast::JSONObject>();
  ASSERT_NE(inner, nullptr);
  const auto* list = inner->at("b").get<cast::JSONArray>();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 14u);
  const cast::JSONArray& l = *list;
  ASSERT_NE(l[0].get<std::int64_t>(), nullptr);
  EXPECT_EQ(*l[0].get<std::int64_t>(), 1);
  EXPECT_EQ(*l[1].get<std::string>(), "x");
  EXPECT_EQ(*l[2].get<bool>(), true);
  EXPECT_TRUE(l[3].empty());
  EXPECT_EQ(*l[4].get<double>(), 2.5);
  EXPECT_EQ(*l[5].get<double>(), 700.0);
  EXPECT_EQ(*l[6].get<std::string>(), "12abc");
  EXPECT_EQ(*l[7].get<std::int64_t>(), -3);
  EXPECT_EQ(*l[8].get<std::string>(), "");
  EXPECT_EQ(*l[9].get<bool>(), false);
  EXPECT_EQ(*l[10].get<std::string>(), "9223372036854775808");  // beyond 64 bits: kept as text
  ASSERT_NE(l[11].get<std::int64_t>(), nullptr);  // a sign may be "+"
  EXPECT_EQ(*l[11].get<std::int64_t>(), 4);
  ASSERT_NE(l[12].get<std::int64_t>(), nullptr);  // leading zeros, however many
  EXPECT_EQ(*l[12].get<std::int64_t>(), 12);
  EXPECT_EQ(*l[13].get<std::string>(), "+-4");

  // An error inside an any-typed container leaves the place as it was.
  cast::Any b = std::int64_t(5);
  EXPECT_FALSE(read(R"([1,2)", b));
  ASSERT_NE(b.get<std::int64_t>(), nullptr);
  EXPECT_EQ(*b.get<std::int64_t>(), 5);

  Record r;
  ASSERT_TRUE(read(R"({"extra":[{"k":"v"}]})", r));
  ASSERT_NE(r.Extra.get<cast::JSONArray>(), nullptr);
}

// A bare value with a "." or an "e" in it is a double only when it is a number (one beyond
// the range of a double included: the library reads that as 0); any other word keeps its
// text, as "12abc" does, rather than becoming 0.
// A bare value in an any-typed place: a text with a ".", an "e" or an "E" is the double Float64
// reads from it (a word among them gives 0), a plain integer an integer, any other text itself.
TEST(JSONReader, BareValuesInAnyPlaces) {
  struct Number {
    std::string text;
    double want;
  };
  const Number numbers[] = {{"1E5", 1e5}, {"+1.5", 1.5}, {".5", 0.5},    {"5.", 5.0}, {"-2.5e-3", -0.0025},
                            {"yes", 0},   {"true1", 0},  {"abc.def", 0}, {"1e", 0},   {"tree", 0}};
  for (const auto& c : numbers) {
    cast::Any a;
    ASSERT_TRUE(read("{\"v\":" + c.text + "}", a)) << c.text;
    const cast::Any& v = a.get<cast::JSONObject>()->at("v");
    ASSERT_NE(v.get<double>(), nullptr) << c.text;
    EXPECT_EQ(*v.get<double>(), c.want) << c.text;
    EXPECT_EQ(*v.get<double>(), cast::Float64(c.text)) << c.text;
  }
  for (std::string word : {"12abc", "fals", "INF", "1_000", "-"}) {
    cast::Any a;
    ASSERT_TRUE(read("{\"v\":" + word + "}", a)) << word;
    const cast::Any& v = a.get<cast::JSONObject>()->at("v");
    ASSERT_NE(v.get<std::string>(), nullptr) << word;
    EXPECT_EQ(*v.get<std::string>(), word);
  }
}

TEST(JSONReader, Strings) {
  struct Case {
    std::string json, want;
  };
  const Case cases[] = {
      {R"("x\/y")", "x/y"}, {R"("\u00e9")", "\xC3\xA9"}, {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\q")", ""},      {R"("\uD83D")", ""},         {"\"\xFF\"", "\xFF"},
  };
  for (const auto& c : cases) {
    std::string s = "old";
    ASSERT_TRUE(read(c.json, s)) << c.json;
    EXPECT_EQ(s, c.want) << c.json;
  }
}

TEST(JSONReader, TimeFields) {
  // The default zone is shared by the whole process and governs texts that name no zone, so it is
  // set first to make the results independent of the machine.
  cast::SetDefaultTimeZone(cast::TimeZone());  // UTC
  Record r;
  ASSERT_TRUE(read(R"({"created":"2024-03-05 14:07:09.042"})", r));
  EXPECT_EQ(r.Created.Format(), "2024-03-05 14:07:09.042");
  ASSERT_TRUE(read(R"({"created":1700000000})", r));
  EXPECT_EQ(r.Created.UnixSeconds(), 1700000000);
  ASSERT_TRUE(read(R"({"created":"2024年3月5日"})", r));
  EXPECT_EQ(r.Created.Year(), 2024);
  EXPECT_EQ(r.Created.Month(), 3);
  EXPECT_EQ(r.Created.Day(), 5);
  ASSERT_TRUE(read(R"({"created":null})", r));
  EXPECT_TRUE(r.Created.IsZero());
  // A non-zero time is needed to show that the failed read below still resets the member before
  // the error is reported.
  r.Created = cast::Time::Unix(5);
  ASSERT_TRUE(read(R"({"created":nope})", r).has_value() == false);  // "nope" is not consumed
  EXPECT_TRUE(r.Created.IsZero());
}

TEST(JSONReader, ErrorsAndPositions) {
  struct Case {
    std::string json, want;
  };
  // Positions count bytes from 0 and name the offending character after white space: in {"a" 1} it
  // is the 1 at 5. If the text ends first, the position is its length, 4 for {"a". Text after the
  // first complete value is ignored, and an empty or blank document is accepted.
  const Case cases[] = {
      {R"({"a" 1})", "expected ':' after key at pos 5"},
      {R"({"a":1 "b":2})", "expected ',' or '}' at pos 7"},
      {"[1 2]", "expected ',' or ']' at pos 3"},
      {R"({"a":1)", "unexpected end of object"},
      {R"({"a":1,})", "expected '\"' at pos 7"},
      {R"({"a")", "expected ':' after key at pos 4"},
      {R"(["abc)", "unterminated string"},
      {"[1,2", "unexpected end of array"},
      {R"({"zz":[1)", "unexpected end of array"},
      {"{a:1}", "expected '\"' at pos 1"},
      {"[1:2]", "expected ',' or ']' at pos 2"},
      {R"({"a":1])", "expected ',' or '}' at pos 6"},
      {R"({"a":1} trailing ] text)", ""},
      {R"({"zz":[1,{"z":[true]}],"k":1})", ""},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.json), c.want) << c.json;

  Record r;
  auto e = read(R"({"zz":[1,{"z":[true]}],"in":{"k":3}})", r);
  ASSERT_TRUE(e);
  EXPECT_EQ(r.In.K, 3);
  // Empty elements of a skipped value are passed like any others.
  ASSERT_TRUE(read(R"({"zz":[1,,2],"yy":{,"a":[,]},"in":{"k":4}})", r));
  EXPECT_EQ(r.In.K, 4);
  EXPECT_TRUE(read("[1]", r));  // an array is skipped for a structure
  // An unknown member cut off inside its value ends the skip; the object then reports it.
  e = read(R"({"zz":[1)", r);
  ASSERT_FALSE(e);
  // errorOf reports the end of the array for this same text, because an any-typed place decodes
  // the list where a structure skips it.
  EXPECT_EQ(e.error().message(), "unexpected end of object");
}

TEST(JSONReader, StoredBeforeAnErrorStays) {
  Record r;
  // The comma before "active" is missing. The error is noticed only there, after the two earlier
  // members have been stored.
  auto e = read(R"({"age":3,"userName":"x" "active":true})", r);
  ASSERT_FALSE(e);
  EXPECT_EQ(r.Age, 3);
  EXPECT_EQ(r.UserName, "x");
  EXPECT_FALSE(r.Active);
}

TEST(JSONReader, InvalidDestination) {
  auto e = cast::detail::fastUnmarshalJSONBytes("1", cast::Place{});
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "destination must be a non-nil pointer");
  std::int64_t* none = nullptr;
  EXPECT_EQ(cast::UnmarshalJSON(std::string("1"), none).error().message(), "destination must be a non-nil pointer");
  std::int64_t n = 4;
  // nullptr means no data and is an error, while the empty string below is data without a value:
  // it succeeds and leaves n at 4.
  EXPECT_EQ(cast::UnmarshalJSON(nullptr, &n).error().message(), "nil data");
  EXPECT_TRUE(cast::UnmarshalJSON(std::string(), &n));
  EXPECT_EQ(n, 4);
  EXPECT_TRUE(cast::UnmarshalJSON(std::vector<std::uint8_t>{'7'}, &n));
  EXPECT_EQ(n, 7);
}

TEST(JSONReader, NestingLimit) {
  // The third opener alternates lists and objects, so the limit has to count both kinds together
  // and not each on its own.
  for (std::string open : {"[", "{\"a\":", "[{\"b\":"}) {
    std::string deep;
    for (int i = 0; i < 20000; ++i) deep += open;
    cast::Any a;
    auto e = read(deep, a);
    ASSERT_FALSE(e) << open;
    // Only the fixed part of the message is compared, so further detail around it doesn't matter.
    EXPECT_NE(e.error().message().find("nesting deeper than 1000 levels"), std::string::npos);
    Record r;
    EXPECT_FALSE(read(deep, r));  // skipped members are limited too
    std::string skip = R"({"unknown":)" + deep;
    EXPECT_FALSE(read(skip, r));
  }
  // 999 levels stay just under the limit and must still be read, which guards against a limit that
  // sets in too early.
  std::string ok = std::string(999, '[') + std::string(999, ']');
  cast::Any a;
  EXPECT_TRUE(read(ok, a));
}

TEST(JSONReader, ManyThreads) {
  std::vector<std::thread> threads;
  threads.reserve(8);
  std::vector<int> good(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &good] {
      for (int i = 0; i < 500; ++i) {
        Record r;
        std::string json = fmt::format(R"({{"userName":"t{}","in":{{"k":{}}}}})", t, i);
        if (read(json, r) && r.UserName == fmt::format("t{}", t) && r.In.K == i) ++good[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(good[t], 500);
}

// ---- robustness ---------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> corpus() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : std::filesystem::directory_iterator(TAMRIX_TEST_DATA_DIR "/json")) {
    // Binary mode keeps the bytes as stored, without line-end translation, which matters for files
    // with deliberately odd content.
    std::ifstream f(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    out.emplace_back(e.path().filename().string(), ss.str());
  }
  return out;
}

// Reads `json` into an any-typed place, a structure, a list and a map; only crashes,
// hangs and sanitizer reports are failures.
void readEverywhere(std::string_view json) {
  // Each kind of destination takes its own route through the reader, and each starts empty so that
  // an earlier failure can't affect the next.
  cast::Any a;
  (void)read(json, a);
  Record r;
  (void)read(json, r);
  std::vector<Record> list;
  (void)read(json, list);
  std::map<std::string, cast::Any> m;
  (void)read(json, m);
}

using nlohmann::json;
using tamrix::cast::test::bareEnd;
using tamrix::cast::test::endsBare;
using tamrix::cast::test::fromAny;
using tamrix::cast::test::isJSONSpace;
using tamrix::cast::test::show;
using tamrix::cast::test::stringEnd;

// What each destination of readEverywhere makes of `json`: the result and the value written
// back as JSON.
struct Reading {
  const char* destination;
  tamrix::Result<void> result;
  std::string written;
};

template <class T>
Reading readAs(const char* destination, std::string_view doc) {
  T dst;
  auto r = read(doc, dst);
  auto w = cast::ToJSON(dst);
  return {destination, std::move(r), w ? *w : "(not written: " + w.error().message() + ")"};
}

std::vector<Reading> readings(std::string_view doc) {
  std::vector<Reading> out;
  out.push_back(readAs<cast::Any>("any", doc));
  out.push_back(readAs<Record>("structure", doc));
  out.push_back(readAs<std::vector<Record>>("list", doc));
  out.push_back(readAs<std::map<std::string, cast::Any>>("map", doc));
  return out;
}

// Whether `e` is one of the reader's syntax errors as its table gives them: a position given
// as offset() is the one its text ends with, and an error without one is an end of input.
::testing::AssertionResult wellFormedSyntaxError(const tamrix::Error& e) {
  static const std::string_view atEnd[] = {"unterminated string", "unexpected end of object",
                                           "unexpected end of array"};
  if (e.code() != tamrix::ErrorCode::kSyntax) return ::testing::AssertionFailure() << "not syntax: " << e.message();
  if (auto at = e.offset()) {
    if (!e.message().ends_with(fmt::format(" at pos {}", *at)))
      return ::testing::AssertionFailure() << "offset " << *at << " but text \"" << e.message() << "\"";
  } else if (std::find(std::begin(atEnd), std::end(atEnd), e.message()) == std::end(atEnd)) {
    return ::testing::AssertionFailure() << "no offset, text \"" << e.message() << "\"";
  }
  return ::testing::AssertionSuccess();
}

// Whether `r` is the error of a document cut after `cut` bytes: a well-formed syntax error
// at the cut (at or before it when `exact` is false), or one without a position, which the
// reader gives only where the input runs out.
::testing::AssertionResult failsAtCut(const tamrix::Result<void>& r, std::size_t cut, bool exact) {
  if (r) return ::testing::AssertionFailure() << "read without an error";
  if (auto ok = wellFormedSyntaxError(r.error()); !ok) return ok;
  if (auto at = r.error().offset(); at && (exact ? *at != cut : *at > cut))
    return ::testing::AssertionFailure() << "\"" << r.error().message() << "\" for a cut at " << cut;
  return ::testing::AssertionSuccess();
}

// Whether the reader reads `text` into an any-typed place as the model does: the same value,
// or the same error (code, text and offset).
::testing::AssertionResult readsAsModel(std::string_view text) {
  cast::Any a;
  auto r = read(text, a);
  const cast::test::ModelResult m = cast::test::ModelReader(text).document();
  if (r && m.value && fromAny(a) == *m.value) return ::testing::AssertionSuccess();
  if (!r && !m.value && r.error().code() == m.code && r.error().message() == m.message &&
      r.error().offset() == m.offset)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "reader: " << (r ? show(fromAny(a)) : r.error().message())
                                       << "\nmodel:  " << (m.value ? show(*m.value) : m.message);
}

TEST(JSONReaderRobustness, Corpus) {
  auto files = corpus();
  ASSERT_GT(files.size(), 40u);
  for (const auto& [name, data] : files) {
    SCOPED_TRACE(name);
    readEverywhere(data);
    EXPECT_TRUE(readsAsModel(data));
    cast::Any a;
    auto r = read(data, a);
    const bool mustFail = name.starts_with("invalid_unclosed") || name.starts_with("invalid_missing") ||
                          name.starts_with("invalid_deep_arrays") || name.starts_with("invalid_deep_objects") ||
                          name.starts_with("invalid_unterminated");
    if (name.starts_with("valid_")) {
      EXPECT_TRUE(r) << (r ? "" : r.error().message());
    } else if (mustFail) {
      EXPECT_FALSE(r);
    }
  }
}

// Where the first value of the valid document `t` lies, [begin, end), by plain JSON rules;
// begin == end == t.size() when there is none.
struct Extent {
  std::size_t begin = 0, end = 0;
  bool bare = false;  // a number or a word
};

Extent firstValue(std::string_view t) {
  Extent e;
  while (e.begin < t.size() && isJSONSpace(t[e.begin])) ++e.begin;
  e.end = e.begin;
  if (e.begin == t.size()) return e;
  const char c = t[e.begin];
  if (c == '"') {
    e.end = stringEnd(t, e.begin);
  } else if (c != '[' && c != '{') {
    e.bare = true;
    e.end = bareEnd(t, e.begin);
  } else {
    int depth = 0;
    for (std::size_t j = e.begin; j < t.size(); ++j) {
      if (t[j] == '"') {
        j = stringEnd(t, j) - 1;
      } else if (t[j] == '[' || t[j] == '{') {
        ++depth;
      } else if ((t[j] == ']' || t[j] == '}') && --depth == 0) {
        e.end = j + 1;
        break;
      }
    }
  }
  EXPECT_NE(e.end, std::string_view::npos);
  return e;
}

TEST(JSONReaderRobustness, TruncatedAtEveryByte) {
  for (const auto& [name, data] : corpus()) {
    SCOPED_TRACE(name);
    if (data.size() <= 2000) {
      for (std::size_t n = 0; n < data.size(); ++n) {
        const std::string_view cut = std::string_view(data).substr(0, n);
        readEverywhere(cut);
        EXPECT_TRUE(readsAsModel(cut)) << n << " bytes";
      }
    }
    if (!name.starts_with("valid_")) continue;
    // A valid document cut inside its first value is an error found at the cut, in every
    // destination: up to the cut the text is a valid document's, so there is nothing else to
    // object to (a typed destination may give a position before the cut: a time member that
    // starts with "n" but is not null is left unread there). By the reader's contract the other
    // cuts are complete documents: empty input and white space read nothing, input after the
    // first complete value is not looked at, and a bare value ends where the input does ("42"
    // cut to "4" reads 4). A cut after the first value reads as the whole document.
    const Extent value = firstValue(data);
    const std::vector<Reading> whole = readings(data);
    for (std::size_t n = 0; n < data.size(); ++n) {
      const std::string_view cut = std::string_view(data).substr(0, n);
      const bool complete = n <= value.begin || value.bare || n >= value.end;
      const std::vector<Reading> got = readings(cut);
      for (std::size_t d = 0; d < got.size(); ++d) {
        SCOPED_TRACE(fmt::format("{} bytes into {}", n, got[d].destination));
        if (!complete) {
          EXPECT_TRUE(failsAtCut(got[d].result, n, d == 0));
          continue;
        }
        EXPECT_TRUE(got[d].result) << got[d].result.error().message();
        if (n >= value.end) {
          EXPECT_EQ(got[d].written, whole[d].written);
        }
      }
    }
  }
}

// ---- byte flips: what a changed byte may do

// Where a string (with its quotation marks) or a bare value lies in a document: [begin, end).
struct Token {
  std::size_t begin = 0, end = 0;
  bool string = false;
};

// The strings and bare values of the valid JSON text `t`, in order.
std::vector<Token> tokens(std::string_view t) {
  std::vector<Token> out;
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] == '"') {
      out.push_back({i, stringEnd(t, i), true});
    } else if (endsBare(t[i]) || t[i] == '[' || t[i] == '{') {
      ++i;
      continue;
    } else {
      out.push_back({i, bareEnd(t, i), false});
    }
    i = out.back().end;
  }
  return out;
}

const Token* tokenAt(const std::vector<Token>& tokens, std::size_t i) {
  for (const Token& t : tokens)
    if (t.begin <= i && i < t.end) return &t;
  return nullptr;
}

// Whether the byte `i` of `flipped`, changed inside `tok`, leaves the token where it was: a
// string still closes at its own closing mark, a bare value still starts as one and ends
// where it did.
bool keepsExtent(std::string_view flipped, const Token& tok, std::size_t i) {
  if (tok.string) return i != tok.begin && i + 1 != tok.end && stringEnd(flipped, tok.begin) == tok.end;
  const char c = flipped[i];
  return !endsBare(c) && (i != tok.begin || (c != '"' && c != '[' && c != '{'));
}

// `j` with every string value `s` replaced by value(s) and every key `k` by key(k).
template <class Value, class Key>
json mapTexts(const json& j, const Value& value, const Key& key) {
  if (j.is_string()) return value(j.get<std::string>());
  if (j.is_array()) {
    json out = json::array();
    for (const json& e : j) out.push_back(mapTexts(e, value, key));
    return out;
  }
  if (j.is_object()) {
    json out = json::object();
    for (const auto& [k, v] : j.items()) out[key(k)] = mapTexts(v, value, key);
    return out;
  }
  return j;
}

// The meaning of `flipped`, which differs from the valid document `doc` inside `tok` only and
// keeps its extent: that of `doc` with the value (or key) replaced by `alone`, what the flipped
// token reads as on its own.
json meaningWithToken(std::string_view doc, const Token& tok, const cast::Any& alone) {
  const std::string marker = "@flipped@";
  const json with = fromAny(alone);
  return mapTexts(
      json::parse(std::string(doc.substr(0, tok.begin)) + "\"" + marker + "\"" + std::string(doc.substr(tok.end))),
      [&](const std::string& s) { return s == marker ? with : json(s); },
      [&](const std::string& k) { return k == marker ? with.get<std::string>() : k; });
}

// What the reader makes of the text `s` written by the writer: `s` itself, except that in a
// text the writer escapes a byte of, bytes that are not UTF-8 read back as U+FFFD (the
// reader's rule for strings with escapes; a string without any keeps its bytes as they are).
std::string readBackText(const std::string& s) {
  const bool escaped = std::any_of(s.begin(), s.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\';
  });
  if (!escaped) return s;
  std::string out;
  for (std::size_t i = 0, len = 0; i < s.size(); i += len) {
    tamrix::strings::utf8CharAt(s, i, len);
    if (len == 1 && static_cast<unsigned char>(s[i]) >= 0x80) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(s, i, len);
    }
  }
  return out;
}

json readBack(const json& j) {
  return mapTexts(
      j, [](const std::string& s) { return json(readBackText(s)); }, readBackText);
}

// The checks of ByteFlips for the document `doc` (its strings and bare values `toks`) with its
// byte `i` set to `c`.
void checkFlip(const std::string& doc, const std::vector<Token>& toks, std::size_t i, char c) {
  std::string d = doc;
  d[i] = c;
  SCOPED_TRACE(fmt::format("byte {} set to 0x{:02x}: {}", i, static_cast<unsigned char>(c), d));
  readEverywhere(d);
  EXPECT_TRUE(readsAsModel(d));
  cast::Any a;
  auto r = read(d, a);
  const Token* tok = tokenAt(toks, i);
  const bool kept = tok != nullptr && keepsExtent(d, *tok, i);
  if (json strict = json::parse(d, nullptr, false); !strict.is_discarded()) {
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(fromAny(a) == strict) << show(fromAny(a)) << "\nstrict: " << show(strict);
  }
  if (!r) {
    EXPECT_FALSE(kept) << r.error().message();
    EXPECT_TRUE(wellFormedSyntaxError(r.error()));
    if (auto at = r.error().offset()) {
      EXPECT_GE(*at, i) << r.error().message();
    }
    return;
  }
  auto w = cast::ToJSON(a);
  ASSERT_TRUE(w);
  if (kept) {
    cast::Any alone;
    ASSERT_TRUE(read(std::string_view(d).substr(tok->begin, tok->end - tok->begin), alone));
    json want = meaningWithToken(doc, *tok, alone);
    EXPECT_TRUE(fromAny(a) == want) << show(fromAny(a)) << "\nwant: " << show(want);
    EXPECT_NE(w->find(cast::ToJSON(alone).value_or("?")), std::string::npos) << *w;
  }
  cast::Any back;
  ASSERT_TRUE(read(*w, back)) << *w;
  EXPECT_TRUE(fromAny(back) == readBack(fromAny(a))) << *w;
  auto again = cast::ToJSON(back);
  ASSERT_TRUE(again);
  cast::Any backAgain;
  ASSERT_TRUE(read(*again, backAgain)) << *again;
  EXPECT_EQ(cast::ToJSON(backAgain).value_or("(not written)"), *again);
}

TEST(JSONReaderRobustness, ByteFlips) {
  // Every byte of a valid document set in turn to bytes that mean something to the reader,
  // read into an any-typed place; every destination is read for crashes as well. What reads,
  // or the error, is the model's. An error is never placed before the changed byte (up to it
  // the text is the valid document's), and a byte changed inside a string or a bare value that
  // stays where it was never makes one. What reads is the independent JSON library's reading
  // where the text is strict JSON, and where the changed byte stays inside its string or bare
  // value, the valid document's with that one value replaced by its own reading, which the
  // written text then carries. The written text reads back as the same value (but for bytes
  // readBackText names), and that value writes the same text again.
  const std::string doc =
      R"({"userName":"Tom","age":"42","list":[1,2,3],"in":{"k":1,"name":"\u00e9\n"},"extra":{"a":[true,null,1.5]},"created":"2024-03-05"})";
  const std::vector<Token> toks = tokens(doc);
  for (std::size_t i = 0; i < doc.size(); ++i) {
    for (char c : {'\0', '"', '\\', '{', '}', '[', ']', ',', ':', 'n', '\xff'}) checkFlip(doc, toks, i, c);
  }
}

}  // namespace jdt
