/*
 * Keeps a Cairo ARGB32 image surface, its drawing handle and two solid patterns under one
 * move-only owner, and converts between that storage and RGBA images. Pixels are stored
 * premultiplied, while the current colour is kept straight and converted when used. Direct access
 * goes through data(), which flushes Cairo first, and writes end with markDirty(), so drawing and
 * byte access can alternate. init() creates the handles, release() destroys them, and setColor()
 * replaces just the patterns.
 */
#include "media/context.hpp"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace tamrix::media {
namespace {

// Adding 127 before dividing rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100. The
// result never exceeds a.
inline std::uint8_t premul(std::uint8_t c, std::uint8_t a) {
  return std::uint8_t((unsigned(c) * a + 127) / 255);
}

// Alpha 0 has no colour to recover and would divide by zero. Rounding loses detail: 100 at alpha
// 128 gives 25564 / 128 = 199, not the 200 that premul started from.
inline std::uint8_t unpremul(std::uint8_t c, std::uint8_t a) {
  if (a == 0) return 0;
  // A channel above its alpha would pass 255 here, so the next line caps it before the narrowing
  // cast can wrap it.
  unsigned v = (unsigned(c) * 255 + a / 2) / a;
  return std::uint8_t(v > 255 ? 255 : v);
}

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
      // Opaque pixels skip the arithmetic because premul with alpha 255 returns the channel
      // unchanged; premultiplied input is copied as it stands.
      if (straight && a != 255) {
        dst[kR] = premul(src[0], a);
        dst[kG] = premul(src[1], a);
        dst[kB] = premul(src[2], a);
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

Context::Context(Context&& o) noexcept
    : width_(o.width_), height_(o.height_), surface_(std::exchange(o.surface_, nullptr)),
      cr_(std::exchange(o.cr_, nullptr)), fill_(std::exchange(o.fill_, nullptr)),
      stroke_(std::exchange(o.stroke_, nullptr)), color_(o.color_) {
  // The source keeps null handles and a zero size, so its destructor frees nothing.
  o.width_ = o.height_ = 0;
}

Context& Context::operator=(Context&& o) noexcept {
  // Without this check, self-assignment would destroy the handles it is about to take.
  if (this != &o) {
    release();
    width_ = std::exchange(o.width_, 0);
    height_ = std::exchange(o.height_, 0);
    surface_ = std::exchange(o.surface_, nullptr);
    cr_ = std::exchange(o.cr_, nullptr);
    fill_ = std::exchange(o.fill_, nullptr);
    stroke_ = std::exchange(o.stroke_, nullptr);
    color_ = o.color_;
  }
  return *this;
}

Context::~Context() { release(); }

void Context::release() noexcept {
  if (fill_) cairo_pattern_destroy(fill_);
  if (stroke_) cairo_pattern_destroy(stroke_);
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
  // Nulling the handles makes a second release() harmless.
  fill_ = stroke_ = nullptr;
  cr_ = nullptr;
  surface_ = nullptr;
}

std::uint8_t* Context::data() {
  // Finishes pending Cairo drawing so that the bytes are current.
  cairo_surface_flush(surface_);
  return cairo_image_surface_get_data(surface_);
}

const std::uint8_t* Context::data() const {
  cairo_surface_flush(surface_);
  return cairo_image_surface_get_data(surface_);
}

int Context::stride() const { return cairo_image_surface_get_stride(surface_); }

void Context::markDirty() { cairo_surface_mark_dirty(surface_); }

Color Context::pixel(int x, int y) const {
  // Rows are stride() bytes apart, which may exceed width * 4. Coordinates are not checked.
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
        dst[0] = unpremul(src[kR], a);
        dst[1] = unpremul(src[kG], a);
        dst[2] = unpremul(src[kB], a);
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
  // Stored unmultiplied because clear() premultiplies it and Cairo expects straight components in
  // solid patterns.
  color_ = straight;
  if (fill_) cairo_pattern_destroy(fill_);
  if (stroke_) cairo_pattern_destroy(stroke_);
  fill_ = solid(straight);
  stroke_ = solid(straight);
}

void Context::clear() {
  const Color c = color_;
  const std::uint8_t px[4] = {0, 0, 0, 0};
  std::uint8_t v[4];
  std::memcpy(v, px, 4);
  // Red 255 at alpha 128 is stored as 128, the form that Cairo reads back.
  v[kR] = premul(c.r, c.a);
  v[kG] = premul(c.g, c.a);
  v[kB] = premul(c.b, c.a);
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
