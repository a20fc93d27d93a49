// The fast JSON writer: member naming and tags, embedded members, maps as arrays, byte
// lists, numbers, masking by key path, self-reference, threads, and reading back.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "tamrix/cast/cast.hpp"
#include "tamrix/cast/detail/json_decoder.hpp"
#include "tamrix/cast/json_decoder.hpp"
#include "tamrix/cast/json_encoder.hpp"
#include "tamrix/cast/time.hpp"

namespace jet {

namespace cast = tamrix::cast;

// Encodes registered structs, maps, lists and scalars and compares the exact output text. The
// TAMRIX_CAST_STRUCT lists name the members the writer sees, and their order is the order of the
// output. Plain checks go through the json helper, while the masking, cycle and thread tests also
// inspect returned results themselves. Times are printed in a library-wide zone, so the fixture
// sets that zone again before each test.
struct User {
  std::string UserName;
  std::int64_t ID = 0;
  int Age = 0;
  cast::Time Created;
};
TAMRIX_CAST_STRUCT(User, TAMRIX_FIELD(UserName), TAMRIX_FIELD(ID), TAMRIX_FIELD(Age), TAMRIX_FIELD(Created))

struct Tagged {
  int A = 1;
  int B = 2;
  int C = 3;
  int D = 4;
  cast::Time When;
  int KeepMe = 5;
  int hidden = 6;
  std::shared_ptr<cast::Time> Maybe;
};
// B is written as uid2, and since its value is 2 the omitempty option drops nothing. C has no name
// before the comma, and its key comes out as omitempty. D and hidden are left out. The format tag
// sets the layout of When and leaves its key as declared; keepKey does the same for the key
// KeepMe, while the untagged Maybe becomes maybe.
TAMRIX_CAST_STRUCT(Tagged, TAMRIX_FIELD(A, R"(json:"uid")"), TAMRIX_FIELD(B, R"(json:"uid2,omitempty")"),
                   TAMRIX_FIELD(C, R"(json:",omitempty")"), TAMRIX_FIELD(D, R"(json:"-")"),
                   TAMRIX_FIELD(When, R"(json:"format=%Y/%m")"), TAMRIX_FIELD(KeepMe, R"(keepKey:"1")"),
                   TAMRIX_HIDDEN(hidden), TAMRIX_FIELD(Maybe))

struct Base {
  int BaseID = 1;
  std::string Kind = "b";
};
TAMRIX_CAST_STRUCT(Base, TAMRIX_FIELD(BaseID), TAMRIX_FIELD(Kind))

struct Extra {
  bool Flag = true;
};
TAMRIX_CAST_STRUCT(Extra, TAMRIX_FIELD(Flag))

struct Outer : Base {
  std::string Name = "o";
  std::shared_ptr<Extra> More;
  Extra Inline;
};
TAMRIX_CAST_STRUCT(Outer, TAMRIX_BASE(Base), TAMRIX_FIELD(Name), TAMRIX_EMBED(More), TAMRIX_EMBED(Inline))

struct Item {
  std::string Phone;
  std::string Name;
};
TAMRIX_CAST_STRUCT(Item, TAMRIX_FIELD(Phone), TAMRIX_FIELD(Name))

struct Order {
  std::vector<Item> Items;
  cast::Time Paid;
  std::map<std::string, cast::Any> Meta;
};
TAMRIX_CAST_STRUCT(Order, TAMRIX_FIELD(Items), TAMRIX_FIELD(Paid), TAMRIX_FIELD(Meta))

enum class Color : std::int16_t { Red = -1, Green = 2 };

struct Node {
  int V = 0;
  std::shared_ptr<Node> Next;
};
TAMRIX_CAST_STRUCT(Node, TAMRIX_FIELD(V), TAMRIX_FIELD(Next))

template <class T>
std::string json(const T& v) {
  auto r = cast::ToJSON(v);
  // A failed encode becomes text starting with ERR:, so the comparison in the test fails and shows
  // the message.
  return r ? *r : "ERR:" + r.error().message();
}

class JSONWriter : public ::testing::Test {
 protected:
  // StructMembers leaves Asia/Shanghai as the default zone; without this reset, later tests in the
  // same process would print 22:07 where they expect 14:07.
  void SetUp() override { cast::SetDefaultTimeZone(cast::TimeZone()); }  // UTC
  static cast::Time sampleTime() { return cast::Time::Unix(1709647629, 42000000); }  // 2024-03-05 14:07:09.042 UTC
};

TEST_F(JSONWriter, StructMembers) {
  User u{"Tom", 7, 0, sampleTime()};
  EXPECT_EQ(json(u), R"({"userName":"Tom","ID":7,"age":0,"created":"2024-03-05 14:07:09.042"})");
  // The time is shown in the library-wide zone, whatever zone it carries.
  auto shanghai = cast::LoadTimeZone("Asia/Shanghai");
  ASSERT_TRUE(shanghai);
  // Shanghai is eight hours ahead of UTC, so 14:07:09 becomes 22:07:09 on the same date.
  cast::SetDefaultTimeZone(*shanghai);
  u.Created = sampleTime();
  EXPECT_EQ(json(u), R"({"userName":"Tom","ID":7,"age":0,"created":"2024-03-05 22:07:09.042"})");
}

TEST_F(JSONWriter, Tags) {
  Tagged t;
  t.When = sampleTime();
  EXPECT_EQ(json(t), R"({"uid":1,"uid2":2,"omitempty":3,"When":"2024/03","KeepMe":5,"maybe":null})");
  t.Maybe = std::make_shared<cast::Time>(sampleTime());
  EXPECT_EQ(json(t),
            R"({"uid":1,"uid2":2,"omitempty":3,"When":"2024/03","KeepMe":5,"maybe":"2024-03-05 14:07:09.042"})");
}

TEST_F(JSONWriter, EmbeddedMembersInline) {
  Outer o;
  // A null More has no members to inline, so it is written under its own name, with the capital
  // kept.
  EXPECT_EQ(json(o), R"({"baseID":1,"kind":"b","name":"o","More":null,"flag":true})");
  o.More = std::make_shared<Extra>();
  o.More->Flag = false;
  // Base members come first, then the rest in registration order. More and Inline are both of type
  // Extra and equal keys are not merged, so flag appears twice: false from More, then true from
  // Inline.
  EXPECT_EQ(json(o), R"({"baseID":1,"kind":"b","name":"o","flag":false,"flag":true})");
}

TEST_F(JSONWriter, ContainersAndScalars) {
  struct Case {
    std::string got, want;
  };
  // A map with any-typed keys becomes an array when its sorted keys count up from 0, whether they
  // are integers, texts or floats. Keys 0 and 1 leave just the values, a and b.
  std::map<cast::Any, cast::Any> anyInts{{std::int64_t(0), "a"}, {std::int64_t(1), "b"}};
  std::map<cast::Any, cast::Any> anyTexts{{"1", "b"}, {"0", "a"}};
  std::map<cast::Any, cast::Any> anyFloats{{1.0, "b"}, {0.0, "a"}};
  // The missing key 1 breaks the run, so this map is written as an object with its keys as text.
  std::map<cast::Any, cast::Any> anyGap{{std::int64_t(0), "a"}, {std::int64_t(2), "b"}};
  std::map<cast::Any, cast::Any> anyEmpty;
  // The key type matters too: with std::string keys, 0 and 1 still make an object.
  std::map<std::string, std::string> textKeys{{"0", "a"}, {"1", "b"}};
  std::map<int, bool> intKeys{{2, true}, {-1, false}};
  // Lists of std::uint8_t are written as one string, not as an array of numbers.
  std::vector<std::uint8_t> bytes{'h', 'i'};
  std::array<std::uint8_t, 2> byteArray{'o', 'k'};
  std::vector<std::vector<int>> nested{{}, {1, 2}};
  std::vector<cast::Any> mixed{std::int64_t(1), "x", true, cast::Any(), 2.5};
  std::shared_ptr<int> nullRef;
  std::array<int, 3> arr{1, 2, 3};
  // Each got is encoded while the table is built. A float is widened to double before printing, so
  // 0.1f gives 0.10000000149011612 while the double 0.1 stays 0.1. Infinities and NaN come out as
  // bare words. In strings the control byte 0x01 is escaped, but the UTF-8 pair C3 A9 and the <
  // pass through.
  const Case cases[] = {
      {json(std::vector<int>{}), "[]"},
      {json(std::map<std::string, int>{}), "{}"},
      {json(anyEmpty), "[]"},
      {json(anyInts), R"(["a","b"])"},
      {json(anyTexts), R"(["a","b"])"},
      {json(anyFloats), R"(["a","b"])"},
      {json(anyGap), R"({"0":"a","2":"b"})"},
      {json(textKeys), R"({"0":"a","1":"b"})"},
      {json(intKeys), R"({"-1":false,"2":true})"},
      {json(bytes), R"("hi")"},
      {json(byteArray), R"("ok")"},
      {json(nested), "[[],[1,2]]"},
      {json(mixed), R"([1,"x",true,null,2.5])"},
      {json(nullRef), "null"},
      {json(nullptr), "null"},
      {json(cast::Any()), "null"},
      {json(arr), "[1,2,3]"},
      {json(std::string("a\tb\"c\\d\x01\xC3\xA9<")), "\"a\\tb\\\"c\\\\d\\u0001\xC3\xA9<\""},
      {json(1e21), "1000000000000000000000"},
      {json(0.1f), "0.10000000149011612"},
      {json(0.1), "0.1"},
      {json(std::numeric_limits<double>::quiet_NaN()), "NaN"},
      {json(-std::numeric_limits<double>::infinity()), "-Inf"},
      {json(std::int8_t(-128)), "-128"},
      {json(std::vector<Color>{Color::Red, Color::Green}), "[-1,2]"},
      {json(std::uint64_t(18446744073709551615u)), "18446744073709551615"},
      {json(std::complex<double>(1, 2)), "\"(1+2i)\""},
      // lists of numbers are written a run at a time, maps of scalars entry by entry
      {json(std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::min(), -1, 0, 9223372036854775807}),
       "[-9223372036854775808,-1,0,9223372036854775807]"},
      {json(std::vector<std::int32_t>{-2147483647 - 1, 7}), "[-2147483648,7]"},
      {json(std::vector<std::uint32_t>{4294967295u, 0}), "[4294967295,0]"},
      {json(std::vector<std::uint64_t>{18446744073709551615u}), "[18446744073709551615]"},
      {json(std::vector<double>{1e21, -0.0, 0.1, std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()}),
       "[1000000000000000000000,-0,0.1,+Inf,NaN]"},
      {json(std::vector<float>{0.1f}), "[0.10000000149011612]"},
      {json(std::map<std::string, int>{{"b", -2}, {"a", 1}}), R"({"a":1,"b":-2})"},
      {json(std::map<std::string, double>{{"x", 2.5}}), R"({"x":2.5})"},
      {json(std::map<std::string, bool>{{"t", true}}), R"({"t":true})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(JSONWriter, Masking) {
  std::map<std::string, cast::Any> user{{"id", std::int64_t(7)}, {"name", "Tom"}};
  std::map<std::string, cast::Any> m{{"phone", "123"}, {"user", user}};
  // A path is a chain of output keys joined by dots. Here user.id reaches into the any-typed inner
  // map, and the integer 7 is replaced by a quoted string.
  auto r = cast::ToJSONMasked(m, {"phone", "user.id"});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, R"({"phone":"***","user":{"id":"***","name":"Tom"}})");

  Order o;
  o.Items = {{"111", "a"}, {"222", "b"}};
  o.Paid = sampleTime();
  o.Meta = {{"note", "n"}};
  // Paths use the written keys, items rather than Items. A list adds no step of its own, so
  // items.phone masks the phone of both elements.
  r = cast::ToJSONMasked(o, {"items.phone", "paid", "meta.note"});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r,
            R"({"items":[{"phone":"***","name":"a"},{"phone":"***","name":"b"}],"paid":"***","meta":{"note":"***"}})");
  r = cast::ToJSONMasked(o, {"items"});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, R"({"items":"***","paid":"2024-03-05 14:07:09.042","meta":{"note":"n"}})");
  r = cast::ToJSONMasked("text", {""});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, R"("***")");
  r = cast::ToJSONMasked(o, {""});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, R"("***")");
  // No paths: no masking at all.
  r = cast::ToJSONMasked(o, std::span<const std::string>());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, json(o));
}

