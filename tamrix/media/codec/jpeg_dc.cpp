// The 1/8-scale scan walk of jpeg_dc.hpp. libjpeg-turbo's 1/8 decode, which this matches pixel
// for pixel: a component whose sampling is at least twice as fine as the largest both ways is
// not upsampled but decoded by the 2x2 reduced IDCT; every other component's blocks become one
// sample each (DC / 8, rounded), replicated to the output grid (no smoothing at this scale);
// then libjpeg's colour conversion. Where libjpeg's reader would warn (a bad code, bits wanted
// past the data, a restart marker out of place, no end of image after the scan), the walk
// stops and hands the file back.
#include "tamrix/media/codec/jpeg_dc.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "tamrix/media/codec/codec.hpp"
#include "tamrix/media/core/pixels.hpp"

namespace tamrix::media::detail {
namespace {

// Bits looked up at once: codes up to this long (and AC codes with their value bits, when both
// fit) take one table look-up.
constexpr int kLut = 12;
constexpr int kMaxBlocksInMcu = 10;  // libjpeg refuses more

// The natural position of each zig-zag index, with libjpeg's 16 extra entries for a run that
// goes past the end of the block (they all land on the last coefficient).
constexpr std::array<std::uint8_t, 80> kNatural = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// A Huffman table ready for decoding, by the next kLut bits. `sym`: the code's length and symbol
// (0: a longer code, or none). `skip`, for walking over AC coefficients: the symbols whose codes
// lie whole in those bits (their value bits may reach past them, up to 31 bits in all): the
// bits they take (low 5 bits), whether the last ends the block (bit 5) and how far the others
// move the zig-zag index (from bit 6); 0: take the long way. `val`: a code and its value bits
// when both lie in those bits: the bits (low 5), the zig-zag step (bits 5-9; 0 ends the block),
// whether a coefficient is set (bit 10) and its value (the high 16 bits); 0: the long way.
struct Table {
  std::array<std::uint16_t, 1 << kLut> sym{};
  std::array<std::uint16_t, 1 << kLut> skip{};
  std::array<std::uint32_t, 1 << kLut> val{};
  std::array<std::int32_t, 18> maxcode{};
  std::array<std::int32_t, 18> valoffset{};
  const std::uint8_t* symbols = nullptr;
};

inline int extend(std::uint32_t v, int s) { return v < (1u << (s - 1)) ? int(v) + int((~0u << s) + 1) : int(v); }

// Fills t.skip from t.sym: for each peeked kLut bits, the whole symbols found in turn.
void buildSkip(Table& t) {
  constexpr std::uint32_t kMask = (1u << kLut) - 1;
  for (std::uint32_t i = 0; i <= kMask; ++i) {
    int used = 0, advance = 0;
    bool end = false;
    while (!end && used < kLut) {
      const std::uint32_t entry = t.sym[(i << used) & kMask];
      const int l = int(entry & 31), sym = int(entry >> 8), r = sym >> 4, bits = sym & 15;
      // The entry for the shifted bits holds only if its code lies within the bits peeked.
      if (entry == 0 || used + l > kLut) break;
      const int step = bits != 0 ? r + 1 : r == 15 ? 16 : 0;
      if (step == 0) end = true;
      else if (advance + step > 63) break;
      used += l + bits;
      advance += step;
    }
    t.skip[i] = std::uint16_t(used | (end ? 32 : 0) | (advance << 6));
  }
}

// Fills t.val from t.sym (for a DC table the symbol is the value's size alone).
void buildVal(Table& t, bool isDc) {
  constexpr std::uint32_t kMask = (1u << kLut) - 1;
  for (std::uint32_t i = 0; i <= kMask; ++i) {
    const std::uint32_t entry = t.sym[i];
    const int l = int(entry & 31), sym = int(entry >> 8);
    const int r = isDc ? 0 : sym >> 4, bits = isDc ? sym : sym & 15;
    if (entry == 0 || l + bits > kLut) continue;
    const int step = bits != 0 || isDc ? r + 1 : r == 15 ? 16 : 0;
    const std::uint32_t raw = bits == 0 ? 0 : (i >> (kLut - l - bits)) & ((1u << bits) - 1);
    const int value = bits == 0 ? 0 : extend(raw, bits);
    t.val[i] = std::uint32_t(l + bits) | std::uint32_t(step << 5) | (bits != 0 ? 1024u : 0u) |
               (std::uint32_t(std::uint16_t(std::int16_t(value))) << 16);
  }
}

// Builds `t` as libjpeg derives its tables, refusing what libjpeg refuses.
bool buildTable(const JpegDcHuffman& h, bool isDc, Table& t) {
  std::array<std::uint8_t, 257> size{};
  std::array<std::uint32_t, 257> code{};
  int n = 0;
  for (int l = 1; l <= 16; ++l) {
    if (n + h.counts[std::size_t(l)] > 256) return false;
    for (int i = 0; i < h.counts[std::size_t(l)]; ++i) size[std::size_t(n++)] = std::uint8_t(l);
  }
  std::uint32_t c = 0;
  for (int p = 0, si = size[0]; size[std::size_t(p)] != 0; ++si) {
    while (size[std::size_t(p)] == si) code[std::size_t(p++)] = c++;
    if (c >= (1u << si)) return false;
    c <<= 1;
  }
  for (int l = 1, p = 0; l <= 16; ++l) {
    const int count = h.counts[std::size_t(l)];
    t.maxcode[std::size_t(l)] = -1;
    if (count == 0) continue;
    t.valoffset[std::size_t(l)] = p - std::int32_t(code[std::size_t(p)]);
    p += count;
    t.maxcode[std::size_t(l)] = std::int32_t(code[std::size_t(p - 1)]);
  }
  t.maxcode[17] = 0xFFFFF;
  t.symbols = h.symbols.data();
  for (int p = 0; p < n; ++p) {
    const int l = size[std::size_t(p)];
    const int s = h.symbols[std::size_t(p)];
    if (isDc && s > 15) return false;
    if (l > kLut) continue;
    const std::uint32_t first = code[std::size_t(p)] << (kLut - l), last = (code[std::size_t(p)] + 1) << (kLut - l);
    for (std::uint32_t i = first; i < last; ++i) t.sym[i] = std::uint16_t(l | (s << 8));
  }
  if (!isDc) buildSkip(t);
  buildVal(t, isDc);
  return true;
}

// The entropy-coded data as libjpeg's reader takes it: FF 00 is an FF byte, fill bytes (FF) in
// front of a marker are passed over, and a marker ends the data; past it come zero bits, and
// using any of them is damage, as is a bad code.
class Bits {
 public:
  Bits(const std::uint8_t* p, const std::uint8_t* end) : pos_(p), end_(end) {}

