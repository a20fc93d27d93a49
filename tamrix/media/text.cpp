// The font registry, the composite face, the FreeType-backed scaled face and the built-in
// 7x13 face.
#include "tamrix/media/text.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H
#include FT_SIZES_H
#include FT_BITMAP_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "tamrix/file/file.hpp"
#include "tamrix/media/canvas.hpp"

namespace tamrix::media {
namespace detail {

// The FreeType library object. Creating and destroying faces goes through its mutex; every
// parsed font keeps it alive.
struct FtLibrary {
  FT_Library lib = nullptr;
  std::mutex mu;
  FtLibrary() {
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  }
  ~FtLibrary() {
    if (lib) FT_Done_FreeType(lib);
  }
  FtLibrary(const FtLibrary&) = delete;
  FtLibrary& operator=(const FtLibrary&) = delete;
};

// One font of a font file: the file's bytes, the font's index in the file and the offset
// of its table directory. The FreeType face is opened on first use (registering a font
// only reads its name table); FreeType faces are not thread-safe, so every use locks `mu`.
struct ParsedFont {
  std::shared_ptr<FtLibrary> lib;
  std::shared_ptr<const file::Bytes> bytes;
  long index = 0;
  std::size_t dirOffset = 0;
  std::mutex mu;
  FT_Face face = nullptr;
  bool openFailed = false;

  ParsedFont() = default;
  ParsedFont(const ParsedFont&) = delete;
  ParsedFont& operator=(const ParsedFont&) = delete;
  ~ParsedFont() {
    if (face) {
      std::lock_guard lock(lib->mu);
      FT_Done_Face(face);
    }
  }

