/*
 * Keeps the pixel limit and the helpers decoders share: choosing a decoder, checking a declared
 * size, allocating the context and wording a library's error. DecodeImage picks a decoder by
 * signature; a decoder such as DecodeGif then passes the size it read to CheckDecodeSize and only
 * afterwards calls MakeContext, so an oversized image is refused before its pixels are allocated.
 * The limit is one atomic shared by all threads, and a change applies to the checks that follow
 * it.
 */
#include "tamrix/media/codec/codec.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cstring>

#include "tamrix/media/canvas.hpp"
#include "tamrix/strings/ascii.hpp"

namespace tamrix::media {
namespace {
std::atomic<std::int64_t> maxPixels{kDefaultMaxPixels};
}  // namespace

std::int64_t MaxPixels() { return maxPixels.load(std::memory_order_relaxed); }

void SetMaxPixels(std::int64_t pixels) {
  // Zero or a negative number restores the default; it does not switch the limit off. Relaxed
  // order is enough because no other data is published through this value.
  maxPixels.store(pixels > 0 ? pixels : kDefaultMaxPixels, std::memory_order_relaxed);
}

}  // namespace tamrix::media

namespace tamrix::media::detail {
namespace {

bool startsWith(std::span<const std::uint8_t> d, std::string_view magic) {
  return d.size() >= magic.size() && std::memcmp(d.data(), magic.data(), magic.size()) == 0;
}

}  // namespace

Error CodecError(std::string_view format, std::string_view message, ErrorCode code) {
  std::string msg(format);
  msg += ": ";
  const std::size_t first = msg.size();
  msg.append(message);
  // "Not a JPEG file" reads "not a JPEG file", but names in capitals ("IDAT: CRC error",
  // "JPEG datastream ...") keep their first letter.
  const auto upper = [&](std::size_t i) { return i < msg.size() && msg[i] >= 'A' && msg[i] <= 'Z'; };
  // The bound check in `upper` also covers an empty message, where `first` equals msg.size().
  if (upper(first) && !upper(first + 1)) msg[first] = strings::asciiLower(msg[first]);
  // The libraries say "Unsupported ..." / "... not supported" for variants they do not read.
  if (code == ErrorCode::kCorrupt && (message.find("nsupported") != std::string_view::npos ||
                                      message.find("not supported") != std::string_view::npos)) {
    // Searching for "nsupported" without its first letter matches both "Unsupported" and
    // "unsupported". Only kCorrupt is changed, so another code chosen by the caller stays.
    code = ErrorCode::kUnsupported;
  }
  return Error(code, std::move(msg));
}

Result<void> CheckDecodeSize(std::int64_t width, std::int64_t height, std::string_view format) {
  if (width < 0 || height < 0)
    return Fail(ErrorCode::kCorrupt, fmt::format("{}: invalid image size {}x{}", format, width, height));
  if (width > Context::kMaxSide || height > Context::kMaxSide) {
    return Fail(ErrorCode::kTooLarge, fmt::format("{}: image of {}x{} pixels is too large (at most {} pixels a side)",
                                                  format, width, height, Context::kMaxSide));
  }
  if (width * height > MaxPixels()) {
    return Fail(ErrorCode::kTooLarge, fmt::format("{}: image of {}x{} pixels is above the limit of {} pixels", format,
                                                  width, height, MaxPixels()));
  }
  return {};
}

Result<Context> MakeContext(int width, int height) {
  Context dc(width, height);
  // An empty size has no pixels to allocate, so null data counts as a failure only when both sides
  // are positive.
  if (width > 0 && height > 0 && dc.pixels().data() == nullptr) return Fail(ErrorCode::kTooLarge, "out of memory");
  return dc;
}

Result<Context> DecodeImage(std::span<const std::uint8_t> data) {
  if (startsWith(data, "\x89PNG\r\n\x1a\n")) return DecodePng(data);
  if (startsWith(data, "\xff\xd8")) return DecodeJpeg(data);
  if (data.size() >= 6 && startsWith(data, "GIF8") && data[5] == 'a') return DecodeGif(data);
  if (data.size() >= 10 && startsWith(data, "BM") && data[6] == 0 && data[7] == 0 && data[8] == 0 && data[9] == 0) {
    return DecodeBmp(data);
  }
  // A string_view made from a literal stops at the first zero byte, so the zero in each TIFF
  // signature is compared separately.
  if (data.size() >= 4 && (startsWith(data, "II*") && data[3] == 0)) return DecodeTiff(data);
  if (data.size() >= 4 && startsWith(data, "MM") && data[2] == 0 && data[3] == '*') return DecodeTiff(data);
  return Fail(ErrorCode::kUnsupported, "image: unknown format");
}

}  // namespace tamrix::media::detail
