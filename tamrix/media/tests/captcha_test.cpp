// Captcha generation: the option record, the text, the font size and the character boxes.
#include "tamrix/media/captcha.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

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
