/*
 * Runs each adjustment as a pass from a source view to a sink, where the canvas and image
 * functions write to a new raster and leave the source untouched until the pass is over. For
 * resize, fill and rotation, a function that sees only sizes and parameters settles the geometry
 * first, and the pass then relies on a sink of exactly that size. The in-place canvas functions
 * replace just the context, while the copying ones also carry over the recorded colours and font.
 * Row adjustments differ: they run the per-pixel passes over the caller's own rows.
 */
#include "tamrix/media/effect.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "tamrix/media/base/simd.hpp"
#include "tamrix/media/ops/resample.hpp"
#include "tamrix/media/ops/row_stages.hpp"

namespace tamrix::media {
namespace {

using detail::PixelSink;
using detail::PixelSource;
using detail::Straight;

struct Size {
  int w = 0, h = 0;
};

// A computed side length, kept within what a context can hold.
int side(double v) {
  // Written as a negation so that NaN also gives 0. The upper bound is tested before the
  // conversion, because converting a double too large for int is undefined.
  if (!(v > 0)) return 0;
  return v >= Context::kMaxSide ? Context::kMaxSide : int(v);
}

// The side missing from a resize, keeping the aspect ratio: max(1, floor(given * num / den + 0.5)).
int aspectSide(int given, int num, int den) {
  // A 300x200 source resized to width 100 gets 100 * 200 / 300 + 0.5 = 67.17, so height 67. The
  // lower bound keeps very long, thin pictures from losing a side altogether.
  return std::max(1, side(double(given) * double(num) / double(den) + 0.5));
}

// A side of 0 is derived from the other one; two zeros, a negative side or an empty source give
// 0x0. The limits are applied after the derivation, so a capped side no longer follows the aspect
// ratio.
Size resizeSize(int sw, int sh, int w, int h) {
  if (w < 0 || h < 0 || (w == 0 && h == 0) || sw <= 0 || sh <= 0) return {};
  if (w == 0) w = aspectSide(h, sw, sh);
  if (h == 0) h = aspectSide(w, sh, sw);
  return {std::min(w, int(Context::kMaxSide)), std::min(h, int(Context::kMaxSide))};
}

// Runs `pass(source, sink)` from the canvas image into a new context of w x h and puts the
// new context in place of the old one.
template <class Pass>
Context made(const Canvas& c, Size size, Pass&& pass) {
  Context next(size.w, size.h);
  {
    // The inner block ends the pixel access before the context is returned.
    auto px = next.writePixels();
    pass(detail::SourceOf(c.dc), detail::SinkOf(px));
  }
  return next;
}

// A canvas with the context `dc` and the recorded colours and font of `c`.
Canvas withContext(const Canvas& c, Context dc) {
  Canvas out(std::move(dc));
  out.bgColor = c.bgColor;
  out.lastColor = c.lastColor;
  out.lastFont = c.lastFont;
  return out;
}

// The same pass into a new straight image.
template <class Pass>
Image produce(const Image& img, Size size, Pass&& pass) {
  // The output is straight whatever the source's alpha mode; the sink carries the mode, so the
  // passes need no case for it.
  Image out(std::min(size.w, int(Context::kMaxSide)), std::min(size.h, int(Context::kMaxSide)), AlphaMode::Straight);
  pass(detail::SourceOf(img), detail::SinkOf(out));
  return out;
}

// ---- Fill ----------------------------------------------------------------------------------

struct FillPlan {
  // The default 0x0 means there is nothing to draw. Otherwise cropFirst decides which group of the
  // fields below is filled in.
  Size out;
  bool cropFirst = false;
  int cx = 0, cy = 0, cw = 0, ch = 0;  // the crop of the source (crop first)
  Size mid;                            // the resampled size (resample first)
  int ox = 0, oy = 0;                  // the crop of the resampled image (resample first)
};

// Chooses the centred part of the source that has the target's proportions. Filling 100x100 from
// 400x200 keeps the full height, cuts the width to 200 * 100 / 100 = 200 and starts at cx = (400 -
// 200) / 2 = 100.
FillPlan fillPlan(int sw, int sh, int w, int h) {
  FillPlan p;
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return p;
  w = std::min(w, int(Context::kMaxSide));
  h = std::min(h, int(Context::kMaxSide));
  p.out = {w, h};
  // True when the target is proportionally wider than the source: the width is then kept whole and
  // the height is cut, otherwise the reverse.
  const bool wider = double(w) / double(h) > double(sw) / double(sh);
  if (sw == w && sh == h) {
    p.cropFirst = true;
    p.cw = sw;
    p.ch = sh;
  } else if (sw >= 100 && sh >= 100) {
    p.cropFirst = true;
    p.cw = sw;
    p.ch = sh;
    if (wider) p.ch = std::min(sh, side(std::max(1.0, double(sw) * h / w) + 0.5));
    else p.cw = std::min(sw, side(std::max(1.0, double(sh) * w / h) + 0.5));
    p.cw = std::max(1, p.cw);
    p.ch = std::max(1, p.ch);
    p.cx = (sw - p.cw) / 2;
    p.cy = (sh - p.ch) / 2;
  } else {
    // With a source side under 100 the whole picture is scaled to cover the target and cut
    // afterwards. For 50x80 into 100x100, mid is 100x160 and oy is 30.
    p.mid = wider ? Size{w, aspectSide(w, sh, sw)} : Size{aspectSide(h, sw, sh), h};
    // Bounding the output by mid keeps ox and oy from going negative.
    p.out = {std::min(w, p.mid.w), std::min(h, p.mid.h)};
    p.ox = (p.mid.w - p.out.w) / 2;
    p.oy = (p.mid.h - p.out.h) / 2;
  }
  return p;
}

void fillPass(const FillPlan& p, const PixelSource& src, const PixelSink& dst) {
  if (p.out.w == 0 || p.out.h == 0) return;
  if (p.cropFirst) {
    detail::ResampleLanczos(src.crop(p.cx, p.cy, p.cw, p.ch), dst);
    return;
  }
  // Holds the whole scaled picture, not just the part that is kept: 10x90 filled to 100x100 needs
  // 100x900 here.
  Image mid(p.mid.w, p.mid.h, AlphaMode::Straight);
  detail::ResampleLanczos(src, detail::SinkOf(mid));
  detail::CopyPixels(detail::SourceOf(mid).crop(p.ox, p.oy, p.out.w, p.out.h), dst);
}

// ---- Rotate --------------------------------------------------------------------------------

struct RotatePlan {
  // Copy is also the result for whole turns and for angles that are not finite. The three fixed
  // turns move pixels without interpolation, and only Any uses the angle below.
  enum Kind { Copy, Turn90, Turn180, Turn270, Any } kind = Copy;
  double a = 0;  // radians
  Size out;
};

RotatePlan rotatePlan(int sw, int sh, double angle) {
  RotatePlan p;
  p.out = {sw, sh};
  if (!std::isfinite(angle)) return p;
  // Brings the angle into one turn, negative ones included: -90 - (-1) * 360 = 270.
  double deg = angle - std::floor(angle / 360) * 360;
  // A tiny negative angle rounds to exactly 360 in the line above, and this makes it 0 so that it
  // counts as a plain copy.
  if (deg >= 360) deg -= 360;
  if (deg == 0) return p;
  if (deg == 90 || deg == 270) {
    p.kind = deg == 90 ? RotatePlan::Turn90 : RotatePlan::Turn270;
    p.out = {sh, sw};
    return p;
  }
  if (deg == 180) {
    p.kind = RotatePlan::Turn180;
    return p;
  }
  p.kind = RotatePlan::Any;
  // An image without pixels stays empty (the size rule would make a few transparent pixels).
  if (sw <= 0 || sh <= 0) {
    p.out = {};
    return p;
  }
  p.a = deg * std::numbers::pi / 180;
  const double c = std::cos(p.a), s = std::sin(p.a);
  // The corners are pixel centres, from 0 to side - 1, which is why extent adds 1 to the spread to
  // get a pixel count.
  const double xs[2] = {0, double(sw - 1)}, ys[2] = {0, double(sh - 1)};
  constexpr double kInf = std::numeric_limits<double>::infinity();
  double minX = kInf, maxX = -kInf, minY = kInf, maxY = -kInf;
  for (double x : xs)
    for (double y : ys) {
      const double tx = x * c - y * s, ty = x * s + y * c;
      minX = std::min(minX, tx), maxX = std::max(maxX, tx);
      minY = std::min(minY, ty), maxY = std::max(maxY, ty);
    }
  auto extent = [](double spread) {
    double v = spread + 1;
    // A fraction above 0.1 earns one more pixel, a smaller one is dropped. At 45 degrees a 10x10
    // picture spreads 12.73, so 13.73 becomes 14.73 and the side 14; a 100x100 one spreads 140.007
    // and gets 141.
    if (v - std::floor(v) > 0.1) v += 1;
    return side(v);
  };
  p.out = {extent(maxX - minX), extent(maxY - minY)};
  if (p.out.w <= 0 || p.out.h <= 0) p.out = {};
  return p;
}

// Goes over the destination pixels and looks up the source for each, so no destination pixel is
// left unwritten. Offsets are taken from the picture centres, which makes the rotation turn about
// the middle.
void rotateAny(const RotatePlan& p, const PixelSource& src, const PixelSink& dst) {
  const double c = std::cos(p.a), s = std::sin(p.a);
  // Centres are in pixel index units: width 5 gives 2, the middle pixel, and width 4 gives 1.5,
  // halfway between pixels 1 and 2.
  const double cx = dst.width / 2.0 - 0.5, cy = dst.height / 2.0 - 0.5;
  // The column products are the same for every row, so they are computed once and only read by the
  // workers.
  std::vector<double> dxc(std::size_t(dst.width)), dxs(std::size_t(dst.width));
  for (int X = 0; X < dst.width; ++X) {
    dxc[std::size_t(X)] = (X - cx) * c;
    dxs[std::size_t(X)] = (X - cx) * s;
  }
  detail::simd::RotateRow row{src.data,
                              src.stride,
                              src.width,
                              src.height,
                              src.premultiplied,
                              dxc.data(),
                              dxs.data(),
                              0,
                              0,
                              src.width / 2.0 - 0.5,
                              src.height / 2.0 - 0.5,
                              dst.width};
  // When the channel orders match and alpha is byte 3, rows can be rotated straight into the sink.
  // Otherwise they go through a temporary row that has the source's colour order and alpha in byte
  // 3.
  const bool sameOrder = src.r == dst.r && src.g == dst.g && src.b == dst.b && dst.a == 3;
  detail::ParallelFor(dst.height, std::size_t(dst.width) * std::size_t(dst.height) * 4, [&](int Y0, int Y1) {
    // Each worker needs its own copy, because dys and dyc change with every row.
    detail::simd::RotateRow r = row;
    std::vector<std::uint8_t> tmp(sameOrder ? 0 : std::size_t(dst.width) * 4);
    for (int Y = Y0; Y < Y1; ++Y) {
      r.dys = (Y - cy) * s;
      r.dyc = (Y - cy) * c;
      std::uint8_t* out = dst.row(Y);
      if (sameOrder) {
        detail::simd::Rotate(r, out);
        // The rotated row holds straight colours, so a premultiplied sink needs this extra step;
        // WriteStraight takes the sink itself in the other branch.
        if (dst.premultiplied) detail::simd::Premultiply(out, dst.width);
        continue;
      }
      detail::simd::Rotate(r, tmp.data());
      for (int X = 0; X < dst.width; ++X) {
        const std::uint8_t* q = tmp.data() + std::size_t(X) * 4;
        detail::WriteStraight(dst, out, X, Straight{q[src.r], q[src.g], q[src.b], q[3]});
      }
    }
  });
}

void rotatePass(const RotatePlan& p, const PixelSource& src, const PixelSink& dst) {
  const int W = src.width, H = src.height;
  switch (p.kind) {
    case RotatePlan::Copy: return detail::CopyPixels(src, dst);
    case RotatePlan::Any: return rotateAny(p, src, dst);
    default: break;
  }
  // Handles the three fixed turns. The source coordinates stay in range only because rotatePlan
  // swapped the sides for quarter turns, so that Y runs below W and X below H.
  detail::ParallelFor(dst.height, std::size_t(dst.width) * std::size_t(dst.height), [&](int Y0, int Y1) {
    for (int Y = Y0; Y < Y1; ++Y) {
      std::uint8_t* out = dst.row(Y);
      for (int X = 0; X < dst.width; ++X) {
        int x = 0, y = 0;
        if (p.kind == RotatePlan::Turn90) {
          // A counterclockwise quarter turn: the first output pixel comes from the source's top
          // right corner. With W = 3 and H = 2, output (0, 0) reads (2, 0) and output (1, 2) reads
          // (0, 1).
          x = W - 1 - Y, y = X;
        } else if (p.kind == RotatePlan::Turn180) {
          x = W - 1 - X, y = H - 1 - Y;
        } else {
          x = Y, y = H - 1 - X;
        }
        detail::WriteStraight(dst, out, X, detail::ReadStraight(src, src.row(y), x));
      }
    }
  });
}

// ---- Blur ----------------------------------------------------------------------------------

void blurPass(double sigma, const PixelSource& src, const PixelSink& dst) {
  // The negated test sends NaN, zero and negative sigmas to a plain copy, as there is no usable
  // Gaussian for them.
  if (!(sigma > 0) || !std::isfinite(sigma) || src.width == 0 || src.height == 0) return detail::CopyPixels(src, dst);
  const auto wx = detail::GaussianWeights(src.width, sigma);
  const auto wy = detail::GaussianWeights(src.height, sigma);
  detail::Separable(src, &wx, &wy, dst);
}

// ---- Per-pixel maps ------------------------------------------------------------------------

template <class F>
void mapPass(const PixelSource& src, const PixelSink& dst, F&& f) {
  // The loop bounds come from the source, so the sink must have the same size. Each pixel is read
  // before it is written and depends on no other, which lets both views cover the same memory. The
  // function may run on several threads at once and must not change shared state.
  detail::ParallelFor(src.height, std::size_t(src.width) * std::size_t(src.height), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* in = src.row(y);
      std::uint8_t* out = dst.row(y);
      for (int x = 0; x < src.width; ++x) detail::WriteStraight(dst, out, x, f(detail::ReadStraight(src, in, x)));
    }
  });
}