  // The FreeType face, or null if FreeType refuses the font. The caller holds `mu`.
  FT_Face open() {
    if (!face && !openFailed && lib->lib) {
      std::lock_guard lock(lib->mu);
      if (FT_New_Memory_Face(lib->lib, bytes->data(), FT_Long(bytes->size()), index, &face) != 0) {
        face = nullptr;
        openFailed = true;
      }
    }
    return face;
  }
};

}  // namespace detail

namespace {

using detail::FtLibrary;
using detail::ParsedFont;

std::shared_ptr<FtLibrary> ftLibrary() {
  static const std::shared_ptr<FtLibrary> lib = std::make_shared<FtLibrary>();
  return lib;
}

// --- name records -------------------------------------------------------------------------

// Mac OS Roman code points for the bytes 0x80 to 0xFF.
constexpr char16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// --- reading font files -------------------------------------------------------------------

// Big-endian reads with bounds checks over a font file.
struct FontBytes {
  const file::Bytes& b;
  bool has(std::size_t at, std::size_t n) const { return at <= b.size() && n <= b.size() - at; }
  std::uint16_t u16(std::size_t at) const { return std::uint16_t(b[at] << 8 | b[at + 1]); }
  std::uint32_t u32(std::size_t at) const {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
  }
};

constexpr std::uint32_t tag(const char (&t)[5]) {
  return std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16 |
         std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint8_t(t[3]);
}

bool isCollection(FontBytes f) { return f.has(0, 12) && f.u32(0) == tag("ttcf"); }

// The table directory offsets of the fonts of a collection, in index order.
std::vector<std::size_t> collectionOffsets(FontBytes f) {
  std::vector<std::size_t> out;
  if (!isCollection(f)) return out;
  const std::uint32_t n = f.u32(8);
  if (!f.has(12, std::size_t(n) * 4)) return out;
  for (std::uint32_t i = 0; i < n; ++i) out.push_back(f.u32(12 + 4 * std::size_t(i)));
  return out;
}

// Whether the font whose table directory starts at `at` can be opened as a face: the
// directory lies inside the file and lists, inside the file, the tables a face cannot do
// without (the header, the maximum profile, the horizontal header and metrics, and the glyph
// locations of glyph outlines). The full parse waits for the first use of the font.
bool validFont(FontBytes f, std::size_t at) {
  if (!f.has(at, 12)) return false;
  const std::uint32_t version = f.u32(at);
  if (version != 0x00010000 && version != tag("OTTO") && version != tag("true") && version != tag("typ1")) {
    return false;
  }
  const std::size_t numTables = f.u16(at + 4);
  if (numTables == 0 || !f.has(at + 12, numTables * 16)) return false;
  bool head = false, maxp = false, hhea = false, hmtx = false, glyf = false, loca = false;
  for (std::size_t i = 0; i < numTables; ++i) {
    const std::size_t rec = at + 12 + 16 * i;
    const std::uint32_t t = f.u32(rec), off = f.u32(rec + 8), len = f.u32(rec + 12);
    // Metrics tables are often a few bytes short; the font's parser allows for that.
    const bool inside = t == tag("hmtx") ? off < f.b.size() : f.has(off, len);
    if (!inside) continue;
    head |= t == tag("head") || t == tag("bhed");
    maxp |= t == tag("maxp");
    hhea |= t == tag("hhea");
    hmtx |= t == tag("hmtx");
    glyf |= t == tag("glyf");
    loca |= t == tag("loca");
  }
  // Mac TrueType fonts may carry bitmaps only, without horizontal metrics.
  const bool metrics = (hhea && hmtx) || version == tag("true");
  return head && maxp && metrics && (!glyf || loca);
}

struct NameRecord {
  std::uint16_t platform, encoding, language, nameId;
  const std::uint8_t* data;
  std::size_t size;
};

// The records of the name table of the font whose directory is at `at`; records whose
// text lies outside the table are left out.
std::vector<NameRecord> nameRecords(FontBytes f, std::size_t at) {
  std::vector<NameRecord> out;
  const std::size_t numTables = f.u16(at + 4);
  for (std::size_t i = 0; i < numTables; ++i) {
    const std::size_t rec = at + 12 + 16 * i;
    if (f.u32(rec) != tag("name")) continue;
    const std::size_t off = f.u32(rec + 8), len = f.u32(rec + 12);
    if (!f.has(off, len) || len < 6) return out;
    const std::size_t count = f.u16(off + 2), storage = f.u16(off + 4);
    if (6 + count * 12 > len || storage > len) return out;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t r = off + 6 + 12 * k;
      const std::size_t size = f.u16(r + 8), textAt = storage + f.u16(r + 10);
      if (textAt > len || size > len - textAt) continue;
      out.push_back(NameRecord{f.u16(r), f.u16(r + 2), f.u16(r + 4), f.u16(r + 6), f.b.data() + off + textAt, size});
    }
    break;
  }
  return out;
}

// How much a name record's encoding is preferred; lower is better, -1 is unreadable.
int recordRank(const NameRecord& n) {
  if (n.platform == TT_PLATFORM_MICROSOFT &&
      (n.encoding == TT_MS_ID_UNICODE_CS || n.encoding == TT_MS_ID_UCS_4 || n.encoding == TT_MS_ID_SYMBOL_CS)) {
    return n.language == TT_MS_LANGID_ENGLISH_UNITED_STATES ? 0 : 1;
  }
  if (n.platform == TT_PLATFORM_APPLE_UNICODE) return 2;
  if (n.platform == TT_PLATFORM_MACINTOSH && n.encoding == TT_MAC_ID_ROMAN) {
    return n.language == TT_MAC_LANGID_ENGLISH ? 3 : 4;
  }
  return -1;
}

// Decodes a name record into `out` as UTF-8; false when its bytes are malformed.
bool decodeRecord(const NameRecord& n, std::string& out) {
  out.clear();
  if (n.platform == TT_PLATFORM_MACINTOSH) {
    for (std::size_t i = 0; i < n.size; ++i) {
      const unsigned char b = n.data[i];
      appendUtf8(out, b < 0x80 ? char32_t(b) : char32_t(kMacRoman[b - 0x80]));
    }
    return true;
  }
  if (n.size % 2 != 0) return false;
  for (std::size_t i = 0; i < n.size; i += 2) {
    char32_t u = char32_t(n.data[i] << 8 | n.data[i + 1]);
    if (u >= 0xD800 && u < 0xDC00) {
      if (i + 3 >= n.size) return false;
      const char32_t lo = char32_t(n.data[i + 2] << 8 | n.data[i + 3]);
      if (lo < 0xDC00 || lo >= 0xE000) return false;
      u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      i += 2;
    } else if (u >= 0xDC00 && u < 0xE000) {
      return false;
    }
    appendUtf8(out, u);
  }
  return true;
}

// Reads the record `nameId` into `buf`, choosing the best encoding; false if there is none.
bool readName(const std::vector<NameRecord>& records, std::uint16_t nameId, std::string& buf) {
  const NameRecord* best = nullptr;
  int bestRank = -1;
  for (const NameRecord& n : records) {
    if (n.nameId != nameId) continue;
    const int rank = recordRank(n);
    if (rank >= 0 && (bestRank < 0 || rank < bestRank)) {
      bestRank = rank;
      best = &n;
    }
  }
  return best && decodeRecord(*best, buf);
}

// Length of the UTF-8 white-space character at the start of `s` (or ending at its end when
// `atEnd`), else 0.
std::size_t spaceAt(std::string_view s, bool atEnd) {
  static constexpr std::string_view kSpaces[] = {
      " ", "\t", "\n", "\v", "\f", "\r", "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001",
      "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
      "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  for (std::string_view sp : kSpaces) {
    if (atEnd ? s.ends_with(sp) : s.starts_with(sp)) return sp.size();
  }
  return 0;
}

std::string_view trimSpace(std::string_view s) {
  while (std::size_t n = spaceAt(s, false)) s.remove_prefix(n);
  while (std::size_t n = spaceAt(s, true)) s.remove_suffix(n);
  return s;
}

// --- the registry -------------------------------------------------------------------------

struct Registry {
  std::shared_mutex fontLock;  // guards everything below
  std::unordered_map<std::string, std::shared_ptr<ParsedFont>> fontCache;
  std::unordered_map<std::string, bool> loaded;
  // The first font each loaded path text gave, for SetFont without names.
  std::unordered_map<std::string, std::shared_ptr<ParsedFont>> firstFont;
};

Registry& registry() {
  static Registry r;
  return r;
}

// Registers `f` under its full, family and typographic family names. The caller holds the
// write lock; `buf` is scratch space reused across calls.
void cacheFont(std::string& buf, const std::shared_ptr<ParsedFont>& f) {
  Registry& reg = registry();
  const std::vector<NameRecord> records = nameRecords(FontBytes{*f->bytes}, f->dirOffset);
  for (std::uint16_t id : {TT_NAME_ID_FULL_NAME, TT_NAME_ID_FONT_FAMILY, TT_NAME_ID_TYPOGRAPHIC_FAMILY}) {
    // An empty record is passed over; one of white space only is registered trimmed, as "".
    if (!readName(records, id, buf) || buf.empty()) continue;
    reg.fontCache.insert_or_assign(std::string(trimSpace(buf)), f);
  }
}

bool endsWithNoCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  s = s.substr(s.size() - suffix.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// --- the font finder ----------------------------------------------------------------------

std::vector<std::string> fontDirs() {
  std::vector<std::string> dirs;
  if (const char* home = std::getenv("HOME"); home && *home) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    dirs.push_back((xdg && *xdg == '/') ? std::string(xdg) + "/fonts" : std::string(home) + "/.local/share/fonts");
    dirs.push_back(std::string(home) + "/.fonts");
  }
  dirs.emplace_back("/usr/local/share/fonts");
  dirs.emplace_back("/usr/share/fonts");
  return dirs;
}

// The files under the font directories, listed once per process on first use: directory by
// directory, sorted within each. Every look-up of a bare font name (SetFont without names asks
// for each default file it lacks, on every call) then searches this list instead of the disk.
const std::vector<std::string>& fontFiles() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> all;
    namespace fs = std::filesystem;
    for (const std::string& dir : fontDirs()) {
      std::vector<std::string> found;
      std::error_code ec;
      fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
      for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code fec;
        if (it->is_regular_file(fec)) found.push_back(it->path().string());
      }
      std::sort(found.begin(), found.end());
      all.insert(all.end(), found.begin(), found.end());
    }
    return all;
  }();
  return files;
}

