// The PNG row filters of simd.hpp, compiled once per target through foreach_target.
#undef HWY_TARGET_INCLUDE
// Highway's foreach_target.h includes the file named here once more for each further target, so
// the path has to keep naming this very file. What must exist only once sits under HWY_ONCE at the
// end.
#define HWY_TARGET_INCLUDE "tamrix/media/codec/png_filters.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstdlib>

#include "tamrix/media/base/simd.hpp"
#include "tamrix/media/base/simd_dispatch.hpp"

HWY_BEFORE_NAMESPACE();
namespace tamrix::media::detail::simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Ties go to a, then b, then c, as the PNG standard fixes; the vector loop has to break them the
// same way. With a = 10, b = 20, c = 15, p is 15, the distances are 5, 5 and 0, and c is returned.
inline unsigned paeth(unsigned a, unsigned b, unsigned c) {
  const int p = int(a) + int(b) - int(c);
  const int pa = std::abs(p - int(a)), pb = std::abs(p - int(b)), pc = std::abs(p - int(c));
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// The distance from zero of the byte taken as signed: 255 counts 1, 128 counts 128.
inline std::uint64_t score(std::uint8_t v) { return v < 128 ? v : 256 - v; }

// Bytes i0 .. i1-1 one at a time.
inline void filterBytes(const std::uint8_t* cur, const std::uint8_t* up, std::size_t i0, std::size_t i1,
                        std::size_t bpp, std::uint8_t* const cand[4], std::uint64_t cost[5]) {
  for (std::size_t i = i0; i < i1; ++i) {
    // The first bpp bytes have no pixel to their left, so left and diag count as 0 there. `up` is
    // read without such a check and must hold a row even above the first one.
    const unsigned left = i >= bpp ? cur[i - bpp] : 0;
    const unsigned above = up[i];
    const unsigned diag = i >= bpp ? up[i - bpp] : 0;
    const std::uint8_t v = cur[i];
    // The differences wrap modulo 256: 3 - 5 is stored as 254 and scores 2.
    const auto sub = std::uint8_t(v - left), upv = std::uint8_t(v - above),
               avg = std::uint8_t(v - ((left + above) >> 1)), pth = std::uint8_t(v - paeth(left, above, diag));
    cand[0][i] = sub;
    cand[1][i] = upv;
    cand[2][i] = avg;
    cand[3][i] = pth;
    cost[0] += score(v);
    cost[1] += score(sub);
    cost[2] += score(upv);
    cost[3] += score(avg);
    cost[4] += score(pth);
  }
}

// `out` takes 4 * n bytes: the Sub, Up, Average and Paeth rows, one after the other. cost[0] is
// for the unfiltered row, which is not written, so cost[t] belongs to the candidate at out + (t -
// 1) * n.
void FilterPngT(const std::uint8_t* cur, const std::uint8_t* up, std::size_t n, std::size_t bpp, std::uint8_t* out,
                std::uint64_t cost[5]) {
  std::uint8_t* const cand[4] = {out, out + n, out + 2 * n, out + 3 * n};
  for (int t = 0; t < 5; ++t) cost[t] = 0;
  // Handling the first bpp bytes here keeps `i - bpp` from going below the row's start in the
  // vector loop.
  const std::size_t head = std::min(n, bpp);
  filterBytes(cur, up, 0, head, bpp, cand, cost);
  std::size_t i = head;
#if HWY_TARGET != HWY_SCALAR
  // Paeth in 16-bit lanes, half a vector of bytes at a time.
  const hn::ScalableTag<std::uint8_t> d8;
  const hn::Half<decltype(d8)> h8;
  const hn::Rebind<std::int16_t, decltype(h8)> d16;
  const hn::RebindToSigned<decltype(d8)> di8;
  const hn::Repartition<std::uint64_t, decltype(d8)> d64;
  const std::size_t lanes = hn::Lanes(h8);
  // Abs leaves -128 as the byte 0x80, which counts 128 once cast back to unsigned, the same as
  // score().
  auto costs = [&](auto v) { return hn::SumsOf8(hn::BitCast(d8, hn::Abs(hn::BitCast(di8, v)))); };
  auto c0 = hn::Zero(d64), c1 = c0, c2 = c0, c3 = c0, c4 = c0;
  for (; i + lanes <= n; i += lanes) {
    const auto v = hn::LoadU(h8, cur + i), a = hn::LoadU(h8, cur + i - bpp), b = hn::LoadU(h8, up + i),
               c = hn::LoadU(h8, up + i - bpp);
    const auto sa = hn::PromoteTo(d16, a), sb = hn::PromoteTo(d16, b), sc = hn::PromoteTo(d16, c);
    // With p = a + b - c, the distances reduce to |b - c|, |a - c| and |a + b - 2c|. The last
    // reaches 510, hence the 16-bit lanes.
    const auto pa = hn::Abs(hn::Sub(sb, sc)), pb = hn::Abs(hn::Sub(sa, sc)),
               pc = hn::Abs(hn::Sub(hn::Add(sa, sb), hn::Add(sc, sc)));
    // a where pa <= pb and pa <= pc, else b where pb <= pc, else c.
    const auto notA = hn::Or(hn::Gt(pa, pb), hn::Gt(pa, pc));
    const auto pred16 = hn::IfThenElse(notA, hn::IfThenElse(hn::Gt(pb, pc), sc, sb), sa);
    // The predictor is one of the three input bytes, so narrowing loses nothing.
    const auto pred = hn::DemoteTo(h8, pred16);
    // floor((a + b) / 2) without leaving 8 bits.
    const auto avg = hn::Add(hn::And(a, b), hn::ShiftRight<1>(hn::Xor(a, b)));
    const auto fs = hn::Sub(v, a), fu = hn::Sub(v, b), fa = hn::Sub(v, avg), fp = hn::Sub(v, pred);
    hn::StoreU(fs, h8, cand[0] + i);
    hn::StoreU(fu, h8, cand[1] + i);
    hn::StoreU(fa, h8, cand[2] + i);
    hn::StoreU(fp, h8, cand[3] + i);
    // The sums of 8 bytes work on whole vectors: the upper half counts zero bytes.
    const auto z = hn::Zero(h8);
    c0 = hn::Add(c0, costs(hn::Combine(d8, z, v)));
    c1 = hn::Add(c1, costs(hn::Combine(d8, z, fs)));
    c2 = hn::Add(c2, costs(hn::Combine(d8, z, fu)));
    c3 = hn::Add(c3, costs(hn::Combine(d8, z, fa)));
    c4 = hn::Add(c4, costs(hn::Combine(d8, z, fp)));
  }
  cost[0] += hn::GetLane(hn::SumOfLanes(d64, c0));
  cost[1] += hn::GetLane(hn::SumOfLanes(d64, c1));
  cost[2] += hn::GetLane(hn::SumOfLanes(d64, c2));
  cost[3] += hn::GetLane(hn::SumOfLanes(d64, c3));
  cost[4] += hn::GetLane(hn::SumOfLanes(d64, c4));
#endif
  // The bytes too few for another vector step, or all after the head on the scalar target.
  filterBytes(cur, up, i, n, bpp, cand, cost);
}

}  // namespace tamrix::media::detail::simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tamrix::media::detail::simd {

TAMRIX_SIMD_EXPORT(FilterPngT);

void FilterPng(const std::uint8_t* cur, const std::uint8_t* up, std::size_t n, std::size_t bpp, std::uint8_t* out,
               std::uint64_t cost[5]) {
  TAMRIX_SIMD_DISPATCH(FilterPngT)(cur, up, n, bpp, out, cost);
}

}  // namespace tamrix::media::detail::simd
#endif
