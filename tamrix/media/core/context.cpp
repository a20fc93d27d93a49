#include "tamrix/media/context.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "tamrix/media/detail/pixels.hpp"
#include "tamrix/media/text.hpp"

namespace tamrix::media {
namespace {

using detail::Premul;
using detail::Unpremul;

cairo_pattern_t* solid(Color straight) {
  return cairo_pattern_create_rgba(straight.r / 255.0, straight.g / 255.0, straight.b / 255.0,
                                   straight.a / 255.0);
}

}  // namespace

Context::Context(int width, int height) { init(width, height); }

void Context::init(int width, int height) {
  width_ = std::clamp(width, 0, kMaxSide);
  height_ = std::clamp(height, 0, kMaxSide);
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
  cr_ = cairo_create(surface_);
  cairo_set_line_width(cr_, 1.0);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  fill_ = solid(Color{255, 255, 255, 255});
  stroke_ = solid(Color{0, 0, 0, 255});
  color_ = Color{};
  face_ = FixedFace();
  fontHeight_ = double(face_->Metrics().Height) / 64;
}

Context Context::fromImage(const Image& img) {
  Context c(img.width, img.height);
  std::uint8_t* base = c.data();
  const int st = c.stride();
  const bool straight = img.alpha == AlphaMode::Straight;
  for (int y = 0; y < c.height_; ++y) {
    const std::uint8_t* src = img.row(y);
    std::uint8_t* dst = base + std::size_t(y) * st;
    for (int x = 0; x < c.width_; ++x, src += 4, dst += 4) {
      const std::uint8_t a = src[3];
      if (straight && a != 255) {
        dst[kR] = Premul(src[0], a);
        dst[kG] = Premul(src[1], a);
        dst[kB] = Premul(src[2], a);
      } else {
        dst[kR] = src[0];
        dst[kG] = src[1];
        dst[kB] = src[2];
      }
      dst[kA] = a;
    }
  }
  c.markDirty();
  return c;
}

Context::Context(Context&& o) noexcept : Context() { *this = std::move(o); }

Context& Context::operator=(Context&& o) noexcept {
  if (this != &o) {
    release();
    width_ = std::exchange(o.width_, 0);
    height_ = std::exchange(o.height_, 0);
    surface_ = std::exchange(o.surface_, nullptr);
    cr_ = std::exchange(o.cr_, nullptr);
    fill_ = std::exchange(o.fill_, nullptr);
    stroke_ = std::exchange(o.stroke_, nullptr);
    color_ = o.color_;
    face_ = std::move(o.face_);
    fontHeight_ = o.fontHeight_;
    dashOffset_ = o.dashOffset_;
    saved_ = std::move(o.saved_);
    o.saved_.clear();
  }
  return *this;
}

Context::~Context() { release(); }

void Context::release() noexcept {
  for (Saved& s : saved_) {
    if (s.fill) cairo_pattern_destroy(s.fill);
    if (s.stroke) cairo_pattern_destroy(s.stroke);
  }
  saved_.clear();
  if (fill_) cairo_pattern_destroy(fill_);
  if (stroke_) cairo_pattern_destroy(stroke_);
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
  fill_ = stroke_ = nullptr;
  cr_ = nullptr;
  surface_ = nullptr;
}

std::uint8_t* Context::data() {
  cairo_surface_flush(surface_);
  return cairo_image_surface_get_data(surface_);
}

const std::uint8_t* Context::data() const {
  cairo_surface_flush(surface_);
  return cairo_image_surface_get_data(surface_);
}

int Context::stride() const { return cairo_image_surface_get_stride(surface_); }

void Context::markDirty() { cairo_surface_mark_dirty(surface_); }

PixelView Context::pixels() const { return PixelView(data(), stride(), width_, height_); }

PixelWriter Context::writePixels() { return PixelWriter(surface_, data(), stride(), width_, height_); }

PixelWriter::~PixelWriter() { cairo_surface_mark_dirty(surface_); }

Color Context::pixel(int x, int y) const {
  const std::uint8_t* p = data() + std::size_t(y) * stride() + std::size_t(x) * 4;
  return Color{p[kR], p[kG], p[kB], p[kA]};
}

void Context::setPixel(int x, int y, Color c) {
  std::uint8_t* p = data() + std::size_t(y) * stride() + std::size_t(x) * 4;
  p[kR] = c.r;
  p[kG] = c.g;
  p[kB] = c.b;
  p[kA] = c.a;
  markDirty();
}

Image Context::toImage(AlphaMode mode) const {
  Image img(width_, height_, mode);
  const std::uint8_t* base = data();
  const int st = stride();
  const bool straight = mode == AlphaMode::Straight;
  for (int y = 0; y < height_; ++y) {
    const std::uint8_t* src = base + std::size_t(y) * st;
    std::uint8_t* dst = img.row(y);
    for (int x = 0; x < width_; ++x, src += 4, dst += 4) {
      const std::uint8_t a = src[kA];
      if (straight && a != 255) {
        dst[0] = Unpremul(src[kR], a);
        dst[1] = Unpremul(src[kG], a);
        dst[2] = Unpremul(src[kB], a);
      } else {
        dst[0] = src[kR];
        dst[1] = src[kG];
        dst[2] = src[kB];
      }
      dst[3] = a;
    }
  }
  return img;
}

void Context::setColor(Color straight) {
  color_ = straight;
  if (fill_) cairo_pattern_destroy(fill_);
  if (stroke_) cairo_pattern_destroy(stroke_);
  fill_ = solid(straight);
  stroke_ = solid(straight);
}

void Context::clear() {
  const Color c = color_;
  std::uint8_t v[4];
  v[kR] = Premul(c.r, c.a);
  v[kG] = Premul(c.g, c.a);
  v[kB] = Premul(c.b, c.a);
  v[kA] = c.a;
  std::uint8_t* base = data();
  const int st = stride();
  for (int y = 0; y < height_; ++y) {
    std::uint8_t* row = base + std::size_t(y) * st;
    for (int x = 0; x < width_; ++x) std::memcpy(row + std::size_t(x) * 4, v, 4);
  }
  markDirty();
}

}  // namespace tamrix::media

