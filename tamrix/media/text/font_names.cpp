// Reading font files: collection headers, table directories and the name records of a
// font's name table, decoded to UTF-8.
#include <ft2build.h>
#include FT_TRUETYPE_IDS_H

#include <string>

#include "tamrix/media/text/font.hpp"
#include "tamrix/strings/utf8.hpp"

namespace tamrix::media::detail {
namespace {

using strings::appendUtf8;

// --- name records -------------------------------------------------------------------------

// Mac OS Roman code points for the bytes 0x80 to 0xFF.
constexpr char16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

constexpr std::uint32_t tag(const char (&t)[5]) {
  return std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16 |
         std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint8_t(t[3]);
}

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace tamrix::media::detail
