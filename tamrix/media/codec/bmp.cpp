// BMP: the usual Windows and OS/2 bitmaps. 1, 4 and 8 bits with a palette (uncompressed,
// RLE8, RLE4), 16 and 32 bits with default or given channel masks, 24 bits.
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "tamrix/media/codec/codec.hpp"
#include "tamrix/media/core/pixels.hpp"

namespace tamrix::media::detail {
namespace {

enum Compression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6 };

std::uint16_t u16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t u32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// One channel mask: where its bits sit and how to widen them to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;  // largest value of the field

  explicit Channel(std::uint32_t m = 0) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    max = m >> shift;
  }
  bool valid() const { return mask == 0 || (max & (max + 1)) == 0; }  // contiguous bits
  unsigned get(std::uint32_t px, unsigned absent) const {
    if (mask == 0) return absent;
    const std::uint64_t v = (px & mask) >> shift;
    return unsigned((v * 255 + max / 2) / max);
  }
};

class Bmp {
 public:
  explicit Bmp(std::span<const std::uint8_t> d) : d_(d) {}
  Result<Context> decode(DecodeLog* recover);

 private:
  Result<void> readHeader();
  Result<void> readMasks();
  Result<void> readPalette();
  Result<void> checkPixelData();
  void readPixels(std::uint8_t* base, int stride) const;
  template <int kBits>
  void readIndexed(std::uint8_t* base, int stride) const;
  void readRgb24(std::uint8_t* base, int stride) const;
  void readFields(std::uint8_t* base, int stride) const;
  template <bool kFour>
  Result<void> readRle(std::uint8_t* base, int stride);

  bool rle() const { return compression_ == kRle8 || compression_ == kRle4; }
  void putIndex(std::uint8_t* px, unsigned idx) const {
    if (idx < palette_.size() / 4) std::memcpy(px, &palette_[std::size_t(idx) * 4], 4);
    else PutStraight(px, 0, 0, 0, 255);
  }
  // Row y of the file (bottom-up unless topDown_) as a canvas row.
  std::uint8_t* canvasRow(std::uint8_t* base, int stride, std::int64_t fileRow) const {
    const std::int64_t y = topDown_ ? fileRow : height_ - 1 - fileRow;
    return base + std::size_t(y) * std::size_t(stride);
  }
  // Calls row(src, dst) with each row of the uncompressed pixel data and its canvas row.
  template <class Row>
  void forEachRow(std::uint8_t* base, int stride, Row row) const {
    for (std::int64_t fy = 0; fy < height_; ++fy) {
      row(&d_[offset_ + std::size_t(fy) * rowBytes_], canvasRow(base, stride, fy));
    }
  }

  std::span<const std::uint8_t> d_;
  std::uint32_t offset_ = 0;  // of the pixel data
  std::uint32_t hsize_ = 0;   // of the info header
  std::size_t pos_ = 0;       // the first byte after the headers and any masks that follow them
  std::int64_t width_ = 0, height_ = 0;
  bool topDown_ = false;
  int bpp_ = 0;
  std::uint32_t compression_ = kRgb;
  std::uint32_t colorsUsed_ = 0;
  std::size_t paletteEntry_ = 4;  // bytes; 3 in OS/2 files
  Channel ch_[4];                 // red, green, blue, alpha
  std::size_t rowBytes_ = 0;      // of uncompressed data, padded to 32 bits
  std::vector<std::uint8_t> palette_;  // context byte order
};

