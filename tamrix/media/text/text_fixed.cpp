// The built-in 7x13 bitmap face.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>

#include "tamrix/media/text.hpp"

namespace tamrix::media {
namespace {

// Draws characters from a table of one-bit row patterns instead of a font file. The glyph, advance
// and bounds queries first look the character up with fixedGlyph; a miss returns a reply without
// ok, so a composite face goes on to its next member. The face keeps no state between calls, so
// Close has nothing to release and one instance serves all callers.
struct FixedGlyph {
  std::uint32_t cp;
  std::uint8_t rows[13];
};

#include "tamrix/media/text/fixed7x13_table.inc"

constexpr int kFixedWidth = 7;
constexpr int kFixedHeight = kFixedAscent + kFixedDescent;

const FixedGlyph* fixedGlyph(char32_t r) {
  const auto* end = std::end(kFixedGlyphs);
  // The binary search needs kFixedGlyphs in ascending cp order; a missing character lands on a
  // larger entry or on the end.
  const auto* it = std::lower_bound(std::begin(kFixedGlyphs), end, std::uint32_t(r),
                                    [](const FixedGlyph& g, std::uint32_t c) { return g.cp < c; });
  return it != end && it->cp == r ? it : nullptr;
}

class FixedFaceImpl final : public FontFace {
 public:
  Result<void> Close() override { return {}; }

  GlyphImage Glyph(FixedPoint dot, char32_t r) override {
    GlyphImage g;
    const FixedGlyph* fg = fixedGlyph(r);
    if (!fg) return g;
    // Rounds the 26.6 position to the nearest whole pixel: 95 gives 127 >> 6 = 1, 96 gives 128 >>
    // 6 = 2.
    const int x = (dot.x + 32) >> 6;
    const int y = (dot.y + 32) >> 6;
    g.dr = IntRect{x, y - kFixedAscent, x + kFixedWidth, y + kFixedDescent};
    g.mask.width = kFixedWidth;
    g.mask.height = kFixedHeight;
    g.mask.pix.resize(std::size_t(kFixedWidth) * kFixedHeight);
    for (int row = 0; row < kFixedHeight; ++row) {
      for (int col = 0; col < kFixedWidth; ++col) {
        // Column 0 is bit 6 of the row and column 6 is bit 0.
        g.mask.pix[std::size_t(row) * kFixedWidth + std::size_t(col)] =
            (fg->rows[row] >> (kFixedWidth - 1 - col)) & 1 ? 255 : 0;
      }
    }
    g.advance = kFixedWidth << 6;
    g.ok = true;
    return g;
  }

  GlyphAdvanceResult GlyphAdvance(char32_t r) override {
    if (!fixedGlyph(r)) return {};
    return {kFixedWidth << 6, true};
  }

  GlyphBoundsResult GlyphBounds(char32_t r) override {
    if (!fixedGlyph(r)) return {};
    // Relative to the origin with y downwards, hence the negative top.
    return {FixedRect{{0, -kFixedAscent << 6}, {kFixedWidth << 6, kFixedDescent << 6}}, kFixedWidth << 6, true};
  }

  Fixed Kern(char32_t, char32_t) override { return 0; }

  FontMetrics Metrics() override {
    return FontMetrics{kFixedHeight << 6,  kFixedAscent << 6,    kFixedDescent << 6,
                       kFixedXHeight << 6, kFixedCapHeight << 6, IntPoint{0, 1}};
  }
};

}  // namespace

std::shared_ptr<FontFace> FixedFace() {
  static const std::shared_ptr<FontFace> face = std::make_shared<FixedFaceImpl>();
  return face;
}

}  // namespace tamrix::media
