// The drawing context's text: the font face, drawing strings (tile by tile when the transform
// rotates or skews them) and measuring them.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tamrix/media/context.hpp"
#include "tamrix/media/core/cairo_access.hpp"
#include "tamrix/media/text.hpp"

namespace tamrix::media {

void Context::setFontFace(std::shared_ptr<FontFace> face) {
  face_ = face ? std::move(face) : FixedFace();
  fontHeight_ = double(face_->Metrics().Height) / 64;
}

void Context::drawString(std::string_view utf8, double x, double y) { drawString(DecodeUtf8(utf8), x, y); }

namespace {

// Rotated or skewed text is drawn tile by tile, each tile of the canvas from the part of the
// glyph mask that can land on it, so that a glyph's mask never grows much beyond the canvas
// area it covers (the box of a long, thin canvas mapped back through a rotation is far larger
// than the canvas).
constexpr int kTextTile = 256;
// Glyph parts up to this many pixels are drawn in one piece.
constexpr std::int64_t kOnePiece = std::int64_t(1) << 18;
// Pixels added around the canvas area mapped back into glyph space: the bilinear filter reads
// the neighbours of each sampled point.
constexpr double kFilterMargin = 2;

// The user-space pixels that can reach the device pixels [x0, x1) x [y0, y1) through the
// device-to-user matrix `inv`, as an integer rectangle (clamped well inside int).
IntRect userClip(const cairo_matrix_t& inv, int x0, int y0, int x1, int y1) {
  double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
  const double cx[4] = {double(x0), double(x1), double(x0), double(x1)};
  const double cy[4] = {double(y0), double(y0), double(y1), double(y1)};
  for (int i = 0; i < 4; ++i) {
    double ux = cx[i], uy = cy[i];
    cairo_matrix_transform_point(&inv, &ux, &uy);
    lo[0] = std::min(lo[0], ux), hi[0] = std::max(hi[0], ux);
    lo[1] = std::min(lo[1], uy), hi[1] = std::max(hi[1], uy);
  }
  constexpr double kBound = 1 << 30;
  auto at = [&](double v) { return int(std::clamp(v, -kBound, kBound)); };
  return IntRect{at(std::floor(lo[0] - kFilterMargin)), at(std::floor(lo[1] - kFilterMargin)),
                 at(std::ceil(hi[0] + kFilterMargin)), at(std::ceil(hi[1] + kFilterMargin))};
}

bool meets(const IntRect& a, const IntRect& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// A canvas tile: its device pixels and the user-space pixels that can reach them.
struct TextTile {
  int x0, y0, x1, y1;
  IntRect clip;
};

}  // namespace

void Context::drawString(std::u32string_view text, double x, double y) {
  constexpr double kLimit = 2147483647.0 / 64;  // 26.6 range
  if (!finite(x) || !finite(y) || std::fabs(x) >= kLimit || std::fabs(y) >= kLimit || !face_) return;
  FixedPoint dot{Fixed(std::lround(x * 64)), Fixed(std::lround(y * 64))};
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  cairo_matrix_t inv = m;
  if (cairo_matrix_invert(&inv) != CAIRO_STATUS_SUCCESS) return;  // never kept by applyMatrix

  const TextTile canvas{0, 0, width_, height_, userClip(inv, 0, 0, width_, height_)};
  // Tiles only pay off where a rotated or skewed canvas is larger than one of them.
  const bool mayTile = !(m.xy == 0 && m.yx == 0) && (width_ > kTextTile || height_ > kTextTile);
  std::vector<TextTile> tiles;  // made when first needed
  auto makeTiles = [&] {
    if (!tiles.empty()) return;
    for (int ty = 0; ty < height_; ty += kTextTile) {
      for (int tx = 0; tx < width_; tx += kTextTile) {
        const int tx1 = std::min(width_, tx + kTextTile), ty1 = std::min(height_, ty + kTextTile);
        tiles.push_back(TextTile{tx, ty, tx1, ty1, userClip(inv, tx, ty, tx1, ty1)});
      }
    }
  };

  // A tile clip is made of a path, so the current path is kept aside (in device space, where
  // it is held exactly) and put back when the text is done.
  cairo_path_t* keptPath = nullptr;
  bool hadPoint = false;
  double pointX = 0, pointY = 0;
  auto keepPath = [&] {
    if (keptPath) return;
    cairo_identity_matrix(cr_);
    hadPoint = cairo_has_current_point(cr_) != 0;
    if (hadPoint) cairo_get_current_point(cr_, &pointX, &pointY);
    keptPath = cairo_copy_path(cr_);
    cairo_set_matrix(cr_, &m);
  };

  // Blends the reply's mask over the canvas (within the tile, if one is given).
  auto paint = [&](const GlyphImage& g, const TextTile* tile) {
    // The part of the mask that meets dr, clipped to the mask.
    const int mx0 = std::max(g.maskp.x, 0), my0 = std::max(g.maskp.y, 0);
    const int w = std::min(g.dr.width(), g.mask.width - g.maskp.x) - (mx0 - g.maskp.x);
    const int h = std::min(g.dr.height(), g.mask.height - g.maskp.y) - (my0 - g.maskp.y);
    if (w <= 0 || h <= 0) return;
    const int dx = g.dr.x0 + (mx0 - g.maskp.x), dy = g.dr.y0 + (my0 - g.maskp.y);
    cairo_surface_t* ms = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    if (cairo_surface_status(ms) == CAIRO_STATUS_SUCCESS) {
      std::uint8_t* base = cairo_image_surface_get_data(ms);
      const int st = cairo_image_surface_get_stride(ms);
      for (int row = 0; row < h; ++row) {
        std::memcpy(base + std::size_t(row) * st,
                    g.mask.pix.data() + std::size_t(my0 + row) * std::size_t(g.mask.width) + std::size_t(mx0),
                    std::size_t(w));
      }
      cairo_surface_mark_dirty(ms);
      cairo_pattern_t* mp = cairo_pattern_create_for_surface(ms);
      cairo_matrix_t pm;
      cairo_matrix_init_translate(&pm, -dx, -dy);
      cairo_pattern_set_matrix(mp, &pm);
      cairo_pattern_set_filter(mp, detail::WholePixelShift(m, dx, dy) ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
      cairo_set_source(cr_, fill_);
      if (tile) {
        // A whole-pixel device rectangle: every canvas pixel is blended by exactly one tile.
        keepPath();
        cairo_save(cr_);
        cairo_identity_matrix(cr_);
        cairo_new_path(cr_);
        cairo_rectangle(cr_, tile->x0, tile->y0, tile->x1 - tile->x0, tile->y1 - tile->y0);
        cairo_clip(cr_);
        cairo_set_matrix(cr_, &m);
        cairo_mask(cr_, mp);
        cairo_restore(cr_);
      } else {
        cairo_mask(cr_, mp);
      }
      cairo_pattern_destroy(mp);
    }
    cairo_surface_destroy(ms);
  };

  char32_t prev = 0;
  bool havePrev = false;
  for (char32_t c : text) {
    FixedPoint at = dot;
    if (havePrev) at.x += face_->Kern(prev, c);
    GlyphImage g;
    bool pieces = false;
    IntRect box{};
    if (mayTile) {
      // The glyph's user-space pixels (widened by a pixel for the sub-pixel origin) that can
      // reach the canvas; a large part is drawn tile by tile.
      if (const GlyphBoundsResult b = face_->GlyphBounds(c); b.ok) {
        auto px = [](std::int64_t v) { return std::clamp<std::int64_t>(v, -(1 << 30), 1 << 30); };
        const std::int64_t bx0 = std::max<std::int64_t>(px(((std::int64_t(at.x) + b.bounds.min.x) >> 6) - 1), canvas.clip.x0);
        const std::int64_t by0 = std::max<std::int64_t>(px(((std::int64_t(at.y) + b.bounds.min.y) >> 6) - 1), canvas.clip.y0);
        const std::int64_t bx1 = std::min<std::int64_t>(px(((std::int64_t(at.x) + b.bounds.max.x + 63) >> 6) + 1), canvas.clip.x1);
        const std::int64_t by1 = std::min<std::int64_t>(px(((std::int64_t(at.y) + b.bounds.max.y + 63) >> 6) + 1), canvas.clip.y1);
        box = IntRect{int(bx0), int(by0), int(bx1), int(by1)};
        pieces = bx0 < bx1 && by0 < by1 && (bx1 - bx0) * (by1 - by0) > kOnePiece;
      }
    }
    if (!pieces) {
      g = face_->GlyphClipped(at, c, canvas.clip);
      if (!g.ok) continue;  // the face lacks it: skipped
      paint(g, nullptr);
    } else {
      // The first reply decides whether the face has the glyph.
      bool asked = false;
      makeTiles();
      for (const TextTile& tile : tiles) {
        if (!meets(box, tile.clip)) continue;
        GlyphImage part = face_->GlyphClipped(at, c, tile.clip);
        if (!asked) {
          asked = true;
          g.ok = part.ok;
          g.advance = part.advance;
          if (!g.ok) break;
        }
        paint(part, &tile);
      }
      if (!asked) g = face_->GlyphClipped(at, c, canvas.clip);
      if (!g.ok) continue;  // the face lacks it: skipped
    }
    dot = at;
    dot.x += g.advance;
    prev = c;
    havePrev = true;
  }
  if (keptPath) {
    cairo_identity_matrix(cr_);
    cairo_new_path(cr_);
    if (keptPath->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr_, keptPath);
    double nx = 0, ny = 0;
    if (cairo_has_current_point(cr_)) cairo_get_current_point(cr_, &nx, &ny);
    if (hadPoint && (!cairo_has_current_point(cr_) || nx != pointX || ny != pointY)) {
      cairo_move_to(cr_, pointX, pointY);  // a path that ended in a move
    }
    cairo_set_matrix(cr_, &m);
    cairo_path_destroy(keptPath);
  }
}

std::pair<double, double> Context::measureString(std::string_view utf8) const {
  return measureString(DecodeUtf8(utf8));
}

std::pair<double, double> Context::measureString(std::u32string_view text) const {
  std::int64_t total = 0;
  char32_t prev = 0;
  bool havePrev = false;
  for (char32_t c : text) {
    const GlyphAdvanceResult a = face_->GlyphAdvance(c);
    if (!a.ok) continue;
    if (havePrev) total += face_->Kern(prev, c);
    total += a.advance;
    prev = c;
    havePrev = true;
  }
  return {double(total >> 6), fontHeight_};
}

}  // namespace tamrix::media