// --- line and fill settings -----------------------------------------------------------------

namespace tamrix::media {
namespace {

bool finite(double v) { return std::isfinite(v); }

// Pixel data of a straight or premultiplied image as a premultiplied ARGB32 surface.
cairo_surface_t* surfaceOf(const Image& img) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, img.width, img.height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return s;
  std::uint8_t* base = cairo_image_surface_get_data(s);
  const int st = cairo_image_surface_get_stride(s);
  const bool straight = img.alpha == AlphaMode::Straight;
  for (int y = 0; y < img.height; ++y) {
    const std::uint8_t* src = img.row(y);
    std::uint8_t* dst = base + std::size_t(y) * st;
    for (int x = 0; x < img.width; ++x, src += 4, dst += 4) {
      const std::uint8_t a = src[3];
      const bool scale = straight && a != 255;
      dst[Context::kR] = scale ? Premul(src[0], a) : std::min(src[0], a);
      dst[Context::kG] = scale ? Premul(src[1], a) : std::min(src[1], a);
      dst[Context::kB] = scale ? Premul(src[2], a) : std::min(src[2], a);
      dst[Context::kA] = a;
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// True when the matrix moves user space by whole pixels only.
bool wholePixelShift(const cairo_matrix_t& m, double x, double y) {
  const double tx = m.x0 + x, ty = m.y0 + y;
  return m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && tx == std::floor(tx) && ty == std::floor(ty);
}

}  // namespace

void Context::setLineWidth(double width) {
  cairo_set_line_width(cr_, finite(width) && width > 0 ? width : 0.0);
}

double Context::lineWidth() const { return cairo_get_line_width(cr_); }

void Context::setLineCap(LineCap cap) {
  switch (cap) {
    case LineCap::Butt: cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT); break;
    case LineCap::Square: cairo_set_line_cap(cr_, CAIRO_LINE_CAP_SQUARE); break;
    default: cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND); break;
  }
}

LineCap Context::lineCap() const {
  switch (cairo_get_line_cap(cr_)) {
    case CAIRO_LINE_CAP_BUTT: return LineCap::Butt;
    case CAIRO_LINE_CAP_SQUARE: return LineCap::Square;
    default: return LineCap::Round;
  }
}

void Context::setLineJoin(LineJoin join) {
  cairo_set_line_join(cr_, join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL : CAIRO_LINE_JOIN_ROUND);
}

LineJoin Context::lineJoin() const {
  return cairo_get_line_join(cr_) == CAIRO_LINE_JOIN_BEVEL ? LineJoin::Bevel : LineJoin::Round;
}

void Context::applyDash(std::span<const double> dashes) {
  bool usable = !dashes.empty();
  bool anyPositive = false;
  for (double d : dashes) {
    if (!finite(d) || d < 0) usable = false;
    if (d > 0) anyPositive = true;
  }
  if (!usable || !anyPositive) {
    cairo_set_dash(cr_, nullptr, 0, 0);
    return;
  }
  cairo_set_dash(cr_, dashes.data(), int(dashes.size()), finite(dashOffset_) ? dashOffset_ : 0.0);
}

void Context::setDash(std::span<const double> dashes) { applyDash(dashes); }

void Context::setDashOffset(double offset) {
  dashOffset_ = finite(offset) ? offset : 0.0;
  const std::vector<double> current = dash();
  applyDash(current);
}

std::vector<double> Context::dash() const {
  std::vector<double> d(std::size_t(cairo_get_dash_count(cr_)));
  if (!d.empty()) cairo_get_dash(cr_, d.data(), nullptr);
  return d;
}

double Context::dashOffset() const { return dashOffset_; }

void Context::setFillRule(FillRule rule) {
  cairo_set_fill_rule(cr_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
}

FillRule Context::fillRule() const {
  return cairo_get_fill_rule(cr_) == CAIRO_FILL_RULE_EVEN_ODD ? FillRule::EvenOdd : FillRule::Winding;
}

// --- paths ------------------------------------------------------------------------------------

void Context::moveTo(double x, double y) {
  if (finite(x) && finite(y)) cairo_move_to(cr_, x, y);
}

void Context::lineTo(double x, double y) {
  if (finite(x) && finite(y)) cairo_line_to(cr_, x, y);
}

void Context::closePath() { cairo_close_path(cr_); }

void Context::newSubPath() { cairo_new_sub_path(cr_); }

void Context::clearPath() { cairo_new_path(cr_); }

bool Context::hasCurrentPoint() const { return cairo_has_current_point(cr_) != 0; }

void Context::drawLine(double x1, double y1, double x2, double y2) {
  if (!(finite(x1) && finite(y1) && finite(x2) && finite(y2))) return;
  cairo_move_to(cr_, x1, y1);
  cairo_line_to(cr_, x2, y2);
}

void Context::drawRectangle(double x, double y, double w, double h) {
  if (!(finite(x) && finite(y) && finite(w) && finite(h))) return;
  cairo_rectangle(cr_, x, y, w, h);
}

void Context::drawCircle(double x, double y, double r) {
  if (!(finite(x) && finite(y) && finite(r))) return;
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, x, y, std::fabs(r), 0, 2 * M_PI);
  cairo_close_path(cr_);
}

void Context::drawPoint(double x, double y, double r) {
  if (!(finite(x) && finite(y) && finite(r))) return;
  cairo_user_to_device(cr_, &x, &y);
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  cairo_identity_matrix(cr_);
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, x, y, std::fabs(r), 0, 2 * M_PI);
  cairo_close_path(cr_);
  cairo_set_matrix(cr_, &m);
}

