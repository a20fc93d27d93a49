// Styled shapes with shadows, and the captcha noise background.
#include "tamrix/media/draw.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tamrix/media/draw/noise.hpp"
#include "tamrix/media/effect.hpp"
#include "tamrix/media/util.hpp"
#include "tamrix/rand/rand.hpp"

namespace tamrix::media {
namespace {

constexpr double kUnset = 0.01;  // floating settings below this count as unset

void setColorText(Context& dc, std::string_view text) { dc.setColor(ParseColor(text)); }

// Draws the shape whose outline `fn(offset)` adds to the canvas's current context, moved by
// `offset` along both axes: the shadow pass, then the fill and the stroke.
template <class PathFn>
void draw(Canvas& c, PathFn&& fn, const DrawStyle* opt) {
  static const DrawStyle kZero;
  const DrawStyle& s = opt ? *opt : kZero;
  const bool filled = !s.FillColor.empty();
  const bool needStroke = !filled || !s.StrokeColor.empty() || s.StrokeWidth >= kUnset;

  if (!s.ShadowColor.empty() || s.ShadowOffset >= kUnset || s.ShadowBlur >= kUnset) {
    const double offset = s.ShadowOffset >= kUnset ? s.ShadowOffset : 2.0;
    const std::string_view color = s.ShadowColor.empty() ? std::string_view("#333333") : s.ShadowColor;
    // A shape without fill casts its outline; a filled one only its interior.
    auto cast = [&](Context& dc) {
      setColorText(dc, color);
      if (filled) {
        dc.fill();
      } else {
        if (s.StrokeWidth >= kUnset) dc.setLineWidth(s.StrokeWidth);
        dc.stroke();
      }
    };
    if (s.ShadowBlur >= kUnset) {
      // Soft: drawn alone on a transparent image, blurred, then laid over the canvas.
      Context shadow(c.dc.width(), c.dc.height());
      std::swap(c.dc, shadow);
      fn(offset);
      cast(c.dc);
      std::swap(c.dc, shadow);
      const Image blurred = BlurImage(shadow.toImage(AlphaMode::Straight), s.ShadowBlur);
      c.dc.drawImage(blurred, 0, 0);
    } else {
      c.dc.push();
      fn(offset);
      cast(c.dc);
      c.dc.pop();
    }
  }

  Context& dc = c.dc;
  dc.push();
  fn(0.0);
  if (filled) {
    setColorText(dc, s.FillColor);
    if (s.FillRule != 0) dc.setFillRule(s.FillRule == 1 ? FillRule::EvenOdd : FillRule::Winding);
    if (needStroke) {
      dc.fillPreserve();
    } else {
      dc.fill();
    }
  }
  if (needStroke) {
    if (s.StrokeWidth >= kUnset) dc.setLineWidth(s.StrokeWidth);
    if (!s.StrokeColor.empty()) {
      setColorText(dc, s.StrokeColor);
    } else if (!c.lastColor.empty()) {
      setColorText(dc, c.lastColor);
    }
    dc.setLineCap(s.LineCap == 1 ? LineCap::Butt : s.LineCap == 2 ? LineCap::Square : LineCap::Round);
    dc.setLineJoin(s.LineJoin == 1 ? LineJoin::Bevel : LineJoin::Round);
    if (!s.Dash.empty()) {
      dc.setDash(s.Dash);
      dc.setDashOffset(s.DashOffset);
    }
    dc.stroke();
  }
  dc.clearPath();
  dc.pop();
}

}  // namespace

void Line(Canvas& c, double x1, double y1, double x2, double y2, const DrawStyle* opt) {
  draw(
      c, [&](double o) { c.dc.drawLine(x1 + o, y1 + o, x2 + o, y2 + o); }, opt);
}

void Circle(Canvas& c, double x, double y, double r, const DrawStyle* opt) {
  draw(
      c, [&](double o) { c.dc.drawCircle(x + o, y + o, r); }, opt);
}

void Rect(Canvas& c, double x, double y, double w, double h, const DrawStyle* opt) {
  draw(
      c, [&](double o) { c.dc.drawRectangle(x + o, y + o, w, h); }, opt);
}

namespace detail {

std::vector<NoiseElement> PlanNoise(int width, int height, std::int64_t level) {
  level = std::clamp<std::int64_t>(level, 1, 10);
  const double lv = double(level);
  std::vector<NoiseElement> out(std::size_t(level * 150 + 30));
  for (NoiseElement& e : out) {
    e.x = rand::Float(0, width);
    e.y = rand::Float(0, height);
    e.color = RandColor();
    e.size = rand::Float(1, 1 + 1.5 * lv + 7);
    e.lineWidth = rand::Float(0.5, 0.5 + 0.3 * lv + 0.5);
    const std::int64_t t = rand::Int(100);
    if (t < 20) {
      e.kind = NoiseElement::Dot;
    } else if (t < 40) {
      e.kind = NoiseElement::Line;
      const double angle = rand::Float(0, 2 * M_PI);
      e.length = rand::Float(3, 3 + lv * 3);
      e.a = e.x + std::cos(angle) * e.length;
      e.b = e.y + std::sin(angle) * e.length;
    } else if (t < 60) {
      e.kind = NoiseElement::Circle;
      e.a = rand::Float(0, e.size);
    } else if (t < 80) {
      e.kind = NoiseElement::Rect;
      e.a = rand::Float(0, e.size * 5);
      e.b = rand::Float(0, e.size * 3);
    } else {
      e.kind = NoiseElement::None;
    }
  }
  return out;
}

}  // namespace detail

void RandBG(Canvas& c, std::int64_t level) {
  const std::vector<detail::NoiseElement> plan = detail::PlanNoise(c.Width(), c.Height(), level);
  DrawStyle style;
  for (const detail::NoiseElement& e : plan) {
    using K = detail::NoiseElement;
    if (e.kind == K::None) continue;
    if (e.kind == K::Dot) {
      c.dc.push();
      setColorText(c.dc, e.color);
      c.dc.drawPoint(e.x, e.y, 1);
      c.dc.stroke();
      c.dc.pop();
      continue;
    }
    style.StrokeColor = e.color;
    style.StrokeWidth = e.lineWidth;
    switch (e.kind) {
      case K::Line: Line(c, e.x, e.y, e.a, e.b, &style); break;
      case K::Circle: Circle(c, e.x, e.y, e.a, &style); break;
      case K::Rect: Rect(c, e.x, e.y, e.a, e.b, &style); break;
      default: break;
    }
  }
}

}  // namespace tamrix::media
