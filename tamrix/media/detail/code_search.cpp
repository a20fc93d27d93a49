/*
 * Prepares luminance images for barcode reading, reads them row by row, and merges the reads into
 * one list of codes. Transposed, Sharpened and ContrastStretched each return a new buffer and
 * leave their input alone. ReadEveryRow reads the image and then its transposed copy, turning the
 * boxes of the second set back into the coordinates of the first. Reconcile works on reads already
 * gathered: it groups them by place and drops the groups whose reads contradict each other.
 * Nothing is kept between calls, but a transposed buffer must be passed on with its width and
 * height exchanged.
 */
#include "tamrix/media/detail/code_search.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "tamrix/media/detail/luminance.hpp"

namespace tamrix::media::detail {
namespace {

std::uint8_t clampByte(int v) { return std::uint8_t(std::clamp(v, 0, 255)); }

std::size_t at(int x, int y, int width) { return std::size_t(y) * std::size_t(width) + std::size_t(x); }

// A box blur of radius r along each row, written into out (the window shrinks at the ends).
void boxRows(std::span<const std::uint8_t> in, int width, int height, int r, std::vector<std::uint8_t>& out) {
  // The sum later subtracts src[x - r - 1], a position already written in dst, so in and out must
  // not share storage.
  out.resize(in.size());
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = in.data() + at(0, y, width);
    std::uint8_t* dst = out.data() + at(0, y, width);
    int sum = 0, n = 0;
    // Only r pixels are loaded here because the main loop adds pixel x + r itself: with r = 2, x =
    // 0 starts from pixels 0 and 1, adds pixel 2 and divides by n = 3.
    for (int x = 0; x < std::min(r, width); ++x) sum += src[x], ++n;
    for (int x = 0; x < width; ++x) {
      if (x + r < width) sum += src[x + r], ++n;
      if (x - r - 1 >= 0) sum -= src[x - r - 1], --n;
      // Adding n / 2 rounds to nearest: a sum of 8 over 3 pixels gives (8 + 1) / 3 = 3, not 2.
      dst[x] = std::uint8_t((sum + n / 2) / n);
    }
  }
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
  // Boxes up to this far apart still count as one symbol: x ranges ending at 10 and starting at 14
  // touch, while a start at 15 does not.
  constexpr int kGap = 4;
  return a.x0 - kGap <= b.x1 && b.x0 - kGap <= a.x1 && a.y0 - kGap <= b.y1 && b.y0 - kGap <= a.y1;
}

}  // namespace

// Pixel (x, y) moves to row x, column y of an image img.height wide; in a 3 x 2 image pixel (2, 0)
// goes from index 2 to index 4. Working in tiles keeps the column-wise writes within few cache
// lines at a time.
std::vector<std::uint8_t> Transposed(LumImage img) {
  std::vector<std::uint8_t> out(img.lum.size());
  constexpr int kTile = 64;
  for (int y0 = 0; y0 < img.height; y0 += kTile) {
    for (int x0 = 0; x0 < img.width; x0 += kTile) {
      for (int y = y0; y < std::min(y0 + kTile, img.height); ++y) {
        for (int x = x0; x < std::min(x0 + kTile, img.width); ++x) out[at(y, x, img.height)] = img.lum[at(x, y, img.width)];
      }
    }
  }
  return out;
}

// Adds one and a half times each pixel's difference from its blurred surroundings: 100 over a blur
// of 90 becomes 115, and 200 over 150 would be 275 and is clamped to 255.
std::vector<std::uint8_t> Sharpened(LumImage img) {
  // Two box blurs of radius 2 in each direction come close to a Gaussian of sigma 1.8.
  std::vector<std::uint8_t> a, b;
  boxRows(img.lum, img.width, img.height, 2, a);
  boxRows(a, img.width, img.height, 2, b);
  const LumImage rows{b, img.width, img.height};
  const std::vector<std::uint8_t> t = Transposed(rows);
  // The vertical blur is a row blur of the transposed image. t is a copy, so a and b can be
  // overwritten here.
  boxRows(t, img.height, img.width, 2, a);
  boxRows(a, img.height, img.width, 2, b);
  const std::vector<std::uint8_t> blur = Transposed({b, img.height, img.width});
  std::vector<std::uint8_t> out(img.lum.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int v = img.lum[i];
    out[i] = clampByte(v + (3 * (v - int(blur[i]))) / 2);
  }
  return out;
}

