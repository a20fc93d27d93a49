#include "tamrix/rand/rand.hpp"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tamrix::rand {
namespace {

TEST(Float, StaysWithinBoundsAndSpreadsOverThem) {
  struct Case {
    double min, max;
  } cases[] = {{0, 1}, {-5, 5}, {10, 10}, {3, -3}, {1e-3, 2e-3}};
  for (const auto& c : cases) {
    double lo = std::min(c.min, c.max), hi = std::max(c.min, c.max);
    // Each starts at the opposite end, so draws inside the range pull them apart.
    double seenLo = hi, seenHi = lo;
    for (int i = 0; i < 20000; ++i) {
      double v = Float(c.min, c.max);
      if (c.min == c.max) {
        ASSERT_EQ(v, c.min);
        continue;
      }
      // min + u*(max-min) with u in [0,1): min is reachable, max is not.
      if (c.min < c.max) {
        ASSERT_GE(v, c.min);
        ASSERT_LT(v, c.max);
      } else {
        ASSERT_LE(v, c.min);
        ASSERT_GT(v, c.max);
      }
      seenLo = std::min(seenLo, v);
      seenHi = std::max(seenHi, v);
    }
    if (c.min != c.max) {
      // For {-5, 5} the margin is 0.1, so some draw must fall below -4.9 and another above 4.9.
      EXPECT_LT(seenLo, lo + (hi - lo) * 0.01) << c.min << " " << c.max;
      EXPECT_GT(seenHi, hi - (hi - lo) * 0.01) << c.min << " " << c.max;
    }
  }
}

TEST(Int, NonPositiveBoundGivesZero) {
  for (std::int64_t n : {std::int64_t(0), std::int64_t(-1), INT64_MIN}) EXPECT_EQ(Int(n), 0) << n;
  for (int i = 0; i < 100; ++i) EXPECT_EQ(Int(1), 0);
}

TEST(Int, IsUniformBelowTheBound) {
  constexpr int kBuckets = 10, kDraws = 100000;
  std::array<int, kBuckets> counts{};
  for (int i = 0; i < kDraws; ++i) {
    std::int64_t v = Int(kBuckets);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, kBuckets);
    ++counts[std::size_t(v)];
  }
  // Chi-square with 9 degrees of freedom; 40 is far beyond the 0.9999 quantile (~33.7).
  double chi = 0, expected = double(kDraws) / kBuckets;
  // Each bucket expects 10000 draws; a count of 10100 adds 100 * 100 / 10000 = 1.
  for (int c : counts) chi += (c - expected) * (c - expected) / expected;
  EXPECT_LT(chi, 40.0);

  // Large bounds reach the upper half too.
  bool upper = false;
  // About half of all draws land in the upper half, so 64 misses in a row have a chance near
  // 2^-64.
  for (int i = 0; i < 64 && !upper; ++i) upper = Int(INT64_MAX) > INT64_MAX / 2;
  EXPECT_TRUE(upper);
}

TEST(Rand, ConcurrentDrawsStayValidAndDoNotRepeat) {
  constexpr int kThreads = 8, kDraws = 2000;
  std::vector<std::vector<std::int64_t>> got(kThreads);
  std::atomic<bool> bad{false};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kDraws; ++i) {
        std::int64_t v = Int(INT64_MAX);
        double f = Float(0, 1);
        if (v < 0 || f < 0 || f >= 1) bad = true;
        got[std::size_t(t)].push_back(v);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(bad);
  std::set<std::int64_t> all;
  for (const auto& g : got) all.insert(g.begin(), g.end());
  // 16000 draws from 2^63 values: a shared, properly locked generator gives no repeats.
  EXPECT_EQ(all.size(), std::size_t(kThreads * kDraws));
}

}  // namespace
}  // namespace tamrix::rand
