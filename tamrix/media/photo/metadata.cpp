/*
 * Collects the EXIF block and the ICC profile of a JPEG or PNG by stepping from one length field
 * to the next. A length that does not fit the data ends the walk without an error, and what was
 * found before it is kept; only a bad or oversized profile fails. JPEG profile chunks are gathered
 * as views by IccChunks and joined after the walk, while a PNG profile is inflated under the size
 * limit. Both readers skip the file signature unchecked, so the caller must have recognised the
 * format.
 */
#include "tamrix/media/photo/metadata.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace tamrix::media::detail {
namespace {

// The lengths are given because the identifiers contain zero bytes, at which a plain string
// literal would be cut short.
constexpr std::string_view kExifId{"Exif\0\0", 6};
constexpr std::string_view kIccId{"ICC_PROFILE\0", 12};

bool startsWith(std::span<const std::uint8_t> d, std::string_view id) {
  return d.size() >= id.size() && std::memcmp(d.data(), id.data(), id.size()) == 0;
}

Error tooLarge(std::size_t n) {
  return Error(ErrorCode::kTooLarge,
               fmt::format("icc: profile of {} bytes is above the limit of {} bytes", n, kMaxProfileBytes));
}

// The APP2 chunks of one profile: chunk i (1-based) at chunks[i - 1].
struct IccChunks {
  int count = 0;
  // Chunk numbers are single bytes starting at 1, so 255 slots cover them all. The views point
  // into the JPEG, which must stay alive until join.
  std::array<std::span<const std::uint8_t>, 255> chunks{};
  std::array<bool, 255> seen{};

  Result<void> add(std::span<const std::uint8_t> payload) {
    if (payload.size() < kIccId.size() + 2) return Fail(ErrorCode::kCorrupt, "icc: truncated profile chunk");
    const int seq = payload[kIccId.size()], n = payload[kIccId.size() + 1];
    // The chunks may come in any order, but must agree on the total and not repeat: after 2 of 3,
    // both another 2 of 3 and a 1 of 4 are refused. Testing seq == 0 first keeps the index seq - 1
    // from going negative.
    if (n == 0 || seq == 0 || seq > n || (count != 0 && n != count) || seen[std::size_t(seq - 1)])
      return Fail(ErrorCode::kCorrupt, fmt::format("icc: profile chunk {} of {} does not fit", seq, n));
    count = n;
    seen[std::size_t(seq - 1)] = true;
    chunks[std::size_t(seq - 1)] = payload.subspan(kIccId.size() + 2);
    return {};
  }

  Result<std::vector<std::uint8_t>> join() const {
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) {
      if (!seen[std::size_t(i)])
        return Fail(ErrorCode::kCorrupt, fmt::format("icc: profile chunk {} of {} is missing", i + 1, count));
      total += chunks[std::size_t(i)].size();
    }
    // The chunk format alone allows 255 * 65519 bytes, about 16 MB, so the sum is checked before
    // anything is allocated.
    if (total > kMaxProfileBytes) return Fail(tooLarge(total));
    std::vector<std::uint8_t> out;
    out.reserve(total);
    for (int i = 0; i < count; ++i) out.insert(out.end(), chunks[std::size_t(i)].begin(), chunks[std::size_t(i)].end());
    return out;
  }
};

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// A zlib stream inflated, refusing output beyond the profile limit.
Result<std::vector<std::uint8_t>> inflateProfile(std::span<const std::uint8_t> z) {
  z_stream s{};
  if (inflateInit(&s) != Z_OK) return Fail(ErrorCode::kTooLarge, "icc: out of memory");
  // The buffer may grow to one byte above the limit, which tells a profile of exactly the limit
  // from a larger one. A 1000-byte stream starts with 4096 bytes, and the loop doubles that as
  // needed.
  std::vector<std::uint8_t> out(std::min<std::size_t>(kMaxProfileBytes + 1, std::max<std::size_t>(z.size() * 4, 4096)));
  s.next_in = const_cast<Bytef*>(z.data());
  s.avail_in = uInt(z.size());
  int rc = Z_OK;
  // A truncated stream cannot loop forever: once inflate makes no progress it returns Z_BUF_ERROR,
  // which is reported as corrupt below.
  while (rc == Z_OK) {
    if (s.total_out == out.size()) {
      if (out.size() > kMaxProfileBytes) break;
      out.resize(std::min(out.size() * 2, kMaxProfileBytes + 1));
    }
    s.next_out = out.data() + s.total_out;
    s.avail_out = uInt(out.size() - s.total_out);
    rc = inflate(&s, Z_NO_FLUSH);
  }
  const std::size_t got = s.total_out;
  inflateEnd(&s);
  // This test comes first because leaving the loop at the limit keeps rc at Z_OK, which the next
  // line would report as corrupt.
  if (got > kMaxProfileBytes) return Fail(tooLarge(got));
  if (rc != Z_STREAM_END) return Fail(ErrorCode::kCorrupt, "icc: png: profile does not inflate");
  out.resize(got);
  return out;
}

}  // namespace