  // At least 32 bits in hand: eight bytes at a time while none of them is an FF.
  void fill() {
    if (nbits_ >= 32) return;
    if (end_ - pos_ >= 8) {
      std::uint64_t w;
      std::memcpy(&w, pos_, 8);
      w = __builtin_bswap64(w);
      if ((((~w) - 0x0101010101010101ull) & w & 0x8080808080808080ull) == 0) {
        const int n = (64 - nbits_) >> 3;
        acc_ |= (n == 8 ? w : w & ~(~0ull >> (8 * n))) >> nbits_;
        nbits_ += 8 * n;
        pos_ += n;
        return;
      }
    }
    refill();
  }
  std::uint32_t peek(int n) const { return std::uint32_t(acc_ >> (64 - n)); }
  void drop(int n) {
    acc_ <<= n;
    nbits_ -= n;
  }
  // n (0..16) bits as a number.
  std::uint32_t get(int n) {
    if (n == 0) return 0;
    const std::uint32_t v = peek(n);
    drop(n);
    return v;
  }
  void bad() { bad_ = true; }
  bool damaged() const { return bad_ || nbits_ < fake_; }
  const std::uint8_t* pos() const { return pos_; }
  const std::uint8_t* end() const { return end_; }
  // Drops the bits in hand and goes on reading at `p`.
  void restartAt(const std::uint8_t* p) {
    pos_ = p;
    acc_ = 0;
    nbits_ = fake_ = 0;
    atMarker_ = false;
  }

 private:
  void push(std::uint64_t byte) {
    acc_ |= byte << (56 - nbits_);
    nbits_ += 8;
  }
  void refill();