// The first listed file whose path ends in "/" + name.
Result<std::string> findFontFile(std::string_view name) {
  if (name.empty()) return Fail("font not found: ");
  for (const std::string& path : fontFiles()) {
    if (path.size() > name.size() && path.ends_with(name) && path[path.size() - name.size() - 1] == '/') {
      return path;
    }
  }
  return Fail(fmt::format("font not found: {}", name));
}

// --- the built-in face --------------------------------------------------------------------

struct FixedGlyph {
  std::uint32_t cp;
  std::uint8_t rows[13];
};

#include "tamrix/media/detail/fixed7x13_table.inc"

constexpr int kFixedWidth = 7;
constexpr int kFixedHeight = kFixedAscent + kFixedDescent;

const FixedGlyph* fixedGlyph(char32_t r) {
  const auto* end = std::end(kFixedGlyphs);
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
    const int x = (dot.x + 32) >> 6;
    const int y = (dot.y + 32) >> 6;
    g.dr = IntRect{x, y - kFixedAscent, x + kFixedWidth, y + kFixedDescent};
    g.mask.width = kFixedWidth;
    g.mask.height = kFixedHeight;
    g.mask.pix.resize(std::size_t(kFixedWidth) * kFixedHeight);
    for (int row = 0; row < kFixedHeight; ++row) {
      for (int col = 0; col < kFixedWidth; ++col) {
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
    return {FixedRect{{0, -kFixedAscent << 6}, {kFixedWidth << 6, kFixedDescent << 6}}, kFixedWidth << 6, true};
  }

  Fixed Kern(char32_t, char32_t) override { return 0; }

  FontMetrics Metrics() override {
    return FontMetrics{kFixedHeight << 6, kFixedAscent << 6, kFixedDescent << 6,
                       kFixedXHeight << 6, kFixedCapHeight << 6, IntPoint{0, 1}};
  }
};

}  // namespace

