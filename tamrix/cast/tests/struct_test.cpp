// Structural conversions: maps, structures, lists and functions into one another, the field
// map and its key matching.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tamrix/cast/cast.hpp"

namespace tamrix::cast::testing {

using namespace std::string_literals;
using namespace tamrix::cast::detail;
using AnyMap = std::map<std::string, Any>;

// Checks how values are converted between maps, structures, lists, functions and JSON texts.
// Source and destination are wrapped by valueOf and placeOf for performRecursiveTo, which fills an
// existing object, while To<T> returns a new one. The first tests look at the field map that
// getDecoderFieldMap builds for a type and that matchField searches; the later ones rely on the
// same matching when a map fills a structure. The final test converts from sixteen threads, using
// types registered for it alone.
struct Person {
  std::string UserName;
  std::int64_t Age = 0;
  std::string UserID;
  std::string Secret;
  std::string Code;
  double Score = 0;
  std::string hidden;
};
TAMRIX_CAST_STRUCT(Person, TAMRIX_FIELD(UserName), TAMRIX_FIELD(Age), TAMRIX_FIELD(UserID, R"(json:"uid")"),
                   TAMRIX_FIELD(Secret, R"(json:"-")"), TAMRIX_FIELD(Code, R"(json:"uid2,format=x" other:"y")"),
                   TAMRIX_FIELD(Score), TAMRIX_HIDDEN(hidden))

struct Event {
  std::int64_t ID = 0;
  Time Created;
  std::shared_ptr<Time> Updated;
  Time Day;
  int Parsed = 0;
  // Supplies the value of Created in place of the usual time conversion. The source is first
  // converted to the parameter type, so the text "1700000000" arrives here as an integer.
  Time ParseCreated(std::int64_t unix) const { return Time::Unix(unix); }
  // Stores the length of the source's text, so a test can tell the parser's result from a plain
  // conversion. Only the first half of the pair goes into the field.
  std::pair<int, bool> ParseParsed(const std::string& s) { return {static_cast<int>(s.size()), true}; }
};
TAMRIX_CAST_STRUCT(Event, TAMRIX_FIELD(ID), TAMRIX_FIELD(Created), TAMRIX_FIELD(Updated),
                   TAMRIX_FIELD(Day, R"(json:"day,format=%d/%m/%Y")"), TAMRIX_FIELD(Parsed))

struct Inner {
  std::string City;
  int Zip = 0;
};
TAMRIX_CAST_STRUCT(Inner, TAMRIX_FIELD(City), TAMRIX_FIELD(Zip))

struct Base {
  std::string Kind;
};
TAMRIX_CAST_STRUCT(Base, TAMRIX_FIELD(Kind))

struct Outer : Base {
  std::string Name;
  Inner Home;
  std::shared_ptr<Inner> Extra;
};
TAMRIX_CAST_STRUCT(Outer, TAMRIX_BASE(Base), TAMRIX_FIELD(Name), TAMRIX_EMBED(Home), TAMRIX_EMBED(Extra))

struct Flat {
  std::string Kind;
  std::string Name;
  std::string City;
  int Zip = 0;
};
TAMRIX_CAST_STRUCT(Flat, TAMRIX_FIELD(Kind), TAMRIX_FIELD(Name), TAMRIX_FIELD(City), TAMRIX_FIELD(Zip))

struct Node {
  int Value = 0;
  std::shared_ptr<Node> Next;
  std::vector<std::shared_ptr<Node>> Kids;
};
TAMRIX_CAST_STRUCT(Node, TAMRIX_FIELD(Value), TAMRIX_FIELD(Next), TAMRIX_FIELD(Kids))

struct SelfDecoding {
  std::string got;
  // Keeps the bytes exactly as they arrive, so a test can see what a type that decodes itself is
  // given.
  Result<void> UnmarshalJSON(std::span<const std::uint8_t> b) {
    got.assign(b.begin(), b.end());
    return {};
  }
};

TEST(FieldMap, MatchField) {
  const DecoderStructDescriptor& d = getDecoderFieldMap(typeOf<Person>());
  EXPECT_EQ(&d, &getDecoderFieldMap(typeOf<Person>()));  // built once
  struct Case {
    std::string key;
    int index;  // -1: no match
  };
  const Case cases[] = {
      {"UserName", 0}, {"user_name", 0}, {"USERNAME", 0}, {"user-name", 0}, {"Age", 1},    {"AGE", 1},
      {"uid", 2},      {"UserID", 2},    {"user_id", 2},  {"USERID", 2},    {"userId", 2}, {"Uid", -1},
      {"Secret", -1},  {"secret", -1},   {"uid2", 4},     {"hidden", -1},   {"nope", -1},  {"", -1},
  };
  for (const Case& c : cases) {
    const DecoderFieldDescriptor* f = matchField(c.key, d);
    EXPECT_EQ(f ? f->index : -1, c.index) << c.key;
  }
  const DecoderFieldDescriptor* code = matchField("uid2", d);
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->timeFormat, "x");
  EXPECT_FALSE(code->isTime);

