// Captcha generation: the option record, the text, the font size and the character boxes.
#include "tamrix/media/captcha.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tamrix/media/draw/captcha_text.hpp"
#include "tamrix/media/text.hpp"

namespace tamrix::media {
namespace {

TEST(GenerateCaptcha, ZeroRecordGetsTheDefaults) {
  CaptchaOption opt;
  Canvas c = GenerateCaptcha(&opt);
  EXPECT_EQ(c.Width(), 150);
  EXPECT_EQ(c.Height(), 50);
  EXPECT_EQ(opt.Length, 4);
  EXPECT_EQ(opt.Width, 150);
  EXPECT_EQ(opt.Height, 50);
  EXPECT_EQ(opt.NoiseLevel, 3);
  EXPECT_EQ(opt.Text.size(), 4u);
  EXPECT_EQ(c.bgColor, "#FFFFFF");
  EXPECT_EQ(c.lastColor, "#FFFFFF");
  // Opaque everywhere: white paper under translucent noise and text.
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) ASSERT_EQ(c.dc.pixel(x, y).a, 255);

  Canvas none = GenerateCaptcha(nullptr);
  EXPECT_EQ(none.Width(), 150);
  EXPECT_EQ(none.Height(), 50);
}

TEST(GenerateCaptcha, KeepsGivenValues) {
  CaptchaOption opt;
  opt.Text = "\u4E2D\u6587";
  opt.Length = 9;
  opt.Width = 80;
  opt.Height = 40;
  opt.NoiseLevel = 25;
  Canvas c = GenerateCaptcha(&opt);
  EXPECT_EQ(opt.Text, "\u4E2D\u6587");
  EXPECT_EQ(opt.Length, 9);
  EXPECT_EQ(opt.NoiseLevel, 25);
  EXPECT_EQ(c.Width(), 80);
  EXPECT_EQ(c.Height(), 40);
}

TEST(GenerateCaptcha, TextComesFromTheAlphabet) {
  EXPECT_EQ(kCaptchaAlphabet.size(), 49u);
  CaptchaOption opt;
  opt.Length = 3000;
  opt.Width = 16;
  opt.Height = 16;
  opt.NoiseLevel = 1;
  GenerateCaptcha(&opt);
  ASSERT_EQ(opt.Text.size(), 3000u);
  const std::set<char> seen(opt.Text.begin(), opt.Text.end());
  EXPECT_EQ(seen, std::set<char>(kCaptchaAlphabet.begin(), kCaptchaAlphabet.end()));
  for (char banned : std::string("ILOUVglouv019")) EXPECT_FALSE(seen.contains(banned)) << banned;
}

TEST(GenerateCaptcha, FontSizeFollowsTheHeight) {
  const struct {
    std::int64_t height;
    Fixed scale;
  } cases[] = {{100, 70 * 64}, {30, 28 * 64}, {50, 35 * 64}};
  for (const auto& tc : cases) {
    CaptchaOption opt;
    opt.Height = tc.height;
    opt.Text = "x";
    Canvas c = GenerateCaptcha(&opt);
    auto* face = dynamic_cast<CompositeFace*>(c.lastFont.get());
    ASSERT_NE(face, nullptr) << "the default fonts are installed with the tool";
    ASSERT_FALSE(face->Faces.empty());
    EXPECT_EQ(dynamic_cast<ScaledFace*>(face->Faces[0].get())->scale(), tc.scale) << tc.height;
  }
}

TEST(RandText, OneBoxPerCodePoint) {
  Canvas c = New(200, 60, "#FFFFFF");
  ASSERT_TRUE(SetFont(c, 28));
  const double fh = c.dc.fontHeight();
  const auto boxes = RandText(c, "\u4E2D\u6587ab");
  ASSERT_EQ(boxes.size(), 4u);
  const double baseline = 60 / 2.0 + 0.7 * fh / 2;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const auto [x, y, w, h] = boxes[i];
    EXPECT_EQ(h, fh);
    EXPECT_GE(y + h, baseline - 5);
    EXPECT_LT(y + h, baseline + 5);
    EXPECT_GT(w, 0);
    if (i > 0) {
      const auto [px, py, pw, ph] = boxes[i - 1];
      EXPECT_GE(x, px + pw);
      EXPECT_LT(x, px + pw + 5);
    }
  }
  EXPECT_EQ(boxes[0][2], c.dc.measureString("\u4E2D").first);
  EXPECT_EQ(boxes[3][2], c.dc.measureString("b").first);
  // Centred on the measured width.
  EXPECT_EQ(boxes[0][0], (200 - c.dc.measureString("\u4E2D\u6587ab").first) / 2);
  EXPECT_TRUE(RandText(c, "").empty());
  // The state is left as it was.
  EXPECT_EQ(c.dc.color(), (Color{255, 255, 255, 255}));
  EXPECT_EQ(c.dc.transformPoint(1, 2), (std::pair<double, double>{1, 2}));
}