// --- CompositeFace ------------------------------------------------------------------------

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

// --- ScaledFace ---------------------------------------------------------------------------

ScaledFace::ScaledFace(std::shared_ptr<detail::ParsedFont> font, Fixed scale)
    : font_(std::move(font)), scale_(scale) {
  if (!font_) return;
  std::lock_guard lock(font_->mu);
  FT_Face face = font_->open();
  if (!face) return;
  FT_Size size = nullptr;
  if (FT_New_Size(face, &size) != 0) return;
  if (FT_Activate_Size(size) != 0 || FT_Set_Char_Size(face, 0, std::max<FT_F26Dot6>(scale, 1), 72, 72) != 0) {
    FT_Done_Size(size);
    return;
  }
  size_ = size;
  if (FT_IS_SCALABLE(face)) {
    const FT_Fixed ys = face->size->metrics.y_scale;
    metrics_.Height = Fixed(FT_MulFix(face->height, ys));
    metrics_.Ascent = Fixed(FT_MulFix(face->ascender, ys));
    metrics_.Descent = Fixed(-FT_MulFix(face->descender, ys));
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version >= 2 &&
                                                                                 os2->version != 0xFFFF) {
      metrics_.XHeight = Fixed(FT_MulFix(os2->sxHeight, ys));
      metrics_.CapHeight = Fixed(FT_MulFix(os2->sCapHeight, ys));
    }
  } else {
    metrics_.Height = Fixed(face->size->metrics.height);
    metrics_.Ascent = Fixed(face->size->metrics.ascender);
    metrics_.Descent = Fixed(-face->size->metrics.descender);
  }
  metrics_.CaretSlope = IntPoint{0, 1};
  if (auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
      hhea && hhea->caret_Slope_Rise != 0) {
    metrics_.CaretSlope = IntPoint{hhea->caret_Slope_Run, hhea->caret_Slope_Rise};
  }
}

ScaledFace::~ScaledFace() { (void)Close(); }

Result<void> ScaledFace::Close() {
  if (!font_) return {};
  std::lock_guard lock(font_->mu);
  if (size_) {
    FT_Done_Size(size_);
    size_ = nullptr;
  }
  return {};
}

bool ScaledFace::activate() {
  return size_ && FT_Activate_Size(size_) == 0;
}

