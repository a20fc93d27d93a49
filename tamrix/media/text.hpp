// Text: the font-face interface the drawing context draws and measures text through, the
// process-wide font registry, the composite (fallback) face and the built-in 7x13 face.
//
//   // given: tamrix::media::Canvas c;
//   tamrix::media::LoadFonts({"dejavu/DejaVuSans.ttf"});
//   if (auto set = tamrix::media::SetFont(c, 24, {"DejaVu Sans"}); !set) return set.error().code();
//   c.dc.drawString("Hello", 10, 40);
//   auto path = tamrix::media::FindFont("DejaVuSans.ttf");  // kNotFound when absent
//
// Errors carry kNotFound for fonts and font files that cannot be found; Close never fails.
//
// Distances of the face interface are 26.6 fixed point (1/64 pixel), y downwards. The
// registry is one table of parsed fonts, filled by LoadFonts from font files and looked up
// by font name in SetFont; it is guarded by one reader-writer lock and only ever grows.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tamrix/error/error.hpp"

struct FT_FaceRec_;
struct FT_SizeRec_;

namespace tamrix::media {

struct Canvas;

// A 26.6 fixed-point value: a signed count of 1/64 pixel.
using Fixed = std::int32_t;

struct FixedPoint {
  Fixed x = 0, y = 0;
};

// A rectangle in 26.6 fixed point, min inclusive, max exclusive.
struct FixedRect {
  FixedPoint min, max;
};

struct IntPoint {
  int x = 0, y = 0;
};

// An integer rectangle of destination pixels, [x0, x1) x [y0, y1).
struct IntRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
};

