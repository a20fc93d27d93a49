// std::optional members and destinations: JSON null and a missing key read as empty, an empty
// one writes as null, To<std::optional<T>> fills a value from whatever To<T> reads; and bytes
// handed to FromJSON and UnmarshalJSON as spans.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tamrix/cast/cast.hpp"
#include "tamrix/cast/json_decoder.hpp"
#include "tamrix/cast/json_encoder.hpp"
#include "tamrix/cast/time.hpp"

namespace opt {

namespace cast = tamrix::cast;

// Two small structures, registered by macro, are read, written and converted, and the results are
// compared with literal values, texts and error messages. FromJSON returns a fresh value inside a
// result, while UnmarshalJSON fills an object the test already holds, so only the latter can show
// what becomes of earlier contents. Each test builds its own objects, so the tests can run in any
// order.
struct Point {
  int X = 0;
  int Y = 0;
  bool operator==(const Point&) const = default;
};
TAMRIX_CAST_STRUCT(Point, TAMRIX_FIELD(X), TAMRIX_FIELD(Y))

struct Profile {
  std::string Name;
  std::optional<int> Age;
  std::optional<std::string> Nick;
  std::optional<double> Score;
  std::optional<Point> Home;
  std::optional<std::vector<int>> Tags;
  // Here each element may be empty, while in Tags the list as a whole may be: a null inside Marks
  // keeps its place in the list.
  std::vector<std::optional<int>> Marks;
  std::optional<cast::Time> Seen;
};
TAMRIX_CAST_STRUCT(Profile, TAMRIX_FIELD(Name), TAMRIX_FIELD(Age), TAMRIX_FIELD(Nick, R"(json:"nick")"),
                   TAMRIX_FIELD(Score), TAMRIX_FIELD(Home), TAMRIX_FIELD(Tags), TAMRIX_FIELD(Marks), TAMRIX_FIELD(Seen))

TEST(OptionalFields, NullAndMissingReadAsEmpty) {
  auto p = cast::FromJSON<Profile>(R"({"name":"Ann","age":null,"score":"2.5","home":{"x":1},"marks":[1,null,"3"]})");
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->Name, "Ann");
  // This tests for presence, not for the number: an Age holding 0 would fail here.
  EXPECT_FALSE(p->Age);
  EXPECT_FALSE(p->Nick);  // missing
  EXPECT_EQ(p->Score, 2.5);
  EXPECT_EQ(p->Home, (Point{1, 0}));
  EXPECT_FALSE(p->Tags);
  EXPECT_EQ(p->Marks, (std::vector<std::optional<int>>{1, std::nullopt, 3}));
  EXPECT_FALSE(p->Seen);

  // null empties a value that was there; a value fills an empty one
  Profile q;
  // Age needs a value beforehand, or the check below would pass even if null were ignored.
  q.Age = 7;
  ASSERT_TRUE(cast::UnmarshalJSON(R"({"age":null,"nick":"x","tags":[4,5],"seen":"2024-03-05 14:07:09"})", &q));
  EXPECT_FALSE(q.Age);
  EXPECT_EQ(q.Nick, "x");
  EXPECT_EQ(q.Tags, (std::vector<int>{4, 5}));
  // Must stop the test on failure, since the next line dereferences the optional.
  ASSERT_TRUE(q.Seen);
  EXPECT_EQ(*q.Seen, cast::ToTime("2024-03-05 14:07:09", ""));
}

TEST(OptionalFields, EmptyWritesAsNullAndAValueAsItself) {
  Profile p;
  p.Name = "Ann";
  p.Nick = "a\"b";
  p.Home = Point{1, 2};
  p.Marks = {1, std::nullopt};
  // The texts must match exactly, so member order and the letter case of keys count too.
  EXPECT_EQ(cast::ToJSON(p).value(),
            R"({"name":"Ann","age":null,"nick":"a\"b","score":null,"home":{"X":1,"Y":2},"tags":null,)"
            R"("marks":[1,null],"seen":null})");
  // what was written reads back the same
  auto back = cast::FromJSON<Profile>(cast::ToJSON(p).value());
  ASSERT_TRUE(back);
  // Profile has no operator==, so the written texts are compared instead.
  EXPECT_EQ(cast::ToJSON(*back).value(), cast::ToJSON(p).value());
}

