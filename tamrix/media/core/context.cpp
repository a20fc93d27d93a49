/*
 * Draws vector paths and images onto a Cairo image surface and moves pixels between that surface
 * and RGBA images. Settings that Cairo saves itself (line style, dashes, fill rule, transform)
 * live in cr_, while the colour, the two patterns, the font face and height and the dash offset
 * are members, so push() and pop() must move both stacks in step. Paths collect in cr_ until
 * paintWith() fills or strokes them with fill_ or stroke_. Direct pixel access starts with data(),
 * which flushes Cairo's drawing, and after a write must end with the surface marked dirty.
 */
#include "tamrix/media/context.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "tamrix/media/core/cairo_access.hpp"
#include "tamrix/media/core/pixels.hpp"
#include "tamrix/media/text.hpp"

namespace tamrix::media {
namespace {

using detail::Premul;
using detail::Unpremul;

// The caller owns the one reference returned. The colour goes in straight, because Cairo
// premultiplies pattern colours itself.
cairo_pattern_t* solid(Color straight) {
  return cairo_pattern_create_rgba(straight.r / 255.0, straight.g / 255.0, straight.b / 255.0, straight.a / 255.0);
}

}  // namespace

Context::Context(int width, int height) { init(width, height); }

// Expects empty handles, since it overwrites them without releasing anything. The two patterns do
// not follow color_ until the first setColor(): a fresh context fills in white although color() is
// transparent. The face metric is in 1/64 pixel, so a Height of 832 gives a font height of 13.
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

// The loops run over the clamped size of the new context, so an image wider or taller than
// kMaxSide loses its right or bottom part. Pixels of a premultiplied image are copied as they
// stand, even where a channel exceeds its alpha.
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
      // At alpha 255 the straight and premultiplied values are equal, so opaque pixels take the
      // plain copy.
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

// Starts from null handles, so the release() inside the assignment has nothing to free.
Context::Context(Context&& o) noexcept : Context() { *this = std::move(o); }

// Takes over the handles and their references without touching Cairo's counts. The source keeps
// null handles and a size of 0 x 0, so its destructor frees nothing; it has no cr_ or surface_
// left to draw with.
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
    // Saved holds raw pattern pointers, so an entry left behind here would have its references
    // dropped a second time by the source's release().
    o.saved_.clear();
  }
  return *this;
}

Context::~Context() { release(); }

// Drops one reference for each pattern pointer held, in the saved states as well as the current
// one. Nulling the handles makes a second call harmless, which the move assignment and the
// destructor rely on.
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

// Cairo may still hold drawing that has not reached the image, so the flush has to come before the
// bytes are touched. Whoever writes through this pointer must call markDirty() afterwards, before
// Cairo draws again.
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

// data() flushes when the writer is made and the writer's destructor marks the surface dirty, so
// the two enclose the writes. The writer takes no reference on the surface, which must therefore
// outlive it.
PixelWriter Context::writePixels() { return PixelWriter(surface_, data(), stride(), width_, height_); }

PixelWriter::~PixelWriter() { cairo_surface_mark_dirty(surface_); }

Color Context::pixel(int x, int y) const {
  const std::uint8_t* p = data() + std::size_t(y) * stride() + std::size_t(x) * 4;
  return Color{p[kR], p[kG], p[kB], p[kA]};
}

// Stores the channels unchanged and checks no bounds. Each call flushes and marks the whole
// surface dirty, so loops over many pixels belong in writePixels().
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
  // Cairo takes its own reference when a pattern becomes the source, so dropping ours is fine even
  // if cr_ last painted with it.
  if (fill_) cairo_pattern_destroy(fill_);
  if (stroke_) cairo_pattern_destroy(stroke_);
  // One pattern serves both (nothing changes a solid pattern once made): each pattern made or
  // freed goes through a process-wide pool of cairo that threads drawing at once contend for.
  fill_ = solid(straight);
  // The second reference lets fill_ and stroke_ be destroyed separately, as release(), pop() and
  // the next setColor() do.
  stroke_ = cairo_pattern_reference(fill_);
}