// Normalises each pixel against the window of up to 49 x 49 pixels around it: the local mean maps
// to 128 and one standard deviation to 64 levels.
std::vector<std::uint8_t> ContrastStretched(LumImage img) {
  constexpr int kR = 24;
  const int w = img.width, h = img.height;
  std::vector<std::uint8_t> out(img.lum.size());
  if (w <= 0 || h <= 0) return out;
  // Sums of the values and of their squares over a sliding window: along the rows first (a ring
  // of the rows the window covers), then down the columns.
  constexpr int kRing = 2 * kR + 2;
  // The ring needs 50 slots, one more than the window, because row y + 24 is written before row y
  // - 25 is subtracted. With 49 slots row 49 would overwrite row 0 while its sums were still
  // needed.
  std::vector<std::uint32_t> rowSum(std::size_t(kRing) * std::size_t(w)), rowSq(rowSum.size());
  // 32 bits are enough: a full window of squares is at most 49 * 49 * 255 * 255 = 156125025.
  std::vector<std::uint32_t> colSum(std::size_t(w), 0), colSq(std::size_t(w), 0);
  auto rowSums = [&](int y) {
    std::uint32_t* s = rowSum.data() + std::size_t(y % kRing) * std::size_t(w);
    std::uint32_t* q = rowSq.data() + std::size_t(y % kRing) * std::size_t(w);
    const std::uint8_t* src = img.lum.data() + at(0, y, w);
    std::uint32_t sum = 0, sq = 0;
    for (int x = 0; x < std::min(kR, w); ++x) sum += src[x], sq += std::uint32_t(src[x]) * src[x];
    for (int x = 0; x < w; ++x) {
      if (x + kR < w) sum += src[x + kR], sq += std::uint32_t(src[x + kR]) * src[x + kR];
      if (x - kR - 1 >= 0) sum -= src[x - kR - 1], sq -= std::uint32_t(src[x - kR - 1]) * src[x - kR - 1];
      s[x] = sum, q[x] = sq;
    }
  };
  // Adds or removes a row's sums from the ring, so rowSums must have filled that row's slot and
  // nothing may have reused it since.
  auto addRow = [&](int y, bool add) {
    const std::uint32_t* s = rowSum.data() + std::size_t(y % kRing) * std::size_t(w);
    const std::uint32_t* q = rowSq.data() + std::size_t(y % kRing) * std::size_t(w);
    for (int x = 0; x < w; ++x) {
      if (add) colSum[std::size_t(x)] += s[x], colSq[std::size_t(x)] += q[x];
      else colSum[std::size_t(x)] -= s[x], colSq[std::size_t(x)] -= q[x];
    }
  };
  for (int y = 0; y < std::min(kR, h); ++y) rowSums(y), addRow(y, true);
  for (int y = 0; y < h; ++y) {
    if (y + kR < h) rowSums(y + kR), addRow(y + kR, true);
    if (y - kR - 1 >= 0) addRow(y - kR - 1, false);
    // The window is clipped at the borders, so its true size is counted: 25 rows at y = 0 of a
    // 100-row image, 49 in the middle.
    const int rows = std::min(y + kR, h - 1) - std::max(y - kR, 0) + 1;
    for (int x = 0; x < w; ++x) {
      const int cols = std::min(x + kR, w - 1) - std::max(x - kR, 0) + 1;
      const double n = double(rows) * double(cols);
      const double mean = colSum[std::size_t(x)] / n;
      // Rounding can leave a flat window with a variance just below zero, which would make the
      // square root NaN.
      const double var = std::max(0.0, colSq[std::size_t(x)] / n - mean * mean);
      // The floor of 10 avoids division by zero and limits how far faint noise is amplified: with
      // a deviation of 2, a pixel 4 above the mean becomes 154 instead of saturating.
      const double sd = std::max(std::sqrt(var), 10.0);
      out[at(x, y, w)] = clampByte(int(std::lround(128.0 + (img.lum[at(x, y, w)] - mean) * 64.0 / sd)));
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
    reads.push_back(std::move(r));
  }
  return reads;
}

// Joins reads into groups with a union-find, then picks at most one code for each group. Reads A,
// A, B keep A if only the A reads are marked first; they keep nothing if the marked reads disagree
// or none is marked.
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
      // Touching carries over through neighbours, so two distant boxes can share a group. QR and
      // linear reads are never joined, so overlapping boxes of the two kinds cannot cause a
      // conflict.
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
  // QR codes come out before the others, each kind in input order.
  for (const bool qr : {true, false}) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto& code = kept[root(i)];
      if (!code || isQr(reads[i]) != qr || reads[i].code != *code) continue;
      // Equal codes from separate groups are reported once, with the box of the earliest matching
      // read.
      const bool seen = std::any_of(out.begin(), out.end(), [&](const CodeRead& o) { return o.code == *code; });
      if (!seen) out.push_back(reads[i]);
    }
  }
  return out;
}

}  // namespace tamrix::media::detail