// An 8-bit coverage mask, one byte a pixel, rows of `width` bytes.
struct AlphaMask {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pix;
  std::uint8_t at(int x, int y) const { return pix[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// The reply of FontFace::Glyph: the destination rectangle `dr` the glyph covers, its
// coverage `mask`, the point `maskp` of the mask that meets dr's top-left corner, the
// advance to the next origin and whether the face has the glyph.
struct GlyphImage {
  IntRect dr;
  AlphaMask mask;
  IntPoint maskp;
  Fixed advance = 0;
  bool ok = false;
};

struct GlyphAdvanceResult {
  Fixed advance = 0;
  bool ok = false;
};

// `bounds` is the glyph's box relative to its origin.
struct GlyphBoundsResult {
  FixedRect bounds;
  Fixed advance = 0;
  bool ok = false;
};

struct FontMetrics {
  Fixed Height = 0;     // recommended line height
  Fixed Ascent = 0;     // distance from the baseline to the top, positive
  Fixed Descent = 0;    // distance from the baseline to the bottom, positive
  Fixed XHeight = 0;    // height of a lower-case x
  Fixed CapHeight = 0;  // height of a capital
  IntPoint CaretSlope;  // run and rise of the caret; (0, 1) is upright
};

// A font face at one size. Characters are Unicode code points.
class FontFace {
 public:
  virtual ~FontFace() = default;
  // Releases what the face holds. Further calls answer as a face without glyphs.
  virtual Result<void> Close() = 0;
  // The glyph of `r` drawn with its origin at `dot`.
  virtual GlyphImage Glyph(FixedPoint dot, char32_t r) = 0;
  // The part of Glyph(dot, r) that lies inside `clip` (destination pixels): the same reply,
  // except that dr may be cut down to the pixels of the glyph inside clip (possibly none) and
  // the mask then covers only those, with the coverage values Glyph gives them. Faces whose
  // masks are small may answer with the whole glyph, as this default does.
  virtual GlyphImage GlyphClipped(FixedPoint dot, char32_t r, const IntRect& clip) {
    (void)clip;
    return Glyph(dot, r);
  }
  virtual GlyphAdvanceResult GlyphAdvance(char32_t r) = 0;
  virtual GlyphBoundsResult GlyphBounds(char32_t r) = 0;
  // The extra advance between r0 and a following r1 (usually zero or negative).
  virtual Fixed Kern(char32_t r0, char32_t r1) = 0;
  virtual FontMetrics Metrics() = 0;
};

// A face made of an ordered list of member faces; each question is answered by the first
// member that can. It owns its members: closing it closes them.
class CompositeFace final : public FontFace {
 public:
  std::vector<std::string> Names;                 // the names asked for, found or not
  std::vector<std::shared_ptr<FontFace>> Faces;   // the members, first preferred

  // Closes every member in order, ignoring their errors; never fails.
  Result<void> Close() override;
  // The first member reply with ok set; else the last member's reply (all zero without
  // members) with ok clear.
  GlyphImage Glyph(FixedPoint dot, char32_t r) override;
  GlyphImage GlyphClipped(FixedPoint dot, char32_t r, const IntRect& clip) override;
  GlyphAdvanceResult GlyphAdvance(char32_t r) override;
  GlyphBoundsResult GlyphBounds(char32_t r) override;
  // The first non-zero kerning of the members, asked in order; else 0.
  Fixed Kern(char32_t r0, char32_t r1) override;
  // The first member's metrics; all zero without members.
  FontMetrics Metrics() override;
};

namespace detail {
struct ParsedFont;
}

// A parsed TrueType/OpenType font scaled to one size at 72 dpi, without hinting. Several
// scaled faces may share one parsed font; each call locks the font for its duration.
class ScaledFace final : public FontFace {
 public:
  // `scale` is the size in 26.6 pixels.
  ScaledFace(std::shared_ptr<detail::ParsedFont> font, Fixed scale);
  ~ScaledFace() override;
  ScaledFace(const ScaledFace&) = delete;
  ScaledFace& operator=(const ScaledFace&) = delete;

  Fixed scale() const { return scale_; }
  // False when the font refused the size; such a face has no glyphs.
  bool valid() const { return size_ != nullptr; }

  Result<void> Close() override;
  GlyphImage Glyph(FixedPoint dot, char32_t r) override;
  // Rasterises only the pixels of a large outline glyph inside `clip` (and a guard band
  // around them), so that the cost follows the clip rather than the size of the glyph.
  // Glyphs that lie inside the clip, bitmap glyphs and glyphs whose cut would spare few
  // pixels come whole, as Glyph gives them; glyphs that miss the clip come without pixels.
  GlyphImage GlyphClipped(FixedPoint dot, char32_t r, const IntRect& clip) override;
  GlyphAdvanceResult GlyphAdvance(char32_t r) override;
  GlyphBoundsResult GlyphBounds(char32_t r) override;
  Fixed Kern(char32_t r0, char32_t r1) override;
  FontMetrics Metrics() override;

 private:
  GlyphImage render(FixedPoint dot, char32_t r, const IntRect* clip);
  std::shared_ptr<detail::ParsedFont> font_;
  Fixed scale_;
  // The FreeType face lent by the font for this face's life, and its size object: no other
  // face uses them, so glyphs of one font are made on several threads at once. mu_ only
  // guards against one face being used by two threads, uncontended otherwise.
  std::mutex mu_;
  FT_FaceRec_* face_ = nullptr;
  FT_SizeRec_* size_ = nullptr;
  FontMetrics metrics_;
};

// The code points of UTF-8 text; each byte of an invalid sequence gives U+FFFD.
std::u32string DecodeUtf8(std::string_view utf8);

// The built-in 7x13 bitmap face (printable ASCII and Latin-1), with a line height of 13.
// One shared instance; it holds no resources.
std::shared_ptr<FontFace> FixedFace();

// Operating system ("windows", "darwin", "linux") -> generic family ("serif", "sans-serif",
// "monospace") -> font file names, in order of preference.
using FontFileTable = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

// The table of the usual font files of each system; fixed for the life of the process.
const FontFileTable& defaultFontFiles();

// The name of the running system as a key of defaultFontFiles.
std::string_view currentSystem();

// Loads font files into the registry: absolute paths, or file names (possibly with a
// sub-directory, "dejavu/DejaVuSans.ttf") looked up in the system's font directories. With
// no paths, the running system's default font files. Every font of a file (every font of a
// collection, recognised by the ".ttc" suffix in any case) is registered under its full,
// family and typographic family names. A path text is read at most once per process; one
// whose read failed is tried again by the next call. Never reports anything.
void LoadFonts(const std::vector<std::string>& paths = {});

// Gives the canvas a CompositeFace of the named registered fonts at `size` pixels (points
// at 72 dpi): the context's face and font height, and c.lastFont. Names not registered are
// passed over; when none is, fails with "no font found for: [A B]" (kNotFound) and changes
// nothing.
//
// With no names, it first loads the running system's default font files and builds the
// face from the system's "sans-serif" files that loaded, in the table's order (the first
// font of each file), so that Latin text comes from the Latin font and Chinese text from
// the CJK fonts after it.
Result<void> SetFont(Canvas& c, double size, const std::vector<std::string>& names = {});

// Finds a font file by name in the font directories (the user's ~/.local/share/fonts and
// ~/.fonts, /usr/local/share/fonts, /usr/share/fonts, searched recursively). A name with a
// sub-directory matches by its path suffix ("dejavu/DejaVuSans.ttf" matches
// ".../truetype/dejavu/DejaVuSans.ttf"). The directories are listed once, on the first look-up.
// Error: "font not found: <name>" (kNotFound).
Result<std::string> FindFont(std::string_view name);

}  // namespace tamrix::media