// Writes the bytes directly, so the transform, the fill pattern and the current path play no part,
// and the path is still there afterwards.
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
  // A failed surface has no pixel data to write to. It is still returned, so the caller has to
  // check the status and destroy it in either case.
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
      // Premultiplied ARGB32 needs every channel to be at most alpha, so a premultiplied input of
      // red 200 at alpha 100 is stored as red 100. For opaque pixels the minimum changes nothing.
      dst[Context::kR] = scale ? Premul(src[0], a) : std::min(src[0], a);
      dst[Context::kG] = scale ? Premul(src[1], a) : std::min(src[1], a);
      dst[Context::kB] = scale ? Premul(src[2], a) : std::min(src[2], a);
      dst[Context::kA] = a;
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

}  // namespace

void Context::setLineWidth(double width) { cairo_set_line_width(cr_, finite(width) && width > 0 ? width : 0.0); }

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

// Cairo puts the whole context into an error state on a negative length or an all-zero list, which
// would stop later drawing, so {4, -1} and {0, 0} switch dashing off instead.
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

// Cairo takes the offset only together with the lengths, so the current lengths are read back and
// set again. With no dashes set, the offset waits in dashOffset_ for the next setDash(): offset 3
// with {5, 2} then draws 2 pixels, skips 2 and goes on with 5.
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
  // A non-finite point is dropped, so the next valid one is joined to the point before it.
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
  // Without a new sub-path, cairo_arc would add a line from the current point to the start of the
  // circle.
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, x, y, std::fabs(r), 0, 2 * M_PI);
  cairo_close_path(cr_);
}

void Context::drawPoint(double x, double y, double r) {
  if (!(finite(x) && finite(y) && finite(r))) return;
  // The centre must be converted while the transform is still set. The arc is then built under the
  // identity matrix, which keeps r in pixels, and the saved matrix is put back for later calls.
  cairo_user_to_device(cr_, &x, &y);
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  cairo_identity_matrix(cr_);
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, x, y, std::fabs(r), 0, 2 * M_PI);
  cairo_close_path(cr_);
  cairo_set_matrix(cr_, &m);
}

// Cairo holds the path in pixel coordinates, so swapping the matrix for a stroke changes the pen
// but does not move the path.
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
  // The saved entry takes its own pattern references, so a setColor() before the matching pop()
  // cannot free them.
  cairo_save(cr_);
  saved_.push_back(Saved{color_, cairo_pattern_reference(fill_), cairo_pattern_reference(stroke_), face_, fontHeight_,
                         dashOffset_});
}

void Context::pop() {
  // An unmatched cairo_restore would put the context into an error state, so saved_ also serves as
  // the count of open saves.
  if (saved_.empty()) return;
  // Cairo's own restore leaves the path alone, which is what a restore here promises.
  cairo_restore(cr_);
  // Destroying a Saved frees no pattern, so its two references pass straight to fill_ and stroke_
  // once the current ones are dropped.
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
  // Inverting overwrites its argument, so the test runs on a copy.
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
  // All values are checked before the first step: with a NaN x both translations would be refused,
  // but the rotation would still apply, about the wrong point.
  if (!(finite(angle) && finite(x) && finite(y))) return;
  // Points meet these steps in reverse. For a quarter turn about (10, 10), (20, 10) is shifted to
  // (10, 0), turned to (0, 10) and shifted back to (10, 20).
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
    // The save and restore keep the image from staying behind as the source of cr_.
    cairo_save(cr_);
    cairo_set_source_surface(cr_, s, x, y);
    // The filter belongs to the source pattern, so it can be set only after the source. A
    // translation of 0.5 with x at 0.5 lands on a whole pixel and copies exactly; x at 0 would
    // need bilinear filtering.
    cairo_pattern_set_filter(cairo_get_source(cr_),
                             detail::WholePixelShift(m, x, y) ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    cairo_paint(cr_);
    cairo_restore(cr_);
  }
  cairo_surface_destroy(s);
}

}  // namespace tamrix::media
