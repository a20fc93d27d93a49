// Context: the 2D drawing context that owns one canvas image.
//
//   tamrix::media::Context dc(200, 100);
//   dc.setColor({255, 0, 0, 255});
//   dc.drawCircle(100, 50, 30);
//   dc.fill();
//   tamrix::media::PixelView px = dc.pixels();  // or dc.writePixels() to change them
//
// Nothing here fails: sizes are clamped, and drawing outside the image is clipped.
//
// The image lives in a Cairo image surface (premultiplied ARGB32, one native-endian 32-bit
// word a pixel). The byte order of a pixel in memory is an internal detail: code outside
// this file reads and writes channels through `pixel`/`setPixel`, through `toImage` and
// `fromImage`, or, in whole-image passes, through a PixelView (`pixels()`) or a PixelWriter
// (`writePixels()`) together with the channel offsets kR, kG, kB and kA.
//
// A fresh context: colour fully transparent, fill pattern solid white, stroke pattern solid
// black, line width 1, non-zero winding fill rule, identity transform, round caps and joins,
// no dashes, the built-in 7x13 face with a font height of 13.
//
// Paths are built through the current transform and kept in pixel coordinates, so a path
// survives changes of the transform and the restoring of a saved state. Line widths, dashes
// and point radii are in pixels: the transform does not scale them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tamrix/media/image.hpp"

// Cairo's own struct tags, declared here to keep cairo.h out of the public headers; the
// names are Cairo's.
// NOLINTBEGIN(clang-diagnostic-reserved-identifier)
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_pattern cairo_pattern_t;
typedef struct _cairo_matrix cairo_matrix_t;
// NOLINTEND(clang-diagnostic-reserved-identifier)

namespace tamrix::media {

class Context;
class FontFace;

namespace detail {
struct CairoAccess;
}  // namespace detail

// Read-only rows of a context's pixels, for whole-image passes: `height()` rows `stride()`
// bytes apart, 4 bytes a pixel, premultiplied channels at the offsets Context::kR, kG, kB, kA.
// Valid while the context lives and nothing draws on it.
class PixelView {
 public:
  const std::uint8_t* data() const { return data_; }
  int stride() const { return stride_; }
  int width() const { return width_; }
  int height() const { return height_; }
  const std::uint8_t* row(int y) const { return data_ + std::ptrdiff_t(y) * stride_; }

 private:
  friend class Context;
  PixelView(const std::uint8_t* data, int stride, int width, int height)
      : data_(data), stride_(stride), width_(width), height_(height) {}
  const std::uint8_t* data_;
  int stride_, width_, height_;
};

// Writable rows of a context's pixels (the layout of PixelView) for as long as the writer
// lives; when it ends, the context takes the written pixels as its new image. Nothing may
// draw on the context while a writer is alive.
//
//   // given: tamrix::media::Context dc;
//   {
//     auto px = dc.writePixels();
//     px.row(0)[tamrix::media::Context::kA] = 255;
//   }  // the drawing code sees the change from here on
class [[nodiscard]] PixelWriter {
 public:
  PixelWriter(const PixelWriter&) = delete;
  PixelWriter& operator=(const PixelWriter&) = delete;
  ~PixelWriter();

  std::uint8_t* data() const { return data_; }
  int stride() const { return stride_; }
  int width() const { return width_; }
  int height() const { return height_; }
  std::uint8_t* row(int y) const { return data_ + std::ptrdiff_t(y) * stride_; }

 private:
  friend class Context;
  PixelWriter(cairo_surface_t* surface, std::uint8_t* data, int stride, int width, int height)
      : surface_(surface), data_(data), stride_(stride), width_(width), height_(height) {}
  cairo_surface_t* surface_;  // the image, which stays put when its context is moved
  std::uint8_t* data_;
  int stride_, width_, height_;
};

enum class LineCap { Round = 0, Butt = 1, Square = 2 };
enum class LineJoin { Round = 0, Bevel = 1 };
enum class FillRule { Winding = 0, EvenOdd = 1 };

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

  // The pixel rows, to read (pending drawing is finished first) or to write through a
  // scoped writer.
  PixelView pixels() const;
  PixelWriter writePixels();

  // The current colour, as given (straight alpha). Making it current also makes it the solid
  // fill and stroke pattern; the context premultiplies it for drawing.
  void setColor(Color straight);
  Color color() const { return color_; }

  // Replaces every pixel with the current colour's premultiplied bytes, without blending.
  void clear();

