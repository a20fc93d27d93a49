// How a QR code's content is cut into segments of one encoding mode each, for one group of
// versions (the groups differ in the widths of their character-count fields).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace tamrix::media::detail {

// Byte classes, narrowest first: numeric (0-9), alphanumeric (space $ % * + - . / : A-Z),
// byte (everything else).
enum class QrClass { Numeric = 0, Alphanumeric = 1, Byte = 2 };

struct QrSegmentSpan {
  QrClass cls;
  std::size_t begin;
  std::size_t length;
  friend bool operator==(const QrSegmentSpan&, const QrSegmentSpan&) = default;
};

// Versions minVersion..maxVersion share the character-count widths countBits (indexed by class).
struct QrVersionGroup {
  int minVersion, maxVersion;
  std::array<int, 3> countBits;
};
inline constexpr std::array<QrVersionGroup, 3> kQrVersionGroups = {{
    {1, 9, {10, 9, 8}},
    {10, 26, {12, 11, 16}},
    {27, 40, {14, 13, 16}},
}};

QrClass QrClassOf(unsigned char b);

// Bits of one segment in the group: mode indicator, character count and data; -1 when `length`
// is more than the group's character-count field for the class can express.
long long QrSegmentBits(const QrVersionGroup& g, QrClass cls, std::size_t length);

// The segments of `data` (not empty) for group `g`: runs of one class, each merged from the left
// with the runs after it while the next is not of a wider class and the joined segment takes
// strictly fewer bits than the two apart; or the whole content as one segment of its widest
// class when the merged segments take at least as many bits as that. Empty when any segment the
// rule weighs (a run, a joined pair, a merged segment or the whole content) is longer than its
// count field can express: the group cannot encode the content.
std::vector<QrSegmentSpan> QrSegmentsFor(const QrVersionGroup& g, std::string_view data);

}  // namespace tamrix::media::detail