  const DecoderStructDescriptor& e = getDecoderFieldMap(typeOf<Event>());
  EXPECT_TRUE(matchField("created", e)->isTime);
  EXPECT_TRUE(matchField("updated", e)->isTime);  // a reference to a time counts
  EXPECT_EQ(matchField("created", e)->timeFormat, kDefaultTimeLayout);
  EXPECT_EQ(matchField("day", e)->timeFormat, "%d/%m/%Y");
}

struct Tagged {
  std::string Nick;
  std::string Plain;
  std::string Dash;
  Time When;
  std::string First;
  std::string Second;
  std::string Other;
};
// The tag "-," names the field "-" instead of hiding it. In When's tag the first part is the name,
// even though it looks like an option, so "format=%Y" becomes a key.
TAMRIX_CAST_STRUCT(Tagged, TAMRIX_FIELD(Nick, R"(json:"nick,omitempty")"), TAMRIX_FIELD(Plain, R"(json:",omitempty")"),
                   TAMRIX_FIELD(Dash, R"(json:"-,")"), TAMRIX_FIELD(When, R"(json:"format=%Y,when,format=%d.%m.%Y")"),
                   TAMRIX_FIELD(First, R"(json:"dup")"), TAMRIX_FIELD(Second, R"(json:"dup")"),
                   TAMRIX_FIELD(Other, R"(json:"Second")"))

TEST(FieldMap, TagOptions) {
  const DecoderStructDescriptor& d = getDecoderFieldMap(typeOf<Tagged>());
  struct Case {
    std::string key;
    int index;  // -1: no match
  };
  const Case cases[] = {
      {"nick", 0},
      {"Nick", 0},
      {"omitempty", -1},
      {"Plain", 1},
      {"plain", 1},
      {"-", 2},
      {"dash", 2},
      {"when", 3},
      {"format=%Y", 3},
      // a later field that registers the same text replaces the earlier one
      {"dup", 5},
      {"Second", 6},
      // the loose match still uses the declared names
      {"first", 4},
      {"second", 5},
      {"other", 6},
  };
  for (const Case& c : cases) {
    const DecoderFieldDescriptor* f = matchField(c.key, d);
    EXPECT_EQ(f ? f->index : -1, c.index) << c.key;
  }
  EXPECT_EQ(matchField("when", d)->timeFormat, "%d.%m.%Y");  // the later "format=" wins
  EXPECT_EQ(d.fields.size(), 7u);
}

// Names that share their first and last eight bytes and names of every length class; and two
// names whose bytes and lengths mix to the same word, so that no perfect hash parts them.
struct LongNames {
  int VeryLongAAAAFieldNameEnd = 0;
  int VeryLongBBBBFieldNameEnd = 0;
  int Created_At = 0;  // NOLINT(readability-identifier-naming): the name is a key under test
  int Created_By = 0;  // NOLINT(readability-identifier-naming): the name is a key under test
  int X = 0;
  int abcdefg = 0;
};
TAMRIX_CAST_STRUCT(LongNames, TAMRIX_FIELD(VeryLongAAAAFieldNameEnd), TAMRIX_FIELD(VeryLongBBBBFieldNameEnd),
                   TAMRIX_FIELD(Created_At), TAMRIX_FIELD(Created_By), TAMRIX_FIELD(X, R"(json:"xy")"),
                   TAMRIX_FIELD(abcdefg))
