// EncodePhoto: Encode's bytes with the sRGB profile put in when asked, as JPEG APP2 chunks after
// the start of image, or as a PNG iCCP chunk after the header chunk.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "tamrix/media/photo.hpp"
#include "tamrix/media/photo/icc.hpp"

namespace tamrix::media {
namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
}

void putText(std::vector<std::uint8_t>& out, std::string_view text) {
  for (const char ch : text) out.push_back(std::uint8_t(ch));
}

// The APP2 segments of a profile: "ICC_PROFILE\0", the chunk's number, the count, the bytes.
std::vector<std::uint8_t> jpegProfileSegments(std::span<const std::uint8_t> icc) {
  constexpr std::size_t kChunk = 65519;  // 65535 less the length, the name and the two counts
  const std::size_t count = std::max<std::size_t>(1, (icc.size() + kChunk - 1) / kChunk);
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < count; ++i) {
    const auto part = icc.subspan(i * kChunk, std::min(kChunk, icc.size() - i * kChunk));
    const std::size_t len = 2 + 12 + 2 + part.size();
    out.push_back(0xFF);
    out.push_back(0xE2);
    out.push_back(std::uint8_t(len >> 8));
    out.push_back(std::uint8_t(len));
    putText(out, {"ICC_PROFILE\0", 12});
    out.push_back(std::uint8_t(i + 1));
    out.push_back(std::uint8_t(count));
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// The iCCP chunk of a profile named "sRGB", deflated with zlib.
Result<std::vector<std::uint8_t>> pngProfileChunk(std::span<const std::uint8_t> icc) {
  uLongf zlen = compressBound(uLong(icc.size()));
  std::vector<std::uint8_t> z(zlen);
  if (compress2(z.data(), &zlen, icc.data(), uLong(icc.size()), Z_BEST_COMPRESSION) != Z_OK)
    return Fail(ErrorCode::kTooLarge, "png: cannot deflate the profile");
  constexpr std::string_view kHead{"iCCPsRGB\0\0", 10};  // type, name, its zero, method 0
  std::vector<std::uint8_t> out;
  put32(out, std::uint32_t(kHead.size() - 4 + zlen));
  putText(out, kHead);
  out.insert(out.end(), z.begin(), z.begin() + std::ptrdiff_t(zlen));
  put32(out, std::uint32_t(crc32(0, out.data() + 4, uInt(out.size() - 4))));
  return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> EncodePhoto(const Canvas& c, const PhotoEncodeOptions& options) {
  auto bytes = Encode(c, options.Format, options.Quality);
  if (!bytes || !options.EmbedSrgb) return bytes;
  const auto& icc = detail::SrgbProfileBytes();
  if (icc.empty()) return bytes;
  if (options.Format == ImageFormat::kJpeg && bytes->size() >= 2) {
    const auto segments = jpegProfileSegments(icc);
    bytes->insert(bytes->begin() + 2, segments.begin(), segments.end());
  } else if (options.Format == ImageFormat::kPng && bytes->size() >= 33) {
    auto chunk = pngProfileChunk(icc);
    if (!chunk) return Fail(std::move(chunk.error()));
    bytes->insert(bytes->begin() + 33, chunk->begin(), chunk->end());  // signature 8, IHDR 25
  }
  return bytes;
}

}  // namespace tamrix::media
