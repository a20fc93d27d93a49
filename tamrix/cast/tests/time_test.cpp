// Tests of the cast time type, the library-wide zone and the loose reading of times.
#include "tamrix/cast/time.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "absl/time/clock.h"
#include "tamrix/cast/cast.hpp"

namespace timetest {
// Destination for ReachedThroughTo: one text field and three times that are reached in different
// ways, directly, through a shared_ptr, and by a layout given in the field's tag.
struct Event {
  std::string Name;
  tamrix::cast::Time At;
  // Starts out null, so a conversion that fills it has to create the Time as well.
  std::shared_ptr<tamrix::cast::Time> Until;
  tamrix::cast::Time Day;
};
TAMRIX_CAST_STRUCT(Event, TAMRIX_FIELD(Name), TAMRIX_FIELD(At), TAMRIX_FIELD(Until),
                   TAMRIX_FIELD(Day, R"(json:"day,format=%d/%m/%Y")"))
}  // namespace timetest

namespace tamrix::cast {
namespace {

// A failed load is recorded as a test failure but does not stop the caller, because a fatal ASSERT
// cannot be used in a function that returns a value. absl then leaves `tz` as UTC, so later
// mismatches in the same test may just follow from the missing zone data.
absl::TimeZone zoneNamed(const char* name) {
  absl::TimeZone tz;
  EXPECT_TRUE(absl::LoadTimeZone(name, &tz)) << name;
  return tz;
}

// Seconds since 1970 of a UTC wall-clock time.
std::int64_t utc(std::int64_t y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  // UTC neither skips nor repeats wall times, so each date maps to exactly one second: utc(2024,
  // 3, 5, 6, 7, 9) is 1709618829. Years before 1970 give negative values.
  return absl::ToUnixSeconds(absl::FromCivil(absl::CivilSecond(y, mo, d, h, mi, s), absl::UTCTimeZone()));
}

using Input = std::variant<std::string_view, std::int64_t, std::uint64_t, double, bool, std::nullptr_t>;

// Selects which fields of a Row hold the expectation and which comparison runTable makes. Instant
// rows must give the same second in whatever zone the table runs; the wall-clock kinds must give
// the same civil time, and so a different instant per zone.
enum class Kind {
  Zero,      // the zero time
  Instant,   // a fixed instant (sec, nsec), shown in the zone
  Wall,      // a wall-clock time in the zone
  Today,     // today's date in the zone at hour:minute:second
  ThisYear,  // month-day of the current year in the zone
};

// One input with its expected result. The helpers below fill it by position, so the order of the
// fields is part of their contract: moving or inserting one shifts values silently between the
// integer members.
struct Row {
  Input in;
  Kind kind;
  std::int64_t sec = 0;  // Instant
  std::int64_t year = 0;
  int month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::int64_t nsec = 0;
};

// The remaining fields keep their defaults and are not compared; runTable checks such a row by
// IsZero alone.
Row zero(Input in) { return {in, Kind::Zero}; }
// `sec` and `nsec` stand at opposite ends of Row, so they are set by name rather than by position.
Row instant(Input in, std::int64_t sec, std::int64_t nsec = 0) {
  Row r{in, Kind::Instant};
  r.sec = sec;
  r.nsec = nsec;
  return r;
}
// The 0 after the kind fills `sec`, which Wall rows do not use. Inputs with a clock time but no
// date are expected in year 0 on January 1.
Row wall(Input in, std::int64_t y, int mo, int d, int h = 0, int mi = 0, int s = 0, std::int64_t ns = 0) {
  return {in, Kind::Wall, 0, y, mo, d, h, mi, s, ns};
}
// Year 0 and January 1 are fillers here: runTable puts in the current date of the zone under test.
Row today(Input in, int h, int mi, int s = 0) { return {in, Kind::Today, 0, 0, 1, 1, h, mi, s, 0}; }
// The clock fields are left at zero, and runTable expects midnight of that day.
Row thisYear(Input in, int mo, int d) { return {in, Kind::ThisYear, 0, 0, mo, d}; }

// Names the input in failure messages, including its type, so that the text '0' and the number 0
// can be told apart.
std::string describe(const Input& in) {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        // The chain has to be `if constexpr`: the lambda is instantiated for each alternative, and
        // std::to_string does not compile for a string_view or a nullptr_t. Bool is tested before
        // the final branch, which would otherwise print it as 1 or 0.
        if constexpr (std::is_same_v<V, std::string_view>) return "text '" + std::string(v) + "'";
        else if constexpr (std::is_same_v<V, std::nullptr_t>) return "absent";
        else if constexpr (std::is_same_v<V, bool>) return v ? "true" : "false";
        else return "number " + std::to_string(v);
      },
      in);
}