struct Unmixed {
  int abcdefg = 0;
  int Other = 0;
};
TAMRIX_CAST_STRUCT(Unmixed, TAMRIX_FIELD(abcdefg), TAMRIX_FIELD(Other, "json:\"nbcdefg\x0f\""))

TEST(FieldMap, ExactKeysOfEveryShape) {
  EXPECT_NE(getDecoderFieldMap(typeOf<LongNames>()).hashMul, 0u);
  EXPECT_EQ(getDecoderFieldMap(typeOf<Unmixed>()).hashMul, 0u);  // looked up in exactMatches
  for (const Type* t : {typeOf<LongNames>(), typeOf<Unmixed>()}) {
    const DecoderStructDescriptor& d = getDecoderFieldMap(t);
    auto field = [&](std::string_view key) {
      const DecoderFieldDescriptor* f = matchField(key, d);
      return f ? f->field : nullptr;
    };
    for (const DecoderFieldDescriptor& f : d.fields) {
      EXPECT_EQ(field(f.field->name), f.field) << f.field->name;
      std::string longer = std::string(f.field->name) + "!";
      EXPECT_EQ(field(longer), f.field) << longer;  // loosely, by the normalized name
    }
    EXPECT_EQ(field("abcdefgh"), nullptr);
    EXPECT_EQ(field(""), nullptr);
  }
  const DecoderStructDescriptor& l = getDecoderFieldMap(typeOf<LongNames>());
  EXPECT_EQ(matchField("VeryLongCCCCFieldNameEnd", l), nullptr);
  EXPECT_EQ(matchField("xy", l)->index, 4);
  const DecoderStructDescriptor& u = getDecoderFieldMap(typeOf<Unmixed>());
  EXPECT_EQ(matchField("nbcdefg\x0f", u)->index, 1);

  // the direct copy into the same fields
  auto v = To<LongNames>(std::map<std::string, int>{{"VeryLongAAAAFieldNameEnd", 1},
                                                    {"VeryLongBBBBFieldNameEnd", 2},
                                                    {"Created_At", 3},
                                                    {"Created_By", 4},
                                                    {"xy", 5},
                                                    {"abcdefg", 6}});
  EXPECT_EQ(std::vector<int>({v.VeryLongAAAAFieldNameEnd, v.VeryLongBBBBFieldNameEnd, v.Created_At, v.Created_By, v.X,
                              v.abcdefg}),
            std::vector<int>({1, 2, 3, 4, 5, 6}));
  auto w = To<Unmixed>(std::map<std::string, int>{{"nbcdefg\x0f", 7}, {"abcdefg", 6}});
  EXPECT_EQ(w.Other, 7);
  EXPECT_EQ(w.abcdefg, 6);
}

TEST(FieldMap, Normalize) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"User_Name", "username"},
      {"user-name", "username"},
      {"USERNAME", "username"},
      {"名字", "名字"},
      {"Ünïcode.Key 2", "ünïcodekey2"},
      {"a\xff"
       "b",
       "ab"},
      {"ΣΑΣ", "σασ"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalizeKey(c.in), c.want) << c.in;
    EXPECT_TRUE(normalizeEqual(c.in, c.want)) << c.in;
    EXPECT_FALSE(normalizeEqual(c.in, c.want + "x")) << c.in;
  }
  EXPECT_FALSE(normalizeEqual("usernam", "username"));
  EXPECT_FALSE(normalizeEqual("usernamex", "username"));
}

TEST(FieldMap, GetLowerName) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {{"Name", "name"}, {"UserID", "userID"}, {"ID", "ID"}, {"X", "X"},
                        {"name", "name"}, {"Ärger", "Ärger"},   {"", ""},     {"A1b", "a1b"}};
  for (const Case& c : cases) EXPECT_EQ(GetLowerName(c.in), c.want) << c.in;
}

