// Typed JSON reading (FromJSON) and the converting access to Any (as<T>), beside the exact
// access (get<T>).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tamrix/cast/cast.hpp"
#include "tamrix/cast/json_decoder.hpp"
#include "tamrix/cast/json_encoder.hpp"

namespace typed {

namespace cast = tamrix::cast;

struct Address {
  std::string City;
  std::int64_t Zip = 0;
};
TAMRIX_CAST_STRUCT(Address, TAMRIX_FIELD(City), TAMRIX_FIELD(Zip))

struct Person {
  // The JSON in these tests reaches this field as user_name and as userName, so key matching has
  // to look past case and underscores.
  std::string UserName;
  int Age = 0;
  bool Admin = false;
  std::vector<std::string> Tags;
  Address Home;
  // Stays null when the text has no such key, which the empty-text test checks; the
  // tolerant-reader test expects an Address to be created once the key is there.
  std::shared_ptr<Address> Work;
  std::map<std::string, cast::Any> Extra;
};
TAMRIX_CAST_STRUCT(Person, TAMRIX_FIELD(UserName), TAMRIX_FIELD(Age), TAMRIX_FIELD(Admin), TAMRIX_FIELD(Tags),
                   TAMRIX_FIELD(Home), TAMRIX_FIELD(Work), TAMRIX_FIELD(Extra))

TEST(FromJSON, FillsAFreshValueWithTheTolerantReader) {
  // Several values have another JSON type than their field: "42" goes into an int, 1 into a bool
  // and "310000" into a 64-bit integer. The unknown key holds a nested array and object, so the
  // reader must skip a whole composite value and still find the end of the outer object.
  auto p = cast::FromJSON<Person>(
      R"({"user_name":"Tom","AGE":"42","admin":1,"tags":["a","b"],"home":{"city":"Hangzhou","zip":"310000"},)"
      R"("work":{"City":"Beijing"},"extra":{"n":7,"s":"x"},"unknown":[1,{"z":2}]})");
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->UserName, "Tom");
  EXPECT_EQ(p->Age, 42);
  EXPECT_TRUE(p->Admin);
  EXPECT_EQ(p->Tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(p->Home.City, "Hangzhou");
  EXPECT_EQ(p->Home.Zip, 310000);
  ASSERT_TRUE(p->Work);
  EXPECT_EQ(p->Work->City, "Beijing");
  EXPECT_EQ(p->Extra.at("n").as<int>(), 7);
  EXPECT_EQ(p->Extra.at("s").as<std::string>(), "x");
}

TEST(FromJSON, RoundTripsWhatToJSONWrites) {
  Person in;
  // The quotes and newline need escaping in JSON; the tags below add an empty string and non-ASCII
  // text.
  in.UserName = "Ann \"A\"\n";
  in.Age = -3;
  in.Tags = {"x", "", "中文"};
  in.Home = {"Xi'an", 710000};
  in.Work = std::make_shared<Address>(Address{"Wuhan", 430000});
  auto json = cast::ToJSON(in);
  ASSERT_TRUE(json);
  auto out = cast::FromJSON<Person>(*json);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->UserName, in.UserName);
  EXPECT_EQ(out->Age, in.Age);
  EXPECT_EQ(out->Tags, in.Tags);
  EXPECT_EQ(out->Home.City, in.Home.City);
  EXPECT_EQ(out->Home.Zip, in.Home.Zip);
  ASSERT_TRUE(out->Work);
  EXPECT_EQ(out->Work->Zip, 430000);
  // Encoding the result again also covers the fields not compared above, such as Admin and Extra.
  // If this second encoding fails, the empty fallback differs from the first text and the check
  // fails.
  EXPECT_EQ(cast::ToJSON(*out).value_or(""), *json);
}

