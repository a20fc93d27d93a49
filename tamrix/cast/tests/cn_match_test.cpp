// The hand-written Chinese date and time matchers against a regular-expression engine
// running the same patterns, on listed texts and on many generated ones.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "re2/re2.h"
#include "tamrix/cast/detail/cn_match.hpp"

namespace tamrix::cast::detail {
namespace {

// The pattern checks digit counts, not ranges, so month 13 and day 45 match. The static is built
// once, on first use, and shared by every later call.
const re2::RE2& dateRegex() {
  static const re2::RE2 re(R"((\d{2,4})?年?(\d{1,2})月(\d{1,2})日)");
  return re;
}
// Minutes are required but seconds are not: "3点" does not match, and "下午3点30分" leaves the last
// group empty.
const re2::RE2& timeRegex() {
  static const re2::RE2 re(R"((上午|下午)?(\d{1,2})(?:时|点|:)(\d{1,2})(?:(?:分|:)(\d{1,2})?秒?)?)");
  return re;
}

// A group that took no part in the match comes back with a null data pointer; it is turned into an
// empty text here.
std::string str(re2::StringPiece p) { return std::string(p.data() ? p.data() : "", p.size()); }

// Both matchers agree on whether `s` matches and on every group.
void expectSame(const std::string& s) {
  re2::StringPiece y, mo, d;
  const bool reDate = re2::RE2::PartialMatch(s, dateRegex(), &y, &mo, &d);
  CNDateMatch dm;
  const bool date = matchCNDate(s, &dm);
  // ASSERT returns from this function only, so groups are compared just when both sides matched,
  // and callers must check for the failure themselves.
  ASSERT_EQ(date, reDate) << s;
  if (date) {
    EXPECT_EQ(std::string(dm.year), str(y)) << s;
    EXPECT_EQ(std::string(dm.month), str(mo)) << s;
    EXPECT_EQ(std::string(dm.day), str(d)) << s;
  }

  re2::StringPiece half, h, mi, sec;
  const bool reTime = re2::RE2::PartialMatch(s, timeRegex(), &half, &h, &mi, &sec);
  CNTimeMatch tm;
  const bool time = matchCNTime(s, &tm);
  ASSERT_EQ(time, reTime) << s;
  if (time) {
    EXPECT_EQ(std::string(tm.half), str(half)) << s;
    EXPECT_EQ(std::string(tm.hour), str(h)) << s;
    EXPECT_EQ(std::string(tm.minute), str(mi)) << s;
    EXPECT_EQ(std::string(tm.second), str(sec)) << s;
  }
}

TEST(CNMatch, ListedTexts) {
  // The search is unanchored and takes the leftmost match: "12345年3月5日" fails from the first digit
  // and matches from the second, giving year 2345. Likewise "123:45" gives hour 23.
  const char* texts[] = {
      "2024年3月5日",
      "24年3月5日",
      "99年1月1日",
      "3月5日",
      "12月31日",
      "年3月5日",
      "12345年3月5日",
      "2024年13月45日",
      "2024年3月5",
      "2024年3月",
      "1月2日3月4日",
      "x2024年03月05日y",
      "下午3点30分",
      "上午12点05分",
      "14:30:00",
      "3点",
      "3点30",
      "上午下午3点30",
      "下午上午3点30",
      "123:45",
      "1:2:3:4",
      "14时30分15秒",
      "1点60分99秒",
      "2024年3月5日14:30:00",
      "2024年3月5日下午3点30分",
      "上午",
      "下午12:5",
      "7:",
      ":30",
      "",
      "月日",
      "2024年3月5日 14：30：00",
      "下午3点30分2024年3月5日",
      "000年00月00日",
      "5月5日5月6日",
  };
  for (const char* t : texts) expectSame(t);
}

TEST(CNMatch, GeneratedTexts) {
  // Whole characters are joined, so the texts stay valid UTF-8. The lone "上" and "午" produce
  // half-day words that are incomplete or put together from two pieces.
  const std::vector<std::string> pieces = {"0",  "1",  "2",  "3", "4",    "9",    "12", "2024", "年", "月", "日", "时",
                                           "点", "分", "秒", ":", "上午", "下午", "上", "午",   "x",  "-",  "中"};
  // The fixed seed repeats the same texts on each run with the same standard library, so a
  // mismatch can be reproduced.
  std::mt19937 rng(20240305);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), len(0, 12);
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    for (std::size_t n = len(rng); n > 0; --n) s += pieces[pick(rng)];
    expectSame(s);
    // Stops at the first fatal mismatch instead of repeating it over the remaining texts.
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace tamrix::cast::detail
