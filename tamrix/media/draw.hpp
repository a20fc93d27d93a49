// Styled shape drawing on a Canvas: lines, circles and rectangles with fill, stroke, dashes
// and an optional hard or soft drop shadow, described by one DrawStyle; and the random noise
// background of captchas.
//
//   // given: tamrix::media::Canvas c;
//   tamrix::media::DrawStyle style;
//   style.FillColor = "#ffcc00";
//   style.ShadowBlur = 3;
//   tamrix::media::Circle(c, 50, 50, 20, &style);
//
// Nothing here fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tamrix/media/canvas.hpp"

namespace tamrix::media {

// Fill, stroke, dash and shadow settings of one shape. Every field is optional: floating
// settings below 0.01 and empty texts count as unset, so the zero record is a usable style
// (an outline in the canvas's last colour).
struct DrawStyle {
  std::string StrokeColor;   // outline colour; empty: the canvas's lastColor, else the current colour
  double StrokeWidth = 0;    // outline width in pixels; unset: the context's current width
  std::int64_t LineCap = 0;  // 0 round, 1 butt, 2 square (other values: round)
  std::int64_t LineJoin = 0; // 0 round, 1 bevel (other values: round)
  std::vector<double> Dash;  // lengths drawn and skipped in turn; empty: the context's setting
  double DashOffset = 0;     // distance into Dash at which the outline starts
  std::string FillColor;     // interior colour; empty: not filled (and always stroked)
  std::int64_t FillRule = 0; // 1 even-odd; 0 keeps the context's rule
  std::string ShadowColor;   // shadow colour; empty: "#333333" when a shadow is drawn
  double ShadowOffset = 0;   // shadow displacement along x and y; unset: 2
  double ShadowBlur = 0;     // Gaussian sigma of a soft shadow; unset: a hard shadow
};

// The shape operations. A null style acts as the zero record. They leave the drawing state
// (colour, line settings, transform) as they found it and the path empty; lastColor is not
// changed.
void Line(Canvas& c, double x1, double y1, double x2, double y2, const DrawStyle* opt = nullptr);
void Circle(Canvas& c, double x, double y, double r, const DrawStyle* opt = nullptr);
void Rect(Canvas& c, double x, double y, double w, double h, const DrawStyle* opt = nullptr);

// Covers the canvas with level * 150 + 30 random noise elements (dots, short lines, circles,
// rectangles in random colours, and about one in five drawing nothing); `level` is clamped
// to 1..10.
void RandBG(Canvas& c, std::int64_t level);

}  // namespace tamrix::media