TEST(MapToStruct, LooseKeysTagsAndUnmatchedKeys) {
  AnyMap src{{"user_name", "Tom"}, {"AGE", "42"},    {"uid", 7},     {"Secret", "s"},
             {"nothing", 1},       {"score", "2.5"}, {"hidden", "h"}};
  Person p;
  p.Secret = "keep";
  p.hidden = "keep";
  performRecursiveTo(valueOf(src), placeOf(p));
  EXPECT_EQ(p.UserName, "Tom");
  EXPECT_EQ(p.Age, 42);
  EXPECT_EQ(p.UserID, "7");
  EXPECT_EQ(p.Secret, "keep");  // "-": never filled, not even by its declared name
  EXPECT_EQ(p.hidden, "keep");  // non-public
  EXPECT_EQ(p.Score, 2.5);

  // other fields keep their values; keys of any type go through their text
  std::map<Any, Any> more{{Any("Age"), Any(43)}};
  performRecursiveTo(valueOf(more), placeOf(p));
  EXPECT_EQ(p.Age, 43);
  EXPECT_EQ(p.UserName, "Tom");
  std::unordered_map<int, std::string> numeric{{1, "x"}};
  performRecursiveTo(valueOf(numeric), placeOf(p));
  EXPECT_EQ(p.UserName, "Tom");
}

struct Numbers {
  std::int32_t Base32 = 0;
  // EveryKind's defaulted comparison also compares its base, so it would be deleted without this
  // one.
  bool operator==(const Numbers&) const = default;
};
TAMRIX_CAST_STRUCT(Numbers, TAMRIX_FIELD(Base32))

// Every built-in scalar width and texts, behind a base class so that no field starts the object.
struct EveryKind : Numbers {
  std::int8_t I8 = 0;
  std::uint16_t U16 = 0;
  std::int32_t I32 = 0;
  std::uint64_t U64 = 0;
  float F32 = 0;
  double F64 = 0;
  bool Flag = false;
  char Letter = 0;
  std::string Text;
  std::string Other;
  int Parsed = 0;
  std::string hidden;
  // Multiplies by ten so that no ordinary conversion gives the same number: "abc" must become 30.
  int ParseParsed(const std::string& s) { return static_cast<int>(s.size()) * 10; }
  bool operator==(const EveryKind&) const = default;
};
TAMRIX_CAST_STRUCT(EveryKind, TAMRIX_BASE(Numbers), TAMRIX_FIELD(I8), TAMRIX_FIELD(U16, R"(json:"u16")"),
                   TAMRIX_FIELD(I32), TAMRIX_FIELD(U64), TAMRIX_FIELD(F32), TAMRIX_FIELD(F64), TAMRIX_FIELD(Flag),
                   TAMRIX_FIELD(Letter), TAMRIX_FIELD(Text, R"(json:"text")"), TAMRIX_FIELD(Other),
                   TAMRIX_FIELD(Parsed), TAMRIX_HIDDEN(hidden))

// To<T>(map) copies values of exactly a field's type straight into the field; whatever the
// values, it must give what the general conversion gives.
TEST(MapToStruct, DirectCopiesMatchTheGeneralConversion) {
  auto general = [](const auto& src) {
    EveryKind e;
    performRecursiveTo(valueOf(src), placeOf(e));
    return e;
  };
  std::vector<AnyMap> cases = {
      {{"I8", std::int8_t{-5}},
       {"u16", std::uint16_t{65535}},
       {"I32", std::int32_t{-70000}},
       {"U64", std::uint64_t{18446744073709551615ull}},
       {"F32", 1.5f},
       {"F64", -0.25},
       {"Flag", true},
       {"Letter", 'x'},
       {"text", "t"s},
       {"Other", "o"s},
       {"Base32", std::int32_t{32}},
       {"Numbers", AnyMap{}}},
      // values of other types than the fields': converted
      {{"I8", std::int64_t{300}},
       {"u16", "12"s},
       {"I32", 2.9},
       {"U64", -1},
       {"F32", std::int64_t{3}},
       {"F64", "1e3"s},
       {"Flag", "T"s},
       {"text", std::int64_t{12}},
       {"Other", 1.5}},
      // keys that match only loosely, tags only exactly, a field parser, a non-public field
      {{"i_8", std::int8_t{4}},
       {"U16", std::uint16_t{9}},
       {"TEXT", "loose"s},
       {"Parsed", "abc"s},
       {"hidden", "h"s},
       {"flag", true}},
      // several keys for one field: the last in the map's order decides
      {{"Text", "declared"s}, {"text", "tag"s}, {"t_e_x_t", "loose"s}},
      {},
  };
  std::string grow;
  for (int n = 0; n <= 40; ++n) {
    cases.push_back({{"text", grow}, {"Other", grow + grow}});
    grow += static_cast<char>('a' + n % 26);
  }
  for (const AnyMap& src : cases) {
    const EveryKind direct = To<EveryKind>(src);
    EXPECT_EQ(direct, general(src)) << ToJSON(src).value_or("?");
    const std::unordered_map<std::string, Any> hashed(src.begin(), src.end());
    if (src.size() < 2) {
      EXPECT_EQ(To<EveryKind>(hashed), direct);  // (one order only)
    }
    EXPECT_EQ(To<EveryKind>(hashed), general(hashed));
  }
  // maps of a single value type take the same path
  const std::map<std::string, std::string> texts{{"text", "a text longer than sixteen bytes"}, {"I32", "7"}};
  EXPECT_EQ(To<EveryKind>(texts), general(texts));
  const std::map<std::string, double> floats{{"F64", 2.5}, {"F32", 0.1}, {"Base32", 3.9}};
  EXPECT_EQ(To<EveryKind>(floats), general(floats));
}

