#include "tamrix/media/hash.hpp"

#include <array>
#include <memory>
#include <vector>

#include "tamrix/media/ops/inspect_rows.hpp"
#include "tamrix/media/ops/resample.hpp"

namespace tamrix::media {
namespace {

// The fingerprint of the 8x8 straight thumbnail.
std::uint64_t hashOf(const Image& thumb) {
  std::array<std::uint8_t, 64> v{};
  unsigned sum = 0;
  for (int i = 0; i < 64; ++i) {
    const std::uint8_t* p = thumb.pix.data() + std::size_t(i) * 4;
    const unsigned y = detail::Luma(p[0], p[1], p[2]);
    const unsigned a = p[3];
    v[std::size_t(i)] = std::uint8_t(detail::Premul16(y, a) >> 8);
    sum += v[std::size_t(i)];
  }
  const unsigned mean = sum / 64;
  std::uint64_t hash = 0;
  for (int i = 0; i < 64; ++i)
    if (v[std::size_t(i)] >= mean) hash |= std::uint64_t(1) << i;
  return hash;
}

std::uint64_t fingerprint(const detail::PixelSource& src) {
  // The thumbnail is the only buffer: the resampling reads straight from the source rows.
  Image thumb(8, 8, AlphaMode::Straight);
  if (src.width > 0 && src.height > 0) detail::ResampleLanczos(src, detail::SinkOf(thumb));
  return hashOf(thumb);
}

}  // namespace

std::uint64_t PHash(const Image& img) { return fingerprint(detail::SourceOf(img)); }

std::uint64_t PHash(const Context& img) { return fingerprint(detail::SourceOf(img)); }

namespace detail {

// What ResampleLanczos does to an image of this size, split at its rows: without a vertical
// pass (8 rows) each band goes through the horizontal pass (or is copied) into the thumbnail
// rows; otherwise the first pass of each row is kept and the vertical pass runs at the end.
struct FingerprintRows::State {
  PixelSource layout;
  Image thumb{8, 8, AlphaMode::Straight};
  AxisWeights wx, wy;
  bool doX = false, doY = false;
  std::vector<float> mid;
};

FingerprintRows::FingerprintRows(int width, int height, const PixelSource& layout) : s_(std::make_unique<State>()) {
  s_->layout = layout;
  s_->layout.data = nullptr;
  s_->layout.width = width;
  s_->layout.height = height;
  if (width <= 0 || height <= 0) return;
  s_->doX = width != 8;
  s_->doY = height != 8;
  if (s_->doX) s_->wx = LanczosWeights(width, 8);
  if (s_->doY) {
    s_->wy = LanczosWeights(height, 8);
    s_->mid.resize(std::size_t(height) * 8 * 4);
  }
}

FingerprintRows::~FingerprintRows() = default;

void FingerprintRows::Add(const PixelSource& band, int y0) {
  State& s = *s_;
  if (band.height <= 0 || s.layout.width <= 0) return;
  if (s.doY) {
    const int outW = s.doX ? 8 : band.width;
    FirstPassRows(band, s.doX ? &s.wx : nullptr, 0, band.height,
                  s.mid.data() + std::size_t(y0) * std::size_t(outW) * 4);
    return;
  }
  PixelSink rows = SinkOf(s.thumb);
  rows.data = s.thumb.pix.data() + std::size_t(y0) * s.thumb.stride();
  rows.height = band.height;
  if (s.doX) return HorizontalPass(band, s.wx, rows);
  CopyPixels(band, rows);
}

std::uint64_t FingerprintRows::Finish() {
  State& s = *s_;
  if (s.doY) VerticalFromRows(s.layout, s.mid.data(), s.doX ? 8 : s.layout.width, s.wy, SinkOf(s.thumb));
  return hashOf(s.thumb);
}

}  // namespace detail

}  // namespace tamrix::media
