// Code recognition with a choice of effort, telling which symbology was read.
//
//   // given: tamrix::media::Canvas canvas;
//   auto code = tamrix::media::DecodeAll(canvas, {.effort = tamrix::media::DecodeEffort::kThorough});
//   if (code) fmt::print("{}: {}\n", tamrix::media::FormatName(code->format), code->text);
//
// kSpecified reads exactly what DecodeAll(const Canvas&) reads. kThorough first does the same,
// then, when that finds nothing the picture bears out, spends more time, cheapest first, up to
// the first read: the platform reader's full search with rotation, every row in both directions
// and the picture turned by 90 degrees, the full search on a sharpened, a contrast-stretched and
// (pictures up to two megapixels) an enlarged sharpened copy, and edge-based one-dimensional
// readers; last, when all of those find nothing, EAN/UPC symbols too blurred for any of them are
// read by fitting the digits' bar patterns in areas of bars. A text is only returned when its
// symbology's check passes, and an EAN/UPC text (the default passes' included) only when the
// picture bears it out: its bar pattern fits two scan lines apart, quiet zones clear on both
// sides, every digit fitting clearly better than any other; a read that is not borne out may
// be reread there. When readers disagree about one symbol the first pass's read is kept, or
// nothing is returned.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "tamrix/error/error.hpp"
#include "tamrix/media/barcode.hpp"  // DecodeAll(const Canvas&), of which this is the overload
#include "tamrix/media/canvas.hpp"

namespace tamrix::media {

// How much work a decode may spend.
enum class DecodeEffort {
  kSpecified,  // the passes of DecodeAll(const Canvas&), nothing more
  kThorough,   // those, then the further searches above when they find nothing
};

struct DecodeOptions {
  DecodeEffort effort = DecodeEffort::kSpecified;
};

// The symbologies the readers return.
enum class CodeFormat { kQRCode, kEAN13, kEAN8, kUPCA, kUPCE, kCode128 };

// The symbology's name as the platform reader spells it: "QRCode", "EAN-13", "EAN-8", "UPC-A",
// "UPC-E", "Code128".
std::string_view FormatName(CodeFormat f);

// A point of the picture, in pixels from its top left corner.
struct CodePoint {
  int x = 0, y = 0;

  friend bool operator==(const CodePoint&, const CodePoint&) = default;
};

// One code read from an image. UPC-A symbols keep the 13-digit text (a leading "0") that
// DecodeAll(const Canvas&) gives them; UPC-E texts are the 8 digits of the symbol.
struct DecodedCode {
  std::string text;
  CodeFormat format = CodeFormat::kQRCode;
  // Where the code lies: four corners in the picture's pixels, in the symbol's own order (top
  // left, top right, bottom right, bottom left as it reads; for a one-dimensional code the
  // ends of the first and last lines read). All zero when the reader did not tell.
  std::array<CodePoint, 4> position{};

  // Two reads are the same code when their texts and symbologies agree, wherever they lie.
  friend bool operator==(const DecodedCode& a, const DecodedCode& b) {
    return a.text == b.text && a.format == b.format;
  }
};

// The code DecodeAll(const Canvas&) would read, with its symbology; with kThorough, the further
// searches run when that finds nothing borne out. Of the codes one search finds, a QR code is
// preferred over a one-dimensional one, then the code nearest the picture's centre, then the
// larger. Errors are those of DecodeAll(const Canvas&) ("NotFoundException" when
// nothing is found); a thorough search that finds nothing reports "NotFoundException".
Result<DecodedCode> DecodeAll(const Canvas& c, const DecodeOptions& options);

// Every distinct code found in the image (each text once, with where it lies), QR codes first;
// empty when none is. kSpecified runs the passes of DecodeAll(const Canvas&) to their end;
// kThorough runs every search of the thorough procedure, side by side, and keeps what the
// picture bears out.
std::vector<DecodedCode> DecodeEvery(const Canvas& c, const DecodeOptions& options);

}  // namespace tamrix::media