Result<Context> Bmp::decode(DecodeLog* recover) {
  if (auto r = readHeader(); !r) return Fail(r.error());
  if (auto r = readMasks(); !r) return Fail(r.error());
  if (auto r = readPalette(); !r) return Fail(r.error());
  if (auto r = checkPixelData(); !r) return Fail(r.error());
  auto dc = MakeContext(int(width_), int(height_));
  if (!dc) return Fail(dc.error());
  auto px = dc->writePixels();
  if (rle()) {
    auto r = compression_ == kRle4 ? readRle<true>(px.data(), px.stride()) : readRle<false>(px.data(), px.stride());
    // Recovering, the pixels the data gave before it went wrong are kept, the rest transparent.
    if (!r && recover == nullptr) return Fail(r.error());
    if (!r) recover->Add(r.error().message());
  } else {
    readPixels(px.data(), px.stride());
  }
  return std::move(*dc);
}

// The file header's data offset and the info header (OS/2's 12 bytes or a longer Windows one):
// the size, which way up the rows go, the depth, the compression and the colours used.
Result<void> Bmp::readHeader() {
  if (d_.size() < 18) return Fail(ErrorCode::kCorrupt, "unexpected EOF");
  offset_ = u32(&d_[10]);
  hsize_ = u32(&d_[14]);
  if (hsize_ != 12 && hsize_ < 16) return Fail(ErrorCode::kUnsupported, "bmp: unsupported header");
  if (14 + std::uint64_t(hsize_) > d_.size()) return Fail(ErrorCode::kCorrupt, "unexpected EOF");
  const std::uint8_t* h = &d_[14];
  if (hsize_ == 12) {
    width_ = u16(h + 4);
    height_ = u16(h + 6);
    bpp_ = u16(h + 10);
    paletteEntry_ = 3;
  } else {
    width_ = std::int32_t(u32(h + 4));
    height_ = std::int32_t(u32(h + 8));
    bpp_ = u16(h + 14);
    if (hsize_ >= 20) compression_ = u32(h + 16);
    if (hsize_ >= 36) colorsUsed_ = u32(h + 32);
  }
  if (u16(h + (hsize_ == 12 ? 8 : 12)) != 1) return Fail(ErrorCode::kUnsupported, "bmp: unsupported header");
  if (height_ < 0) {
    topDown_ = true;
    height_ = -height_;
  }
  if (width_ <= 0 || height_ <= 0) return Fail(ErrorCode::kCorrupt, "bmp: invalid image size");
  pos_ = 14 + hsize_;
  return CheckDecodeSize(width_, height_, "bmp");
}

// The channel masks: given inside a long info header or right after it for bit fields, the
// defaults for uncompressed 16 and 32 bits (a V4/V5 header may add alpha), none otherwise; and
// whether the depth and compression go together.
Result<void> Bmp::readMasks() {
  const std::uint8_t* h = &d_[14];
  std::uint32_t masks[4] = {0, 0, 0, 0};
  if (compression_ == kBitfields || compression_ == kAlphaBitfields) {
    const int n = compression_ == kAlphaBitfields ? 4 : 3;
    if (hsize_ >= 40 + std::uint32_t(n) * 4) {
      for (int i = 0; i < n; ++i) masks[i] = u32(h + 40 + std::size_t(i) * 4);
    } else {
      if (pos_ + std::size_t(n) * 4 > d_.size()) return Fail(ErrorCode::kCorrupt, "unexpected EOF");
      for (int i = 0; i < n; ++i) masks[i] = u32(&d_[pos_ + std::size_t(i) * 4]);
      pos_ += std::size_t(n) * 4;
    }
    if (hsize_ >= 56 && n == 3) masks[3] = u32(h + 52);
    if (bpp_ != 16 && bpp_ != 32) return Fail(ErrorCode::kUnsupported, "bmp: unsupported bit fields");
  } else if (compression_ == kRle8) {
    if (bpp_ != 8) return Fail(ErrorCode::kUnsupported, "bmp: unsupported compression");
  } else if (compression_ == kRle4) {
    if (bpp_ != 4) return Fail(ErrorCode::kUnsupported, "bmp: unsupported compression");
  } else if (compression_ != kRgb) {
    return Fail(ErrorCode::kUnsupported, "bmp: unsupported compression");
  } else if (bpp_ == 16) {
    masks[0] = 0x7c00, masks[1] = 0x03e0, masks[2] = 0x001f;
  } else if (bpp_ == 32) {
    masks[0] = 0x00ff0000, masks[1] = 0x0000ff00, masks[2] = 0x000000ff;
    if (hsize_ >= 56) masks[3] = u32(h + 52);
  }
  if (bpp_ != 1 && bpp_ != 4 && bpp_ != 8 && bpp_ != 16 && bpp_ != 24 && bpp_ != 32) {
    return Fail(ErrorCode::kUnsupported, "bmp: unsupported bit depth " + std::to_string(bpp_));
  }
  for (int i = 0; i < 4; ++i) ch_[i] = Channel(masks[i]);
  for (const auto& c : ch_)
    if (!c.valid()) return Fail(ErrorCode::kCorrupt, "bmp: invalid bit fields");
  return {};
}

