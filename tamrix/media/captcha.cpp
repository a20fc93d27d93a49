// Captcha generation.
#include "tamrix/media/captcha.hpp"

#include <algorithm>

#include "tamrix/media/draw.hpp"
#include "tamrix/media/text.hpp"
#include "tamrix/media/util.hpp"
#include "tamrix/rand/rand.hpp"

namespace tamrix::media {

std::vector<CharBox> RandText(Canvas& c, std::string_view text) {
  Context& dc = c.dc;
  const std::u32string chars = DecodeUtf8(text);
  const double W = dc.width(), H = dc.height();
  const double fh = dc.fontHeight();
  const double textWidth = dc.measureString(std::u32string_view(chars)).first;
  double x = (W - textWidth) / 2;
  // The baseline lies 0.35 of the font height below the middle: H = 50 and fh = 28 give 25 + 9.8 =
  // 34.8.
  const double y = H / 2 + 0.7 * fh / 2;

  std::vector<CharBox> boxes;
  boxes.reserve(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const std::u32string_view ch(chars.data() + i, 1);
    const double cw = dc.measureString(ch).first;
    const double chh = fh;
    const double cy = y + rand::Float(-5, 5);
    const double angle = rand::Float(-0.2, 0.2);
    boxes.push_back(CharBox{x, cy - chh, cw, chh});

    dc.push();
    // Turns about the middle of the box; the pop below undoes it, so tilts do not add up from one
    // character to the next.
    dc.rotateAbout(angle, x + cw / 2, cy - chh / 2);
    dc.setColor(Color{100, 100, 100, 255});
    // The grey shadow is drawn first, one pixel right and down, so that the coloured glyph covers
    // it.
    dc.drawString(ch, x + 1, cy + 1);
    dc.setColor(ParseColor(RandColor()));
    dc.drawString(ch, x, cy);
    dc.pop();

    x += cw + rand::Float(0, 5);
  }
  return boxes;
}

Canvas GenerateCaptcha(CaptchaOption* opt) {
  CaptchaOption local;
  // Defaults and generated text are written to the caller's record, which is how the caller learns
  // the answer.
  CaptchaOption& o = opt ? *opt : local;
  if (o.Length == 0) o.Length = 4;
  if (o.Width == 0) o.Width = 150;
  if (o.Height == 0) o.Height = 50;
  if (o.NoiseLevel == 0) o.NoiseLevel = 3;

  if (o.Text.empty()) {
    const std::int64_t n = std::max<std::int64_t>(o.Length, 0);
    // The cap bounds only the memory reserved ahead; the loop still appends n characters.
    o.Text.reserve(std::size_t(std::min<std::int64_t>(n, 1 << 20)));
    for (std::int64_t i = 0; i < n; ++i) {
      o.Text += kCaptchaAlphabet[std::size_t(rand::Int(std::int64_t(kCaptchaAlphabet.size())))];
    }
  }

  // Clamps while the value is still 64 bits wide: narrowing to int first could turn a huge size
  // into a small one.
  const auto side = [](std::int64_t v) { return int(std::clamp<std::int64_t>(v, 0, Context::kMaxSide)); };
  Canvas c = New(side(o.Width), side(o.Height), "#FFFFFF");
  RandBG(c, o.NoiseLevel);
  const double fontSize = std::max(28.0, 0.7 * double(o.Height));
  (void)SetFont(c, fontSize);
  RandText(c, o.Text);
  return c;
}

}  // namespace tamrix::media
