// A bounded reader of the first image directory (IFD0) of a TIFF structure: the EXIF payload of
// a photo, or a TIFF file itself. It reads the few tags the photo path needs and nothing else,
// and never reads outside the bytes it is given, whatever the offsets and counts claim.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "tamrix/error/error.hpp"

namespace tamrix::media::detail {

// IFD0 entries are 12 bytes each; a directory declaring more than this is refused.
inline constexpr int kMaxIfdEntries = 4096;

struct TiffTags {
  // Tag 274: 1 (upright) to 8; 0 when absent or out of range.
  int orientation = 0;
  // Where the orientation's 16-bit value sits in the given bytes (when orientation != 0).
  std::size_t orientationAt = 0;
  bool bigEndian = false;
  // Tag 34675, the ICC profile: a view into the given bytes, empty when absent.
  std::span<const std::uint8_t> icc;
};

// Reads IFD0 of `tiff`, which starts with its header ("II*\0" or "MM\0*", or BigTIFF's "II+\0"
// or "MM\0+" with 8-byte offsets). Errors (kCorrupt):
// "exif: ..." for a missing header, a directory or value outside the bytes, or too many entries.
Result<TiffTags> ReadTiffTags(std::span<const std::uint8_t> tiff);

}  // namespace tamrix::media::detail