  // --- line and fill settings (part of the saved state) ---
  // Negative and non-finite widths count as 0.
  void setLineWidth(double width);
  double lineWidth() const;
  void setLineCap(LineCap cap);
  LineCap lineCap() const;
  void setLineJoin(LineJoin join);
  LineJoin lineJoin() const;
  // Lengths drawn and skipped in turn, starting `dashOffset` into the pattern. An empty
  // list, or one with a negative, non-finite or only zero lengths, draws solid lines.
  void setDash(std::span<const double> dashes);
  void setDashOffset(double offset);
  std::vector<double> dash() const;
  double dashOffset() const;
  void setFillRule(FillRule rule);
  FillRule fillRule() const;

  // --- paths (not part of the saved state) ---
  void moveTo(double x, double y);
  void lineTo(double x, double y);  // from the current point; a moveTo when there is none
  void closePath();
  void newSubPath();
  void clearPath();
  bool hasCurrentPoint() const;
  // An open segment.
  void drawLine(double x1, double y1, double x2, double y2);
  // A closed rectangle with its top-left corner at (x, y).
  void drawRectangle(double x, double y, double w, double h);
  // A closed circle centred at (x, y).
  void drawCircle(double x, double y, double r);
  // A closed circle centred at the transformed (x, y) whose radius r the transform does not
  // scale.
  void drawPoint(double x, double y, double r);

  // Fill the path with the fill pattern / stroke it with the stroke pattern; the plain forms
  // clear the path, the Preserve forms keep it.
  void fill();
  void fillPreserve();
  void stroke();
  void strokePreserve();

  // --- state stack ---
  // Saves colour, patterns, line settings, dashes, fill rule, font face and height and the
  // transform. pop() brings them back but keeps the current path; a pop without a push does
  // nothing.
  void push();
  void pop();

  // --- transform: each step applies before the existing transform (in user space) ---
  void identity();
  void translate(double x, double y);
  void scale(double sx, double sy);
  void rotate(double angle);                          // radians, clockwise on screen
  void rotateAbout(double angle, double x, double y);  // rotation about the point (x, y)
  // The pixel position of the user-space point (x, y).
  std::pair<double, double> transformPoint(double x, double y) const;

  // Draws `img` blended over the canvas with its top-left corner at (x, y), through the
  // transform (bilinear filtering when the transform is not a whole-pixel translation).
  void drawImage(const Image& img, double x, double y);

  // --- text ---
  // Makes `face` the font face (null restores the built-in face) and its Height metric,
  // divided by 64, the font height.
  void setFontFace(std::shared_ptr<FontFace> face);
  const std::shared_ptr<FontFace>& fontFace() const { return face_; }
  double fontHeight() const { return fontHeight_; }
  // Draws the text in the current colour with the baseline origin of its first character at
  // (x, y), through the transform. Kerning applies between neighbouring characters;
  // characters the face lacks are skipped. UTF-8 text: invalid bytes count as U+FFFD.
  void drawString(std::string_view utf8, double x, double y);
  void drawString(std::u32string_view text, double x, double y);
  // The advance width of the text in whole pixels, and the font height.
  std::pair<double, double> measureString(std::string_view utf8) const;
  std::pair<double, double> measureString(std::u32string_view text) const;

 private:
  friend struct detail::CairoAccess;

  Context() = default;
  // The part of the drawing state that lives outside Cairo's own state stack.
  struct Saved {
    Color color;
    cairo_pattern_t* fill = nullptr;
    cairo_pattern_t* stroke = nullptr;
    std::shared_ptr<FontFace> face;
    double fontHeight = 0;
    double dashOffset = 0;
  };

  std::uint8_t* data();
  const std::uint8_t* data() const;
  int stride() const;
  void markDirty();
  void init(int width, int height);
  void release() noexcept;
  void paintWith(cairo_pattern_t* source, bool strokeIt, bool preserve);
  void applyDash(std::span<const double> dashes);
  void applyMatrix(const cairo_matrix_t& m);  // in front of the transform, if it stays invertible

  int width_ = 0;
  int height_ = 0;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  cairo_pattern_t* fill_ = nullptr;
  cairo_pattern_t* stroke_ = nullptr;
  Color color_{};
  std::shared_ptr<FontFace> face_;
  double fontHeight_ = 13;
  double dashOffset_ = 0;
  std::vector<Saved> saved_;
};

}  // namespace tamrix::media
