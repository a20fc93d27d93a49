// The tolerant JSON reader: typed destinations, any-typed places, error texts and
// positions, and robustness over a corpus of valid, invalid and borderline documents.
#include <fmt/format.h>
#include <gtest/gtest.h>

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
#include "tamrix/cast/time.hpp"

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
  // Elements are written over the existing ones from the front and the tail stays, so three
  // numbers read into five nines give 1, 2, 3, 9, 9. A trailing comma adds one more element with
  // the zero value, as null does.
  const Case cases[] = {
      {"[1,2,3]", {9, 9, 9, 9, 9}, {1, 2, 3, 9, 9}},
      {"[]", {9, 9}, {9, 9}},
      {"[1,]", {}, {1, 0}},
      {"[1,null,\"3\",4.7]", {}, {1, 0, 3, 4}},
      {"5", {8}, {8}},  // a bare number does not fill a list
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
  // The spelling picks the stored type. Whole numbers become int64, while a fraction or an
  // exponent gives a double, even for 7e2. 9223372036854775808 is one above INT64_MAX and stays
  // text, as do malformed numbers such as 12abc and +-4.
  ASSERT_TRUE(read(R"({"a":{"b":[1,"x",true,null,2.5,7e2,12abc,-3,"",false,9223372036854775808,+4,000000000000000000000012,+-4]}})", a));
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
  // null is stored as an empty Any, so it still takes its place in the list and later indexes
  // don't shift.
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

TEST(JSONReader, Strings) {
  struct Case {
    std::string json, want;
  };
  // The pair d83d, de00 joins to 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, four bytes in UTF-8. An
  // unknown escape or a lone surrogate empties the whole text without an error, whereas a raw
  // invalid byte passes through unchanged.
  const Case cases[] = {
      {R"("x\/y")", "x/y"},
      {R"("\u00e9")", "\xC3\xA9"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\q")", ""},
      {R"("\uD83D")", ""},
      {"\"\xFF\"", "\xFF"},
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
  // Each thread writes only its own element, so no lock is needed; the totals are read after all
  // threads are joined.
  std::vector<int> good(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &good] {
      for (int i = 0; i < 500; ++i) {
        Record r;
        // Doubled braces are literal ones to fmt. With t = 2 and i = 3 the text is
        // {"userName":"t2","in":{"k":3}}, so a value leaking in from another thread would show as
        // a mismatch.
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

TEST(JSONReaderRobustness, Corpus) {
  auto files = corpus();
  // Without this lower bound an empty data directory would let the test pass with nothing checked.
  ASSERT_GT(files.size(), 40u);
  for (const auto& [name, data] : files) {
    SCOPED_TRACE(name);
    readEverywhere(data);
    cast::Any a;
    auto r = read(data, a);
    // The file name carries the expectation. Since the reader is tolerant, an invalid_ file
    // outside these groups may succeed or fail and only has to be survived.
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

TEST(JSONReaderRobustness, TruncatedAtEveryByte) {
  for (const auto& [name, data] : corpus()) {
    // The work grows with the square of the size: a file of 2000 bytes already means 2000
    // prefixes, each read into four destinations.
    if (data.size() > 2000) continue;
    for (std::size_t n = 0; n < data.size(); ++n) readEverywhere(std::string_view(data).substr(0, n));
  }
}

TEST(JSONReaderRobustness, ByteFlips) {
  const std::string doc =
      R"({"userName":"Tom","age":"42","list":[1,2,3],"in":{"k":1,"name":"\u00e9\n"},"extra":{"a":[true,null,1.5]},"created":"2024-03-05"})";
  for (std::size_t i = 0; i < doc.size(); ++i) {
    // These bytes are the ones most likely to change the reader's path: structural characters,
    // quote and backslash, the first letter of null, a zero byte and one that is never valid in
    // UTF-8.
    for (char c : {'\0', '"', '\\', '{', '}', '[', ']', ',', ':', 'n', '\xff'}) {
      // Each change starts from a fresh copy, so exactly one position is altered at a time.
      std::string d = doc;
      d[i] = c;
      readEverywhere(d);
    }
  }
}

}  // namespace jdt
