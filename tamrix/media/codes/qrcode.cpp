#include "tamrix/media/qrcode.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <qrcodegen/qrcodegen.hpp>

#include "tamrix/media/codes/code_reader.hpp"
#include "tamrix/media/codes/luminance.hpp"
#include "tamrix/media/codes/qr_segments.hpp"

namespace tamrix::media {
namespace {

using qrcodegen::QrCode;
using qrcodegen::QrSegment;

using detail::QrClass;
using detail::QrSegmentSpan;
using detail::QrVersionGroup;

QrSegment toQrSegment(const QrSegmentSpan& s, std::string_view data) {
  const std::string_view part = data.substr(s.begin, s.length);
  switch (s.cls) {
    case QrClass::Numeric: return QrSegment::makeNumeric(std::string(part).c_str());
    case QrClass::Alphanumeric: return QrSegment::makeAlphanumeric(std::string(part).c_str());
    case QrClass::Byte: break;
  }
  return QrSegment::makeBytes(std::vector<std::uint8_t>(part.begin(), part.end()));
}

// The modules of a symbol, row by row, 1 for dark.
struct Symbol {
  int size = 0;
  std::vector<std::uint8_t> dark;
};

// Whether mask K inverts the data module in column x, row y.
template <int K>
bool maskInverts(int x, int y) {
  if constexpr (K == 0) return (x + y) % 2 == 0;
  if constexpr (K == 1) return y % 2 == 0;
  if constexpr (K == 2) return x % 3 == 0;
  if constexpr (K == 3) return (x + y) % 3 == 0;
  if constexpr (K == 4) return (x / 3 + y / 2) % 2 == 0;
  if constexpr (K == 5) return x * y % 2 + x * y % 3 == 0;
  if constexpr (K == 6) return (x * y % 2 + x * y % 3) % 2 == 0;
  if constexpr (K == 7) return ((x + y) % 2 + x * y % 3) % 2 == 0;
}

// out = in with mask K applied to the modules that `fixed` does not mark.
template <int K>
void applyMask(const std::uint8_t* in, const std::uint8_t* fixed, int n, std::uint8_t* out) {
  for (int y = 0, i = 0; y < n; ++y)
    for (int x = 0; x < n; ++x, ++i) out[i] = std::uint8_t(in[i] ^ (fixed[i] == 0 && maskInverts<K>(x, y)));
}

using ApplyMask = void (*)(const std::uint8_t*, const std::uint8_t*, int, std::uint8_t*);
constexpr std::array<ApplyMask, 8> kMasks = {applyMask<0>, applyMask<1>, applyMask<2>, applyMask<3>,
                                             applyMask<4>, applyMask<5>, applyMask<6>, applyMask<7>};

// 1 for the modules that no mask touches: finder patterns with their separators, timing
// patterns, alignment patterns, format and version information, and the dark module.
std::vector<std::uint8_t> functionModules(int version) {
  const int size = 17 + 4 * version;
  std::vector<std::uint8_t> f(std::size_t(size) * std::size_t(size), 0);
  const auto mark = [&](int x, int y) {
    if (x >= 0 && x < size && y >= 0 && y < size) f[std::size_t(y) * std::size_t(size) + std::size_t(x)] = 1;
  };
  const auto square = [&](int cx, int cy, int r) {
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx) mark(cx + dx, cy + dy);
  };
  for (int i = 0; i < size; ++i) {
    mark(6, i);
    mark(i, 6);
  }
  square(3, 3, 4);
  square(size - 4, 3, 4);
  square(3, size - 4, 4);
  if (version > 1) {
    const int count = version / 7 + 2;
    const int step = version == 32 ? 26 : (version * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
    std::vector<int> pos(static_cast<std::size_t>(count));
    pos[0] = 6;
    for (int i = count - 1, p = size - 7; i >= 1; --i, p -= step) pos[std::size_t(i)] = p;
    for (int i = 0; i < count; ++i)
      for (int j = 0; j < count; ++j) {
        if ((i == 0 && j == 0) || (i == 0 && j == count - 1) || (i == count - 1 && j == 0)) continue;
        square(pos[std::size_t(i)], pos[std::size_t(j)], 2);
      }
  }
  for (int i = 0; i <= 8; ++i) {
    mark(8, i);
    mark(i, 8);
  }
  for (int i = 0; i < 8; ++i) mark(size - 1 - i, 8);
  for (int i = 0; i < 8; ++i) mark(8, size - 1 - i);
  if (version >= 7) {
    for (int i = 0; i < 18; ++i) {
      mark(size - 11 + i % 3, i / 3);
      mark(i / 3, size - 11 + i % 3);
    }
  }
  return f;
}

// Draws the format information of level M with mask `k` (both copies).
void drawFormat(Symbol& s, int k) {
  const int data = k;  // level M's two bits are 00
  int rem = data;
  for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
  const int bits = (data << 10 | rem) ^ 0x5412;
  const int n = s.size;
  const auto set = [&](int x, int y, int i) {
    s.dark[std::size_t(y) * std::size_t(n) + std::size_t(x)] = std::uint8_t((bits >> i) & 1);
  };
  for (int i = 0; i <= 5; ++i) set(8, i, i);
  set(8, 7, 6);
  set(8, 8, 7);
  set(7, 8, 8);
  for (int i = 9; i < 15; ++i) set(14 - i, 8, i);
  for (int i = 0; i < 8; ++i) set(n - 1 - i, 8, i);
  for (int i = 8; i < 15; ++i) set(8, n - 15 + i, i);
  s.dark[std::size_t(n - 8) * std::size_t(n) + 8] = 1;
}

// The standard's penalty score of a symbol: runs of five or more modules of one colour in a row
// or column, 2x2 blocks of one colour, finder-like patterns (1:1:3:1:1 with four light modules
// on one side, the quiet zone counting as light), and the balance of dark and light.
class Penalty {
 public:
  explicit Penalty(int size) : size_(size) {}

