/*
 * Checks the number, boolean and quoting helpers against tables of literal inputs, then runs
 * FlagSet over whole argument lists. Each FlagSet test creates a Holders, lets makeSet bind seven
 * options to its fields, and calls Parse where arguments are needed. Results are then read from
 * the fields, from Args for the leftover arguments and from NFlag for the number of distinct
 * options set. The set is given pointers into Holders, so the holder is declared first and
 * outlives it. Failures are compared by status and by exact message text.
 */
#include "tamrix/media/cmd/tamrix/flags.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tamrix::cli {
namespace {

// Out-of-range text is expected to stop at these limits, not to wrap around or fall back to zero.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Base 0 lets the prefix choose the radix: 0x1F is 1*16+15 = 31, while 0o17 and a bare 017 are
// both 1*8+7 = 15. That is why 08 is a syntax error in base 0 but 0800 is a plain 800 in base 10.
// The lower limit reaches one further from zero than the upper, so -9223372036854775808 is still
// Ok while the same digits without the sign are out of range.
TEST(ParseInt, BasePrefixesSignsAndErrors) {
  struct Case {
    const char* text;
    int base;
    std::int64_t value;
    NumStatus status;
  } cases[] = {
      {"42", 0, 42, NumStatus::Ok},
      {"+42", 0, 42, NumStatus::Ok},
      {"-42", 0, -42, NumStatus::Ok},
      {"0", 0, 0, NumStatus::Ok},
      {"-0", 0, 0, NumStatus::Ok},
      {"0x1F", 0, 31, NumStatus::Ok},
      {"0X1f", 0, 31, NumStatus::Ok},
      {"-0x10", 0, -16, NumStatus::Ok},
      {"0o17", 0, 15, NumStatus::Ok},
      {"017", 0, 15, NumStatus::Ok},
      {"0b101", 0, 5, NumStatus::Ok},
      {"9223372036854775807", 0, kMax, NumStatus::Ok},
      {"-9223372036854775808", 0, kMin, NumStatus::Ok},
      {"9223372036854775808", 0, kMax, NumStatus::Range},
      {"-9223372036854775809", 0, kMin, NumStatus::Range},
      {"99999999999999999999999", 0, kMax, NumStatus::Range},
      {"-0xFFFFFFFFFFFFFFFFFF", 0, kMin, NumStatus::Range},
      // The first fault from the left decides: overflow before the stray letter.
      {"99999999999999999999a", 10, kMax, NumStatus::Range},
      {"", 0, 0, NumStatus::Syntax},
      {"+", 0, 0, NumStatus::Syntax},
      {"-", 0, 0, NumStatus::Syntax},
      {"0x", 0, 0, NumStatus::Syntax},
      {"08", 0, 0, NumStatus::Syntax},
      {"0b2", 0, 0, NumStatus::Syntax},
      {"1.5", 0, 0, NumStatus::Syntax},
      {" 1", 0, 0, NumStatus::Syntax},
      {"1_000", 0, 0, NumStatus::Syntax},
      {"abc", 0, 0, NumStatus::Syntax},
      // Base 10 reads a leading zero as decimal and knows no prefixes.
      {"0800", 10, 800, NumStatus::Ok},
      {"0x10", 10, 0, NumStatus::Syntax},
      {"+600", 10, 600, NumStatus::Ok},
  };
  for (const auto& c : cases) {
    IntValue v = ParseInt(c.text, c.base);
    EXPECT_EQ(v.status, c.status) << c.text;
    // The value is checked for failing rows too: 0 after a syntax error, the limit on the side of
    // the sign after a range error.
    EXPECT_EQ(v.value, c.value) << c.text;
  }
}

// Overflow and underflow are treated differently: 1e400 gives an infinity with Range, but 1e-400
// becomes 0 with Ok. The infinity words are accepted in mixed case, yet only as whole words, so
// "infin" fails. Digits may be missing on one side of the point, but not on both.
TEST(ParseFloat, DecimalsExponentsAndSpecials) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    double value;
    NumStatus status;
  } cases[] = {
      {"2", 2, NumStatus::Ok},         {"-2.5", -2.5, NumStatus::Ok},    {"+.5", 0.5, NumStatus::Ok},
      {"5.", 5, NumStatus::Ok},        {"1e3", 1000, NumStatus::Ok},     {"1E-2", 0.01, NumStatus::Ok},
      {"1e+2", 100, NumStatus::Ok},    {"inf", inf, NumStatus::Ok},      {"-Infinity", -inf, NumStatus::Ok},
      {"+INF", inf, NumStatus::Ok},    {"1e400", inf, NumStatus::Range}, {"-1e400", -inf, NumStatus::Range},
      {"1e-400", 0, NumStatus::Ok},    {"", 0, NumStatus::Syntax},       {".", 0, NumStatus::Syntax},
      {"1e", 0, NumStatus::Syntax},    {"1e+", 0, NumStatus::Syntax},    {"e5", 0, NumStatus::Syntax},
      {"1.2.3", 0, NumStatus::Syntax}, {"0x10", 0, NumStatus::Syntax},   {"infin", 0, NumStatus::Syntax},
      {"-nan", 0, NumStatus::Syntax},  {"2 ", 0, NumStatus::Syntax},     {"1,5", 0, NumStatus::Syntax},
  };
  for (const auto& c : cases) {
    FloatValue v = ParseFloat(c.text);
    EXPECT_EQ(v.status, c.status) << c.text;
    // Exact equality holds for infinities as well, and it requires 1E-2 to give the same double as
    // the literal 0.01.
    EXPECT_EQ(v.value, c.value) << c.text;
  }
  // NaN is unequal even to itself, so it cannot be a row in the table and needs isnan. Only the
  // unsigned word is accepted: "-nan" is a syntax error above.
  EXPECT_TRUE(std::isnan(ParseFloat("NaN").value));
  EXPECT_EQ(ParseFloat("nan").status, NumStatus::Ok);
}

