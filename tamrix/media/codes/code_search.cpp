#include "tamrix/media/codes/code_search.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <numeric>

#include "tamrix/media/base/parallel.hpp"
#include "tamrix/media/codes/code128_edges.hpp"
#include "tamrix/media/codes/edge_scan.hpp"
#include "tamrix/media/codes/luminance.hpp"

namespace tamrix::media::detail {
namespace {

std::uint8_t clampByte(int v) { return std::uint8_t(std::clamp(v, 0, 255)); }

std::size_t at(int x, int y, int width) { return std::size_t(y) * std::size_t(width) + std::size_t(x); }

// Sums of the values and of their squares over the (2r + 1) x (2r + 1) window around each pixel,
// the window cut at the image's edges, handed row by row to `emit(y, sums, squares, rows)`
// together with the number of window rows inside the image. Running sums along each row feed
// column sums kept over a ring of the rows the window covers, so each pixel costs a few
// additions whatever r is.
template <typename Emit>
void windowSums(LumImage img, int r, bool squares, Emit emit) {
  const int w = img.width, h = img.height;
  const int ring = 2 * r + 2;
  std::vector<std::uint32_t> rowSum(std::size_t(ring) * std::size_t(w)), rowSq(squares ? rowSum.size() : 0);
  std::vector<std::uint32_t> colSum(std::size_t(w), 0), colSq(squares ? std::size_t(w) : 0, 0);
  auto rowSums = [&](int y) {
    std::uint32_t* s = rowSum.data() + std::size_t(y % ring) * std::size_t(w);
    std::uint32_t* q = squares ? rowSq.data() + std::size_t(y % ring) * std::size_t(w) : nullptr;
    const std::uint8_t* src = img.lum.data() + at(0, y, w);
    std::uint32_t sum = 0, sq = 0;
    for (int x = 0; x < std::min(r, w); ++x) sum += src[x], sq += std::uint32_t(src[x]) * src[x];
    for (int x = 0; x < w; ++x) {
      if (x + r < w) sum += src[x + r], sq += std::uint32_t(src[x + r]) * src[x + r];
      if (x - r - 1 >= 0) sum -= src[x - r - 1], sq -= std::uint32_t(src[x - r - 1]) * src[x - r - 1];
      s[x] = sum;
      if (q) q[x] = sq;
    }
  };
  auto addRow = [&](int y, bool add) {
    const std::uint32_t* s = rowSum.data() + std::size_t(y % ring) * std::size_t(w);
    for (int x = 0; x < w; ++x) colSum[std::size_t(x)] += add ? s[x] : 0u - s[x];
    if (!squares) return;
    const std::uint32_t* q = rowSq.data() + std::size_t(y % ring) * std::size_t(w);
    for (int x = 0; x < w; ++x) colSq[std::size_t(x)] += add ? q[x] : 0u - q[x];
  };
  for (int y = 0; y < std::min(r, h); ++y) rowSums(y), addRow(y, true);
  for (int y = 0; y < h; ++y) {
    if (y + r < h) rowSums(y + r), addRow(y + r, true);
    if (y - r - 1 >= 0) addRow(y - r - 1, false);
    emit(y, colSum.data(), squares ? colSq.data() : nullptr, std::min(y + r, h - 1) - std::max(y - r, 0) + 1);
  }
}

// One over the number of window columns inside a row `width` wide, for every x.
std::vector<float> inverseWindowColumns(int width, int r) {
  std::vector<float> inv(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x)
    inv[std::size_t(x)] = 1.0f / float(std::min(x + r, width - 1) - std::max(x - r, 0) + 1);
  return inv;
}

// A box blur of radius r (the window cut at the edges), rounded to the nearest value.
std::vector<std::uint8_t> boxBlur(LumImage img, int r) {
  std::vector<std::uint8_t> out(img.lum.size());
  const std::vector<float> inv = inverseWindowColumns(img.width, r);
  windowSums(img, r, false, [&](int y, const std::uint32_t* sum, const std::uint32_t*, int rows) {
    std::uint8_t* dst = out.data() + at(0, y, img.width);
    const float invRows = 1.0f / float(rows);
    // NOLINTNEXTLINE(bugprone-incorrect-roundings): never negative, so this rounds half up as it must
    for (int x = 0; x < img.width; ++x) dst[x] = std::uint8_t(float(sum[x]) * inv[std::size_t(x)] * invRows + 0.5f);
  });
  return out;
}

// Thresholds every row of a luminance image the way the default one-dimensional pass does; rows
// with too little contrast become white.
std::vector<std::uint8_t> thresholdRows(LumImage img) {
  std::vector<std::uint8_t> bw(std::size_t(img.width) * std::size_t(img.height), 255), row;
  for (int y = 0; y < img.height; ++y) {
    const auto in = img.lum.subspan(at(0, y, img.width), std::size_t(img.width));
    if (ThresholdRow(in, row)) std::copy(row.begin(), row.end(), bw.begin() + std::ptrdiff_t(at(0, y, img.width)));
  }
  return bw;
}

bool isQr(const CodeRead& r) { return r.code.format == CodeFormat::kQRCode; }

bool touches(const Box& a, const Box& b) {
  constexpr int kGap = 4;
  return a.x0 - kGap <= b.x1 && b.x0 - kGap <= a.x1 && a.y0 - kGap <= b.y1 && b.y0 - kGap <= a.y1;
}

bool overlaps(const Box& a, const Box& b) { return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1; }

// The reads checked against the picture so far and the answers, shared by the searches of one
// procedure, which often read the same symbol alike.
class Verdicts {
 public:
  Verdicts(LumImage img, const EvidenceRules& rules) : img_(img), rules_(rules) {}

