// Inspect: the size, the fingerprint and the palette of an image file, read a band of rows at
// a time from the decoder, so that the whole picture is never held in memory.
//
//   auto info = tamrix::media::Inspect("photo.jpg");
//   if (!info) return info.error().code();               // the errors of Load
//   fmt::print("{}x{} {:016X}\n", info->Width, info->Height, info->Fingerprint);
//   for (const auto& e : info->Palette) fmt::print("{} {}\n", e.Hex, e.Count);
//
// The results are those of Load followed by PHash and ExtractPalette, for every image.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tamrix/error/error.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/color.hpp"

namespace tamrix::media {

struct Inspection {
  int Width = 0, Height = 0;
  std::uint64_t Fingerprint = 0;    // PHash of the image
  std::vector<ColorCount> Palette;  // ExtractPalette of the image, at most the colours asked for
};

// The inspection of the image file at `path`, with at most `colors` palette entries. Errors
// are Load's, text and code: "path is empty", "file not found: <path>", the read error, and
// "decode image failed: <decoder message>" (also for damage found after the first rows).
// JPEG, PNG files without interlacing and TIFF strips and tiles are decoded a band of rows at a
// time; interlaced PNG, GIF, BMP and TIFF through libtiff's RGBA interface are decoded whole first.
Result<Inspection> Inspect(std::string_view path, int colors = 5);
// The same for encoded image bytes, with Decode's errors.
Result<Inspection> Inspect(std::span<const std::uint8_t> data, int colors = 5);
// The same for a canvas: its size, PHash and ExtractPalette.
Inspection Inspect(const Canvas& c, int colors = 5);

}  // namespace tamrix::media