namespace {

FT_Int32 loadFlags(FT_Face face) {
  return FT_IS_SCALABLE(face) ? FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP : FT_LOAD_DEFAULT;
}

// The unhinted advance of glyph `idx` in 26.6.
Fixed advanceOf(FT_Face face, FT_UInt idx) {
  FT_Fixed adv = 0;
  if (FT_IS_SCALABLE(face)) {
    if (FT_Get_Advance(face, idx, FT_LOAD_NO_HINTING, &adv) != 0) return 0;
    return Fixed((adv + 512) >> 10);  // 16.16 to 26.6
  }
  if (FT_Get_Advance(face, idx, FT_LOAD_DEFAULT, &adv) != 0) return 0;
  return Fixed(adv);
}

// Copies the rendered bitmap of the glyph slot into `mask`.
void copyBitmap(const FT_Bitmap& bm, AlphaMask& mask) {
  mask.width = int(bm.width);
  mask.height = int(bm.rows);
  mask.pix.assign(std::size_t(mask.width) * std::size_t(mask.height), 0);
  for (int y = 0; y < mask.height; ++y) {
    const unsigned char* src = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
    std::uint8_t* dst = mask.pix.data() + std::size_t(y) * std::size_t(mask.width);
    switch (bm.pixel_mode) {
      case FT_PIXEL_MODE_MONO:
        for (int x = 0; x < mask.width; ++x) dst[x] = (src[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
        break;
      case FT_PIXEL_MODE_GRAY:
        if (bm.num_grays == 256) {
          std::memcpy(dst, src, std::size_t(mask.width));
        } else {
          const unsigned top = bm.num_grays > 1 ? bm.num_grays - 1 : 1;
          for (int x = 0; x < mask.width; ++x) dst[x] = std::uint8_t(std::min(255u, src[x] * 255u / top));
        }
        break;
      case FT_PIXEL_MODE_BGRA:
        for (int x = 0; x < mask.width; ++x) dst[x] = src[4 * x + 3];
        break;
      default:
        break;  // other modes are not produced by the normal renderer
    }
  }
}

}  // namespace

// The largest glyph bitmap the renderer makes, in pixels either way from the origin; the
// clipped path refuses the same glyphs as the whole one.
constexpr FT_Pos kMaxGlyphPixels = 0x7FFF;
// Glyphs whose outlines overlap are rendered whole (the renderer treats them specially) and
// then cut, unless their bitmap would exceed this many pixels.
constexpr std::int64_t kMaxWholeOverlapArea = std::int64_t(1) << 24;
// Pixels rendered beyond each cut edge of a clipped glyph and then dropped.
constexpr std::int64_t kCutGuard = 16;
// Glyphs are cut only when that spares at least this many pixels; smaller ones are rendered
// whole (and then cut), exactly as Glyph renders them.
constexpr std::int64_t kMinCutSaving = std::int64_t(1) << 14;

GlyphImage ScaledFace::Glyph(FixedPoint dot, char32_t r) { return render(dot, r, nullptr); }

GlyphImage ScaledFace::GlyphClipped(FixedPoint dot, char32_t r, const IntRect& clip) {
  return render(dot, r, &clip);
}

GlyphImage ScaledFace::render(FixedPoint dot, char32_t r, const IntRect* clip) {
  GlyphImage g;
  if (!font_) return g;
  std::lock_guard lock(font_->mu);
  if (!activate()) return g;
  FT_Face face = font_->face;
  const FT_UInt idx = FT_Get_Char_Index(face, FT_ULong(r));
  if (idx == 0 || FT_Load_Glyph(face, idx, loadFlags(face)) != 0) return g;
  FT_GlyphSlot slot = face->glyph;
  const int ix = dot.x >> 6, iy = dot.y >> 6;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    // Place the outline at the sub-pixel position of the origin (FreeType's y is upwards).
    FT_Outline_Translate(&slot->outline, dot.x & 63, -(dot.y & 63));
  }
  bool cut = false;  // render whole, then keep the part inside clip
  if (clip && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    // The glyph's pixels: its control box rounded out to whole pixels, relative to (ix, iy)
    // with y upwards.
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    const FT_Pos left = box.xMin >> 6, right = (box.xMax + 63) >> 6;
    const FT_Pos bottom = box.yMin >> 6, top = (box.yMax + 63) >> 6;
    if (left < -kMaxGlyphPixels - 1 || right > kMaxGlyphPixels || bottom < -kMaxGlyphPixels - 1 ||
        top > kMaxGlyphPixels) {
      return g;  // as the whole render refuses it
    }
    const std::int64_t area = std::int64_t(right - left) * std::int64_t(top - bottom);
    const bool inside = std::int64_t(ix) + left >= clip->x0 && std::int64_t(ix) + right <= clip->x1 &&
                        std::int64_t(iy) - top >= clip->y0 && std::int64_t(iy) - bottom <= clip->y1;
    // Clip and guard, in pixels, when cut.
    const std::int64_t cutArea =
        std::max<std::int64_t>(0, std::min<std::int64_t>(std::int64_t(ix) + right, std::int64_t(clip->x1) + kCutGuard) -
                                      std::max<std::int64_t>(std::int64_t(ix) + left, std::int64_t(clip->x0) - kCutGuard)) *
        std::max<std::int64_t>(0, std::min<std::int64_t>(std::int64_t(iy) - bottom, std::int64_t(clip->y1) + kCutGuard) -
                                      std::max<std::int64_t>(std::int64_t(iy) - top, std::int64_t(clip->y0) - kCutGuard));
    // Destination pixels [x0, x1) x [y0, y1) of the glyph inside the clip.
    const std::int64_t x0 = std::max<std::int64_t>(std::int64_t(ix) + left, clip->x0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t(ix) + right, clip->x1);
    const std::int64_t y0 = std::max<std::int64_t>(std::int64_t(iy) - top, clip->y0);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t(iy) - bottom, clip->y1);
    if (x0 >= x1 || y0 >= y1) {
      g.dr = IntRect{int(x0), int(y0), int(x0), int(y0)};  // nothing inside: not rendered
      g.advance = advanceOf(face, idx);
      g.ok = true;
      return g;
    }
    if (inside || area <= cutArea + kMinCutSaving) {
      // The whole glyph, as Glyph renders it: it lies inside, or cutting spares little. (A
      // mask moved or resized by a cut blends through the transform with its own rounding.)
    } else if ((slot->outline.flags & FT_OUTLINE_OVERLAP) && area <= kMaxWholeOverlapArea) {
      cut = true;
    } else {
      g.advance = advanceOf(face, idx);
      g.ok = true;
      // Render those pixels and a guard band around them into a bitmap whose bottom-left
      // corner, destination point (rx0, ry1), becomes the outline's origin. The renderer gives
      // the pixels of a smaller bitmap the coverage of the whole render, except for rare pixels
      // one step off, mostly near a cut edge (hence the guard).
      const std::int64_t rx0 = std::max<std::int64_t>(x0 - kCutGuard, std::int64_t(ix) + left);
      const std::int64_t rx1 = std::min<std::int64_t>(x1 + kCutGuard, std::int64_t(ix) + right);
      const std::int64_t ry0 = std::max<std::int64_t>(y0 - kCutGuard, std::int64_t(iy) - top);
      const std::int64_t ry1 = std::min<std::int64_t>(y1 + kCutGuard, std::int64_t(iy) - bottom);
      FT_Outline_Translate(&slot->outline, -(FT_Pos(rx0) - ix) * 64, (FT_Pos(ry1) - iy) * 64);
      const int rw = int(rx1 - rx0), rh = int(ry1 - ry0);
      std::vector<std::uint8_t> pix(std::size_t(rw) * std::size_t(rh), 0);
      FT_Bitmap bm;
      FT_Bitmap_Init(&bm);
      bm.rows = unsigned(rh);
      bm.width = unsigned(rw);
      bm.pitch = rw;
      bm.buffer = pix.data();
      bm.num_grays = 256;
      bm.pixel_mode = FT_PIXEL_MODE_GRAY;
      if (FT_Outline_Get_Bitmap(font_->lib->lib, &slot->outline, &bm) != 0) return GlyphImage{};
      g.mask.width = int(x1 - x0);
      g.mask.height = int(y1 - y0);
      g.mask.pix.resize(std::size_t(g.mask.width) * std::size_t(g.mask.height));
      for (int y = 0; y < g.mask.height; ++y) {
        std::memcpy(g.mask.pix.data() + std::size_t(y) * std::size_t(g.mask.width),
                    pix.data() + std::size_t(y0 - ry0 + y) * std::size_t(rw) + std::size_t(x0 - rx0),
                    std::size_t(g.mask.width));
      }
      g.dr = IntRect{int(x0), int(y0), int(x1), int(y1)};
      return g;
    }
  }
  if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return g;
  copyBitmap(slot->bitmap, g.mask);
  g.dr = IntRect{ix + slot->bitmap_left, iy - slot->bitmap_top, ix + slot->bitmap_left + g.mask.width,
                 iy - slot->bitmap_top + g.mask.height};
  g.maskp = IntPoint{0, 0};
  g.advance = advanceOf(face, idx);
  g.ok = true;
  if (cut) {
    const IntRect& k = *clip;
    const int x0 = std::max(g.dr.x0, k.x0), x1 = std::min(g.dr.x1, k.x1);
    const int y0 = std::max(g.dr.y0, k.y0), y1 = std::min(g.dr.y1, k.y1);
    if (x0 >= x1 || y0 >= y1) {
      g.dr = IntRect{x0, y0, x0, y0};
      g.mask = AlphaMask{};
    } else if (x0 != g.dr.x0 || y0 != g.dr.y0 || x1 != g.dr.x1 || y1 != g.dr.y1) {
      AlphaMask part;
      part.width = x1 - x0;
      part.height = y1 - y0;
      part.pix.resize(std::size_t(part.width) * std::size_t(part.height));
      for (int y = y0; y < y1; ++y) {
        std::memcpy(part.pix.data() + std::size_t(y - y0) * std::size_t(part.width),
                    g.mask.pix.data() + std::size_t(y - g.dr.y0) * std::size_t(g.mask.width) + std::size_t(x0 - g.dr.x0),
                    std::size_t(part.width));
      }
      g.mask = std::move(part);
      g.dr = IntRect{x0, y0, x1, y1};
    }
  }
  return g;
}