TEST(ParseBool, AcceptsExactlyTheBooleanWords) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(ParseBool(t), true) << t;
  // An optional holding false is not equal to an empty one, so this line tells a parsed false from
  // a rejected word.
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_EQ(ParseBool(f), false) << f;
  for (const char* bad : {"", "yes", "tRUE", "2", " true", "on"}) EXPECT_EQ(ParseBool(bad), std::nullopt) << bad;
}

TEST(Quote, EscapesWhatIsNotPrintable) {
  struct Case {
    // These are std::string, not const char*, so that an input can carry a zero byte; "a\0b" is
    // built with its length of 3 for the same reason.
    std::string in, out;
  } cases[] = {
      {"abc", "\"abc\""},
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\t\r\a\b\f\v", "\"\\n\\t\\r\\a\\b\\f\\v\""},
      {std::string("\x01\x7f", 2), "\"\\x01\\x7f\""},
      {std::string("a\0b", 3), "\"a\\x00b\""},
      {"八百", "\"八百\""},
      {"\xff\xfe", "\"\\xff\\xfe\""},
      {"\xe4\xb8", "\"\\xe4\\xb8\""},        // a cut-off character: byte by byte
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},  // a surrogate is no character
      {"\u00a0", "\"\\u00a0\""},              // no-break space is not printable
      {"\u200b", "\"\\u200b\""},
      {"\U000E0001", "\"\\U000e0001\""},
      {"😀", "\"😀\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.out) << c.in;
}

struct Holders {
  std::string o, s;
  bool b = false, v = false;
  std::int64_t n = 0, len = 0;
  double f = 0;
};

// Returning the set by value is fine because its pointers lead to the caller's Holders, not into
// the set. The options are declared out of alphabetical order, which gives the listing test
// something to sort.
FlagSet makeSet(Holders& h) {
  FlagSet fs;
  fs.String(&h.o, "o", "", "out");
  fs.Bool(&h.b, "b", false, "a bool");
  fs.Bool(&h.v, "v", false, "version");
  fs.Int(&h.n, "n", 0, "an int");
  fs.Int(&h.len, "len", 4, "length");
  fs.Float(&h.f, "f", 0, "a float");
  fs.String(&h.s, "s", "", "text");
  return fs;
}

TEST(FlagSet, ReadsValuesInEveryForm) {
  Holders h;
  FlagSet fs = makeSet(h);
  EXPECT_EQ(h.len, 4);  // the default is set at declaration
  // One and two dashes are equivalent, and a value follows either "=" or as the next argument. A
  // bool never takes the next argument, so -b leaves --f to be read as an option, which then takes
  // -2.5 despite its dash. Only the first "=" splits, so -s=a=b yields "a=b".
  std::vector<std::string> args = {"-o", "x.png", "--n=0x10", "-b", "--f", "-2.5", "-len=7", "-s=a=b", "in.png", "-v"};
  auto r = fs.Parse(args);
  ASSERT_EQ(r.status, FlagSet::ParseStatus::Ok) << r.message;
  EXPECT_EQ(h.o, "x.png");
  EXPECT_EQ(h.n, 16);
  EXPECT_TRUE(h.b);
  EXPECT_EQ(h.f, -2.5);
  EXPECT_EQ(h.len, 7);
  EXPECT_EQ(h.s, "a=b");
  EXPECT_FALSE(h.v);  // after the first positional argument nothing is an option
  EXPECT_EQ(fs.Args(), (std::vector<std::string>{"in.png", "-v"}));
  // The six are o, n, b, f, len and s; the -v behind in.png is not counted.
  EXPECT_EQ(fs.NFlag(), 6);
}

