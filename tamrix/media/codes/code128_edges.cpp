#include "tamrix/media/codes/code128_edges.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "tamrix/media/codes/code128.hpp"
#include "tamrix/strings/utf8.hpp"

namespace tamrix::media::detail {
namespace {

// The symbol value of each set of four edge distances (t1..t4, in modules, each 2..7), or -1.
struct Table {
  std::array<std::int8_t, std::size_t{6} * 6 * 6 * 6> value;
  Table() {
    value.fill(-1);
    for (int v = 0; v <= kCode128Stop; ++v) {
      const std::string_view w = Code128Widths(v);
      int key = 0;
      for (int j = 0; j < 4; ++j) key = key * 6 + (w[std::size_t(j)] - '0') + (w[std::size_t(j) + 1] - '0') - 2;
      value[std::size_t(key)] = std::int8_t(v);
    }
  }
};

const Table& table() {
  static const Table t;
  return t;
}

// The edges of a line: positions (in pixels, to a fraction) of the slope's extremes, alternating
// between falling (light to dark, the start of a bar) and rising.
struct Edges {
  std::vector<float> at;
  bool firstFalls = true;
};

Edges edgesOf(std::span<const std::uint8_t> line) {
  Edges e;
  const int n = int(line.size());
  if (n < 3) return e;
  const auto [lo, hi] = std::minmax_element(line.begin(), line.end());
  const int threshold = std::max(4, (int(*hi) - int(*lo)) / 10);
  int lastSign = 0, lastMag = 0;
  auto slope = [&](int i) { return int(line[std::size_t(i) + 1]) - int(line[std::size_t(i)]); };
  for (int i = 0; i + 1 < n; ++i) {
    const int g = slope(i);
    const int mag = std::abs(g);
    if (mag < threshold) continue;
    const int prev = i > 0 ? slope(i - 1) : 0, next = i + 2 < n ? slope(i + 1) : 0;
    // A local extreme of the slope; of a flat top, the last.
    if (g > 0 ? (prev > g || next >= g) : (prev < g || next <= g)) continue;
    const int sign = g > 0 ? 1 : -1;
    // Parabola through the three slopes around the extreme.
    const float denom = float(prev - 2 * g + next);
    const float offset = denom != 0 ? std::clamp(0.5f * float(prev - next) / denom, -0.5f, 0.5f) : 0.0f;
    const float pos = float(i) + 0.5f + offset;
    if (sign == lastSign) {
      // Two extremes of one kind in a row: keep the steeper.
      if (mag > lastMag) e.at.back() = pos, lastMag = mag;
      continue;
    }
    if (e.at.empty()) e.firstFalls = sign < 0;
    e.at.push_back(pos);
    lastSign = sign, lastMag = mag;
  }
  return e;
}

// The text of the data symbols (start first, without check and stop), or nothing for symbol
// sequences we do not return.
std::optional<std::string> textOf(const std::vector<int>& v) {
  enum Set { A, B, C } set = v[0] == kCode128StartA ? A : v[0] == kCode128StartB ? B : C;
  std::string text;
  bool shift = false, fnc4 = false, lastFnc4 = false;
  for (std::size_t i = 1; i < v.size(); ++i) {
    const int x = v[i];
    const Set cur = shift ? (set == A ? B : A) : set;
    shift = false;
    const bool wasFnc4 = lastFnc4;
    lastFnc4 = false;
    if (x >= kCode128StartA) return std::nullopt;
    if (x == 102) {  // FNC1: only as the GS1 marker in the first position
      if (i != 1) return std::nullopt;
      continue;
    }
    if (cur == C) {
      if (x < 100) {
        text.push_back(char('0' + x / 10));
        text.push_back(char('0' + x % 10));
      } else if (x == kCode128CodeB) {
        set = B;
      } else if (x == kCode128CodeA) {
        set = A;
      } else {
        return std::nullopt;
      }
      continue;
    }
    if (x < 96) {
      int c = cur == A ? (x < 64 ? x + 32 : x - 64) : x + 32;
      if (fnc4) c += 128;
      fnc4 = false;
      strings::appendUtf8(text, char32_t(c));  // an ISO 8859-1 character is its code point
      continue;
    }
    switch (x) {
      case 96:
      case 97: return std::nullopt;  // FNC3, FNC2
      case 98: shift = true; break;
      case kCode128CodeC: set = C; break;
      default:
        if ((x == kCode128CodeB && cur == B) || (x == kCode128CodeA && cur == A)) {  // FNC4
          if (wasFnc4) return std::nullopt;  // the extended latch
          fnc4 = true, lastFnc4 = true;
        } else {
          set = x == kCode128CodeB ? B : A;
        }
    }
  }
  if (shift || fnc4 || text.empty()) return std::nullopt;
  return text;
}

// Reads a symbol whose start pattern's first bar is element `s` of `w` (element widths, bars at
// even offsets from s).
std::optional<LineRead> readAt(const std::vector<float>& w, std::size_t s, const std::vector<float>& edges) {
  auto symbolAt = [&](std::size_t k, float& width) -> int {
    if (k + 6 > w.size()) return -1;
    width = 0;
    for (std::size_t j = 0; j < 6; ++j) width += w[k + j];
    const float module = width / 11.0f;
    int key = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const int t = int(std::lround((w[k + j] + w[k + j + 1]) / module));
      if (t < 2 || t > 7) return -1;
      key = key * 6 + t - 2;
    }
    return table().value[std::size_t(key)];
  };
  float width = 0;
  const int start = symbolAt(s, width);
  if (start < kCode128StartA || start > kCode128StartC) return std::nullopt;
  // A quiet zone of at least five modules before the start pattern.
  const float module = width / 11.0f;
  if (s == 0 || w[s - 1] < 5.0f * module) return std::nullopt;
  std::vector<int> values{start};
  std::size_t k = s + 6;
  for (;;) {
    float wk = 0;
    const int v = symbolAt(k, wk);
    if (v < 0 || wk < 0.75f * width || wk > 1.33f * width) return std::nullopt;
    if (v == kCode128Stop) break;
    values.push_back(v);
    if (values.size() > 200) return std::nullopt;
    k += 6;
  }
  // The stop pattern's last bar (two modules) and the quiet zone after it.
  if (k + 6 >= w.size()) return std::nullopt;
  const float bar = w[k + 6] / module;
  if (bar < 1.2f || bar > 3.0f) return std::nullopt;
  if (k + 7 < w.size() && w[k + 7] < 5.0f * module) return std::nullopt;
  if (values.size() < 3) return std::nullopt;  // start, one data symbol, check
  int sum = values[0];
  for (std::size_t i = 1; i + 1 < values.size(); ++i) sum += int(i) * values[i];
  if (sum % 103 != values.back()) return std::nullopt;
  values.pop_back();
  auto text = textOf(values);
  if (!text) return std::nullopt;
  return LineRead{std::move(*text), edges[s], edges[std::min(k + 7, edges.size() - 1)]};
}

}  // namespace

