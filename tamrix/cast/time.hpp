// Time values of the cast library and the loose reading of times.
//
// `Time` is an instant (64-bit seconds since 1970-01-01 UTC plus nanoseconds, so that the zero
// time, year 1, fits) together with the zone used to show it. `TimeZone` is the library's zone
// record; `DefaultTimeZone()` is the library-wide one (the process's local zone at start-up),
// in which `ToTime` reads times and the JSON writer prints them.
//
// `TimeZone::ParseTime` reads Unix timestamps (seconds, milliseconds, microseconds or
// nanoseconds), compact digit strings, ISO-like dates, RFC 3339, RFC 1123, browser and Unix
// `date` strings, clock times and Chinese dates. It never fails: what it cannot read gives the
// zero time.
//
// Layouts are absl::FormatTime / absl::ParseTime format strings ("%Y-%m-%d", ...).
//
//   namespace cast = tamrix::cast;
//   cast::Time t = cast::ToTime("2024年3月5日 下午3点30分");   // in DefaultTimeZone()
//   std::string s = t.Format();                                // "2024-03-05 15:30:00.000"
//   auto tz = cast::LoadTimeZone("Asia/Shanghai");             // Result<cast::TimeZone>
//   cast::Time u = tz->ParseTime("Tue, 05 Mar 2024 06:07:09 GMT");
//
// Errors (code, text): only LoadTimeZone fails, kNotFound "unknown time zone: <name>".
// Reading never fails: what cannot be read is the zero time.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "absl/time/civil_time.h"
#include "absl/time/time.h"
#include "tamrix/error/error.hpp"

namespace tamrix::cast {

// The default layout of time fields and of the JSON writer: 2024-03-05 14:07:09.042
// (four-digit year, so year 1 prints as 0001; milliseconds always three digits).
inline constexpr std::string_view kDefaultTimeLayout = "%E4Y-%m-%d %H:%M:%E3S";

class TimeZone;

// An instant with a zone. The default value is the zero time, 0001-01-01 00:00:00 UTC.
// Comparison (==, <, ...) compares instants only; the zone just says how the time is shown.
class Time {
 public:
  // Seconds from 1970-01-01 00:00:00 UTC to the zero time.
  static constexpr std::int64_t kZeroUnix = -62135596800;

  Time() = default;

  // The instant `sec` seconds plus `nsec` nanoseconds after 1970-01-01 UTC, shown in `zone`.
  // `nsec` may be outside [0, 1e9); it carries into the seconds.
  static Time Unix(std::int64_t sec, std::int64_t nsec = 0, absl::TimeZone zone = absl::UTCTimeZone());
  // The instant `t` shown in `zone`. An infinite `t` gives the zero time.
  static Time FromAbsl(absl::Time t, absl::TimeZone zone = absl::UTCTimeZone());
  // The wall-clock time `cs` in `zone` (a skipped or repeated wall time takes the offset in
  // force before the change).
  static Time FromCivil(absl::CivilSecond cs, std::int64_t nsec, absl::TimeZone zone);

  // True for the instant 0001-01-01 00:00:00 UTC, whatever the zone.
  bool IsZero() const noexcept { return sec_ == kZeroUnix && nsec_ == 0; }

  std::int64_t UnixSeconds() const noexcept { return sec_; }
  // Nanoseconds within the second, 0 to 999999999.
  std::int32_t Nanosecond() const noexcept { return nsec_; }
  // Milliseconds since 1970 (rounded toward negative infinity).
  std::int64_t UnixMilli() const noexcept;
  absl::Time ToAbsl() const noexcept { return absl::FromUnixSeconds(sec_) + absl::Nanoseconds(nsec_); }
  absl::TimeZone Zone() const noexcept { return zone_; }

  // The same instant shown in another zone.
  Time In(absl::TimeZone zone) const noexcept;
  Time In(const TimeZone& zone) const noexcept;
  Time UTC() const noexcept { return In(absl::UTCTimeZone()); }

  // The wall clock of this time in its zone.
  absl::CivilSecond Civil() const noexcept;
  std::int64_t Year() const noexcept { return Civil().year(); }
  int Month() const noexcept { return Civil().month(); }
  int Day() const noexcept { return Civil().day(); }
  int Hour() const noexcept { return Civil().hour(); }
  int Minute() const noexcept { return Civil().minute(); }
  int Second() const noexcept { return Civil().second(); }
  // Offset of the zone from UTC at this instant, in seconds east.
  int OffsetSeconds() const noexcept;

  Time Add(absl::Duration d) const noexcept;
  absl::Duration Sub(const Time& other) const noexcept { return ToAbsl() - other.ToAbsl(); }

  // The time in its zone written with `layout` (absl::FormatTime notation; empty means the
  // default layout).
  std::string Format(std::string_view layout = kDefaultTimeLayout) const;
  // Appends Format(layout) to `out`; the default layout is written without going through
  // absl::FormatTime.
  void AppendFormat(std::string& out, std::string_view layout = kDefaultTimeLayout) const;

  friend bool operator==(const Time& a, const Time& b) noexcept { return a.sec_ == b.sec_ && a.nsec_ == b.nsec_; }
  friend std::strong_ordering operator<=>(const Time& a, const Time& b) noexcept {
    if (auto c = a.sec_ <=> b.sec_; c != 0) return c;
    return a.nsec_ <=> b.nsec_;
  }
  // Same instant and same zone.
  bool Identical(const Time& o) const noexcept { return *this == o && zone_ == o.zone_; }

 private:
  std::int64_t sec_ = kZeroUnix;
  std::int32_t nsec_ = 0;
  absl::TimeZone zone_;  // default: UTC
};

// The zone record of the library: the rules that give the offset from UTC at each instant.
class TimeZone {
 public:
  TimeZone() = default;  // UTC
  explicit TimeZone(absl::TimeZone zone) : loc(zone) {}