// The visitor passes each alternative on with its own static type, so the overload of ParseTime is
// chosen by the type a row was written with. That is why rows spell out std::int64_t,
// std::uint64_t or std::string_view: the text "1700000000" and the number 1700000000 test
// different entries.
Time parse(const TimeZone& z, const Input& in) {
  return std::visit([&](const auto& v) { return z.ParseTime(v); }, in);
}

const std::int64_t kStamp = 1700000000;  // 2023-11-14 22:13:20 UTC, 2023-11-15 06:13:20 at UTC+08:00

// The size of a number decides its unit. 9999999999 is still seconds, while 10000000000 is
// milliseconds and gives second 10000000; from 10^13 on it is microseconds and from 10^16 on
// nanoseconds. A floating-point input loses its fraction, so 1700000000.9 gives nanosecond 0.
std::vector<Row> numberRows() {
  // Digit strings are tried as dates or clock times first and fall back to timestamps. "143000"
  // cannot be a date (month 30) and reads as 14:30:00; "991231" cannot be a clock time and reads
  // as 1999-12-31. Two-digit years turn at 69: 69 is 1969, 68 is 2068. In "20240305250000" hour 25
  // is invalid, so its 14 digits count as microseconds: second 20240305 and 250000 microseconds.
  return {
      // timestamps and their thresholds
      instant(std::int64_t{kStamp}, kStamp), instant(std::string_view("1700000000"), kStamp),
      instant(std::int64_t{1700000000000}, kStamp), instant(std::int64_t{1700000000123}, kStamp, 123000000),
      instant(std::int64_t{1700000000000000}, kStamp), instant(std::int64_t{1700000000000000000}, kStamp),
      instant(std::string_view("1700000000000000000"), kStamp), instant(std::uint64_t{1700000000}, kStamp),
      instant(1700000000.9, kStamp), instant(std::int64_t{9999999999}, 9999999999),
      instant(std::int64_t{10000000000}, 10000000), instant(std::int64_t{9999999999999}, 9999999999, 999000000),
      instant(std::int64_t{10000000000000}, 10000000), instant(std::int64_t{10000000000000000}, 10000000),
      instant(std::int64_t{1}, 1),
      // digit strings
      wall(std::string_view("20240305"), 2024, 3, 5), wall(std::string_view(" 20240305 \n"), 2024, 3, 5),
      wall(std::string_view("20240305140709"), 2024, 3, 5, 14, 7, 9),
      wall(std::string_view("143000"), 0, 1, 1, 14, 30, 0), wall(std::string_view("991231"), 1999, 12, 31),
      wall(std::string_view("690101"), 1969, 1, 1), wall(std::string_view("680101"), 2068, 1, 1),
      instant(std::string_view("20241305"), 20241305), instant(std::string_view("20240230"), 20240230),
      instant(std::string_view("20240305250000"), 20240305, 250000000),  // microseconds
  };
}

// A text with "Z" or an offset fixes the instant; the same text without one is a wall time in the
// zone read in, hence the switch from instant() to wall() among the RFC 3339 rows.
std::vector<Row> dateRows() {
  // A bad clock part does not spoil a good date: hour 25, a stray letter in the fraction or a
  // tenth fraction digit all leave the date at midnight. A bad date gives the zero time, as do
  // mixed separators such as "2024-03/05".
  return {
      // RFC 3339
      instant(std::string_view("2024-03-05T06:07:09Z"), utc(2024, 3, 5, 6, 7, 9)),
      instant(std::string_view("2024-03-05T14:07:09+08:00"), utc(2024, 3, 5, 6, 7, 9)),
      instant(std::string_view("2024-03-05T01:07:09-05:00"), utc(2024, 3, 5, 6, 7, 9)),
      instant(std::string_view("2024-03-05T14:07:09.123456789+08:00"), utc(2024, 3, 5, 6, 7, 9), 123456789),
      wall(std::string_view("2024-03-05T14:07:09"), 2024, 3, 5, 14, 7, 9),
      wall(std::string_view("2024-03-05T14:07:09.5"), 2024, 3, 5, 14, 7, 9, 500000000),
      // four-digit-year dates
      wall(std::string_view("2024-03-05"), 2024, 3, 5),
      wall(std::string_view("2024/03/05"), 2024, 3, 5),
      wall(std::string_view("2024.03.05"), 2024, 3, 5),
      wall(std::string_view("2024-02-29"), 2024, 2, 29),
      wall(std::string_view("2024-03-05 14:07:09"), 2024, 3, 5, 14, 7, 9),
      wall(std::string_view("2024/03/05 14:07:09"), 2024, 3, 5, 14, 7, 9),
      wall(std::string_view("2024-03-05 14:07:09.123456"), 2024, 3, 5, 14, 7, 9, 123456000),
      wall(std::string_view("2024-03-05 14:07:09.123456789"), 2024, 3, 5, 14, 7, 9, 123456789),
      wall(std::string_view("2024-03-05 14:07:09.12x"), 2024, 3, 5),
      wall(std::string_view("2024-03-05 14:07:09.1234567890"), 2024, 3, 5),
      wall(std::string_view("2024-03-05 25:07:09"), 2024, 3, 5),
      wall(std::string_view("2024-03-05 14:07"), 2024, 3, 5, 14, 7),
      wall(std::string_view("2024-03-05T14:07"), 2024, 3, 5, 14, 7),
      wall(std::string_view("0001-01-01 00:00:00"), 1, 1, 1),
      zero(std::string_view("2023-02-29")),
      zero(std::string_view("2024-03/05")),
      // two-digit-year dates
      wall(std::string_view("24-03-05"), 2024, 3, 5),
      wall(std::string_view("24-03-05 14:07:09"), 2024, 3, 5, 14, 7, 9),
      wall(std::string_view("24/03/05T14:07:09"), 2024, 3, 5, 14, 7, 9),
      wall(std::string_view("69.01.01"), 1969, 1, 1),
      wall(std::string_view("68.01.01"), 2068, 1, 1),
  };
}

