// What a decoder found in a file beside its pixels, for the opt-in photo decoding path: the
// raw EXIF and ICC payloads and whether the container already turned the picture upright.
#pragma once

#include <cstdint>
#include <vector>

namespace tamrix::media::detail {

struct PhotoMetadata {
  // The EXIF payload from its TIFF header ("II*\0" or "MM\0*") on; empty when there is none.
  std::vector<std::uint8_t> exif;
  // The embedded ICC profile, whole; empty when there is none.
  std::vector<std::uint8_t> icc;
  // True when the decoder's container applied its own rotation and mirroring (HEIF irot/imir),
  // so the EXIF orientation must not be applied a second time.
  bool orientedByContainer = false;
};

}  // namespace tamrix::media::detail