  const std::uint8_t* pos_;
  const std::uint8_t* end_;
  std::uint64_t acc_ = 0;  // the bits in hand, first bit highest
  int nbits_ = 0;
  int fake_ = 0;           // the last fake_ of the bits in hand are zeros put past the data
  bool atMarker_ = false;  // pos_ is at a marker (or the end): no more bytes to take
  bool bad_ = false;
};

void Bits::refill() {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  while (nbits_ <= 56) {
    if (atMarker_) {
      fake_ += 64 - nbits_;
      nbits_ = 64;
      return;
    }
    if (end_ - pos_ >= 8) {
      std::uint64_t w;
      std::memcpy(&w, pos_, 8);
      w = __builtin_bswap64(w);
      if ((((~w) - kOnes) & w & kHigh) == 0) {  // no FF byte among the eight
        const int n = (64 - nbits_) >> 3;
        acc_ |= (n == 8 ? w : w & ~(~0ull >> (8 * n))) >> nbits_;
        nbits_ += 8 * n;
        pos_ += n;
        continue;
      }
    }
    if (pos_ == end_) {
      atMarker_ = true;
      continue;
    }
    if (*pos_ != 0xFF) {
      push(*pos_++);
      continue;
    }
    const std::uint8_t* q = pos_ + 1;
    while (q < end_ && *q == 0xFF) ++q;
    if (q < end_ && *q == 0) {
      pos_ = q + 1;
      push(0xFF);
      continue;
    }
    atMarker_ = true;
  }
}

// The next marker from `p` as libjpeg looks for one (anything else passed over), with `p` left
// after it; -1 when the data ends first.
int nextMarker(const std::uint8_t*& p, const std::uint8_t* end) {
  for (;;) {
    while (p < end && *p != 0xFF) ++p;
    const std::uint8_t* q = p + 1;
    while (q < end && *q == 0xFF) ++q;
    if (q >= end) return -1;
    p = q + 1;
    if (*q != 0) return *q;
  }
}

// A symbol by the table, or the long way for codes longer than kLut bits.
inline int symbol(Bits& b, const Table& t) {
  const std::uint32_t e = t.sym[b.peek(kLut)];
  if (e != 0) {
    b.drop(int(e & 31));
    return int(e >> 8);
  }
  int l = kLut + 1;
  while (l <= 16 && std::int32_t(b.peek(l)) > t.maxcode[std::size_t(l)]) ++l;
  if (l > 16) {
    b.bad();
    return 0;
  }
  const std::int32_t code = std::int32_t(b.peek(l));
  b.drop(l);
  return t.symbols[std::size_t((code + t.valoffset[std::size_t(l)]) & 0xFF)];
}

// Walks over a block's AC coefficients.
inline void skipAc(Bits& b, const Table& t) {
  int k = 1;
  while (k < 64) {
    b.fill();
    const std::uint32_t e = t.skip[b.peek(kLut)];
    // The symbols in hand, unless the block would end among them (there, one at a time).
    if (e != 0 && k + int(e >> 6) < 64) {
      b.drop(int(e & 31));
      if ((e & 32) != 0) break;
      k += int(e >> 6);
      continue;
    }
    const int s = symbol(b, t);
    const int r = s >> 4, bits = s & 15;
    if (bits != 0) {
      b.drop(bits);
      k += r + 1;
    } else if (r != 15) {
      break;
    } else {
      k += 16;
    }
  }
}

// Reads a block's AC coefficients into `block` (natural order, zeroed before).
void readAc(Bits& b, const Table& t, std::int16_t* block) {
  for (int k = 1; k < 64;) {
    b.fill();
    const std::uint32_t e = t.val[b.peek(kLut)];
    if (e != 0) {
      b.drop(int(e & 31));
      const int step = int(e >> 5) & 31;
      if (step == 0) break;
      if ((e & 1024) != 0) block[kNatural[std::size_t(k + step - 1)]] = std::int16_t(e >> 16);
      k += step;
      continue;
    }
    const int s = symbol(b, t);
    const int r = s >> 4, bits = s & 15;
    if (bits != 0) {
      k += r;
      block[kNatural[std::size_t(k)]] = std::int16_t(extend(b.get(bits), bits));
    } else if (r != 15) {
      break;
    } else {
      k += 15;
    }
    ++k;
  }
}

// A DC difference.
inline int readDc(Bits& b, const Table& t) {
  b.fill();
  const std::uint32_t e = t.val[b.peek(kLut)];
  if (e != 0) {
    b.drop(int(e & 31));
    return std::int16_t(e >> 16);
  }
  const int s = symbol(b, t);
  return s != 0 ? extend(b.get(s), s) : 0;
}

// libjpeg's limit after an IDCT: the value + 128 clamped for results near the range, as its
// table wraps for those far outside (index & 1023).
struct RangeLimit {
  std::array<std::uint8_t, 1024> t{};
  RangeLimit() {
    for (int i = 0; i < 1024; ++i)
      t[std::size_t(i)] = std::uint8_t(i < 128 ? i + 128 : i < 512 ? 255 : i < 896 ? 0 : i - 896);
  }
  std::uint8_t operator()(std::int64_t v) const { return t[std::size_t(v & 1023)]; }
};

// libjpeg's 2x2 reduced IDCT (of the coefficients in rows and columns 0, 1, 3, 5 and 7).
void idct2x2(const std::int16_t* in, const std::int16_t* q, const RangeLimit& limit, std::uint8_t* out,
             std::ptrdiff_t stride) {
  constexpr std::int64_t k0 = 5906, k1 = 6967, k2 = 10426, k3 = 29692;  // 13-bit fixed point
  std::array<std::int64_t, 16> ws{};
  for (int col : {0, 1, 3, 5, 7}) {
    auto z = [&](int row) { return std::int64_t(in[row * 8 + col]) * q[row * 8 + col]; };
    const std::int64_t even = z(0) * (1 << 15);
    const std::int64_t odd = -k0 * z(7) + k1 * z(5) - k2 * z(3) + k3 * z(1);
    ws[std::size_t(col)] = (even + odd + (1 << 12)) >> 13;
    ws[8 + std::size_t(col)] = (even - odd + (1 << 12)) >> 13;
  }
  for (int row = 0; row < 2; ++row) {
    const std::int64_t* w = ws.data() + std::ptrdiff_t(row) * 8;
    const std::int64_t even = std::int64_t(int(w[0])) * (1 << 15);
    const std::int64_t odd = -k0 * int(w[7]) + k1 * int(w[5]) - k2 * int(w[3]) + k3 * int(w[1]);
    out[row * stride] = limit((even + odd + (std::int64_t(1) << 19)) >> 20);
    out[row * stride + 1] = limit((even - odd + (std::int64_t(1) << 19)) >> 20);
  }
}

// One component as the walk lays it out: its samples of one MCU row in a plane.
struct Plane {
  const JpegDcComponent* comp = nullptr;
  Table dc, ac;
  int h = 1, v = 1;      // blocks per MCU
  int scale = 1;         // samples per block side: 1, or 2 for the 2x2 IDCT
  int hexp = 1, vexp = 1;  // output pixels per sample
  int width = 0;         // samples per row of the plane; it holds v * scale rows
  std::uint8_t* samples = nullptr;
  std::array<std::int16_t, 64> quant{};
};

struct Block {
  int plane;   // scan index
  int offset;  // first sample within the MCU's part of the plane
};

struct Walk {
  const JpegDcFrame* frame;
  std::array<Plane, 4> planes;
  std::array<Block, kMaxBlocksInMcu> blocks{};
  int blocksInMcu = 0, mcusPerRow = 0, mcuRows = 0, maxH = 1, maxV = 1;
  int outWidth = 0, outHeight = 0;
  RangeLimit limit;
};

int ceilDiv(std::int64_t a, std::int64_t b) { return int((a + b - 1) / b); }

// The layout of the scan, as libjpeg sets it up; false for what this decoder leaves alone.
bool plan(const JpegDcFrame& f, Walk& w) {
  if (f.count < 1 || f.count > 4 || f.width <= 0 || f.height <= 0) return false;
  const bool single = f.count == 1;
  for (int i = 0; i < f.count; ++i) {
    const JpegDcComponent& c = f.comp[std::size_t(i)];
    if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) return false;
    w.maxH = std::max(w.maxH, single ? 1 : c.h);
    w.maxV = std::max(w.maxV, single ? 1 : c.v);
  }
  w.outWidth = ceilDiv(f.width, 8);
  w.outHeight = ceilDiv(f.height, 8);
  w.mcusPerRow = ceilDiv(f.width, std::int64_t(8) * w.maxH);
  w.mcuRows = ceilDiv(f.height, std::int64_t(8) * w.maxV);
  for (int s = 0; s < f.count; ++s) {
    const int index = f.scanOrder[std::size_t(s)];
    if (index < 0 || index >= f.count) return false;
    const JpegDcComponent& c = f.comp[std::size_t(index)];
    Plane& p = w.planes[std::size_t(s)];
    p.comp = &c;
    p.h = single ? 1 : c.h;
    p.v = single ? 1 : c.v;
    while (p.scale < 8 && w.maxH % (p.h * p.scale * 2) == 0 && w.maxV % (p.v * p.scale * 2) == 0) p.scale *= 2;
    if (p.scale > 2 || w.maxH % (p.h * p.scale) != 0 || w.maxV % (p.v * p.scale) != 0) return false;
    p.hexp = w.maxH / (p.h * p.scale);
    p.vexp = w.maxV / (p.v * p.scale);
    p.width = w.mcusPerRow * p.h * p.scale;
    if (c.dc == nullptr || c.ac == nullptr || !buildTable(*c.dc, true, p.dc) || !buildTable(*c.ac, false, p.ac))
      return false;
    for (std::size_t i = 0; i < 64; ++i) p.quant[i] = std::int16_t(c.quant[i]);
    for (int by = 0; by < p.v; ++by) {
      for (int bx = 0; bx < p.h; ++bx) {
        if (w.blocksInMcu == kMaxBlocksInMcu) return false;
        w.blocks[std::size_t(w.blocksInMcu++)] = {s, by * p.scale * p.width + bx * p.scale};
      }
    }
  }
  return true;
}

// Decodes one MCU into the planes, from column `mcu`.
void decodeMcu(Walk& w, Bits& b, int mcu, std::array<std::uint32_t, 4>& pred, std::int16_t* coef) {
  for (int i = 0; i < w.blocksInMcu; ++i) {
    const Block& blk = w.blocks[std::size_t(i)];
    Plane& p = w.planes[std::size_t(blk.plane)];
    const int diff = readDc(b, p.dc);
    pred[std::size_t(blk.plane)] += std::uint32_t(diff);
    const auto dc = std::int16_t(pred[std::size_t(blk.plane)]);
    std::uint8_t* out = p.samples + blk.offset + std::ptrdiff_t(mcu) * p.h * p.scale;
    if (p.scale == 1) {
      skipAc(b, p.ac);
      *out = w.limit((std::int64_t(int(dc) * int(p.quant[0])) + 4) >> 3);
    } else {
      // Sixteen bytes at a time: a string store is slow to start for a block this small.
      for (int z = 0; z < 64; z += 8) std::memset(coef + z, 0, 16);
      coef[0] = dc;
      readAc(b, p.ac, coef);
      idct2x2(coef, p.quant.data(), w.limit, out, p.width);
    }
  }
}

// The MCUs of the scan into the planes, handing each MCU row to `row`; false on damage.
template <typename RowFn>
bool walkScan(Walk& w, std::span<const std::uint8_t> scan, RowFn&& row) {
  Bits b(scan.data(), scan.data() + scan.size());
  std::array<std::uint32_t, 4> pred{};
  std::array<std::int16_t, 64> coef{};
  const int interval = w.frame->restartInterval;
  int untilRestart = interval, restarts = 0;
  for (int my = 0; my < w.mcuRows; ++my) {
    for (int mx = 0; mx < w.mcusPerRow; ++mx) {
      if (interval > 0 && untilRestart == 0) {
        if (b.damaged()) return false;
        const std::uint8_t* p = b.pos();
        if (nextMarker(p, b.end()) != 0xD0 + (restarts & 7)) return false;
        b.restartAt(p);
        pred = {};
        ++restarts;
        untilRestart = interval;
      }
      decodeMcu(w, b, mx, pred, coef.data());
      --untilRestart;
    }
    if (b.damaged()) return false;
    row(my);
  }
  // What follows the scan: restart markers left over may come before the end of the image.
  const std::uint8_t* p = b.pos();
  for (;;) {
    const int m = nextMarker(p, b.end());
    if (m == 0xD9) return true;
    if (m < 0xD0 || m > 0xD7) return false;
  }
}

// libjpeg's YCbCr to RGB tables.
struct YccTables {
  std::array<int, 256> crR{}, cbB{}, crG{}, cbG{};
  YccTables() {
    const auto fix = [](double x) { return std::int64_t(std::lround(x * 65536)); };
    for (int i = 0; i < 256; ++i) {
      const std::int64_t x = i - 128;
      crR[std::size_t(i)] = int((fix(1.40200) * x + 32768) >> 16);
      cbB[std::size_t(i)] = int((fix(1.77200) * x + 32768) >> 16);
      crG[std::size_t(i)] = int(-fix(0.71414) * x);
      cbG[std::size_t(i)] = int(-fix(0.34414) * x + 32768);
    }
  }
  void rgb(int y, int cb, int cr, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) const {
    r = clamp(y + crR[std::size_t(cr)]);
    g = clamp(y + ((cbG[std::size_t(cb)] + crG[std::size_t(cr)]) >> 16));
    b = clamp(y + cbB[std::size_t(cb)]);
  }
  static std::uint8_t clamp(int v) { return std::uint8_t(std::clamp(v, 0, 255)); }
};

// Converts one output row of samples (one row per component, at output resolution) to pixels.
void convertRow(const JpegDcFrame& f, const YccTables& ycc, std::array<const std::uint8_t*, 4> c, int width,
                std::uint8_t* out) {
  for (int x = 0; x < width; ++x, out += 4) {
    const auto at = [&](int i) -> int { return c[std::size_t(i)][x]; };
    std::uint8_t r = 0, g = 0, b = 0;
    switch (f.colour) {
      case JpegDcColour::kGrey: r = g = b = std::uint8_t(at(0)); break;
      case JpegDcColour::kRgb: r = std::uint8_t(at(0)), g = std::uint8_t(at(1)), b = std::uint8_t(at(2)); break;
      case JpegDcColour::kYcc: ycc.rgb(at(0), at(1), at(2), r, g, b); break;
      case JpegDcColour::kCmyk:
      case JpegDcColour::kYcck: {
        std::uint8_t cyan = std::uint8_t(at(0)), magenta = std::uint8_t(at(1)), yellow = std::uint8_t(at(2));
        if (f.colour == JpegDcColour::kYcck) {
          ycc.rgb(at(0), at(1), at(2), cyan, magenta, yellow);
          cyan = std::uint8_t(255 - cyan), magenta = std::uint8_t(255 - magenta), yellow = std::uint8_t(255 - yellow);
        }
        const auto k = std::uint8_t(at(3));
        if (f.rawCmyk) {
          out[0] = cyan, out[1] = magenta, out[2] = yellow, out[3] = k;
          continue;
        }
        // As the usual path converts: the four channels as 255 minus the ink, times k / 255.
        const unsigned inv = f.inverted ? 0 : 255;
        const unsigned kk = unsigned(k) ^ inv;
        r = Premul(unsigned(cyan) ^ inv, kk), g = Premul(unsigned(magenta) ^ inv, kk);
        b = Premul(unsigned(yellow) ^ inv, kk);
        break;
      }
    }
    out[Context::kR] = r;
    out[Context::kG] = g;
    out[Context::kB] = b;
    out[Context::kA] = 255;
  }
}

}  // namespace