// Zone abbreviations have one fixed meaning, independent of the zone read in: CST is +08:00, so
// 14:07:09 CST is 06:07:09 UTC even when the table runs in New York.
std::vector<Row> namedZoneRows() {
  // A known abbreviation wins over the bracketed text: "07:07:09 CET (GMT)" is 06:07:09 UTC, one
  // hour back, not 07:07:09. The form with a comma needs a two-digit day, so "5 Mar" gives the
  // zero time, while the form with the year last pads the day with a space.
  return {
      // named zones
      instant(std::string_view("Tue, 05 Mar 2024 14:07:09 CST"), utc(2024, 3, 5, 6, 7, 9)),
      instant(std::string_view("Tue, 05 Mar 2024 06:07:09 GMT"), utc(2024, 3, 5, 6, 7, 9)),
      instant(std::string_view("tue, 05 MAR 2024 06:07:09 GMT"), utc(2024, 3, 5, 6, 7, 9)),
      instant(std::string_view("Fri, 05 Mar 2024 06:07:09 GMT"), utc(2024, 3, 5, 6, 7, 9)),  // weekday unchecked
      instant(std::string_view("Tue Mar 05 2024 14:07:09 GMT+0800 (China Standard Time)"), utc(2024, 3, 5, 6, 7, 9)),
      instant(std::string_view("Tue Mar 05 2024 01:07:09 GMT-0500 (Eastern Standard Time)"), utc(2024, 3, 5, 6, 7, 9)),
      instant(std::string_view("Tue, 05 Mar 2024 14:07:09 +0800 (CST)"), utc(2024, 3, 5, 6, 7, 9)),
      instant(std::string_view("Tue, 05 Mar 2024 14:07:09 +0800"), utc(2024, 3, 5, 6, 7, 9)),
      instant(std::string_view("Tue, 05 Mar 2024 01:07:09 EST (GMT-0500)"), utc(2024, 3, 5, 6, 7, 9)),
      instant(std::string_view("Tue, 05 Mar 2024 07:07:09 CET (GMT)"), utc(2024, 3, 5, 6, 7, 9)),
      instant(std::string_view("Tue, 05 Mar 2024 06:07:09 QQQ (GMT)"), utc(2024, 3, 5, 6, 7, 9)),  // unknown: UTC
      instant(std::string_view("Tue Mar  5 06:07:09 GMT 2024"), utc(2024, 3, 5, 6, 7, 9)),
      instant(std::string_view("Tue Mar 15 06:07:09 GMT 2024"), utc(2024, 3, 15, 6, 7, 9)),
      instant(std::string_view("Tue Mar  5 14:07:09 CST 2024"), utc(2024, 3, 5, 6, 7, 9)),
      instant(std::string_view("Tue Mar  5 01:07:09 EST 2024"), utc(2024, 3, 5, 6, 7, 9)),
      zero(std::string_view("Tue, 30 Feb 2024 06:07:09 GMT")),
      zero(std::string_view("Tue, 5 Mar 2024 06:07:09 GMT")),
  };
}

