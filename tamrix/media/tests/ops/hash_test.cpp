// PHash: fixed fingerprints, alpha darkening, and agreement with the resize it is built on.
#include "tamrix/media/hash.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "tamrix/media/base/parallel.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/effect.hpp"
#include "tamrix/media/tests/support/paint.hpp"

namespace tamrix::media {
namespace {

using test::paint;

// Checks PHash in three ways: against fixed 64-bit values for painted canvases, against a second
// computation over an 8 x 8 Resize of the same canvas, and against itself under different thread
// settings. The fixed cases hash both the canvas and a premultiplied image taken from it. The
// second computation thresholds 64 brightness values at their truncated mean, so it also shows how
// the fixed values come about.
Color grey(int v, int a = 255) { return Color{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), std::uint8_t(a)}; }

TEST(PHashTest, FixedFingerprints) {
  struct Case {
    const char* name;
    int w, h;
    std::function<Color(int, int)> f;
    std::uint64_t want;
  };
  // Bit i is pixel (i % 8, i / 8), lowest bit first, so a bright right half gives F0 in every
  // byte. With one dark pixel the mean is 63 * 200 / 64 = 196: 200 reaches it, 0 does not, and
  // only bit 1 is clear.
  const Case cases[] = {
      {"uniform", 37, 23,
       [](int, int) {
         return Color{0x3C, 0x8A, 0x1E, 255};
       },
       0xFFFFFFFFFFFFFFFF},
      {"transparent", 20, 20, [](int, int) { return Color{}; }, 0xFFFFFFFFFFFFFFFF},
      {"empty", 0, 0, [](int, int) { return Color{}; }, 0xFFFFFFFFFFFFFFFF},
      {"left-right", 8, 8, [](int x, int) { return grey(x < 4 ? 0 : 255); }, 0xF0F0F0F0F0F0F0F0},
      {"top-bottom", 8, 8, [](int, int y) { return grey(y < 4 ? 0 : 255); }, 0xFFFFFFFF00000000},
      {"left-right large", 400, 300, [](int x, int) { return grey(x < 200 ? 0 : 255); }, 0xF0F0F0F0F0F0F0F0},
      {"top-left pixel", 8, 8, [](int x, int y) { return grey(x == 0 && y == 0 ? 255 : 0); }, 0x1},
      {"one dark pixel", 8, 8, [](int x, int y) { return grey(x == 1 && y == 0 ? 0 : 200); }, 0xFFFFFFFFFFFFFFFD},
      // white at alpha 128 samples as 128: at least the mean 128 beside 129, below the mean 129 beside 130
      {"alpha 128 vs 129", 8, 8, [](int x, int) { return x < 4 ? grey(255, 128) : grey(129); }, 0xFFFFFFFFFFFFFFFF},
      {"alpha 128 vs 130", 8, 8, [](int x, int) { return x < 4 ? grey(255, 128) : grey(130); }, 0xF0F0F0F0F0F0F0F0},
  };
  for (const auto& k : cases) {
    const Canvas c = paint(k.w, k.h, k.f);
    EXPECT_EQ(PHash(c.dc), k.want) << k.name;
    EXPECT_EQ(PHash(c.dc.toImage(AlphaMode::Premultiplied)), k.want) << k.name << " (image)";
  }
}

// Steps after the thumbnail, written out from the definition.
std::uint64_t hashOfThumbnail(const Canvas& thumb) {
  int v[64], sum = 0;
  for (int i = 0; i < 64; ++i) {
    const Color p = thumb.dc.pixel(i % 8, i / 8);  // opaque: stored equals straight
    const int y = int(std::floor(0.299 * p.r + 0.587 * p.g + 0.114 * p.b + 0.5));
    // Brightness is widened to 16 bits (255 * 257 = 65535), scaled by alpha, then cut back to 8;
    // at alpha 255 this returns y unchanged.
    v[i] = y * 257 * p.a / 255 / 256;
    sum += v[i];
  }
  std::uint64_t h = 0;
  // The comparison includes equality, so a uniform picture sets all the bits. The one is widened
  // before shifting because i goes up to 63.
  for (int i = 0; i < 64; ++i)
    if (v[i] >= sum / 64) h |= std::uint64_t(1) << i;
  return h;
}

TEST(PHashTest, IsTheMeanThresholdOfTheLanczosThumbnail) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> byte(0, 255);
  // The sizes cover no scaling, scaling along one axis only, shrinking both, and enlarging (5 x
  // 3).
  for (auto [w, h] : {std::pair{8, 8}, std::pair{8, 30}, std::pair{61, 8}, std::pair{123, 77}, std::pair{5, 3}}) {
    // smooth random blobs so the thumbnail has structure
    const int cx = byte(rng) % w, cy = byte(rng) % h, base = byte(rng);
    Canvas c = paint(w, h, [&](int x, int y) {
      // Each term stays below 255, so d / 2 fits a byte, while base + d may pass 255 and is
      // wrapped.
      const int d = std::abs(x - cx) * 255 / w + std::abs(y - cy) * 255 / h;
      return Color{std::uint8_t((base + d) & 255), std::uint8_t(d / 2), std::uint8_t(255 - d / 2), 255};
    });
    // Hashed before Resize, which changes c itself.
    const std::uint64_t got = PHash(c.dc);
    Resize(c, 8, 8);
    EXPECT_EQ(got, hashOfThumbnail(c)) << w << "x" << h;
  }
}

TEST(PHashTest, DoesNotDependOnThreadCount) {
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> byte(0, 255);
  const Canvas c = paint(1500, 1100, [&](int x, int y) {
    return Color{std::uint8_t(x ^ y), std::uint8_t(byte(rng)), std::uint8_t(y), std::uint8_t(byte(rng))};
  });
  detail::SetThreadCount(1);
  const std::uint64_t one = PHash(c.dc);
  detail::SetThreadCount(4);
  detail::SetParallelWork(1);
  const std::uint64_t many = PHash(c.dc);
  // The settings live outside this test, so both go back to 0 before it ends.
  detail::SetThreadCount(0);
  detail::SetParallelWork(0);
  EXPECT_EQ(one, many);
}

}  // namespace
}  // namespace tamrix::media