GlyphAdvanceResult ScaledFace::GlyphAdvance(char32_t r) {
  if (!font_) return {};
  std::lock_guard lock(font_->mu);
  if (!activate()) return {};
  const FT_UInt idx = FT_Get_Char_Index(font_->face, FT_ULong(r));
  if (idx == 0) return {};
  return {advanceOf(font_->face, idx), true};
}

GlyphBoundsResult ScaledFace::GlyphBounds(char32_t r) {
  if (!font_) return {};
  std::lock_guard lock(font_->mu);
  if (!activate()) return {};
  FT_Face face = font_->face;
  const FT_UInt idx = FT_Get_Char_Index(face, FT_ULong(r));
  if (idx == 0 || FT_Load_Glyph(face, idx, loadFlags(face)) != 0) return {};
  FT_GlyphSlot slot = face->glyph;
  GlyphBoundsResult b;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    b.bounds = FixedRect{{Fixed(box.xMin), Fixed(-box.yMax)}, {Fixed(box.xMax), Fixed(-box.yMin)}};
  } else {
    const Fixed x0 = slot->bitmap_left * 64, y0 = -slot->bitmap_top * 64;
    b.bounds = FixedRect{{x0, y0}, {x0 + Fixed(slot->bitmap.width) * 64, y0 + Fixed(slot->bitmap.rows) * 64}};
  }
  b.advance = advanceOf(face, idx);
  b.ok = true;
  return b;
}

