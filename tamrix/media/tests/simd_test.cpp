// The choice of the SIMD target: what the processor can run, and what runs when a test forces one.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdint>
#include <vector>

#include "tamrix/media/detail/simd.hpp"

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
                    __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") &&
                    __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("f16c") &&
                    __builtin_cpu_supports("lzcnt");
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

}  // namespace