  // The code the picture bears out where `r` lies: its own (EvidenceHolds), or the one it
  // shows there instead (EanReread), or none. Known when a read of the same code over an
  // overlapping box was borne out, or one over much the same box was checked.
  std::optional<DecodedCode> verdict(const CodeRead& r) {
    {
      const std::lock_guard lock(m_);
      for (const Verdict& v : seen_) {
        if (v.code == r.code && (v.borneOut ? overlaps(v.box, r.box) : alike(v.box, r.box))) return v.borneOut;
      }
    }
    std::optional<DecodedCode> out;
    if (EvidenceHolds(img_, r, rules_)) {
      out = r.code;
    } else if (rules_.reread) {
      out = EanReread(img_, r, rules_);
    }
    const std::lock_guard lock(m_);
    seen_.push_back({r.code, r.box, out});
    return out;
  }

  // The reads borne out, each with the code the picture shows.
  std::vector<CodeRead> borneOut(std::vector<CodeRead> reads) {
    std::vector<CodeRead> kept;
    for (CodeRead& r : reads) {
      if (auto code = verdict(r)) {
        r.code.text = std::move(code->text), r.code.format = code->format;
        kept.push_back(std::move(r));
      }
    }
    return kept;
  }

 private:
  static bool alike(const Box& a, const Box& b) {
    constexpr int kSlack = 4;
    return std::abs(a.x0 - b.x0) <= kSlack && std::abs(a.x1 - b.x1) <= kSlack && std::abs(a.y0 - b.y0) <= kSlack &&
           std::abs(a.y1 - b.y1) <= kSlack;
  }

