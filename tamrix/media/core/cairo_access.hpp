// The Cairo handles behind a Context, for tests and code inside this library that must talk
// to Cairo directly, and the drawing code's small matrix test. Not part of the public interface.
#pragma once

#include <cairo.h>

#include <cmath>

#include "tamrix/media/context.hpp"

namespace tamrix::media::detail {

struct CairoAccess {
  static cairo_t* Cairo(const Context& c) { return c.cr_; }
  static cairo_surface_t* Surface(const Context& c) { return c.surface_; }
  static cairo_pattern_t* FillPattern(const Context& c) { return c.fill_; }
  static cairo_pattern_t* StrokePattern(const Context& c) { return c.stroke_; }
};

// True when the matrix moves user space by whole pixels only.
inline bool WholePixelShift(const cairo_matrix_t& m, double x, double y) {
  const double tx = m.x0 + x, ty = m.y0 + y;
  return m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && tx == std::floor(tx) && ty == std::floor(ty);
}

}  // namespace tamrix::media::detail
