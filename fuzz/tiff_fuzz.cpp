// Fuzz target: the TIFF decoder on arbitrary bytes (BigTIFF too), read two ways that must
// agree: whole, as Load decodes it, and as rows in bands of uneven sizes with some bands skipped, as the
// inspection and the streamed pipeline read it. Both succeed or both fail, every row read in
// bands is the row of the whole image, and no colour value exceeds its alpha.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/codec/codec.hpp"
#include "tamrix/media/codec/row_source.hpp"

namespace {

// Reads `src` in bands of 1, 2, 5, 16 and 3 rows in turn, skipping every third band, and checks
// each row read against `whole`. False when a read fails.
bool readInBands(tamrix::media::detail::RowSource& src, const tamrix::media::Context* whole) {
  constexpr int kBands[] = {1, 2, 5, 16, 3};
  const std::size_t bytes = std::size_t(src.width()) * 4;
  std::vector<std::uint8_t> buf(bytes * 16);
  std::vector<std::uint8_t*> rows;
  for (int i = 0; src.next() < src.height(); ++i) {
    const int y = src.next(), n = std::min(kBands[i % 5], src.height() - y);
    if (i % 3 == 2) {
      if (!src.Skip(n)) return false;
      continue;
    }
    rows.clear();
    for (int k = 0; k < n; ++k) rows.push_back(buf.data() + bytes * std::size_t(k));
    if (!src.Read(rows)) return false;
    if (whole == nullptr) continue;
    for (int k = 0; k < n; ++k) {
      if (std::memcmp(rows[std::size_t(k)], whole->pixels().row(y + k), bytes) != 0) std::abort();
    }
  }
  return bool(src.Finish());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Small enough that a fuzzed size can never make a run slow or large.
  tamrix::media::SetMaxPixels(std::int64_t(4) << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  // BigTIFF is read as the opt-in path reads it.
  const tamrix::media::detail::TiffOptions options{tamrix::media::detail::IsBigTiff(bytes)};
  auto whole = tamrix::media::detail::DecodeTiff(bytes, options);
  if (whole) {
    const tamrix::media::PixelView px = whole->pixels();
    for (int y = 0; y < px.height(); ++y) {
      const std::uint8_t* p = px.row(y);
      for (int x = 0; x < px.width(); ++x, p += 4) {
        const std::uint8_t a = p[tamrix::media::Context::kA];
        if (p[tamrix::media::Context::kR] > a || p[tamrix::media::Context::kG] > a ||
            p[tamrix::media::Context::kB] > a) {
          std::abort();
        }
      }
    }
  }
  auto rows = tamrix::media::detail::OpenTiffRows(bytes, options);
  const bool read = rows && readInBands(**rows, whole ? &*whole : nullptr);
  if (read != bool(whole)) std::abort();
  return 0;
}