// The key words read without branching on the length ignore whatever the text's buffer holds
// past its end: texts cut short keep their old bytes there, small or on the heap.
TEST(MapToStruct, KeyWordsIgnoreBytesPastTheEnd) {
  const std::string longText = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH";
  for (std::size_t n = 0; n <= 40; ++n) {
    for (const std::size_t from : {n, std::size_t{15}, longText.size()}) {
      std::string key = longText.substr(0, std::max(n, from));
      key.resize(n);
      const KeyWords words = keyWordsOfText(key);
      EXPECT_EQ(words.head, keyHead(key)) << n << " bytes cut from " << from;
      EXPECT_EQ(words.tail, keyTail(key)) << n << " bytes cut from " << from;
    }
  }
  // a key moved into the map with its old bytes behind it matches only by its own bytes
  for (const auto& [stored, cutFrom] : {std::pair{"text"s, "textXXXXXXXXXXXXXXXXXXXX"s},
                                        {"tex"s, "text"s},
                                        {"tex"s, "textXXXXXXXXXXXXXXXXXXXX"s},
                                        {"Other"s, "OtherX"s}}) {
    std::string key = cutFrom;
    key.resize(stored.size());
    AnyMap src;
    src.emplace(std::move(key), "value"s);
    const EveryKind got = To<EveryKind>(src);
    EXPECT_EQ(got.Text, stored == "text" ? "value" : "") << stored << " cut from " << cutFrom;
    EXPECT_EQ(got.Other, stored == "Other" ? "value" : "") << stored << " cut from " << cutFrom;
  }
}

// The inline walk of a std::map visits every entry once, in the map's order, whatever the
// shape of its tree (insertions in rising, falling and scattered order, then erasures).
TEST(MapToStruct, EntriesWalkedInMapOrder) {
  for (int n = 0; n <= 70; ++n) {
    for (int order = 0; order < 3; ++order) {
      std::map<std::string, int> m;
      for (int i = 0; i < n; ++i) {
        // Since 37 is prime, i * 37 mod n reaches each number below n once and scatters the
        // insertions. The exception is n = 37, where each k is 0 and the map gets a single entry.
        const int k = order == 0 ? i : order == 1 ? n - 1 - i : (i * 37) % n;
        m[std::to_string(1000 + k)] = k;
      }
      // Erasing reshapes the tree after it was built. A key that is already gone is ignored by
      // erase, so repeated picks do no harm.
      for (int i = 0; i < n; i += 3 + order) m.erase(std::to_string(1000 + (i * 11) % n));
      std::vector<std::pair<std::string, int>> walked, want(m.begin(), m.end());
      forEachEntry(m, [&](const std::string& k, int v) { walked.emplace_back(k, v); });
      EXPECT_EQ(walked, want) << n << " entries, order " << order;
    }
  }
  const std::unordered_map<std::string, int> hashed{{"a", 1}, {"b", 2}};
  // The order of a hashed map is unspecified, so the expected order is taken from the iterators of
  // the same map.
  std::vector<std::pair<std::string, int>> walked, want(hashed.begin(), hashed.end());
  forEachEntry(hashed, [&](const std::string& k, int v) { walked.emplace_back(k, v); });
  EXPECT_EQ(walked, want);
}

