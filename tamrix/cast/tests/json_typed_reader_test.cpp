// The reader's typed paths (plain std::vector lists of built-in scalars and texts, maps keyed
// by std::string, structure members met in field order) give what the general path gives:
// the same values and the same errors, read for read.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tamrix/cast/cast.hpp"
#include "tamrix/cast/detail/json_decoder.hpp"
#include "tamrix/cast/json_decoder.hpp"

namespace jtr {

namespace cast = tamrix::cast;

// An allocator of its own makes a list type that the reader takes through its general path.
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

// A distinct text type as map key: the general path for maps.
struct Key : std::string {
  using std::string::string;
};
TAMRIX_CAST_TEXT(Key)

template <class T>
std::string outcome(std::string_view json, T& dst) {
  auto r = cast::detail::fastUnmarshalJSONBytes(json, cast::placeOf(dst));
  return r ? std::string("ok") : r.error().message();
}

// Lists: each document is read into a list of E that starts as {7, 7, 7, 7} (so that what is
// kept and what is overwritten shows), once on each path.
const char* const kListDocs[] = {
    "[1,2,3]",
    "[]",
    " [ 1 , -2 ,\t3 ] ",
    "[1,]",
    "[,1]",
    R"([1,"2",3.7,null,true,false,"x",-5,1e2,"0x1F","1e3"])",
    "[-0,007,+5,-,1-2,12abc,0x10,.5,5.,-.5]",
    "[127,128,255,256,-129,32767,32768,65535,65536,2147483647,2147483648,4294967296]",
    "[9223372036854775807,9223372036854775808,-9223372036854775808,-9223372036854775809]",
    "[18446744073709551615,18446744073709551616,99999999999999999999,1234567890123456789012]",
    "[1.5,-2.25,3e-2,1E3,-0.0,1.7976931348623157e308,1e309,4.9e-324,0.1]",
    "[inf,-inf,nan,NaN,Infinity,yes,t,TRUE,1,0]",
    "[[1,2],{\"a\":1},3]",
    "[\"a\\nb\",\"\\u00e9\",\"\\q\",\"\",\"caf\xc3\xa9\",\"bad\xff\"]",
    "[1 2]",
    "[1,2",
    "[1,\"2",
    "[1,\"2\"",
    "[1,[2,",
    "[1,{\"a\":",
    "[nul]",
    "[null,nullx,n]",
    "[ 5 ]",
    "\"[4,5]\"",
    "null",
    "{\"a\":1}",
    "7",
};

template <class E>
void expectListsAgree() {
  for (const char* doc : kListDocs) {
    std::vector<E> fast(4, E(7));
    std::vector<E, OtherAlloc<E>> general(4, E(7));
    ASSERT_NE(cast::typeOf<decltype(fast)>()->listCode, 0);
    ASSERT_EQ(cast::typeOf<decltype(general)>()->listCode, 0);
    const std::string a = outcome(doc, fast);
    const std::string b = outcome(doc, general);
    EXPECT_EQ(a, b) << doc;
    ASSERT_EQ(fast.size(), general.size()) << doc;
    for (std::size_t i = 0; i < fast.size(); ++i) {
      if constexpr (std::is_floating_point_v<E>) {
        if (fast[i] != fast[i] && general[i] != general[i]) continue;  // NaN on both sides
      }
      EXPECT_EQ(fast[i], general[i]) << doc << " element " << i;
    }
  }
}

TEST(JSONTypedReader, ListsOfEveryElementTypeAgreeWithTheGeneralPath) {
  expectListsAgree<signed char>();
  expectListsAgree<short>();
  expectListsAgree<int>();
  expectListsAgree<long>();
  expectListsAgree<long long>();
  expectListsAgree<unsigned char>();
  expectListsAgree<unsigned short>();
  expectListsAgree<unsigned>();
  expectListsAgree<unsigned long>();
  expectListsAgree<unsigned long long>();
  expectListsAgree<float>();
  expectListsAgree<double>();
}

TEST(JSONTypedReader, ListsOfTextsAgreeWithTheGeneralPath) {
  for (const char* doc : kListDocs) {
    std::vector<std::string> fast(4, "seven");
    std::vector<std::string, OtherAlloc<std::string>> general(4, "seven");
    EXPECT_EQ(outcome(doc, fast), outcome(doc, general)) << doc;
    EXPECT_EQ(std::vector<std::string>(general.begin(), general.end()), fast) << doc;
  }
}

// Maps: the same documents as objects, into a map keyed by std::string (the typed path) and
// by a distinct text type (the general path), starting from one entry.
const char* const kMapDocs[] = {
    R"({"a":1,"b":"2","c":3.9,"d":null,"e":true,"f":"x","g":[1],"h":{"z":1}})",
    R"({})",
    R"( { "a" : 1 , "a" : 2 } )",
    R"({"old":5})",
    R"({"k\u00e9y":1,"k\"q":2,"":3})",
    R"({"a":1 "b":2})",
    R"({"a" 1})",
    R"({"a":1,})",
    R"({"a":1)",
    R"({"a":"1)",
    R"({"a":)",
    R"({"a":[1,)",
    R"("{\"a\":4}")",
    R"(null)",
    R"([1,2])",
};

