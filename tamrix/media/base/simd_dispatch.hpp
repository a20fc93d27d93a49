// How a kernel file built with foreach_target calls the variant of the chosen target, with
// Highway's headers alone (no run-time library): after the per-target code, in the HWY_ONCE part,
//
//   TAMRIX_SIMD_EXPORT(FilterPngT);                        // the table of its variants
//   TAMRIX_SIMD_DISPATCH(FilterPngT)(cur, up, n, ...);     // a call of the chosen one
//
// The table is laid out as Highway lays out its own: slot 0 unused, one slot per dynamic target
// from the best down (empty where that target is not compiled), the fallback last. The slot is
// worked out at each call from ChosenTargets(): one relaxed load and a bit scan.
#pragma once

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "tamrix/media/base/simd.hpp"

namespace tamrix::media::detail::simd {

#if (HWY_TARGETS & (HWY_TARGETS - 1)) == 0
// A single target compiled: the table has one slot.
#define TAMRIX_SIMD_EXPORT(F) \
  static decltype(&HWY_STATIC_DISPATCH(F)) const HWY_CONCAT(F, Variants)[1] = {&HWY_STATIC_DISPATCH(F)}
static inline std::size_t VariantSlot() { return 0; }
#else
#define TAMRIX_SIMD_EXPORT(F)                                                                             \
  static decltype(&HWY_STATIC_DISPATCH(F)) const HWY_CONCAT(F, Variants)[HWY_MAX_DYNAMIC_TARGETS + 2] = { \
      nullptr, HWY_CHOOSE_TARGET_LIST(F), HWY_CHOOSE_FALLBACK(F)}
// The best compiled target among the chosen ones; the fallback slot when there is none. Local to
// each kernel file, as the targets compiled in are that file's.
static inline std::size_t VariantSlot() {
  const std::int64_t slots = HWY_CHOSEN_TARGET_SHIFT(ChosenTargets()) | HWY_CHOSEN_TARGET_MASK_SCALAR;
  return hwy::Num0BitsBelowLS1Bit_Nonzero64(static_cast<std::uint64_t>(slots & HWY_CHOSEN_TARGET_MASK_TARGETS));
}
#endif

#define TAMRIX_SIMD_DISPATCH(F) (*HWY_CONCAT(F, Variants)[::tamrix::media::detail::simd::VariantSlot()])

}  // namespace tamrix::media::detail::simd