void Context::paintWith(cairo_pattern_t* source, bool strokeIt, bool preserve) {
  cairo_set_source(cr_, source);
  if (strokeIt) {
    // Stroke in pixel space so that widths and dashes are not scaled by the transform.
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    cairo_identity_matrix(cr_);
    if (preserve) {
      cairo_stroke_preserve(cr_);
    } else {
      cairo_stroke(cr_);
    }
    cairo_set_matrix(cr_, &m);
  } else if (preserve) {
    cairo_fill_preserve(cr_);
  } else {
    cairo_fill(cr_);
  }
}

void Context::fill() { paintWith(fill_, false, false); }
void Context::fillPreserve() { paintWith(fill_, false, true); }
void Context::stroke() { paintWith(stroke_, true, false); }
void Context::strokePreserve() { paintWith(stroke_, true, true); }

// --- state stack ------------------------------------------------------------------------------

void Context::push() {
  cairo_save(cr_);
  saved_.push_back(Saved{color_, cairo_pattern_reference(fill_), cairo_pattern_reference(stroke_), face_,
                         fontHeight_, dashOffset_});
}

void Context::pop() {
  if (saved_.empty()) return;
  // Cairo's own restore leaves the path alone, which is what a restore here promises.
  cairo_restore(cr_);
  Saved s = std::move(saved_.back());
  saved_.pop_back();
  if (fill_) cairo_pattern_destroy(fill_);
  if (stroke_) cairo_pattern_destroy(stroke_);
  color_ = s.color;
  fill_ = s.fill;
  stroke_ = s.stroke;
  face_ = std::move(s.face);
  fontHeight_ = s.fontHeight;
  dashOffset_ = s.dashOffset;
}