// The palette of depths up to 8 bits, between the headers and the pixel data.
Result<void> Bmp::readPalette() {
  if (bpp_ > 8) return {};
  std::size_t count = std::size_t(1) << bpp_;
  if (colorsUsed_ != 0 && colorsUsed_ < count) count = colorsUsed_;
  const std::size_t room = offset_ > pos_ ? (offset_ - pos_) / paletteEntry_ : 0;
  if (room < count) count = room;  // some writers declare more colours than they store
  if (count == 0) return Fail(ErrorCode::kCorrupt, "bmp: missing palette");
  if (pos_ + count * paletteEntry_ > d_.size()) return Fail(ErrorCode::kCorrupt, "unexpected EOF");
  palette_.resize(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = &d_[pos_ + i * paletteEntry_];
    PutStraight(&palette_[i * 4], e[2], e[1], e[0], 255);
  }
  return {};
}

// Whether the pixel data can be read: it starts inside the file, run lengths go bottom-up and
// uncompressed rows are all there.
Result<void> Bmp::checkPixelData() {
  if (offset_ > d_.size()) return Fail(ErrorCode::kCorrupt, "unexpected EOF");
  if (rle() && topDown_) return Fail(ErrorCode::kUnsupported, "bmp: top-down compressed bitmap");
  rowBytes_ = ((std::size_t(width_) * std::size_t(bpp_) + 31) / 32) * 4;
  if (!rle() && offset_ + rowBytes_ * std::size_t(height_) > d_.size()) {
    return Fail(ErrorCode::kCorrupt, "unexpected EOF");
  }
  return {};
}

// Uncompressed pixel data, by depth.
void Bmp::readPixels(std::uint8_t* base, int stride) const {
  switch (bpp_) {
    case 1: return readIndexed<1>(base, stride);
    case 4: return readIndexed<4>(base, stride);
    case 8: return readIndexed<8>(base, stride);
    case 24: return readRgb24(base, stride);
    default: return readFields(base, stride);
  }
}

// Palette indexes of kBits bits, the leftmost pixel in the high bits of each byte.
template <int kBits>
void Bmp::readIndexed(std::uint8_t* base, int stride) const {
  constexpr unsigned kMask = (1u << kBits) - 1;
  forEachRow(base, stride, [&](const std::uint8_t* src, std::uint8_t* dst) {
    for (std::int64_t x = 0; x < width_; ++x, dst += 4) {
      const std::int64_t bit = x * kBits;
      putIndex(dst, (src[bit >> 3] >> (8 - kBits - (bit & 7))) & kMask);
    }
  });
}

// Blue, green, red bytes.
void Bmp::readRgb24(std::uint8_t* base, int stride) const {
  forEachRow(base, stride, [&](const std::uint8_t* src, std::uint8_t* dst) {
    for (std::int64_t x = 0; x < width_; ++x, dst += 4) {
      const std::uint8_t* p = src + x * 3;
      PutStraight(dst, p[2], p[1], p[0], 255);
    }
  });
}