TEST(RandText, DrawsTheCharacters) {
  Canvas c = New(120, 50, "#FFFFFF");
  ASSERT_TRUE(SetFont(c, 30));
  RandText(c, "\u4E2D\u6587");
  int grey = 0, coloured = 0;
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 120; ++x) {
      const Color p = c.dc.pixel(x, y);
      if (p.r == p.g && p.g == p.b && p.r < 200) ++grey;
      else if (p != Color{255, 255, 255, 255}) ++coloured;
    }
  }
  EXPECT_GT(grey, 10);  // the shadows peek out from under the characters
  EXPECT_GT(coloured, 100);
}

// A tall, thin captcha asks for glyphs far larger than the canvas: only what lands on the
// column is rasterised, and the tilted bar of the H still crosses it.
TEST(RandText, HugeTextOnAThinCanvas) {
  Canvas c = New(1, 32767, "#FFFFFF");
  ASSERT_TRUE(SetFont(c, 0.7 * 32767));
  ASSERT_EQ(RandText(c, "H").size(), 1u);
  int inked = 0;
  for (int y = 0; y < 32767; ++y) inked += c.dc.pixel(0, y) != Color{255, 255, 255, 255};
  EXPECT_GT(inked, 1000);  // the bar is a tenth of the em high
  EXPECT_LT(inked, 16000);

  CaptchaOption opt;
  opt.Width = 1;
  opt.Height = 32767;
  opt.Length = 40;
  Canvas tall = GenerateCaptcha(&opt);
  EXPECT_EQ(tall.dc.height(), 32767);
  EXPECT_EQ(opt.Text.size(), 40u);
}

}  // namespace
}  // namespace tamrix::media

namespace tamrix::media {
namespace {

std::vector<detail::CharJitter> fixedJitter(std::size_t n, double dy, double gap) {
  std::vector<detail::CharJitter> j(n);
  for (std::size_t i = 0; i < n; ++i) {
    j[i].dy = i % 2 ? dy : -dy;
    j[i].angle = i % 2 ? 0.2 : -0.2;
    j[i].gap = gap;
    j[i].colour = Color{std::uint8_t(40 * i), 80, 160, 255};
  }
  return j;
}

// A text that lies on the canvas at the asked size is drawn exactly as before: the same
// pixels as drawing it straight at that size.
TEST(CaptchaFit, TextThatFitsIsDrawnUnchanged) {
  const std::u32string text = U"ab3K";
  const auto jitter = fixedJitter(text.size(), 5, 2.5);
  Canvas fitted = New(150, 50, "#FFFFFF");
  const auto boxes = detail::DrawFittedCaptchaText(fitted, text, jitter, 35);
  Canvas plain = New(150, 50, "#FFFFFF");
  (void)SetFont(plain, 35);
  EXPECT_EQ(detail::DrawCaptchaText(plain, text, jitter), boxes);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 150; ++x) ASSERT_EQ(fitted.dc.pixel(x, y), plain.dc.pixel(x, y)) << x << "," << y;
}

// Six wide letters at 56 pixels on a 200-pixel canvas would run off both sides; the face is
// shrunk until every box lies within the width, and no further than needed.
TEST(CaptchaFit, TextThatWouldNotFitIsShrunkOntoTheCanvas) {
  struct Case {
    int width, height;
    std::u32string text;
    double size;
  } cases[] = {
      {200, 80, U"WWWWWW", 56},
      {200, 80, U"MmWw88", 56},
      {60, 100, U"ABCD", 70},
      {100, 30, U"WWWW", 28},
  };
  auto inside = [](const std::vector<CharBox>& boxes, int width) {
    for (const CharBox& b : boxes) {
      if (b[0] < 0 || b[0] + b[2] > width) return false;
    }
    return true;
  };
  for (const Case& c : cases) {
    const auto jitter = fixedJitter(c.text.size(), 5, 5);
    Canvas canvas = New(c.width, c.height, "#FFFFFF");
    const auto boxes = detail::DrawFittedCaptchaText(canvas, c.text, jitter, c.size);
    ASSERT_EQ(boxes.size(), c.text.size());
    EXPECT_TRUE(inside(boxes, c.width)) << c.width;
    // At the asked size it did not fit; at a size a little above the one chosen it does not
    // either.
    Canvas probe = New(c.width, c.height, "#FFFFFF");
    (void)SetFont(probe, c.size);
    EXPECT_FALSE(inside(detail::DrawCaptchaText(probe, c.text, jitter), c.width));
    const double chosen = canvas.dc.fontHeight();
    double s = 1;
    for (; s < c.size; s += 0.25) {
      (void)SetFont(probe, s);
      if (probe.dc.fontHeight() > chosen * 1.05) break;
    }
    EXPECT_FALSE(inside(detail::DrawCaptchaText(probe, c.text, jitter), c.width)) << "shrunk further than needed";
  }
}

}  // namespace
}  // namespace tamrix::media
