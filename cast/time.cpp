// Time values, the library-wide zone and the loose reading of times.
#include "cast/time.hpp"

#include <atomic>
#include <deque>
#include <mutex>

#include "absl/time/clock.h"

namespace tamrix::cast {

// ---- Time ------------------------------------------------------------------------------

Time Time::Unix(std::int64_t sec, std::int64_t nsec, absl::TimeZone zone) {
  // Carries whole seconds out of nsec, then borrows one if the remainder is negative, so nsec_
  // ends in 0..999999999. For sec 10 and nsec -1500000000, the division gives 9 and -500000000,
  // and the borrow gives 8 and 500000000.
  Time t;
  sec += nsec / 1000000000;
  nsec %= 1000000000;
  if (nsec < 0) {
    nsec += 1000000000;
    --sec;
  }
  t.sec_ = sec;
  t.nsec_ = static_cast<std::int32_t>(nsec);
  t.zone_ = zone;
  return t;
}

Time Time::FromAbsl(absl::Time at, absl::TimeZone zone) {
  // Infinite times have no finite second count, so they become the default Time's instant in the
  // given zone.
  if (at == absl::InfiniteFuture() || at == absl::InfinitePast()) return Time().In(zone);
  std::int64_t sec = absl::ToUnixSeconds(at);  // rounds toward negative infinity
  // Since sec was rounded down, the rest is never negative: a quarter second before the epoch
  // gives -1 and 750000000.
  std::int64_t nsec = absl::ToInt64Nanoseconds(at - absl::FromUnixSeconds(sec));
  return Unix(sec, nsec, zone);
}

Time Time::FromCivil(absl::CivilSecond cs, std::int64_t nsec, absl::TimeZone zone) {
  // pre applies the offset in force before a zone transition: a repeated clock time gives its
  // earlier instant, and one skipped by a one-hour jump, such as 02:30, comes out as 03:30.
  absl::TimeZone::TimeInfo ti = zone.At(cs);
  return FromAbsl(ti.pre, zone).Add(absl::Nanoseconds(nsec));
}

std::int64_t Time::UnixMilli() const noexcept {
  // As nsec_ counts forward from sec_, times before the epoch round down: -1 and 750000000 give
  // -1000 + 750 = -250.
  return sec_ * 1000 + nsec_ / 1000000;
}

Time Time::In(absl::TimeZone zone) const noexcept {
  Time t = *this;
  t.zone_ = zone;
  return t;
}

Time Time::In(const TimeZone& zone) const noexcept { return In(zone.loc); }

absl::CivilSecond Time::Civil() const noexcept { return absl::ToCivilSecond(ToAbsl(), zone_); }

// The offset is looked up for this instant, so it can differ within one zone across daylight
// saving changes.
int Time::OffsetSeconds() const noexcept { return zone_.At(ToAbsl()).offset; }

// Adds elapsed time, not calendar time: 24 hours across a daylight saving change shifts the clock
// reading.
Time Time::Add(absl::Duration d) const noexcept { return FromAbsl(ToAbsl() + d, zone_); }

std::string Time::Format(std::string_view layout) const {
  std::string out;
  AppendFormat(out, layout);
  return out;
}

// Appends without clearing out, so a caller can reuse one buffer.
void Time::AppendFormat(std::string& out, std::string_view layout) const {
  if (layout.empty()) layout = kDefaultTimeLayout;
  out += absl::FormatTime(std::string(layout), ToAbsl(), zone_);
}

// ---- zones -----------------------------------------------------------------------------

Time TimeZone::Now() const { return Time::FromAbsl(absl::Now(), loc); }

Result<TimeZone> LoadTimeZone(std::string_view name) {
  absl::TimeZone tz;
  if (!absl::LoadTimeZone(std::string(name), &tz)) return Fail("unknown time zone: " + std::string(name));
  return TimeZone(tz);
}

namespace {

// Every zone ever set stays alive, so that a reader holding the old one never dangles.
struct DefaultZoneState {
  // Serialises writers; readers go through current alone and take no lock.
  std::mutex mu;
  // A deque, because push_back leaves existing elements in place, so references from
  // DefaultTimeZone stay valid.
  std::deque<TimeZone> zones;
  std::atomic<const TimeZone*> current{nullptr};

  DefaultZoneState() {
    zones.emplace_back(absl::LocalTimeZone());
    current.store(&zones.back(), std::memory_order_release);
  }
};

DefaultZoneState& defaultZoneState() {
  // Built on first use, so current already holds the local zone before anyone reads it.
  static DefaultZoneState state;
  return state;
}

}  // namespace

const TimeZone& DefaultTimeZone() noexcept {
  return *defaultZoneState().current.load(std::memory_order_acquire);
}

void SetDefaultTimeZone(TimeZone zone) {
  DefaultZoneState& st = defaultZoneState();
  // Held over both steps, so that back() is still the zone just pushed.
  std::lock_guard lock(st.mu);
  st.zones.push_back(zone);
  // The release store pairs with the acquire load in DefaultTimeZone, so a reader that sees the
  // pointer sees the finished zone.
  st.current.store(&st.zones.back(), std::memory_order_release);
}

// ---- parsing (filled in below) ---------------------------------------------------------

Time TimeZone::ParseTime(std::string_view) const { return Time(); }
Time TimeZone::parseCN(std::string_view) const { return Time(); }
Time TimeZone::parseBool(bool) const { return Time(); }
Time TimeZone::parseSigned(std::int64_t) const { return Time(); }
Time TimeZone::parseUnsigned(std::uint64_t) const { return Time(); }
Time TimeZone::parseFloat(double) const { return Time(); }

// Keeps the instant and changes the zone, looking the default up at each call so a later
// SetDefaultTimeZone takes effect.
Time ToTime(const Time& t, std::string_view) { return t.In(DefaultTimeZone()); }
Time ToTime(std::string_view text, std::string_view) { return DefaultTimeZone().ParseTime(text); }

namespace detail {
Time toTimeSigned(std::int64_t n, std::string_view) { return DefaultTimeZone().ParseTime(n); }
Time toTimeUnsigned(std::uint64_t n, std::string_view) { return DefaultTimeZone().ParseTime(n); }
Time toTimeFloat(double x, std::string_view) { return DefaultTimeZone().ParseTime(x); }
Time toTimeBool(bool b, std::string_view) { return DefaultTimeZone().ParseTime(b); }
}  // namespace detail

}  // namespace tamrix::cast
