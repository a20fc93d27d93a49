// JPEG rows decoded at a reduced scale (libjpeg's 1/2, 1/4 or 1/8 IDCT), and optionally as the
// raw CMYK samples of a CMYK file, for the photo path that shrinks on load and converts CMYK
// through a profile. Without either, the rows are OpenJpegRows' rows.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "tamrix/error/error.hpp"
#include "tamrix/media/codec/row_source.hpp"

namespace tamrix::media::detail {

struct JpegRowsOptions {
  int denominator = 1;   // 1, 2, 4 or 8: each side becomes ceil(side / denominator)
  bool rawCmyk = false;  // CMYK files: hand out the 4 samples of each pixel as they are stored
  // With a log: damaged or missing entropy-coded data is logged there and patched as libjpeg
  // patches it (grey blocks, the scans that are there), instead of failing the rows.
  DecodeLog* recover = nullptr;
};

// What the file holds, as its header says.
struct JpegKind {
  bool cmyk = false;      // CMYK or YCCK: with rawCmyk the rows hold CMYK samples
  bool inverted = false;  // an Adobe file: the samples are stored inverted (255 = no ink)
};

// OpenJpegRows with the options; the pixel limit applies to the declared (full) size. `kind`,
// when given, is filled once the header is read.
Result<std::unique_ptr<RowSource>> OpenScaledJpegRows(std::span<const std::uint8_t> data, JpegRowsOptions options,
                                                      JpegKind* kind);

}  // namespace tamrix::media::detail
