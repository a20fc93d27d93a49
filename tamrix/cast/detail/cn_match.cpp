// Hand-written matchers of the Chinese date and time patterns; see cn_match.hpp.
#include "tamrix/cast/detail/cn_match.hpp"

#include <cstddef>

namespace tamrix::cast::detail {
namespace {

constexpr std::string_view kNian = "年", kYue = "月", kRi = "日";
constexpr std::string_view kShi = "时", kDian = "点", kFen = "分";
constexpr std::string_view kAm = "上午", kPm = "下午";

bool digitAt(std::string_view s, std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }
// Whether `lit` (at most 6 bytes) stands at s[i]; compared byte by byte, without a call.
bool litAt(std::string_view s, std::size_t i, std::string_view lit) {
  if (i > s.size() || s.size() - i < lit.size()) return false;
  for (std::size_t k = 0; k < lit.size(); ++k)
    if (s[i + k] != lit[k]) return false;
  return true;
}
// The number of digits at s[i], at most `max`.
std::size_t runAt(std::string_view s, std::size_t i, std::size_t max) {
  std::size_t n = 0;
  while (n < max && digitAt(s, i + n)) ++n;
  return n;
}

// 年?(\d{1,2})月(\d{1,2})日 from s[i].
bool dateRest(std::string_view s, std::size_t i, CNDateMatch* m) {
  for (int nian = 1; nian >= 0; --nian) {
    std::size_t q = i;
    if (nian) {
      if (!litAt(s, q, kNian)) continue;
      q += kNian.size();
    }
    for (std::size_t ml = runAt(s, q, 2); ml >= 1; --ml) {
      const std::size_t r = q + ml;
      if (!litAt(s, r, kYue)) continue;
      const std::size_t d = r + kYue.size();
      for (std::size_t dl = runAt(s, d, 2); dl >= 1; --dl) {
        if (!litAt(s, d + dl, kRi)) continue;
        m->month = s.substr(q, ml);
        m->day = s.substr(d, dl);
        return true;
      }
    }
  }
  return false;
}

bool dateAt(std::string_view s, std::size_t p, CNDateMatch* m) {
  for (std::size_t yl = runAt(s, p, 4); yl >= 2; --yl) {
    if (dateRest(s, p + yl, m)) {
      m->year = s.substr(p, yl);
      return true;
    }
  }
  if (dateRest(s, p, m)) {
    m->year = {};
    return true;
  }
  return false;
}

// (\d{1,2})(?:时|点|:)(\d{1,2})(?:(?:分|:)(\d{1,2})?秒?)? from s[i]. The optional tail cannot
// fail, so the greedy minute and tail are the match. The closing 秒 is in no group, so it is
// not looked for.
bool timeRest(std::string_view s, std::size_t i, CNTimeMatch* m) {
  for (std::size_t hl = runAt(s, i, 2); hl >= 1; --hl) {
    std::size_t q = i + hl;
    if (litAt(s, q, kShi)) q += kShi.size();
    else if (litAt(s, q, kDian)) q += kDian.size();
    else if (litAt(s, q, ":")) q += 1;
    else continue;
    const std::size_t ml = runAt(s, q, 2);
    if (ml == 0) continue;
    m->hour = s.substr(i, hl);
    m->minute = s.substr(q, ml);
    m->second = {};
    q += ml;
    std::size_t sep = litAt(s, q, kFen) ? kFen.size() : litAt(s, q, ":") ? 1 : 0;
    if (sep) {
      q += sep;
      const std::size_t sl = runAt(s, q, 2);
      if (sl) m->second = s.substr(q, sl);
    }
    return true;
  }
  return false;
}

bool timeAt(std::string_view s, std::size_t p, CNTimeMatch* m) {
  for (std::string_view half : {kAm, kPm}) {
    if (litAt(s, p, half) && timeRest(s, p + half.size(), m)) {
      m->half = s.substr(p, half.size());
      return true;
    }
  }
  if (timeRest(s, p, m)) {
    m->half = {};
    return true;
  }
  return false;
}

}  // namespace

bool matchCNDate(std::string_view s, CNDateMatch* out) {
  // A match holds 月; none can start after the last one.
  const std::size_t last = s.rfind(kYue);
  if (last == std::string_view::npos) return false;
  for (std::size_t p = 0; p <= last; ++p) {
    if (dateAt(s, p, out)) return true;
  }
  return false;
}

bool matchCNTime(std::string_view s, CNTimeMatch* out) {
  for (std::size_t p = 0; p < s.size(); ++p) {
    const char c = s[p];
    // A match starts with a digit or with the first byte of 上 or 下.
    if ((c >= '0' && c <= '9') || c == kAm[0] || c == kPm[0]) {
      if (timeAt(s, p, out)) return true;
    }
  }
  return false;
}

}  // namespace tamrix::cast::detail
