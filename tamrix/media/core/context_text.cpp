// The drawing context's text: the font face, drawing strings (glyph masks on whole pixels
// blended by pixman directly, others through cairo, tile by tile when the transform rotates or
// skews them) and measuring them.
#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

bool meets(const IntRect& a, const IntRect& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

// A canvas tile: its device pixels and the user-space pixels that can reach them.
struct TextTile {
  int x0, y0, x1, y1;
  IntRect clip;
};

// The device path and current point of a cairo context, set aside the first time keep is
// called (a tile clip is made of a path) and put back, down to a final move, when this goes.
// They are kept in device space, where they are held exactly; `m` is the user transform.
class KeptPath {
 public:
  KeptPath(cairo_t* cr, const cairo_matrix_t& m) : cr_(cr), m_(m) {}
  KeptPath(const KeptPath&) = delete;
  KeptPath& operator=(const KeptPath&) = delete;
  ~KeptPath() {
    if (!path_) return;
    cairo_identity_matrix(cr_);
    cairo_new_path(cr_);
    if (path_->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr_, path_);
    double nx = 0, ny = 0;
    if (cairo_has_current_point(cr_)) cairo_get_current_point(cr_, &nx, &ny);
    if (hadPoint_ && (!cairo_has_current_point(cr_) || nx != pointX_ || ny != pointY_)) {
      cairo_move_to(cr_, pointX_, pointY_);  // a path that ended in a move
    }
    cairo_set_matrix(cr_, &m_);
    cairo_path_destroy(path_);
  }

  void keep() {
    if (path_) return;
    cairo_identity_matrix(cr_);
    hadPoint_ = cairo_has_current_point(cr_) != 0;
    if (hadPoint_) cairo_get_current_point(cr_, &pointX_, &pointY_);
    path_ = cairo_copy_path(cr_);
    cairo_set_matrix(cr_, &m_);
  }

 private:
  cairo_t* cr_;
  const cairo_matrix_t& m_;
  cairo_path_t* path_ = nullptr;
  bool hadPoint_ = false;
  double pointX_ = 0, pointY_ = 0;
};

// The part of a glyph's mask that meets its dr, clipped to the mask: mask pixels from (mx, my),
// w x h of them, landing at destination pixel (dx, dy). Empty when w or h is not positive.
struct MaskPart {
  int mx, my, w, h, dx, dy;
};

MaskPart maskPart(const GlyphImage& g) {
  const int mx0 = std::max(g.maskp.x, 0), my0 = std::max(g.maskp.y, 0);
  const int w = std::min(g.dr.width(), g.mask.width - g.maskp.x) - (mx0 - g.maskp.x);
  const int h = std::min(g.dr.height(), g.mask.height - g.maskp.y) - (my0 - g.maskp.y);
  return MaskPart{mx0, my0, w, h, g.dr.x0 + (mx0 - g.maskp.x), g.dr.y0 + (my0 - g.maskp.y)};
}

// Copies the mask part into the A8 surface `ms` of its size.
void copyMask(cairo_surface_t* ms, const AlphaMask& mask, const MaskPart& part) {
  cairo_surface_flush(ms);
  std::uint8_t* base = cairo_image_surface_get_data(ms);
  const int st = cairo_image_surface_get_stride(ms);
  for (int row = 0; row < part.h; ++row) {
    std::memcpy(base + std::size_t(row) * st,
                mask.pix.data() + std::size_t(part.my + row) * std::size_t(mask.width) + std::size_t(part.mx),
                std::size_t(part.w));
  }
  cairo_surface_mark_dirty(ms);
}

// A8 surfaces for glyph masks, one of each size, each with a pattern over it, that a thread
// keeps for its later glyphs: making a cairo surface or pattern goes through process-wide
// atomic counters and pools of cairo that threads drawing text at once would contend for on
// every glyph. A mask is always drawn from a surface of exactly its size, so the pixels are
// those of a fresh surface. Small masks only, and a bounded number of pixels a thread.
class MaskSurfaces {
 public:
  struct Entry {
    cairo_surface_t* surface = nullptr;
    cairo_pattern_t* pattern = nullptr;
  };

  static MaskSurfaces& mine() {
    thread_local MaskSurfaces kept;
    return kept;
  }
  ~MaskSurfaces() { clear(); }

  // A surface and pattern for a w x h mask, kept by this thread when small enough; else
  // made for this mask alone (`owned`, for release()).
  Entry take(int w, int h, bool& owned) {
    const std::int64_t area = std::int64_t(w) * h;
    owned = area > kMaxArea;
    if (!owned) {
      const std::uint64_t key = std::uint64_t(std::uint32_t(w)) << 32 | std::uint32_t(h);
      if (auto it = kept_.find(key); it != kept_.end()) return it->second;
      if (pixels_ + area > kMaxPixels) clear();
      const Entry e = make(w, h);
      if (!e.pattern) {
        owned = true;  // released by the caller
        return e;
      }
      kept_.emplace(key, e);
      pixels_ += area;
      return e;
    }
    return make(w, h);
  }
  static void release(const Entry& e, bool owned) {
    if (!owned) return;
    if (e.pattern) cairo_pattern_destroy(e.pattern);
    if (e.surface) cairo_surface_destroy(e.surface);
  }

 private:
  static constexpr std::int64_t kMaxArea = std::int64_t(1) << 14, kMaxPixels = std::int64_t(1) << 20;

  static Entry make(int w, int h) {
    Entry e;
    e.surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    if (cairo_surface_status(e.surface) == CAIRO_STATUS_SUCCESS)
      e.pattern = cairo_pattern_create_for_surface(e.surface);
    return e;
  }
  void clear() {
    for (auto& [key, e] : kept_) release(e, true);
    kept_.clear();
    pixels_ = 0;
  }

  std::unordered_map<std::uint64_t, Entry> kept_;
  std::int64_t pixels_ = 0;
};

// The canvas of one string's drawing as a pixman image, over which masks that land on whole
// pixels are blended without a cairo call: every cairo drawing call takes clip objects from a
// process-wide pool, and marking a surface dirty draws from a process-wide counter, which threads
// drawing text at once contend for. The blend is the one cairo makes for such a mask: the fill
// colour over the canvas through the mask, on the pixels where the mask lies. Made at the first
// such glyph; cairo is told of the written pixels before it draws on the canvas again.
class DirectCanvas {
 public:
  DirectCanvas(cairo_t* cr, cairo_pattern_t* fill) : cr_(cr), surface_(cairo_get_target(cr)), fill_(fill) {}
  DirectCanvas(const DirectCanvas&) = delete;
  DirectCanvas& operator=(const DirectCanvas&) = delete;
  ~DirectCanvas() {
    handBack();
    if (mask_) pixman_image_unref(mask_);
    if (colour_) pixman_image_unref(colour_);
    if (canvas_) pixman_image_unref(canvas_);
  }

  // Blends the mask part whose top-left corner lands on device pixel (x, y). False, with
  // nothing drawn, where cairo would blend it some other way (a single pixel sampled, a
  // position pixman cannot offset) or the canvas has no pixels to write.
  bool blend(const AlphaMask& mask, const MaskPart& part, double x, double y);
  // Tells cairo of the pixels written since the last call, before it draws on the canvas.
  void handBack() {
    if (!written_) return;
    cairo_surface_mark_dirty(surface_);
    written_ = false;
  }

 private:
  bool ready();
  pixman_image_t* maskImage(const AlphaMask& mask, const MaskPart& part);

  cairo_t* cr_;
  cairo_surface_t* surface_;
  cairo_pattern_t* fill_;
  pixman_image_t* canvas_ = nullptr;
  pixman_image_t* colour_ = nullptr;
  pixman_image_t* mask_ = nullptr;  // the last mask image, kept for a mask of its size
  int maskW_ = 0, maskH_ = 0;
  bool failed_ = false, written_ = false;
};

// cairo's 16-bit channel value for a colour channel in [0, 1].
std::uint16_t channelShort(double v) {
  std::uint32_t i = std::uint32_t(v * 65536);
  i -= i >> 16;
  return std::uint16_t(i);
}

// The canvas and fill images, made once; false when the canvas has no pixels, the fill is not
// a colour or the cairo context is out of service (and so draws nothing).
bool DirectCanvas::ready() {
  if (canvas_) return true;
  if (failed_) return false;
  double r = 0, g = 0, b = 0, a = 0;
  cairo_surface_flush(surface_);
  std::uint8_t* data = cairo_image_surface_get_data(surface_);
  const int w = cairo_image_surface_get_width(surface_), h = cairo_image_surface_get_height(surface_);
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS || !data || w <= 0 || h <= 0 ||
      cairo_image_surface_get_format(surface_) != CAIRO_FORMAT_ARGB32 ||
      cairo_pattern_get_rgba(fill_, &r, &g, &b, &a) != CAIRO_STATUS_SUCCESS) {
    failed_ = true;
    return false;
  }
  // cairo keeps the colour premultiplied in 16-bit channels.
  const pixman_color_t c{channelShort(r * a), channelShort(g * a), channelShort(b * a), channelShort(a)};
  colour_ = pixman_image_create_solid_fill(&c);
  canvas_ = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, reinterpret_cast<std::uint32_t*>(data),
                                     cairo_image_surface_get_stride(surface_));
  if (!colour_ || !canvas_) {
    failed_ = true;
    return false;
  }
  return true;
}