// The Chinese forms carry overflow forward where the dashed ones reject it: 2024年2月30日 becomes
// March 1, 24点00分 the next midnight, and second 60 on December 31 the new year. Their two-digit
// years are taken as 20xx, so 99年 is 2099, unlike the digit string "991231".
std::vector<Row> wordRows() {
  // 上午12点 is hour 0 and 下午12点 hour 12; other 下午 hours gain 12, so 3点 becomes 15. An hour with no
  // minutes after it ("3点") is not taken up and leaves today at midnight, while "3点30" reads as
  // 3:30. Colon times are strict: "24:00" and "14:3" give the zero time.
  return {
      // Chinese dates and times
      wall(std::string_view("2024年3月5日"), 2024, 3, 5),
      wall(std::string_view("24年3月5日"), 2024, 3, 5),
      wall(std::string_view("99年1月1日"), 2099, 1, 1),
      thisYear(std::string_view("3月5日"), 3, 5),
      today(std::string_view("下午3点30分"), 15, 30),
      today(std::string_view("上午12点05分"), 0, 5),
      today(std::string_view("下午12点05分"), 12, 5),
      today(std::string_view("3点"), 0, 0),
      today(std::string_view("3点30"), 3, 30),
      wall(std::string_view("2024年3月5日 14：30：00"), 2024, 3, 5, 14, 30, 0),
      wall(std::string_view("2024年3月5日 14:30"), 2024, 3, 5, 14, 30, 0),
      wall(std::string_view("2024年3月5日 下午3点30分15秒"), 2024, 3, 5, 15, 30, 15),
      wall(std::string_view("2024年3月5日 24点00分"), 2024, 3, 6, 0, 0, 0),
      wall(std::string_view("2024年2月30日"), 2024, 3, 1),
      wall(std::string_view("2024年12月31日 23时59分60秒"), 2025, 1, 1, 0, 0, 0),
      // clock times
      wall(std::string_view("14:30"), 0, 1, 1, 14, 30, 0),
      wall(std::string_view("9:05:07"), 0, 1, 1, 9, 5, 7),
      wall(std::string_view("14:30:15.25"), 0, 1, 1, 14, 30, 15, 250000000),
      zero(std::string_view("24:00")),
      zero(std::string_view("14:3")),
      // nothing readable
      zero(std::string_view("abc")),
      zero(std::string_view("")),
      zero(std::string_view(" \t\u3000")),
      zero(std::string_view("T")),
      zero(std::string_view("0")),
      zero(std::string_view("-5")),
      zero(std::string_view("+-5")),
      zero(std::int64_t{0}),
      zero(std::int64_t{-5}),
      zero(-1.5),
      zero(std::numeric_limits<double>::quiet_NaN()),
      zero(1e30),
      zero(std::numeric_limits<std::uint64_t>::max()),
      zero(true),
      zero(nullptr),
  };
}

// Every form the reader knows, each with its result; run in more than one zone.
const std::vector<Row>& table() {
  // Built on the first call and kept until the program ends. The rows hold string_views, which
  // stay valid because they point at string literals; a row made from a temporary std::string
  // would dangle.
  static const std::vector<Row> rows = [] {
    std::vector<Row> all;
    // The braced list needs one common type, so a further group must also be a function without
    // parameters that returns std::vector<Row>.
    for (auto part : {numberRows, dateRows, namedZoneRows, wordRows}) {
      // Named so that begin() and end() below come from the same vector; calling part() twice
      // would give iterators into two different ones.
      std::vector<Row> p = part();
      all.insert(all.end(), p.begin(), p.end());
    }
    return all;
  }();
  return rows;
}

