// HEIF coded streams checked from the file's bytes: the boxes of "meta" read into a layout
// (item types, locations, references, properties), the HEVC SPS and AV1 sequence header
// parsed up to the picture size, and each image a decode would reach checked against the size
// its container gives it.
#include "tamrix/media/codec/heif_streams.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <ranges>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tamrix/media/codec/codec.hpp"

namespace tamrix::media::detail {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint32_t fourcc(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
         std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}

// Nested images beyond this depth are refused (a grid of overlays of grids is already unusual).
constexpr int kMaxDepth = 8;
// The most bytes of a parameter set read: its picture size comes well before (an HEVC SPS with
// seven sub-layers reaches it within about 150 bytes, an AV1 sequence header within about 400).
constexpr std::size_t kParameterSetPrefix = 1024;

// Big-endian fields read through a span; a read past its end fails it, and it stays failed.
class ByteCursor {
 public:
  explicit ByteCursor(Bytes data) : data_(data) {}
  std::uint64_t read(std::size_t n) {
    if (failed_ || n > 8 || data_.size() - at_ < n) {
      failed_ = true;
      return 0;
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = v << 8 | data_[at_ + i];
    at_ += n;
    return v;
  }
  Bytes take(std::uint64_t n) {
    if (failed_ || data_.size() - at_ < n) {
      failed_ = true;
      return {};
    }
    const Bytes s = data_.subspan(at_, std::size_t(n));
    at_ += std::size_t(n);
    return s;
  }
  Bytes rest() const { return failed_ ? Bytes() : data_.subspan(at_); }
  std::size_t remaining() const { return failed_ ? 0 : data_.size() - at_; }
  bool failed() const { return failed_; }

 private:
  Bytes data_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

// Bits read most significant first; a read past the end fails the cursor.
class BitCursor {
 public:
  explicit BitCursor(Bytes data) : data_(data) {}
  std::uint64_t bits(int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (failed_ || at_ >= data_.size() * 8) {
        failed_ = true;
        return 0;
      }
      v = v << 1 | ((data_[at_ >> 3] >> (7 - (at_ & 7))) & 1U);
      ++at_;
    }
    return v;
  }
  void skip(int n) { (void)bits(n); }
  // An unsigned exp-Golomb code, ue(v), of at most 31 leading zeros.
  std::uint64_t expGolomb() {
    int zeros = 0;
    while (bits(1) == 0 && !failed_)
      if (++zeros > 31) failed_ = true;
    return failed_ ? 0 : (std::uint64_t(1) << zeros) - 1 + bits(zeros);
  }
  // A variable-length code as AV1 writes it: 32 zeros stand for the largest value.
  std::uint64_t uvlc() {
    int zeros = 0;
    while (bits(1) == 0 && !failed_)
      if (++zeros == 32) return 0xFFFFFFFFU;
    return failed_ ? 0 : (std::uint64_t(1) << zeros) - 1 + bits(zeros);
  }
  bool failed() const { return failed_; }

 private:
  Bytes data_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

struct Box {
  std::uint32_t type = 0;
  Bytes body;
  std::size_t header = 8;
};

// The boxes one after another in `data`, up to the first whose size does not fit.
std::vector<Box> boxesIn(Bytes data) {
  std::vector<Box> out;
  ByteCursor c(data);
  while (c.remaining() >= 8) {
    std::uint64_t size = c.read(4);
    const auto type = std::uint32_t(c.read(4));
    std::uint64_t header = 8;
    if (size == 1) {
      size = c.read(8);
      header = 16;
    } else if (size == 0) {
      size = c.remaining() + 8;
    }
    if (c.failed() || size < header || size - header > c.remaining()) break;
    out.push_back({type, c.take(size - header), std::size_t(header)});
  }
  return out;
}

std::optional<Box> firstBox(const std::vector<Box>& boxes, std::uint32_t type) {
  for (const Box& b : boxes)
    if (b.type == type) return b;
  return std::nullopt;
}

struct Extent {
  std::uint64_t offset = 0, length = 0;
};
struct ItemLocation {
  std::uint32_t item = 0, method = 0;
  std::uint64_t base = 0;
  std::vector<Extent> extents;
};
struct ItemReference {
  std::uint32_t type = 0, from = 0;
  std::vector<std::uint32_t> to;
};

using ItemPair = std::pair<std::uint32_t, std::uint32_t>;

// What the checks need of "meta", as the file states it; each list sorted by item (by the
// referring item for references, by the image served for auxiliary images) and in the file's
// order for each item, so that a file of many items costs no more than in proportion to them.
struct Layout {
  Bytes file, idat;
  std::vector<Box> properties;         // the children of ipco
  std::vector<ItemPair> associated;    // item, property (from 1)
  std::vector<ItemPair> types;         // item, type
  std::vector<ItemPair> auxiliaries;   // image, its auxiliary image (auxl)
  std::vector<ItemLocation> locations;
  std::vector<ItemReference> references;
};

// The entries of a sorted list for one item.
template <typename List, typename Key>
auto entriesOf(const List& list, std::uint32_t item, Key key) {
  return std::ranges::equal_range(list, item, {}, key);
}

void sortByItem(Layout& out) {
  std::ranges::stable_sort(out.associated, {}, &ItemPair::first);
  std::ranges::stable_sort(out.types, {}, &ItemPair::first);
  std::ranges::stable_sort(out.locations, {}, &ItemLocation::item);
  std::ranges::stable_sort(out.references, {}, &ItemReference::from);
  for (const ItemReference& r : out.references) {
    if (r.type != fourcc("auxl")) continue;
    for (std::uint32_t to : r.to) out.auxiliaries.emplace_back(to, r.from);
  }
  std::ranges::stable_sort(out.auxiliaries, {}, &ItemPair::first);
}

// A field of iloc whose size the box gives: libheif 1.15 reads 4 and 8 bytes only, and no
// bytes (the value 0) for any other size, so the fields after it are read where libheif reads
// them.
std::uint64_t sizedField(ByteCursor& c, std::size_t size) { return size == 4 || size == 8 ? c.read(size) : 0; }

void readIloc(Bytes body, Layout& out) {
  ByteCursor c(body);
  const auto version = c.read(1);
  (void)c.read(3);
  const auto sizes = c.read(2);
  const std::size_t offsetSize = sizes >> 12, lengthSize = (sizes >> 8) & 15, baseSize = (sizes >> 4) & 15;
  // libheif 1.15 reads an extent index in version 2 only.
  const std::size_t indexSize = version > 1 ? sizes & 15 : 0;
  const std::size_t idSize = version < 2 ? 2 : 4;
  const auto count = c.read(idSize);
  for (std::uint64_t i = 0; i < count && !c.failed(); ++i) {
    ItemLocation loc;
    loc.item = std::uint32_t(c.read(idSize));
    if (version == 1 || version == 2) loc.method = std::uint32_t(c.read(2) & 15);
    (void)c.read(2);
    loc.base = sizedField(c, baseSize);
    auto extents = c.read(2);
    // Extents of no bytes at all are all the same one.
    const auto bytes = [](std::size_t size) { return size == 4 || size == 8 ? size : 0; };
    if (bytes(indexSize) + bytes(offsetSize) + bytes(lengthSize) == 0) extents = std::min<std::uint64_t>(extents, 1);
    for (std::uint64_t e = 0; e < extents && !c.failed(); ++e) {
      (void)sizedField(c, indexSize);
      const std::uint64_t offset = sizedField(c, offsetSize);
      loc.extents.push_back({offset, sizedField(c, lengthSize)});
    }
    if (!c.failed()) out.locations.push_back(std::move(loc));
  }
}

void readIinf(Bytes body, Layout& out) {
  ByteCursor c(body);
  const auto version = c.read(1);
  (void)c.read(3);
  (void)c.read(version == 0 ? 2 : 4);
  for (const Box& infe : boxesIn(c.rest())) {
    if (infe.type != fourcc("infe")) continue;
    ByteCursor e(infe.body);
    const auto v = e.read(1);
    (void)e.read(3);
    if (v < 2) continue;
    const auto id = std::uint32_t(e.read(v == 2 ? 2 : 4));
    (void)e.read(2);
    const auto type = std::uint32_t(e.read(4));
    if (!e.failed()) out.types.emplace_back(id, type);
  }
}

// libheif 1.15 reads the references one after another without going by the sizes their
// headers give, and so do we.
void readIref(Bytes body, Layout& out) {
  ByteCursor c(body);
  const std::size_t idSize = c.read(1) == 0 ? 2 : 4;
  (void)c.read(3);
  while (c.remaining() > 0) {
    const auto size = c.read(4);
    const auto type = std::uint32_t(c.read(4));
    if (size == 1) (void)c.read(8);
    if (type == fourcc("uuid")) (void)c.take(16);
    ItemReference ref{type, std::uint32_t(c.read(idSize)), {}};
    const auto n = c.read(2);
    if (c.failed()) break;
    for (std::uint64_t i = 0; i < n && c.remaining() > 0; ++i) ref.to.push_back(std::uint32_t(c.read(idSize)));
    out.references.push_back(std::move(ref));
  }
}

void readIprp(Bytes body, Layout& out) {
  const std::vector<Box> boxes = boxesIn(body);
  if (auto ipco = firstBox(boxes, fourcc("ipco"))) out.properties = boxesIn(ipco->body);
  for (const Box& ipma : boxes) {
    if (ipma.type != fourcc("ipma")) continue;
    ByteCursor c(ipma.body);
    const auto version = c.read(1);
    const bool wide = (c.read(3) & 1) != 0;
    const auto count = c.read(4);
    for (std::uint64_t i = 0; i < count && !c.failed(); ++i) {
      const auto item = std::uint32_t(c.read(version < 1 ? 2 : 4));
      const auto n = c.read(1);
      for (std::uint64_t j = 0; j < n && !c.failed(); ++j) {
        const auto v = c.read(wide ? 2 : 1);
        if (!c.failed()) out.associated.emplace_back(item, std::uint32_t(v & (wide ? 0x7FFFU : 0x7FU)));
      }
    }
  }
}

Layout readLayout(Bytes file) {
  Layout out;
  out.file = file;
  const auto meta = firstBox(boxesIn(file), fourcc("meta"));
  if (!meta || meta->body.size() < 4) return out;
  for (const Box& b : boxesIn(meta->body.subspan(4))) {
    if (b.type == fourcc("iloc")) readIloc(b.body, out);
    if (b.type == fourcc("iinf")) readIinf(b.body, out);
    if (b.type == fourcc("iref")) readIref(b.body, out);
    if (b.type == fourcc("iprp")) readIprp(b.body, out);
    // libheif 1.15 reads idat data as far as the box's size past the start of its body (its
    // header's bytes beyond it too), so the checks read as far.
    if (b.type == fourcc("idat") && out.idat.empty()) {
      const auto at = std::size_t(b.body.data() - file.data());
      out.idat = file.subspan(at, std::min(b.body.size() + b.header, file.size() - at));
    }
  }
  sortByItem(out);
  return out;
}

// An item's data, as the pieces of the file (or of idat) its extents name, each cut to the
// bytes there are.
Result<std::vector<Bytes>> itemData(const Layout& layout, std::uint32_t item) {
  std::vector<Bytes> pieces;
  for (const ItemLocation& loc : entriesOf(layout.locations, item, &ItemLocation::item)) {
    if (loc.method > 1) continue;
    const Bytes source = loc.method == 0 ? layout.file : layout.idat;
    std::uint64_t total = 0;
    for (const Extent& e : loc.extents) {
      const std::uint64_t start = loc.base + e.offset;
      if (start < loc.base || start >= source.size()) continue;
      const std::uint64_t left = source.size() - start;
      const std::uint64_t length = e.length == 0 ? left : std::min(e.length, left);
      total += length;
      // Extents that together name more bytes than there are repeat bytes: libheif would
      // gather them all in memory.
      if (total > source.size()) {
        return Fail(ErrorCode::kCorrupt, fmt::format("heif: item {} names more data than the file holds", item));
      }
      pieces.push_back(source.subspan(std::size_t(start), std::size_t(length)));
    }
  }
  return pieces;
}

// Reads through an item's pieces in order.
class PieceCursor {
 public:
  explicit PieceCursor(const std::vector<Bytes>& pieces) : pieces_(pieces) {
    for (const Bytes& p : pieces) left_ += p.size();
  }
  std::uint64_t remaining() const { return left_; }
  // Copies the next out.size() bytes (there must be as many).
  void read(std::span<std::uint8_t> out) {
    for (std::size_t done = 0; done < out.size();) {
      const Bytes& p = pieces_[piece_];
      const std::size_t n = std::min(out.size() - done, p.size() - at_);
      std::copy_n(p.data() + at_, n, out.data() + done);
      advance(n);
      done += n;
    }
  }
  void skip(std::uint64_t n) {
    while (n > 0) {
      const std::size_t step = std::size_t(std::min<std::uint64_t>(n, pieces_[piece_].size() - at_));
      advance(step);
      n -= step;
    }
  }

 private:
  void advance(std::size_t n) {
    at_ += n;
    left_ -= n;
    while (piece_ < pieces_.size() && at_ == pieces_[piece_].size()) {
      ++piece_;
      at_ = 0;
    }
  }
  const std::vector<Bytes>& pieces_;
  std::size_t piece_ = 0, at_ = 0;
  std::uint64_t left_ = 0;
};

struct Size {
  std::int64_t width = 0, height = 0;
};

// The HEVC SPS's picture size, from its NAL unit (header and emulation prevention bytes in
// place); none when it does not parse.
std::optional<Size> hevcSpsSize(Bytes nal) {
  std::vector<std::uint8_t> rbsp;
  int zeros = 0;
  for (std::uint8_t b : nal) {
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    rbsp.push_back(b);
  }
  BitCursor b(rbsp);
  b.skip(16 + 4);
  const int subLayers = int(b.bits(3));
  b.skip(1 + 96);  // temporal id nesting; the general profile, tier and level
  std::array<bool, 8> profile{}, level{};
  for (int i = 0; i < subLayers; ++i) {
    profile[std::size_t(i)] = b.bits(1) != 0;
    level[std::size_t(i)] = b.bits(1) != 0;
  }
  if (subLayers > 0) b.skip(2 * (8 - subLayers));
  for (int i = 0; i < subLayers; ++i) b.skip((profile[std::size_t(i)] ? 88 : 0) + (level[std::size_t(i)] ? 8 : 0));
  const std::uint64_t id = b.expGolomb(), chroma = b.expGolomb();
  if (chroma == 3) b.skip(1);
  const std::uint64_t width = b.expGolomb(), height = b.expGolomb();
  if (b.failed() || subLayers > 6 || id > 15 || chroma > 3 || width == 0 || height == 0) return std::nullopt;
  return Size{std::int64_t(width), std::int64_t(height)};
}

// The maximum frame size of an AV1 sequence header OBU's payload; none when it does not parse.
std::optional<Size> av1SequenceSize(Bytes payload) {
  BitCursor b(payload);
  b.skip(3);
  const bool still = b.bits(1) != 0, reduced = b.bits(1) != 0;
  if (reduced && !still) return std::nullopt;
  if (reduced) b.skip(5);
  if (!reduced) {
    bool decoderModel = false;
    int delayBits = 0;
    if (b.bits(1) != 0) {  // timing info
      b.skip(64);
      if (b.bits(1) != 0) (void)b.uvlc();
      decoderModel = b.bits(1) != 0;
      if (decoderModel) {
        delayBits = int(b.bits(5)) + 1;
        b.skip(32 + 5 + 5);
      }
    }
    const bool displayDelay = b.bits(1) != 0;
    const int points = int(b.bits(5)) + 1;
    for (int i = 0; i < points && !b.failed(); ++i) {
      b.skip(12);
      if (b.bits(5) > 7) b.skip(1);
      if (decoderModel && b.bits(1) != 0) b.skip(2 * delayBits + 1);
      if (displayDelay && b.bits(1) != 0) b.skip(4);
    }
  }
  const int widthBits = int(b.bits(4)) + 1, heightBits = int(b.bits(4)) + 1;
  const std::uint64_t width = b.bits(widthBits) + 1, height = b.bits(heightBits) + 1;
  if (b.failed()) return std::nullopt;
  return Size{std::int64_t(width), std::int64_t(height)};
}

Error invalidParameters(bool av1) {
  return Error(ErrorCode::kCorrupt, av1 ? "heif: invalid AV1 sequence header" : "heif: invalid HEVC parameter set");
}

// Adds the size of an HEVC NAL unit that is an SPS of the base layer.
Result<void> addHevcNal(Bytes nal, std::vector<Size>& sizes) {
  if (nal.size() < 2 || ((nal[0] >> 1) & 0x3F) != 33 || ((nal[0] & 1) << 5 | nal[1] >> 3) != 0) return {};
  const auto size = hevcSpsSize(nal);
  if (!size) return Fail(invalidParameters(false));
  sizes.push_back(*size);
  return {};
}

// Adds the sizes of the sequence headers among AV1 OBUs, as far as they are whole.
Result<void> addAv1Obus(const std::vector<Bytes>& data, std::vector<Size>& sizes) {
  PieceCursor c(data);
  std::array<std::uint8_t, 1> byte{};
  std::vector<std::uint8_t> payload;
  while (c.remaining() > 0) {
    c.read(byte);
    const std::uint8_t header = byte[0];
    if ((header & 4) != 0 && c.remaining() > 0) c.read(byte);
    std::uint64_t size = c.remaining();
    if ((header & 2) != 0) {
      size = 0;
      for (int i = 0, more = 1; i < 8 && more != 0; ++i) {
        if (c.remaining() == 0) return {};
        c.read(byte);
        size |= std::uint64_t(byte[0] & 0x7F) << (7 * i);
        more = byte[0] & 0x80;
      }
    }
    if (size > c.remaining()) return {};
    payload.resize(((header >> 3) & 15) == 1 ? std::size_t(std::min<std::uint64_t>(size, kParameterSetPrefix)) : 0);
    c.read(payload);
    c.skip(size - payload.size());
    if (((header >> 3) & 15) != 1) continue;
    const auto seq = av1SequenceSize(payload);
    if (!seq) return Fail(invalidParameters(true));
    sizes.push_back(*seq);
  }
  return {};
}

// The NAL units of item data, each after its 4-byte length (as libheif hands them on), up to
// the first that is not whole.
Result<void> addHevcData(const std::vector<Bytes>& data, std::vector<Size>& sizes) {
  PieceCursor c(data);
  std::vector<std::uint8_t> nal;
  while (c.remaining() >= 4) {
    std::array<std::uint8_t, 4> length{};
    c.read(length);
    const std::uint64_t n = std::uint64_t(length[0]) << 24 | length[1] << 16 | length[2] << 8 | length[3];
    if (n > c.remaining()) break;
    nal.resize(std::size_t(std::min<std::uint64_t>(n, kParameterSetPrefix)));
    c.read(nal);
    c.skip(n - nal.size());
    if (auto ok = addHevcNal(nal, sizes); !ok) return ok;
  }
  return {};
}

// The configuration record's NAL units (hvcC), as far as it parses.
Result<void> addHvcc(Bytes body, std::vector<Size>& sizes) {
  ByteCursor c(body);
  (void)c.take(22);
  const auto arrays = c.read(1);
  for (std::uint64_t i = 0; i < arrays && !c.failed(); ++i) {
    (void)c.read(1);
    const auto n = c.read(2);
    for (std::uint64_t j = 0; j < n && !c.failed(); ++j) {
      const Bytes nal = c.take(c.read(2));
      if (c.failed()) break;
      if (auto ok = addHevcNal(nal.first(std::min(nal.size(), kParameterSetPrefix)), sizes); !ok) return ok;
    }
  }
  return {};
}

std::int64_t roundUp64(std::int64_t v) { return (v + 63) / 64 * 64; }

// The bodies of the properties of type `type` associated with `item`, in association order.
std::vector<Bytes> propertiesOf(const Layout& layout, std::uint32_t item, std::uint32_t type) {
  std::vector<Bytes> out;
  for (auto [id, index] : entriesOf(layout.associated, item, &ItemPair::first)) {
    if (index >= 1 && index <= layout.properties.size() && layout.properties[index - 1].type == type)
      out.push_back(layout.properties[index - 1].body);
  }
  return out;
}

// Whether a coded picture (or a grid) of size `s` fits an image of size `image`, either way
// round: libheif's own encoder (1.15) gives a turned image (irot) the size it has once turned.
bool fits(Size s, Size image) {
  const auto within = [](Size a, std::int64_t w, std::int64_t h) {
    return a.width <= CodedSideBound(w) && a.height <= CodedSideBound(h);
  };
  return within(s, image.width, image.height) || within(s, image.height, image.width);
}

class StreamCheck {
 public:
  explicit StreamCheck(Layout layout) : layout_(std::move(layout)) {}
  Result<void> image(std::uint32_t item, int depth);

 private:
  std::uint32_t typeOf(std::uint32_t item) const;
  std::vector<Bytes> propertiesOf(std::uint32_t item, std::uint32_t type) const;
  std::optional<Size> sizeOf(std::uint32_t item) const;
  std::vector<std::uint32_t> referencedBy(std::uint32_t item, std::uint32_t type) const;
  std::vector<std::uint32_t> auxiliariesOf(std::uint32_t item) const;
  Result<std::vector<Size>> codedSizes(std::uint32_t item, bool av1) const;
  Result<void> coded(std::uint32_t item, bool av1, std::optional<Size> size) const;
  Result<std::vector<std::uint8_t>> dataHead(std::uint32_t item, std::size_t n) const;
  Result<std::optional<Size>> canvas(std::uint32_t item, std::size_t at, std::optional<Size> size,
                                     std::string_view what) const;
  Result<void> grid(std::uint32_t item, std::optional<Size> size, int depth);
  Result<void> inputs(const std::vector<std::uint32_t>& items, std::optional<Size> size, int depth);

  Layout layout_;
  std::unordered_set<std::uint32_t> seen_;
};

std::uint32_t StreamCheck::typeOf(std::uint32_t item) const {
  const auto found = entriesOf(layout_.types, item, &ItemPair::first);
  return found.empty() ? 0 : found.front().second;
}

std::vector<Bytes> StreamCheck::propertiesOf(std::uint32_t item, std::uint32_t type) const {
  return detail::propertiesOf(layout_, item, type);
}

// The size the container gives an image (its first ispe), if any.
std::optional<Size> StreamCheck::sizeOf(std::uint32_t item) const {
  for (Bytes ispe : propertiesOf(item, fourcc("ispe"))) {
    ByteCursor c(ispe);
    (void)c.read(4);
    const Size s{std::int64_t(c.read(4)), std::int64_t(c.read(4))};
    if (!c.failed()) return s;
  }
  return std::nullopt;
}

std::vector<std::uint32_t> StreamCheck::referencedBy(std::uint32_t item, std::uint32_t type) const {
  std::vector<std::uint32_t> out;
  for (const ItemReference& r : entriesOf(layout_.references, item, &ItemReference::from))
    if (r.type == type) out.insert(out.end(), r.to.begin(), r.to.end());
  return out;
}

std::vector<std::uint32_t> StreamCheck::auxiliariesOf(std::uint32_t item) const {
  std::vector<std::uint32_t> out;
  for (auto [image, aux] : entriesOf(layout_.auxiliaries, item, &ItemPair::first)) out.push_back(aux);
  return out;
}

// The sizes every parameter set of an image's stream declares: in its configuration property
// and in its data.
Result<std::vector<Size>> StreamCheck::codedSizes(std::uint32_t item, bool av1) const {
  std::vector<Size> sizes;
  for (Bytes config : propertiesOf(item, av1 ? fourcc("av1C") : fourcc("hvcC"))) {
    auto ok = av1 ? addAv1Obus({config.size() >= 4 ? config.subspan(4) : Bytes()}, sizes) : addHvcc(config, sizes);
    if (!ok) return Fail(std::move(ok.error()));
  }
  auto data = itemData(layout_, item);
  if (!data) return Fail(std::move(data.error()));
  if (auto ok = av1 ? addAv1Obus(*data, sizes) : addHevcData(*data, sizes); !ok) return Fail(std::move(ok.error()));
  return sizes;
}

Result<void> StreamCheck::coded(std::uint32_t item, bool av1, std::optional<Size> size) const {
  if (!size) return Fail(ErrorCode::kCorrupt, fmt::format("heif: image {} has no size", item));
  auto sizes = codedSizes(item, av1);
  if (!sizes) return Fail(std::move(sizes.error()));
  for (const Size s : *sizes) {
    if (auto ok = CheckDecodeSize(s.width, s.height, "heif"); !ok) return ok;
    if (!fits(s, *size)) {
      return Fail(ErrorCode::kCorrupt,
                  fmt::format("heif: coded picture of {}x{} pixels does not fit its image of {}x{}", s.width, s.height,
                              size->width, size->height));
    }
  }
  return {};
}

// The first bytes of an item's data, up to `n` (fewer when there are not as many).
Result<std::vector<std::uint8_t>> StreamCheck::dataHead(std::uint32_t item, std::size_t n) const {
  auto data = itemData(layout_, item);
  if (!data) return Fail(std::move(data.error()));
  PieceCursor c(*data);
  std::vector<std::uint8_t> head(std::size_t(std::min<std::uint64_t>(n, c.remaining())));
  c.read(head);
  return head;
}

// The canvas a grid or an overlay gives itself in its data (the two sizes after `at` bytes,
// 32-bit with bit 0 of the flags in byte 1, else 16-bit) must pass the limits and fit its image.
// None when the data is too short: libheif fails on it.
Result<std::optional<Size>> StreamCheck::canvas(std::uint32_t item, std::size_t at, std::optional<Size> size,
                                                std::string_view what) const {
  auto head = dataHead(item, at + 8);
  if (!head) return Fail(std::move(head.error()));
  const std::size_t field = head->size() >= 2 && ((*head)[1] & 1) != 0 ? 4 : 2;
  ByteCursor c(std::span<const std::uint8_t>(*head).subspan(std::min(at, head->size())));
  const Size out{std::int64_t(c.read(field)), std::int64_t(c.read(field))};
  if (c.failed()) return std::optional<Size>();
  if (auto ok = CheckDecodeSize(out.width, out.height, "heif"); !ok) return Fail(std::move(ok.error()));
  if (size && !fits(out, *size)) {
    return Fail(ErrorCode::kCorrupt, fmt::format("heif: {} of {}x{} pixels does not fit its image of {}x{}", what,
                                                 out.width, out.height, size->width, size->height));
  }
  return std::optional<Size>(out);
}

// The grid's own size (its data) must fit the image's, and each tile must fit the grid: the
// tiles of all but the last column (row) lie wholly inside it, and none is wider (higher) than
// the grid. A grid whose data does not parse is left to libheif, which fails on it.
Result<void> StreamCheck::grid(std::uint32_t item, std::optional<Size> size, int depth) {
  auto found = canvas(item, 4, size, "grid");
  if (!found) return Fail(std::move(found.error()));
  if (!*found) return {};
  const Size out = **found;
  auto head = dataHead(item, 4);
  if (!head) return Fail(std::move(head.error()));
  const std::int64_t rows = (*head)[2] + 1, columns = (*head)[3] + 1;
  const std::vector<std::uint32_t> tiles = referencedBy(item, fourcc("dimg"));
  for (std::uint32_t tile : tiles) {
    const auto t = sizeOf(tile);
    if (t && (t->width * (columns - 1) >= out.width || t->height * (rows - 1) >= out.height ||
              t->width > CodedSideBound(out.width) || t->height > CodedSideBound(out.height))) {
      return Fail(ErrorCode::kCorrupt,
                  fmt::format("heif: grid tile of {}x{} pixels does not fit a grid of {}x{} tiles and {}x{} pixels",
                              t->width, t->height, columns, rows, out.width, out.height));
    }
    if (auto ok = image(tile, depth + 1); !ok) return ok;
  }
  return {};
}

// Images an image is made from (overlay and identity inputs) or decoded with (alpha and other
// auxiliary images) have at most its area.
Result<void> StreamCheck::inputs(const std::vector<std::uint32_t>& items, std::optional<Size> size, int depth) {
  for (std::uint32_t input : items) {
    const auto s = sizeOf(input);
    if (s && size && s->width * s->height > CodedSideBound(size->width) * CodedSideBound(size->height)) {
      return Fail(ErrorCode::kCorrupt,
                  fmt::format("heif: image of {}x{} pixels is larger than the {}x{} image it serves", s->width,
                              s->height, size->width, size->height));
    }
    if (auto ok = image(input, depth + 1); !ok) return ok;
  }
  return {};
}

Result<void> StreamCheck::image(std::uint32_t item, int depth) {
  if (seen_.contains(item)) return {};
  if (depth > kMaxDepth) return Fail(ErrorCode::kCorrupt, "heif: images nested too deeply");
  seen_.insert(item);
  const auto size = sizeOf(item);
  if (size) {
    if (auto ok = CheckDecodeSize(size->width, size->height, "heif"); !ok) return ok;
  }
  const std::uint32_t type = typeOf(item);
  const bool derived = type == fourcc("grid") || type == fourcc("iovl") || type == fourcc("iden");
  // libheif 1.15 asserts (ends the process) on a derived image made from an item that is no
  // image of a type it reads.
  for (std::uint32_t input : derived ? referencedBy(item, fourcc("dimg")) : std::vector<std::uint32_t>()) {
    const std::uint32_t t = typeOf(input);
    if (t != fourcc("hvc1") && t != fourcc("av01") && t != fourcc("grid") && t != fourcc("iovl") &&
        t != fourcc("iden")) {
      return Fail(ErrorCode::kCorrupt,
                  fmt::format("heif: image {} is made from item {}, which is no image", item, input));
    }
  }
  Result<void> made;
  if (type == fourcc("hvc1") || type == fourcc("av01")) made = coded(item, type == fourcc("av01"), size);
  if (type == fourcc("grid")) made = grid(item, size, depth);
  if (type == fourcc("iovl")) {
    // The overlay's canvas comes after its version, flags and fill colour.
    if (auto found = canvas(item, 10, size, "overlay"); !found) return Fail(std::move(found.error()));
  }
  if (type == fourcc("iovl") || type == fourcc("iden")) made = inputs(referencedBy(item, fourcc("dimg")), size, depth);
  if (!made) return made;
  // Without a size in the container (ispe, which every image must have) nothing bounds what its
  // stream or its data declare but the pixel limit.
  if (!size) return Fail(ErrorCode::kCorrupt, fmt::format("heif: image {} has no size", item));
  return inputs(auxiliariesOf(item), size, depth);
}

}  // namespace

std::int64_t CodedSideBound(std::int64_t side) { return roundUp64(side); }

Result<void> CheckHeifStreams(std::span<const std::uint8_t> file, std::uint32_t item) {
  return StreamCheck(readLayout(file)).image(item, 0);
}

bool SameHeifTransforms(std::span<const std::uint8_t> file, std::uint32_t a, std::uint32_t b) {
  const Layout layout = readLayout(file);
  // The first of each kind counts (as libheif takes it); its first byte holds the angle or axis.
  const auto transform = [&](std::uint32_t item, std::uint32_t type, std::uint8_t mask) {
    const std::vector<Bytes> found = propertiesOf(layout, item, type);
    return found.empty() ? -1 : found.front().empty() ? -2 : found.front()[0] & mask;
  };
  return transform(a, fourcc("irot"), 3) == transform(b, fourcc("irot"), 3) &&
         transform(a, fourcc("imir"), 1) == transform(b, fourcc("imir"), 1);
}

}  // namespace tamrix::media::detail
