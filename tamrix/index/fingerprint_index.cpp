/*
 * Holds an index as flat arrays reached through one view, which points either into vectors filled
 * by Build or into a file mapped by Open. Queries, saving and size read only the view, so they
 * work the same for both. The batch operations cut their input into chunks that threads take from
 * a shared counter, and each chunk writes to its own part of the result, so no lock is needed.
 * Clusters works on pairs alone and needs no index.
 */
#include "tamrix/index/fingerprint_index.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <thread>
#include <utility>

#include "tamrix/index/index_file.hpp"
#include "tamrix/index/substrings.hpp"

namespace tamrix::index {

using detail::kBuckets;
using detail::kTables;

// The view's spans point into the own vectors or into the mapping, so these must not change while
// the view is in use. Moving an index moves just the pointer to this struct, which keeps the spans
// valid.
struct FingerprintIndex::Storage {
  std::vector<std::uint64_t> ownFingerprints;
  std::vector<std::uint64_t> ownSorted;
  std::vector<std::uint32_t> ownIds;
  std::vector<std::uint32_t> ownBounds;
  std::vector<std::uint32_t> ownPositions;
  detail::MappedFile mapping;
  detail::IndexView view;
};

namespace {

// Counting sort of the values 0 .. n - 1 by key(value) into `out`, ascending within a key;
// `bounds` (kBuckets + 1 entries) receives where each key's run starts and ends.
template <class Key>
void SortByKey(std::size_t n, const Key& key, std::uint32_t* bounds, std::uint32_t* out) {
  std::fill(bounds, bounds + kBuckets + 1, 0);
  // Counting each key one entry late lets the running sums below turn bounds[k] into the first
  // slot of key k. Keys 2, 0, 2 give bounds 0, 1, 1, 3 and then 3 to the end, and out becomes 1,
  // 0, 2.
  for (std::size_t i = 0; i < n; ++i) ++bounds[key(i) + 1];
  for (std::size_t k = 1; k <= kBuckets; ++k) bounds[k] += bounds[k - 1];
  // A copy advances as slots fill, because the bounds themselves are part of the result.
  std::vector<std::uint32_t> next(bounds, bounds + kBuckets);
  for (std::size_t i = 0; i < n; ++i) out[next[key(i)]++] = static_cast<std::uint32_t>(i);
}

// The tables of `fps`: the fingerprints in substring-0 order with their ids, then for each other
// table the positions in that order grouped by its substring.
struct Tables {
  std::vector<std::uint64_t> sorted;
  std::vector<std::uint32_t> ids, bounds, positions;
};

void FillTables(std::span<const std::uint64_t> fps, Tables& out) {
  const std::size_t n = fps.size();
  out.bounds.resize(kTables * (kBuckets + 1));
  out.ids.resize(n);
  SortByKey(
      n, [&](std::size_t i) { return detail::Substring(fps[i], 0); }, out.bounds.data(), out.ids.data());
  out.sorted.resize(n);
  // Must be complete before the loop below, which takes its keys from the sorted copy and not from
  // fps.
  for (std::size_t p = 0; p < n; ++p) out.sorted[p] = fps[out.ids[p]];
  out.positions.resize((kTables - 1) * n);
  for (int t = 1; t < kTables; ++t) {
    SortByKey(
        n, [&](std::size_t p) { return detail::Substring(out.sorted[p], t); }, out.bounds.data() + t * (kBuckets + 1),
        out.positions.data() + (t - 1) * n);
  }
}

unsigned ThreadsFor(unsigned threads, std::size_t jobs) {
  if (threads == 0) threads = detail::ProcessorCount();
  // 3 jobs on 8 threads give 3 threads, and 0 jobs still give 1.
  return static_cast<unsigned>(std::clamp<std::size_t>(jobs, 1, std::max(1u, threads)));
}

// Runs body(chunk) for every chunk in [0, chunks) on `threads` threads.
template <class Body>
void ForEachChunk(std::size_t chunks, unsigned threads, const Body& body) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t c = next++; c < chunks; c = next++) body(c);
  };
  // Declared after the counter and the lambda so that it is destroyed first: the jthreads join
  // there, before what they refer to goes away. The caller works too, so one thread fewer is
  // started.
  std::vector<std::jthread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
}

constexpr std::size_t kChunk = 1024;

}  // namespace

FingerprintIndex::FingerprintIndex(std::unique_ptr<Storage> storage) : storage_(std::move(storage)) {}
// Defaulted here, where Storage is complete, as unique_ptr needs to delete it. A moved-from index
// has no storage and may only be assigned to or destroyed.
FingerprintIndex::FingerprintIndex(FingerprintIndex&&) noexcept = default;
FingerprintIndex& FingerprintIndex::operator=(FingerprintIndex&&) noexcept = default;
FingerprintIndex::~FingerprintIndex() = default;

Result<FingerprintIndex> FingerprintIndex::Build(std::span<const std::uint64_t> fingerprints) {
  if (fingerprints.size() > kMaxSize) {
    return Fail(ErrorCode::kTooLarge, "fingerprint index: more than 4294967294 fingerprints");
  }
  auto s = std::make_unique<Storage>();
  s->ownFingerprints.assign(fingerprints.begin(), fingerprints.end());
  Tables t;
  FillTables(s->ownFingerprints, t);
  s->ownSorted = std::move(t.sorted);
  s->ownIds = std::move(t.ids);
  s->ownBounds = std::move(t.bounds);
  s->ownPositions = std::move(t.positions);
  // Taken once the vectors are in their final place, since the spans hold their addresses.
  s->view = {s->ownFingerprints, s->ownSorted, s->ownIds, s->ownBounds, s->ownPositions};
  return FingerprintIndex(std::move(s));
}