TEST(MapToStruct, CopyTextIntoAnyDestination) {
  std::vector<std::string> texts;
  std::string grow;
  for (int n = 0; n <= 40; ++n) {
    texts.push_back(grow);
    grow += static_cast<char>('A' + n % 26);
  }
  // texts cut short, their old bytes left behind the end (in the small buffer, on the heap)
  for (const std::size_t n : {0, 1, 7, 8, 14, 15, 16}) {
    for (const std::size_t from : {15, 40}) {
      if (n > from) continue;
      std::string cut(from, '#');
      cut.resize(n);
      texts.push_back(cut);
    }
  }
  for (const std::string& src : texts) {
    for (const std::string& before : texts) {
      for (const std::size_t room : {0, 64}) {
        std::string dst = before;
        dst.reserve(room);
        copyText(dst, src);
        EXPECT_EQ(dst, src) << "from " << before.size() << " to " << src.size() << ", room " << room;
      }
    }
  }
  std::string self = "itself";
  copyText(self, self);
  EXPECT_EQ(self, "itself");
}

TEST(MapToStruct, TimesAndFieldParsers) {
  // Each entry takes another route: text to integer, ParseCreated, a newly created Time behind a
  // reference, a date read with the field's own format, and ParseParsed.
  AnyMap src{{"ID", "9"},
             {"Created", std::to_string(1700000000)},
             {"Updated", 1700000000},
             {"day", "05/03/2024"},
             {"parsed", 12345}};
  Event e = To<Event>(src);
  EXPECT_EQ(e.ID, 9);
  EXPECT_EQ(e.Created.UnixSeconds(), 1700000000);  // through ParseCreated
  ASSERT_TRUE(e.Updated);
  EXPECT_EQ(e.Updated->UnixSeconds(), 1700000000);
  Time day = e.Day.In(absl::UTCTimeZone());
  // The text has a date but no zone, so it is read as midnight in the default zone. It must be
  // compared in that zone, since in UTC it could fall on another day.
  EXPECT_EQ(e.Day.In(DefaultTimeZone()).Civil(), absl::CivilSecond(2024, 3, 5, 0, 0, 0)) << day.Format();
  EXPECT_EQ(e.Parsed, 5);  // the parser's first result: the length of "12345"

  // a time field refers to a new time value each time
  auto old = e.Updated;
  performRecursiveTo(valueOf(AnyMap{{"updated", 1600000000}}), placeOf(e));
  EXPECT_EQ(old->UnixSeconds(), 1700000000);
  EXPECT_EQ(e.Updated->UnixSeconds(), 1600000000);
}

TEST(StructToMap, LowerNamesAndEmbeddedFlattened) {
  Person p{"Tom", 42, "u1", "s", "c", 1.5, "h"};
  auto m = To<std::map<std::string, std::string>>(p);
  EXPECT_EQ(
      m, (std::map<std::string, std::string>{
             {"userName", "Tom"}, {"age", "42"}, {"userID", "u1"}, {"secret", "s"}, {"code", "c"}, {"score", "1.5"}}));

  Outer o;
  o.Kind = "k";
  o.Name = "n";
  o.Home = {"Paris", 75};
  auto flat = To<AnyMap>(o);
  EXPECT_EQ(flat.size(), 4u) << String(flat);  // the empty embedded reference gives nothing
  EXPECT_EQ(String(flat.at("kind")), "k");
  EXPECT_EQ(String(flat.at("city")), "Paris");
  EXPECT_EQ(Int64(flat.at("zip")), 75);

  o.Extra = std::make_shared<Inner>(Inner{"Rome", 0});
  flat = To<AnyMap>(o);
  EXPECT_EQ(String(flat.at("city")), "Rome");  // the later embedded field wins

  // a map destination merges: entries with other keys remain
  std::map<std::string, int> dst{{"other", 1}, {"age", 5}};
  performRecursiveTo(valueOf(p), placeOf(dst));
  EXPECT_EQ(dst.at("other"), 1);
  EXPECT_EQ(dst.at("age"), 42);
}

