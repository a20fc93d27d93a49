// To, the scalar conversions and the text helpers.
#include "tamrix/cast/cast.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tamrix::cast {
namespace {

using namespace std::string_literals;
using detail::isComplexValue;
using detail::isJSONText;
using detail::performRecursiveTo;
using detail::toBytes;
using detail::toInt64;

// Out-of-range numbers match keeping the low byte: 0x1FF is 511, whose low byte is 255, "256"
// gives 0 and "-5" gives 256 - 5 = 251. The last two are the rows that would fail if the value
// were clamped instead. An underscore may stand between hexadecimal digits or right after the
// prefix, but a doubled or trailing one turns the whole text into 0. "017" is decimal 17, not
// octal 15.
TEST(ScalarTo, TextsIntoByte) {
  struct Case {
    std::string in;
    std::uint8_t want;
  };
  const Case cases[] = {
      {"0xAB", 171}, {"0xab", 171},  {"0XAB", 171}, {"0xFF", 255},  {"0x1FF", 255}, {"256", 0},
      {"-5", 251},   {"12.9", 12},   {"0xZZ", 0},   {"0x", 0},      {"", 0},        {"zz", 0},
      {" 0xAB", 0},  {"0xA_B", 171}, {"0xA__B", 0}, {"0x_AB", 171}, {"0xAB_", 0},   {"017", 17},
  };
  for (const Case& c : cases) EXPECT_EQ(To<std::uint8_t>(c.in), c.want) << '"' << c.in << '"';
}

// Overflow depends on the notation: sixteen F digits do not fit int64 and give 0 there, while the
// decimal 18446744073709551615 goes through the float rule to INT64_MIN. Negative results wrap for
// Uint64, so "-5" becomes 2^64 - 5, and INT64_MIN becomes 2^63, the value shown for "1e30" and
// "nan". A sign before the 0x prefix is not accepted, so "-0x10" is 0.
TEST(ScalarTo, Int64AndUint64OfTexts) {
  struct Case {
    std::string in;
    std::int64_t i;
    std::uint64_t u;
  };
  const Case cases[] = {
      {"0x10", 16, 16},
      {"1e3", 1000, 1000},
      {"0xFFFFFFFFFFFFFFFF", 0, 18446744073709551615ull},
      {"0x7FFFFFFFFFFFFFFF", INT64_MAX, 9223372036854775807ull},
      {"-5", -5, 18446744073709551611ull},
      {"+7", 7, 7},
      {"9223372036854775807", INT64_MAX, 9223372036854775807ull},
      {"-9223372036854775808", INT64_MIN, 9223372036854775808ull},
      {"18446744073709551615", INT64_MIN, 18446744073709551615ull},  // beyond int64: float rule
      {"-1.5", -1, 18446744073709551615ull},
      {"1e30", INT64_MIN, 9223372036854775808ull},
      {"nan", INT64_MIN, 9223372036854775808ull},
      {"-0x10", 0, 0},
      {"abc", 0, 0},
      {" 1", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Int64(c.in), c.i) << c.in;
    EXPECT_EQ(Uint64(c.in), c.u) << c.in;
  }
}

// "0x10" is 0 here although Int64 reads it as 16: as a float, a hexadecimal text needs a p
// exponent, as in "0x1.8p1", which is 1.5 * 2 = 3. A number too large for a double, such as
// "1e400", gives 0 and not infinity.
TEST(ScalarTo, Float64OfTexts) {
  struct Case {
    std::string in;
    double want;
  };
  const Case cases[] = {
      {"0x10", 0},
      {"1e3", 1000},
      {" 1", 0},
      {"1 ", 0},
      {"-2.5", -2.5},
      {"+.5", 0.5},
      {"5.", 5},
      {"0x1p-2", 0.25},
      {"0x1.8p1", 3},
      {"1e400", 0},
      {"1e-400", 0},
      {"1_000", 0},
      {"", 0},
      {".", 0},
      {"1e", 0},
      {"+nan", 0},
      // underscores belong to hexadecimal integers only, not to the float syntax
      {"0x1_0p0", 0},
      {"0x_1p0", 0},
      {"0x1p1_0", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Float64(c.in), c.want) << c.in;
  EXPECT_EQ(Float64("INF"s), std::numeric_limits<double>::infinity());
  EXPECT_EQ(Float64("-Infinity"s), -std::numeric_limits<double>::infinity());
  // NaN compares unequal to itself, so EXPECT_EQ could not check this result.
  EXPECT_TRUE(std::isnan(Float64("NaN"s)));
}

// Integers that do not fit keep their low bits: 300 - 256 = 44 and 70000 - 65536 = 4464. Floats
// first lose their fraction towards zero, so Uint64(-1.5) is -1 wrapped to 2^64 - 1. 1e19 lies
// above INT64_MAX but within uint64, and must come through unchanged.
TEST(ScalarTo, NumbersAcrossKinds) {
  EXPECT_EQ(To<std::int8_t>(300), 44);
  EXPECT_EQ(To<std::uint8_t>(-1), 255);
  EXPECT_EQ(To<std::int16_t>(70000u), 4464);
  EXPECT_EQ(Uint64(-1), 18446744073709551615ull);
  EXPECT_EQ(Int64(18446744073709551615ull), -1);
  EXPECT_EQ(Int64(-2.9), -2);
  EXPECT_EQ(Uint64(-1.5), 18446744073709551615ull);
  EXPECT_EQ(Uint64(1e19), 10000000000000000000ull);
  EXPECT_EQ(Int64(std::nan("")), INT64_MIN);
  EXPECT_EQ(To<float>(0.1), 0.1f);
  EXPECT_EQ(Float64(true), 1.0);
  EXPECT_EQ(Float64(18446744073709551615ull), 18446744073709551615.0);
  // The second half of the pair says whether toInt64 recognised the source's type, which tells a
  // real 0 from a refusal. A text is refused even when its content is a number.
  EXPECT_EQ(toInt64(3.7), std::make_pair(std::int64_t{3}, true));
  EXPECT_EQ(toInt64("3"s), std::make_pair(std::int64_t{0}, false));
  // a reference is not one of its rows (Int64 follows it)
  EXPECT_EQ(toInt64(std::make_shared<int>(4)), std::make_pair(std::int64_t{0}, false));
  // An Any is looked through to the int it holds, unlike the shared_ptr above.
  EXPECT_EQ(toInt64(Any(4)), std::make_pair(std::int64_t{4}, true));
  EXPECT_EQ(Int64(std::make_shared<int>(4)), 4);
  EXPECT_EQ(Int(std::string("42")), 42);
}

// Numbers are judged after truncation to an integer, so 0.5 counts as 0 and is false. "yes" is
// false here, although the JSON reader's tests expect "yes" to read as true into a bool member.
TEST(ScalarTo, Bool) {
  EXPECT_TRUE(Bool("TRUE"s));
  EXPECT_TRUE(Bool("T"s));
  EXPECT_TRUE(Bool("1"s));
  EXPECT_FALSE(Bool("yes"s));
  EXPECT_FALSE(Bool("0"s));
  EXPECT_FALSE(Bool(0.5));
  EXPECT_TRUE(Bool(-1));
  EXPECT_TRUE(Bool(std::nan("")));  // the float rule gives -2^63
  EXPECT_FALSE(Bool(nullptr));
  EXPECT_TRUE(To<bool>(std::vector<std::uint8_t>{'t'}));
}

// Floats are written with the shortest digits for their own width: 0.1f gives "0.1", where the
// same value widened to double would need many more digits. An empty Any gives an empty text, but
// an empty shared_ptr gives "<nil>". Bytes are joined as characters, while a list of int is
// printed in brackets with spaces.
TEST(ScalarTo, String) {
  struct Case {
    Any in;
    std::string want;
  };
  const Case cases[] = {
      {1.0, "1"},
      {true, "true"},
      {Any(), ""},
      {1e21, "1000000000000000000000"},
      {1e23, "100000000000000000000000"},  // the shortest digits, then zeros
      {3e10f, "30000000000"},
      {-0.0, "-0"},
      {0.1f, "0.1"},
      {0.1, "0.1"},
      {0.000001, "0.000001"},
      {-0.5, "-0.5"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<float>::infinity(), "-Inf"},
      {std::int8_t{-128}, "-128"},
      {18446744073709551615ull, "18446744073709551615"},
      {std::vector<std::uint8_t>{'h', 'i'}, "hi"},
      {std::vector<int>{1, 2, 3}, "[1 2 3]"},
      {std::map<std::string, int>{{"a", 1}, {"b", 2}}, "map[a:1 b:2]"},
      {std::complex<double>(1, -2), "(1-2i)"},
      {std::shared_ptr<int>(), "<nil>"},
      {std::make_shared<int>(5), "5"},
  };
  for (const Case& c : cases) EXPECT_EQ(String(c.in), c.want);
  EXPECT_EQ(String("lit"), "lit");
  EXPECT_EQ(String(std::string_view("view")), "view");
}

// Distinct types are not recognised as their underlying scalar.
enum class Level : std::uint8_t { Low = 1, High = 2 };
struct Email : std::string {
  using std::string::string;
};
// This makes Email a text kind, so it can be filled from a number and read back as a string. It
// does not make it count as std::string when it is the source of a number.
TAMRIX_CAST_TEXT(Email)

TEST(ScalarTo, DistinctTypes) {
  // An enum as the source of an integer is not recognised and gives 0, even though String prints
  // its underlying 2.
  EXPECT_EQ(Int64(Level::High), 0);
  EXPECT_EQ(String(Level::High), "2");
  EXPECT_EQ(To<Level>("0x2"s), Level::High);  // the destination's kind decides
  EXPECT_EQ(To<int>(Level::High), 0);
  Email e("a@b.c");
  EXPECT_EQ(String(e), "a@b.c");
  // Int64 reads a plain string "12" as 12; the distinct type alone makes this 0.
  EXPECT_EQ(Int64(Email("12")), 0);
  EXPECT_EQ(static_cast<std::string>(To<Email>(42)), "42");
  EXPECT_EQ(To<std::string>(e), "a@b.c");
}

// A distinct text type that reads JSON itself.
struct Note : std::string {
  // The "json:" prefix marks content that came through this hook, so the tests below can tell it
  // from a plain text fill. The bytes are appended unparsed, and assign drops whatever the text
  // held before.
  Result<void> UnmarshalJSON(std::span<const std::uint8_t> b) {
    assign("json:");
    append(b.begin(), b.end());
    return {};
  }
};
TAMRIX_CAST_TEXT(Note)

TEST(To, SelfDecodingWithoutBytesGoesOn) {
  // The hook receives the source's bare text, without JSON quotation marks; the 7 below likewise
  // arrives as the single byte '7'.
  EXPECT_EQ(static_cast<std::string>(To<Note>("ab"s)), "json:ab");
  EXPECT_EQ(static_cast<std::string>(To<Note>(7)), "json:7");
  // no bytes: the destination is filled by its kind, a text here
  Note n;
  // The old content shows that the destination really was overwritten. Had the hook run with no
  // bytes, the result would be "json:" instead of an empty text.
  n.assign("old");
  performRecursiveTo(valueOf(""s), placeOf(n));
  EXPECT_EQ(static_cast<std::string>(n), "");
  n.assign("old");
  performRecursiveTo(valueOf(std::vector<std::uint8_t>{}), placeOf(n));
  EXPECT_EQ(static_cast<std::string>(n), "");
}

TEST(To, FirstElementRule) {
  // A scalar destination takes the first element of a list and ignores the rest; an empty list
  // gives zero.
  EXPECT_EQ(To<std::int64_t>(std::vector<int>{7, 8}), 7);
  EXPECT_EQ(To<std::int64_t>(std::vector<int>{}), 0);
  EXPECT_EQ(To<std::string>(std::vector<Any>{Any("x"), Any(2)}), "x");
  // a byte list is a text, not a list of numbers
  EXPECT_EQ(To<int>(std::vector<std::uint8_t>{'4', '2'}), 42);
  // the rule applies once: an inner list is then read as a whole
  EXPECT_EQ(To<std::int64_t>(std::vector<std::vector<int>>{{7}}), 0);
  // The inner list is written as JSON with commas, unlike String, which separates elements with
  // spaces.
  EXPECT_EQ(To<std::string>(std::vector<std::vector<int>>{{1, 2}}), "[1,2]");
  // an absent first element still fills the destination, with the zero value
  int n = 5;
  performRecursiveTo(valueOf(std::vector<Any>{Any(), Any(3)}), placeOf(n));
  EXPECT_EQ(n, 0);
  // An absent first element becomes the text "null" here, whereas String of an empty Any is "".
  EXPECT_EQ(To<std::string>(std::vector<Any>{Any()}), "null");
}

TEST(To, Lists) {
  EXPECT_EQ(To<std::vector<int>>(5), (std::vector<int>{5}));
  // The text is split at commas, the pieces are trimmed and the empty one is dropped, so four
  // fields give three numbers.
  EXPECT_EQ(To<std::vector<int>>("1, 2,,3"s), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(To<std::vector<std::string>>("a"s), (std::vector<std::string>{"a"}));
  EXPECT_EQ(To<std::vector<int>>(std::vector<Any>{1, "2", 3.7}), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(To<std::vector<int>>(std::array<double, 2>{1.5, -2.5}), (std::vector<int>{1, -2}));
  EXPECT_EQ(To<std::vector<std::uint8_t>>("hi"s), (std::vector<std::uint8_t>{'h', 'i'}));
  // A number becomes the bytes of its decimal text, not one byte of value 12.
  EXPECT_EQ(To<std::vector<std::uint8_t>>(12), (std::vector<std::uint8_t>{'1', '2'}));

  // the old content is replaced, not overlaid
  std::vector<int> dst{9, 9, 9, 9};
  std::vector<Any> src{1, "2", 3.7};
  // Four old elements meet three new ones, so the list has to shrink. The JSON reader differs:
  // there the surplus old elements stay.
  performRecursiveTo(valueOf(src), placeOf(dst));
  EXPECT_EQ(dst, (std::vector<int>{1, 2, 3}));
  // a list converted into itself
  performRecursiveTo(valueOf(dst), placeOf(dst));
  // Source and destination were the same vector, so emptying the destination before reading the
  // source would have lost the elements.
  EXPECT_EQ(dst, (std::vector<int>{1, 2, 3}));
}

TEST(To, References) {
  // Without a source the reference is still allocated and points to a zero value, so callers may
  // dereference it.
  auto p = To<std::shared_ptr<int>>();
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, 0);
  auto q = To<std::shared_ptr<std::shared_ptr<std::string>>>(7);
  // Both levels must be allocated; the check stops the test before the double dereference below.
  ASSERT_TRUE(q && *q);
  EXPECT_EQ(**q, "7");
  int x = 5;
  EXPECT_EQ(To<int>(&x), 5);
  EXPECT_EQ(To<int>(std::make_unique<double>(2.5)), 2);
  // A plain value is reached in place: the pointer is the address of x itself, not of a copy.
  EXPECT_EQ(RealValue(valueOf(x)).ptr, &x);
  // an empty reference is not absent: scalars give zero
  EXPECT_EQ(To<int>(std::shared_ptr<int>()), 0);
}

TEST(To, AnyDestination) {
  Any a = To<Any>(std::make_shared<int>(3));
  // The reference is followed before storing, so the Any holds an int and not a shared_ptr. get
  // returns null when the held type differs.
  ASSERT_NE(a.get<int>(), nullptr);
  EXPECT_EQ(*a.get<int>(), 3);
  Any keep = 1;
  performRecursiveTo(Value{}, placeOf(keep));
  EXPECT_EQ(*keep.get<int>(), 1);  // the absent value leaves it
}

TEST(AnyValue, KeysAndEquality) {
  std::unordered_map<Any, int> u{{Any("a"), 1}, {Any(std::int64_t{1}), 2}};
  EXPECT_EQ(u.at(Any("a")), 1);
  EXPECT_EQ(u.at(Any(std::int64_t{1})), 2);
  EXPECT_EQ(u.count(Any(1.0)), 0u);  // a float key is another key
  std::map<Any, int> m{{Any(2), 1}, {Any(1), 2}, {Any("x"), 3}};
  EXPECT_EQ(m.size(), 3u);
  // Any(1) was listed after Any(2), so its place at the front shows that keys are ordered by
  // value, with these integers before the text.
  EXPECT_EQ(m.begin()->first, Any(1));
  Any s = std::string("abc");
  Any copy = s;
  EXPECT_EQ(copy, s);
  s.get<std::string>()->append("d");  // the copy holds a value of its own
  EXPECT_EQ(copy, Any("abc"));
  Any big = std::vector<std::string>(100, "x");
  Any moved = std::move(big);
  EXPECT_TRUE(big.empty());  // NOLINT(bugprone-use-after-move): moving from an Any empties it
  EXPECT_EQ(moved.get<std::vector<std::string>>()->size(), 100u);
}

// Each piece is trimmed before empty ones are dropped, so a piece made only of an em space
// disappears. Invalid UTF-8 is kept byte by byte: "\xc0\x80" is an overlong encoding, hence two
// pieces.
TEST(Helpers, Split) {
  EXPECT_EQ(Split("a,,b", ","), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Split("", ","), std::vector<std::string>{});
  EXPECT_EQ(Split(" x ; y ;", ";"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(Split("a--b", "--"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Split("\u3000x\u00a0,\u2003,y", ","), (std::vector<std::string>{"x", "y"}));  // Unicode spaces
  EXPECT_EQ(Split("\xff , b", ","), (std::vector<std::string>{"\xff", "b"}));
  // no separator: one piece per character, an invalid byte being one
  EXPECT_EQ(Split("a \u00e9\xc0\x80", ""), (std::vector<std::string>{"a", "\u00e9", "\xc0", "\x80"}));
}

TEST(Helpers, TextAndShapeTests) {
  EXPECT_TRUE(isJSONText(valueOf(" \n{\"a\":1}"s)));
  EXPECT_TRUE(isJSONText(valueOf(std::vector<std::uint8_t>{'[', ']'})));
  EXPECT_FALSE(isJSONText(valueOf("a{"s)));
  EXPECT_FALSE(isJSONText(Value{}));
  EXPECT_FALSE(isJSONText(valueOf(5)));
  EXPECT_TRUE(isJSONText(valueOf("\u00a0\u3000[1]"s)));  // Unicode white space is trimmed too
  EXPECT_TRUE(isJSONText(valueOf(Any("{}"))));           // a text handed over in an Any
  EXPECT_FALSE(isJSONText(valueOf(Any())));

  // An absent value and an empty reference count as complex, but a reference that holds something
  // is judged by its target, so one to an int is not. Byte lists are excluded because they stand
  // for text.
  EXPECT_TRUE(isComplexValue(Value{}));
  EXPECT_TRUE(isComplexValue(valueOf(std::shared_ptr<int>())));
  EXPECT_TRUE(isComplexValue(valueOf(std::map<int, int>{})));
  EXPECT_TRUE(isComplexValue(valueOf(std::vector<int>{})));
  EXPECT_TRUE(isComplexValue(valueOf(Time())));
  EXPECT_FALSE(isComplexValue(valueOf(std::vector<std::uint8_t>{})));
  EXPECT_FALSE(isComplexValue(valueOf(std::array<int, 2>{})));
  EXPECT_FALSE(isComplexValue(valueOf(std::make_shared<int>(1))));

  // Having no data is an empty optional, not an empty byte list. UnmarshalJSON reports the same
  // case as "nil data".
  EXPECT_FALSE(toBytes(Value{}).has_value());
  EXPECT_FALSE(toBytes(valueOf(Any())).has_value());  // an Any holding nothing is no data
  EXPECT_EQ(*toBytes(valueOf(Any("x"))), (std::vector<std::uint8_t>{'x'}));
  int dst = 1;
  EXPECT_EQ(UnmarshalJSON(Any(), &dst).error().message(), "nil data");
  EXPECT_EQ(*toBytes(valueOf("ab"s)), (std::vector<std::uint8_t>{'a', 'b'}));
  EXPECT_EQ(*toBytes(valueOf(1.5)), (std::vector<std::uint8_t>{'1', '.', '5'}));

  EXPECT_EQ(If(true, 1, 2), 1);
  EXPECT_EQ(If(false, "a"s, "b"s), "b");
}

}  // namespace
}  // namespace tamrix::cast