Result<FingerprintIndex> FingerprintIndex::Open(std::string_view path) {
  auto s = std::make_unique<Storage>();
  auto mapped = detail::MappedFile::Open(path);
  if (!mapped) return std::unexpected(mapped.error());
  s->mapping = std::move(*mapped);
  auto view = detail::ReadIndexFile(s->mapping.bytes());
  if (!view) return std::unexpected(view.error());
  s->view = *view;
  return FingerprintIndex(std::move(s));
}

Result<void> FingerprintIndex::Save(std::string_view path) const {
  return detail::WriteIndexFile(path, storage_->view);
}

std::size_t FingerprintIndex::size() const noexcept { return storage_->view.fingerprints.size(); }

std::span<const std::uint64_t> FingerprintIndex::fingerprints() const noexcept { return storage_->view.fingerprints; }

std::vector<Match> FingerprintIndex::Query(std::uint64_t fingerprint, int radius) const {
  std::vector<Match> out;
  Query(fingerprint, radius, out);
  return out;
}

void FingerprintIndex::Query(std::uint64_t fingerprint, int radius, std::vector<Match>& out) const {
  out.clear();
  detail::Search(storage_->view, fingerprint, std::clamp(radius, 0, 64), out);
  // A table search finds matches in key order, not id order. Ids are distinct, so comparing them
  // alone fixes the order.
  std::sort(out.begin(), out.end(), [](const Match& a, const Match& b) { return a.id < b.id; });
}

std::vector<std::vector<Match>> FingerprintIndex::QueryMany(std::span<const std::uint64_t> fingerprints, int radius,
                                                            unsigned threads) const {
  std::vector<std::vector<Match>> out(fingerprints.size());
  // Rounds up: 2500 fingerprints make 3 chunks, the last covering 2048 to 2499.
  const std::size_t chunks = (fingerprints.size() + kChunk - 1) / kChunk;
  ForEachChunk(chunks, ThreadsFor(threads, chunks), [&](std::size_t c) {
    const std::size_t end = std::min(fingerprints.size(), (c + 1) * kChunk);
    for (std::size_t i = c * kChunk; i < end; ++i) Query(fingerprints[i], radius, out[i]);
  });
  return out;
}

std::vector<Pair> FingerprintIndex::SelfJoin(int radius, unsigned threads) const {
  const std::span<const std::uint64_t> fps = fingerprints();
  const std::size_t chunks = (fps.size() + kChunk - 1) / kChunk;
  // One list per chunk, joined below in chunk order, makes the result independent of which thread
  // ran what.
  std::vector<std::vector<Pair>> found(chunks);
  ForEachChunk(chunks, ThreadsFor(threads, chunks), [&](std::size_t c) {
    std::vector<Match> matches;
    const std::size_t end = std::min(fps.size(), (c + 1) * kChunk);
    for (std::size_t i = c * kChunk; i < end; ++i) {
      Query(fps[i], radius, matches);
      const auto first = static_cast<std::uint32_t>(i);
      for (const Match& m : matches) {
        // Ids 3 and 7 find each other, but the pair is kept only when 3 is queried. This also
        // drops each fingerprint's match with itself.
        if (m.id > first) found[c].push_back({first, m.id, m.distance});
      }
    }
  });
  std::vector<Pair> pairs;
  std::size_t total = 0;
  for (const auto& f : found) total += f.size();
  pairs.reserve(total);
  for (const auto& f : found) pairs.insert(pairs.end(), f.begin(), f.end());
  return pairs;
}

std::vector<std::vector<std::uint32_t>> Clusters(std::size_t size, std::span<const Pair> pairs) {
  std::vector<std::uint32_t> parent(size);
  for (std::size_t i = 0; i < size; ++i) parent[i] = static_cast<std::uint32_t>(i);
  // Follows parents to the group's root, pointing each visited id at its grandparent on the way so
  // that later walks are shorter.
  auto root = [&](std::uint32_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  for (const Pair& p : pairs) {
    if (p.first >= size || p.second >= size) continue;
    const std::uint32_t a = root(p.first), b = root(p.second);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);  // the smallest id stays the root
  }
  std::vector<std::uint32_t> count(size, 0);
  for (std::size_t i = 0; i < size; ++i) ++count[root(static_cast<std::uint32_t>(i))];
  std::vector<std::vector<std::uint32_t>> groups;
  std::vector<std::uint32_t> slot(size, 0);
  // A root is the smallest id of its group, so it is met first and opens the group before another
  // member needs its slot. With size 5 and pairs (1,4) and (2,4), id 1 opens the group 1, 2, 4,
  // while 0 and 3 are left out.
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint32_t r = root(static_cast<std::uint32_t>(i));
    if (count[r] < 2) continue;
    if (r == i) {
      slot[r] = static_cast<std::uint32_t>(groups.size());
      groups.emplace_back().reserve(count[r]);
    }
    groups[slot[r]].push_back(static_cast<std::uint32_t>(i));
  }
  return groups;
}

}  // namespace tamrix::index
