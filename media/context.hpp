// Context: the 2D drawing context that owns one canvas image.
//
// The image lives in a Cairo image surface (premultiplied ARGB32, one native-endian 32-bit
// word a pixel). The byte order of a pixel in memory is an internal detail: code outside
// this file reads and writes channels through `pixel`/`setPixel`, through `toImage` and
// `fromImage`, or, in whole-image passes, through `data()`/`stride()` together with the
// channel offsets kR, kG, kB and kA.
//
// A fresh context: colour fully transparent, fill pattern solid white, stroke pattern solid
// black, line width 1, non-zero winding fill rule, identity transform, round caps and joins.
#pragma once

#include <cstdint>
#include <memory>

#include "media/image.hpp"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_pattern cairo_pattern_t;

namespace tamrix::media {

class Context {
 public:
  // Byte offsets of the channels inside one 4-byte pixel of data().
  static constexpr int kB = 0, kG = 1, kR = 2, kA = 3;
  // The largest width or height a context can hold.
  static constexpr int kMaxSide = 32767;

  // A context on a new width x height image of transparent black. Sizes below 0 count as 0;
  // sizes above kMaxSide are clamped to it.
  Context(int width, int height);
  // A context on a copy of `img`, converted to premultiplied values (pixels replaced, not blended).
  static Context fromImage(const Image& img);

  Context(Context&&) noexcept;
  Context& operator=(Context&&) noexcept;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context();

  int width() const { return width_; }
  int height() const { return height_; }

  // Premultiplied channels of one pixel; (x, y) must lie inside the image.
  Color pixel(int x, int y) const;
  void setPixel(int x, int y, Color premultiplied);

  // A copy of the image in RGBA order, with straight or premultiplied alpha.
  Image toImage(AlphaMode mode) const;

  // Raw pixel rows for whole-image passes. Call markDirty() after writing through data().
  std::uint8_t* data();
  const std::uint8_t* data() const;
  int stride() const;
  void markDirty();

  // The current colour, as given (straight alpha). Making it current also makes it the solid
  // fill and stroke pattern; the context premultiplies it for drawing.
  void setColor(Color straight);
  Color color() const { return color_; }

  // Replaces every pixel with the current colour's premultiplied bytes, without blending.
  void clear();

  // The Cairo handles, for the drawing code of this library.
  cairo_t* cr() const { return cr_; }
  cairo_surface_t* surface() const { return surface_; }
  cairo_pattern_t* fillPattern() const { return fill_; }
  cairo_pattern_t* strokePattern() const { return stroke_; }

 private:
  Context() = default;
  void init(int width, int height);
  void release() noexcept;

  int width_ = 0;
  int height_ = 0;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  cairo_pattern_t* fill_ = nullptr;
  cairo_pattern_t* stroke_ = nullptr;
  Color color_{};
};

}  // namespace tamrix::media