// --- transform --------------------------------------------------------------------------------

void Context::applyMatrix(const cairo_matrix_t& m) {
  cairo_matrix_t cur, next;
  cairo_get_matrix(cr_, &cur);
  cairo_matrix_multiply(&next, &m, &cur);
  cairo_matrix_t check = next;
  if (!(finite(next.xx) && finite(next.yx) && finite(next.xy) && finite(next.yy) && finite(next.x0) &&
        finite(next.y0)) ||
      cairo_matrix_invert(&check) != CAIRO_STATUS_SUCCESS) {
    return;  // a singular or broken transform would put the context out of service
  }
  cairo_set_matrix(cr_, &next);
}

void Context::identity() { cairo_identity_matrix(cr_); }

void Context::translate(double x, double y) {
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, x, y);
  applyMatrix(m);
}

void Context::scale(double sx, double sy) {
  cairo_matrix_t m;
  cairo_matrix_init_scale(&m, sx, sy);
  applyMatrix(m);
}

void Context::rotate(double angle) {
  if (!finite(angle)) return;
  cairo_matrix_t m;
  cairo_matrix_init_rotate(&m, angle);
  applyMatrix(m);
}

void Context::rotateAbout(double angle, double x, double y) {
  if (!(finite(angle) && finite(x) && finite(y))) return;
  translate(x, y);
  rotate(angle);
  translate(-x, -y);
}

std::pair<double, double> Context::transformPoint(double x, double y) const {
  cairo_user_to_device(cr_, &x, &y);
  return {x, y};
}

// --- images -----------------------------------------------------------------------------------

void Context::drawImage(const Image& img, double x, double y) {
  if (img.width <= 0 || img.height <= 0 || !finite(x) || !finite(y)) return;
  cairo_surface_t* s = surfaceOf(img);
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    cairo_save(cr_);
    cairo_set_source_surface(cr_, s, x, y);
    cairo_pattern_set_filter(cairo_get_source(cr_),
                             wholePixelShift(m, x, y) ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    cairo_paint(cr_);
    cairo_restore(cr_);
  }
  cairo_surface_destroy(s);
}

// --- text -------------------------------------------------------------------------------------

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
      cairo_pattern_set_filter(mp, wholePixelShift(m, dx, dy) ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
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
