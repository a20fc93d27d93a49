// The loose reading of times: TimeZone::ParseTime, parseCN and ToTime.
//
// The fixed forms are read by hand (no layout interpretation per call); the rules of each form
// (digit counts, field ranges, what must follow) are those of the matching layout:
//   ISO-like     2006-01-02 15:04:05[.fraction]   (separator "-", "/" or ".")
//   two-digit    06-01-02 15:04:05
//   RFC 3339     2006-01-02T15:04:05[.fraction](Z|+07:00)
//   browser      Mon Jan 02 2006 15:04:05 GMT-0700
//   RFC 1123     Mon, 02 Jan 2006 15:04:05 (GMT|-0700|MST)
//   Unix date    Mon Jan _2 15:04:05 MST 2006
//   clock        15:04:05[.fraction], 15:04
// Hours have one or two digits where the layout allows it, every other field a fixed count.
// Dates are checked (no 30 February), hours 0-23, minutes and seconds 0-59.
#include <array>
#include <charconv>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "absl/time/clock.h"
#include "tamrix/cast/detail/cn_match.hpp"
#include "tamrix/cast/detail/number.hpp"
#include "tamrix/cast/time.hpp"
#include "tamrix/strings/ascii.hpp"
#include "tamrix/strings/space.hpp"

