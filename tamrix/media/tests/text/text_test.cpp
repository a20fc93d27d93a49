// The font registry against real font files, the composite face, the built-in face.
#include "tamrix/media/text.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tamrix/file/memory.hpp"
#include "tamrix/media/canvas.hpp"

namespace tamrix::media {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

std::uint32_t be32(const Bytes& b, std::size_t at) {
  return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
std::uint16_t be16(const Bytes& b, std::size_t at) { return std::uint16_t(b[at] << 8 | b[at + 1]); }
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
}
void push16(Bytes& b, unsigned v) {
  b.push_back(std::uint8_t(v >> 8));
  b.push_back(std::uint8_t(v));
}

// A copy of the TrueType font `ttf` whose name table holds exactly `names` (name ID, ASCII
// text) as Windows Unicode English records.
Bytes withNames(Bytes ttf, const std::vector<std::pair<unsigned, std::string>>& names) {
  Bytes table;
  push16(table, 0);
  push16(table, unsigned(names.size()));
  push16(table, unsigned(6 + 12 * names.size()));
  Bytes storage;
  for (const auto& [id, text] : names) {
    push16(table, 3);
    push16(table, 1);
    push16(table, 0x409);
    push16(table, id);
    push16(table, unsigned(text.size() * 2));
    push16(table, unsigned(storage.size()));
    for (char ch : text) push16(storage, static_cast<unsigned char>(ch));
  }
  table.insert(table.end(), storage.begin(), storage.end());

  while (ttf.size() % 4) ttf.push_back(0);
  const std::size_t at = ttf.size();
  ttf.insert(ttf.end(), table.begin(), table.end());
  const unsigned numTables = be16(ttf, 4);
  for (unsigned i = 0; i < numTables; ++i) {
    const std::size_t rec = 12 + 16 * std::size_t(i);
    if (be32(ttf, rec) == 0x6E616D65) {  // 'name'
      put32(ttf, rec + 8, std::uint32_t(at));
      put32(ttf, rec + 12, std::uint32_t(table.size()));
    }
  }
  return ttf;
}

// A font collection of the given fonts; an empty entry stands for a broken font.
Bytes collection(const std::vector<Bytes>& fonts) {
  Bytes out = {'t', 't', 'c', 'f', 0, 1, 0, 0};
  out.resize(12 + 4 * fonts.size());
  put32(out, 8, std::uint32_t(fonts.size()));
  for (std::size_t k = 0; k < fonts.size(); ++k) {
    while (out.size() % 4) out.push_back(0);
    const std::size_t base = out.size();
    put32(out, 12 + 4 * k, std::uint32_t(base));
    if (fonts[k].empty()) {
      out.insert(out.end(), 64, 0xFF);
      continue;
    }
    Bytes f = fonts[k];
    const unsigned numTables = be16(f, 4);
    for (unsigned i = 0; i < numTables; ++i) {
      const std::size_t rec = 12 + 16 * std::size_t(i);
      put32(f, rec + 8, be32(f, rec + 8) + std::uint32_t(base));
    }
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

class FontFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tamrix-text-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // DejaVu Sans renamed to `family` (full and family name).
  static Bytes sansAs(const std::string& family) { return withNames(readFile(kSans), {{1, family}, {4, family}}); }

  fs::path dir_;
};

bool found(const std::string& name) {
  Canvas c = New(4, 4);
  return SetFont(c, 20, {name}).has_value();
}

// The pixels that `text`, drawn in black in the registered font `name` at 20 pixels on a white
// w x 30 canvas, leaves non-white; -1 when the font is not registered.
int inkedPixels(const std::string& name, const std::string& text, int w) {
  Canvas c = New(w, 30, "#FFFFFF");
  if (!SetFont(c, 20, {name})) return -1;
  c.dc.setColor(Color{0, 0, 0, 255});
  c.dc.drawString(text, 2, 22);
  int inked = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < w; ++x) inked += c.dc.pixel(x, y) != Color{255, 255, 255, 255};
  return inked;
}

TEST_F(FontFiles, PathWhoseBytesWereReadIsNotReadAgain) {
  const std::string p = path("once.ttf");
  writeFile(p, Bytes(100, 0x42));  // read, but does not parse
  LoadFonts({p});
  writeFile(p, sansAs("Tamrix Once"));
  LoadFonts({p});
  EXPECT_FALSE(found("Tamrix Once"));

  // The same file under another path text is a new key and is read.
  LoadFonts({dir_.string() + "//once.ttf"});
  EXPECT_TRUE(found("Tamrix Once"));
}

TEST_F(FontFiles, FailedReadIsRetried) {
  const std::string p = path("later.ttf");
  LoadFonts({p});
  writeFile(p, sansAs("Tamrix Later"));
  LoadFonts({p});
  EXPECT_TRUE(found("Tamrix Later"));
}

TEST_F(FontFiles, OverlayFilesAreReadFromMemory) {
  // An overlay file has no file on disk to map: its bytes are kept instead.
  const std::string p = path("overlay-only.ttf");
  file::AddMemFile(p, sansAs("Tamrix Overlay"));
  LoadFonts({p});
  file::RemoveMemFile(p);
  EXPECT_GT(inkedPixels("Tamrix Overlay", "Hg", 60), 30);
}

TEST_F(FontFiles, LoadedFontOutlivesItsFile) {
  // The registry keeps the font file's bytes: once loaded, the file may go away.
  const std::string p = path("gone.ttf");
  writeFile(p, sansAs("Tamrix Gone"));
  LoadFonts({p});
  fs::remove(p);
  EXPECT_GT(inkedPixels("Tamrix Gone", "\u00C5g", 60), 30);  // glyphs first opened after the file is gone
}

TEST_F(FontFiles, EmptyFileAndDirectoryAreReadNotMapped) {
  // Neither can be mapped; both are read, parse to nothing, and are not read again.
  writeFile(path("empty.ttf"), {});
  fs::create_directory(path("dir.ttf"));
  LoadFonts({path("empty.ttf"), path("dir.ttf")});
  writeFile(path("empty.ttf"), sansAs("Tamrix Empty"));
  LoadFonts({path("empty.ttf")});
  EXPECT_FALSE(found("Tamrix Empty"));
}

TEST_F(FontFiles, CollectionSuffixIgnoresCaseAndSkipsBrokenFonts) {
  const Bytes sans = readFile(kSans), serif = readFile(kSerif);
  const auto named = [](const Bytes& f, const std::string& n) { return withNames(f, {{1, n}}); };

  writeFile(path("upper.TTC"), collection({named(sans, "Coll Upper A"), {}, named(serif, "Coll Upper B")}));
  LoadFonts({path("upper.TTC")});
  EXPECT_TRUE(found("Coll Upper A"));
  EXPECT_TRUE(found("Coll Upper B"));

  // Without the suffix the same bytes are one single font.
  writeFile(path("single.ttf"), collection({named(sans, "Coll Single A"), named(serif, "Coll Single B")}));
  LoadFonts({path("single.ttf")});
  EXPECT_TRUE(found("Coll Single A"));
  EXPECT_FALSE(found("Coll Single B"));
}

TEST_F(FontFiles, RegistersFullFamilyAndTypographicNamesTrimmed) {
  writeFile(path("names.ttf"),
            withNames(readFile(kSans),
                      {{1, "  Trim Family\t"}, {4, " Trim Full "}, {16, "Trim Typo  "}, {2, "Style"}}));
  LoadFonts({path("names.ttf")});
  for (const char* name : {"Trim Family", "Trim Full", "Trim Typo"}) EXPECT_TRUE(found(name)) << name;
  for (const char* name : {" Trim Full ", "trim full", "Style"}) EXPECT_FALSE(found(name)) << name;

  // Emptiness is judged before trimming: a record of spaces registers the empty name.
  writeFile(path("blank.ttf"), withNames(readFile(kSans), {{4, ""}, {1, "Trim Blank"}, {16, " \t "}}));
  LoadFonts({path("blank.ttf")});
  EXPECT_TRUE(found("Trim Blank"));
  EXPECT_TRUE(found(""));
}

TEST_F(FontFiles, SetFontBuildsScaledFacesOfTheNamesFound) {
  writeFile(path("b.ttf"), sansAs("Tamrix B"));
  LoadFonts({path("b.ttf")});

  Canvas c = New(10, 10);
  ASSERT_TRUE(SetFont(c, 20, {"Tamrix Missing A", "Tamrix B"}));
  auto* face = dynamic_cast<CompositeFace*>(c.lastFont.get());
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->Names, (std::vector<std::string>{"Tamrix Missing A", "Tamrix B"}));
  ASSERT_EQ(face->Faces.size(), 1u);
  auto* scaled = dynamic_cast<ScaledFace*>(face->Faces[0].get());
  ASSERT_NE(scaled, nullptr);
  EXPECT_EQ(scaled->scale(), 1280);
  EXPECT_EQ(c.dc.fontFace(), c.lastFont);
  EXPECT_DOUBLE_EQ(c.dc.fontHeight(), face->Metrics().Height / 64.0);
  // DejaVu Sans: 2048 units to the em, line height 2384, 'H' advance 1540.
  EXPECT_NEAR(c.dc.fontHeight(), 20.0 * 2384 / 2048, 0.05);
  EXPECT_NEAR(face->GlyphAdvance('H').advance / 64.0, 20.0 * 1540 / 2048, 0.02);