  long score(const std::uint8_t* m) const {
    const int n = size_;
    long result = 0;
    for (int y = 0; y < n; ++y) result += line(m + std::size_t(y) * std::size_t(n), 1);
    for (int x = 0; x < n; ++x) result += line(m + x, std::size_t(n));
    for (int y = 0; y + 1 < n; ++y) {
      const std::uint8_t* r0 = m + std::size_t(y) * std::size_t(n);
      const std::uint8_t* r1 = r0 + n;
      for (int x = 0; x + 1 < n; ++x) {
        const std::uint8_t c = r0[x];
        if (c == r0[x + 1] && c == r1[x] && c == r1[x + 1]) result += kN2;
      }
    }
    long dark = 0;
    for (std::size_t i = 0, total = std::size_t(n) * std::size_t(n); i < total; ++i) dark += m[i];
    const long total = long(n) * n;
    const long k = (std::labs(dark * 20 - total * 10) + total - 1) / total - 1;
    return result + k * kN4;
  }

 private:
  static constexpr long kN1 = 3, kN2 = 3, kN3 = 40, kN4 = 10;
  using History = std::array<int, 7>;

  void add(int run, History& h) const {
    if (h[0] == 0) run += size_;  // the quiet zone before the first run
    for (int i = 6; i > 0; --i) h[std::size_t(i)] = h[std::size_t(i - 1)];
    h[0] = run;
  }
  static int patterns(const History& h) {
    const int n = h[1];
    const bool core = n > 0 && h[2] == n && h[3] == n * 3 && h[4] == n && h[5] == n;
    return (core && h[0] >= n * 4 && h[6] >= n ? 1 : 0) + (core && h[6] >= n * 4 && h[0] >= n ? 1 : 0);
  }
  long line(const std::uint8_t* p, std::size_t step) const {
    long result = 0;
    std::uint8_t color = 0;
    int run = 0;
    History h{};
    for (int i = 0; i < size_; ++i, p += step) {
      if (*p == color) {
        ++run;
        if (run == 5) result += kN1;
        else if (run > 5) ++result;
      } else {
        add(run, h);
        if (color == 0) result += patterns(h) * kN3;
        color = *p;
        run = 1;
      }
    }
    if (color != 0) {
      add(run, h);
      run = 0;
    }
    add(run + size_, h);  // the quiet zone after the last run
    return result + patterns(h) * kN3;
  }

