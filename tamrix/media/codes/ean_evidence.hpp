// Our own check of an EAN/UPC read against the picture, independent of the reader that made it:
// the text's whole module pattern is fitted to the luminance along lines across the symbol, and
// a line shows the text only when the pattern fits, both quiet zones are clear (so the symbol is
// no part of a longer one and not cut by the picture's edge) and each digit's pattern fits
// clearly better there than the pattern of any other digit. A random misread cannot pass on two
// lines far apart.
#pragma once

#include <optional>
#include <vector>

#include "tamrix/media/codes/bar_regions.hpp"
#include "tamrix/media/codes/code_reader.hpp"

namespace tamrix::media::detail {

// The modules of an EAN-13 (also UPC-A), EAN-8 or UPC-E text, guards included, true for a bar;
// empty when the text is not of its symbology's shape.
std::vector<bool> EanModules(const DecodedCode& code);

// The checks a line must pass to show a text; each can be relaxed to measure what it buys.
struct EvidenceRules {
  bool check = true;         // false: every read passes unchecked
  bool quietZones = true;    // both quiet zones clear
  float digitMargin = 1.3f;  // how much worse (residual) the best other digit must fit; 0: not compared
  int lines = 2;             // lines, four modules and eight pixels apart, that must show the text
  bool reread = true;        // a read not borne out is reread from the picture (EanReread)
};

// How many scan lines across the symbol read at `read` show its text, up to `rules.lines`,
// counting only lines at least four modules and eight pixels apart from each other. 0 for other
// symbologies.
int EanEvidence(LumImage img, const CodeRead& read, const EvidenceRules& rules = {});

// The text the picture shows where an EAN/UPC read lies, when it is not the read's own: each
// digit the one whose pattern fits best there, refitted until the digits settle, as long as
// they make a valid symbol of the read's family (sets and check digit) that `rules.lines`
// lines show as EanEvidence counts them. For reads whose reader got a digit wrong.
std::optional<DecodedCode> EanReread(LumImage img, const CodeRead& read, const EvidenceRules& rules = {});

// The EAN-13 (UPC-A), EAN-8 or UPC-E symbol in an area of bars that no reader has read, read by
// fitting the digits' patterns to the luminance along lines across the bars (each digit the one
// that fits best, the line refitted until they settle), when its sets and check digit make a
// valid symbol and `rules.lines` lines show it as EanEvidence counts them. Its position is the
// line it was read on.
std::optional<DecodedCode> EanReadIn(LumImage img, const BarRegion& region, const EvidenceRules& rules = {});

// True when a one-dimensional EAN/UPC read is shown by `rules.lines` such lines; reads of other
// symbologies are left to their readers' own checks and pass.
bool EvidenceHolds(LumImage img, const CodeRead& read, const EvidenceRules& rules = {});

}  // namespace tamrix::media::detail