using Table = std::array<std::uint8_t, 256>;

void tablePass(const Table& t, const PixelSource& src, const PixelSink& dst) {
  mapPass(src, dst, [&t](Straight v) { return Straight{t[v.r], t[v.g], t[v.b], v.a}; });
}

double limitPercent(double percent) {
  // NaN needs its own test since std::clamp would hand it back; as 0 it means no change.
  if (std::isnan(percent)) return 0;
  return std::clamp(percent, -100.0, 100.0);
}

// Shifts every level by the same amount: 20 percent adds 51, so level 100 becomes 151.
Table brightnessTable(double percent) {
  percent = limitPercent(percent);
  Table t{};
  for (int i = 0; i < 256; ++i) t[std::size_t(i)] = detail::MakeByte(i + 255 * percent / 100);
  return t;
}

// Scales each level's distance from mid-grey. At -50 the factor is 0.5 and level 255 goes to
// 191.25 before conversion; at 50 the distance is divided by 0.5, so level 153 goes to 178.5. At
// -100 all levels meet at 127.5.
Table contrastTable(double percent) {
  percent = limitPercent(percent);
  const double v = (100 + percent) / 100;
  Table t{};
  for (int i = 0; i < 256; ++i) {
    const double x = i / 255.0 - 0.5;
    if (v <= 1) t[std::size_t(i)] = detail::MakeByte((x * v + 0.5) * 255);
    else if (v < 2) t[std::size_t(i)] = detail::MakeByte((x / (2 - v) + 0.5) * 255);
    else t[std::size_t(i)] = i >= 128 ? 255 : 0;
  }
  return t;
}

