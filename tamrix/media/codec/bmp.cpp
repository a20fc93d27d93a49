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
  Result<Context> decode();

 private:
  Result<void> readRle(std::uint8_t* base, int stride, bool four);
  void putIndex(std::uint8_t* px, unsigned idx) const {
    if (idx < palette_.size() / 4) std::memcpy(px, &palette_[std::size_t(idx) * 4], 4);
    else PutStraight(px, 0, 0, 0, 255);
  }
  // Row y of the file (bottom-up unless topDown_) as a canvas row.
  std::uint8_t* canvasRow(std::uint8_t* base, int stride, std::int64_t fileRow) const {
    const std::int64_t y = topDown_ ? fileRow : height_ - 1 - fileRow;
    return base + std::size_t(y) * std::size_t(stride);
  }

  std::span<const std::uint8_t> d_;
  std::int64_t width_ = 0, height_ = 0;
  bool topDown_ = false;
  int bpp_ = 0;
  std::uint32_t compression_ = kRgb;
  std::vector<std::uint8_t> palette_;  // context byte order
};

Result<Context> Bmp::decode() {
  if (d_.size() < 18) return Fail(ErrorCode::kCorrupt, "unexpected EOF");
  const std::uint32_t offset = u32(&d_[10]);
  const std::uint32_t hsize = u32(&d_[14]);
  if (hsize != 12 && hsize < 16) return Fail(ErrorCode::kUnsupported, "bmp: unsupported header");
  if (14 + std::uint64_t(hsize) > d_.size()) return Fail(ErrorCode::kCorrupt, "unexpected EOF");
  const std::uint8_t* h = &d_[14];
  std::uint32_t masks[4] = {0, 0, 0, 0};
  std::uint32_t colorsUsed = 0;
  std::size_t paletteEntry = 4;
  if (hsize == 12) {
    width_ = u16(h + 4);
    height_ = u16(h + 6);
    bpp_ = u16(h + 10);
    paletteEntry = 3;
  } else {
    width_ = std::int32_t(u32(h + 4));
    height_ = std::int32_t(u32(h + 8));
    bpp_ = u16(h + 14);
    if (hsize >= 20) compression_ = u32(h + 16);
    if (hsize >= 36) colorsUsed = u32(h + 32);
  }
  if (u16(h + (hsize == 12 ? 8 : 12)) != 1) return Fail(ErrorCode::kUnsupported, "bmp: unsupported header");
  if (height_ < 0) {
    topDown_ = true;
    height_ = -height_;
  }
  if (width_ <= 0 || height_ <= 0) return Fail(ErrorCode::kCorrupt, "bmp: invalid image size");
  auto ok = CheckDecodeSize(width_, height_, "bmp");
  if (!ok) return Fail(ok.error());

  std::size_t pos = 14 + hsize;
  if (compression_ == kBitfields || compression_ == kAlphaBitfields) {
    const int n = compression_ == kAlphaBitfields ? 4 : 3;
    if (hsize >= 40 + std::uint32_t(n) * 4) {
      for (int i = 0; i < n; ++i) masks[i] = u32(h + 40 + 4 * i);
    } else {
      if (pos + std::size_t(n) * 4 > d_.size()) return Fail(ErrorCode::kCorrupt, "unexpected EOF");
      for (int i = 0; i < n; ++i) masks[i] = u32(&d_[pos + std::size_t(i) * 4]);
      pos += std::size_t(n) * 4;
    }
    if (hsize >= 56 && n == 3) masks[3] = u32(h + 52);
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
    if (hsize >= 56) masks[3] = u32(h + 52);  // a V4/V5 header may declare alpha
  }
  if (bpp_ != 1 && bpp_ != 4 && bpp_ != 8 && bpp_ != 16 && bpp_ != 24 && bpp_ != 32) {
    return Fail(ErrorCode::kUnsupported, "bmp: unsupported bit depth " + std::to_string(bpp_));
  }
  const Channel ch[4] = {Channel(masks[0]), Channel(masks[1]), Channel(masks[2]), Channel(masks[3])};
  for (const auto& c : ch)
    if (!c.valid()) return Fail(ErrorCode::kCorrupt, "bmp: invalid bit fields");

  if (bpp_ <= 8) {
    std::size_t count = std::size_t(1) << bpp_;
    if (colorsUsed != 0 && colorsUsed < count) count = colorsUsed;
    const std::size_t room = offset > pos ? (offset - pos) / paletteEntry : 0;
    if (room < count) count = room;  // some writers declare more colours than they store
    if (count == 0) return Fail(ErrorCode::kCorrupt, "bmp: missing palette");
    if (pos + count * paletteEntry > d_.size()) return Fail(ErrorCode::kCorrupt, "unexpected EOF");
    palette_.resize(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* e = &d_[pos + i * paletteEntry];
      PutStraight(&palette_[i * 4], e[2], e[1], e[0], 255);
    }
  }
  if (offset > d_.size()) return Fail(ErrorCode::kCorrupt, "unexpected EOF");
  const std::size_t rowBytes = ((std::size_t(width_) * std::size_t(bpp_) + 31) / 32) * 4;
  const bool rle = compression_ == kRle8 || compression_ == kRle4;
  if (rle && topDown_) return Fail(ErrorCode::kUnsupported, "bmp: top-down compressed bitmap");
  if (!rle && offset + rowBytes * std::size_t(height_) > d_.size()) return Fail(ErrorCode::kCorrupt, "unexpected EOF");

  auto dc = MakeContext(int(width_), int(height_));
  if (!dc) return Fail(dc.error());
  auto px = dc->writePixels();
  std::uint8_t* base = px.data();
  const int stride = px.stride();
  if (rle) {
    auto r = readRle(base, stride, compression_ == kRle4);
    if (!r) return Fail(r.error());
    return std::move(*dc);
  }

  bool anyAlpha = false;
  for (std::int64_t fy = 0; fy < height_; ++fy) {
    const std::uint8_t* src = &d_[offset + std::size_t(fy) * rowBytes];
    std::uint8_t* dst = canvasRow(base, stride, fy);
    for (std::int64_t x = 0; x < width_; ++x, dst += 4) {
      switch (bpp_) {
        case 1:
          putIndex(dst, (src[x >> 3] >> (7 - (x & 7))) & 1);
          break;
        case 4:
          putIndex(dst, (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0f);
          break;
        case 8:
          putIndex(dst, src[x]);
          break;
        case 24: {
          const std::uint8_t* p = src + x * 3;
          PutStraight(dst, p[2], p[1], p[0], 255);
          break;
        }
        default: {
          const std::uint32_t px = bpp_ == 16 ? u16(src + x * 2) : u32(src + x * 4);
          const unsigned a = ch[3].get(px, 255);
          if (ch[3].mask != 0 && a != 0) anyAlpha = true;
          // Straight for now; premultiplied below once it is known that alpha is used.
          dst[Context::kR] = std::uint8_t(ch[0].get(px, 0));
          dst[Context::kG] = std::uint8_t(ch[1].get(px, 0));
          dst[Context::kB] = std::uint8_t(ch[2].get(px, 0));
          dst[Context::kA] = std::uint8_t(a);
        }
      }
    }
  }
  if (ch[3].mask != 0 && bpp_ >= 16) {
    // A declared alpha channel that is zero everywhere is unused padding: the image is opaque.
    for (std::int64_t y = 0; y < height_; ++y) {
      std::uint8_t* row = base + std::size_t(y) * std::size_t(stride);
      if (!anyAlpha) {
        for (std::int64_t x = 0; x < width_; ++x) row[x * 4 + Context::kA] = 255;
      } else {
        PremultiplyRow(row, std::size_t(width_));
      }
    }
  }
  return std::move(*dc);
}

// Run-length data: pairs of (count, index), or an escape (0, code): 0 ends a row, 1 ends the
// bitmap, 2 moves by (dx, dy), n > 2 starts n literal indexes padded to 16 bits. Pixels the
// data skips stay transparent.
Result<void> Bmp::readRle(std::uint8_t* base, int stride, bool four) {
  std::size_t p = u32(&d_[10]);
  std::int64_t x = 0, y = 0;  // y counts file rows, from the bottom
  auto put = [&](unsigned idx) {
    if (x < width_ && y < height_) putIndex(canvasRow(base, stride, y) + x * 4, idx);
    ++x;
  };
  for (;;) {
    if (p + 2 > d_.size()) return Fail(ErrorCode::kCorrupt, "unexpected EOF");
    const unsigned count = d_[p], code = d_[p + 1];
    p += 2;
    if (count > 0) {
      for (unsigned i = 0; i < count; ++i) put(four ? ((i & 1) ? code & 0x0f : code >> 4) : code);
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
    const std::size_t bytes = four ? (code + 1) / 2 : code;
    if (p + bytes > d_.size()) return Fail(ErrorCode::kCorrupt, "unexpected EOF");
    for (unsigned i = 0; i < code; ++i) {
      const std::uint8_t b = d_[p + (four ? i / 2 : i)];
      put(four ? ((i & 1) ? b & 0x0f : b >> 4) : b);
    }
    p += bytes + (bytes & 1);
  }
}

}  // namespace

Result<Context> DecodeBmp(std::span<const std::uint8_t> data) { return Bmp(data).decode(); }

}  // namespace tamrix::media::detail