// An A8 image of exactly the part's size holding the part's pixels.
pixman_image_t* DirectCanvas::maskImage(const AlphaMask& mask, const MaskPart& part) {
  if (!mask_ || maskW_ != part.w || maskH_ != part.h) {
    if (mask_) pixman_image_unref(mask_);
    mask_ = pixman_image_create_bits(PIXMAN_a8, part.w, part.h, nullptr, 0);
    maskW_ = part.w, maskH_ = part.h;
    if (!mask_) return nullptr;
  }
  auto* base = reinterpret_cast<std::uint8_t*>(pixman_image_get_data(mask_));
  const int st = pixman_image_get_stride(mask_);
  for (int row = 0; row < part.h; ++row) {
    std::memcpy(base + std::size_t(row) * std::size_t(st),
                mask.pix.data() + std::size_t(part.my + row) * std::size_t(mask.width) + std::size_t(part.mx),
                std::size_t(part.w));
  }
  return mask_;
}

bool DirectCanvas::blend(const AlphaMask& mask, const MaskPart& part, double x, double y) {
  // Offsets beyond this are not whole-pixel moves to pixman.
  constexpr double kMaxOffset = 32767;
  if (!(std::fabs(x) <= kMaxOffset && std::fabs(y) <= kMaxOffset)) return false;
  if (!ready()) return false;
  const int ox = int(x), oy = int(y);
  const int w = pixman_image_get_width(canvas_), h = pixman_image_get_height(canvas_);
  const int x0 = std::max(ox, 0), y0 = std::max(oy, 0);
  const int x1 = std::min(ox + part.w, w), y1 = std::min(oy + part.h, h);
  if (x0 >= x1 || y0 >= y1) return true;  // nothing of it on the canvas
  if (x1 - x0 == 1 && y1 - y0 == 1) return false;  // cairo blends one sampled pixel as a colour
  pixman_image_t* m = maskImage(mask, part);
  if (!m) return false;
  pixman_image_composite32(PIXMAN_OP_OVER, colour_, m, canvas_, 0, 0, x0 - ox, y0 - oy, x0, y0, x1 - x0, y1 - y0);
  written_ = true;
  return true;
}

