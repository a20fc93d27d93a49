/*
 * Picks the orientation and the ICC profile out of a TIFF structure's first directory. The header
 * settles the byte order and whether offsets and counts take 4 or 8 bytes; one loop then walks the
 * entries of both layouts with these widths. Reader does not check its reads, so a range has to
 * pass holds() or an explicit size test first. The profile comes back as a view, so the input must
 * outlive the tags.
 */
#include "tamrix/media/photo/exif.hpp"

#include <fmt/format.h>

namespace tamrix::media::detail {
namespace {

constexpr std::uint16_t kTagOrientation = 274;
constexpr std::uint16_t kTagIcc = 34675;

struct Reader {
  std::span<const std::uint8_t> d;
  bool big;

  // The caller guarantees that at + 1 is inside the data. The bytes 01 12 read as 274 in
  // big-endian order and as 4609 in little-endian order.
  std::uint16_t u16(std::size_t at) const {
    return big ? std::uint16_t(d[at] << 8 | d[at + 1]) : std::uint16_t(d[at + 1] << 8 | d[at]);
  }
  std::uint32_t u32(std::size_t at) const {
    return big ? std::uint32_t(u16(at)) << 16 | u16(at + 2) : std::uint32_t(u16(at + 2)) << 16 | u16(at);
  }
  // True when n bytes from `at` lie inside the data (without overflow).
  bool holds(std::uint64_t at, std::uint64_t n) const { return at <= d.size() && n <= d.size() - at; }
};

// Bytes of one value of each TIFF field type (1..13); 0 for unknown types.
std::uint64_t typeSize(std::uint16_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7: return 1;
    case 3:
    case 8: return 2;
    case 4:
    case 9:
    case 11:
    case 13: return 4;
    case 5:
    case 10:
    case 12: return 8;
    default: return 0;
  }
}

Error corrupt(std::string message) { return Error(ErrorCode::kCorrupt, "exif: " + std::move(message)); }

}  // namespace

Result<TiffTags> ReadTiffTags(std::span<const std::uint8_t> tiff) {
  if (tiff.size() < 8) return Fail(corrupt("truncated header"));
  TiffTags tags;
  // Classic TIFF (42): 4-byte offsets and counts, 12-byte entries; BigTIFF (43, offsets of 8
  // bytes): 8-byte offsets and counts, 20-byte entries.
  bool bigTiff = false;
  if (tiff[0] == 'I' && tiff[1] == 'I' && (tiff[2] == 42 || tiff[2] == 43) && tiff[3] == 0) {
    tags.bigEndian = false;
    bigTiff = tiff[2] == 43;
  } else if (tiff[0] == 'M' && tiff[1] == 'M' && tiff[2] == 0 && (tiff[3] == 42 || tiff[3] == 43)) {
    tags.bigEndian = true;
    bigTiff = tiff[3] == 43;
  } else {
    return Fail(corrupt("invalid header"));
  }
  const Reader r{tiff, tags.bigEndian};
  auto u64 = [&](std::size_t at) {
    return tags.bigEndian ? std::uint64_t(r.u32(at)) << 32 | r.u32(at + 4)
                          : std::uint64_t(r.u32(at + 4)) << 32 | r.u32(at);
  };
  // The 8-byte directory offset fills bytes 8 to 15, so a BigTIFF header needs 16 bytes before
  // u64(8) may run.
  if (bigTiff && (tiff.size() < 16 || r.u16(4) != 8)) return Fail(corrupt("invalid header"));
  const std::uint64_t ifd = bigTiff ? u64(8) : r.u32(4);
  const std::uint64_t countSize = bigTiff ? 8 : 2, entrySize = bigTiff ? 20 : 12, field = bigTiff ? 8 : 4;
  if (ifd < 8 || !r.holds(ifd, countSize))
    return Fail(corrupt(fmt::format("directory offset {} outside the data", ifd)));
  const std::uint64_t count = bigTiff ? u64(std::size_t(ifd)) : r.u16(std::size_t(ifd));
  // Capping the count before the multiplication below keeps the product small: at most 4096 * 20 =
  // 81920 bytes.
  if (count > std::uint64_t(kMaxIfdEntries)) return Fail(corrupt(fmt::format("directory of {} entries", count)));
  if (!r.holds(ifd + countSize, count * entrySize))
    return Fail(corrupt(fmt::format("directory of {} entries runs past the data", count)));
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t e = std::size_t(ifd + countSize + i * entrySize);
    const std::uint16_t tag = r.u16(e), type = r.u16(e + 2);
    const std::uint64_t n = bigTiff ? u64(e + 4) : r.u32(e + 4);
    const std::size_t value = e + 4 + std::size_t(field);
    if (tag == kTagOrientation && type == 3 && n >= 1) {
      const int v = r.u16(value);
      // If the tag is repeated, the last entry wins, even when its value is out of range and gives
      // 0.
      tags.orientation = v >= 1 && v <= 8 ? v : 0;
      tags.orientationAt = value;
    } else if (tag == kTagIcc && typeSize(type) == 1 && n > 0) {
      // The type is one byte wide, so n is a byte count. A value that fits the field sits in the
      // entry itself: with a 4-byte field, n = 4 is read in place, while n = 5 makes the field an
      // offset from the start of the data.
      const std::uint64_t at = n <= field ? value : bigTiff ? u64(value) : r.u32(value);
      if (!r.holds(at, n)) return Fail(corrupt(fmt::format("profile of {} bytes at {} outside the data", n, at)));
      tags.icc = tiff.subspan(std::size_t(at), std::size_t(n));
    }
  }
  return tags;
}

}  // namespace tamrix::media::detail
