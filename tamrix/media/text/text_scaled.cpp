// The scaled face: a FreeType font at one size, and the font it draws from.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H
#include FT_SIZES_H
#include FT_BITMAP_H

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "tamrix/media/text.hpp"
#include "tamrix/media/text/font.hpp"

namespace tamrix::media {

namespace detail {

std::shared_ptr<FtLibrary> ftLibrary() {
  static const std::shared_ptr<FtLibrary> lib = std::make_shared<FtLibrary>();
  return lib;
}

}  // namespace detail

ScaledFace::ScaledFace(std::shared_ptr<detail::ParsedFont> font, Fixed scale) : font_(std::move(font)), scale_(scale) {
  if (!font_) return;
  FT_Face face = font_->acquire();
  if (!face) return;
  FT_Size size = nullptr;
  if (FT_New_Size(face, &size) != 0) {
    font_->release(face);
    return;
  }
  if (FT_Activate_Size(size) != 0 || FT_Set_Char_Size(face, 0, std::max<FT_F26Dot6>(scale, 1), 72, 72) != 0) {
    FT_Done_Size(size);
    font_->release(face);
    return;
  }
  face_ = face;
  size_ = size;
  if (FT_IS_SCALABLE(face)) {
    const FT_Fixed ys = face->size->metrics.y_scale;
    metrics_.Height = Fixed(FT_MulFix(face->height, ys));
    metrics_.Ascent = Fixed(FT_MulFix(face->ascender, ys));
    metrics_.Descent = Fixed(-FT_MulFix(face->descender, ys));
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        os2 && os2->version >= 2 && os2->version != 0xFFFF) {
      metrics_.XHeight = Fixed(FT_MulFix(os2->sxHeight, ys));
      metrics_.CapHeight = Fixed(FT_MulFix(os2->sCapHeight, ys));
    }
  } else {
    metrics_.Height = Fixed(face->size->metrics.height);
    metrics_.Ascent = Fixed(face->size->metrics.ascender);
    metrics_.Descent = Fixed(-face->size->metrics.descender);
  }
  metrics_.CaretSlope = IntPoint{0, 1};
  if (auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
      hhea && hhea->caret_Slope_Rise != 0) {
    metrics_.CaretSlope = IntPoint{hhea->caret_Slope_Run, hhea->caret_Slope_Rise};
  }
}

ScaledFace::~ScaledFace() { (void)Close(); }

Result<void> ScaledFace::Close() {
  std::lock_guard lock(mu_);
  if (size_) {
    FT_Done_Size(size_);
    size_ = nullptr;
    font_->release(face_);
    face_ = nullptr;
  }
  return {};
}