// 16-bit or 32-bit pixels split by the channel masks. A declared alpha channel that is zero
// everywhere is unused padding: the image is then opaque.
void Bmp::readFields(std::uint8_t* base, int stride) const {
  bool anyAlpha = false;
  forEachRow(base, stride, [&](const std::uint8_t* src, std::uint8_t* dst) {
    for (std::int64_t x = 0; x < width_; ++x, dst += 4) {
      const std::uint32_t px = bpp_ == 16 ? u16(src + x * 2) : u32(src + x * 4);
      const unsigned a = ch_[3].get(px, 255);
      if (ch_[3].mask != 0 && a != 0) anyAlpha = true;
      // Straight for now; premultiplied below once it is known that alpha is used.
      dst[Context::kR] = std::uint8_t(ch_[0].get(px, 0));
      dst[Context::kG] = std::uint8_t(ch_[1].get(px, 0));
      dst[Context::kB] = std::uint8_t(ch_[2].get(px, 0));
      dst[Context::kA] = std::uint8_t(a);
    }
  });
  if (ch_[3].mask == 0) return;
  for (std::int64_t y = 0; y < height_; ++y) {
    std::uint8_t* row = base + std::size_t(y) * std::size_t(stride);
    if (!anyAlpha) {
      for (std::int64_t x = 0; x < width_; ++x) row[x * 4 + Context::kA] = 255;
    } else {
      PremultiplyRow(row, std::size_t(width_));
    }
  }
}

// Run-length data, kFour for 4-bit indexes: pairs of (count, index), or an escape (0, code): 0
// ends a row, 1 ends the bitmap, 2 moves by (dx, dy), n > 2 starts n literal indexes padded to
// 16 bits. Pixels the data skips stay transparent.
template <bool kFour>
Result<void> Bmp::readRle(std::uint8_t* base, int stride) {
  std::size_t p = offset_;
  std::int64_t x = 0, y = 0;  // y counts file rows, from the bottom
  auto put = [&](unsigned idx) {
    if (x < width_ && y < height_) putIndex(canvasRow(base, stride, y) + x * 4, idx);
    ++x;
  };
  // The index of the i-th pixel from byte b of a run or of literal data.
  auto index = [](std::uint8_t b, unsigned i) -> unsigned { return kFour ? ((i & 1) ? b & 0x0f : b >> 4) : b; };
  for (;;) {
    if (p + 2 > d_.size()) return Fail(ErrorCode::kCorrupt, "unexpected EOF");
    const unsigned count = d_[p], code = d_[p + 1];
    p += 2;
    if (count > 0) {
      for (unsigned i = 0; i < count; ++i) put(index(std::uint8_t(code), i));
      continue;
    }
    if (code == 0) {
      x = 0;
      if (++y > height_) return Fail(ErrorCode::kCorrupt, "bmp: invalid run-length data");
      continue;
    }
    if (code == 1) return {};
    if (code == 2) {
      if (p + 2 > d_.size()) return Fail(ErrorCode::kCorrupt, "unexpected EOF");
      x += d_[p];
      y += d_[p + 1];
      p += 2;
      if (y > height_) return Fail(ErrorCode::kCorrupt, "bmp: invalid run-length data");
      continue;
    }
    const std::size_t bytes = kFour ? (code + 1) / 2 : code;
    if (p + bytes > d_.size()) return Fail(ErrorCode::kCorrupt, "unexpected EOF");
    for (unsigned i = 0; i < code; ++i) put(index(d_[p + (kFour ? i / 2 : i)], i));
    p += bytes + (bytes & 1);
  }
}

}  // namespace

Result<Context> DecodeBmp(std::span<const std::uint8_t> data) { return Bmp(data).decode(nullptr); }

Result<Context> DecodeBmp(std::span<const std::uint8_t> data, DecodeLog* recover) { return Bmp(data).decode(recover); }

}  // namespace tamrix::media::detail