// The default zone is shared by the whole process, so the fixture puts it back after each test;
// otherwise a later test would read wall times in the zone left behind.
class TimeParseTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = DefaultTimeZone(); }
  // Runs after a failed ASSERT in the test body too, which a restore at the end of the body would
  // not.
  void TearDown() override { SetDefaultTimeZone(saved_); }

  // Checks every row of the table with `zoneName` as the zone read in.
  void runTable(const char* zoneName) {
    absl::TimeZone tz = zoneNamed(zoneName);
    TimeZone z = NewTimeZone(tz);
    // ToTime takes no zone argument, so the default must equal `z` before the two results can be
    // compared.
    SetDefaultTimeZone(z);
    // Taken in the zone under test, because Shanghai and New York are often on different calendar
    // days.
    absl::CivilDay now = absl::ToCivilDay(absl::Now(), tz);
    for (const Row& r : table()) {
      SCOPED_TRACE(describe(r.in) + " in " + zoneName);
      Time got = parse(z, r.in);
      // ToTime without a layout goes the same way, in the default zone.
      Time viaTo = std::visit([](const auto& v) { return ToTime(v); }, r.in);
      // Stricter than ==, which compares instants alone: the zones must agree as well.
      EXPECT_TRUE(got.Identical(viaTo));
      if (r.kind == Kind::Zero) {
        EXPECT_TRUE(got.IsZero()) << got.UTC().Format("%E4Y-%m-%d %H:%M:%E9S");
        continue;
      }
      // Holds also for inputs that carry their own offset: the offset fixes the instant, and the
      // result is still shown in the zone read in.
      EXPECT_EQ(got.Zone(), tz);
      absl::CivilSecond want;
      switch (r.kind) {
        case Kind::Instant:
          EXPECT_EQ(got.UnixSeconds(), r.sec);
          EXPECT_EQ(got.Nanosecond(), r.nsec);
          // Continues the loop over the rows, skipping the civil comparison below, for which
          // `want` has not been set.
          continue;
        case Kind::Wall:
          want = absl::CivilSecond(r.year, r.month, r.day, r.hour, r.minute, r.second);
          EXPECT_EQ(got.Nanosecond(), r.nsec);
          break;
        case Kind::Today:
          want = absl::CivilSecond(now.year(), now.month(), now.day(), r.hour, r.minute, r.second);
          break;
        case Kind::ThisYear: want = absl::CivilSecond(now.year(), r.month, r.day); break;
        // Not reached, since Zero rows were dealt with above; it keeps the switch covering each
        // Kind.
        case Kind::Zero: break;
      }
      EXPECT_EQ(got.Civil(), want) << got.Format("%E4Y-%m-%d %H:%M:%E9S %z");
    }
  }

  TimeZone saved_;
};

TEST_F(TimeParseTest, TableInShanghai) { runTable("Asia/Shanghai"); }

// New York tells apart what Shanghai cannot: there CST and local time share an offset, so a reader
// that ignored the abbreviation would still pass.
TEST_F(TimeParseTest, TableInNewYork) { runTable("America/New_York"); }

TEST_F(TimeParseTest, TimestampShownInTheZone) {
  TimeZone z = NewTimeZone(zoneNamed("Asia/Shanghai"));
  EXPECT_EQ(z.ParseTime(kStamp).Format(), "2023-11-15 06:13:20.000");
  EXPECT_EQ(z.ParseTime(std::string("2024-03-05T06:07:09Z")).Format(), "2024-03-05 14:07:09.000");
  TimeZone ny = NewTimeZone(zoneNamed("America/New_York"));
  // 14:07:09 CST is 06:07:09 UTC, which is 01:07:09 in New York at its winter offset of -5 hours.
  EXPECT_EQ(ny.ParseTime("Tue, 05 Mar 2024 14:07:09 CST").Format(), "2024-03-05 01:07:09.000");
  // A summer instant in New York takes the daylight offset.
  EXPECT_EQ(ny.ParseTime("2024-07-01 12:00:00").OffsetSeconds(), -4 * 3600);
}

TEST_F(TimeParseTest, TimeValueKeepsItsInstant) {
  TimeZone z = NewTimeZone(zoneNamed("Asia/Shanghai"));
  Time t = Time::Unix(kStamp, 5, absl::UTCTimeZone());
  Time got = z.ParseTime(t);
  EXPECT_EQ(got, t);
  EXPECT_EQ(got.Zone(), z.loc);
  SetDefaultTimeZone(z);
  // A layout has no effect on a source that is already a time: the result equals the one read
  // without it, zone included.
  EXPECT_TRUE(ToTime(t, "%Y").Identical(got));
}

