// Time values, the library-wide zone and the loose reading of times.
#include "tamrix/cast/time.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "absl/time/clock.h"

namespace tamrix::cast {

// ---- Time ------------------------------------------------------------------------------

Time Time::Unix(std::int64_t sec, std::int64_t nsec, absl::TimeZone zone) {
  Time t;
  // Integer division truncates toward zero, so a negative `nsec` leaves a negative remainder,
  // which borrows one second: Unix(0, -1) becomes sec -1, nsec 999999999. Comparison and UnixMilli
  // rely on `nsec_` staying in 0 to 999999999.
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
  if (at == absl::InfiniteFuture() || at == absl::InfinitePast()) return Time().In(zone);
  std::int64_t sec = absl::ToUnixSeconds(at);  // rounds toward negative infinity
  // As the seconds were floored, the rest is never negative: half a second before 1970 gives sec
  // -1, nsec 500000000.
  std::int64_t nsec = absl::ToInt64Nanoseconds(at - absl::FromUnixSeconds(sec));
  return Unix(sec, nsec, zone);
}

Time Time::FromCivil(absl::CivilSecond cs, std::int64_t nsec, absl::TimeZone zone) {
  // For a wall time that occurs exactly once, `pre` is simply that instant.
  absl::TimeZone::TimeInfo ti = zone.At(cs);
  const Time t = FromAbsl(ti.pre, zone);
  return nsec == 0 ? t : t.Add(absl::Nanoseconds(nsec));
}

// Adding works before 1970 too, since `nsec_` counts forward from the floored second: sec -1 with
// nsec 999000000 gives -1000 + 999 = -1.
std::int64_t Time::UnixMilli() const noexcept { return sec_ * 1000 + nsec_ / 1000000; }

Time Time::In(absl::TimeZone zone) const noexcept {
  Time t = *this;
  t.zone_ = zone;
  return t;
}

Time Time::In(const TimeZone& zone) const noexcept { return In(zone.loc); }

absl::CivilSecond Time::Civil() const noexcept { return absl::ToCivilSecond(ToAbsl(), zone_); }

int Time::OffsetSeconds() const noexcept { return zone_.At(ToAbsl()).offset; }

// A sum that saturates to an infinite absl::Time comes back as the zero time, through FromAbsl.
Time Time::Add(absl::Duration d) const noexcept { return FromAbsl(ToAbsl() + d, zone_); }

std::string Time::Format(std::string_view layout) const {
  std::string out;
  AppendFormat(out, layout);
  return out;
}

void Time::AppendFormat(std::string& out, std::string_view layout) const {
  if (layout.empty()) layout = kDefaultTimeLayout;
  // Compares the text, so a caller's own string equal to the default layout takes the fast path as
  // well. Years outside 0 to 9999 don't fit the four digits of `buf` and go on to
  // absl::FormatTime.
  if (layout == kDefaultTimeLayout) {
    absl::CivilSecond cs = Civil();
    if (cs.year() >= 0 && cs.year() <= 9999) {
      // 2024-03-05 14:07:09.042
      char buf[23];
      // Fills the field from its last digit backwards, which pads with zeros: put(5, 2, 3) writes
      // "03".
      auto put = [&buf](int at, int width, std::int64_t v) {
        for (int i = at + width - 1; i >= at; --i, v /= 10) buf[i] = char('0' + v % 10);
      };
      put(0, 4, cs.year());
      buf[4] = '-';
      put(5, 2, cs.month());
      buf[7] = '-';
      put(8, 2, cs.day());
      buf[10] = ' ';
      put(11, 2, cs.hour());
      buf[13] = ':';
      put(14, 2, cs.minute());
      buf[16] = ':';
      put(17, 2, cs.second());
      buf[19] = '.';
      // Milliseconds are cut, not rounded: 42999999 ns prints as 042.
      put(20, 3, nsec_ / 1000000);
      out.append(buf, sizeof buf);
      return;
    }
  }
  out += absl::FormatTime(absl::string_view(layout.data(), layout.size()), ToAbsl(), zone_);
}

// ---- zones -----------------------------------------------------------------------------

Time TimeZone::Now() const { return Time::FromAbsl(absl::Now(), loc); }

Result<TimeZone> LoadTimeZone(std::string_view name) {
  absl::TimeZone tz;
  if (!absl::LoadTimeZone(absl::string_view(name.data(), name.size()), &tz))
    return Fail(ErrorCode::kNotFound, "unknown time zone: " + std::string(name));
  return TimeZone(tz);
}

namespace {

// The zones ever set, one per name: a reader holding the old one never dangles, and setting
// the same zones again and again adds nothing.
struct DefaultZoneState {
  std::mutex mu;
  // Entries are never erased and each zone has its own allocation, so a pointer handed out stays
  // good while the map grows.
  std::map<std::string, std::unique_ptr<const TimeZone>, std::less<>> zones;
  std::atomic<const TimeZone*> current{nullptr};

  DefaultZoneState() { current.store(intern(TimeZone(absl::LocalTimeZone())), std::memory_order_release); }

  // The kept zone of `zone`'s name. The caller holds mu (or is the constructor).
  const TimeZone* intern(const TimeZone& zone) {
    const std::string name = zone.loc.name();
    auto it = zones.find(name);
    if (it == zones.end()) it = zones.emplace(name, std::make_unique<const TimeZone>(zone)).first;
    return it->second.get();
  }
};

DefaultZoneState& defaultZoneState() {
  // Built on first use, so a call from another file's static initializer finds it ready.
  static DefaultZoneState state;
  return state;
}

// Set up with the process's local zone at start-up, not on the first conversion.
[[maybe_unused]] DefaultZoneState& defaultZoneAtStart = defaultZoneState();

thread_local const TimeZone* heldZone = nullptr;  // the innermost ZoneScope's zone

}  // namespace

// Takes no lock: the acquire load pairs with the release store, so a reader sees a fully built
// record.
const TimeZone& DefaultTimeZone() noexcept { return *defaultZoneState().current.load(std::memory_order_acquire); }

void SetDefaultTimeZone(TimeZone zone) {
  DefaultZoneState& st = defaultZoneState();
  // Guards the map and keeps the order of interning and publishing the same among writers.
  std::lock_guard lock(st.mu);
  st.current.store(st.intern(zone), std::memory_order_release);
}

// CurrentTimeZone() runs before the body changes `heldZone`, so it still sees the outer scope or
// the default. The copy in `zone_` keeps later replacements of the default out of this scope.
ZoneScope::ZoneScope() noexcept : before_(heldZone), zone_(CurrentTimeZone()) { heldZone = &zone_; }

ZoneScope::ZoneScope(const TimeZone& zone) noexcept : before_(heldZone), zone_(zone) { heldZone = &zone_; }

// Correct only when scopes end in reverse order on the thread that opened them, as local variables
// do.
ZoneScope::~ZoneScope() { heldZone = before_; }

// Inside a scope the reference points into that ZoneScope and must not outlive it.
const TimeZone& CurrentTimeZone() noexcept { return heldZone ? *heldZone : DefaultTimeZone(); }

}  // namespace tamrix::cast