Result<std::optional<Context>> DecodeJpegDc(const JpegDcFrame& frame, std::span<const std::uint8_t> scan) {
  auto w = std::make_unique<Walk>();
  w->frame = &frame;
  if (!plan(frame, *w)) return std::optional<Context>();
  const int comps = frame.count;
  std::size_t planeBytes = 0;
  for (int s = 0; s < comps; ++s)
    planeBytes += std::size_t(w->planes[std::size_t(s)].width) * std::size_t(w->planes[std::size_t(s)].v * 2);
  std::vector<std::uint8_t> buffer(planeBytes + std::size_t(comps) * std::size_t(w->outWidth));
  std::uint8_t* next = buffer.data();
  for (int s = 0; s < comps; ++s) {
    Plane& p = w->planes[std::size_t(s)];
    p.samples = next;
    next += std::size_t(p.width) * std::size_t(p.v * 2);
  }
  auto dc = MakeContext(w->outWidth, w->outHeight);
  if (!dc) return Fail(std::move(dc.error()));
  const YccTables ycc;
  auto px = dc->writePixels();
  // Each MCU row gives maxV output rows, each component's samples replicated to the grid.
  auto row = [&](int my) {
    for (int yy = 0; yy < w->maxV; ++yy) {
      const int y = my * w->maxV + yy;
      if (y >= w->outHeight) return;
      std::array<const std::uint8_t*, 4> rows{};
      std::uint8_t* wide = next;
      for (int s = 0; s < comps; ++s) {
        const Plane& p = w->planes[std::size_t(s)];
        const std::uint8_t* src = p.samples + std::ptrdiff_t(yy / p.vexp) * p.width;
        if (p.hexp > 1) {
          for (int x = 0; x < w->outWidth; ++x) wide[x] = src[x / p.hexp];
          src = wide;
          wide += w->outWidth;
        }
        rows[std::size_t(p.comp - frame.comp.data())] = src;
      }
      convertRow(frame, ycc, rows, w->outWidth, px.row(y));
    }
  };
  if (!walkScan(*w, scan, row)) return std::optional<Context>();
  return std::optional<Context>(std::move(*dc));
}

}  // namespace tamrix::media::detail