// ---- The adjustments: each a context made from an unchanged canvas ------------------------

Context resized(const Canvas& c, int w, int h) {
  const Size size = resizeSize(c.Width(), c.Height(), w, h);
  return made(c, size, [](const PixelSource& s, const PixelSink& d) { detail::ResampleLanczos(s, d); });
}

Context filled(const Canvas& c, int w, int h) {
  const FillPlan p = fillPlan(c.Width(), c.Height(), w, h);
  return made(c, p.out, [&p](const PixelSource& s, const PixelSink& d) { fillPass(p, s, d); });
}

Context rotated(const Canvas& c, double angle) {
  const RotatePlan p = rotatePlan(c.Width(), c.Height(), angle);
  return made(c, p.out, [&p](const PixelSource& s, const PixelSink& d) { rotatePass(p, s, d); });
}

Context blurred(const Canvas& c, double sigma) {
  return made(c, {c.Width(), c.Height()}, [sigma](const PixelSource& s, const PixelSink& d) { blurPass(sigma, s, d); });
}

Context grayscaled(const Canvas& c) {
  return made(c, {c.Width(), c.Height()}, [](const PixelSource& s, const PixelSink& d) {
    mapPass(s, d, [](Straight v) {
      const std::uint8_t y = detail::Luma(v.r, v.g, v.b);
      return Straight{y, y, y, v.a};
    });
  });
}

