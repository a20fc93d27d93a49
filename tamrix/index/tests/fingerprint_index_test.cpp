/*
 * Checks the fingerprint index against a plain scan of the same data. MakeSet builds a seeded data
 * set, Probes derives queries from it, and Brute or a double loop gives the expected result, so
 * the inputs are the same on every run. Vectors are compared element by element, so order counts
 * as well as content. The file tests share a scratch directory: they save an index, reopen it, and
 * damage its bytes to see it refused.
 */
#include "tamrix/index/fingerprint_index.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace tamrix::index {
namespace {

// Random fingerprints with near-duplicates planted at distances 0..6 of some of them, and a
// run of one repeated value (a bucket far above the average).
std::vector<std::uint64_t> MakeSet(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::uint64_t> fps;
  fps.reserve(n);
  while (fps.size() < n) {
    const std::uint64_t base = rng();
    fps.push_back(base);
    if (rng() % 8 == 0) {
      std::uint64_t near = base;
      const int flips = static_cast<int>(rng() % 7);
      // Flips may hit the same bit twice and cancel, so the count is an upper bound on the
      // distance: two flips of bit 9 leave near equal to base.
      for (int f = 0; f < flips; ++f) near ^= std::uint64_t{1} << (rng() % 64);
      fps.push_back(near);
    }
  }
  // The last base may have brought a near-duplicate with it, leaving n + 1 entries.
  fps.resize(n);
  // 7 shares no factor with the sizes used here, so the 50 slots differ even where they wrap: for
  // n = 300, i = 43 lands on 301 % 300 = 1.
  for (std::size_t i = 0; i < std::min<std::size_t>(n, 50); ++i) fps[i * 7 % n] = 0x0123456789ABCDEFull;
  return fps;
}

// Scans in id order, so matches come out by ascending id, which Query must reproduce to compare
// equal.
std::vector<Match> Brute(std::span<const std::uint64_t> fps, std::uint64_t q, int radius) {
  std::vector<Match> out;
  for (std::size_t i = 0; i < fps.size(); ++i) {
    const int d = std::popcount(fps[i] ^ q);
    if (d <= radius) out.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(d)});
  }
  return out;
}

// fps must not be empty, as its size is the modulus. Up to 9 flips put probes inside as well as
// outside the smaller radii.
std::vector<std::uint64_t> Probes(std::span<const std::uint64_t> fps, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::uint64_t> probes;
  for (int i = 0; i < 60; ++i) {
    std::uint64_t p = fps[rng() % fps.size()];
    const int flips = static_cast<int>(rng() % 10);
    for (int f = 0; f < flips; ++f) p ^= std::uint64_t{1} << (rng() % 64);
    probes.push_back(p);
  }
  probes.push_back(rng());
  probes.push_back(0x0123456789ABCDEFull);
  return probes;
}

// Every radius class of the table layout (exact only, one table widened, all widened, the scan
// fallback), on an index large enough for the tables and one small enough to be scanned.
TEST(FingerprintIndex, QueryEqualsComparingAgainstEveryFingerprint) {
  for (std::size_t n : {std::size_t{300}, std::size_t{150000}}) {
    const auto fps = MakeSet(n, n);
    auto index = FingerprintIndex::Build(fps);
    ASSERT_TRUE(index);
    ASSERT_EQ(index->size(), n);
    // The four 16-bit substrings set the boundaries: 3 differing bits leave at least one substring
    // untouched, 4 can touch each of them once, with 7 some substring still differs by at most 1
    // bit, and 8 can put 2 in each.
    for (int radius : {0, 1, 3, 4, 5, 7, 8, 12, 19, 33, 64}) {
      for (std::uint64_t q : Probes(fps, radius)) {
        ASSERT_EQ(index->Query(q, radius), Brute(fps, q, radius))
            << "n " << n << " radius " << radius << " probe " << q;
      }
    }
  }
}

TEST(FingerprintIndex, RadiusOutsideZeroTo64IsClamped) {
  const auto fps = MakeSet(1000, 3);
  auto index = FingerprintIndex::Build(fps);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->Query(fps[5], -3), Brute(fps, fps[5], 0));
  // 99 acts as 64, and no two 64-bit values differ in more bits than that, so every fingerprint
  // matches.
  EXPECT_EQ(index->Query(fps[5], 99).size(), fps.size());
}

TEST(FingerprintIndex, QueryManyAndSelfJoinGiveTheSameOnAnyThreadCount) {
  const auto fps = MakeSet(5000, 11);
  auto index = FingerprintIndex::Build(fps);
  ASSERT_TRUE(index);
  std::vector<Pair> brute;
  for (std::size_t i = 0; i < fps.size(); ++i) {
    // Starting j after i gives each pair once, smaller id first, sorted by both ids; SelfJoin has
    // to return this order whatever the thread count.
    for (std::size_t j = i + 1; j < fps.size(); ++j) {
      const auto d = static_cast<std::uint32_t>(std::popcount(fps[i] ^ fps[j]));
      if (d <= 4) brute.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), d});
    }
  }
  // The 50 copies of one value alone make 50 * 49 / 2 = 1225 pairs at distance 0.
  ASSERT_GT(brute.size(), 1000u);  // the planted near-duplicates and the repeated value
  for (unsigned threads : {1u, 3u, 0u}) {
    EXPECT_EQ(index->SelfJoin(4, threads), brute) << threads << " threads";
    const auto many = index->QueryMany(std::span(fps).first(2500), 4, threads);
    ASSERT_EQ(many.size(), 2500u);
    for (std::size_t i = 0; i < many.size(); i += 97) EXPECT_EQ(many[i], Brute(fps, fps[i], 4));
  }
}

