#include "tamrix/media/photo/orient.hpp"

#include <algorithm>
#include <cstring>

#include "tamrix/media/codec/codec.hpp"

namespace tamrix::media::detail {
namespace {

// Where output pixel (X, Y) comes from in a W x H stored picture: x = ax + bx*X + cx*Y, y likewise.
struct Mapping {
  int ax, bx, cx, ay, by, cy;
};

Mapping mappingOf(int o, int w, int h) {
  switch (o) {
    case 2: return {w - 1, -1, 0, 0, 0, 1};
    case 3: return {w - 1, -1, 0, h - 1, 0, -1};
    case 4: return {0, 1, 0, h - 1, 0, -1};
    case 5: return {0, 0, 1, 0, 1, 0};
    case 6: return {0, 0, 1, h - 1, -1, 0};
    case 7: return {w - 1, 0, -1, h - 1, -1, 0};
    case 8: return {w - 1, 0, -1, 0, 1, 0};
    default: return {0, 1, 0, 0, 0, 1};
  }
}

}  // namespace

Result<Context> Orient(const Context& stored, int orientation) {
  const int w = stored.width(), h = stored.height();
  const bool swap = SwapsSides(orientation);
  auto out = MakeContext(swap ? h : w, swap ? w : h);
  if (!out) return out;
  const PixelView src = stored.pixels();
  {
    auto dst = out->writePixels();
    const Mapping m = mappingOf(orientation, w, h);
    // Tiles keep both the rows read and the rows written in cache when the sides swap.
    constexpr int kTile = 64;
    for (int ty = 0; ty < dst.height(); ty += kTile) {
      for (int tx = 0; tx < dst.width(); tx += kTile) {
        const int yEnd = std::min(ty + kTile, dst.height()), xEnd = std::min(tx + kTile, dst.width());
        for (int y = ty; y < yEnd; ++y) {
          std::uint8_t* row = dst.row(y);
          for (int x = tx; x < xEnd; ++x) {
            const int sx = m.ax + m.bx * x + m.cx * y, sy = m.ay + m.by * x + m.cy * y;
            std::memcpy(row + std::size_t(x) * 4, src.row(sy) + std::size_t(sx) * 4, 4);
          }
        }
      }
    }
  }
  return out;
}

}  // namespace tamrix::media::detail
