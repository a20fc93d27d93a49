// ExtractPalette: buckets, alpha handling, the sample grid and the limit.
#include "tamrix/media/color.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include <fmt/format.h>

#include "tamrix/media/tests/support/paint.hpp"

namespace tamrix::media {
namespace {

using test::paint;

Canvas uniform(int w, int h, Color c) {
  return paint(w, h, [c](int, int) { return c; });
}

TEST(PaletteTest, Entries) {
  struct Want {
    std::string hex;
    std::int64_t count;
  };
  struct Case {
    const char* name;
    Canvas canvas;
    int n;
    std::vector<Want> want;
  };
  // Counts are shares of 10000 samples, a 100 x 100 grid laid over the image, so even one pixel
  // counts 10000. A channel falls into one of 16 levels and is shown as level * 17: 200 / 16 gives
  // 12, and 12 * 17 = 204 = CC. White of alpha 128 shows as level 8, so colour counts after its
  // multiplication by alpha. Alpha 127 is already too transparent to count.
  Case cases[] = {
      {"red", uniform(300, 200, {255, 0, 0, 255}), 5, {{"#FF0000", 10000}}},
      {"levels 12 6 3", uniform(50, 50, {200, 100, 50, 255}), 5, {{"#CC6633", 10000}}},
      {"white alpha 128", uniform(10, 10, {255, 255, 255, 128}), 5, {{"#888888", 10000}}},
      {"white alpha 127", uniform(10, 10, {255, 255, 255, 127}), 5, {}},
      {"transparent", uniform(10, 10, {}), 5, {}},
      {"no pixels", uniform(0, 0, {}), 5, {}},
      {"one pixel", uniform(1, 1, {1, 2, 3, 255}), 5, {{"#000000", 10000}}},
      {"n = 0", uniform(10, 10, {255, 0, 0, 255}), 0, {}},
      {"negative n", uniform(10, 10, {255, 0, 0, 255}), -3, {}},
      // grid columns of a 3-wide image: 0 for x < 33, 1 for 33..66, 2 after
      {"three columns",
       paint(3, 7,
             [](int x, int) {
               // The grid gives 33, 34 and 33 columns of 100 samples. Blue and red tie at 3300,
               // and the lower hex string is expected first.
               return x == 0 ? Color{255, 0, 0, 255} : x == 1 ? Color{0, 255, 0, 255} : Color{0, 0, 255, 255};
             }),
       5,
       {{"#00FF00", 3400}, {"#0000FF", 3300}, {"#FF0000", 3300}}},
      {"cut at n",
       paint(3, 7,
             [](int x, int) {
               // The cut comes after the ranking: green is the largest bucket, though not the
               // leftmost colour.
               return x == 0 ? Color{255, 0, 0, 255} : x == 1 ? Color{0, 255, 0, 255} : Color{0, 0, 255, 255};
             }),
       1,
       {{"#00FF00", 3400}}},
      // grid rows of a 200-high image: row (y + 0.5) * 2, so rows below 150 give 75 of 100
      {"rows",
       paint(4, 200,
             [](int, int y) {
               return y < 150 ? Color{0, 0, 0, 255} : Color{255, 255, 255, 200};
             }),
       5,
       {{"#000000", 7500}, {"#CCCCCC", 2500}}},
  };
  for (auto& k : cases) {
    const auto got = ExtractPalette(k.canvas, k.n);
    // Has to stop on a mismatch, as the loop indexes both lists.
    ASSERT_EQ(got.size(), k.want.size()) << k.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Hex, k.want[i].hex) << k.name;
      EXPECT_EQ(got[i].Count, k.want[i].count) << k.name;
      EXPECT_EQ(got[i].Color.a, 255) << k.name;
    }
  }
}

TEST(PaletteTest, InvariantsOnARandomImage) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> byte(0, 255);
  const Canvas c = paint(1000, 1000, [&](int, int) {
    return Color{std::uint8_t(byte(rng)), std::uint8_t(byte(rng)), std::uint8_t(byte(rng)), std::uint8_t(byte(rng))};
  });
  // There are 16 * 16 * 16 = 4096 possible buckets and 10000 samples, so this n cuts nothing off
  // and the sum covers every counted sample.
  const auto all = ExtractPalette(c, 100000);
  std::int64_t sum = 0;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& e = all[i];
    sum += e.Count;
    EXPECT_GE(e.Count, 1);
    if (i > 0) {
      EXPECT_GE(all[i - 1].Count, e.Count);
    }
    // The insertion reports false for a colour already seen, so two entries can't share a bucket.
    EXPECT_TRUE(seen.insert(e.Hex).second) << e.Hex;
    EXPECT_EQ(e.Color.r % 17, 0);
    EXPECT_EQ(e.Color.g % 17, 0);
    EXPECT_EQ(e.Color.b % 17, 0);
    EXPECT_EQ(e.Hex, fmt::format("#{:02X}{:02X}{:02X}", e.Color.r, e.Color.g, e.Color.b));
  }
  // about half the samples are opaque enough
  EXPECT_GT(sum, 4500);
  // No sample counts twice. With 128 of 256 alpha values passing, about 5000 are expected with a
  // spread of 50, which puts the lower bound of 4500 far outside chance.
  EXPECT_LE(sum, 10000);
  const auto five = ExtractPalette(c, 5);
  ASSERT_EQ(five.size(), 5u);
  // A small n must give the head of the full ranking.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(five[i].Count, all[i].Count);
}

}  // namespace
}  // namespace tamrix::media