namespace tamrix::cast {
namespace {

// ---- small readers ---------------------------------------------------------------------

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `n` ASCII digits at s[pos].
bool digitsAt(std::string_view s, std::size_t pos, std::size_t n, int* out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (!isDigit(c)) return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

// A cursor over a text for the hand readers.
struct Cursor {
  std::string_view s;
  std::size_t pos = 0;

  bool done() const { return pos == s.size(); }
  bool lit(char c) {
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  bool lit(std::string_view w) {
    if (s.substr(pos, w.size()) == w) {
      pos += w.size();
      return true;
    }
    return false;
  }
  bool fixed(std::size_t n, int* out) {
    if (!digitsAt(s, pos, n, out)) return false;
    pos += n;
    return true;
  }
  // One or two digits.
  bool loose2(int* out) {
    if (pos >= s.size() || !isDigit(s[pos])) return false;
    int v = s[pos++] - '0';
    if (pos < s.size() && isDigit(s[pos])) v = v * 10 + (s[pos++] - '0');
    *out = v;
    return true;
  }
  // "." and one to nine digits, as nanoseconds.
  bool fraction(std::int64_t* nsec) {
    if (pos >= s.size() || s[pos] != '.') return false;
    std::size_t i = pos + 1, n = 0;
    std::int64_t v = 0;
    while (i < s.size() && isDigit(s[i]) && n < 10) {
      v = v * 10 + (s[i] - '0');
      ++i;
      ++n;
    }
    if (n == 0 || n > 9) return false;
    for (std::size_t k = n; k < 9; ++k) v *= 10;
    *nsec = v;
    pos = i;
    return true;
  }
};

bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysIn(std::int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

struct Fields {
  std::int64_t year = 0;
  int month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::int64_t nsec = 0;

  bool valid() const {
    return month >= 1 && month <= 12 && day >= 1 && day <= daysIn(year, month) && hour >= 0 && hour <= 23 &&
           minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
  }
  absl::CivilSecond civil() const { return absl::CivilSecond(year, month, day, hour, minute, second); }
};

// The wall-clock time `f` in `zone`.
Time inZone(const Fields& f, absl::TimeZone zone) { return Time::FromCivil(f.civil(), f.nsec, zone); }

// The wall-clock time `f` at UTC offset `offset` (seconds east), shown in `zone`.
Time atOffset(const Fields& f, int offset, absl::TimeZone zone) {
  absl::Time at = absl::FromCivil(f.civil(), absl::UTCTimeZone()) - absl::Seconds(offset);
  return Time::FromAbsl(at, zone).Add(absl::Nanoseconds(f.nsec));
}

int twoDigitYear(int yy) { return yy >= 69 ? 1900 + yy : 2000 + yy; }

// "hh:mm:ss" with a one- or two-digit hour.
bool clock(Cursor& c, Fields& f) {
  return c.loose2(&f.hour) && c.lit(':') && c.fixed(2, &f.minute) && c.lit(':') && c.fixed(2, &f.second);
}

// ---- timestamps ------------------------------------------------------------------------

Time fromTimestamp(std::int64_t n, absl::TimeZone zone) {
  if (n < 10000000000LL) return Time::Unix(n, 0, zone);
  if (n < 10000000000000LL) return Time::Unix(n / 1000, (n % 1000) * 1000000, zone);
  if (n < 10000000000000000LL) return Time::Unix(n / 1000000, (n % 1000000) * 1000, zone);
  return Time::Unix(n / 1000000000, n % 1000000000, zone);
}

// A decimal integer with an optional sign, within the signed 64-bit range.
bool readDecimal(std::string_view t, std::int64_t* out) {
  const char* b = t.data();
  const char* e = b + t.size();
  if (b != e && *b == '+') {
    ++b;
    if (b == e || !isDigit(*b)) return false;
  }
  auto [p, ec] = std::from_chars(b, e, *out);
  return ec == std::errc() && p == e;
}

// ---- numbered forms --------------------------------------------------------------------

// Digit strings of 14, 8 or 6 characters, else a timestamp.
Time digitString(std::string_view t, std::int64_t n, absl::TimeZone zone) {
  Fields f;
  Cursor c{t};
  int y = 0;
  if (t.size() == 14) {
    if (c.fixed(4, &y) && c.fixed(2, &f.month) && c.fixed(2, &f.day) && c.fixed(2, &f.hour) && c.fixed(2, &f.minute) &&
        c.fixed(2, &f.second)) {
      f.year = y;
      if (f.valid()) return inZone(f, zone);
    }
  } else if (t.size() == 8) {
    if (c.fixed(4, &y) && c.fixed(2, &f.month) && c.fixed(2, &f.day)) {
      f.year = y;
      if (f.valid()) return inZone(f, zone);
    }
  } else if (t.size() == 6) {
    Fields g;  // hour, minute, second on 1 January of year 0
    if (c.fixed(2, &g.hour) && c.fixed(2, &g.minute) && c.fixed(2, &g.second) && g.valid()) return inZone(g, zone);
    Cursor d{t};
    if (d.fixed(2, &y) && d.fixed(2, &f.month) && d.fixed(2, &f.day)) {
      f.year = twoDigitYear(y);
      if (f.valid()) return inZone(f, zone);
    }
  }
  return fromTimestamp(n, zone);
}

// RFC 3339 with an optional fraction of up to nine digits.
bool rfc3339(std::string_view t, absl::TimeZone zone, Time* out) {
  Fields f;
  Cursor c{t};
  int y = 0;
  if (!(c.fixed(4, &y) && c.lit('-') && c.fixed(2, &f.month) && c.lit('-') && c.fixed(2, &f.day) && c.lit('T') &&
        c.fixed(2, &f.hour) && c.lit(':') && c.fixed(2, &f.minute) && c.lit(':') && c.fixed(2, &f.second)))
    return false;
  f.year = y;
  if (c.pos < t.size() && t[c.pos] == '.' && !c.fraction(&f.nsec)) return false;
  int offset = 0;
  if (!c.lit('Z')) {
    bool neg = c.pos < t.size() && t[c.pos] == '-';
    int oh = 0, om = 0;
    if (!((c.lit('+') || c.lit('-')) && c.fixed(2, &oh) && c.lit(':') && c.fixed(2, &om))) return false;
    if (oh > 23 || om > 59) return false;
    offset = (oh * 3600 + om * 60) * (neg ? -1 : 1);
  }
  if (!c.done() || !f.valid()) return false;
  *out = atOffset(f, offset, zone);
  return true;
}

// The date that opens `t`: a year of `yearDigits` digits (into *year), then month and day of
// two digits each, all three parted by the character that follows the year.
bool leadingDate(std::string_view t, std::size_t yearDigits, int* year, Fields& f) {
  const char s = t[yearDigits];
  Cursor c{t};
  return c.fixed(yearDigits, year) && c.lit(s) && c.fixed(2, &f.month) && c.lit(s) && c.fixed(2, &f.day);
}

// Dates with a four-digit year, optionally followed by a time.
bool fourDigitYear(std::string_view t, absl::TimeZone zone, Time* out) {
  Fields f;
  int y = 0;
  if (!leadingDate(t, 4, &y, f)) return false;
  f.year = y;
  if (!f.valid()) return false;
  if (t.size() >= 19) {
    Fields g = f;
    Cursor d{t, 11};
    if (t.size() >= 20 && t[19] == '.') {
      // the whole text, with a fraction
      if (clock(d, g) && d.fraction(&g.nsec) && d.done() && g.valid()) {
        *out = inZone(g, zone);
        return true;
      }
    } else {
      d.s = t.substr(0, 19);
      if (clock(d, g) && d.done() && g.valid()) {
        *out = inZone(g, zone);
        return true;
      }
    }
  } else if (t.size() == 16 && (t[10] == ' ' || t[10] == 'T')) {
    // date and hh:mm; without this the minutes would be dropped silently
    Fields g = f;
    Cursor d{t, 11};
    if (d.fixed(2, &g.hour) && d.lit(':') && d.fixed(2, &g.minute) && d.done() && g.valid()) {
      *out = inZone(g, zone);
      return true;
    }
  }
  *out = inZone(f, zone);
  return true;
}

// Dates with a two-digit year, optionally followed by a time.
bool twoDigitYearDate(std::string_view t, absl::TimeZone zone, Time* out) {
  Fields f;
  int y = 0;
  if (!leadingDate(t, 2, &y, f)) return false;
  f.year = twoDigitYear(y);
  if (!f.valid()) return false;
  if (t.size() >= 17 && (t[8] == ' ' || t[8] == 'T')) {
    Fields g = f;
    Cursor d{t.substr(0, 17), 9};
    if (clock(d, g) && d.done() && g.valid()) {
      *out = inZone(g, zone);
      return true;
    }
  }
  *out = inZone(f, zone);
  return true;
}

// ---- named-zone forms ------------------------------------------------------------------

constexpr std::array<std::string_view, 7> kWeekdays = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};

// A three-letter English name from `names`, any letter case; gives its index.
template <std::size_t N>
bool name3(Cursor& c, const std::array<std::string_view, N>& names, int* index) {
  if (c.pos + 3 > c.s.size()) return false;
  using strings::asciiLower;
  char w[3] = {asciiLower(c.s[c.pos]), asciiLower(c.s[c.pos + 1]), asciiLower(c.s[c.pos + 2])};
  for (std::size_t i = 0; i < N; ++i) {
    if (w[0] == names[i][0] && w[1] == names[i][1] && w[2] == names[i][2]) {
      *index = int(i);
      c.pos += 3;
      return true;
    }
  }
  return false;
}

// Common zone abbreviations and their offsets from UTC in minutes. Abbreviations that are not
// listed read as UTC. CST is China Standard Time here, as elsewhere in this reader.
struct ZoneAbbrev {
  std::string_view name;
  int minutes;
};
constexpr ZoneAbbrev kZoneAbbrevs[] = {
    {"UTC", 0},    {"GMT", 0},    {"UT", 0},     {"Z", 0},       {"WET", 0},     {"WEST", 60},  {"BST", 60},
    {"CET", 60},   {"CEST", 120}, {"EET", 120},  {"EEST", 180},  {"MSK", 180},   {"IST", 330},  {"CST", 480},
    {"HKT", 480},  {"SGT", 480},  {"AWST", 480}, {"JST", 540},   {"KST", 540},   {"ACST", 570}, {"AEST", 600},
    {"AEDT", 660}, {"NZST", 720}, {"NZDT", 780}, {"EST", -300},  {"EDT", -240},  {"CDT", -300}, {"MST", -420},
    {"MDT", -360}, {"PST", -480}, {"PDT", -420}, {"AKST", -540}, {"AKDT", -480}, {"HST", -600},
};

// "+hhmm" or "-hhmm".
bool numericOffset(Cursor& c, int* offset) {
  if (c.pos >= c.s.size() || (c.s[c.pos] != '+' && c.s[c.pos] != '-')) return false;
  Cursor d = c;
  bool neg = d.s[d.pos++] == '-';
  int hh = 0, mm = 0;
  if (!d.fixed(2, &hh) || !d.fixed(2, &mm) || hh > 23 || mm > 59) return false;
  *offset = (hh * 3600 + mm * 60) * (neg ? -1 : 1);
  c = d;
  return true;
}

// A zone written as GMT (optionally followed by a numeric offset), a numeric offset, or an
// abbreviation of letters (from the table above, else UTC).
bool zoneToken(Cursor& c, int* offset) {
  if (c.lit("GMT")) {
    *offset = 0;
    numericOffset(c, offset);
    return true;
  }
  if (numericOffset(c, offset)) return true;
  std::size_t b = c.pos, e = b;
  while (e < c.s.size() && e - b < 6 && ((c.s[e] >= 'A' && c.s[e] <= 'Z') || (c.s[e] >= 'a' && c.s[e] <= 'z'))) ++e;
  if (e - b < 3 || e - b > 5) return false;
  char up[5];
  for (std::size_t i = b; i < e; ++i) up[i - b] = c.s[i] >= 'a' ? char(c.s[i] - 'a' + 'A') : c.s[i];
  std::string_view name(up, e - b);
  *offset = 0;
  for (const ZoneAbbrev& z : kZoneAbbrevs) {
    if (z.name == name) {
      *offset = z.minutes * 60;
      break;
    }
  }
  c.pos = e;
  return true;
}

// Ends a named-zone form: `f` holds the index of its month name, `y` its year.
bool namedFormTime(Fields& f, int y, int offset, absl::TimeZone zone, Time* out) {
  f.month += 1;
  f.year = y;
  if (!f.valid()) return false;
  *out = atOffset(f, offset, zone);
  return true;
}

// Tue Mar 05 2024 14:07:09 GMT+0800
bool browserForm(std::string_view t, absl::TimeZone zone, Time* out) {
  Cursor c{t};
  Fields f;
  int wd = 0, y = 0, offset = 0;
  if (!(name3(c, kWeekdays, &wd) && c.lit(' ') && name3(c, kMonths, &f.month) && c.lit(' ') && c.fixed(2, &f.day) &&
        c.lit(' ') && c.fixed(4, &y) && c.lit(' ') && clock(c, f) && c.lit(" GMT") && numericOffset(c, &offset) &&
        c.done()))
    return false;
  return namedFormTime(f, y, offset, zone, out);
}

// Tue, 05 Mar 2024 14:07:09 GMT / +0800 / EST
bool rfc1123Form(std::string_view t, absl::TimeZone zone, Time* out) {
  Cursor c{t};
  Fields f;
  int wd = 0, y = 0, offset = 0;
  if (!(name3(c, kWeekdays, &wd) && c.lit(", ") && c.fixed(2, &f.day) && c.lit(' ') && name3(c, kMonths, &f.month) &&
        c.lit(' ') && c.fixed(4, &y) && c.lit(' ') && clock(c, f) && c.lit(' ') && zoneToken(c, &offset) && c.done()))
    return false;
  return namedFormTime(f, y, offset, zone, out);
}

// Tue Mar  5 14:07:09 GMT 2024
bool unixDateForm(std::string_view t, absl::TimeZone zone, Time* out) {
  Cursor c{t};
  Fields f;
  int wd = 0, y = 0, offset = 0;
  if (!(name3(c, kWeekdays, &wd) && c.lit(' ') && name3(c, kMonths, &f.month) && c.lit(' '))) return false;
  c.lit(' ');  // the padding of a one-digit day
  if (!(c.loose2(&f.day) && c.lit(' ') && clock(c, f) && c.lit(' ') && zoneToken(c, &offset) && c.lit(' ') &&
        c.fixed(4, &y) && c.done()))
    return false;
  return namedFormTime(f, y, offset, zone, out);
}

// Mail, web and `date` texts open with an English weekday ("Tue, 05 Mar 2024 ...").
bool startsWithWeekday(std::string_view t) {
  Cursor c{t};
  int wd = 0;
  return name3(c, kWeekdays, &wd) && (c.lit(',') || c.lit(' '));
}

bool namedZone(std::string_view t, absl::TimeZone zone, Time* out) {
  std::string s(t.substr(0, t.find(" (")));
  if (std::size_t p = s.find("CST"); p != std::string::npos) s.replace(p, 3, "+0800");
  return browserForm(s, zone, out) || rfc1123Form(s, zone, out) || unixDateForm(s, zone, out);
}

// ---- clock times -----------------------------------------------------------------------

// 15:04:05[.fraction] or 15:04, on 1 January of year 0.
bool clockTime(std::string_view t, absl::TimeZone zone, Time* out) {
  Fields f;
  f.year = 0;
  Cursor c{t};
  if (!(c.loose2(&f.hour) && c.lit(':') && c.fixed(2, &f.minute))) return false;
  if (!c.done()) {
    if (!(c.lit(':') && c.fixed(2, &f.second))) return false;
    if (!c.done() && !(c.fraction(&f.nsec) && c.done())) return false;
  }
  if (!f.valid()) return false;
  *out = inZone(f, zone);
  return true;
}

// ---- Chinese texts ---------------------------------------------------------------------

constexpr std::string_view kCNChars[] = {"年", "月", "日", "时", "点", "分", "秒"};

bool hasCNChar(std::string_view t) {
  for (std::string_view c : kCNChars)
    if (t.find(c) != std::string_view::npos) return true;
  return false;
}

int groupInt(std::string_view g) {
  int v = 0;
  std::from_chars(g.data(), g.data() + g.size(), v);
  return v;
}

// ---- number texts ----------------------------------------------------------------------

// The text of a number, as String writes it.
template <class N>
std::string numberText(N v) {
  std::string s;
  detail::appendNumber(s, v);
  return s;
}

// Int64 of a float: truncation toward zero; NaN and values out of range give the minimum.
std::int64_t floatToInt64(double x) {
  if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<std::int64_t>(x);
}

// The default layout read by hand for the canonical form "2024-03-05 14:07:09[.fraction]";
// anything else is left to absl::ParseTime. Gives the same results as absl::ParseTime.
bool defaultLayoutFast(std::string_view t, absl::TimeZone zone, Time* out) {
  if (t.size() < 19 || t[4] != '-' || t[10] != ' ') return false;
  Fields f;
  int y = 0;
  Cursor c{t};
  if (!(c.fixed(4, &y) && c.lit('-') && c.fixed(2, &f.month) && c.lit('-') && c.fixed(2, &f.day) && c.lit(' ') &&
        c.fixed(2, &f.hour) && c.lit(':') && c.fixed(2, &f.minute) && c.lit(':') && c.fixed(2, &f.second)))
    return false;
  if (!c.done() && !(c.fraction(&f.nsec) && c.done())) return false;
  f.year = y;
  if (!f.valid()) return false;
  *out = inZone(f, zone);
  return true;
}

// Reads `text` with `layout` as a wall-clock time in `zone` (an offset in the text wins).
bool parseLayout(std::string_view layout, std::string_view text, absl::TimeZone zone, Time* out) {
  if (layout == kDefaultTimeLayout && defaultLayoutFast(text, zone, out)) return true;
  absl::Time at;
  std::string err;
  if (!absl::ParseTime(absl::string_view(layout.data(), layout.size()), absl::string_view(text.data(), text.size()),
                       zone, &at, &err))
    return false;
  if (at == absl::InfiniteFuture() || at == absl::InfinitePast()) return false;
  *out = Time::FromAbsl(at, zone);
  return true;
}

// A signed or unsigned integer: a timestamp when Int64 of it is at least 1 (an unsigned value
// keeps its bits, as Int64 does), else its text.
template <class N>
Time integerTime(const TimeZone& z, N v) {
  const auto n = static_cast<std::int64_t>(v);
  if (n >= 1) return fromTimestamp(n, z.loc);
  return z.ParseTime(numberText(v));
}

// ToTime of a number or boolean: its text read with the layout, when one is given and fits;
// else CurrentTimeZone().ParseTime of the value itself.
template <class V>
Time numberToTime(V v, std::string_view format) {
  const TimeZone& z = CurrentTimeZone();
  Time out;
  if (!format.empty() && parseLayout(format, numberText(v), z.loc, &out)) return out;
  return z.ParseTime(v);
}

}  // namespace

// ---- TimeZone --------------------------------------------------------------------------

Time TimeZone::ParseTime(std::string_view text) const {
  std::string_view t = strings::trimSpace(text);
  if (t.empty()) return Time();
  Time out;

  std::int64_t n = 0;
  if (readDecimal(t, &n) && n >= 1) return digitString(t, n, loc);

  if (t.find('T') != std::string_view::npos && rfc3339(t, loc, &out)) return out;

  if (t.size() >= 10 && (t[4] == '-' || t[4] == '/' || t[4] == '.') && fourDigitYear(t, loc, &out)) return out;

  if (t.size() >= 8 && (t[2] == '-' || t[2] == '/' || t[2] == '.') && twoDigitYearDate(t, loc, &out)) return out;

  if ((t.find("GMT") != std::string_view::npos || t.find("CST") != std::string_view::npos || startsWithWeekday(t)) &&
      namedZone(t, loc, &out))
    return out;

  if (hasCNChar(t)) return detail::parseCN(*this, t);

  if (t.find(':') != std::string_view::npos && clockTime(t, loc, &out)) return out;

  return Time();
}

Time TimeZone::parseBool(bool b) const { return ParseTime(std::string_view(b ? "true" : "false")); }

Time TimeZone::parseSigned(std::int64_t n) const { return integerTime(*this, n); }

Time TimeZone::parseUnsigned(std::uint64_t u) const { return integerTime(*this, u); }

Time TimeZone::parseFloat(double x) const {
  std::int64_t n = floatToInt64(x);
  if (n >= 1) return fromTimestamp(n, loc);
  return ParseTime(numberText(x));
}

// ---- ToTime ----------------------------------------------------------------------------

Time ToTime(const Time& t, std::string_view) { return t.In(CurrentTimeZone()); }

Time ToTime(std::string_view text, std::string_view format) {
  const TimeZone& z = CurrentTimeZone();
  Time out;
  if (!format.empty() && parseLayout(format, text, z.loc, &out)) return out;
  return z.ParseTime(text);
}

namespace detail {

Time parseCN(const TimeZone& zone, std::string_view in) {
  std::string s;
  s.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    if (in.substr(i, 3) == "：") {
      s += ':';
      i += 3;
    } else {
      if (in[i] != ' ') s += in[i];
      ++i;
    }
  }
  std::int64_t year = 0;
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;

  if (CNDateMatch d; matchCNDate(s, &d)) {
    year = groupInt(d.year);
    month = groupInt(d.month);
    day = groupInt(d.day);
    if (year >= 1 && year <= 99) year += 2000;
  }

  if (CNTimeMatch t; matchCNTime(s, &t)) {
    hour = groupInt(t.hour);
    minute = groupInt(t.minute);
    second = groupInt(t.second);
    if (t.half == "下午" && hour < 12) hour += 12;
    if (t.half == "上午" && hour >= 12) hour -= 12;
  }

  if (year == 0 || month == 0 || day == 0) {
    absl::CivilDay today = absl::ToCivilDay(absl::Now(), zone.loc);
    if (year == 0) year = today.year();
    if (month == 0) month = today.month();
    if (day == 0) day = today.day();
  }
  // CivilSecond carries values past their range into the next unit (day 32, hour 24, ...).
  return Time::FromCivil(absl::CivilSecond(year, month, day, hour, minute, second), 0, zone.loc);
}

Time toTimeSigned(std::int64_t n, std::string_view format) { return numberToTime(n, format); }

Time toTimeUnsigned(std::uint64_t n, std::string_view format) { return numberToTime(n, format); }

Time toTimeFloat(double x, std::string_view format) { return numberToTime(x, format); }

Time toTimeBool(bool b, std::string_view format) { return numberToTime(b, format); }

}  // namespace detail
}  // namespace tamrix::cast