TEST_F(TimeParseTest, ToTimeWithLayout) {
  absl::TimeZone tz = zoneNamed("Asia/Shanghai");
  SetDefaultTimeZone(NewTimeZone(tz));
  struct Case {
    std::string_view text, layout;
    absl::CivilSecond want;
    std::int64_t nsec;
  };
  // The layout is a first attempt, not a demand. An offset in the text is honoured and then
  // converted, so 10:00 +0000 shows as 18:00 in Shanghai. Fractions are optional with the default
  // layout, and .042 gives 42000000 nanoseconds.
  const Case cases[] = {
      {"05/03/2024", "%d/%m/%Y", absl::CivilSecond(2024, 3, 5), 0},
      // does not fit the layout: read as usual
      {"2024-03-05", "%d/%m/%Y", absl::CivilSecond(2024, 3, 5), 0},
      {"05/03/2024 10:00 +0000", "%d/%m/%Y %H:%M %z", absl::CivilSecond(2024, 3, 5, 18, 0, 0), 0},
      {"2024-03-05 14:07:09.042", kDefaultTimeLayout, absl::CivilSecond(2024, 3, 5, 14, 7, 9), 42000000},
      {"2024-03-05 14:07:09", kDefaultTimeLayout, absl::CivilSecond(2024, 3, 5, 14, 7, 9), 0},
      {"2024-3-5 1:2:3", kDefaultTimeLayout, absl::CivilSecond(2024, 3, 5, 1, 2, 3), 0},
      {"20240305", "%E4Y%m%d", absl::CivilSecond(2024, 3, 5), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " with " + std::string(c.layout));
    Time got = ToTime(c.text, c.layout);
    EXPECT_EQ(got.Zone(), tz);
    EXPECT_EQ(got.Civil(), c.want);
    EXPECT_EQ(got.Nanosecond(), c.nsec);
  }
  // Numbers are read through their text when a layout is given, else as timestamps.
  EXPECT_EQ(ToTime(15032024, "%d%m%Y").Civil(), absl::CivilSecond(2024, 3, 15));
  // The text "1700000000" does not fit the default layout, so the number falls back to being a
  // timestamp in seconds.
  EXPECT_EQ(ToTime(kStamp, kDefaultTimeLayout).UnixSeconds(), kStamp);
  // absl's special words are not times.
  EXPECT_TRUE(ToTime("infinite-future", "%Y").IsZero());
  EXPECT_TRUE(ToTime(nullptr, "%Y").IsZero());
}

// The hand reader of the default layout gives what absl::ParseTime gives.
TEST_F(TimeParseTest, DefaultLayoutAgreesWithAbsl) {
  absl::TimeZone tz = zoneNamed("America/New_York");
  SetDefaultTimeZone(NewTimeZone(tz));
  // Includes 02:30 on 2024-03-10, which New York skips, and 01:30 on 2024-11-03, which it has
  // twice; for both, absl's choice of instant is the expected one.
  const char* texts[] = {"2024-03-05 14:07:09",     "2024-03-05 14:07:09.1", "2024-03-05 14:07:09.123456789",
                         "2024-03-10 02:30:00",     "2024-11-03 01:30:00",   "0001-01-01 00:00:00.000",
                         "2024-02-29 23:59:59.999", "9999-12-31 23:59:59"};
  for (const char* s : texts) {
    SCOPED_TRACE(s);
    absl::Time want;
    std::string err;
    // Fatal, because `want` would be no usable reference if absl itself could not read the text.
    ASSERT_TRUE(absl::ParseTime(std::string(kDefaultTimeLayout), s, tz, &want, &err)) << err;
    EXPECT_EQ(ToTime(s, kDefaultTimeLayout).ToAbsl(), want);
  }
}

