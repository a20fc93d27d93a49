#include "tamrix/media/color.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "tamrix/media/detail/resample.hpp"

namespace tamrix::media {
namespace {

constexpr int kGrid = 100;
constexpr int kBuckets = 4096;

// The 4-bit level of straight channel v at alpha a: the top 4 bits of its 16-bit premultiplied value.
unsigned level(unsigned v, unsigned a) { return detail::Premul16(v, a) >> 12; }

}  // namespace

std::vector<ColorCount> ExtractPalette(const Canvas& c, int n) {
  std::vector<ColorCount> out;
  const auto src = detail::SourceOf(c.dc);
  if (n <= 0 || src.width <= 0 || src.height <= 0) return out;

  std::array<std::int64_t, kBuckets> counts{};
  const double rx = src.width / double(kGrid), ry = src.height / double(kGrid);
  std::array<int, kGrid> cols{};
  for (int x = 0; x < kGrid; ++x) cols[std::size_t(x)] = std::min(src.width - 1, int((x + 0.5) * rx));
  for (int y = 0; y < kGrid; ++y) {
    const std::uint8_t* row = src.row(std::min(src.height - 1, int((y + 0.5) * ry)));
    for (int x = 0; x < kGrid; ++x) {
      const detail::Straight p = detail::ReadStraight(src, row, cols[std::size_t(x)]);
      if (p.a < 128) continue;
      const unsigned key = level(p.r, p.a) << 8 | level(p.g, p.a) << 4 | level(p.b, p.a);
      ++counts[key];
    }
  }

  for (unsigned key = 0; key < kBuckets; ++key) {
    if (counts[key] == 0) continue;
    const auto r = std::uint8_t((key >> 8) * 17), g = std::uint8_t((key >> 4 & 15) * 17),
               b = std::uint8_t((key & 15) * 17);
    out.push_back(ColorCount{media::Color{r, g, b, 255}, fmt::format("#{:02X}{:02X}{:02X}", r, g, b), counts[key]});
  }
  // Stable on the key order, so equal counts come out the same way every run.
  std::stable_sort(out.begin(), out.end(), [](const ColorCount& a, const ColorCount& b) { return a.Count > b.Count; });
  if (out.size() > std::size_t(n)) out.resize(std::size_t(n));
  return out;
}

}  // namespace tamrix::media
