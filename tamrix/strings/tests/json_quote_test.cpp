// JSON string quoting under the writer's rules (every byte from 0x7F up kept) and under the
// line printer's (\b and \f, \u007f, malformed UTF-8 replaced), and the bound on its size.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tamrix/strings/json_quote.hpp"

namespace tamrix::strings {
namespace {

constexpr JsonQuoteRules kKeepBytes{};
constexpr JsonQuoteRules kValidUtf8{.shortControls = true, .escapeDelete = true, .replaceInvalid = true};

template <JsonQuoteRules R>
std::string quoted(std::string_view s) {
  std::string out = "prefix:";
  appendJsonQuoted<R>(out, s);
  return out.substr(7);
}

TEST(JsonQuote, EscapesUnderEachRuleSet) {
  struct Case {
    std::string_view in, keepBytes, validUtf8;
  };
  const Case cases[] = {
      {"", R"("")", R"("")"},
      {"plain text", R"("plain text")", R"("plain text")"},
      {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")", R"("say \"hi\" \\ bye")"},
      {"\t\n\r", R"("\t\n\r")", R"("\t\n\r")"},
      {"\b\f", R"("\u0008\u000c")", R"("\b\f")"},
      {std::string_view("\0\x01\x1F", 3), R"("\u0000\u0001\u001f")", R"("\u0000\u0001\u001f")"},
      {"/ < > &", R"("/ < > &")", R"("/ < > &")"},
      {"\x7F", "\"\x7F\"", R"("\u007f")"},
      {"caf\xC3\xA9 \xE4\xBA\x8C \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE4\xBA\x8C \xF0\x9F\x98\x80\"",
       "\"caf\xC3\xA9 \xE4\xBA\x8C \xF0\x9F\x98\x80\""},
      // Malformed UTF-8: a stray continuation byte, a byte no sequence starts with, a cut
      // sequence, an overlong form and a surrogate; each bad byte is one replacement.
      {"a\x80z", "\"a\x80z\"", R"("a\ufffdz")"},
      {"\xFF", "\"\xFF\"", R"("\ufffd")"},
      {"\xE4\xBA\"", "\"\xE4\xBA\\\"\"", R"("\ufffd\ufffd\"")"},
      {"\xC0\xAF", "\"\xC0\xAF\"", R"("\ufffd\ufffd")"},
      {"\xED\xA0\x80", "\"\xED\xA0\x80\"", R"("\ufffd\ufffd\ufffd")"},
      {"\xC3\xC3\xA9", "\"\xC3\xC3\xA9\"", "\"\\ufffd\xC3\xA9\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quoted<kKeepBytes>(c.in), c.keepBytes) << testing::PrintToString(c.in);
    EXPECT_EQ(quoted<kValidUtf8>(c.in), c.validUtf8) << testing::PrintToString(c.in);
  }
}

// Runs of every length up to beyond the short copies, between escapes, come out whole.
TEST(JsonQuote, CopiesRunsOfEveryLength) {
  for (std::size_t n = 0; n <= 40; ++n) {
    std::string run;
    for (std::size_t k = 0; k < n; ++k) run += char('a' + k % 26);
    const std::string in = std::string(run).append("\n").append(run).append("\xC3\xA9").append(run);
    const std::string want =
        std::string("\"").append(run).append("\\n").append(run).append("\xC3\xA9").append(run).append("\"");
    EXPECT_EQ(quoted<kKeepBytes>(in), want) << n;
    EXPECT_EQ(quoted<kValidUtf8>(in), want) << n;
  }
}

// The size bound is reached, never passed, by texts that are all escapes.
TEST(JsonQuote, WorstCaseFillsTheBoundExactly) {
  const std::string controls(100, '\x01'), invalid(100, '\xFF');
  EXPECT_EQ(quoted<kKeepBytes>(controls).size(), jsonQuotedMaxSize(100));
  EXPECT_EQ(quoted<kValidUtf8>(controls).size(), jsonQuotedMaxSize(100));
  EXPECT_EQ(quoted<kValidUtf8>(invalid).size(), jsonQuotedMaxSize(100));
  char buf[jsonQuotedMaxSize(3)];
  const char* end = writeJsonQuoted<kValidUtf8>(buf, "\x01\xFF\x7F");
  EXPECT_EQ(std::string_view(buf, std::size_t(end - buf)), R"("\u0001\ufffd\u007f")");
}

}  // namespace
}  // namespace tamrix::strings