// The hand readers of the fixed forms agree with absl::ParseTime told the exact layout, also
// on wall times that a daylight-saving change skips or repeats.
TEST_F(TimeParseTest, FixedFormsAgreeWithAbsl) {
  absl::TimeZone tz = zoneNamed("America/New_York");
  TimeZone z = NewTimeZone(tz);
  struct Case {
    const char* text;
    const char* layout;
  };
  // The layouts are for absl alone; ParseTime gets just the text and has to recognise the form
  // itself. Offsets work in both directions: 14:07:09 GMT-0330 is 17:37:09 UTC, and 14:07:09 +0530
  // is 08:37:09 UTC.
  const Case cases[] = {
      {"2024-03-05 14:07:09", "%Y-%m-%d %H:%M:%S"},
      {"2024-03-10 02:30:00", "%Y-%m-%d %H:%M:%S"},  // skipped
      {"2024-11-03 01:30:00", "%Y-%m-%d %H:%M:%S"},  // repeated
      {"2024/03/05 14:07:09.5", "%Y/%m/%d %H:%M:%E*S"},
      {"1999-12-31", "%Y-%m-%d"},
      {"20240310023000", "%E4Y%m%d%H%M%S"},
      {"24-03-10 02:30:00", "%y-%m-%d %H:%M:%S"},
      {"2024-03-05T14:07:09.123456789+08:00", "%Y-%m-%d%ET%H:%M:%E*S%Ez"},
      {"2024-03-05T14:07:09Z", "%Y-%m-%d%ET%H:%M:%E*S%Ez"},
      {"Tue, 05 Mar 2024 14:07:09 +0530", "%a, %d %b %Y %H:%M:%S %z"},
      {"Tue Mar 05 2024 14:07:09 GMT-0330", "%a %b %d %Y %H:%M:%S GMT%z"},
      {"1700000000", "%s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    absl::Time want;
    std::string err;
    ASSERT_TRUE(absl::ParseTime(c.layout, c.text, tz, &want, &err)) << err;
    EXPECT_EQ(z.ParseTime(c.text).ToAbsl(), want);
  }
}

// The zero time is the start of year 1 in UTC, second -62135596800, and not the Unix epoch. IsZero
// goes by the instant, so showing it in another zone, where the clock reads differently, does not
// change the answer.
TEST(TimeTest, ZeroTime) {
  Time z;
  EXPECT_TRUE(z.IsZero());
  EXPECT_EQ(z.Format(), "0001-01-01 00:00:00.000");
  EXPECT_EQ(z.Civil(), absl::CivilSecond(1, 1, 1));
  EXPECT_EQ(z.UnixSeconds(), utc(1, 1, 1));
  EXPECT_TRUE(z.In(zoneNamed("Asia/Shanghai")).IsZero());
  EXPECT_FALSE(Time::Unix(0).IsZero());
}

TEST(TimeTest, InstantsAndZones) {
  absl::TimeZone sh = zoneNamed("Asia/Shanghai");
  Time a = Time::Unix(kStamp, 1500000000, absl::UTCTimeZone());  // carries into the seconds
  EXPECT_EQ(a.UnixSeconds(), kStamp + 1);
  EXPECT_EQ(a.Nanosecond(), 500000000);
  // A negative nanosecond count borrows a second, which keeps Nanosecond() from going negative.
  // UnixMilli rounds down likewise, hence kStamp * 1000 - 1.
  Time b = Time::Unix(kStamp, -1);
  EXPECT_EQ(b.UnixSeconds(), kStamp - 1);
  EXPECT_EQ(b.Nanosecond(), 999999999);
  EXPECT_EQ(b.UnixMilli(), kStamp * 1000 - 1);
  EXPECT_LT(b, a);
  Time c = a.In(sh);
  EXPECT_EQ(c, a);
  // Equality ignores the zone, while Identical does not.
  EXPECT_FALSE(c.Identical(a));
  EXPECT_EQ(c.Hour(), 6);
  EXPECT_EQ(a.Hour(), 22);
  EXPECT_EQ(c.OffsetSeconds(), 8 * 3600);
  EXPECT_EQ(a.Add(absl::Seconds(2)).Sub(a), absl::Seconds(2));
  // An infinite absl time has no calendar date and becomes the zero time.
  EXPECT_TRUE(Time::FromAbsl(absl::InfiniteFuture()).IsZero());
  // Pre-1970 instants round toward the past.
  Time old = Time::FromAbsl(absl::FromUnixNanos(-1));
  // Rounding toward zero would give second 0 here and leave a nanosecond of -1.
  EXPECT_EQ(old.UnixSeconds(), -1);
  EXPECT_EQ(old.Nanosecond(), 999999999);
}

// The default layout is written by hand; it must match absl::FormatTime, including years that
// fall back to absl.
TEST(TimeTest, FormatMatchesAbsl) {
  absl::TimeZone ny = zoneNamed("America/New_York");
  // 999999999 nanoseconds must print as .999, cut rather than rounded up into the next second. The
  // year 0 entry is shown in UTC because in New York the same instant still falls in the year
  // before.
  const Time times[] = {Time(),
                        Time::Unix(kStamp, 42000000, ny),
                        Time::Unix(kStamp, 999999999, ny),
                        Time::Unix(utc(9999, 12, 31, 23, 59, 59), 0, ny),
                        Time::Unix(utc(12345, 1, 1), 0, ny),
                        Time::Unix(utc(-5, 6, 1), 0, ny),
                        Time::Unix(utc(0, 1, 1), 0, absl::UTCTimeZone())};
  for (const Time& t : times) {
    std::string want = absl::FormatTime(std::string(kDefaultTimeLayout), t.ToAbsl(), t.Zone());
    EXPECT_EQ(t.Format(), want);
    EXPECT_EQ(t.Format(""), want);
    // The leading "x" shows that AppendFormat adds to the string instead of replacing it.
    std::string out = "x";
    t.AppendFormat(out);
    EXPECT_EQ(out, "x" + want);
  }
  EXPECT_EQ(Time::Unix(kStamp, 0, ny).Format("%Y/%m/%d %Z"), "2023/11/14 EST");
}

TEST(TimeTest, LoadTimeZone) {
  auto ok = LoadTimeZone("Asia/Shanghai");
  ASSERT_TRUE(ok.has_value());
  // Shanghai keeps +08:00 all year, so the check on the current time does not depend on the day
  // the test runs.
  EXPECT_EQ(ok->Now().OffsetSeconds(), 8 * 3600);
  auto bad = LoadTimeZone("No/Such_Zone");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "unknown time zone: No/Such_Zone");
}