TEST(StructToStruct, EmbeddedFieldsMatchAsOwn) {
  Outer o;
  o.Kind = "k";
  o.Name = "n";
  o.Home = {"Paris", 75};
  Flat f = To<Flat>(o);
  EXPECT_EQ(f.Kind, "k");
  EXPECT_EQ(f.Name, "n");
  EXPECT_EQ(f.City, "Paris");
  EXPECT_EQ(f.Zip, 75);

  // and back: the flat fields find only same-named fields of Outer
  Outer back = To<Outer>(Flat{"a", "b", "c", 1});
  EXPECT_EQ(back.Name, "b");
  EXPECT_EQ(back.Home.City, "");
}

TEST(MapToMap, KeysAndValuesConvertedAndMerged) {
  std::map<std::string, std::string> src{{"1", "10"}, {"2", "x"}};
  std::unordered_map<int, int> dst{{3, 30}, {1, 99}};
  performRecursiveTo(valueOf(src), placeOf(dst));
  // Key 1 is overwritten with 10, key 3 stays because the source lacks it, and "x" is not a number
  // and becomes 0.
  EXPECT_EQ(dst, (std::unordered_map<int, int>{{1, 10}, {2, 0}, {3, 30}}));

  // nested maps merge into the existing value under the key
  std::map<std::string, std::map<std::string, int>> nested{{"a", {{"x", 1}}}};
  performRecursiveTo(valueOf(std::map<std::string, AnyMap>{{"a", {{"y", 2}}}}), placeOf(nested));
  EXPECT_EQ(nested.at("a"), (std::map<std::string, int>{{"x", 1}, {"y", 2}}));
}

TEST(SliceToMap, AlternatingKeysAndValues) {
  // Elements are taken in pairs, key before value. The odd last element "b" has no partner, so it
  // becomes a key with a zero value.
  auto m = To<std::map<std::string, int>>(std::vector<Any>{"a", 1, "b"});
  EXPECT_EQ(m, (std::map<std::string, int>{{"a", 1}, {"b", 0}}));
  auto n = To<std::map<int, std::string>>(std::array<int, 4>{1, 2, 3, 4});
  EXPECT_EQ(n, (std::map<int, std::string>{{1, "2"}, {3, "4"}}));
}

TEST(FunctionWrapper, ConvertsArgumentsAndResults) {
  std::function<int(int)> twice = [](int x) { return x * 2; };
  auto f = To<std::function<std::string(std::string, std::string)>>(twice);
  ASSERT_TRUE(f);
  EXPECT_EQ(f("21", "ignored"), "42");
  EXPECT_EQ(f("x", ""), "0");

  // a missing argument is a zero value; missing results are zero too
  auto g = To<std::function<std::tuple<double, std::string>()>>(twice);
  EXPECT_EQ(g(), std::make_tuple(0.0, ""s));

  std::function<std::tuple<int, std::string>(double)> two = [](double d) {
    return std::make_tuple(static_cast<int>(d), "r"s);
  };
  auto h = To<std::function<std::string(int)>>(two);
  EXPECT_EQ(h(7), "7");

  int calls = 0;
  std::function<void(std::string)> sink = [&](const std::string& s) { calls += static_cast<int>(s.size()); };
  auto k = To<std::function<void(int)>>(sink);
  k(123);
  EXPECT_EQ(calls, 3);
  // a non-function source leaves the destination empty
  EXPECT_FALSE(To<std::function<void()>>(5));
}

TEST(Dispatch, TextsAndJSON) {
  // a text destination gets the JSON of composite values
  EXPECT_EQ(To<std::string>(std::map<std::string, int>{{"a", 1}}), R"({"a":1})");
  EXPECT_EQ(To<std::string>(std::shared_ptr<int>()), "null");
  Time t = Time::Unix(1700000000).In(DefaultTimeZone());
  // A time is written as JSON, so even a plain text destination gets it inside quotes.
  EXPECT_EQ(To<std::string>(t), "\"" + t.Format() + "\"");
  // lists and structures read JSON texts
  EXPECT_EQ(To<std::vector<int>>("[1,2]"s), (std::vector<int>{1, 2}));
  EXPECT_EQ(To<Person>(R"({"user_name":"Tom","AGE":"42"})"s).Age, 42);
  EXPECT_EQ((To<std::map<std::string, int>>(R"({"a":3})"s)), (std::map<std::string, int>{{"a", 3}}));
  // A byte list counts as a text destination: the list {1} gives the three characters of its JSON,
  // not one byte with the value 1.
  EXPECT_EQ(To<std::vector<std::uint8_t>>(std::vector<int>{1}), (std::vector<std::uint8_t>{'[', '1', ']'}));
  // a self-decoding destination gets the bytes
  EXPECT_EQ(To<SelfDecoding>("abc"s).got, "abc");
  // Texts are passed on as they are, even "abc", which is not JSON, while other sources are
  // encoded as JSON first.
  EXPECT_EQ(To<SelfDecoding>(AnyMap{{"k", 1}}).got, R"({"k":1})");
  EXPECT_EQ(To<SelfDecoding>(""s).got, "");
}