// Draws a string glyph by glyph with the face and fill of one cairo context, whose user
// transform is `m` (its inverse `inv`) on a width x height canvas. Large glyphs under a rotating
// or skewing transform are drawn tile by tile.
class StringDrawer {
 public:
  StringDrawer(cairo_t* cr, cairo_pattern_t* fill, FontFace& face, const cairo_matrix_t& m, const cairo_matrix_t& inv,
               int width, int height)
      : cr_(cr), fill_(fill), face_(face), m_(m), inv_(inv), width_(width), height_(height),
        canvas_{0, 0, width, height, userClip(inv, 0, 0, width, height)},
        // Tiles only pay off where a rotated or skewed canvas is larger than one of them.
        mayTile_(!(m.xy == 0 && m.yx == 0) && (width > kTextTile || height > kTextTile)), kept_(cr, m),
        direct_(cr, fill) {}

  // Draws glyph c with its origin at `at`; the face's answer for it (ok clear when the face
  // lacks it) and its advance.
  GlyphAdvanceResult glyph(FixedPoint at, char32_t c) {
    IntRect box{};
    if (!inPieces(at, c, box)) {
      const GlyphImage g = face_.GlyphClipped(at, c, canvas_.clip);
      if (g.ok) paint(g, nullptr);
      return {g.advance, g.ok};
    }
    return glyphInTiles(at, c, box);
  }