Result<void> ReadJpegMetadata(std::span<const std::uint8_t> jpeg, PhotoMetadata& out, JpegFrame& frame) {
  IccChunks icc;
  std::size_t pos = 2;
  while (pos + 4 <= jpeg.size()) {
    if (jpeg[pos] != 0xFF) break;
    const std::uint8_t m = jpeg[pos + 1];
    if (m == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    // These markers stand alone, without a length field, so only their two bytes are skipped.
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
      pos += 2;
      continue;
    }
    if (m == 0xDA || m == 0xD9) break;
    const std::size_t len = std::size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
    // The length counts its own two bytes but not the marker, so less than 2 is invalid and the
    // payload has len - 2 bytes.
    if (len < 2 || len > jpeg.size() - pos - 2) break;
    const auto payload = jpeg.subspan(pos + 4, len - 2);
    if (m == 0xE1 && out.exif.empty() && startsWith(payload, kExifId)) {
      // The identifier is dropped so that the block starts at the TIFF header, from which its
      // offsets count.
      out.exif.assign(payload.begin() + kExifId.size(), payload.end());
    } else if (m == 0xE2 && startsWith(payload, kIccId)) {
      if (auto r = icc.add(payload); !r) return r;
    } else if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC && payload.size() >= 5 &&
               frame.width == 0) {
      // Byte 0 is the sample precision, then come height and width, high byte first: 0F C0 is
      // 4032. The markers C4, C8 and CC excluded above lie in the same range but are not frame
      // headers.
      frame.height = payload[1] << 8 | payload[2];
      frame.width = payload[3] << 8 | payload[4];
    }
    pos += 2 + len;
  }
  if (icc.count == 0) return {};
  auto joined = icc.join();
  if (!joined) return Fail(std::move(joined.error()));
  out.icc = std::move(*joined);
  return {};
}

Result<void> ReadPngMetadata(std::span<const std::uint8_t> png, PhotoMetadata& out) {
  std::size_t pos = 8;
  // A chunk has 12 bytes around its body: length, type and CRC. Having them all here keeps the
  // subtraction below from wrapping.
  while (pos + 12 <= png.size()) {
    const std::size_t len = be32(png.data() + pos);
    if (len > png.size() - pos - 12) break;
    const std::string_view type(reinterpret_cast<const char*>(png.data() + pos + 4), 4);
    const auto body = png.subspan(pos + 8, len);
    const bool wanted = type == "iCCP" || type == "eXIf";
    // The CRC covers the type and the body but not the length, and is computed only for the two
    // chunk types used here.
    if (wanted &&
        crc32(crc32(0, png.data() + pos + 4, 4), body.data(), uInt(len)) == be32(png.data() + pos + 8 + len)) {
      if (type == "eXIf" && out.exif.empty()) {
        out.exif.assign(body.begin(), body.end());
      } else if (type == "iCCP" && out.icc.empty()) {
        // A name of 1 to 79 bytes, its terminating zero, the method byte (0: zlib), the stream.
        const auto nameEnd = body.begin() + std::ptrdiff_t(std::min<std::size_t>(len, 80));
        const auto nul = std::find(body.begin(), nameEnd, 0);
        // With an 11-byte name the zero is at 11, the method byte at 12 and the stream at 13.
        // Checking at > len first keeps body[at - 1] inside the chunk.
        const std::size_t at = std::size_t(nul - body.begin()) + 2;
        if (nul == nameEnd || nul == body.begin() || at > len || body[at - 1] != 0)
          return Fail(ErrorCode::kCorrupt, "icc: png: invalid iCCP chunk");
        auto profile = inflateProfile(body.subspan(at));
        if (!profile) return Fail(std::move(profile.error()));
        out.icc = std::move(*profile);
      }
    }
    if (type == "IEND") break;
    pos += 12 + len;
  }
  return {};
}

}  // namespace tamrix::media::detail
