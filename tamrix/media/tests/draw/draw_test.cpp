// Styled shapes checked by their pixels, and the captcha noise background.
#include "tamrix/media/draw.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/draw/noise.hpp"
#include "tamrix/media/util.hpp"

namespace tamrix::media {
namespace {

const Color kWhite{255, 255, 255, 255};
const Color kRed{255, 0, 0, 255};
const Color kGreen{0, 255, 0, 255};

bool isWhite(const Canvas& c, int x, int y) { return c.dc.pixel(x, y) == kWhite; }

// Any difference from opaque white counts as a whole pixel, so a faint antialiased fringe raises
// the total just as solid ink does.
int countNonWhite(const Canvas& c) {
  int n = 0;
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) n += !isWhite(c, x, y);
  return n;
}

// A white canvas whose last colour (the fallback stroke colour) is green.
Canvas whiteWithGreenLast(int w, int h) {
  Canvas c = New(w, h, "#FFFFFF");
  // New leaves the background colour as the last colour, and an outline in white would not show on
  // white paper.
  c.lastColor = "#00FF00";
  return c;
}

// The rectangle covers 10 up to but not including 30 on both axes. The total of exactly 400, 20 by
// 20, rules out both an outline and a soft edge.
TEST(Rect, FillOnlyDoesNotStroke) {
  Canvas c = whiteWithGreenLast(40, 40);
  DrawStyle s;
  s.FillColor = "#FF0000";
  Rect(c, 10, 10, 20, 20, &s);
  EXPECT_EQ(c.dc.pixel(10, 10), kRed);
  EXPECT_EQ(c.dc.pixel(29, 29), kRed);
  EXPECT_TRUE(isWhite(c, 9, 15));
  EXPECT_TRUE(isWhite(c, 30, 15));
  EXPECT_EQ(countNonWhite(c), 400);
}

// The outline is centred on the edge at x = 10 and so spans 9 to 11, which is columns 9 and 10.
// Green in column 10 also shows that the stroke is painted over the fill.
TEST(Rect, StrokeWidthAddsAnOutlineInTheLastColour) {
  Canvas c = whiteWithGreenLast(40, 40);
  DrawStyle s;
  s.FillColor = "#FF0000";
  s.StrokeWidth = 2;
  Rect(c, 10, 10, 20, 20, &s);
  EXPECT_EQ(c.dc.pixel(9, 15), kGreen);   // outside half of the 2-pixel outline
  EXPECT_EQ(c.dc.pixel(10, 15), kGreen);  // inside half
  EXPECT_EQ(c.dc.pixel(15, 15), kRed);
  EXPECT_TRUE(isWhite(c, 8, 15));

  // Without a last colour the outline takes the fill colour.
  Canvas d = New(40, 40, "#FFFFFF");
  d.lastColor.clear();
  Rect(d, 10, 10, 20, 20, &s);
  EXPECT_EQ(d.dc.pixel(9, 15), kRed);
}

TEST(Rect, AbsentStyleStrokesInTheLastColour) {
  Canvas c = whiteWithGreenLast(40, 40);
  // With no style given, the width comes from the drawing context itself, and the call must leave
  // it there.
  c.dc.setLineWidth(2);
  Rect(c, 10, 10, 20, 20);
  EXPECT_EQ(c.dc.pixel(9, 20), kGreen);
  EXPECT_EQ(c.dc.pixel(10, 20), kGreen);
  EXPECT_TRUE(isWhite(c, 20, 20));  // not filled
  EXPECT_EQ(c.dc.lineWidth(), 2);
}

TEST(Line, FillOnlyLeavesNoMark) {
  DrawStyle fillOnly;
  fillOnly.FillColor = "#FF0000";
  Canvas c = New(30, 30, "#FFFFFF");
  Line(c, 2, 15, 28, 15, &fillOnly);
  EXPECT_EQ(countNonWhite(c), 0);

  DrawStyle stroked = fillOnly;
  stroked.StrokeColor = "#FF0000";
  stroked.StrokeWidth = 2;
  // This reuses the canvas that the fill-only line left blank. A 2-pixel stroke centred on y = 15
  // covers rows 14 and 15.
  Line(c, 2, 15, 28, 15, &stroked);
  EXPECT_EQ(c.dc.pixel(15, 14), kRed);
  EXPECT_EQ(c.dc.pixel(15, 15), kRed);
}

// Which of the pixels x = 0..15 on row 10 a butt-capped dashed line across the canvas inks.
std::string dashRow(const DrawStyle& s) {
  // The line starts at x = 0, so column x shows the pattern between distances x and x + 1.
  // Whole-number dashes and offsets therefore ink a pixel fully or not at all.
  Canvas c = New(16, 20, "#FFFFFF");
  Line(c, 0, 10, 16, 10, &s);
  std::string row;
  for (int x = 0; x < 16; ++x) row += isWhite(c, x, 10) ? '.' : '#';
  return row;
}

TEST(Line, DashStartsDashOffsetIntoThePattern) {
  DrawStyle s;
  s.StrokeColor = "#000000";
  s.StrokeWidth = 2;
  // Caps that extend past the dash ends would spill into the gaps and change the row.
  s.LineCap = 1;
  // For example, {4, 4} has a period of 8. Offset 6 starts 2 into the gap, so 2 blank pixels
  // remain before the first full dash of 4.
  const struct {
    std::vector<double> dash;
    double offset;
    const char* want;
  } cases[] = {
      {{4, 4}, 0, "####....####...."},       {{4, 4}, 2, "##....####....##"}, {{4, 4}, 6, "..####....####.."},
      {{3, 1, 1, 1}, 0, "###.#.###.#.###."}, {{}, 5, "################"},  // no dashes: the offset is ignored
  };
  for (const auto& tc : cases) {
    s.Dash = tc.dash;
    s.DashOffset = tc.offset;
    EXPECT_EQ(dashRow(s), tc.want) << "offset " << tc.offset;
  }
}

TEST(Shadow, FilledRectangleCastsABlurredShadowBelowRight) {
  DrawStyle s;
  s.FillColor = "#FF0000";
  // Blur alone switches the shadow on; its colour and its offset of 2 are defaults.
  s.ShadowBlur = 2;
  Canvas soft = New(60, 60, "#FFFFFF");
  Rect(soft, 10, 10, 20, 20, &s);
  DrawStyle hardStyle = s;
  // Without blur, it is the colour that asks for the shadow.
  hardStyle.ShadowBlur = 0;
  hardStyle.ShadowColor = "#333333";
  Canvas hard = New(60, 60, "#FFFFFF");
  Rect(hard, 10, 10, 20, 20, &hardStyle);

  for (const Canvas* c : {&soft, &hard}) {
    // The rectangle itself stays on top of its shadow.
    EXPECT_EQ(c->dc.pixel(11, 11), kRed);
    EXPECT_EQ(c->dc.pixel(29, 29), kRed);
    // Grey where the shadow (moved by 2, 2) shows beside the rectangle, nothing above-left.
    const Color under = c->dc.pixel(31, 20);
    EXPECT_LT(under.r, 200);
    EXPECT_EQ(under.r, under.g);
    EXPECT_EQ(under.g, under.b);
    EXPECT_TRUE(isWhite(*c, 5, 5));
    EXPECT_TRUE(isWhite(*c, 20, 3));
  }
  // Hard: exactly the moved rectangle. Soft: the edges are spread out.
  EXPECT_EQ(hard.dc.pixel(31, 20), (Color{0x33, 0x33, 0x33, 255}));
  // The moved rectangle spans 12 to 32, so 31 is its last column and row, and 32 is already clear.
  EXPECT_TRUE(isWhite(hard, 32, 20));
  EXPECT_TRUE(isWhite(hard, 20, 32));
  EXPECT_FALSE(isWhite(soft, 33, 20));
  EXPECT_FALSE(isWhite(soft, 20, 33));
  EXPECT_GT(soft.dc.pixel(31, 20).r, 0x33);  // lighter than the solid shadow at its edge
  EXPECT_LT(soft.dc.pixel(31, 20).r, soft.dc.pixel(33, 20).r);
  // Column 45 is 13 pixels past the unblurred shadow's edge, where the blur must have died out.
  EXPECT_TRUE(isWhite(soft, 45, 20));
}

// The columns of row 15 in which a shadowed 2-pixel outline of x = 10..20 leaves grey.
std::vector<int> shadowColumns(const DrawStyle& s) {
  Canvas c = New(40, 30, "#FFFFFF");
  c.lastColor = "#FF0000";
  Line(c, 10, 10, 10, 25, &s);
  std::vector<int> cols;
  for (int x = 0; x < 40; ++x) {
    const Color p = c.dc.pixel(x, 15);
    // The line is red, so its own columns fail the r == g test, and white is excluded by name.
    // What remains is the part of the shadow that the line does not hide.
    if (p != kWhite && p.r == p.g) cols.push_back(x);
  }
  return cols;
}

// A colour alone gives the default offset of 2, moving columns 9 and 10 to 11 and 12. A negative
// offset asks for no shadow by itself, and next to a colour it gives way to that default. An
// offset of 5 lands on 14 and 15.
TEST(Shadow, OffsetAndColourRules) {
  DrawStyle base;
  base.StrokeWidth = 2;
  base.LineCap = 1;
  DrawStyle colourOnly = base;
  colourOnly.ShadowColor = "#000000";
  DrawStyle negativeAlone = base;
  negativeAlone.ShadowOffset = -4;
  DrawStyle negativeWithColour = colourOnly;
  negativeWithColour.ShadowOffset = -4;
  DrawStyle justUnder = base;
  justUnder.ShadowOffset = 0.0099;
  DrawStyle offset5 = colourOnly;
  offset5.ShadowOffset = 5;

  EXPECT_EQ(shadowColumns(base), std::vector<int>{});
  EXPECT_EQ(shadowColumns(colourOnly), (std::vector<int>{11, 12}));  // the line itself covers 9 and 10
  EXPECT_EQ(shadowColumns(negativeAlone), std::vector<int>{});
  EXPECT_EQ(shadowColumns(negativeWithColour), (std::vector<int>{11, 12}));
  EXPECT_EQ(shadowColumns(justUnder), std::vector<int>{});
  EXPECT_EQ(shadowColumns(offset5), (std::vector<int>{14, 15}));
}

// Apart from the colour set here, the expected values are those of a fresh canvas.
TEST(Draw, LeavesTheDrawingStateAsItWas) {
  Canvas c = New(30, 30, "#FFFFFF");
  c.dc.setColor(Color{1, 2, 3, 255});
  DrawStyle s;
  s.StrokeColor = "#FF0000";
  s.StrokeWidth = 5;
  s.LineCap = 2;
  s.LineJoin = 1;
  s.Dash = {2, 2};
  s.FillColor = "#00FF00";
  s.FillRule = 1;
  s.ShadowBlur = 1;
  Circle(c, 15, 15, 8, &s);
  EXPECT_EQ(c.dc.color(), (Color{1, 2, 3, 255}));
  EXPECT_EQ(c.dc.lineWidth(), 1);
  EXPECT_EQ(c.dc.lineCap(), LineCap::Round);
  EXPECT_EQ(c.dc.lineJoin(), LineJoin::Round);
  EXPECT_TRUE(c.dc.dash().empty());
  EXPECT_EQ(c.dc.fillRule(), FillRule::Winding);
  EXPECT_FALSE(c.dc.hasCurrentPoint());
  EXPECT_EQ(c.lastColor, "#FFFFFF");
  // The centre lies inside the 5-pixel outline of a circle of radius 8, so green proves the fill
  // was really drawn before the state was compared.
  EXPECT_EQ(c.dc.pixel(15, 15), kGreen);
}

TEST(Draw, UnparsableColourLeavesNoMark) {
  Canvas c = New(30, 30, "#FFFFFF");
  DrawStyle s;
  // One colour has the hash but no hex digits, the other lacks the hash.
  s.FillColor = "#GGG";
  s.StrokeColor = "nope";
  Rect(c, 5, 5, 20, 20, &s);
  EXPECT_EQ(countNonWhite(c), 0);
}

// The count is 150 per level plus 30, with the level held to 1 through 10: level 3 gives 480,
// while 25 counts as 10 and gives 1530.
TEST(RandBG, ElementsPerLevel) {
  const struct {
    std::int64_t level;
    std::size_t want;
  } cases[] = {{-2, 180}, {0, 180}, {1, 180}, {3, 480}, {10, 1530}, {25, 1530}};
  for (const auto& tc : cases) {
    EXPECT_EQ(detail::PlanNoise(100, 50, tc.level).size(), tc.want) << tc.level;
  }
}

// The values are random, so the test checks ranges, over ten plans to reach more of them.
TEST(RandBG, DrawnValuesAtLevelThree) {
  int kinds[5] = {};
  std::size_t total = 0;
  for (int round = 0; round < 10; ++round) {
    for (const auto& e : detail::PlanNoise(150, 50, 3)) {
      ++total;
      ++kinds[e.kind];
      ASSERT_GE(e.x, 0);
      ASSERT_LT(e.x, 150);
      ASSERT_GE(e.y, 0);
      ASSERT_LT(e.y, 50);
      ASSERT_GE(e.lineWidth, 0.5);
      ASSERT_LT(e.lineWidth, 1.9);
      ASSERT_GE(e.size, 1);
      ASSERT_LT(e.size, 12.5);
      ASSERT_EQ(e.color.size(), 9u);
      ASSERT_GE(ParseColor(e.color).a, 0x69);
      // The meaning of a and b depends on the kind. For a line they are the end point, which must
      // lie length away from the start, give or take rounding.
      if (e.kind == detail::NoiseElement::Line) {
        ASSERT_GE(e.length, 3);
        ASSERT_LT(e.length, 12);
        ASSERT_NEAR(std::hypot(e.a - e.x, e.b - e.y), e.length, 1e-9);
      }
      if (e.kind == detail::NoiseElement::Circle) {
        ASSERT_LT(e.a, e.size);
      }
      if (e.kind == detail::NoiseElement::Rect) {
        ASSERT_LT(e.a, e.size * 5);
        ASSERT_LT(e.b, e.size * 3);
      }
    }
  }
  // Each of the five kinds takes about a fifth of 4800 elements.
  for (int k : kinds) {
    // With 4800 elements the expected share is 960, and the allowed band of 200 either way is
    // about seven standard deviations for an even draw, so chance alone should not fail it.
    EXPECT_GT(k, int(total) / 5 - 200);
    EXPECT_LT(k, int(total) / 5 + 200);
  }
}

TEST(RandBG, CoversTheCanvasAndKeepsItsState) {
  Canvas c = New(150, 50, "#FFFFFF");
  RandBG(c, 10);
  // A quarter of the canvas is 1875 pixels.
  EXPECT_GT(countNonWhite(c), 150 * 50 / 4);
  EXPECT_EQ(c.dc.lineWidth(), 1);
  EXPECT_EQ(c.dc.color(), kWhite);
  EXPECT_EQ(c.lastColor, "#FFFFFF");
  EXPECT_EQ(c.dc.transformPoint(3, 4), (std::pair<double, double>{3, 4}));
  // Translucent noise blended over opaque paper must leave it opaque, with no alpha lost to
  // rounding.
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) ASSERT_EQ(c.dc.pixel(x, y).a, 255);
}

}  // namespace
}  // namespace tamrix::media
