#include "tamrix/media/codes/bar_regions.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamrix::media::detail {
namespace {

constexpr int kCell = 12;  // pixels a side of the cells the gradient is summed over

// The gradient of one cell: its structure tensor, and the sums of its component along the
// tensor's main direction and of that component's magnitude.
struct Cell {
  double jxx = 0, jyy = 0, jxy = 0;
  float ux = 1, uy = 0;
  bool bars = false;
};

Cell cellAt(LumImage img, int cx, int cy) {
  Cell c;
  const int x0 = std::max(1, cx * kCell), x1 = std::min(img.width - 1, (cx + 1) * kCell);
  const int y0 = std::max(1, cy * kCell), y1 = std::min(img.height - 1, (cy + 1) * kCell);
  const auto px = [&](int x, int y) { return int(img.lum[std::size_t(y) * std::size_t(img.width) + std::size_t(x)]); };
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const double gx = px(x + 1, y) - px(x - 1, y), gy = px(x, y + 1) - px(x, y - 1);
      c.jxx += gx * gx, c.jyy += gy * gy, c.jxy += gx * gy;
    }
  }
  const double n = double(std::max(1, (x1 - x0) * (y1 - y0)));
  const double trace = c.jxx + c.jyy;
  // A mean gradient below 6 levels over two pixels is background or print too faint to read.
  if (trace / n < 36.0) return c;
  const double coherence = std::hypot(c.jxx - c.jyy, 2 * c.jxy) / trace;
  if (coherence < 0.6) return c;
  const double theta = 0.5 * std::atan2(2 * c.jxy, c.jxx - c.jyy);
  c.ux = float(std::cos(theta)), c.uy = float(std::sin(theta));
  // Bars and spaces in turn: the gradient along the direction takes both signs about evenly,
  // where the edge of a shape or a slow stripe of print takes mostly one.
  double sum = 0, magnitude = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const double g = double(px(x + 1, y) - px(x - 1, y)) * c.ux + double(px(x, y + 1) - px(x, y - 1)) * c.uy;
      sum += g, magnitude += std::abs(g);
    }
  }
  c.bars = std::abs(sum) < 0.75 * magnitude;
  return c;
}

struct Area {
  BarRegion region;
  double strength = 0;
};

// The area of joined bar cells around cell `start`, whose directions agree within 20 degrees
// with their neighbours'; its cells are marked as taken.
Area grow(LumImage img, std::vector<Cell>& cells, std::vector<bool>& taken, int columns, int start) {
  std::vector<int> todo{start}, members;
  taken[std::size_t(start)] = true;
  const int rows = int(cells.size()) / columns;
  while (!todo.empty()) {
    const int k = todo.back();
    todo.pop_back();
    members.push_back(k);
    const Cell& c = cells[std::size_t(k)];
    // Neighbours up to two cells away, so that a cell that is no bar cell (a wide bar or space
    // filling it) does not split a symbol.
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        const int x = k % columns + dx, y = k / columns + dy;
        if (x < 0 || y < 0 || x >= columns || y >= rows) continue;
        const int n = y * columns + x;
        const Cell& o = cells[std::size_t(n)];
        if (taken[std::size_t(n)] || !o.bars || std::abs(c.ux * o.ux + c.uy * o.uy) < 0.94f) continue;
        taken[std::size_t(n)] = true;
        todo.push_back(n);
      }
    }
  }
  double jxx = 0, jyy = 0, jxy = 0, mx = 0, my = 0;
  for (const int k : members) {
    const Cell& c = cells[std::size_t(k)];
    const int column = k % columns, row = k / columns;
    jxx += c.jxx, jyy += c.jyy, jxy += c.jxy;
    mx += (column + 0.5) * kCell, my += (row + 0.5) * kCell;
  }
  const double theta = 0.5 * std::atan2(2 * jxy, jxx - jyy);
  Area a;
  a.region.ux = float(std::cos(theta)), a.region.uy = float(std::sin(theta));
  mx /= double(members.size()), my /= double(members.size());
  double lo = 0, hi = 0;
  Box box{img.width, img.height, 0, 0};
  for (const int k : members) {
    const int x = k % columns * kCell, y = k / columns * kCell;
    const double s = (x + 0.5 * kCell - mx) * a.region.ux + (y + 0.5 * kCell - my) * a.region.uy;
    lo = std::min(lo, s), hi = std::max(hi, s);
    box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, std::min(x + kCell, img.width) - 1),
           std::max(box.y1, std::min(y + kCell, img.height) - 1)};
  }
  a.region.box = box;
  a.strength = members.size() < 3 ? 0 : (hi - lo + kCell) * (jxx + jyy);
  return a;
}

}  // namespace

std::vector<BarRegion> FindBarRegions(LumImage img, int most, int minLength) {
  if (img.width < 3 * kCell || img.height < 3 * kCell) return {};
  const int columns = (img.width + kCell - 1) / kCell, rows = (img.height + kCell - 1) / kCell;
  std::vector<Cell> cells;
  cells.reserve(std::size_t(columns) * std::size_t(rows));
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) cells.push_back(cellAt(img, x, y));
  }
  std::vector<bool> taken(cells.size(), false);
  std::vector<Area> areas;
  for (int k = 0; k < int(cells.size()); ++k) {
    if (taken[std::size_t(k)] || !cells[std::size_t(k)].bars) continue;
    Area a = grow(img, cells, taken, columns, k);
    const Box& b = a.region.box;
    // The box's extent across the bars is at least the area's.
    const float across = std::abs(a.region.ux) * float(b.x1 - b.x0) + std::abs(a.region.uy) * float(b.y1 - b.y0);
    if (a.strength > 0 && across >= float(minLength)) areas.push_back(a);
  }
  std::sort(areas.begin(), areas.end(), [](const Area& a, const Area& b) { return a.strength > b.strength; });
  std::vector<BarRegion> out;
  for (std::size_t i = 0; i < areas.size() && int(out.size()) < most; ++i) out.push_back(areas[i].region);
  return out;
}

}  // namespace tamrix::media::detail