TEST(OptionalFields, ToFillsAValueFromWhatToOfTheValueTypeReads) {
  EXPECT_EQ(cast::To<std::optional<int>>("0x1F"), 31);
  // A list read as a single number gives its first element.
  EXPECT_EQ(cast::To<std::optional<int>>(std::vector<int>{7, 8}), 7);
  EXPECT_EQ(cast::To<std::optional<std::string>>(42), "42");
  EXPECT_EQ(cast::To<std::optional<bool>>("TRUE"), true);
  // The empty piece between the two commas adds no element, so three remain.
  EXPECT_EQ(cast::To<std::optional<std::vector<int>>>("1, 2,,3"), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(cast::To<std::optional<Point>>(std::map<std::string, std::string>{{"x", "3"}}), (Point{3, 0}));
  const std::optional<int> five = 5;
  EXPECT_EQ(cast::To<int>(five), 5);
  EXPECT_EQ(cast::To<std::string>(five), "5");
  EXPECT_EQ(cast::To<std::string>(std::optional<int>()), "null");  // an empty reference, as JSON

  // map → struct
  const std::map<std::string, cast::Any> src{{"name", "Bo"}, {"age", "41"}, {"nick", 9}};
  Profile p = cast::To<Profile>(src);
  EXPECT_EQ(p.Age, 41);
  EXPECT_EQ(p.Nick, "9");
  EXPECT_FALSE(p.Score);
}

TEST(JSONBytes, SpansOfBytesReadLikeTexts) {
  const std::string text = R"({"x":1,"y":"2"})";
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  std::vector<std::byte> raw;
  // std::byte has no implicit conversion from char, so the iterator-range construction used for
  // `bytes` would not compile here.
  for (char c : text) raw.push_back(std::byte(c));

  EXPECT_EQ(cast::FromJSON<Point>(bytes).value(), (Point{1, 2}));
  EXPECT_EQ(cast::FromJSON<Point>(std::span<const std::uint8_t>(bytes)).value(), (Point{1, 2}));
  EXPECT_EQ(cast::FromJSON<Point>(std::span<const std::byte>(raw)).value(), (Point{1, 2}));
  Point p;
  ASSERT_TRUE(cast::UnmarshalJSON(std::span<const std::uint8_t>(bytes), &p));
  EXPECT_EQ(p, (Point{1, 2}));
  Point q;
  ASSERT_TRUE(cast::UnmarshalJSON(std::span<std::byte>(raw), &q));
  EXPECT_EQ(q, (Point{1, 2}));

  // errors and their positions are those of the text
  const std::string bad = R"({"x" 1})";
  const std::vector<std::uint8_t> badBytes(bad.begin(), bad.end());
  // The key closes at byte 3 and the space at byte 4 is passed, so the error names byte 5, where 1
  // stands instead of a colon.
  EXPECT_EQ(cast::FromJSON<Point>(badBytes).error().message(), "expected ':' after key at pos 5");
  EXPECT_EQ(cast::UnmarshalJSON(std::span<const std::uint8_t>(badBytes), &p).error().offset(), 5u);
  // The input is valid, so the error can only come from the pointer; the cast gives the null a
  // destination type.
  EXPECT_EQ(cast::UnmarshalJSON(std::span<const std::uint8_t>(bytes), static_cast<Point*>(nullptr)).error().message(),
            "destination must be a non-nil pointer");
  // no bytes: nothing read, no error
  Point kept{4, 4};
  // The nonzero start makes a reset to the defaults visible.
  EXPECT_TRUE(cast::UnmarshalJSON(std::span<const std::uint8_t>(), &kept));
  EXPECT_EQ(kept, (Point{4, 4}));
}

}  // namespace opt
