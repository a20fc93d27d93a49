// The search behind FingerprintIndex: the four 16-bit substring tables and the neighbourhood
// lookups with their pigeonhole radii.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tamrix/index/fingerprint_index.hpp"

namespace tamrix::index::detail {

inline constexpr int kTables = 4;
inline constexpr int kSubstringBits = 16;
inline constexpr std::size_t kBuckets = std::size_t{1} << kSubstringBits;

// Substring `t` (0..3) of a fingerprint: bits 16t .. 16t + 15.
constexpr std::uint32_t Substring(std::uint64_t fp, int t) {
  return static_cast<std::uint32_t>((fp >> (kSubstringBits * t)) & 0xFFFF);
}

// An index's arrays, owned elsewhere. `sorted` holds the fingerprints ordered by substring 0
// (then id) and ids[p] the id of sorted[p], so that table 0's buckets are runs of `sorted`:
// bounds[key] .. bounds[key + 1]. For each table t >= 1, bounds[t * (kBuckets + 1) + key] gives
// the run of positions[(t - 1) * n ...] that holds the positions in `sorted` of the fingerprints
// whose substring t is `key`, ascending.
struct IndexView {
  std::span<const std::uint64_t> fingerprints;  // by id
  std::span<const std::uint64_t> sorted;
  std::span<const std::uint32_t> ids;
  std::span<const std::uint32_t> bounds;
  std::span<const std::uint32_t> positions;
};

// Appends to `out`, in no particular order, every fingerprint of `view` within `radius`
// (0..64) bits of `fp`, each once.
void Search(const IndexView& view, std::uint64_t fp, int radius, std::vector<Match>& out);

// The processors this process may run on (at least 1).
unsigned ProcessorCount();

}  // namespace tamrix::index::detail
