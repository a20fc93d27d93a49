#include "tamrix/media/photo/exif.hpp"

#include <fmt/format.h>

namespace tamrix::media::detail {
namespace {

constexpr std::uint16_t kTagOrientation = 274;
constexpr std::uint16_t kTagIcc = 34675;

struct Reader {
  std::span<const std::uint8_t> d;
  bool big;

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
  if (tiff[0] == 'I' && tiff[1] == 'I' && tiff[2] == 42 && tiff[3] == 0) {
    tags.bigEndian = false;
  } else if (tiff[0] == 'M' && tiff[1] == 'M' && tiff[2] == 0 && tiff[3] == 42) {
    tags.bigEndian = true;
  } else {
    return Fail(corrupt("invalid header"));
  }
  const Reader r{tiff, tags.bigEndian};
  const std::uint32_t ifd = r.u32(4);
  if (ifd < 8 || !r.holds(ifd, 2)) return Fail(corrupt(fmt::format("directory offset {} outside the data", ifd)));
  const int count = r.u16(ifd);
  if (count > kMaxIfdEntries) return Fail(corrupt(fmt::format("directory of {} entries", count)));
  if (!r.holds(std::uint64_t(ifd) + 2, std::uint64_t(count) * 12))
    return Fail(corrupt(fmt::format("directory of {} entries runs past the data", count)));
  for (int i = 0; i < count; ++i) {
    const std::size_t e = std::size_t(ifd) + 2 + std::size_t(i) * 12;
    const std::uint16_t tag = r.u16(e), type = r.u16(e + 2);
    const std::uint32_t n = r.u32(e + 4);
    if (tag == kTagOrientation && type == 3 && n >= 1) {
      const int v = r.u16(e + 8);
      tags.orientation = v >= 1 && v <= 8 ? v : 0;
      tags.orientationAt = e + 8;
    } else if (tag == kTagIcc && typeSize(type) == 1 && n > 0) {
      const std::uint64_t at = n <= 4 ? e + 8 : r.u32(e + 8);
      if (!r.holds(at, n)) return Fail(corrupt(fmt::format("profile of {} bytes at {} outside the data", n, at)));
      tags.icc = tiff.subspan(std::size_t(at), n);
    }
  }
  return tags;
}

}  // namespace tamrix::media::detail
