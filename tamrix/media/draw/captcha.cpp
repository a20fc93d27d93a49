// Captcha generation.
#include "tamrix/media/captcha.hpp"

#include <algorithm>

#include "tamrix/media/draw.hpp"
#include "tamrix/media/draw/captcha_text.hpp"
#include "tamrix/media/text.hpp"
#include "tamrix/media/util.hpp"
#include "tamrix/rand/rand.hpp"

namespace tamrix::media {

namespace detail {
namespace {

// Calls `each(index, box)` for every character box of `chars` placed with `jitter` at the
// context's current face.
template <class F>
void placeText(const Context& dc, std::u32string_view chars, const std::vector<CharJitter>& jitter, F&& each) {
  const double W = dc.width(), H = dc.height();
  const double fh = dc.fontHeight();
  double x = (W - dc.measureString(chars).first) / 2;
  const double y = H / 2 + 0.7 * fh / 2;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const double cw = dc.measureString(chars.substr(i, 1)).first;
    each(i, CharBox{x, y + jitter[i].dy - fh, cw, fh});
    x += cw + jitter[i].gap;
  }
}

// Whether every character box lies within the width of the canvas. (Vertically the layout
// is fixed by the height alone: the baseline sits at the same place whatever the width.)
bool fits(const Context& dc, std::u32string_view chars, const std::vector<CharJitter>& jitter) {
  const double W = dc.width();
  bool ok = true;
  placeText(dc, chars, jitter, [&](std::size_t, const CharBox& b) { ok = ok && b[0] >= 0 && b[0] + b[2] <= W; });
  return ok;
}

}  // namespace

std::vector<CharJitter> DrawJitter(std::size_t n) {
  std::vector<CharJitter> out(n);
  for (CharJitter& j : out) {
    j.dy = rand::Float(-5, 5);
    j.angle = rand::Float(-0.2, 0.2);
    j.colour = ParseColor(RandColor());
    j.gap = rand::Float(0, 5);
  }
  return out;
}

std::vector<CharBox> DrawCaptchaText(Canvas& c, std::u32string_view chars, const std::vector<CharJitter>& jitter) {
  Context& dc = c.dc;
  std::vector<CharBox> boxes;
  boxes.reserve(chars.size());
  placeText(dc, chars, jitter, [&](std::size_t, const CharBox& b) { boxes.push_back(b); });
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const std::u32string_view ch = chars.substr(i, 1);
    const auto [x, top, cw, fh] = boxes[i];
    const double cy = top + fh;
    dc.push();
    dc.rotateAbout(jitter[i].angle, x + cw / 2, cy - fh / 2);
    dc.setColor(Color{100, 100, 100, 255});
    dc.drawString(ch, x + 1, cy + 1);
    dc.setColor(jitter[i].colour);
    dc.drawString(ch, x, cy);
    dc.pop();
  }
  return boxes;
}

std::vector<CharBox> DrawFittedCaptchaText(Canvas& c, std::u32string_view chars, const std::vector<CharJitter>& jitter,
                                           double fontSize) {
  // Whatever SetFont gives is drawn: without a font the built-in face is used.
  (void)SetFont(c, fontSize);
  if (!fits(c.dc, chars, jitter)) {
    // Halving the interval between a size that fits (or the smallest tried) and one that
    // does not, down to well below a pixel.
    double lo = 1, hi = fontSize;
    for (int step = 0; step < 14; ++step) {
      const double mid = (lo + hi) / 2;
      (void)SetFont(c, mid);
      if (fits(c.dc, chars, jitter)) lo = mid;
      else hi = mid;
    }
    (void)SetFont(c, lo);
  }
  return DrawCaptchaText(c, chars, jitter);
}

}  // namespace detail

std::vector<CharBox> RandText(Canvas& c, std::string_view text) {
  const std::u32string chars = DecodeUtf8(text);
  return detail::DrawCaptchaText(c, chars, detail::DrawJitter(chars.size()));
}

Canvas GenerateCaptcha(CaptchaOption* opt) {
  CaptchaOption local;
  CaptchaOption& o = opt ? *opt : local;
  if (o.Length == 0) o.Length = 4;
  if (o.Width == 0) o.Width = 150;
  if (o.Height == 0) o.Height = 50;
  if (o.NoiseLevel == 0) o.NoiseLevel = 3;

  if (o.Text.empty()) {
    const std::int64_t n = std::max<std::int64_t>(o.Length, 0);
    o.Text.reserve(std::size_t(std::min<std::int64_t>(n, 1 << 20)));
    for (std::int64_t i = 0; i < n; ++i) {
      o.Text += kCaptchaAlphabet[std::size_t(rand::Int(std::int64_t(kCaptchaAlphabet.size())))];
    }
  }

  const auto side = [](std::int64_t v) { return int(std::clamp<std::int64_t>(v, 0, Context::kMaxSide)); };
  Canvas c = New(side(o.Width), side(o.Height), "#FFFFFF");
  RandBG(c, o.NoiseLevel);
  const double fontSize = std::max(28.0, 0.7 * double(o.Height));
  const std::u32string chars = DecodeUtf8(o.Text);
  detail::DrawFittedCaptchaText(c, chars, detail::DrawJitter(chars.size()), fontSize);
  return c;
}

}  // namespace tamrix::media