  struct Verdict {
    DecodedCode code;
    Box box;
    std::optional<DecodedCode> borneOut;
  };
  LumImage img_;
  const EvidenceRules& rules_;
  std::mutex m_;
  std::vector<Verdict> seen_;
};

// Twice the squared distance of the box's centre from the picture's centre.
std::int64_t offCentre(const Box& b, int w, int h) {
  const std::int64_t dx = std::int64_t(b.x0) + b.x1 - w, dy = std::int64_t(b.y0) + b.y1 - h;
  return dx * dx + dy * dy;
}

// The one code a single answer gives of several: a QR code before a one-dimensional one, then
// the code nearest the picture's centre, then the larger.
const CodeRead& chosen(const std::vector<CodeRead>& reads, int w, int h) {
  const auto area = [](const Box& b) { return std::int64_t(b.x1 - b.x0 + 1) * (b.y1 - b.y0 + 1); };
  return *std::min_element(reads.begin(), reads.end(), [&](const CodeRead& a, const CodeRead& b) {
    const bool qa = a.code.format == CodeFormat::kQRCode, qb = b.code.format == CodeFormat::kQRCode;
    if (qa != qb) return qa;
    const std::int64_t da = offCentre(a.box, w, h), db = offCentre(b.box, w, h);
    if (da != db) return da < db;
    return area(a.box) > area(b.box);
  });
}

// The borne-out reads of each search, the searches run side by side on the worker pool (one
// after another when it is busy). With `firstOnly` the reads of each search are reconciled and
// a search is skipped once an earlier one has found a code, since only the first counts.
std::vector<std::vector<CodeRead>> runSearches(LumImage img, const std::vector<NamedSearch>& searches,
                                               Verdicts& verdicts, bool firstOnly) {
  std::vector<std::vector<CodeRead>> found(searches.size());
  std::atomic<std::size_t> first = searches.size();
  // Every search costs far more than waking the workers does.
  const std::size_t work = std::size_t(img.width) * std::size_t(img.height) * 1000 + ParallelWork();
  // With firstOnly, the searches that run after the others are left to the end.
  const auto run = [&](std::size_t k) {
    std::vector<CodeRead> reads = verdicts.borneOut(searches[k].run(img));
    if (firstOnly) reads = Reconcile(std::move(reads));
    if (reads.empty()) return;
    found[k] = std::move(reads);
    for (std::size_t seen = first.load(); k < seen && !first.compare_exchange_weak(seen, k);) {
    }
  };
  ParallelFor(
      int(searches.size()), work,
      [&](int begin, int end) {
        for (auto k = std::size_t(begin); k < std::size_t(end); ++k) {
          if (firstOnly && (first.load() < k || searches[k].afterOthers)) continue;
          run(k);
        }
      },
      1);
  for (std::size_t k = 0; firstOnly && k < searches.size(); ++k) {
    if (searches[k].afterOthers && first.load() == searches.size()) run(k);
  }
  return found;
}

}  // namespace

std::vector<std::uint8_t> Transposed(LumImage img) {
  std::vector<std::uint8_t> out(img.lum.size());
  constexpr int kTile = 64;
  for (int y0 = 0; y0 < img.height; y0 += kTile) {
    for (int x0 = 0; x0 < img.width; x0 += kTile) {
      for (int y = y0; y < std::min(y0 + kTile, img.height); ++y) {
        for (int x = x0; x < std::min(x0 + kTile, img.width); ++x)
          out[at(y, x, img.height)] = img.lum[at(x, y, img.width)];
      }
    }
  }
  return out;
}

std::vector<std::uint8_t> Sharpened(LumImage img) {
  if (img.width <= 0 || img.height <= 0) return {};
  // Two box blurs of radius 2 come close to a Gaussian of sigma 1.8.
  const std::vector<std::uint8_t> once = boxBlur(img, 2);
  const std::vector<std::uint8_t> blur = boxBlur({once, img.width, img.height}, 2);
  std::vector<std::uint8_t> out(img.lum.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int v = img.lum[i];
    out[i] = clampByte(v + (3 * (v - int(blur[i]))) / 2);
  }
  return out;
}

std::vector<std::uint8_t> ContrastStretched(LumImage img) {
  constexpr int kR = 24;
  std::vector<std::uint8_t> out(img.lum.size());
  if (img.width <= 0 || img.height <= 0) return out;
  const std::vector<float> inv = inverseWindowColumns(img.width, kR);
  windowSums(img, kR, true, [&](int y, const std::uint32_t* sum, const std::uint32_t* sq, int rows) {
    const std::uint8_t* src = img.lum.data() + at(0, y, img.width);
    std::uint8_t* dst = out.data() + at(0, y, img.width);
    const float invRows = 1.0f / float(rows);
    for (int x = 0; x < img.width; ++x) {
      const float invN = inv[std::size_t(x)] * invRows;
      const float mean = float(sum[x]) * invN;
      const float var = std::max(0.0f, float(sq[x]) * invN - mean * mean);
      // A floor on the deviation keeps flat areas (and their noise) from being blown up.
      const float scale = 64.0f / std::max(std::sqrt(var), 10.0f);
      const float v = std::clamp(128.5f + (float(src[x]) - mean) * scale, 0.0f, 255.0f);
      dst[x] = std::uint8_t(v);
    }
  });
  return out;
}

std::vector<std::uint8_t> Enlarged(LumImage img) {
  const int w = img.width * 2, h = img.height * 2;
  std::vector<std::uint8_t> out(std::size_t(w) * std::size_t(h));
  if (w == 0 || h == 0) return out;
  // New pixel x covers old position (x - 0.5) / 2: the old pixels on either side weigh 3:1 or
  // 1:3, and the outermost new pixels copy the edge.
  auto lerp = [](int a, int b, int wa, int wb) { return (a * wa + b * wb); };
  std::vector<int> row(std::size_t(w) * 2);  // two old rows, widened, times 4
  auto widen = [&](int y, int* dst) {
    const std::uint8_t* src = img.lum.data() + at(0, y, img.width);
    for (int x = 0; x < img.width; ++x) {
      const int left = src[std::max(x - 1, 0)], mid = src[x], right = src[std::min(x + 1, img.width - 1)];
      dst[2 * std::size_t(x)] = lerp(mid, left, 3, 1);
      dst[2 * std::size_t(x) + 1] = lerp(mid, right, 3, 1);
    }
  };
  for (int y = 0; y < img.height; ++y) {
    int* cur = row.data();
    int* other = row.data() + w;
    widen(y, cur);
    for (const int half : {0, 1}) {
      widen(half == 0 ? std::max(y - 1, 0) : std::min(y + 1, img.height - 1), other);
      std::uint8_t* dst = out.data() + at(0, 2 * y + half, w);
      for (int x = 0; x < w; ++x) dst[x] = std::uint8_t((lerp(cur[x], other[x], 3, 1) + 8) / 16);
    }
  }
  return out;
}

std::vector<CodeRead> ReadEveryRow(LumImage img) {
  if (img.width <= 0 || img.height <= 0) return {};
  std::vector<CodeRead> reads = ReadThresholdedRows(thresholdRows(img), img.width, img.height);
  const std::vector<std::uint8_t> turned = Transposed(img);
  for (CodeRead& r : ReadThresholdedRows(thresholdRows({turned, img.height, img.width}), img.height, img.width)) {
    r.box = {r.box.y0, r.box.x0, r.box.y1, r.box.x1};
    for (CodePoint& p : r.code.position) p = {p.y, p.x};
    reads.push_back(std::move(r));
  }
  return reads;
}

std::vector<CodeRead> ReadFitted(LumImage img) {
  constexpr int kRegions = 4;
  // The fit looks for any text the picture might show, not at one a reader proposes, so each
  // digit must fit with a wider margin (the thorough procedure checks the reads as usual too).
  EvidenceRules rules;
  rules.digitMargin = 1.6f;
  const std::vector<BarRegion> regions = FindBarRegions(img, kRegions);
  std::vector<std::optional<DecodedCode>> codes(regions.size());
  // Each area costs far more than waking the workers does.
  const std::size_t work = std::size_t(img.width) * std::size_t(img.height) * 100 + ParallelWork();
  ParallelFor(
      int(regions.size()), work,
      [&](int begin, int end) {
        for (auto k = std::size_t(begin); k < std::size_t(end); ++k) codes[k] = EanReadIn(img, regions[k], rules);
      },
      1);
  std::vector<CodeRead> reads;
  for (std::size_t k = 0; k < regions.size(); ++k) {
    if (codes[k]) reads.push_back({std::move(*codes[k]), regions[k].box, false});
  }
  return reads;
}

std::vector<CodeRead> Reconcile(std::vector<CodeRead> reads) {
  const std::size_t n = reads.size();
  std::vector<std::size_t> group(n);
  std::iota(group.begin(), group.end(), std::size_t(0));
  auto root = [&](std::size_t i) {
    while (group[i] != i) i = group[i] = group[group[i]];
    return i;
  };
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (isQr(reads[i]) == isQr(reads[j]) && touches(reads[i].box, reads[j].box)) group[root(j)] = root(i);
    }
  }
  // The code each symbol keeps, indexed by the group's root; empty where it keeps none.
  std::vector<std::optional<DecodedCode>> kept(n);
  for (std::size_t g = 0; g < n; ++g) {
    if (root(g) != g) continue;
    std::optional<DecodedCode> any, first;
    bool anyConflict = false, firstConflict = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (root(i) != g) continue;
      if (any && *any != reads[i].code) anyConflict = true;
      if (!any) any = reads[i].code;
      if (reads[i].first) {
        if (first && *first != reads[i].code) firstConflict = true;
        if (!first) first = reads[i].code;
      }
    }
    if (!anyConflict) kept[g] = any;
    else if (first && !firstConflict) kept[g] = first;
  }
  std::vector<CodeRead> out;
  for (const bool qr : {true, false}) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto& code = kept[root(i)];
      if (!code || isQr(reads[i]) != qr || reads[i].code != *code) continue;
      const bool seen = std::any_of(out.begin(), out.end(), [&](const CodeRead& o) { return o.code == *code; });
      if (!seen) out.push_back(reads[i]);
    }
  }
  return out;
}

