#include "tamrix/index/substrings.hpp"

#include <sched.h>

#include <array>
#include <bit>
#include <thread>

namespace tamrix::index::detail {
namespace {

// The search radius of each table for a query of `radius`: with radius = 4s + a, tables 0..a
// at s and the others at s - 1 (-1: not searched). A fingerprint within `radius` is within
// its table's radius on at least one table, or the distances would add up to radius + 1.
std::array<int, kTables> TableRadii(int radius) {
  const int s = radius / kTables, a = radius % kTables;
  std::array<int, kTables> r{};
  for (int t = 0; t < kTables; ++t) r[t] = t <= a ? s : s - 1;
  return r;
}

// The number of 16-bit values within `r` bits of a given one.
std::size_t BallSize(int r) {
  std::size_t total = 0, choose = 1;
  for (int k = 0; k <= r && k <= kSubstringBits; ++k) {
    total += choose;
    choose = choose * static_cast<std::size_t>(kSubstringBits - k) / static_cast<std::size_t>(k + 1);
  }
  return total;
}

// True when the table lookups would touch more candidates than a scan of every fingerprint.
bool ScanIsCheaper(const std::array<int, kTables>& radii, std::size_t n) {
  std::size_t lookups = 0;
  for (int r : radii) lookups += r < 0 ? 0 : BallSize(r);
  return lookups * (n / kBuckets + 1) >= n;
}

void Scan(std::span<const std::uint64_t> fps, std::uint64_t fp, int radius, std::vector<Match>& out) {
  for (std::size_t i = 0; i < fps.size(); ++i) {
    const int d = std::popcount(fps[i] ^ fp);
    if (d <= radius) out.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(d)});
  }
}

// True when `candidate` was already found through a table before `t`.
bool FoundEarlier(std::uint64_t candidate, std::uint64_t fp, int t, const std::array<int, kTables>& radii) {
  for (int u = 0; u < t; ++u) {
    if (radii[u] >= 0 && std::popcount(Substring(candidate ^ fp, u)) <= radii[u]) return true;
  }
  return false;
}

// Calls visit(key) for every 16-bit key within `r` bits of `key`, by growing weight of the
// flipped bits (each weight's masks in increasing order).
template <class Visit>
void ForEachNeighbour(std::uint32_t key, int r, const Visit& visit) {
  visit(key);
  for (int w = 1; w <= r && w <= kSubstringBits; ++w) {
    const std::uint32_t last = ((1u << w) - 1) << (kSubstringBits - w);
    for (std::uint32_t m = (1u << w) - 1;;) {
      visit(key ^ m);
      if (m == last) break;
      const std::uint32_t low = m & (0u - m), ripple = m + low;  // the next mask of weight w
      m = ripple | (((m ^ ripple) >> 2) / low);
    }
  }
}

}  // namespace

void Search(const IndexView& view, std::uint64_t fp, int radius, std::vector<Match>& out) {
  const std::size_t n = view.fingerprints.size();
  const auto radii = TableRadii(radius);
  if (ScanIsCheaper(radii, n)) return Scan(view.fingerprints, fp, radius, out);
  auto check = [&](std::uint32_t p, int t) {
    const std::uint64_t candidate = view.sorted[p];
    const int d = std::popcount(candidate ^ fp);
    if (d <= radius && !FoundEarlier(candidate, fp, t, radii)) {
      out.push_back({view.ids[p], static_cast<std::uint32_t>(d)});
    }
  };
  // Table 0, searched at the widest radius, reads runs of `sorted`; the others jump into it.
  ForEachNeighbour(Substring(fp, 0), radii[0], [&](std::uint32_t key) {
    for (std::uint32_t p = view.bounds[key]; p < view.bounds[key + 1]; ++p) check(p, 0);
  });
  for (int t = 1; t < kTables; ++t) {
    if (radii[t] < 0) continue;
    const std::uint32_t* bounds = view.bounds.data() + t * (kBuckets + 1);
    const std::uint32_t* positions = view.positions.data() + (t - 1) * n;
    ForEachNeighbour(Substring(fp, t), radii[t], [&](std::uint32_t key) {
      for (std::uint32_t k = bounds[key]; k < bounds[key + 1]; ++k) check(positions[k], t);
    });
  }
}

unsigned ProcessorCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace tamrix::index::detail
