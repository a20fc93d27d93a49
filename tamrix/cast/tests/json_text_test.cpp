// The type-independent pieces of the JSON reader and writer: string scanning and
// unescaping, skipping, string escaping, number text and the buffer pool.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "tamrix/cast/detail/json_decoder.hpp"
#include "tamrix/cast/detail/json_text.hpp"
#include "tamrix/cast/json_decoder.hpp"

namespace tamrix::cast::detail {
namespace {

std::string parsed(std::string_view json) {
  Decoder d(json);
  auto r = d.parseString();
  return r ? *r : "ERR:" + r.error().message();
}

TEST(JSONParseString, Escapes) {
  struct Case {
    std::string json, want;
  };
  const Case cases[] = {
      {R"("plain")", "plain"},
      {R"("x\/y")", "x/y"},
      {R"("\"\\\b\f\n\r\t")", "\"\\\b\f\n\r\t"},
      {R"("\u00e9")", "\xC3\xA9"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\U0001F600")", "\xF0\x9F\x98\x80"},
      {R"("\a\v")", "\a\v"},
      {R"("\x41\x7a")", "Az"},
      {R"("\101\060")", "A0"},
      {R"("\377")", "\xFF"},
      {R"("\q")", ""},          // unknown escape
      {R"("a\'b")", ""},        // unknown escape
      {R"("\400")", ""},        // octal above 377
      {R"("\12")", ""},         // octal cut short
      {R"("\u12")", ""},        // \u cut short
      {R"("\uD83D")", ""},      // lone high surrogate
      {R"("\uD83Dx")", ""},     // high surrogate not followed by a low one
      {R"("\uDE00")", ""},      // lone low surrogate
      {R"("\uD83D\u0041")", ""},
      {R"("\U00110000")", ""},  // beyond Unicode
      {R"("\xZZ")", ""},
      {"\"a\nb\\n\"", ""},      // unescaped line feed beside an escape
      {"\"a\nb\"", "a\nb"},     // without escapes the bytes stay as they are
      {"\"\xFF\x01\"", "\xFF\x01"},
      {"\"\xFF\\n\"", "\xEF\xBF\xBD\n"},  // invalid UTF-8 beside an escape
      {"\"\xC3\xA9\\n\"", "\xC3\xA9\n"},
      {"\"\xED\xA0\x80\\n\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\n"},  // encoded surrogate
      {R"(  "ws")", "ws"},
      {R"("")", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.json), c.want) << c.json;
}

TEST(JSONParseString, Errors) {
  struct Case {
    std::string json, want;
  };
  const Case cases[] = {
      {"", "ERR:expected '\"' at pos 0"},     {"  x", "ERR:expected '\"' at pos 2"},
      {"\"abc", "ERR:unterminated string"},   {"\"abc\\\"", "ERR:unterminated string"},
      {"\"abc\\", "ERR:unterminated string"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.json), c.want) << c.json;
}

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string r;
  for (std::string_view p : parts) r.append(p);
  return r;
}

TEST(JSONParseString, EscapesAtEveryOffset) {
  // The scan for the closing mark works on blocks of bytes; try every alignment.
  for (std::size_t len = 0; len < 24; ++len) {
    std::string plain(len, 'x');
    EXPECT_EQ(parsed(cat({"\"", plain, "\"\"more\""})), plain);
    for (std::size_t at = 0; at <= len; ++at) {
      std::string body = plain;
      body.insert(at, "\\\"");
      std::string want = plain;
      want.insert(want.begin() + std::ptrdiff_t(at), '"');
      EXPECT_EQ(parsed(cat({"\"", body, "\" tail"})), want) << body;
      std::string doc = cat({"\"", body, "\"x"});
      Decoder d(doc);
      ASSERT_TRUE(d.skipValue());
      EXPECT_EQ(d.position(), body.size() + 2);
    }
  }
}

// `s` with `piece` put in at `at`.
std::string spliced(std::string_view s, std::size_t at, std::string_view piece) {
  return cat({s.substr(0, at), piece, s.substr(at)});
}

TEST(JSONParseString, UnescapingStopsAtEveryOffset) {
  // Escaped contents are copied a block of bytes at a time up to the next backslash, line feed
  // or byte from 0x80 up; put each of them at every offset of runs of every length.
  for (std::size_t len = 0; len < 24; ++len) {
    const std::string plain(len, 'x');
    for (std::size_t at = 0; at <= len; ++at) {
      const std::string body = spliced(plain, at, "\\t");
      const std::string want = spliced(plain, at, "\t");
      EXPECT_EQ(parsed(cat({"\"", body, "\""})), want) << body;
      EXPECT_EQ(parsed(cat({"\"\\n", body, "\""})), "\n" + want) << body;
      EXPECT_EQ(parsed(cat({"\"", spliced(body, at, "\xC3\xA9"), "\""})), spliced(want, at, "\xC3\xA9")) << at;
      EXPECT_EQ(parsed(cat({"\"", spliced(body, at, "\xFF"), "\""})), spliced(want, at, "\xEF\xBF\xBD")) << at;
      // an unescaped line feed beside an escape gives the empty text
      EXPECT_EQ(parsed(cat({"\"", spliced(body, at, "\n"), "\""})), "") << at;
    }
  }
}

TEST(JSONParseString, PositionAfterClosingQuote) {
  Decoder d(R"("a\"b" rest)");
  ASSERT_TRUE(d.parseString());
  EXPECT_EQ(d.position(), 6u);
  EXPECT_EQ(d.parseLiteral(), "");
  d.skipWhitespace();
  EXPECT_EQ(d.parseLiteral(), "rest");
}

TEST(JSONParseLiteral, StopsAtDelimiters) {
  for (std::string_view s : {"12abc,", "12abc}", "12abc]", "12abc:", "12abc ", "12abc\t", "12abc"}) {
    Decoder d(s);
    EXPECT_EQ(d.parseLiteral(), "12abc") << s;
  }
}

TEST(JSONSkipValue, PassesOneValue) {
  struct Case {
    std::string json;
    std::size_t end;  // position after skipping
  };
  const Case cases[] = {
      {R"([1,{"z":[true]}],x)", 16},
      {R"({"a" 1 "b":2}|)", 13},     // missing colon and comma tolerated
      {R"([1 2 3]|)", 7},
      {R"("s\"q"|)", 6},
      {R"(  true,)", 6},
      {R"([1,)", 3},                 // ends at the end of the input
      {R"([1,:]...)", 3},            // stray byte: stops before it
      {R"([1,,2]|)", 6},             // an empty element is passed
      {R"({,"a":1}|)", 8},
      {R"({"a":})", 6},
      {R"({]...)", 1},
      {"", 0},
  };
  for (const auto& c : cases) {
    Decoder d(c.json);
    EXPECT_TRUE(d.skipValue()) << c.json;
    EXPECT_EQ(d.position(), c.end) << c.json;
  }
  Decoder bad(R"([1,"ab)");
  auto r = bad.skipValue();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "unterminated string");
}

