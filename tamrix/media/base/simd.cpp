// The choice of the SIMD target of the kernels (simd.hpp): the processor's instruction sets read
// once with CPUID, the register state the operating system saves read with XGETBV.
#include <hwy/targets.h>

#include <atomic>
#include <cstdint>

#include "tamrix/media/base/simd.hpp"

#if HWY_ARCH_X86
#include <cpuid.h>
#endif

namespace tamrix::media::detail::simd {
namespace {

#if HWY_ARCH_X86
bool bit(std::uint32_t reg, int i) { return (reg >> i) & 1u; }

// The instruction set extensions a target needs, one bit each.
constexpr std::uint64_t kSse = 1u << 0, kSse2 = 1u << 1, kSse3 = 1u << 2, kSsse3 = 1u << 3, kSse41 = 1u << 4,
                        kSse42 = 1u << 5, kPclmul = 1u << 6, kAes = 1u << 7, kAvx = 1u << 8, kAvx2 = 1u << 9,
                        kF16c = 1u << 10, kFma = 1u << 11, kLzcnt = 1u << 12, kBmi = 1u << 13, kBmi2 = 1u << 14,
                        kAvx512f = 1u << 15, kAvx512vl = 1u << 16, kAvx512dq = 1u << 17, kAvx512bw = 1u << 18,
                        kVnni = 1u << 19, kVpclmul = 1u << 20, kVbmi = 1u << 21, kVbmi2 = 1u << 22, kVaes = 1u << 23,
                        kPopcntdq = 1u << 24, kBitalg = 1u << 25;

// What each target is compiled to use (the build may waive some, as Highway's headers allow).
constexpr std::uint64_t kNeedSsse3 = kSse | kSse2 | kSse3 | kSsse3;
#ifdef HWY_DISABLE_PCLMUL_AES
constexpr std::uint64_t kNeedSse4 = kNeedSsse3 | kSse41 | kSse42;
#else
constexpr std::uint64_t kNeedSse4 = kNeedSsse3 | kSse41 | kSse42 | kPclmul | kAes;
#endif
#ifdef HWY_DISABLE_BMI2_FMA
constexpr std::uint64_t kBmi2Fma = 0;
#else
constexpr std::uint64_t kBmi2Fma = kBmi | kBmi2 | kFma;
#endif
#ifdef HWY_DISABLE_F16C
constexpr std::uint64_t kF16cIfUsed = 0;
#else
constexpr std::uint64_t kF16cIfUsed = kF16c;
#endif
constexpr std::uint64_t kNeedAvx2 = kNeedSse4 | kAvx | kAvx2 | kLzcnt | kBmi2Fma | kF16cIfUsed;
constexpr std::uint64_t kNeedAvx3 = kNeedAvx2 | kAvx512f | kAvx512vl | kAvx512dq | kAvx512bw;
constexpr std::uint64_t kNeedAvx3Dl = kNeedAvx3 | kVnni | kVpclmul | kVbmi | kVbmi2 | kVaes | kPopcntdq | kBitalg;

struct Regs {
  std::uint32_t a = 0, b = 0, c = 0, d = 0;
};

Regs cpuid(std::uint32_t leaf, std::uint32_t sub) {
  Regs r;
  __cpuid_count(leaf, sub, r.a, r.b, r.c, r.d);
  return r;
}

// The low half of XCR0: which register state the operating system saves and restores.
std::uint32_t xcr0() {
  std::uint32_t lo, hi;
  asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return lo;
}

std::int64_t detect() {
  std::int64_t targets = HWY_SCALAR | HWY_EMU128;
  const std::uint32_t maxLeaf = cpuid(0, 0).a;
  if (maxLeaf < 1) return targets;
  std::uint64_t f = 0;
  const Regs l1 = cpuid(1, 0);
  f |= bit(l1.d, 25) ? kSse : 0u;
  f |= bit(l1.d, 26) ? kSse2 : 0u;
  f |= bit(l1.c, 0) ? kSse3 : 0u;
  f |= bit(l1.c, 1) ? kPclmul : 0u;
  f |= bit(l1.c, 9) ? kSsse3 : 0u;
  f |= bit(l1.c, 12) ? kFma : 0u;
  f |= bit(l1.c, 19) ? kSse41 : 0u;
  f |= bit(l1.c, 20) ? kSse42 : 0u;
  f |= bit(l1.c, 25) ? kAes : 0u;
  f |= bit(l1.c, 28) ? kAvx : 0u;
  f |= bit(l1.c, 29) ? kF16c : 0u;
  const bool osxsave = bit(l1.c, 27);
  if (cpuid(0x80000000u, 0).a >= 0x80000001u) f |= bit(cpuid(0x80000001u, 0).c, 5) ? kLzcnt : 0u;
  if (maxLeaf >= 7) {
    const Regs l7 = cpuid(7, 0);
    f |= bit(l7.b, 3) ? kBmi : 0u;
    f |= bit(l7.b, 5) ? kAvx2 : 0u;
    f |= bit(l7.b, 8) ? kBmi2 : 0u;
    f |= bit(l7.b, 16) ? kAvx512f : 0u;
    f |= bit(l7.b, 17) ? kAvx512dq : 0u;
    f |= bit(l7.b, 30) ? kAvx512bw : 0u;
    f |= bit(l7.b, 31) ? kAvx512vl : 0u;
    f |= bit(l7.c, 1) ? kVbmi : 0u;
    f |= bit(l7.c, 6) ? kVbmi2 : 0u;
    f |= bit(l7.c, 9) ? kVaes : 0u;
    f |= bit(l7.c, 10) ? kVpclmul : 0u;
    f |= bit(l7.c, 11) ? kVnni : 0u;
    f |= bit(l7.c, 12) ? kBitalg : 0u;
    f |= bit(l7.c, 14) ? kPopcntdq : 0u;
  }
  const auto has = [f](std::uint64_t need) { return (f & need) == need; };
  // The register state the system saves: XMM (bit 1) for every vector target, YMM (bit 2) too
  // for AVX2, the opmask and ZMM state (bits 5 to 7) too for the AVX-512 targets. Without
  // OSXSAVE only the XMM state is known, saved by FXSAVE.
  const std::uint32_t x = osxsave ? xcr0() : 0;
  const bool xmm = !osxsave || bit(x, 1);
  const bool ymm = osxsave && bit(x, 1) && bit(x, 2);
  const bool zmm = ymm && bit(x, 5) && bit(x, 6) && bit(x, 7);
  if (xmm && has(kNeedSsse3)) targets |= HWY_SSSE3;
  if (xmm && has(kNeedSse4)) targets |= HWY_SSE4;
  if (ymm && has(kNeedAvx2)) targets |= HWY_AVX2;
  if (zmm && has(kNeedAvx3)) targets |= HWY_AVX3;
  if (zmm && has(kNeedAvx3Dl)) targets |= HWY_AVX3_DL;
  return targets;
}
#else
// Elsewhere the kernels run what the build targets as its baseline.
std::int64_t detect() { return HWY_ENABLED_BASELINE | HWY_SCALAR | HWY_EMU128; }
#endif

// The chosen targets; 0 until the first kernel call (or a test) sets them. Every thread that
// finds 0 stores the same detected value.
std::atomic<std::int64_t> chosen{0};

}  // namespace

std::int64_t SupportedTargets() {
  static const std::int64_t supported = detect();
  return supported;
}

std::int64_t ChosenTargets() {
  std::int64_t t = chosen.load(std::memory_order_relaxed);
  if (t == 0) [[unlikely]] {
    t = SupportedTargets();
    chosen.store(t, std::memory_order_relaxed);
  }
  return t;
}

void ForceTargetsForTest(std::int64_t mask) {
  const std::int64_t t = mask == 0 ? SupportedTargets() : mask & SupportedTargets();
  chosen.store(t == 0 ? HWY_SCALAR | HWY_EMU128 : t, std::memory_order_relaxed);
}

}  // namespace tamrix::media::detail::simd