TEST(FromJSON, OtherDestinationTypes) {
  // "2" is parsed as a number and 3.9 loses its fraction, giving 3. The empty fallback differs
  // from the expected list, so a failed read cannot pass.
  EXPECT_EQ(cast::FromJSON<std::vector<int>>("[1, \"2\", 3.9]").value_or(std::vector<int>{}),
            (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(cast::FromJSON<int>("\"0x10\"").value_or(0), 16);
  auto any = cast::FromJSON<cast::Any>(R"({"a":[1,"x"]})");
  ASSERT_TRUE(any);
  // get needs the exact held type, so a non-null pointer proves that a JSON object is decoded into
  // JSONObject and not merely into something convertible.
  const auto* obj = any->get<cast::JSONObject>();
  ASSERT_NE(obj, nullptr);
  const auto* arr = obj->at("a").get<cast::JSONArray>();
  ASSERT_NE(arr, nullptr);
  EXPECT_EQ((*arr)[0].as<int>(), 1);
}

TEST(FromJSON, EmptyTextIsTheZeroValue) {
  auto p = cast::FromJSON<Person>("");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->UserName, "");
  EXPECT_EQ(p->Age, 0);
  EXPECT_FALSE(p->Work);
}

TEST(FromJSON, MalformedTextIsTheReadersError) {
  struct Case {
    std::string json;
    const char* message;
    tamrix::ErrorCode code;
    // Zero-based position of the offending character, equal to the number in the message. In {"a"
    // 1} the digit stands at index 5, where the colon was expected. Input that simply ends too
    // early has no such character and leaves this empty. In the nesting case the 1001st bracket is
    // at index 1000.
    std::optional<std::size_t> offset;
  };
  const Case cases[] = {
      {R"({"a" 1})", "expected ':' after key at pos 5", tamrix::ErrorCode::kSyntax, 5},
      {R"({"userName":"Tom" "age":2})", "expected ',' or '}' at pos 18", tamrix::ErrorCode::kSyntax, 18},
      {R"({"tags":["a" "b"]})", "expected ',' or ']' at pos 13", tamrix::ErrorCode::kSyntax, 13},
      {R"({"a":1,})", "expected '\"' at pos 7", tamrix::ErrorCode::kSyntax, 7},
      {R"({"a":1)", "unexpected end of object", tamrix::ErrorCode::kSyntax, std::nullopt},
      {R"({"userName":"Tom)", "unterminated string", tamrix::ErrorCode::kSyntax, std::nullopt},
      {std::string(1001, '[') + std::string(1001, ']'), "nesting deeper than 1000 levels at pos 1000",
       tamrix::ErrorCode::kTooLarge, 1000},
  };
  for (const Case& c : cases) {
    // Any accepts whatever JSON shape comes, so a failure here stems from the text and not from a
    // field conversion.
    auto p = cast::FromJSON<cast::Any>(c.json);
    ASSERT_FALSE(p) << c.json;
    EXPECT_EQ(p.error().message(), c.message) << c.json;
    EXPECT_EQ(p.error().code(), c.code) << c.json;
    EXPECT_EQ(p.error().offset(), c.offset) << c.json;
  }
}

TEST(AnyAs, ConvertsWhereGetIsExact) {
  const cast::Any n = std::int64_t{42};
  // The held type is std::int64_t, so asking for int gives null even though 42 would fit.
  EXPECT_EQ(n.get<int>(), nullptr);
  ASSERT_NE(n.get<std::int64_t>(), nullptr);
  EXPECT_EQ(n.as<int>(), 42);
  EXPECT_EQ(n.as<std::uint8_t>(), 42);
  EXPECT_EQ(n.as<double>(), 42.0);
  EXPECT_EQ(n.as<std::string>(), "42");
  EXPECT_TRUE(n.as<bool>());

  const cast::Any text = std::string("0x1F");
  EXPECT_EQ(text.as<int>(), 31);
  EXPECT_EQ(text.as<std::string>(), "0x1F");

  const cast::Any big = std::int64_t{300};
  // 300 is 256 + 44, so the low eight bits hold 44.
  EXPECT_EQ(big.as<std::int8_t>(), 44);  // truncated to the width, as To does

  const cast::Any empty{};
  EXPECT_EQ(empty.as<int>(), 0);
  EXPECT_EQ(empty.as<std::string>(), "");
}

TEST(AnyAs, CompositeValues) {
  // The tags arrive as one string; as<Person> splits it at the comma and drops the space, giving
  // two elements.
  auto decoded = cast::FromJSON<cast::Any>(R"({"userName":"Tom","age":7,"tags":"a, b"})");
  ASSERT_TRUE(decoded);
  const Person p = decoded->as<Person>();
  EXPECT_EQ(p.UserName, "Tom");
  EXPECT_EQ(p.Age, 7);
  EXPECT_EQ(p.Tags, (std::vector<std::string>{"a", "b"}));

  // The elements have different held types, and each is converted to int on its own.
  const cast::Any list = std::vector<cast::Any>{std::int64_t{1}, std::string("2")};
  EXPECT_EQ(list.as<std::vector<int>>(), (std::vector<int>{1, 2}));

  // A value held as exactly T is copied as it is.
  Address a{"Chengdu", 610000};
  const cast::Any held = a;
  EXPECT_EQ(held.as<Address>().City, "Chengdu");
  EXPECT_EQ(held.as<Address>().Zip, 610000);
}

}  // namespace typed