  // The font's kerning table pulls V towards A, in measuring as in drawing.
  EXPECT_LT(face->Kern(U'A', U'V'), 0);
  // Sizes that name no pixel size get the smallest scale rather than an undefined one.
  for (double odd : {0.0, -5.0, std::nan("")}) {
    Canvas d = New(10, 10);
    ASSERT_TRUE(SetFont(d, odd, {"Tamrix B"})) << odd;
    auto* small = dynamic_cast<CompositeFace*>(d.lastFont.get());
    EXPECT_EQ(dynamic_cast<ScaledFace*>(small->Faces[0].get())->scale(), 1);
    d.dc.drawString("AV", 2, 8);
  }

  const double unkerned = 4 * (face->GlyphAdvance(U'A').advance + face->GlyphAdvance(U'V').advance) / 64.0;
  EXPECT_LT(c.dc.measureString("AVAVAVAV").first, unkerned - 5);
}

TEST(SetFont, CanvasesOnSeveralThreadsShareTheFonts) {
  std::vector<std::thread> threads;
  threads.reserve(4);
  std::atomic<int> drawn{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&drawn, t] {
      for (int i = 0; i < 5; ++i) {
        Canvas c = New(120, 40, "#FFFFFF");
        if (!SetFont(c, 14 + t + i)) return;
        c.dc.setColor(Color{0, 0, 0, 255});
        c.dc.drawString("Ab \u4E2D\u6587", 2, 30);
        int inked = 0;
        for (int y = 0; y < 40; ++y)
          for (int x = 0; x < 120; ++x) inked += c.dc.pixel(x, y) != Color{255, 255, 255, 255};
        if (inked > 50) ++drawn;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(drawn.load(), 20);
}

// Faces of one font drawing on several threads at once give, pixel for pixel, what one thread
// gives: no thread's glyphs are made from another face's size or slot.
TEST(SetFont, ThreadsDrawingInOneFontAtOnceGetOneThreadsPixels) {
  auto draw = [](double size) {
    Canvas c = New(160, 48, "#FFFFFF");
    if (!SetFont(c, size)) return std::vector<Color>{};
    c.dc.setColor(Color{10, 20, 30, 255});
    c.dc.drawString("Kerning AV Wg \u4E2D", 2, 36);
    std::vector<Color> px;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 160; ++x) px.push_back(c.dc.pixel(x, y));
    return px;
  };
  const std::vector<double> sizes{12, 17.5, 24, 31};
  std::vector<std::vector<Color>> want;
  want.reserve(sizes.size());
  for (double size : sizes) want.push_back(draw(size));
  ASSERT_FALSE(want[0].empty());
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  threads.reserve(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 12; ++i) {
        const std::size_t k = std::size_t(t + i) % sizes.size();
        wrong += draw(sizes[k]) != want[k];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(FontFiles, DamagedFilesAreSkipped) {
  const Bytes sans = withNames(readFile(kSans), {{1, "Tamrix Damaged"}});
  std::vector<Bytes> damaged;
  for (std::size_t n : {0, 3, 11, 12, 100, 1000, 20000}) damaged.emplace_back(sans.begin(), sans.begin() + long(n));
  // A name table claiming far more records and text than it holds.
  Bytes lying = sans;
  const std::size_t nameAt = lying.size() - 6 - 12 - 2 * std::string("Tamrix Damaged").size();
  lying[nameAt + 2] = 0xFF;  // record count
  damaged.push_back(lying);
  Bytes lyingText = sans;
  lyingText[nameAt + 6 + 8] = 0xFF;  // the record's text length
  damaged.push_back(lyingText);
  // Collections with an absurd font count, or offsets beyond the end.
  Bytes many = collection({sans});
  many[8] = 0x7F;
  damaged.push_back(many);
  Bytes far = collection({sans});
  far[12] = 0x7F;
  damaged.push_back(far);

  for (std::size_t i = 0; i < damaged.size(); ++i) {
    const std::string p = path("damaged" + std::to_string(i) + (i % 2 ? ".ttc" : ".ttf"));
    writeFile(p, damaged[i]);
    LoadFonts({p});
  }
  // Every damage above cuts off or hides the name record.
  EXPECT_FALSE(found("Tamrix Damaged"));
}

// A copy of `font` in which the table `t` is no longer listed under its tag.
Bytes withoutTable(Bytes font, const std::string& t) {
  const unsigned numTables = be16(font, 4);
  const std::uint32_t want = be32(Bytes(t.begin(), t.end()), 0);
  for (unsigned i = 0; i < numTables; ++i) {
    const std::size_t rec = 12 + 16 * std::size_t(i);
    if (be32(font, rec) == want) put32(font, rec, 0x7A7A7A7A);  // 'zzzz'
  }
  return font;
}

TEST_F(FontFiles, FontThatCannotBeOpenedDoesNotTakeOverItsName) {
  writeFile(path("kept.ttf"), sansAs("Tamrix Kept"));
  LoadFonts({path("kept.ttf")});
  // Copies whose name table is intact but which lack a table no face can do without.
  int i = 0;
  for (const char* t : {"head", "hhea", "hmtx", "loca"}) {
    const std::string p = path("broken" + std::to_string(i++) + ".ttf");
    writeFile(p, withoutTable(sansAs("Tamrix Kept"), t));
    LoadFonts({p});
    EXPECT_TRUE(found("Tamrix Kept")) << "without " << t;
  }
  // The first font's names still lead to it.
  EXPECT_GT(inkedPixels("Tamrix Kept", "Ab", 40), 20);
}

TEST(SetFont, NoNameFoundLeavesTheCanvasAlone) {
  Canvas c = New(10, 10);
  auto r = SetFont(c, 20, {"A", "B"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "no font found for: [A B]");
  EXPECT_EQ(c.lastFont, nullptr);
  EXPECT_EQ(c.dc.fontFace(), FixedFace());
  EXPECT_EQ(c.dc.fontHeight(), 13);
}

TEST(SetFont, WithoutNamesUsesTheDefaultSansSerifFiles) {
  Canvas c = New(10, 10);
  ASSERT_TRUE(SetFont(c, 30));
  auto* face = dynamic_cast<CompositeFace*>(c.lastFont.get());
  ASSERT_NE(face, nullptr);
  // DejaVu Sans, WenQuanYi Micro Hei and Noto Sans CJK are installed with the tool.
  ASSERT_EQ(face->Faces.size(), 3u);
  EXPECT_TRUE(face->Glyph({0, 0}, U'A').ok);
  EXPECT_FALSE(face->Faces[0]->GlyphAdvance(U'中').ok);
  const GlyphImage han = face->Glyph({64 * 5, 64 * 30}, U'中');
  ASSERT_TRUE(han.ok);
  EXPECT_GT(han.dr.width(), 10);
  EXPECT_LT(han.dr.y0, 30);
  EXPECT_EQ(dynamic_cast<ScaledFace*>(face->Faces[1].get())->scale(), 30 * 64);
}

TEST(FindFont, MatchesWholePathComponents) {
  EXPECT_EQ(FindFont("dejavu/DejaVuSans.ttf").value_or(""), kSans);
  EXPECT_EQ(FindFont("DejaVuSans.ttf").value_or(""), kSans);
  EXPECT_FALSE(FindFont("avu/DejaVuSans.ttf"));
  EXPECT_FALSE(FindFont("ejaVuSans.ttf"));
  EXPECT_FALSE(FindFont("no-such-font.ttf"));
}

// --- the composite face ---

struct FakeFace : FontFace {
  std::set<char32_t> glyphs;
  Fixed advance = 0;
  Fixed kern = 0;
  FontMetrics metrics;
  bool closeFails = false;
  int closed = 0;

  Result<void> Close() override {
    ++closed;
    if (closeFails) return Fail("close failed");
    return {};
  }
  GlyphImage Glyph(FixedPoint dot, char32_t r) override {
    GlyphImage g;
    g.dr = IntRect{dot.x >> 6, dot.y >> 6, (dot.x >> 6) + 1, (dot.y >> 6) + 1};
    g.advance = advance;
    g.ok = glyphs.contains(r);
    return g;
  }
  GlyphAdvanceResult GlyphAdvance(char32_t r) override { return {advance, glyphs.contains(r)}; }
  GlyphBoundsResult GlyphBounds(char32_t r) override { return {{}, advance, glyphs.contains(r)}; }
  Fixed Kern(char32_t, char32_t) override { return kern; }
  FontMetrics Metrics() override { return metrics; }
};

TEST(CompositeFace, AsksMembersInOrder) {
  auto a = std::make_shared<FakeFace>();
  a->glyphs = {U'x', U'y'};
  a->advance = 640;
  a->metrics.Height = 13 * 64;
  auto b = std::make_shared<FakeFace>();
  b->glyphs = {U'y', U'中'};
  b->advance = 1280;
  b->kern = -64;
  b->metrics.Height = 99 * 64;
  CompositeFace face;
  face.Faces = {a, b};

  EXPECT_EQ(face.Glyph({64, 64}, U'中').advance, 1280);
  EXPECT_TRUE(face.Glyph({64, 64}, U'中').ok);
  EXPECT_EQ(face.GlyphAdvance(U'中').advance, 1280);
  EXPECT_EQ(face.GlyphBounds(U'中').advance, 1280);
  EXPECT_EQ(face.GlyphAdvance(U'y').advance, 640);
  EXPECT_FALSE(face.Glyph({}, U'z').ok);
  EXPECT_FALSE(face.GlyphAdvance(U'z').ok);
  EXPECT_EQ(face.Kern(U'x', U'y'), -64);
  EXPECT_EQ(face.Metrics().Height, 13 * 64);
}

TEST(CompositeFace, WithoutMembersHasNothing) {
  CompositeFace face;
  const FontMetrics m = face.Metrics();
  EXPECT_EQ(m.Height, 0);
  EXPECT_EQ(m.Ascent, 0);
  EXPECT_EQ(m.CaretSlope.y, 0);
  const GlyphImage g = face.Glyph({640, 640}, U'A');
  EXPECT_FALSE(g.ok);
  EXPECT_EQ(g.advance, 0);
  EXPECT_EQ(g.dr.width(), 0);
  EXPECT_FALSE(face.GlyphAdvance(U'A').ok);
  EXPECT_EQ(face.Kern(U'A', U'V'), 0);
  EXPECT_TRUE(face.Close());
}

TEST(CompositeFace, CloseClosesEveryMemberDespiteErrors) {
  auto a = std::make_shared<FakeFace>();
  a->closeFails = true;
  auto b = std::make_shared<FakeFace>();
  CompositeFace face;
  face.Faces = {a, b};
  EXPECT_TRUE(face.Close());
  EXPECT_EQ(a->closed, 1);
  EXPECT_EQ(b->closed, 1);
}

// --- the built-in face and text decoding ---

TEST(FixedFace, SevenByThirteenCells) {
  auto face = FixedFace();
  const FontMetrics m = face->Metrics();
  EXPECT_EQ(m.Height, 13 * 64);
  EXPECT_EQ(m.Ascent + m.Descent, 13 * 64);
  for (char32_t r = 0x20; r < 0x7F; ++r) ASSERT_EQ(face->GlyphAdvance(r).advance, 7 * 64) << int(r);
  EXPECT_FALSE(face->GlyphAdvance(U'中').ok);
  EXPECT_FALSE(face->Glyph({}, U'\n').ok);

  const GlyphImage g = face->Glyph({10 * 64, 20 * 64}, U'|');
  ASSERT_TRUE(g.ok);
  EXPECT_EQ(g.dr.x0, 10);
  EXPECT_EQ(g.dr.y1 - 20, m.Descent / 64);
  EXPECT_EQ(20 - g.dr.y0, m.Ascent / 64);
  // A vertical bar: one inked column through the middle rows.
  int inkedColumns = 0;
  for (int x = 0; x < g.mask.width; ++x) inkedColumns += g.mask.at(x, 6) == 255;
  EXPECT_EQ(inkedColumns, 1);
}

// --- glyphs cut to a clip ---

// The coverage of destination pixel (x, y) in a glyph reply; 0 outside its rectangle.
int coverage(const GlyphImage& g, int x, int y) {
  if (x < g.dr.x0 || x >= g.dr.x1 || y < g.dr.y0 || y >= g.dr.y1) return 0;
  return g.mask.at(x - g.dr.x0 + g.maskp.x, y - g.dr.y0 + g.maskp.y);
}

// A clipped glyph holds exactly the whole glyph's coverage inside the clip; outside it,
// nothing or the whole glyph's. Large glyphs are cut to a few pixels beyond a small clip.
// Clips across each edge, inside, around and beside the glyph, at sub-pixel origins.
TEST(ScaledFace, ClippedGlyphsKeepTheWholeGlyphsCoverage) {
  for (double size : {37.3, 250.0}) {
    Canvas c = New(4, 4);
    ASSERT_TRUE(SetFont(c, size));
    FontFace& face = *c.dc.fontFace();
    const FixedPoint dots[] = {{100 * 64, 200 * 64}, {100 * 64 + 21, 200 * 64 + 45}, {-3 * 64 - 7, 5 * 64 + 63}};
    for (char32_t r : std::u32string(U"Wg@\u00C5Q\u4E2D")) {
      for (FixedPoint dot : dots) {
        const GlyphImage whole = face.Glyph(dot, r);
        ASSERT_TRUE(whole.ok) << int(r);
        const IntRect& w = whole.dr;
        const int mx = (w.x0 + w.x1) / 2, my = (w.y0 + w.y1) / 2;
        const struct {
          IntRect clip;
          bool small;  // a clip that spares most of a large glyph
        } clips[] = {
            {{w.x0 - 5, w.y0 - 5, w.x1 + 5, w.y1 + 5}, false},  // around: the whole glyph
            {{w.x0 - 5, w.y0 - 5, mx, my}, false},              // top-left quarter
            {{mx, my, w.x1 + 5, w.y1 + 5}, false},              // bottom-right quarter
            {{w.x0 + 3, w.y0 - 9, w.x0 + 4, w.y1 + 9}, true},   // one column
            {{w.x0 - 9, my, w.x1 + 9, my + 2}, true},           // two rows
            {{mx - 2, my - 1, mx + 3, my + 2}, true},           // inside
            {{w.x1 + 1, w.y0, w.x1 + 50, w.y1}, true},          // beside: nothing
            {{w.x0, w.y1, w.x1, w.y1}, true},                   // empty
        };
        for (const auto& [clip, small] : clips) {
          const GlyphImage cut = face.GlyphClipped(dot, r, clip);
          const std::string where = fmt::format("size {} char {:x} clip {},{},{},{}", size, unsigned(r), clip.x0,
                                                clip.y0, clip.x1, clip.y1);
          ASSERT_TRUE(cut.ok) << where;
          EXPECT_EQ(cut.advance, whole.advance) << where;
          if (small && size > 100) {
            EXPECT_LE(cut.mask.pix.size(), std::size_t(w.width()) * 2) << where;
          }
          // The renderer may put a rare pixel of a cut glyph one step off.
          int wrong = 0, offByOne = 0, inClip = 0;
          for (int y = w.y0 - 6; y < w.y1 + 6; ++y) {
            for (int x = w.x0 - 6; x < w.x1 + 6; ++x) {
              const bool in = x >= clip.x0 && x < clip.x1 && y >= clip.y0 && y < clip.y1;
              const int got = coverage(cut, x, y), want = coverage(whole, x, y);
              inClip += in;
              if (in && std::abs(got - want) == 1) {
                ++offByOne;
              } else {
                wrong += in ? got != want : got != 0 && got != want;
              }
            }
          }
          EXPECT_EQ(wrong, 0) << where;
          EXPECT_LE(offByOne, size < 100 ? 0 : 1 + inClip / 1000) << where;
        }
      }
    }
  }
}

// A glyph far larger than its clip is rasterised only within it.
TEST(ScaledFace, HugeGlyphIsRenderedOnlyInsideTheClip) {
  Canvas c = New(4, 4);
  ASSERT_TRUE(SetFont(c, 22000));
  FontFace& face = *c.dc.fontFace();
  const FixedPoint dot{-5000 * 64, 20000 * 64};
  const GlyphBoundsResult b = face.GlyphBounds(U'H');
  ASSERT_TRUE(b.ok);
  // The left stem of the H, about a tenth of the em in from its left edge.
  const int stemX = -5000 + (b.bounds.min.x >> 6) + 1000;
  const IntRect clip{stemX, 10000, stemX + 3, 10040};
  const GlyphImage g = face.GlyphClipped(dot, U'H', clip);
  ASSERT_TRUE(g.ok);
  EXPECT_EQ(g.advance, face.GlyphAdvance(U'H').advance);
  EXPECT_EQ(g.dr.x0, clip.x0);
  EXPECT_EQ(g.dr.y0, clip.y0);
  EXPECT_EQ(g.dr.x1, clip.x1);
  EXPECT_EQ(g.dr.y1, clip.y1);
  ASSERT_EQ(g.mask.pix.size(), 3u * 40u);
  for (std::uint8_t v : g.mask.pix) EXPECT_EQ(v, 255);
  const GlyphImage none = face.GlyphClipped(dot, U'H', IntRect{0, 0, 10, 10});
  EXPECT_TRUE(none.ok);
  EXPECT_EQ(none.mask.pix.size(), 0u);
}

TEST(DecodeUtf8, InvalidBytesBecomeReplacementCharacters) {
  const struct {
    std::string in;
    std::u32string want;
  } cases[] = {
      {"a\xE4\xB8\xAD", U"a中"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\xFF"
       "b",
       U"\uFFFDb"},
      {"\xE4\xB8", U"\uFFFD\uFFFD"},
      {"\xC0\x80", U"\uFFFD\uFFFD"},      // overlong
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeUtf8(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace tamrix::media
