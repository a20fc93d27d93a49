/*
 * Chooses how to split QR content into encoding modes so that it takes few bits. QrSegmentsFor
 * cuts the data into runs by QrClassOf, merges neighbours where QrSegmentBits says it pays, and
 * compares the outcome with one single segment. The numeric order of QrClass matters, as "wider"
 * is tested with >.
 */
#include "tamrix/media/codes/qr_segments.hpp"

namespace tamrix::media::detail {

QrClass QrClassOf(unsigned char b) {
  if (b >= '0' && b <= '9') return QrClass::Numeric;
  if ((b >= 'A' && b <= 'Z') || b == ' ' || b == '$' || b == '%' || b == '*' || b == '+' || b == '-' || b == '.' ||
      b == '/' || b == ':') {
    return QrClass::Alphanumeric;
  }
  return QrClass::Byte;
}

long long QrSegmentBits(const QrVersionGroup& g, QrClass cls, std::size_t length) {
  const int countBits = g.countBits[std::size_t(cls)];
  if (length >= (std::size_t(1) << countBits)) return -1;
  const auto n = static_cast<long long>(length);
  long long data = 0;
  switch (cls) {
    // Three digits take 10 bits, a leftover one 4 and two 7, so 5 digits need 17.
    case QrClass::Numeric: data = 10 * (n / 3) + (n % 3 == 1 ? 4 : n % 3 == 2 ? 7 : 0); break;
    case QrClass::Alphanumeric: data = 11 * (n / 2) + 6 * (n % 2); break;
    case QrClass::Byte: data = 8 * n; break;
  }
  return 4 + countBits + data;
}

std::vector<QrSegmentSpan> QrSegmentsFor(const QrVersionGroup& g, std::string_view data) {
  std::vector<QrSegmentSpan> runs;
  QrClass widest = QrClass::Numeric;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const QrClass cls = QrClassOf(static_cast<unsigned char>(data[i]));
    if (cls > widest) widest = cls;
    if (!runs.empty() && runs.back().cls == cls) {
      ++runs.back().length;
    } else {
      runs.push_back({cls, i, 1});
    }
  }

  std::vector<QrSegmentSpan> merged;
  long long total = 0;
  for (std::size_t i = 0; i < runs.size();) {
    QrSegmentSpan cur = runs[i++];
    while (i < runs.size()) {
      const QrSegmentSpan& next = runs[i];
      // A wider run cannot be stored in the current mode, so it starts its own segment.
      if (next.cls > cur.cls) break;
      const long long joined = QrSegmentBits(g, cur.cls, cur.length + next.length);
      const long long curBits = QrSegmentBits(g, cur.cls, cur.length);
      const long long nextBits = QrSegmentBits(g, next.cls, next.length);
      // Without this test, -1 would enter the sums below as a very cheap segment.
      if (joined < 0 || curBits < 0 || nextBits < 0) return {};
      // In versions 1 to 9, "A" then "1" joins at 24 bits against 19 + 18; "A" then 13 digits
      // stays apart, 90 against 19 + 58.
      if (joined >= curBits + nextBits) break;
      cur.length += next.length;
      ++i;
    }
    const long long bits = QrSegmentBits(g, cur.cls, cur.length);
    if (bits < 0) return {};
    total += bits;
    merged.push_back(cur);
  }
  const long long single = QrSegmentBits(g, widest, data.size());
  if (single < 0) return {};
  // Catches what merging from the left misses: "1A" stays split at 37 bits, yet takes 24 as one
  // alphanumeric segment.
  if (total >= single) return {QrSegmentSpan{widest, 0, data.size()}};
  return merged;
}

}  // namespace tamrix::media::detail