namespace {

FT_Int32 loadFlags(FT_Face face) {
  return FT_IS_SCALABLE(face) ? FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP : FT_LOAD_DEFAULT;
}

// The unhinted advance of glyph `idx` in 26.6.
Fixed advanceOf(FT_Face face, FT_UInt idx) {
  FT_Fixed adv = 0;
  if (FT_IS_SCALABLE(face)) {
    if (FT_Get_Advance(face, idx, FT_LOAD_NO_HINTING, &adv) != 0) return 0;
    return Fixed((adv + 512) >> 10);  // 16.16 to 26.6
  }
  if (FT_Get_Advance(face, idx, FT_LOAD_DEFAULT, &adv) != 0) return 0;
  return Fixed(adv);
}

// Copies the rendered bitmap of the glyph slot into `mask`.
void copyBitmap(const FT_Bitmap& bm, AlphaMask& mask) {
  mask.width = int(bm.width);
  mask.height = int(bm.rows);
  mask.pix.assign(std::size_t(mask.width) * std::size_t(mask.height), 0);
  for (int y = 0; y < mask.height; ++y) {
    const unsigned char* src = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
    std::uint8_t* dst = mask.pix.data() + std::size_t(y) * std::size_t(mask.width);
    switch (bm.pixel_mode) {
      case FT_PIXEL_MODE_MONO:
        for (int x = 0; x < mask.width; ++x) dst[x] = (src[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
        break;
      case FT_PIXEL_MODE_GRAY:
        if (bm.num_grays == 256) {
          std::memcpy(dst, src, std::size_t(mask.width));
        } else {
          const unsigned top = bm.num_grays > 1 ? bm.num_grays - 1 : 1;
          for (int x = 0; x < mask.width; ++x) dst[x] = std::uint8_t(std::min(255u, src[x] * 255u / top));
        }
        break;
      case FT_PIXEL_MODE_BGRA:
        for (int x = 0; x < mask.width; ++x) dst[x] = src[4 * x + 3];
        break;
      default: break;  // other modes are not produced by the normal renderer
    }
  }
}

}  // namespace

// The largest glyph bitmap the renderer makes, in pixels either way from the origin; the
// clipped path refuses the same glyphs as the whole one.
constexpr FT_Pos kMaxGlyphPixels = 0x7FFF;
// Glyphs whose outlines overlap are rendered whole (the renderer treats them specially) and
// then cut, unless their bitmap would exceed this many pixels.
constexpr std::int64_t kMaxWholeOverlapArea = std::int64_t(1) << 24;
// Pixels rendered beyond each cut edge of a clipped glyph and then dropped.
constexpr std::int64_t kCutGuard = 16;
// Glyphs are cut only when that spares at least this many pixels; smaller ones are rendered
// whole (and then cut), exactly as Glyph renders them.
constexpr std::int64_t kMinCutSaving = std::int64_t(1) << 14;

GlyphImage ScaledFace::Glyph(FixedPoint dot, char32_t r) { return render(dot, r, nullptr); }

GlyphImage ScaledFace::GlyphClipped(FixedPoint dot, char32_t r, const IntRect& clip) { return render(dot, r, &clip); }

namespace {

// A glyph outline's pixels: its control box rounded out to whole pixels, relative to the
// origin's pixel, with y upwards.
struct PixelBox {
  FT_Pos left, right, bottom, top;

  // True when the renderer refuses the glyph as too large.
  bool tooLarge() const {
    return left < -kMaxGlyphPixels - 1 || right > kMaxGlyphPixels || bottom < -kMaxGlyphPixels - 1 ||
           top > kMaxGlyphPixels;
  }
};

PixelBox pixelBox(const FT_Outline& outline) {
  FT_BBox box;
  FT_Outline_Get_CBox(&outline, &box);
  return PixelBox{box.xMin >> 6, (box.xMax + 63) >> 6, box.yMin >> 6, (box.yMax + 63) >> 6};
}

// How an outline glyph is rendered for a clip, and the destination pixels [x0, x1) x [y0, y1)
// of the glyph inside the clip.
struct ClipPlan {
  enum Kind {
    kMissed,    // no pixel inside: not rendered
    kWhole,     // rendered whole, as Glyph renders it
    kWholeCut,  // rendered whole, then cut to the clip
    kPart,      // only the pixels inside and a guard band around them are rendered
  } kind;
  std::int64_t x0, y0, x1, y1;
};

// The plan for a glyph of pixel box `b` whose origin pixel is (ix, iy): glyphs that lie inside
// the clip or whose cut spares few pixels come whole; overlapping outlines (which the renderer
// treats specially) are rendered whole and then cut, unless they are very large.
ClipPlan planClip(const PixelBox& b, int ix, int iy, bool overlap, const IntRect& clip) {
  const std::int64_t gx0 = std::int64_t(ix) + b.left, gx1 = std::int64_t(ix) + b.right;
  const std::int64_t gy0 = std::int64_t(iy) - b.top, gy1 = std::int64_t(iy) - b.bottom;
  const std::int64_t area = std::int64_t(b.right - b.left) * std::int64_t(b.top - b.bottom);
  const bool inside = gx0 >= clip.x0 && gx1 <= clip.x1 && gy0 >= clip.y0 && gy1 <= clip.y1;
  // Clip and guard, in pixels, when cut.
  const std::int64_t cutArea =
      std::max<std::int64_t>(0, std::min<std::int64_t>(gx1, std::int64_t(clip.x1) + kCutGuard) -
                                    std::max<std::int64_t>(gx0, std::int64_t(clip.x0) - kCutGuard)) *
      std::max<std::int64_t>(0, std::min<std::int64_t>(gy1, std::int64_t(clip.y1) + kCutGuard) -
                                    std::max<std::int64_t>(gy0, std::int64_t(clip.y0) - kCutGuard));
  ClipPlan plan{ClipPlan::kWhole, std::max<std::int64_t>(gx0, clip.x0), std::max<std::int64_t>(gy0, clip.y0),
                std::min<std::int64_t>(gx1, clip.x1), std::min<std::int64_t>(gy1, clip.y1)};
  if (plan.x0 >= plan.x1 || plan.y0 >= plan.y1) {
    plan.kind = ClipPlan::kMissed;
  } else if (inside || area <= cutArea + kMinCutSaving) {
    // The whole glyph: it lies inside, or cutting spares little. (A mask moved or resized by a
    // cut blends through the transform with its own rounding.)
  } else if (overlap && area <= kMaxWholeOverlapArea) {
    plan.kind = ClipPlan::kWholeCut;
  } else {
    plan.kind = ClipPlan::kPart;
  }
  return plan;
}

// Renders the pixels of plan's rectangle and a guard band around them into a bitmap whose
// bottom-left corner, destination point (rx0, ry1), becomes the outline's origin, and keeps
// the rectangle's pixels as g's mask. The renderer gives the pixels of a smaller bitmap the
// coverage of the whole render, except for rare pixels one step off, mostly near a cut edge
// (hence the guard). False when the renderer fails.
bool renderPart(FT_Library lib, FT_Outline& outline, const PixelBox& b, int ix, int iy, const ClipPlan& plan,
                GlyphImage& g) {
  const std::int64_t rx0 = std::max<std::int64_t>(plan.x0 - kCutGuard, std::int64_t(ix) + b.left);
  const std::int64_t rx1 = std::min<std::int64_t>(plan.x1 + kCutGuard, std::int64_t(ix) + b.right);
  const std::int64_t ry0 = std::max<std::int64_t>(plan.y0 - kCutGuard, std::int64_t(iy) - b.top);
  const std::int64_t ry1 = std::min<std::int64_t>(plan.y1 + kCutGuard, std::int64_t(iy) - b.bottom);
  FT_Outline_Translate(&outline, -(FT_Pos(rx0) - ix) * 64, (FT_Pos(ry1) - iy) * 64);
  const int rw = int(rx1 - rx0), rh = int(ry1 - ry0);
  std::vector<std::uint8_t> pix(std::size_t(rw) * std::size_t(rh), 0);
  FT_Bitmap bm;
  FT_Bitmap_Init(&bm);
  bm.rows = unsigned(rh);
  bm.width = unsigned(rw);
  bm.pitch = rw;
  bm.buffer = pix.data();
  bm.num_grays = 256;
  bm.pixel_mode = FT_PIXEL_MODE_GRAY;
  if (FT_Outline_Get_Bitmap(lib, &outline, &bm) != 0) return false;
  g.mask.width = int(plan.x1 - plan.x0);
  g.mask.height = int(plan.y1 - plan.y0);
  g.mask.pix.resize(std::size_t(g.mask.width) * std::size_t(g.mask.height));
  for (int y = 0; y < g.mask.height; ++y) {
    std::memcpy(g.mask.pix.data() + std::size_t(y) * std::size_t(g.mask.width),
                pix.data() + std::size_t(plan.y0 - ry0 + y) * std::size_t(rw) + std::size_t(plan.x0 - rx0),
                std::size_t(g.mask.width));
  }
  g.dr = IntRect{int(plan.x0), int(plan.y0), int(plan.x1), int(plan.y1)};
  return true;
}

// Renders the loaded glyph whole into g, its origin pixel at (ix, iy). False when the renderer
// fails.
bool renderWhole(FT_GlyphSlot slot, int ix, int iy, GlyphImage& g) {
  if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
  copyBitmap(slot->bitmap, g.mask);
  g.dr = IntRect{ix + slot->bitmap_left, iy - slot->bitmap_top, ix + slot->bitmap_left + g.mask.width,
                 iy - slot->bitmap_top + g.mask.height};
  g.maskp = IntPoint{0, 0};
  return true;
}

// Cuts a whole glyph's dr and mask down to the pixels inside `clip`.
void cutToClip(GlyphImage& g, const IntRect& clip) {
  const int x0 = std::max(g.dr.x0, clip.x0), x1 = std::min(g.dr.x1, clip.x1);
  const int y0 = std::max(g.dr.y0, clip.y0), y1 = std::min(g.dr.y1, clip.y1);
  if (x0 >= x1 || y0 >= y1) {
    g.dr = IntRect{x0, y0, x0, y0};
    g.mask = AlphaMask{};
  } else if (x0 != g.dr.x0 || y0 != g.dr.y0 || x1 != g.dr.x1 || y1 != g.dr.y1) {
    AlphaMask part;
    part.width = x1 - x0;
    part.height = y1 - y0;
    part.pix.resize(std::size_t(part.width) * std::size_t(part.height));
    for (int y = y0; y < y1; ++y) {
      std::memcpy(part.pix.data() + std::size_t(y - y0) * std::size_t(part.width),
                  g.mask.pix.data() + std::size_t(y - g.dr.y0) * std::size_t(g.mask.width) + std::size_t(x0 - g.dr.x0),
                  std::size_t(part.width));
    }
    g.mask = std::move(part);
    g.dr = IntRect{x0, y0, x1, y1};
  }
}

}  // namespace

GlyphImage ScaledFace::render(FixedPoint dot, char32_t r, const IntRect* clip) {
  GlyphImage g;
  std::lock_guard lock(mu_);
  if (!size_) return g;
  FT_Face face = face_;
  const FT_UInt idx = FT_Get_Char_Index(face, FT_ULong(r));
  if (idx == 0 || FT_Load_Glyph(face, idx, loadFlags(face)) != 0) return g;
  FT_GlyphSlot slot = face->glyph;
  const int ix = dot.x >> 6, iy = dot.y >> 6;
  bool cut = false;  // render whole, then keep the part inside clip
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    // Place the outline at the sub-pixel position of the origin (FreeType's y is upwards).
    FT_Outline_Translate(&slot->outline, dot.x & 63, -(dot.y & 63));
    if (clip) {
      const PixelBox box = pixelBox(slot->outline);
      if (box.tooLarge()) return g;  // as the whole render refuses it
      const ClipPlan plan = planClip(box, ix, iy, (slot->outline.flags & FT_OUTLINE_OVERLAP) != 0, *clip);
      switch (plan.kind) {
        case ClipPlan::kMissed:
          g.dr = IntRect{int(plan.x0), int(plan.y0), int(plan.x0), int(plan.y0)};
          g.advance = advanceOf(face, idx);
          g.ok = true;
          return g;
        case ClipPlan::kPart:
          g.advance = advanceOf(face, idx);  // asked of FreeType before the render, as always
          g.ok = true;
          if (!renderPart(font_->lib->lib, slot->outline, box, ix, iy, plan, g)) return GlyphImage{};
          return g;
        case ClipPlan::kWholeCut: cut = true; break;
        case ClipPlan::kWhole: break;
      }
    }
  }
  if (!renderWhole(slot, ix, iy, g)) return g;
  g.advance = advanceOf(face, idx);
  g.ok = true;
  if (cut) cutToClip(g, *clip);
  return g;
}

GlyphAdvanceResult ScaledFace::GlyphAdvance(char32_t r) {
  std::lock_guard lock(mu_);
  if (!size_) return {};
  const FT_UInt idx = FT_Get_Char_Index(face_, FT_ULong(r));
  if (idx == 0) return {};
  return {advanceOf(face_, idx), true};
}

GlyphBoundsResult ScaledFace::GlyphBounds(char32_t r) {
  std::lock_guard lock(mu_);
  if (!size_) return {};
  FT_Face face = face_;
  const FT_UInt idx = FT_Get_Char_Index(face, FT_ULong(r));
  if (idx == 0 || FT_Load_Glyph(face, idx, loadFlags(face)) != 0) return {};
  FT_GlyphSlot slot = face->glyph;
  GlyphBoundsResult b;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    b.bounds = FixedRect{{Fixed(box.xMin), Fixed(-box.yMax)}, {Fixed(box.xMax), Fixed(-box.yMin)}};
  } else {
    const Fixed x0 = slot->bitmap_left * 64, y0 = -slot->bitmap_top * 64;
    b.bounds = FixedRect{{x0, y0}, {x0 + Fixed(slot->bitmap.width) * 64, y0 + Fixed(slot->bitmap.rows) * 64}};
  }
  b.advance = advanceOf(face, idx);
  b.ok = true;
  return b;
}

Fixed ScaledFace::Kern(char32_t r0, char32_t r1) {
  std::lock_guard lock(mu_);
  if (!size_) return 0;
  FT_Face face = face_;
  if (!FT_HAS_KERNING(face)) return 0;
  const FT_UInt i0 = FT_Get_Char_Index(face, FT_ULong(r0));
  const FT_UInt i1 = FT_Get_Char_Index(face, FT_ULong(r1));
  if (i0 == 0 || i1 == 0) return 0;
  FT_Vector k{};
  if (FT_Get_Kerning(face, i0, i1, FT_KERNING_UNFITTED, &k) != 0) return 0;
  return Fixed(k.x);
}

FontMetrics ScaledFace::Metrics() { return metrics_; }

}  // namespace tamrix::media