TEST_F(JSONWriter, SelfReferenceIsAnErrorNotACrash) {
  auto n = std::make_shared<Node>();
  // The node now owns itself, so following Next has no end and the depth limit must stop the
  // writer.
  n->Next = n;
  auto r = cast::ToJSONBytes(*n);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "value nested deeper than 1000 levels");
  n->Next.reset();  // break the cycle so that the node is freed

  // Through lists and any-typed values.
  auto list = std::make_shared<std::vector<cast::Any>>();
  list->push_back(list);
  r = cast::ToJSONBytes(list);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "value nested deeper than 1000 levels");
  // Drops the list's reference to itself; otherwise its count would never reach zero and the
  // vector would leak.
  list->clear();
  auto self = std::make_shared<cast::Any>();
  *self = self;  // a reference chain without end reads as nothing
  EXPECT_EQ(json(self), "null");
  self->reset();

  // A long but finite chain within the limit is written.
  auto head = std::make_shared<Node>();
  Node* cur = head.get();
  // Adds 500 nodes after head, making 501 nested objects, about half of the 1000 levels allowed.
  for (int i = 0; i < 500; ++i) {
    cur->Next = std::make_shared<Node>();
    cur = cur->Next.get();
  }
  EXPECT_TRUE(cast::ToJSONBytes(head));
  // Unlink iteratively: destroying a long chain recursively is the test's own problem.
  while (head) head = std::move(head->Next);
}