TEST(JSONSkipValue, DeepNestingIsAnErrorNotACrash) {
  std::string deep(100000, '[');
  Decoder d(deep);
  auto r = d.skipValue();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "nesting deeper than 1000 levels at pos 1000");
  std::string ok = std::string(kMaxJSONDepth, '[') + std::string(kMaxJSONDepth, ']');
  Decoder d2(ok);
  EXPECT_TRUE(d2.skipValue());
  EXPECT_EQ(d2.position(), ok.size());
}

std::string written(std::string_view s) {
  JSONBuffer b;
  writeJSONString(b, s);
  return std::string(b.view());
}

TEST(JSONReadNumber, PlainDecimalsGiveTheDoubleFromChars) {
  const auto fromChars = [](std::string_view t) {
    double v = 0;
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
  };
  for (const char* t : {"0", "-0", "3", "39.9042", "-116.4074", "1234.56", "0.1", "0.000125", "9007199254740992",
                        "900719925474.0992", "0.333333333333333", "-12345.678901"}) {
    double v = 0;
    ASSERT_TRUE(readPlainDecimal(t, v)) << t;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(fromChars(t))) << t;  // bit for bit
  }
  // Not plain, or beyond the exact range: left to the full reader.
  for (const char* t : {"", "-", "+1", "1.", ".5", "1e5", "1.5E2", "12a", "0x10", "1.2.3", "- 1", "9007199254740993",
                        "12345678901234567890", "4503599627370497.5", "0.00000000000000000000001", "inf", "NaN"}) {
    double v = 42;
    EXPECT_FALSE(readPlainDecimal(t, v)) << t;
    EXPECT_EQ(v, 42) << t;
  }
  // Many random decimals: whenever the fast reading applies, it is bit for bit from_chars.
  std::mt19937_64 rng(53);
  int read = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string t = (rng() & 1) ? "-" : "";
    const int digits = 1 + int(rng() % 19);
    const int point = int(rng() % std::uint64_t(digits + 1));
    for (int d = 0; d < digits; ++d) {
      if (d == point && d > 0) t += '.';
      t += char('0' + rng() % 10);
    }
    double v = 0;
    if (!readPlainDecimal(t, v)) continue;
    ++read;
    const double want = fromChars(t);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(want)) << t;
  }
  EXPECT_GT(read, 100000);
}