// A "--" ends the options and is itself dropped, whereas a lone "-" is the first positional
// argument and stays in Args.
TEST(FlagSet, StopsAtDashDashAndAtALoneDash) {
  {
    Holders h;
    FlagSet fs = makeSet(h);
    std::vector<std::string> args = {"-b", "--", "-v", "x"};
    ASSERT_EQ(fs.Parse(args).status, FlagSet::ParseStatus::Ok);
    EXPECT_EQ(fs.Args(), (std::vector<std::string>{"-v", "x"}));
    EXPECT_FALSE(h.v);
  }
  {
    Holders h;
    FlagSet fs = makeSet(h);
    std::vector<std::string> args = {"-", "-b"};
    ASSERT_EQ(fs.Parse(args).status, FlagSet::ParseStatus::Ok);
    EXPECT_EQ(fs.Args(), (std::vector<std::string>{"-", "-b"}));
    EXPECT_EQ(fs.NFlag(), 0);
  }
  {
    // A value taken from the next argument may itself look like an option.
    Holders h;
    FlagSet fs = makeSet(h);
    std::vector<std::string> args = {"-o", "-v", "-n", "-3"};
    ASSERT_EQ(fs.Parse(args).status, FlagSet::ParseStatus::Ok);
    EXPECT_EQ(h.o, "-v");
    EXPECT_EQ(h.n, -3);
    EXPECT_FALSE(h.v);
  }
}

TEST(FlagSet, RepeatedOptionOverwritesAndCountsOnce) {
  Holders h;
  FlagSet fs = makeSet(h);
  std::vector<std::string> args = {"-n", "1", "-n", "2", "-b=true", "-b=0"};
  ASSERT_EQ(fs.Parse(args).status, FlagSet::ParseStatus::Ok);
  EXPECT_EQ(h.n, 2);
  EXPECT_FALSE(h.b);
  // Four settings were made, but of two names, n and b, so the count is 2.
  EXPECT_EQ(fs.NFlag(), 2);
}

// Messages show the name with one dash even when two were typed, as --nope=1 shows. The help names
// are not declared in makeSet, yet they give Help with an empty message. Parsing ends there, so
// the unknown -x after -h is not reported.
TEST(FlagSet, FailureLinesAndHelp) {
  using S = FlagSet::ParseStatus;
  struct Case {
    std::vector<std::string> args;
    S status;
    std::string message;
  } cases[] = {
      {{"-x"}, S::Error, "flag provided but not defined: -x"},
      {{"--nope=1"}, S::Error, "flag provided but not defined: -nope"},
      {{"-o"}, S::Error, "flag needs an argument: -o"},
      {{"-b", "--n"}, S::Error, "flag needs an argument: -n"},
      {{"-n", "abc"}, S::Error, "invalid value \"abc\" for flag -n: parse error"},
      {{"-n="}, S::Error, "invalid value \"\" for flag -n: parse error"},
      {{"-n", "99999999999999999999"},
       S::Error,
       "invalid value \"99999999999999999999\" for flag -n: value out of range"},
      {{"-f", "1e999"}, S::Error, "invalid value \"1e999\" for flag -f: value out of range"},
      {{"-f=x\ty"}, S::Error, "invalid value \"x\\ty\" for flag -f: parse error"},
      {{"-b=yes"}, S::Error, "invalid boolean value \"yes\" for -b: parse error"},
      {{"-b="}, S::Error, "invalid boolean value \"\" for -b: parse error"},
      {{"---b"}, S::Error, "bad flag syntax: ---b"},
      {{"-=b"}, S::Error, "bad flag syntax: -=b"},
      {{"--=1"}, S::Error, "bad flag syntax: --=1"},
      {{"-h"}, S::Help, ""},
      {{"--help"}, S::Help, ""},
      {{"-help=1"}, S::Help, ""},
      {{"-b", "-h", "-x"}, S::Help, ""},
  };
  for (const auto& c : cases) {
    // A fresh holder and set for each case keep values and counts from one failing parse out of
    // the next.
    Holders h;
    FlagSet fs = makeSet(h);
    auto r = fs.Parse(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.message, c.message) << c.args[0];
  }
}

TEST(FlagSet, ListingIsSortedWithTypeWordsAndDefaults) {
  Holders h;
  FlagSet fs = makeSet(h);
  // A bool with a one-letter name keeps its text on the same line after a tab; the others show a
  // type word and put the text on an indented line. Zero and empty defaults are left out, so only
  // len shows its 4.
  EXPECT_EQ(fs.Defaults(),
            "  -b\ta bool\n"
            "  -f float\n    \ta float\n"
            "  -len int\n    \tlength (default 4)\n"
            "  -n int\n    \tan int\n"
            "  -o string\n    \tout\n"
            "  -s string\n    \ttext\n"
            "  -v\tversion\n");
}

}  // namespace
}  // namespace tamrix::cli