std::vector<NamedSearch> ThoroughSearches(int maxCodes) {
  // The last searches are for pictures up to two megapixels only: in larger ones modules are
  // wide enough, and those searches would cost more than all the others together.
  auto small = [](LumImage img) { return std::int64_t(img.width) * img.height <= (std::int64_t(1) << 21); };
  auto full = [maxCodes](LumImage img) { return ReadFullSearch(img.lum, img.width, img.height, maxCodes); };
  auto edges = [](LumImage img) {
    std::vector<CodeRead> reads = ReadEdges(img.lum, img.width, img.height);
    for (CodeRead& r : ReadCode128Edges(img)) reads.push_back(std::move(r));
    return reads;
  };
  return {
      {"full", full},
      {"every_row", [](LumImage img) { return ReadEveryRow(img); }},
      {"sharpened",
       [full](LumImage img) {
         const std::vector<std::uint8_t> sharp = Sharpened(img);
         return full({sharp, img.width, img.height});
       }},
      {"stretched",
       [full](LumImage img) {
         const std::vector<std::uint8_t> stretched = ContrastStretched(img);
         return full({stretched, img.width, img.height});
       }},
      {"enlarged",
       [full, small](LumImage img) -> std::vector<CodeRead> {
         if (!small(img)) return {};
         const std::vector<std::uint8_t> large = Enlarged(img);
         const std::vector<std::uint8_t> sharp = Sharpened({large, img.width * 2, img.height * 2});
         std::vector<CodeRead> reads = full({sharp, img.width * 2, img.height * 2});
         for (CodeRead& r : reads) {
           r.box = {r.box.x0 / 2, r.box.y0 / 2, r.box.x1 / 2, r.box.y1 / 2};
           for (CodePoint& p : r.code.position) p = {p.x / 2, p.y / 2};
         }
         return reads;
       }},
      {"edges", edges},
      {"fitted", [](LumImage img) { return ReadFitted(img); }, true},
      {"edges_sharpened",
       [edges, small](LumImage img) -> std::vector<CodeRead> {
         if (!small(img)) return {};
         const std::vector<std::uint8_t> sharp = Sharpened(img);
         return edges({sharp, img.width, img.height});
       }},
  };
}