std::optional<LineRead> ReadCode128Line(std::span<const std::uint8_t> line) {
  const Edges e = edgesOf(line);
  if (e.at.size() < 24) return std::nullopt;  // start, one data symbol, check and stop: 26 edges
  // Element i lies between edge i - 1 and edge i (element 0 from the line's start, the last to
  // its end); it is a bar when edge i - 1 falls.
  std::vector<float> w, edges;
  w.reserve(e.at.size() + 1);
  edges.reserve(e.at.size() + 1);
  edges.push_back(0);
  for (const float x : e.at) edges.push_back(x);
  edges.push_back(float(line.size()));
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) w.push_back(edges[i + 1] - edges[i]);
  // Element 0 is a space when the first edge falls; bars are then the odd elements.
  const std::size_t firstBar = e.firstFalls ? 1 : 2;
  for (std::size_t s = firstBar; s + 13 < w.size(); s += 2) {
    if (auto r = readAt(w, s, edges)) return r;
  }
  return std::nullopt;
}

std::vector<CodeRead> ReadCode128Edges(LumImage img) {
  struct Seen {
    int lines = 0;
    Box box;
  };
  std::vector<CodeRead> out;
  if (img.width < 3 || img.height < 1) return out;
  std::map<std::string, Seen> seen;
  std::vector<std::uint8_t> reversed;
  auto scan = [&](LumImage lines, bool turned) {
    // Every other line: a symbol worth reading spans many, and two must agree.
    for (int y = 0; y < lines.height; y += 2) {
      const auto line = lines.lum.subspan(std::size_t(y) * std::size_t(lines.width), std::size_t(lines.width));
      auto r = ReadCode128Line(line);
      bool backwards = false;
      if (!r) {
        reversed.assign(line.rbegin(), line.rend());
        r = ReadCode128Line(reversed);
        backwards = true;
      }
      if (!r) continue;
      int x0 = int(r->begin), x1 = int(std::ceil(r->end));
      if (backwards) x0 = lines.width - 1 - x1, x1 = lines.width - 1 - int(r->begin);
      const Box b = turned ? Box{y, x0, y, x1} : Box{x0, y, x1, y};
      auto [it, fresh] = seen.try_emplace(r->text, Seen{0, b});
      Seen& s = it->second;
      ++s.lines;
      s.box = {std::min(s.box.x0, b.x0), std::min(s.box.y0, b.y0), std::max(s.box.x1, b.x1), std::max(s.box.y1, b.y1)};
    }
  };
  scan(img, false);
  const std::vector<std::uint8_t> t = Transposed(img);
  scan({t, img.height, img.width}, true);
  for (auto& [text, s] : seen) {
    if (s.lines >= 2) out.push_back({DecodedCode{text, CodeFormat::kCode128, CornersOf(s.box)}, s.box, false});
  }
  return out;
}

}  // namespace tamrix::media::detail