template <class V>
void expectMapsAgree(V start) {
  for (const char* doc : kMapDocs) {
    std::map<std::string, V> fast{{"old", start}};
    std::map<Key, V> general{{Key("old"), start}};
    EXPECT_EQ(outcome(doc, fast), outcome(doc, general)) << doc;
    std::map<std::string, V> generalAsText;
    for (auto& [k, v] : general) generalAsText.emplace(k, v);
    EXPECT_EQ(fast, generalAsText) << doc;

    std::unordered_map<std::string, V> unordered{{"old", start}};
    EXPECT_EQ(outcome(doc, unordered), outcome(doc, general)) << doc;
    const std::map<std::string, V> unorderedSorted(unordered.begin(), unordered.end());
    EXPECT_EQ(unorderedSorted, generalAsText) << doc;
  }
}

TEST(JSONTypedReader, MapsKeyedByTextAgreeWithTheGeneralPath) {
  expectMapsAgree<int>(9);
  expectMapsAgree<double>(9.5);
  expectMapsAgree<std::string>("nine");
  expectMapsAgree<std::vector<int>>({9, 9});
  expectMapsAgree<std::map<std::string, int>>({{"n", 9}});
}

struct Pair {
  std::int64_t X = 0;
  std::string Y;
  bool operator==(const Pair&) const = default;
};
TAMRIX_CAST_STRUCT(Pair, TAMRIX_FIELD(X), TAMRIX_FIELD(Y))

TEST(JSONTypedReader, MapsOfStructuresAndAnyValues) {
  std::map<std::string, Pair> pairs;
  ASSERT_TRUE(cast::UnmarshalJSON(R"({"p":{"x":1,"y":"a"},"q":{"Y":"b"},"p":{"y":"c"}})", &pairs));
  EXPECT_EQ(pairs, (std::map<std::string, Pair>{{"p", {0, "c"}}, {"q", {0, "b"}}}));  // a repeated key starts afresh

  auto any = cast::FromJSON<cast::Any>(R"({"a":{"b":[1,"x",2.5]},"c":null})");
  ASSERT_TRUE(any);
  const auto* obj = any->get<cast::JSONObject>();
  ASSERT_NE(obj, nullptr);
  const auto* inner = obj->at("a").get<cast::JSONObject>();
  ASSERT_NE(inner, nullptr);
  const auto* list = inner->at("b").get<cast::JSONArray>();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ(*(*list)[0].get<std::int64_t>(), 1);
  EXPECT_EQ(*(*list)[1].get<std::string>(), "x");
  EXPECT_EQ(*(*list)[2].get<double>(), 2.5);
  EXPECT_TRUE(obj->at("c").empty());
}