// The table is held by reference, which is enough because made runs the pass before it returns.
Context tabled(const Canvas& c, const Table& t) {
  return made(c, {c.Width(), c.Height()}, [&t](const PixelSource& s, const PixelSink& d) { tablePass(t, s, d); });
}

}  // namespace

// The new context is finished before the assignment replaces the old one, so the pass never reads
// pixels it has already written.
void Resize(Canvas& c, int w, int h) { c.dc = resized(c, w, h); }
void Fill(Canvas& c, int w, int h) { c.dc = filled(c, w, h); }
void Rotate(Canvas& c, double angle) { c.dc = rotated(c, angle); }
void Blur(Canvas& c, double sigma) { c.dc = blurred(c, sigma); }
void Grayscale(Canvas& c) { c.dc = grayscaled(c); }
void AdjustBrightness(Canvas& c, double percent) { c.dc = tabled(c, brightnessTable(percent)); }
void AdjustContrast(Canvas& c, double percent) { c.dc = tabled(c, contrastTable(percent)); }

Canvas Resized(const Canvas& c, int w, int h) { return withContext(c, resized(c, w, h)); }
Canvas Filled(const Canvas& c, int w, int h) { return withContext(c, filled(c, w, h)); }
Canvas Rotated(const Canvas& c, double angle) { return withContext(c, rotated(c, angle)); }
Canvas Blurred(const Canvas& c, double sigma) { return withContext(c, blurred(c, sigma)); }
Canvas Grayscaled(const Canvas& c) { return withContext(c, grayscaled(c)); }
Canvas Brightened(const Canvas& c, double percent) { return withContext(c, tabled(c, brightnessTable(percent))); }
Canvas Contrasted(const Canvas& c, double percent) { return withContext(c, tabled(c, contrastTable(percent))); }