TEST_F(JSONWriter, ReadsBack) {
  Order o;
  o.Items = {{"1\n2", "\xE5\x90\x8D\"q\""}, {"", "\x01"}};
  o.Paid = sampleTime();
  o.Meta = {{"a", std::int64_t(1)}, {"b", 2.5}, {"c", "t"}, {"d", true}};
  std::string text = json(o);
  Order back;
  ASSERT_TRUE(cast::detail::fastUnmarshalJSONBytes(text, cast::placeOf(back)));
  ASSERT_EQ(back.Items.size(), 2u);
  EXPECT_EQ(back.Items[0].Phone, "1\n2");
  EXPECT_EQ(back.Items[0].Name, "\xE5\x90\x8D\"q\"");
  EXPECT_EQ(back.Items[1].Name, "\x01");
  // Equality can hold because the text carries milliseconds and the sample time has nothing finer
  // than .042 seconds.
  EXPECT_EQ(back.Paid, o.Paid);
  // Writing the result again also covers what is not compared directly, such as the any-typed Meta
  // entries.
  EXPECT_EQ(json(back), text);
}

TEST_F(JSONWriter, ManyThreads) {
  // Fresh structure types met by many threads at once, through the shared caches and pool.
  std::vector<std::thread> threads;
  threads.reserve(16);
  // Sized up front so that each thread writes only its own element. That needs no lock as long as
  // the vector is not resized while they run.
  std::vector<std::string> out(16);
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([t, &out] {
      std::string last;
      for (int i = 0; i < 300; ++i) {
        Outer o;
        o.Name = std::to_string(t);
        User u{fmt::format("u{}", i), i, t, cast::Time()};
        auto a = cast::ToJSON(o);
        auto b = cast::ToJSON(u);
        // Leaving early keeps out[t] empty, so a failed encode shows up as a mismatch after the
        // joins.
        if (!a || !b) return;
        last = *a + *b;
        if (i == 299) out[t] = last;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 16; ++t) {
    // The thread number appears as both name and age, so output mixed up between threads would not
    // match.
    EXPECT_EQ(out[t], R"({"baseID":1,"kind":"b","name":")" + std::to_string(t) +
                          R"(","More":null,"flag":true}{"userName":"u299","ID":299,"age":)" + std::to_string(t) +
                          R"(,"created":"0001-01-01 00:00:00.000"})");
  }
}

}  // namespace jet