std::optional<CodeRead> ReadThorough(LumImage img, const ThoroughRules& rules) {
  const int w = img.width, h = img.height;
  if (auto qr = ReadQRCode(img.lum, w, h)) return CodeRead{{std::move(*qr), CodeFormat::kQRCode}, {}, true};
  if (auto code128 = ReadLinearCode(img.lum, w, h, LinearFamily::Code128)) return std::move(*code128);
  Verdicts verdicts(img, rules.evidence);
  if (auto ean = ReadLinearCode(img.lum, w, h, LinearFamily::EanUpc)) {
    std::vector<CodeRead> borne = verdicts.borneOut({std::move(*ean)});
    if (!borne.empty()) return std::move(borne.front());
  }
  for (const std::vector<CodeRead>& reads : runSearches(img, ThoroughSearches(1), verdicts, true)) {
    if (reads.empty()) continue;
    return rules.nearestCentre ? chosen(reads, w, h) : reads.front();
  }
  return std::nullopt;
}

std::vector<CodeRead> ReadEveryThorough(LumImage img, const ThoroughRules& rules) {
  std::vector<CodeRead> reads = ReadQRCodes(img.lum, img.width, img.height);
  for (const auto family : {LinearFamily::Code128, LinearFamily::EanUpc}) {
    if (auto r = ReadLinearCode(img.lum, img.width, img.height, family)) reads.push_back(std::move(*r));
  }
  Verdicts verdicts(img, rules.evidence);
  reads = verdicts.borneOut(std::move(reads));
  for (std::vector<CodeRead>& found : runSearches(img, ThoroughSearches(255), verdicts, false)) {
    for (CodeRead& r : found) reads.push_back(std::move(r));
  }
  return Reconcile(std::move(reads));
}

}  // namespace tamrix::media::detail