 private:
  bool inPieces(FixedPoint at, char32_t c, IntRect& box);
  GlyphAdvanceResult glyphInTiles(FixedPoint at, char32_t c, const IntRect& box);
  const std::vector<TextTile>& tiles();
  void paint(const GlyphImage& g, const TextTile* tile);

  cairo_t* cr_;
  cairo_pattern_t* fill_;
  FontFace& face_;
  const cairo_matrix_t& m_;
  const cairo_matrix_t& inv_;
  int width_, height_;
  const TextTile canvas_;
  const bool mayTile_;
  std::vector<TextTile> tiles_;  // made when first needed
  KeptPath kept_;
  DirectCanvas direct_;
};

// Whether glyph c at `at` is drawn tile by tile, and then in `box` the glyph's user-space
// pixels (widened by a pixel for the sub-pixel origin) that can reach the canvas.
bool StringDrawer::inPieces(FixedPoint at, char32_t c, IntRect& box) {
  if (!mayTile_) return false;
  const GlyphBoundsResult b = face_.GlyphBounds(c);
  if (!b.ok) return false;
  auto px = [](std::int64_t v) { return std::clamp<std::int64_t>(v, -(1 << 30), 1 << 30); };
  const IntRect& clip = canvas_.clip;
  const std::int64_t bx0 = std::max<std::int64_t>(px(((std::int64_t(at.x) + b.bounds.min.x) >> 6) - 1), clip.x0);
  const std::int64_t by0 = std::max<std::int64_t>(px(((std::int64_t(at.y) + b.bounds.min.y) >> 6) - 1), clip.y0);
  const std::int64_t bx1 = std::min<std::int64_t>(px(((std::int64_t(at.x) + b.bounds.max.x + 63) >> 6) + 1), clip.x1);
  const std::int64_t by1 = std::min<std::int64_t>(px(((std::int64_t(at.y) + b.bounds.max.y + 63) >> 6) + 1), clip.y1);
  box = IntRect{int(bx0), int(by0), int(bx1), int(by1)};
  return bx0 < bx1 && by0 < by1 && (bx1 - bx0) * (by1 - by0) > kOnePiece;
}