TEST(Dispatch, SelfReferencesStop) {
  auto n = std::make_shared<Node>();
  n->Value = 1;
  n->Next = n;
  // The node now refers to itself three times, so both a single reference and a list of references
  // have to cut the cycle.
  n->Kids = {n, n};
  Node copy = To<Node>(*n);
  EXPECT_EQ(copy.Value, 1);
  // the cycle is cut where it closes: the reference gets a zero value
  ASSERT_TRUE(copy.Next);
  EXPECT_EQ(copy.Next->Value, 0);
  EXPECT_FALSE(copy.Next->Next);
  ASSERT_EQ(copy.Kids.size(), 2u);
  EXPECT_EQ(copy.Kids[1]->Value, 0);
  auto m = To<AnyMap>(*n);
  EXPECT_EQ(m.size(), 3u);
  EXPECT_FALSE(String(*n).empty());
  // The node owns itself through Next and Kids, so both must be cleared for it to be freed.
  n->Next.reset();
  n->Kids.clear();

  // a deep chain is cut at the depth limit instead of overflowing the stack
  auto head = std::make_shared<Node>();
  Node* tail = head.get();
  for (int i = 0; i < 100000; ++i) {
    tail->Next = std::make_shared<Node>();
    tail = tail->Next.get();
  }
  Node deep = To<Node>(*head);
  int depth = 0;
  for (Node* p = &deep; p->Next; p = p->Next.get()) ++depth;
  EXPECT_GT(depth, 10);
  // The copy ends before the limit, without an error, although the source has 100000 links. The
  // exact length is left open; the test only asks for more than 10.
  EXPECT_LT(depth, kMaxConversionDepth);
  // free the chain without deep recursion in the destructors
  auto unlink = [](std::shared_ptr<Node> p) {
    while (p) p = std::exchange(p->Next, nullptr);
  };
  unlink(std::move(head));
  unlink(std::move(deep.Next));
}

// Types whose field maps are first built while many threads convert.
template <int N>
struct Wide {
  std::string UserName;
  std::int64_t Count = 0;
  double Ratio = 0;
  std::vector<int> List;
};
// Each Wide<N> is a type of its own and needs its own registration, so a new N used in roundTrip
// must also be added to the list below.
#define WIDE(N) \
  TAMRIX_CAST_STRUCT(Wide<N>, TAMRIX_FIELD(UserName), TAMRIX_FIELD(Count), TAMRIX_FIELD(Ratio), TAMRIX_FIELD(List))
WIDE(0)
WIDE(1)
WIDE(2)
WIDE(3)

template <int N>
bool roundTrip(int i) {
  AnyMap src{{"user_name", "u" + std::to_string(i)},
             {"COUNT", std::to_string(i)},
             {"ratio", i / 2.0},
             {"list", "1,2," + std::to_string(i)}};
  auto w = To<Wide<N>>(src);
  auto back = To<AnyMap>(w);
  return w.UserName == "u" + std::to_string(i) && w.Count == i && w.Ratio == i / 2.0 && w.List.size() == 3 &&
         w.List[2] == i && Int64(back.at("count")) == i && To<std::uint8_t>("0xAB"s) == 171;
}

TEST(Concurrency, SixteenThreadsConvert) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  threads.reserve(16);
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 300; ++i) {
        bool ok = true;
        switch ((t + i) % 4) {
          case 0: ok = roundTrip<0>(i); break;
          case 1: ok = roundTrip<1>(i); break;
          case 2: ok = roundTrip<2>(i); break;
          default: ok = roundTrip<3>(i); break;
        }
        if (!ok) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace tamrix::cast::testing
