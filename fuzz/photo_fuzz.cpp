// Fuzz target: the photo path on arbitrary bytes. The bounded metadata readers (IFD0, the JPEG
// marker walk, the PNG chunk walk) and lcms2's profile parsing each see the raw input, as if it
// were an EXIF block, a file or a profile; then DecodePhoto runs on it with a shrink target taken
// from its first byte, and again with Recover when it fails. Whatever comes back must stay
// inside the input and the limits, and a picture only recovering gives must say it is partial.
// No input may make the process grow by more than 64 MiB and 16 bytes a pixel of the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "peak_memory.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/photo.hpp"
#include "tamrix/media/photo/exif.hpp"
#include "tamrix/media/photo/icc.hpp"
#include "tamrix/media/photo/metadata.hpp"

namespace {

namespace media = tamrix::media;
namespace detail = tamrix::media::detail;

constexpr std::int64_t kMaxPixels = std::int64_t(4) << 20;
constexpr long kMaxGrowthKiB = std::int64_t(64) * 1024 + kMaxPixels * 16 / 1024;

void readers(std::span<const std::uint8_t> d) {
  if (auto tags = detail::ReadTiffTags(d)) {
    if (tags->orientation < 0 || tags->orientation > 8) std::abort();
    if (!tags->icc.empty() &&
        (tags->icc.data() < d.data() || tags->icc.data() + tags->icc.size() > d.data() + d.size()))
      std::abort();
  }
  detail::PhotoMetadata jpeg, png;
  detail::JpegFrame frame;
  if (detail::ReadJpegMetadata(d, jpeg, frame) && jpeg.icc.size() > detail::kMaxProfileBytes) std::abort();
  if (detail::ReadPngMetadata(d, png) && png.icc.size() > detail::kMaxProfileBytes) std::abort();
}

void profile(std::span<const std::uint8_t> d) {
  auto p = detail::IccProfile::Open(d);
  if (!p) return;
  (void)p->Description();
  for (const auto kind : {detail::Samples::kContext, detail::Samples::kCmykInverted}) {
    if (!p->Fits(kind)) continue;
    media::Context dc(4, 3);
    {
      auto px = dc.writePixels();
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 16; ++x) px.row(y)[x] = std::uint8_t(x * 16 + y);
    }
    (void)p->ToSrgb(dc, kind);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Small enough that a fuzzed size can never make a run slow or large.
  media::SetMaxPixels(kMaxPixels);
  return 0;
}

namespace {

int decodeAndCheck(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> d(data, size);
  readers(d);
  profile(d);
  media::PhotoOptions o;
  if (size > 0) o.ShrinkTo = {data[0] & 0x3F, data[0] >> 6, (data[0] & 0x40) != 0};
  auto p = media::DecodePhoto(d, o);
  if (!p) {
    o.Recover = true;
    p = media::DecodePhoto(d, o);
    if (!p) return 0;
    if (!p->Partial || p->Warning.empty()) std::abort();
  }
  const media::Canvas& c = p->Picture;
  if (std::int64_t(c.Width()) * c.Height() > media::MaxPixels()) std::abort();
  for (int y = 0; y < c.Height(); ++y) {
    for (int x = 0; x < c.Width(); ++x) {
      const auto px = c.dc.pixel(x, y);
      if (px.r > px.a || px.g > px.a || px.b > px.a) std::abort();
    }
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tamrix::fuzz::PeakMemory peak;
  const int status = decodeAndCheck(data, size);
  if (peak.grownKiB() > kMaxGrowthKiB) std::abort();
  return status;
}