TEST(JSONWriteString, Escapes) {
  EXPECT_EQ(written("a\tb\"c\\d\x01"), R"("a\tb\"c\\d\u0001")");
  EXPECT_EQ(written("\n\r\x1f\x7f"), R"("\n\r\u001f)"
                                     "\x7f\"");
  EXPECT_EQ(written("\xC3\xA9<>&/\xFF"), "\"\xC3\xA9<>&/\xFF\"");
  EXPECT_EQ(written(""), "\"\"");
  // Everything the writer produces reads back through the reader unchanged.
  std::string ascii;
  for (int c = 0; c < 0x80; ++c) ascii += char(c);
  ascii += "\xC3\xA9\xF0\x9F\x98\x80";
  EXPECT_EQ(parsed(written(ascii)), ascii);
}

std::string number(double v) {
  JSONBuffer b;
  writeDouble(b, v);
  return std::string(b.view());
}

TEST(JSONWriteNumber, ShortestPlainNotation) {
  struct Case {
    double v;
    std::string want;
  };
  // The digits are the shortest that identify the double, padded with zeros. The double nearest to
  // 1e23 is not exactly that number, yet the text is 1 and 23 zeros. 9007199254740993.0 is already
  // rounded to ...992 by the compiler, since 2^53 + 1 is not a double.
  const Case cases[] = {
      {0, "0"},
      {1, "1"},
      {-2, "-2"},
      {0.1, "0.1"},
      {double(0.1f), "0.10000000149011612"},
      {1e21, "1000000000000000000000"},
      {1e-6, "0.000001"},
      {1e-7, "0.0000001"},
      {2.5, "2.5"},
      {-1.5e-3, "-0.0015"},
      {123456789.125, "123456789.125"},
      {9007199254740993.0, "9007199254740992"},
      {1e23, std::string("1").append(23, '0')},
      {123456789012345678.0, "123456789012345680"},
      {1.7976931348623157e308, std::string("17976931348623157").append(292, '0')},
      {-0.0, "-0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(number(c.v), c.want) << c.want;
  std::string tiny = number(5e-324);
  EXPECT_EQ(tiny.substr(0, 2), "0.");
  EXPECT_EQ(tiny.back(), '5');
  // The smallest positive double needs "0.", then 323 zeros, then the 5 at index 325, which makes
  // 326 characters.
  std::string want(326, '0');
  want[1] = '.';
  want[325] = '5';
  EXPECT_EQ(tiny, want);
}

// The significant digits of a number text (sign, point, exponent and surrounding zeros
// dropped).
std::string significant(std::string_view t) {
  std::string d;
  for (char c : t) {
    // The exponent has digits of its own, which must not count: 1.5e-07 gives 15, just as
    // 0.00000015 does.
    if (c == 'e') break;
    if (c >= '0' && c <= '9') d += c;
  }
  std::size_t b = d.find_first_not_of('0');
  if (b == std::string::npos) return "0";
  std::size_t e = d.find_last_not_of('0');
  return d.substr(b, e - b + 1);
}

// Checks `got`, the text written for `v`: no exponent, reads back as `v` at its own precision,
// and has the significant digits of the shortest scientific form of `v`.
template <class F>
void expectShortestPlain(const std::string& got, F v) {
  ASSERT_EQ(got.find('e'), std::string::npos) << got;
  // A float's text has only the digits a float needs, so it must be read with strtof; 0.1 read as
  // a double is not equal to 0.1f.
  if constexpr (std::is_same_v<F, float>) {
    EXPECT_EQ(std::strtof(got.c_str(), nullptr), v) << got;
  } else {
    EXPECT_EQ(std::strtod(got.c_str(), nullptr), v) << got;
  }
  char sci[64];
  // Without a precision argument, to_chars gives the shortest form that reads back exactly, which
  // serves as the reference for the digits.
  auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  EXPECT_EQ(significant(got), significant(std::string_view(sci, std::size_t(r.ptr - sci)))) << got;
}

TEST(JSONWriteNumber, ShortestDigitsForManyValues) {
  std::mt19937_64 rng(7);
  std::vector<double> values;
  for (int i = 0; i < 20000; ++i) {
    // few decimals, as in prices and coordinates
    double scale = std::pow(10.0, double(rng() % 9));
    values.push_back(double(std::int64_t(rng() % 2000000000) - 1000000000) / scale);
    // arbitrary bit patterns
    std::uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) values.push_back(d);
  }
  for (double v : {0.1, 0.2, 0.3, 1.0 / 3, 2.0 / 3, 5e-324, 2.2250738585072014e-308, 0.07, 123456.7890123,
                   1125899906842.6245, 4.35, 0.000123, 1e-9}) {
    values.push_back(v);
    values.push_back(-v);
  }
  // An ASSERT inside the helper only leaves the helper, so this wrapper is what ends the test at a
  // fatal failure.
  for (double v : values) ASSERT_NO_FATAL_FAILURE(expectShortestPlain(number(v), v));
}

std::string plain(float v) {
  char out[kMaxPlainFloatText];
  return std::string(out, writePlainFloat(out, v));
}

TEST(JSONWriteNumber, FloatsAtTheirOwnPrecision) {
  struct Case {
    float v;
    std::string want;
  };
  // Here 0.1f gives 0.1, whereas the same value widened to double gives 0.10000000149011612 above.
  // 16777217 is 2^24 + 1, which a float rounds to 16777216.
  const Case cases[] = {
      {0.1f, "0.1"},
      {-2.5f, "-2.5"},
      {16777217.0f, "16777216"},
      {1e21f, "1000000000000000000000"},
      {3.4028235e38f, "340282350000000000000000000000000000000"},
      {1e-7f, "0.0000001"},
      {-0.0f, "-0"},
      {std::numeric_limits<float>::infinity(), "+Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain(c.v), c.want) << c.want;
  std::mt19937 rng(11);
  for (int i = 0; i < 20000; ++i) {
    std::uint32_t bits = std::uint32_t(rng());
    float f;
    std::memcpy(&f, &bits, sizeof f);
    if (!std::isfinite(f)) continue;
    ASSERT_NO_FATAL_FAILURE(expectShortestPlain(plain(f), f));
  }
}

TEST(JSONWriteNumber, Integers) {
  JSONBuffer b;
  // The smallest int64 has no positive counterpart in its own type, so a writer that simply
  // negates would overflow.
  writeInt(b, std::numeric_limits<std::int64_t>::min());
  b.put(' ');
  writeInt(b, 0);
  b.put(' ');
  writeInt(b, -7);
  b.put(' ');
  writeUint(b, std::numeric_limits<std::uint64_t>::max());
  b.put(' ');
  writeUint(b, 10);
  EXPECT_EQ(b.view(), "-9223372036854775808 0 -7 18446744073709551615 10");
}

TEST(JSONBufferPool, ManyThreads) {
  std::vector<std::thread> threads;
  threads.reserve(8);
  std::vector<int> bad(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < 2000; ++i) {
        auto a = BufferPool::take();
        auto b = BufferPool::take();
        if (a->size() != 0 || b->size() != 0 || a.get() == b.get()) ++bad[t];
        std::string mine = std::to_string(t * 100000 + i);
        a->append(mine);
        b->append(mine);
        if (a->view() != mine || b->view() != mine) ++bad[t];
        BufferPool::giveBack(std::move(a));
        BufferPool::giveBack(std::move(b));
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(bad[t], 0);
}

}  // namespace
}  // namespace tamrix::cast::detail
