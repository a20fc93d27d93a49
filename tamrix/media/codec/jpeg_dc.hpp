// A baseline JPEG's one scan decoded at 1/8 scale straight from its entropy-coded data, for the
// photo path's smallest shrink-on-load: each block's DC coefficient gives its pixel, and the AC
// symbols are only walked over (a component that libjpeg scales up by a 2x2 reduced IDCT keeps
// the few coefficients that uses). The pixels are those libjpeg-turbo's 1/8 decode gives.
//
// The frame comes from libjpeg's header reader (jpeg.cpp); anything this decoder does not take
// on, or data that is damaged in any way, gives no picture, and the caller decodes the usual
// way, so that every damaged file keeps libjpeg's own handling and messages.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "tamrix/error/error.hpp"
#include "tamrix/media/context.hpp"

namespace tamrix::media::detail {

// A Huffman table as its segment stores it: the count of codes of each length 1..16, and the
// symbols in code order.
struct JpegDcHuffman {
  std::array<std::uint8_t, 17> counts{};  // counts[0] unused
  std::array<std::uint8_t, 256> symbols{};
};

struct JpegDcComponent {
  int h = 1, v = 1;                          // sampling factors, 1..4
  std::array<std::uint16_t, 64> quant{};     // quantisation table in natural (row-major) order
  const JpegDcHuffman* dc = nullptr;         // the scan's tables for the component
  const JpegDcHuffman* ac = nullptr;
};

enum class JpegDcColour { kGrey, kYcc, kRgb, kCmyk, kYcck };

struct JpegDcFrame {
  int width = 0, height = 0;                 // the full image
  int count = 0;                             // components, 1..4, all in the one scan
  std::array<JpegDcComponent, 4> comp{};     // in frame order
  std::array<int, 4> scanOrder{};            // the frame index of each component of the scan
  int restartInterval = 0;                   // MCUs between restart markers, 0: none
  JpegDcColour colour = JpegDcColour::kYcc;
  bool rawCmyk = false;                      // CMYK and YCCK: hand out the CMYK samples as stored
  bool inverted = false;                     // CMYK samples stored inverted (Adobe), when not raw
};

// The 1/8 picture (ceil(width / 8) x ceil(height / 8)) in the context layout, or the CMYK
// samples with rawCmyk; nullopt when the frame or `scan` (the bytes from the end of the scan
// header to the end of the file) is not for this decoder. Errors only for the allocation.
Result<std::optional<Context>> DecodeJpegDc(const JpegDcFrame& frame, std::span<const std::uint8_t> scan);

// A JPEG file through the walk (its header read by libjpeg, with the usual path's checks and
// their errors): the 1/8 picture as OpenScaledJpegRows gives it with denominator 8, or nullopt
// for a file the walk leaves to libjpeg.
Result<std::optional<Context>> DecodeJpegDcFile(std::span<const std::uint8_t> data, bool rawCmyk);

}  // namespace tamrix::media::detail