TEST(FingerprintIndex, EmptyIndexFindsNothing) {
  auto index = FingerprintIndex::Build({});
  ASSERT_TRUE(index);
  // Radius 64 would accept any fingerprint, so an empty answer can only come from holding none.
  EXPECT_TRUE(index->Query(42, 64).empty());
  EXPECT_TRUE(index->SelfJoin(64).empty());
}

TEST(Clusters, GroupsConnectedIdsAndLeavesSinglesOut) {
  struct Case {
    std::size_t size;
    std::vector<Pair> pairs;
    std::vector<std::vector<std::uint32_t>> want;
  };
  const Case cases[] = {
      {5, {}, {}},
      {6, {{3, 5, 1}, {0, 3, 2}}, {{0, 3, 5}}},                   // a chain through 3
      {8, {{6, 7, 0}, {1, 2, 1}, {2, 4, 0}}, {{1, 2, 4}, {6, 7}}},  // ordered by first id
      {4, {{2, 3, 0}, {2, 3, 0}, {0, 9, 1}}, {{2, 3}}},           // repeats; ids past the size ignored
  };
  for (const Case& c : cases) EXPECT_EQ(Clusters(c.size, c.pairs), c.want);
}

class IndexFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("tamrix-index-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }

  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void WriteAll(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the caller opens the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  std::filesystem::path dir_;
};

TEST_F(IndexFile, SavedIndexOpensWithTheSameAnswers) {
  const auto fps = MakeSet(20000, 5);
  auto built = FingerprintIndex::Build(fps);
  ASSERT_TRUE(built);
  ASSERT_TRUE(built->Save(Path("a.idx")));
  auto opened = FingerprintIndex::Open(Path("a.idx"));
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_TRUE(std::ranges::equal(opened->fingerprints(), fps));
  for (std::uint64_t q : Probes(fps, 9)) EXPECT_EQ(opened->Query(q, 5), built->Query(q, 5));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);  // no temporary left
}

TEST_F(IndexFile, DamagedOrForeignFilesAreRefused) {
  auto built = FingerprintIndex::Build(MakeSet(1000, 8));
  ASSERT_TRUE(built);
  ASSERT_TRUE(built->Save(Path("good.idx")));
  const std::string good = ReadAll(Path("good.idx"));
  struct Case {
    const char* what;
    std::string bytes;
    ErrorCode code;
  };
  // Each damage goes into its own copy, so one refusal answers for one change. The offsets assume
  // a 64-byte header, then for 1000 fingerprints 8000 bytes by id, 8000 sorted and 4000 of ids,
  // which puts the bounds at 64 + 20 * 1000 = 20064.
  std::string version = good, position = good, bounds = good, order = good, fingerprint = good, id = good;
  version[8] = 2;
  order[12] = 9;
  position[good.size() - 1] = '\x7f';          // the last position of table 3, far past the index
  bounds[64 + 20 * 1000 + 4 * 7] = '\xff';     // a bound of table 0 out of order
  fingerprint[64 + 8 * 500] ^= 1;              // a fingerprint its tables do not hold
  std::swap(id[64 + 16 * 1000], id[64 + 16 * 1000 + 4]);  // two ids swapped
  const Case cases[] = {
      {"empty", "", ErrorCode::kCorrupt},
      {"foreign", "\x89PNG\r\n\x1a\n" + good.substr(8), ErrorCode::kCorrupt},
      {"truncated", good.substr(0, good.size() - 4), ErrorCode::kCorrupt},
      {"longer", good + "x", ErrorCode::kCorrupt},
      {"version", version, ErrorCode::kUnsupported},
      {"byte order", order, ErrorCode::kUnsupported},
      {"position", position, ErrorCode::kCorrupt},
      {"bounds", bounds, ErrorCode::kCorrupt},
      {"fingerprint", fingerprint, ErrorCode::kCorrupt},
      {"id", id, ErrorCode::kCorrupt},
  };
  for (const Case& c : cases) {
    WriteAll(Path("bad.idx"), c.bytes);
    auto opened = FingerprintIndex::Open(Path("bad.idx"));
    ASSERT_FALSE(opened) << c.what;
    EXPECT_EQ(opened.error().code(), c.code) << c.what << ": " << opened.error().message();
    EXPECT_TRUE(opened.error().message().starts_with("fingerprint index: ")) << opened.error().message();
  }
  auto missing = FingerprintIndex::Open(Path("none.idx"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), ErrorCode::kNotFound);
}

}  // namespace
}  // namespace tamrix::index
