// The Cairo handles behind a Context, for tests and code inside this library that must talk
// to Cairo directly. Not part of the public interface.
#pragma once

#include <cairo.h>

#include "tamrix/media/context.hpp"

namespace tamrix::media::detail {

struct CairoAccess {
  static cairo_t* Cairo(const Context& c) { return c.cr_; }
  static cairo_surface_t* Surface(const Context& c) { return c.surface_; }
  static cairo_pattern_t* FillPattern(const Context& c) { return c.fill_; }
  static cairo_pattern_t* StrokePattern(const Context& c) { return c.stroke_; }
};

}  // namespace tamrix::media::detail