// Lists of structures read their elements' members directly; a list of references to the
// same structure goes the general way, element by element.
TEST(JSONTypedReader, ListsOfStructuresAgreeWithListsOfReferences) {
  const char* const docs[] = {
      R"([{"x":1,"y":"a"},{"Y":"b","x":"2"},{},null,{"x":[1],"y":3},{"x":1.5,"x":2}])",
      R"([ {"x":1} , "{\"x\":7}" , 5 , [ {"x":9} ] ])",
      R"([{"x":1},{"x":2)",
      R"([{"x":1} {"x":2}])",
      R"([{"x" 1}])",
      R"([{"x":1},)",
  };
  for (const char* doc : docs) {
    std::vector<Pair> direct(2, Pair{7, "seven"});
    std::vector<std::shared_ptr<Pair>> general{std::make_shared<Pair>(Pair{7, "seven"}),
                                               std::make_shared<Pair>(Pair{7, "seven"})};
    EXPECT_EQ(outcome(doc, direct), outcome(doc, general)) << doc;
    ASSERT_EQ(direct.size(), general.size()) << doc;
    for (std::size_t i = 0; i < direct.size(); ++i) {
      EXPECT_EQ(direct[i], general[i] ? *general[i] : Pair{}) << doc << " element " << i;
    }
  }
}

// Members found by the key the field order expects next, by any other exact key, or loosely.
struct Order {
  std::int64_t Id = 0;
  std::int64_t IdX = 0;  // its key "idx" begins with "id"
  std::string Name;
  std::int64_t First = 0;  // tagged "second": the tag of a field and the name of the next
  std::int64_t second = 0;
  int Count = 0;
  bool operator==(const Order&) const = default;
};
TAMRIX_CAST_STRUCT(Order, TAMRIX_FIELD(Id, R"(json:"id")"), TAMRIX_FIELD(IdX, R"(json:"idx")"),
                   TAMRIX_FIELD(Name, R"(json:"name")"), TAMRIX_FIELD(First, R"(json:"second")"), TAMRIX_FIELD(second),
                   TAMRIX_FIELD(Count, R"(json:"n")"))

TEST(JSONTypedReader, MembersInAndOutOfFieldOrder) {
  struct Case {
    const char* json;
    Order want;
  };
  const Case cases[] = {
      {R"({"id":1,"idx":2,"name":"a","second":3,"n":4})", {1, 2, "a", 0, 3, 4}},
      {R"({"n":4,"name":"a","idx":2,"id":1})", {1, 2, "a", 0, 0, 4}},
      {R"({"idx":2,"id":1,"id":5})", {5, 2, "", 0, 0, 0}},
      {R"({"i\u0064":1,"\u0069dx":2,"nam\u0065":"b"})", {1, 2, "b", 0, 0, 0}},
      {R"({"ID":1,"id_x":2,"NAME":"c","First":3,"COUNT":6})", {1, 2, "c", 3, 0, 6}},
      {R"({"id":1,"zzz":[1,{"id":9}],"idx":2,"nam":"x","name":"d"})", {1, 2, "d", 0, 0, 0}},
      {R"({ "id" : 1 , "idx":2 ,"name" :"e"})", {1, 2, "e", 0, 0, 0}},
      {R"({"id":"7","idx":7.9,"name":8,"n":"0x10"})", {7, 7, "8", 0, 0, 16}},
  };
  for (const Case& c : cases) {
    auto got = cast::FromJSON<Order>(c.json);
    ASSERT_TRUE(got) << c.json << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.json;
  }
  // Keys cut short report where, as before.
  EXPECT_EQ(cast::FromJSON<Order>(R"({"id")").error().message(), "expected ':' after key at pos 5");
  EXPECT_EQ(cast::FromJSON<Order>(R"({"id":1,"id)").error().message(), "unterminated string");
  EXPECT_EQ(cast::FromJSON<Order>(R"({"id":1,)").error().message(), "expected '\"' at pos 8");
}

}  // namespace jtr