namespace detail {

// Works in place, which mapPass allows, and treats pixels independently, so a picture may be
// handed over in bands. The order matters: with brightness 20 and contrast 50, level 102 becomes
// 153 and then about 178, while contrast first would end near 128.
void AdjustRows(const RowAdjustments& adj, const PixelSink& rows) {
  const PixelSource in{rows.data, rows.stride, rows.width, rows.height,       rows.r,
                       rows.g,    rows.b,      rows.a,     rows.premultiplied};
  if (adj.grayscale) {
    mapPass(in, rows, [](Straight v) {
      const std::uint8_t y = detail::Luma(v.r, v.g, v.b);
      return Straight{y, y, y, v.a};
    });
  }
  if (adj.brightness != 0) tablePass(brightnessTable(adj.brightness), in, rows);
  if (adj.contrast != 0) tablePass(contrastTable(adj.contrast), in, rows);
}

// Offers the crop to callers that cut the source before resampling it. The result is empty when
// the plan resamples first or has nothing to draw; 400x200 into 100x100 gives a 200x200 crop at
// (100, 0).
FillCrop FillCropOf(int sw, int sh, int w, int h) {
  const FillPlan p = fillPlan(sw, sh, w, h);
  if (!p.cropFirst || p.out.w == 0 || p.out.h == 0) return {};
  return {true, p.cx, p.cy, p.cw, p.ch, p.out.w, p.out.h};
}

}  // namespace detail

Image ResizeImage(const Image& img, int w, int h) {
  return produce(img, resizeSize(img.width, img.height, w, h),
                 [](const PixelSource& s, const PixelSink& d) { detail::ResampleLanczos(s, d); });
}

// The plan is computed once and gives both the output size and the crop, so the two cannot
// disagree.
Image FillImage(const Image& img, int w, int h) {
  const FillPlan p = fillPlan(img.width, img.height, w, h);
  return produce(img, p.out, [&p](const PixelSource& s, const PixelSink& d) { fillPass(p, s, d); });
}

Image BlurImage(const Image& img, double sigma) {
  return produce(img, {img.width, img.height},
                 [sigma](const PixelSource& s, const PixelSink& d) { blurPass(sigma, s, d); });
}

}  // namespace tamrix::media
