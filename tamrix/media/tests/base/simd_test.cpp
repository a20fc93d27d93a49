// The choice of the SIMD target: what the processor can run, and what runs when a test forces one.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "tamrix/media/base/simd.hpp"

namespace simd = tamrix::media::detail::simd;

namespace {

// The best target of a mask: Highway numbers its targets from the best down.
std::int64_t bestOf(std::int64_t mask) { return mask & -mask; }

class SimdTargetTest : public ::testing::Test {
 protected:
  void TearDown() override { simd::ForceTargetsForTest(0); }
};

#if HWY_ARCH_X86
// The compiler's own run-time check of the processor (and of the saving of the AVX registers)
// judges the detection: a target is supported exactly when all it is compiled to use is there.
TEST_F(SimdTargetTest, SupportedTargetsAreThoseTheCompilerRuntimeFinds) {
  __builtin_cpu_init();
  const bool ssse3 = __builtin_cpu_supports("sse") && __builtin_cpu_supports("sse2") &&
                     __builtin_cpu_supports("sse3") && __builtin_cpu_supports("ssse3");
  const bool sse4 = ssse3 && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2") &&
                    __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("aes");
  const bool avx2 = sse4 && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
                    __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                    __builtin_cpu_supports("f16c") && __builtin_cpu_supports("lzcnt");
  const bool avx3 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                    __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
  const bool avx3dl = avx3 && __builtin_cpu_supports("avx512vnni") && __builtin_cpu_supports("vpclmulqdq") &&
                      __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
                      __builtin_cpu_supports("vaes") && __builtin_cpu_supports("avx512vpopcntdq") &&
                      __builtin_cpu_supports("avx512bitalg");
  const std::int64_t s = simd::SupportedTargets();
  const struct {
    std::int64_t target;
    bool expected;
  } cases[] = {{HWY_SSSE3, ssse3}, {HWY_SSE4, sse4}, {HWY_AVX2, avx2}, {HWY_AVX3, avx3}, {HWY_AVX3_DL, avx3dl}};
  for (const auto& c : cases) EXPECT_EQ((s & c.target) != 0, c.expected) << hwy::TargetName(c.target);
}
#endif

TEST_F(SimdTargetTest, TheBestCompiledSupportedTargetRuns) {
  const std::int64_t both = simd::CompiledTargets() & simd::SupportedTargets();
  ASSERT_NE(both, 0);
  EXPECT_EQ(simd::RunningTarget(), bestOf(both)) << hwy::TargetName(simd::RunningTarget());
  EXPECT_EQ(simd::ChosenTargets(), simd::SupportedTargets());
}

TEST_F(SimdTargetTest, EachForcedTargetRunsAndForcingZeroGoesBack) {
  const std::int64_t both = simd::CompiledTargets() & simd::SupportedTargets();
  std::vector<std::int64_t> ran;
  for (std::int64_t rest = both; rest != 0; rest &= rest - 1) {
    const std::int64_t t = bestOf(rest);
    simd::ForceTargetsForTest(t);
    EXPECT_EQ(simd::RunningTarget(), t) << hwy::TargetName(t);
    // With the targets below it allowed too, the forced one is still the best.
    simd::ForceTargetsForTest(rest);
    EXPECT_EQ(simd::RunningTarget(), t) << hwy::TargetName(t);
  }
  simd::ForceTargetsForTest(0);
  EXPECT_EQ(simd::RunningTarget(), bestOf(both));
}

TEST_F(SimdTargetTest, ForcingNothingRunnableFallsBackToThePortableTarget) {
  const std::int64_t unsupported = ~simd::SupportedTargets() & ~(HWY_SCALAR | HWY_EMU128);
  simd::ForceTargetsForTest(unsupported);
  const std::int64_t running = simd::RunningTarget();
  EXPECT_TRUE(running == HWY_SCALAR || running == HWY_EMU128 || running == HWY_STATIC_TARGET)
      << hwy::TargetName(running);
  EXPECT_EQ(simd::ChosenTargets() & unsupported, 0);
}

// A product of its own, so that the compiler cannot fuse it with the addition after it.
[[gnu::noinline]] float product(float a, float b) { return a * b; }

// The resampling sums in their fixed order, one channel at a time: four chains by tap index
// mod 4, the taps from the last multiple of 4 on into the first, then (c0 + c1) + (c2 + c3).
float chainSum(const float* in, int first, int n, const float* w, int ch) {
  float c[4] = {0, 0, 0, 0};
  const int m = n & ~3;
  for (int k = 0; k < n; ++k) {
    float& chain = k < m ? c[k & 3] : c[0];
    chain = chain + product(w[k], in[std::size_t(first + k) * 4 + std::size_t(ch)]);
  }
  return (c[0] + c[1]) + (c[2] + c[3]);
}

// Every target gives the sums bit for bit in that order: tap counts 1 to 17 and a few longer
// ones, so that every remainder by the taps a vector holds comes up, taps starting anywhere (the
// last ones ending at the very end of the row), weights of both signs and values of many sizes,
// where a sum taken in another order would differ in its last bits; outside the asked pixels
// nothing is written.
TEST_F(SimdTargetTest, SumTapsAddsInTheFixedOrderOnEveryTarget) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> value(0, 1), weight(-0.3f, 1);
  const int width = 90;
  std::vector<float> in(std::size_t(width) * 4);
  for (float& v : in) v = std::ldexp(value(rng), int(rng() % 17));
  std::vector<int> first, count;
  std::vector<std::size_t> offset;
  std::vector<float> w;
  for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 29, 31, 64, 90, 13, 6, 3}) {
    const int start = first.size() % 3 == 2 ? width - n : int(rng() % unsigned(width - n + 1));
    first.push_back(start);
    count.push_back(n);
    offset.push_back(w.size());
    for (int k = 0; k < n; ++k) w.push_back(weight(rng));
  }
  const int pixels = int(count.size()), j0 = 1, j1 = pixels - 1;
  const std::int64_t both = simd::CompiledTargets() & simd::SupportedTargets();
  int tried = 0;
  for (std::int64_t rest = both; rest != 0; rest &= rest - 1) {
    const std::int64_t t = bestOf(rest);
    simd::ForceTargetsForTest(t);
    ASSERT_EQ(simd::RunningTarget(), t) << hwy::TargetName(t);
    ++tried;
    std::vector<float> out(std::size_t(pixels) * 4, -1.0f);
    simd::SumTaps(in.data(), first.data(), count.data(), offset.data(), w.data(), j0, j1, out.data());
    for (int j = 0; j < pixels; ++j)
      for (int ch = 0; ch < 4; ++ch) {
        const float got = out[std::size_t(j) * 4 + std::size_t(ch)];
        const float want = j < j0 || j >= j1 ? -1.0f
                                             : chainSum(in.data(), first[std::size_t(j)], count[std::size_t(j)],
                                                        w.data() + offset[std::size_t(j)], ch);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want))
            << hwy::TargetName(t) << ": pixel " << j << " (" << count[std::size_t(j)] << " taps) channel " << ch << ": "
            << got << " != " << want;
      }
  }
  RecordProperty("targets", tried);
}

}  // namespace
