#include "tamrix/media/color.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "tamrix/media/ops/inspect_rows.hpp"
#include "tamrix/media/ops/resample.hpp"

namespace tamrix::media {
namespace {

constexpr int kGrid = 100;
constexpr int kBuckets = 4096;

// The 4-bit level of straight channel v at alpha a: the top 4 bits of its 16-bit premultiplied value.
unsigned level(unsigned v, unsigned a) { return detail::Premul16(v, a) >> 12; }

}  // namespace

std::vector<ColorCount> ExtractPalette(const Canvas& c, int n) {
  const auto src = detail::SourceOf(c.dc);
  if (n <= 0 || src.width <= 0 || src.height <= 0) return {};
  detail::PaletteRows grid(src.width, src.height);
  grid.Add(src, 0);
  return grid.Finish(n);
}

namespace detail {

PaletteRows::PaletteRows(int width, int height) : counts_(kBuckets) {
  if (width <= 0 || height <= 0) return;
  const double rx = width / double(kGrid), ry = height / double(kGrid);
  for (int x = 0; x < kGrid; ++x) cols_.push_back(std::min(width - 1, int((x + 0.5) * rx)));
  for (int y = 0; y < kGrid; ++y) rows_.push_back(std::min(height - 1, int((y + 0.5) * ry)));
}

void PaletteRows::Add(const PixelSource& band, int y0) {
  // The grid rows are in order, so those of the band are one stretch of them.
  auto it = std::lower_bound(rows_.begin(), rows_.end(), y0);
  for (; it != rows_.end() && *it < y0 + band.height; ++it) {
    const std::uint8_t* row = band.row(*it - y0);
    for (int x : cols_) {
      const Straight p = ReadStraight(band, row, x);
      if (p.a < 128) continue;
      const unsigned key = level(p.r, p.a) << 8 | level(p.g, p.a) << 4 | level(p.b, p.a);
      ++counts_[key];
    }
  }
}

std::vector<ColorCount> PaletteRows::Finish(int n) const {
  std::vector<ColorCount> out;
  if (n <= 0) return out;
  for (unsigned key = 0; key < kBuckets; ++key) {
    if (counts_[key] == 0) continue;
    const auto r = std::uint8_t((key >> 8) * 17), g = std::uint8_t((key >> 4 & 15) * 17),
               b = std::uint8_t((key & 15) * 17);
    out.push_back(ColorCount{media::Color{r, g, b, 255}, fmt::format("#{:02X}{:02X}{:02X}", r, g, b), counts_[key]});
  }
  // Stable on the key order, so equal counts come out the same way every run.
  std::stable_sort(out.begin(), out.end(), [](const ColorCount& a, const ColorCount& b) { return a.Count > b.Count; });
  if (out.size() > std::size_t(n)) out.resize(std::size_t(n));
  return out;
}

}  // namespace detail

}  // namespace tamrix::media