Fixed ScaledFace::Kern(char32_t r0, char32_t r1) {
  if (!font_) return 0;
  std::lock_guard lock(font_->mu);
  if (!activate()) return 0;
  FT_Face face = font_->face;
  if (!FT_HAS_KERNING(face)) return 0;
  const FT_UInt i0 = FT_Get_Char_Index(face, FT_ULong(r0));
  const FT_UInt i1 = FT_Get_Char_Index(face, FT_ULong(r1));
  if (i0 == 0 || i1 == 0) return 0;
  FT_Vector k{};
  if (FT_Get_Kerning(face, i0, i1, FT_KERNING_UNFITTED, &k) != 0) return 0;
  return Fixed(k.x);
}

FontMetrics ScaledFace::Metrics() { return metrics_; }

// Walks the bytes once, turning each well-formed sequence into its code point. On a malformed one
// it emits U+FFFD and steps a single byte, so decoding resumes at the very next byte and the loop
// cannot stall.
std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      out += char32_t(b0);
      ++i;
      continue;
    }
    int len = 0;
    char32_t cp = 0, min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) len = 2, cp = b0 & 0x1F, min = 0x80;
    else if (b0 >= 0xE0 && b0 <= 0xEF) len = 3, cp = b0 & 0x0F, min = 0x800;
    else if (b0 >= 0xF0 && b0 <= 0xF4) len = 4, cp = b0 & 0x07, min = 0x10000;
    bool ok = len > 0 && i + std::size_t(len) <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      const unsigned char b = static_cast<unsigned char>(s[i + std::size_t(k)]);
      if ((b & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past U+10FFFF: E0 80 80 decodes to 0, below
    // min 0x800, and gives three U+FFFD.
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))) ok = false;
    if (ok) {
      out += cp;
      i += std::size_t(len);
    } else {
      out += char32_t(0xFFFD);
      ++i;
    }
  }
  return out;
}

// --- the registry's operations ------------------------------------------------------------

std::shared_ptr<FontFace> FixedFace() {
  static const std::shared_ptr<FontFace> face = std::make_shared<FixedFaceImpl>();
  return face;
}

const FontFileTable& defaultFontFiles() {
  static const FontFileTable table = {
      {"windows",
       {{"serif", {"simsun.ttc", "times.ttf"}},
        {"sans-serif", {"msyh.ttc", "arial.ttf"}},
        {"monospace", {"consola.ttf", "simsun.ttc"}}}},
      {"darwin",
       {{"serif", {"Songti.ttc", "Times New Roman.ttf"}},
        {"sans-serif", {"Hiragino Sans GB.ttc", "PingFang.ttc", "Helvetica.ttf"}},
        {"monospace", {"Menlo.ttc", "Courier New.ttf", "Hiragino Sans GB.ttc"}}}},
      {"linux",
       {{"serif", {"dejavu/DejaVuSerif.ttf", "wqy-microhei.ttc", "noto/NotoSerifCJK-Regular.ttc"}},
        {"sans-serif", {"dejavu/DejaVuSans.ttf", "wqy-microhei.ttc", "noto/NotoSansCJK-Regular.ttc"}},
        {"monospace", {"dejavu/DejaVuSansMono.ttf", "wqy-microhei_mono.ttc", "droid/DroidSansMono.ttf"}}}},
  };
  return table;
}