// Draws glyph c, whose reachable pixels are `box`, one tile at a time: each tile the box meets
// from the part of the glyph that can land on it.
GlyphAdvanceResult StringDrawer::glyphInTiles(FixedPoint at, char32_t c, const IntRect& box) {
  std::optional<GlyphAdvanceResult> first;  // the first reply decides whether the face has the glyph
  for (const TextTile& tile : tiles()) {
    if (!meets(box, tile.clip)) continue;
    const GlyphImage part = face_.GlyphClipped(at, c, tile.clip);
    if (!first) {
      first = GlyphAdvanceResult{part.advance, part.ok};
      if (!part.ok) break;
    }
    paint(part, &tile);
  }
  if (first) return *first;
  const GlyphImage g = face_.GlyphClipped(at, c, canvas_.clip);  // no tile met the box: only asked
  return {g.advance, g.ok};
}

const std::vector<TextTile>& StringDrawer::tiles() {
  if (!tiles_.empty()) return tiles_;
  for (int ty = 0; ty < height_; ty += kTextTile) {
    for (int tx = 0; tx < width_; tx += kTextTile) {
      const int tx1 = std::min(width_, tx + kTextTile), ty1 = std::min(height_, ty + kTextTile);
      tiles_.push_back(TextTile{tx, ty, tx1, ty1, userClip(inv_, tx, ty, tx1, ty1)});
    }
  }
  return tiles_;
}

// Blends the reply's mask over the canvas (within the tile, if one is given).
void StringDrawer::paint(const GlyphImage& g, const TextTile* tile) {
  const MaskPart part = maskPart(g);
  if (part.w <= 0 || part.h <= 0) return;
  const bool whole = detail::WholePixelShift(m_, part.dx, part.dy);
  if (whole && !tile && direct_.blend(g.mask, part, m_.x0 + part.dx, m_.y0 + part.dy)) return;
  direct_.handBack();
  bool owned = false;
  const MaskSurfaces::Entry scratch = MaskSurfaces::mine().take(part.w, part.h, owned);
  if (scratch.pattern) {
    cairo_surface_t* ms = scratch.surface;
    copyMask(ms, g.mask, part);
    cairo_pattern_t* mp = scratch.pattern;
    cairo_matrix_t pm;
    cairo_matrix_init_translate(&pm, -part.dx, -part.dy);
    cairo_pattern_set_matrix(mp, &pm);
    cairo_pattern_set_filter(mp, whole ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    cairo_set_source(cr_, fill_);
    if (tile) {
      // A whole-pixel device rectangle: every canvas pixel is blended by exactly one tile.
      kept_.keep();
      cairo_save(cr_);
      cairo_identity_matrix(cr_);
      cairo_new_path(cr_);
      cairo_rectangle(cr_, tile->x0, tile->y0, tile->x1 - tile->x0, tile->y1 - tile->y0);
      cairo_clip(cr_);
      cairo_set_matrix(cr_, &m_);
      cairo_mask(cr_, mp);
      cairo_restore(cr_);
    } else {
      cairo_mask(cr_, mp);
    }
  }
  MaskSurfaces::release(scratch, owned);
}

}  // namespace

void Context::drawString(std::u32string_view text, double x, double y) {
  constexpr double kLimit = 2147483647.0 / 64;  // 26.6 range
  if (!finite(x) || !finite(y) || std::fabs(x) >= kLimit || std::fabs(y) >= kLimit || !face_) return;
  FixedPoint dot{Fixed(std::lround(x * 64)), Fixed(std::lround(y * 64))};
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  cairo_matrix_t inv = m;
  if (cairo_matrix_invert(&inv) != CAIRO_STATUS_SUCCESS) return;  // never kept by applyMatrix

  StringDrawer drawer(cr_, fill_, *face_, m, inv, width_, height_);
  char32_t prev = 0;
  bool havePrev = false;
  for (char32_t c : text) {
    FixedPoint at = dot;
    if (havePrev) at.x += face_->Kern(prev, c);
    const GlyphAdvanceResult g = drawer.glyph(at, c);
    if (!g.ok) continue;  // the face lacks it: skipped
    dot = at;
    dot.x += g.advance;
    prev = c;
    havePrev = true;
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
