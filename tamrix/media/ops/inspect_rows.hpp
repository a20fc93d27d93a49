// The fingerprint and the palette of an image that is seen a band of rows at a time, top to
// bottom or in any order, without the whole image: the inspection feeds them from a decoder.
// Both give exactly what PHash and ExtractPalette give for the same pixels.
//
// Bands are PixelSource views of consecutive rows; y0 is the image row of a band's first row.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tamrix/media/color.hpp"
#include "tamrix/media/ops/resample.hpp"

namespace tamrix::media::detail {

// PHash fed with bands: each row's horizontal Lanczos pass as its band arrives, the vertical
// pass over the kept 8-pixel rows (128 bytes a row) at the end.
class FingerprintRows {
 public:
  // For a width x height image whose rows have the channel order and alpha form of `layout`.
  FingerprintRows(int width, int height, const PixelSource& layout);
  ~FingerprintRows();
  // Rows y0 .. y0 + band.height - 1, each row given once. Several threads may add
  // different rows at the same time.
  void Add(const PixelSource& band, int y0);
  // The fingerprint, once every row has been added.
  std::uint64_t Finish();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// ExtractPalette fed with bands: the grid samples are picked from the rows that hold them.
class PaletteRows {
 public:
  PaletteRows(int width, int height);
  // Rows y0 .. y0 + band.height - 1, from one thread at a time.
  void Add(const PixelSource& band, int y0);
  // At most n entries, as ExtractPalette gives them.
  std::vector<ColorCount> Finish(int n) const;

 private:
  std::vector<int> cols_, rows_;  // the grid's source columns and rows
  std::vector<std::int64_t> counts_;
};

}  // namespace tamrix::media::detail