  int size_;
};

// The symbol of `qr` (drawn with mask 0) under the mask of the lowest penalty, the lower mask
// winning a tie.
Symbol withBestMask(const QrCode& qr) {
  const int n = qr.getSize();
  const std::size_t cells = std::size_t(n) * std::size_t(n);
  const std::vector<std::uint8_t> fixed = functionModules(qr.getVersion());
  Symbol base{n, std::vector<std::uint8_t>(cells)};
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) base.dark[std::size_t(y) * std::size_t(n) + std::size_t(x)] = qr.getModule(x, y);
  // The encoder drew mask 0; applying it again leaves the modules unmasked.
  kMasks[0](base.dark.data(), fixed.data(), n, base.dark.data());
  const Penalty penalty(n);
  Symbol best{n, std::vector<std::uint8_t>(cells)}, trial{n, std::vector<std::uint8_t>(cells)};
  long bestScore = 0;
  for (int k = 0; k < 8; ++k) {
    // Every module of `trial` is written anew: the mask's pass, then the format bits.
    kMasks[std::size_t(k)](base.dark.data(), fixed.data(), n, trial.dark.data());
    drawFormat(trial, k);
    const long score = penalty.score(trial.dark.data());
    if (k == 0 || score < bestScore) {
      bestScore = score;
      std::swap(best, trial);
    }
  }
  return best;
}

// The symbol of `data`: the mask is chosen here rather than by the encoder, whose own search
// draws and scores every mask module by module; the choice is the same.
Result<Symbol> encode(std::string_view data) {
  for (const QrVersionGroup& g : detail::kQrVersionGroups) {
    const bool last = &g == &detail::kQrVersionGroups.back();
    const std::vector<QrSegmentSpan> segs = detail::QrSegmentsFor(g, data);
    if (segs.empty()) {
      // The next group counts characters in wider fields.
      if (last) return Fail(ErrorCode::kTooLarge, "length too long to be represented");
      continue;
    }
    std::vector<QrSegment> qsegs;
    qsegs.reserve(segs.size());
    for (const QrSegmentSpan& s : segs) qsegs.push_back(toQrSegment(s, data));
    try {
      return withBestMask(QrCode::encodeSegments(qsegs, QrCode::Ecc::MEDIUM, g.minVersion, g.maxVersion, 0, false));
    } catch (const qrcodegen::data_too_long&) {
      // The next group has wider count fields and larger versions.
    }
  }
  return Fail(ErrorCode::kTooLarge, "content too long to encode");
}

}  // namespace

Result<Canvas> GenerateQRCode(std::string_view content, int size) {
  if (content.empty()) return Fail(ErrorCode::kInvalidArgument, "no data to encode");
  auto qr = encode(content);
  if (!qr) return Fail(qr.error());

  constexpr int kQuiet = 4;
  const int modules = qr->size;
  const int s = modules + 2 * kQuiet;
  long long side = size < 0 ? -static_cast<long long>(size) * s : size;
  if (side < s) side = s;
  if (side > Context::kMaxSide) {
    return Fail(ErrorCode::kTooLarge, fmt::format("qr code image of {}x{} pixels is too large", side, side));
  }
  const int n = static_cast<int>(side);

  // Module index of every pixel column (and row): floor(x * (S / N)), then shifted so that the
  // quiet zone maps outside the symbol.
  const double ratio = static_cast<double>(s) / static_cast<double>(n);
  std::vector<int> moduleAt(static_cast<std::size_t>(n));
  for (int x = 0; x < n; ++x) moduleAt[std::size_t(x)] = static_cast<int>(x * ratio) - kQuiet;

  Context ctx(n, n);
  auto px = ctx.writePixels();
  std::uint8_t* base = px.data();
  const std::size_t stride = static_cast<std::size_t>(px.stride());
  const std::size_t rowBytes = std::size_t(n) * 4;
  std::uint8_t black[4];
  black[Context::kR] = black[Context::kG] = black[Context::kB] = 0;
  black[Context::kA] = 255;

  // Pixel rows showing the same module row are equal: draw the first, copy it to the others.
  int drawnModule = -2;
  const std::uint8_t* drawnRow = nullptr;
  for (int y = 0; y < n; ++y) {
    std::uint8_t* row = base + std::size_t(y) * stride;
    int my = moduleAt[std::size_t(y)];
    if (my < 0 || my >= modules) my = -1;
    if (my == drawnModule) {
      std::memcpy(row, drawnRow, rowBytes);
      continue;
    }
    std::memset(row, 255, rowBytes);
    if (my >= 0) {
      const std::uint8_t* dark = qr->dark.data() + std::size_t(my) * std::size_t(modules);
      for (int x = 0; x < n; ++x) {
        const int mx = moduleAt[std::size_t(x)];
        if (mx >= 0 && mx < modules && dark[mx] != 0) std::memcpy(row + std::size_t(x) * 4, black, 4);
      }
    }
    drawnModule = my;
    drawnRow = row;
  }
  return Canvas(std::move(ctx));
}

Result<std::string> DecodeQRCode(const Canvas& c) {
  const std::vector<std::uint8_t> lum = detail::LuminanceOf(c);
  return detail::ReadQRCode(lum, c.Width(), c.Height());
}

}  // namespace tamrix::media
