// The drawing context: line settings, paths, the state stack, transforms, images and text.
#include "tamrix/media/context.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/core/cairo_access.hpp"
#include "tamrix/media/text.hpp"

namespace tamrix::media {
namespace {

const Color kOpaqueBlack{0, 0, 0, 255};
const Color kWhite{255, 255, 255, 255};

Context whiteContext(int w, int h) {
  Context dc(w, h);
  dc.setColor(kWhite);
  dc.clear();
  dc.setColor(kOpaqueBlack);
  return dc;
}

// The inked pixels (any that are not white) of a context.
std::set<std::pair<int, int>> ink(const Context& dc) {
  std::set<std::pair<int, int>> out;
  for (int y = 0; y < dc.height(); ++y)
    for (int x = 0; x < dc.width(); ++x)
      if (dc.pixel(x, y) != kWhite) out.insert({x, y});
  return out;
}

TEST(Context, Defaults) {
  Context dc(4, 4);
  EXPECT_EQ(dc.lineWidth(), 1);
  EXPECT_EQ(dc.lineCap(), LineCap::Round);
  EXPECT_EQ(dc.lineJoin(), LineJoin::Round);
  EXPECT_EQ(dc.fillRule(), FillRule::Winding);
  EXPECT_TRUE(dc.dash().empty());
  EXPECT_EQ(dc.fontHeight(), 13);
  EXPECT_EQ(dc.fontFace(), FixedFace());
  EXPECT_EQ(dc.transformPoint(1.5, 2), (std::pair<double, double>{1.5, 2}));
}

TEST(Context, TranslucentColourBlendsAsStraightAlpha) {
  // 0x69 alpha red over white: a valid premultiplied result, red kept, the others reduced.
  Context dc = whiteContext(4, 4);
  dc.setColor(Color{255, 0, 0, 0x69});
  dc.drawRectangle(0, 0, 4, 4);
  dc.fill();
  const Color p = dc.pixel(1, 1);
  EXPECT_EQ(p.a, 255);
  EXPECT_EQ(p.r, 255);
  EXPECT_NEAR(p.g, 255 - 0x69, 1);
  EXPECT_EQ(p.g, p.b);

  // On transparent pixels the stored value is the premultiplied colour.
  Context clear(4, 4);
  clear.setColor(Color{255, 0, 0, 0x69});
  clear.drawRectangle(0, 0, 4, 4);
  clear.fill();
  const Color q = clear.pixel(2, 2);
  EXPECT_EQ(q.a, 0x69);
  EXPECT_EQ(q.r, 0x69);
}

TEST(Context, RestoreKeepsThePathAndBringsBackTheState) {
  Context dc = whiteContext(20, 20);
  dc.push();
  dc.setColor(Color{255, 0, 0, 255});
  dc.setLineWidth(7);
  dc.setDash(std::vector<double>{1, 1});
  dc.translate(10, 0);
  dc.drawRectangle(0, 0, 5, 5);  // at x 10..15 through the translation
  dc.pop();
  EXPECT_EQ(dc.lineWidth(), 1);
  EXPECT_TRUE(dc.dash().empty());
  EXPECT_EQ(dc.color(), kOpaqueBlack);
  EXPECT_TRUE(dc.hasCurrentPoint());
  dc.fill();
  EXPECT_EQ(dc.pixel(12, 2), kOpaqueBlack);
  EXPECT_EQ(dc.pixel(2, 2), kWhite);
  EXPECT_FALSE(dc.hasCurrentPoint());
  dc.pop();  // unbalanced: nothing happens
  EXPECT_EQ(dc.lineWidth(), 1);
}

TEST(Context, FillPreserveKeepsThePathForTheStroke) {
  Context dc = whiteContext(20, 20);
  dc.drawRectangle(5, 5, 10, 10);
  dc.setColor(Color{0, 0, 255, 255});
  dc.fillPreserve();
  dc.setColor(Color{255, 0, 0, 255});
  dc.setLineWidth(2);
  dc.stroke();
  EXPECT_EQ(dc.pixel(10, 10), (Color{0, 0, 255, 255}));
  EXPECT_EQ(dc.pixel(4, 10), (Color{255, 0, 0, 255}));
  EXPECT_EQ(dc.pixel(5, 10), (Color{255, 0, 0, 255}));
}

TEST(Context, FillRules) {
  for (FillRule rule : {FillRule::Winding, FillRule::EvenOdd}) {
    Context dc = whiteContext(30, 30);
    dc.setFillRule(rule);
    dc.drawRectangle(0, 0, 30, 30);
    dc.drawRectangle(10, 10, 10, 10);
    dc.fill();
    EXPECT_EQ(dc.pixel(2, 2), kOpaqueBlack);
    EXPECT_EQ(dc.pixel(15, 15), rule == FillRule::EvenOdd ? kWhite : kOpaqueBlack);
  }
}

TEST(Context, CapsAndJoins) {
  // A butt cap ends at the end point; round and square caps reach half the width beyond.
  for (LineCap cap : {LineCap::Butt, LineCap::Round, LineCap::Square}) {
    Context dc = whiteContext(30, 10);
    dc.setLineWidth(6);
    dc.setLineCap(cap);
    dc.drawLine(10, 5, 20, 5);
    dc.stroke();
    EXPECT_EQ(dc.pixel(21, 5) == kOpaqueBlack, cap != LineCap::Butt);
    EXPECT_EQ(dc.pixel(22, 2) == kOpaqueBlack, cap == LineCap::Square);
  }
  for (LineJoin join : {LineJoin::Round, LineJoin::Bevel}) {
    Context dc = whiteContext(30, 30);
    dc.setLineWidth(8);
    dc.setLineJoin(join);
    dc.moveTo(5, 20);
    dc.lineTo(20, 20);
    dc.lineTo(20, 5);
    dc.stroke();
    // The outer corner is cut off diagonally by a bevel, rounded otherwise.
    EXPECT_EQ(dc.pixel(22, 22) != kWhite, join == LineJoin::Round);
  }
}

TEST(Context, DashOffset) {
  Context dc = whiteContext(20, 4);
  dc.setLineCap(LineCap::Butt);
  dc.setLineWidth(2);
  dc.setDashOffset(3);  // kept for the dashes that follow
  dc.setDash(std::vector<double>{5, 5});
  dc.drawLine(0, 2, 20, 2);
  dc.stroke();
  std::string row;
  for (int x = 0; x < 20; ++x) row += dc.pixel(x, 2) == kWhite ? '.' : '#';
  EXPECT_EQ(row, "##.....#####.....###");
  // Patterns a stroke cannot use draw solid lines.
  for (std::vector<double> bad : {std::vector<double>{0, 0}, {-1, 2}, {NAN}}) {
    dc.setDash(bad);
    EXPECT_TRUE(dc.dash().empty());
  }
}

TEST(Context, PointRadiusIsNotScaled) {
  Context dc = whiteContext(40, 40);
  dc.scale(4, 4);
  dc.drawPoint(5, 5, 2);
  dc.fill();
  const auto px = ink(dc);
  ASSERT_FALSE(px.empty());
  for (auto [x, y] : px) {
    EXPECT_LE(std::abs(x - 20), 2);
    EXPECT_LE(std::abs(y - 20), 2);
  }
  // A circle is scaled.
  dc.drawCircle(5, 5, 2);
  dc.fill();
  EXPECT_EQ(dc.pixel(20, 26), kOpaqueBlack);
}

TEST(Context, RotateAboutAPoint) {
  Context dc = whiteContext(40, 40);
  dc.rotateAbout(M_PI / 2, 20, 20);
  // A bar right of the centre ends up below it.
  dc.drawRectangle(25, 19, 10, 2);
  dc.fill();
  EXPECT_EQ(dc.pixel(20, 30), kOpaqueBlack);
  EXPECT_EQ(dc.pixel(30, 20), kWhite);
  const auto [x, y] = dc.transformPoint(30, 20);
  EXPECT_NEAR(x, 20, 1e-9);
  EXPECT_NEAR(y, 30, 1e-9);
}

TEST(Context, UnusableTransformsAreIgnored) {
  Context dc = whiteContext(10, 10);
  dc.scale(0, 0);
  dc.rotate(NAN);
  dc.translate(INFINITY, 1);
  dc.drawRectangle(2, 2, 3, 3);
  dc.fill();
  EXPECT_EQ(dc.pixel(3, 3), kOpaqueBlack);
}

TEST(Context, DrawImageBlendsOverAtAPoint) {
  Context dc = whiteContext(10, 10);
  Image img(2, 2, AlphaMode::Straight);
  for (int i = 0; i < 4; ++i) {
    std::uint8_t* p = img.pix.data() + std::size_t(i) * 4;
    p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 128;
  }
  dc.drawImage(img, 3, 4);
  EXPECT_EQ(dc.pixel(2, 4), kWhite);
  EXPECT_EQ(dc.pixel(5, 4), kWhite);
  const Color p = dc.pixel(3, 4);
  EXPECT_EQ(p.r, 255);
  EXPECT_NEAR(p.g, 127, 1);
  EXPECT_EQ(dc.pixel(4, 5), p);
}

TEST(Context, BuiltInFaceText) {
  Context dc = whiteContext(40, 20);
  EXPECT_EQ(dc.measureString("AB"), (std::pair<double, double>{14, 13}));
  EXPECT_EQ(dc.measureString("A\u4E2DB"), (std::pair<double, double>{14, 13}));  // missing glyph skipped
  dc.drawString("H\u4E2DH", 3, 15);
  const auto px = ink(dc);
  ASSERT_FALSE(px.empty());
  int maxX = 0;
  for (auto [x, y] : px) {
    EXPECT_GE(x, 3);
    EXPECT_GE(y, 15 - 11);
    EXPECT_LT(y, 15 + 2);
    maxX = std::max(maxX, x);
  }
  EXPECT_LT(maxX, 3 + 14);  // the two H cells, nothing for the missing character
  EXPECT_GE(maxX, 3 + 7);
  // Built-in glyphs are drawn without smoothing: only ink and paper.
  for (auto [x, y] : px) EXPECT_EQ(dc.pixel(x, y), kOpaqueBlack);
}

TEST(Context, RotatedTextIsFilteredThroughTheTransform) {
  Context dc = whiteContext(40, 40);
  dc.rotateAbout(0.3, 20, 20);
  dc.drawString("HH", 12, 25);
  const auto px = ink(dc);
  ASSERT_GT(px.size(), 20u);
  int partial = 0;
  for (auto [x, y] : px) partial += dc.pixel(x, y) != kOpaqueBlack;
  EXPECT_GT(partial, 5);
}

// A face whose glyphs are 1-pixel marks at their origin; it records the origins asked for.
struct MarkFace : FontFace {
  std::vector<FixedPoint> dots;
  Result<void> Close() override { return {}; }
  GlyphImage Glyph(FixedPoint dot, char32_t r) override {
    GlyphImage g;
    if (r == U'?') return g;
    dots.push_back(dot);
    g.dr = IntRect{dot.x >> 6, (dot.y >> 6) - 1, (dot.x >> 6) + 1, dot.y >> 6};
    g.mask.width = g.mask.height = 1;
    g.mask.pix = {255};
    g.advance = 10 * 64;
    g.ok = true;
    return g;
  }
  GlyphAdvanceResult GlyphAdvance(char32_t r) override { return {10 * 64, r != U'?'}; }
  GlyphBoundsResult GlyphBounds(char32_t r) override { return {{}, 10 * 64, r != U'?'}; }
  Fixed Kern(char32_t a, char32_t b) override { return a == U'A' && b == U'V' ? -128 : 0; }
  FontMetrics Metrics() override { return FontMetrics{20 * 64, 16 * 64, 4 * 64, 0, 0, {0, 1}}; }
};

TEST(Context, KerningAndMissingGlyphsThroughTheFace) {
  auto face = std::make_shared<MarkFace>();
  Context dc = whiteContext(60, 20);
  dc.setFontFace(face);
  EXPECT_EQ(dc.fontHeight(), 20);
  EXPECT_EQ(dc.measureString("AV?A"), (std::pair<double, double>{28, 20}));
  dc.drawString("AV?A", 5, 10);
  ASSERT_EQ(face->dots.size(), 3u);
  EXPECT_EQ(face->dots[0].x, 5 * 64);
  EXPECT_EQ(face->dots[1].x, 13 * 64);  // 10 advance, -2 kerning
  EXPECT_EQ(face->dots[2].x, 23 * 64);
  EXPECT_EQ(dc.pixel(13, 9), kOpaqueBlack);
  EXPECT_EQ(dc.pixel(23, 9), kOpaqueBlack);
  dc.setFontFace(nullptr);
  EXPECT_EQ(dc.fontFace(), FixedFace());
}

TEST(ContextPixels, WrittenPixelsAreReadAndDrawnOver) {
  Context dc(3, 2);
  {
    auto px = dc.writePixels();
    ASSERT_EQ(px.width(), 3);
    ASSERT_EQ(px.height(), 2);
    std::uint8_t* p = px.row(1) + 4;
    p[Context::kR] = 255;
    p[Context::kA] = 255;
  }
  EXPECT_EQ(dc.pixel(1, 1), (Color{255, 0, 0, 255}));
  // Drawing blends over what was written, and the view shows the drawing.
  dc.setColor(Color{0, 0, 255, 128});
  dc.drawRectangle(0, 1, 3, 1);
  dc.fill();
  const PixelView view = dc.pixels();
  const std::uint8_t* p = view.row(1) + 4;
  EXPECT_EQ((Color{p[Context::kR], p[Context::kG], p[Context::kB], p[Context::kA]}), (Color{127, 0, 128, 255}));
  EXPECT_EQ(dc.pixel(0, 1), (Color{0, 0, 128, 128}));
  EXPECT_EQ(dc.pixel(1, 0), Color{});
}

TEST(ContextPixels, WriterFollowsTheImageWhenItsContextMoves) {
  auto make = [] {
    Context dc(1, 1);
    auto px = dc.writePixels();
    px.data()[Context::kG] = 200;
    px.data()[Context::kA] = 200;
    return dc;
  };
  Context dc = make();
  EXPECT_EQ(dc.pixel(0, 0), (Color{0, 200, 0, 200}));
  EXPECT_EQ(dc.toImage(AlphaMode::Straight).pix, (std::vector<std::uint8_t>{0, 255, 0, 200}));
}

// Text drawn the plain way: every glyph's whole mask blended through the transform.
void drawWholeGlyphs(Context& dc, FontFace& face, std::u32string_view text, double x, double y) {
  FixedPoint dot{Fixed(std::lround(x * 64)), Fixed(std::lround(y * 64))};
  cairo_t* cr = detail::CairoAccess::Cairo(dc);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  char32_t prev = 0;
  bool havePrev = false;
  for (char32_t c : text) {
    FixedPoint at = dot;
    if (havePrev) at.x += face.Kern(prev, c);
    const GlyphImage g = face.Glyph(at, c);
    if (!g.ok) continue;
    dot = at;
    const int w = g.mask.width, h = g.mask.height;
    if (w > 0 && h > 0) {
      cairo_surface_t* ms = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
      for (int row = 0; row < h; ++row) {
        std::memcpy(cairo_image_surface_get_data(ms) + std::size_t(row) * cairo_image_surface_get_stride(ms),
                    g.mask.pix.data() + std::size_t(row) * std::size_t(w), std::size_t(w));
      }
      cairo_surface_mark_dirty(ms);
      cairo_pattern_t* mp = cairo_pattern_create_for_surface(ms);
      cairo_matrix_t pm;
      cairo_matrix_init_translate(&pm, -g.dr.x0, -g.dr.y0);
      cairo_pattern_set_matrix(mp, &pm);
      const double tx = m.x0 + g.dr.x0, ty = m.y0 + g.dr.y0;
      const bool whole = m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && tx == std::floor(tx) &&
                         ty == std::floor(ty);
      cairo_pattern_set_filter(mp, whole ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
      cairo_set_source(cr, detail::CairoAccess::FillPattern(dc));
      cairo_mask(cr, mp);
      cairo_pattern_destroy(mp);
      cairo_surface_destroy(ms);
    }
    dot.x += g.advance;
    prev = c;
    havePrev = true;
  }
}

// Glyphs are rasterised only where they can reach the canvas. Text of ordinary sizes must
// land exactly as the whole glyphs do, on and across every edge, with and without rotation.
// Large glyphs are cut: their pixels stay exact where the cut keeps the mask's origin under
// an axis-aligned transform; elsewhere the moved mask blends through the transform with its
// own rounding, which may change a few edge pixels by a step or two.
TEST(Context, TextCutToTheCanvasMatchesWholeGlyphs) {
  const std::u32string text = U"Wg\u00C5j@Q";
  struct Case {
    const char* name;
    double size;
    int w, h;
    double angle, sx, sy, tx, ty;  // rotation about the centre, then scale, then translation
    std::vector<std::pair<double, double>> origins;
    bool exact;
  };
  const Case cases[] = {
      {"plain", 40, 150, 50, 0, 1, 1, 0, 0, {{-30, 30}, {100, 20}, {40, 10}, {20, 75}, {-200, 30}}, true},
      {"sub-pixel shift", 40, 150, 50, 0, 1, 1, 0.37, -0.61, {{-31.3, 29.8}, {110.6, 48.2}, {50.5, 12.25}}, true},
      {"scaled", 40, 150, 50, 0, 1.7, 0.6, 0, 0, {{-20, 30}, {60, 90}, {30, 20}}, true},
      {"tilted", 40, 150, 50, 0.2, 1, 1, 0, 0, {{-30, 30}, {100, 20}, {40, 12}, {30, 70}}, true},
      {"tilted back", 40, 150, 50, -0.35, 1, 1, 0.4, 0.2, {{-25.5, 40.1}, {95.3, 45.7}, {35, 5}}, true},
      {"turned and shrunk",
       40,
       600,
       330,
       2.5,
       0.8,
       0.9,
       3.3,
       1.1,
       {{-40, 30}, {150, 200}, {230, 140}, {480, 320}, {520, 350}},
       true},
      {"thin column", 40, 3, 700, 0.15, 1, 1, 0, 0, {{-60, 250}, {-5, 280}, {-100, 520}}, true},
      {"large, cut right and below", 300, 200, 120, 0, 1, 1, 0, 0, {{120, 200}, {40, 330}}, true},
      {"large, scaled, cut right", 300, 200, 120, 0, 1.3, 0.7, 0, 0, {{100, 300}}, true},
      {"large, cut left and above", 300, 200, 120, 0, 1, 1, 0.5, 0, {{-150, 100}, {20, 40}}, false},
      {"large, tilted", 300, 200, 120, 0.2, 1, 1, 0, 0, {{-100, 200}, {60, 150}}, false},
      {"large, in tiles", 1400, 3, 1600, 0.2, 1, 1, 0, 0, {{-400, 1200}}, false},
  };
  for (const Case& tc : cases) {
    Canvas font = New(4, 4);
    ASSERT_TRUE(SetFont(font, tc.size)) << "the default fonts are installed with the tool";
    const std::shared_ptr<FontFace> face = font.dc.fontFace();
    Context got = whiteContext(tc.w, tc.h), want = whiteContext(tc.w, tc.h);
    for (Context* dc : {&got, &want}) {
      dc->setFontFace(face);
      dc->setColor(Color{20, 90, 160, 200});
      dc->translate(tc.tx, tc.ty);
      dc->rotateAbout(tc.angle, tc.w / 2.0, tc.h / 2.0);
      dc->scale(tc.sx, tc.sy);
    }
    for (auto [x, y] : tc.origins) {
      got.drawString(text, x, y);
      drawWholeGlyphs(want, *face, text, x, y);
    }
    const Image a = got.toImage(AlphaMode::Premultiplied), b = want.toImage(AlphaMode::Premultiplied);
    int differ = 0, most = 0, inked = 0;
    for (int y = 0; y < tc.h; ++y) {
      for (int x = 0; x < tc.w; ++x) {
        const std::uint8_t* p = a.row(y) + std::size_t(x) * 4;
        const std::uint8_t* q = b.row(y) + std::size_t(x) * 4;
        inked += q[0] != 255 || q[1] != 255 || q[2] != 255;
        bool same = true;
        for (int k = 0; k < 4; ++k) {
          same = same && p[k] == q[k];
          most = std::max(most, std::abs(int(p[k]) - int(q[k])));
        }
        differ += !same;
      }
    }
    ASSERT_GT(inked, 0) << tc.name;
    if (tc.exact) {
      EXPECT_EQ(differ, 0) << tc.name;
    } else {
      EXPECT_LE(most, 2) << tc.name;
      EXPECT_LE(differ, inked / 100) << tc.name << ": " << differ << " of " << inked;
    }
  }
}

// Upright text on whole pixels is blended without cairo; every byte must stay as cairo's blend
// of the same glyph masks gives it: over transparent (never drawn on), opaque and translucent
// canvases, in opaque, translucent, faint and invisible colours, cut at every edge, down to a
// glyph of which one pixel reaches a corner, and with cairo drawing over the text afterwards.
TEST(Context, UprightTextBlendsAsCairoDoes) {
  const std::u32string text = U"Wg\u00C5j@Q";
  Canvas font = New(4, 4);
  ASSERT_TRUE(SetFont(font, 20));
  std::vector<std::pair<const char*, std::shared_ptr<FontFace>>> faces = {{"built-in", FixedFace()}};
  for (double size : {9.0, 20.0, 41.0}) {
    ASSERT_TRUE(SetFont(font, size));
    faces.emplace_back("scaled", font.dc.fontFace());
  }
  struct Background {
    const char* name;
    bool paint;
    Color colour;
  };
  const Background backgrounds[] = {
      {"never drawn on", false, {}}, {"opaque", true, kWhite}, {"translucent", true, {30, 200, 90, 120}}};
  const Color colours[] = {{20, 90, 160, 200}, {0, 0, 0, 255},    {255, 255, 255, 255},
                           {255, 0, 0, 1},     {10, 250, 3, 128}, {1, 2, 3, 0}};
  constexpr int kW = 61, kH = 23;
  constexpr double kTx = 2, kTy = -1;
  // A glyph of which a corner pixel is inked, placed so that only that pixel lands on the canvas
  // (in its opposite corner).
  auto corner = [&](FontFace& face, char32_t& c, double& x, double& y) {
    for (char32_t g : std::u32string_view(U"/\\AVWgjQ@#")) {
      const GlyphImage img = face.Glyph(FixedPoint{0, 0}, g);
      const int w = img.mask.width, h = img.mask.height;
      for (int cy : {0, h - 1}) {
        for (int cx : {0, w - 1}) {
          if (!img.ok || w < 2 || h < 2 || img.mask.pix[std::size_t(cy) * std::size_t(w) + std::size_t(cx)] == 0)
            continue;
          c = g;
          x = (cx == 0 ? kW - 1 : 0) - img.dr.x0 - cx - kTx;
          y = (cy == 0 ? kH - 1 : 0) - img.dr.y0 - cy - kTy;
          return true;
        }
      }
    }
    return false;
  };
  for (const auto& [faceName, face] : faces) {
    char32_t lone = 0;
    double lx = 0, ly = 0;
    const bool haveLone = corner(*face, lone, lx, ly);  // the built-in face inks no cell corner
    ASSERT_TRUE(haveLone || face == FixedFace()) << faceName;
    const std::pair<double, double> origins[] = {{3, 18}, {-7, 12}, {50, 15}, {20, 4}, {12, 30}};
    for (const Background& bg : backgrounds) {
      for (const Color& colour : colours) {
        Context got(kW, kH), want(kW, kH);
        for (Context* dc : {&got, &want}) {
          if (bg.paint) {
            dc->setColor(bg.colour);
            dc->clear();
          }
          dc->setFontFace(face);
          dc->setColor(colour);
          dc->translate(kTx, kTy);
        }
        for (auto [x, y] : origins) {
          got.drawString(text, x, y);
          drawWholeGlyphs(want, *face, text, x, y);
        }
        if (haveLone) {
          got.drawString(std::u32string(1, lone), lx, ly);
          drawWholeGlyphs(want, *face, std::u32string(1, lone), lx, ly);
        }
        for (Context* dc : {&got, &want}) {  // cairo blends over the text, not over a clear canvas
          dc->setColor(Color{200, 40, 40, 100});
          dc->drawRectangle(0, 0, kW / 2.0, kH);
          dc->fill();
        }
        EXPECT_EQ(got.toImage(AlphaMode::Premultiplied).pix, want.toImage(AlphaMode::Premultiplied).pix)
            << faceName << " face " << face->Metrics().Height << ", " << bg.name << " canvas, colour " << int(colour.r)
            << "," << int(colour.g) << "," << int(colour.b) << "," << int(colour.a);
      }
    }
  }
}

// Large tilted text is drawn in tiles, each clipped to its part of the canvas; the path
// being built stays as it was, down to a final move.
TEST(Context, TextInTilesLeavesThePathAlone) {
  Canvas font = New(4, 4);
  ASSERT_TRUE(SetFont(font, 1400));
  Context dc = whiteContext(600, 600);
  dc.setFontFace(font.dc.fontFace());
  dc.moveTo(10, 590);
  dc.lineTo(590, 590);
  dc.moveTo(590, 5);
  dc.rotateAbout(0.3, 300, 300);
  dc.setColor(Color{0, 0, 255, 255});
  dc.drawString("H", -200, 900);
  ASSERT_EQ(dc.pixel(300, 300), (Color{0, 0, 255, 255}));  // the H's bar
  dc.identity();
  dc.setColor(kOpaqueBlack);
  ASSERT_TRUE(dc.hasCurrentPoint());
  dc.lineTo(590, 100);  // from the final move
  dc.setLineWidth(3);
  dc.stroke();
  EXPECT_EQ(dc.pixel(100, 590), kOpaqueBlack);
  EXPECT_EQ(dc.pixel(590, 50), kOpaqueBlack);
  EXPECT_NE(dc.pixel(590, 300), kOpaqueBlack);  // no line from the old end to the new start
}

TEST(Context, MoveKeepsTheStateStack) {
  Context a = whiteContext(10, 10);
  a.setDashOffset(3);
  a.push();
  a.setLineWidth(4);
  Context b = std::move(a);
  EXPECT_EQ(b.lineWidth(), 4);
  EXPECT_EQ(b.dashOffset(), 3);
  b.pop();
  EXPECT_EQ(b.lineWidth(), 1);
  Context c(2, 2);
  c = std::move(b);
  EXPECT_EQ(c.dashOffset(), 3);
}

}  // namespace
}  // namespace tamrix::media
