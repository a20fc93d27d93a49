// The fingerprint index: exact search for 64-bit fingerprints within a Hamming radius, over
// millions of them, by multi-index hashing.
//
//   // given: std::vector<std::uint64_t> fingerprints;  std::uint64_t probe;  void use(std::uint32_t, std::uint32_t);
//   auto index = tamrix::index::FingerprintIndex::Build(fingerprints);
//   for (auto m : index->Query(probe, 4)) use(m.id, m.distance);
//   auto clusters = tamrix::index::Clusters(index->size(), index->SelfJoin(4));
//
// The 64 bits split into four 16-bit substrings, each with a table from substring value to the
// fingerprints holding it. A fingerprint within radius r = 4s + a of a query matches the query
// within s bits on one of the first a + 1 substrings or within s - 1 bits on one of the others
// (pigeonhole), so a query looks up only those neighbourhoods and checks each candidate's whole
// distance with a popcount. Results are exact: the same as comparing against every fingerprint.
// Table 0 keeps a copy of the fingerprints in its own order, so that its lookups read runs of
// memory; with the ids and the other tables' positions, an index takes 24 bytes a fingerprint
// beside the fingerprints, plus 1 MiB of bucket bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "tamrix/error/error.hpp"

namespace tamrix::index {

// A fingerprint found by a query: its position in the index and its distance in bits.
struct Match {
  std::uint32_t id = 0;
  std::uint32_t distance = 0;
  friend bool operator==(const Match&, const Match&) = default;
};

// Two fingerprints of the index within the radius of a self-join, first < second.
struct Pair {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::uint32_t distance = 0;
  friend bool operator==(const Pair&, const Pair&) = default;
};

class FingerprintIndex {
 public:
  // The largest number of fingerprints an index holds.
  static constexpr std::size_t kMaxSize = 0xFFFFFFFEu;

  // An index over `fingerprints`; a fingerprint's id is its position in the span.
  // Fails (kTooLarge) beyond kMaxSize fingerprints.
  static Result<FingerprintIndex> Build(std::span<const std::uint64_t> fingerprints);

  // The index saved at `path`, memory-mapped read-only. A file that is not an index, of another
  // version or byte order, truncated or inconsistent fails with kCorrupt or kUnsupported.
  static Result<FingerprintIndex> Open(std::string_view path);

  // Writes the index to `path`: to a temporary name in the same folder, then renamed over it,
  // so a reader never sees a half-written file.
  Result<void> Save(std::string_view path) const;

  FingerprintIndex(FingerprintIndex&&) noexcept;
  FingerprintIndex& operator=(FingerprintIndex&&) noexcept;
  ~FingerprintIndex();

  std::size_t size() const noexcept;
  // The indexed fingerprints, by id.
  std::span<const std::uint64_t> fingerprints() const noexcept;

  // Every indexed fingerprint within `radius` bits of `fingerprint` (radius clamped to 0..64),
  // by id ascending.
  std::vector<Match> Query(std::uint64_t fingerprint, int radius) const;
  // The same into `out` (cleared first), reusing its storage.
  void Query(std::uint64_t fingerprint, int radius, std::vector<Match>& out) const;

  // Query for each of `fingerprints`, on up to `threads` threads (0: one per processor).
  std::vector<std::vector<Match>> QueryMany(std::span<const std::uint64_t> fingerprints, int radius,
                                            unsigned threads = 0) const;

  // Every pair of indexed fingerprints within `radius` bits of each other, ordered by first
  // then second id, on up to `threads` threads (0: one per processor).
  std::vector<Pair> SelfJoin(int radius, unsigned threads = 0) const;

 private:
  struct Storage;
  explicit FingerprintIndex(std::unique_ptr<Storage> storage);
  std::unique_ptr<Storage> storage_;
};

// The groups of ids that `pairs` connect (directly or through others) among `size` ids: each
// group of two or more, ids ascending, groups ordered by their first id.
std::vector<std::vector<std::uint32_t>> Clusters(std::size_t size, std::span<const Pair> pairs);

}  // namespace tamrix::index