  absl::TimeZone Location() const noexcept { return loc; }
  // The current time in this zone.
  Time Now() const;

  // Reads `v` as a time in this zone (see the file comment). Never fails: unreadable input,
  // the absent value, zero and negative numbers give the zero time.
  //  - a Time: the same instant shown in this zone;
  //  - integers and floats (truncated) of at least 1: a Unix timestamp; below 10^10 seconds,
  //    below 10^13 milliseconds, below 10^16 microseconds, else nanoseconds;
  //  - texts: the loose text forms; bool reads as its text ("true"/"false").
  // Callers holding a value of any other kind pass its text form (cast::String).
  Time ParseTime(const Time& t) const noexcept { return t.In(loc); }
  Time ParseTime(std::string_view text) const;
  Time ParseTime(const char* text) const { return text ? ParseTime(std::string_view(text)) : Time(); }
  Time ParseTime(std::nullptr_t) const noexcept { return Time(); }
  template <class T>
    requires std::is_arithmetic_v<T>
  Time ParseTime(T v) const {
    if constexpr (std::is_same_v<T, bool>) return parseBool(v);
    else if constexpr (std::is_floating_point_v<T>) return parseFloat(static_cast<double>(v));
    else if constexpr (std::is_signed_v<T>) return parseSigned(static_cast<std::int64_t>(v));
    else return parseUnsigned(static_cast<std::uint64_t>(v));
  }

  absl::TimeZone loc;

 private:
  Time parseBool(bool b) const;
  Time parseSigned(std::int64_t n) const;
  Time parseUnsigned(std::uint64_t n) const;
  Time parseFloat(double x) const;
};

// A TimeZone holding `loc`.
inline TimeZone NewTimeZone(absl::TimeZone loc) { return TimeZone(loc); }
// A TimeZone for an IANA zone name from the system's zoneinfo ("Asia/Shanghai", "UTC"); the
// error "unknown time zone: <name>" when there is no such zone.
Result<TimeZone> LoadTimeZone(std::string_view name);

// The library-wide zone: the process's local zone at start-up unless replaced. Safe to call
// while other threads convert; the reference stays valid for the life of the process.
const TimeZone& DefaultTimeZone() noexcept;
// Replaces the library-wide zone. Conversions already running keep the zone they started
// with. Zones are kept once per name, so any number of calls uses bounded memory.
void SetDefaultTimeZone(TimeZone zone);

// The zone of the conversions this thread makes while the scope lives: ToTime, time fields of
// structural conversion and the JSON reader and writer read and show times in it instead of
// DefaultTimeZone(). Without a zone it holds a snapshot: the zone of the scope this thread
// already holds, else DefaultTimeZone() at its start. The JSON entry points and To hold one
// for each document and call, so that the times of one document share one zone while other
// threads replace the library-wide one. Scopes nest; the innermost one holds.
//
//   // given: std::map<std::string, int> order;
//   namespace cast = tamrix::cast;
//   cast::ZoneScope inTokyo(*cast::LoadTimeZone("Asia/Tokyo"));   // this request only
//   auto json = cast::ToJSON(order);                                // times in Tokyo
class ZoneScope {
 public:
  ZoneScope() noexcept;
  explicit ZoneScope(const TimeZone& zone) noexcept;
  ~ZoneScope();
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

 private:
  const TimeZone* before_;
  TimeZone zone_;
};

// The zone this thread's conversions use now: that of its innermost ZoneScope, else
// DefaultTimeZone().
const TimeZone& CurrentTimeZone() noexcept;

// Converts `v` into a time in DefaultTimeZone(): the absent value gives the zero time, a Time
// the same instant; with a non-empty `format`, the text of `v` is first read with that layout
// as a wall-clock time in the default zone (an offset in the text wins); when that fails, or
// without a format, DefaultTimeZone().ParseTime(v).
Time ToTime(const Time& t, std::string_view format = {});
Time ToTime(std::string_view text, std::string_view format = {});
inline Time ToTime(const char* text, std::string_view format = {}) {
  return text ? ToTime(std::string_view(text), format) : Time();
}
inline Time ToTime(std::nullptr_t, std::string_view = {}) { return Time(); }
namespace detail {
// Reads a text with Chinese date or time characters (2024年3月5日 下午3点30分) in `zone`. Parts
// left out are taken from today in the zone (date) or are 0 (time); values past their range
// carry into the next unit.
Time parseCN(const TimeZone& zone, std::string_view str);
Time toTimeSigned(std::int64_t n, std::string_view format);
Time toTimeUnsigned(std::uint64_t n, std::string_view format);
Time toTimeFloat(double x, std::string_view format);
Time toTimeBool(bool b, std::string_view format);
}  // namespace detail
template <class T>
  requires std::is_arithmetic_v<T>
Time ToTime(T v, std::string_view format = {}) {
  if constexpr (std::is_same_v<T, bool>) return detail::toTimeBool(v, format);
  else if constexpr (std::is_floating_point_v<T>) return detail::toTimeFloat(static_cast<double>(v), format);
  else if constexpr (std::is_signed_v<T>) return detail::toTimeSigned(static_cast<std::int64_t>(v), format);
  else return detail::toTimeUnsigned(static_cast<std::uint64_t>(v), format);
}

// ToTime in `zone` instead of the library-wide one, touching no shared state: the same
// readings, with `zone` in the place of DefaultTimeZone().
template <class V>
Time ToTime(const V& v, std::string_view format, const TimeZone& zone) {
  ZoneScope scope(zone);
  return ToTime(v, format);
}

}  // namespace tamrix::cast