std::string_view currentSystem() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#elif defined(__linux__)
  return "linux";
#else
  return "";
#endif
}

Result<std::string> FindFont(std::string_view name) { return findFontFile(name); }

void LoadFonts(const std::vector<std::string>& given) {
  std::vector<std::string> defaults;
  const std::vector<std::string>* paths = &given;
  if (given.empty()) {
    const FontFileTable& table = defaultFontFiles();
    if (auto it = table.find(std::string(currentSystem())); it != table.end()) {
      for (const auto& [family, files] : it->second) defaults.insert(defaults.end(), files.begin(), files.end());
    }
    paths = &defaults;
  }

  Registry& reg = registry();
  const std::shared_ptr<FtLibrary> lib = ftLibrary();
  std::string buf;  // scratch for the name reads of this call
  for (const std::string& p : *paths) {
    {
      std::shared_lock lock(reg.fontLock);
      if (reg.loaded.contains(p)) continue;
    }
    std::string full = p;
    if (!p.starts_with('/')) {
      if (auto found = findFontFile(p)) full = std::move(*found);
    }
    auto read = file::ReadBytes(full);
    if (!read) continue;
    auto bytes = std::make_shared<const file::Bytes>(std::move(*read));

    // Where the fonts of the file start: every font of a collection, or the one font (the
    // first of a collection given under another name).
    const FontBytes fb{*bytes};
    std::vector<std::pair<long, std::size_t>> fonts;
    const std::vector<std::size_t> members = collectionOffsets(fb);
    if (endsWithNoCase(full, ".ttc") && isCollection(fb)) {
      for (std::size_t i = 0; i < members.size(); ++i) fonts.emplace_back(long(i), members[i]);
    } else if (isCollection(fb)) {
      if (!members.empty()) fonts.emplace_back(0, members[0]);
    } else {
      fonts.emplace_back(0, 0);
    }

    std::unique_lock lock(reg.fontLock);
    std::shared_ptr<ParsedFont> first;
    for (const auto& [index, offset] : fonts) {
      if (!validFont(fb, offset)) continue;  // a broken member does not stop the others
      auto f = std::make_shared<ParsedFont>();
      f->lib = lib;
      f->bytes = bytes;
      f->index = index;
      f->dirOffset = offset;
      cacheFont(buf, f);
      if (!first) first = f;
    }
    reg.loaded[p] = true;
    if (first) reg.firstFont[p] = first;
  }
}

Result<void> SetFont(Canvas& c, double size, const std::vector<std::string>& names) {
  if (names.empty()) LoadFonts();
  auto face = std::make_shared<CompositeFace>();
  face->Names = names;
  // 26.6 pixels; kept within what a 26.6 value can hold.
  const double want = 0.5 + size * 72 * 64 / 72;
  Fixed scale = 1;  // also for sizes below 1/64 pixel and NaN
  if (want >= 2147483647.0) {
    scale = Fixed(2147483647);
  } else if (want > 1) {
    scale = Fixed(want);
  }
  {
    Registry& reg = registry();
    std::shared_lock lock(reg.fontLock);
    auto add = [&](const std::shared_ptr<ParsedFont>& f) {
      auto sf = std::make_shared<ScaledFace>(f, scale);
      if (sf->valid()) face->Faces.push_back(std::move(sf));
    };
    if (names.empty()) {
      const FontFileTable& table = defaultFontFiles();
      if (auto sys = table.find(std::string(currentSystem())); sys != table.end()) {
        if (auto fam = sys->second.find("sans-serif"); fam != sys->second.end()) {
          for (const std::string& file : fam->second) {
            if (auto it = reg.firstFont.find(file); it != reg.firstFont.end()) add(it->second);
          }
        }
      }
    } else {
      for (const std::string& name : names) {
        if (auto it = reg.fontCache.find(name); it != reg.fontCache.end()) add(it->second);
      }
    }
  }
  if (face->Faces.empty()) return Fail(fmt::format("no font found for: [{}]", fmt::join(names, " ")));
  c.lastFont = face;
  c.dc.setFontFace(face);
  return {};
}

}  // namespace tamrix::media
