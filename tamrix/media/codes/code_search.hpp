// The searches of the thorough decode beyond the default passes, the image copies they read,
// and how the reads of one search are reconciled.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tamrix/media/codes/code_reader.hpp"
#include "tamrix/media/codes/ean_evidence.hpp"

namespace tamrix::media::detail {

// The image turned by 90 degrees: row y of the result is column y of `img`, so a code whose
// bars run along the rows reads across the rows of the result.
std::vector<std::uint8_t> Transposed(LumImage img);

// An unsharp-masked copy: each pixel pushed away from a Gaussian-like blur of its surroundings
// (radius about 2 pixels), which steepens the edges of blurred bars and modules.
std::vector<std::uint8_t> Sharpened(LumImage img);

// A locally contrast-stretched copy: each pixel's distance from the mean of the 49 x 49 pixels
// around it, scaled by their standard deviation, so dim, washed-out or unevenly lit areas span
// the whole range. Flat areas stay flat.
std::vector<std::uint8_t> ContrastStretched(LumImage img);

// The image at twice its width and height, each new pixel interpolated linearly between the
// four nearest old ones, for codes whose modules are only a pixel or two wide.
std::vector<std::uint8_t> Enlarged(LumImage img);

// One-dimensional codes on every row of the image and of the image turned by 90 degrees, each
// row thresholded as the default pass thresholds it; boxes in the image's own coordinates.
std::vector<CodeRead> ReadEveryRow(LumImage img);

// EAN/UPC symbols read by fitting the digits' patterns in the strongest areas of bars
// (FindBarRegions), for bars too blurred for the other readers.
std::vector<CodeRead> ReadFitted(LumImage img);

// One search of the thorough procedure: a short name, and what it reads in an image (boxes in
// the image's coordinates), not yet reconciled.
struct NamedSearch {
  std::string_view name;
  std::function<std::vector<CodeRead>(LumImage)> run;
  bool afterOthers = false;  // when one code is asked for: run only once all others found nothing
};

// The searches run after the default passes, cheapest first as measured on photos: the
// platform reader's full search ("full"), every row and column with the default threshold
// ("every_row"), the full search on a sharpened ("sharpened") and on a contrast-stretched copy
// ("stretched"), the full search on a sharpened copy at twice the size ("enlarged"), the
// edge-based readers on the image ("edges"), the digit patterns fitted in areas of bars
// ("fitted", ReadFitted) and the edge-based readers on a sharpened copy ("edges_sharpened");
// "enlarged" and "edges_sharpened" only in pictures up to two megapixels. `maxCodes` bounds how
// many codes of each kind the full searches look for.
std::vector<NamedSearch> ThoroughSearches(int maxCodes);

// How the thorough procedure decides; the defaults are those of DecodeAll and DecodeEvery, the
// others are there to measure what each rule costs and buys.
struct ThoroughRules {
  EvidenceRules evidence;     // which EAN/UPC reads the picture must bear out
  bool nearestCentre = true;  // of several codes, the one nearest the centre (else the first read)
};

// The code the thorough effort reads: the default passes' read when the picture bears it out,
// else the first search's borne-out reads, a QR code first, then the one nearest the centre.
std::optional<CodeRead> ReadThorough(LumImage img, const ThoroughRules& rules = {});

// Every code the default passes and all the searches read and the picture bears out.
std::vector<CodeRead> ReadEveryThorough(LumImage img, const ThoroughRules& rules = {});

// The reads of one or more searches with their conflicts removed: reads whose boxes touch
// belong to one symbol when both are QR codes or both one-dimensional; a symbol read with
// different texts keeps its `first` reads if it has any and is dropped otherwise. Each
// distinct code is kept once, QR codes first, else in the order read.
std::vector<CodeRead> Reconcile(std::vector<CodeRead> reads);

}  // namespace tamrix::media::detail
