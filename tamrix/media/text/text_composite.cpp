// The composite face: a face answering each question from the first member that can.
#include <memory>
#include <utility>
#include <vector>

#include "tamrix/media/text.hpp"

namespace tamrix::media {

Result<void> CompositeFace::Close() {
  for (const auto& f : Faces) {
    if (f) (void)f->Close();
  }
  return {};
}

namespace {

// The first member reply with ok set, else the last member's reply (a zero reply without
// members).
template <class Ask>
auto firstOk(const std::vector<std::shared_ptr<FontFace>>& faces, Ask ask) {
  decltype(ask(std::declval<FontFace&>())) last{};
  for (const auto& f : faces) {
    if (!f) continue;
    last = ask(*f);
    if (last.ok) return last;
  }
  return last;
}

}  // namespace

GlyphImage CompositeFace::Glyph(FixedPoint dot, char32_t r) {
  return firstOk(Faces, [&](FontFace& f) { return f.Glyph(dot, r); });
}

GlyphImage CompositeFace::GlyphClipped(FixedPoint dot, char32_t r, const IntRect& clip) {
  return firstOk(Faces, [&](FontFace& f) { return f.GlyphClipped(dot, r, clip); });
}

GlyphAdvanceResult CompositeFace::GlyphAdvance(char32_t r) {
  return firstOk(Faces, [&](FontFace& f) { return f.GlyphAdvance(r); });
}

GlyphBoundsResult CompositeFace::GlyphBounds(char32_t r) {
  return firstOk(Faces, [&](FontFace& f) { return f.GlyphBounds(r); });
}

Fixed CompositeFace::Kern(char32_t r0, char32_t r1) {
  for (const auto& f : Faces) {
    if (!f) continue;
    if (Fixed k = f->Kern(r0, r1); k != 0) return k;
  }
  return 0;
}

FontMetrics CompositeFace::Metrics() {
  if (Faces.empty() || !Faces.front()) return {};
  return Faces.front()->Metrics();
}

}  // namespace tamrix::media