// Replacing the default zone while other threads convert is safe; every result is in one of
// the zones that were set.
TEST(TimeTest, DefaultZoneReplacedWhileConverting) {
  // This test does not use the fixture, so it saves the default zone itself and restores it at the
  // end.
  TimeZone saved = DefaultTimeZone();
  absl::TimeZone zones[] = {zoneNamed("Asia/Shanghai"), zoneNamed("America/New_York")};
  // Set before the workers start; otherwise one could still read in the saved zone, which may be
  // neither of the two, and be counted as bad.
  SetDefaultTimeZone(NewTimeZone(zones[0]));
  std::atomic<bool> stop{false};
  // Workers count mismatches here, and the main thread makes the one assertion after they have
  // ended.
  std::atomic<int> bad{0};
  std::vector<std::thread> workers;
  workers.reserve(4);
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([&] {
      while (!stop.load()) {
        Time t = ToTime("2024-03-05 14:07:09");
        // The wall time must be the same whichever zone is current, while the instant may differ,
        // so the civil time and the zone are checked separately.
        if (t.Civil() != absl::CivilSecond(2024, 3, 5, 14, 7, 9) || (t.Zone() != zones[0] && t.Zone() != zones[1]))
          bad.fetch_add(1);
        Time cn = ToTime("2024年3月5日 下午3点30分");
        if (cn.Hour() != 15 || cn.Minute() != 30) bad.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < 200; ++i) SetDefaultTimeZone(NewTimeZone(zones[i % 2]));
  // Must come before the joins, as the workers loop until they see it.
  stop.store(true);
  // The threads refer to `zones`, `stop` and `bad` on this stack frame, so they must end before
  // the function returns; restoring the zone later also keeps them from seeing it.
  for (auto& w : workers) w.join();
  EXPECT_EQ(bad.load(), 0);
  SetDefaultTimeZone(saved);
}

// Conversions into the time type from elsewhere in the library come here.
TEST_F(TimeParseTest, ReachedThroughTo) {
  absl::TimeZone tz = zoneNamed("Asia/Shanghai");
  SetDefaultTimeZone(NewTimeZone(tz));
  EXPECT_EQ(To<Time>(std::string("2024-03-05 14:07:09")).Civil(), absl::CivilSecond(2024, 3, 5, 14, 7, 9));
  EXPECT_EQ(To<Time>(kStamp).UnixSeconds(), kStamp);
  EXPECT_EQ(To<Time>(std::uint32_t{1700000000}).UnixSeconds(), kStamp);
  EXPECT_EQ(To<Time>(1700000000.5).UnixSeconds(), kStamp);
  EXPECT_EQ(To<Time>(std::string("2024年3月5日")).Civil(), absl::CivilSecond(2024, 3, 5));
  EXPECT_TRUE(To<Time>(std::string("abc")).IsZero());
  // A time source keeps its instant but is moved into the default zone.
  EXPECT_EQ(To<Time>(Time::Unix(kStamp)).Zone(), tz);

  // The lower-case keys reach the fields Name, At and Until by the loose match on declared names;
  // "day" comes from the tag.
  std::map<std::string, Any> m = {{"name", Any(std::string("launch"))},
                                  {"at", Any(std::string("2024-03-05 14:07:09.042"))},
                                  {"until", Any(std::int64_t{kStamp})},
                                  {"day", Any(std::string("05/03/2024"))}};
  auto e = To<timetest::Event>(m);
  EXPECT_EQ(e.At.Civil(), absl::CivilSecond(2024, 3, 5, 14, 7, 9));
  EXPECT_EQ(e.At.Nanosecond(), 42000000);
  // Fatal, since the next line dereferences the pointer.
  ASSERT_NE(e.Until, nullptr);
  EXPECT_EQ(e.Until->UnixSeconds(), kStamp);
  // The tag's layout puts the day first, so "05/03/2024" is 5 March, not 3 May.
  EXPECT_EQ(e.Day.Civil(), absl::CivilSecond(2024, 3, 5));
  // A time field also takes a Chinese date and a number text through the default layout.
  auto f = To<timetest::Event>(std::map<std::string, std::string>{{"at", "2024年3月5日 下午3点30分"},
                                                                  {"day", "1700000000"}});
  EXPECT_EQ(f.At.Civil(), absl::CivilSecond(2024, 3, 5, 15, 30, 0));
  // The text does not fit the day/month/year layout of the tag, so it falls back to a timestamp.
  EXPECT_EQ(f.Day.UnixSeconds(), kStamp);
}

}  // namespace
}  // namespace tamrix::cast
