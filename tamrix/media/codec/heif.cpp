// HEIF (HEIC and AVIF) through libheif: the primary image decoded to interleaved 8-bit RGB or
// RGBA by libheif, with its transformations, then copied into the context rows premultiplied.
#include "tamrix/media/codec/heif.hpp"

#include <fmt/format.h>
#include <libheif/heif.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "tamrix/media/base/parallel.hpp"
#include "tamrix/media/codec/codec.hpp"
#include "tamrix/media/codec/heif_streams.hpp"
#include "tamrix/media/core/pixels.hpp"

namespace tamrix::media::detail {
namespace {

struct ContextDeleter {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsDeleter {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
using HeifContext = std::unique_ptr<heif_context, ContextDeleter>;
using HeifHandle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using HeifImage = std::unique_ptr<heif_image, ImageDeleter>;
using HeifOptions = std::unique_ptr<heif_decoding_options, OptionsDeleter>;

std::uint32_t readU32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

bool isHeifBrand(const std::uint8_t* p) {
  static constexpr std::array<std::string_view, 10> kBrands = {"heic", "heix", "heim", "heis", "hevc",
                                                               "hevx", "mif1", "msf1", "avif", "avis"};
  for (std::string_view b : kBrands)
    if (std::memcmp(p, b.data(), 4) == 0) return true;
  return false;
}

Error heifError(const heif_error& e) {
  if (e.subcode == heif_suberror_End_of_data) return Error(ErrorCode::kCorrupt, "unexpected EOF");
  ErrorCode code = ErrorCode::kCorrupt;
  if (e.code == heif_error_Unsupported_filetype || e.code == heif_error_Unsupported_feature)
    code = ErrorCode::kUnsupported;
  if (e.code == heif_error_Memory_allocation_error || e.subcode == heif_suberror_Security_limit_exceeded)
    code = ErrorCode::kTooLarge;
  std::string_view message = e.message != nullptr ? e.message : "";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.remove_suffix(1);
  return CodecError("heif", message.empty() ? "decoding failed" : message, code);
}

// The Exif item's payload starts with the offset of its TIFF header after a 4-byte field.
void readExif(const heif_image_handle* h, PhotoMetadata& meta) {
  heif_item_id id = 0;
  if (heif_image_handle_get_list_of_metadata_block_IDs(h, "Exif", &id, 1) != 1) return;
  std::vector<std::uint8_t> block(heif_image_handle_get_metadata_size(h, id));
  if (block.size() < 4 || heif_image_handle_get_metadata(h, id, block.data()).code != heif_error_Ok) return;
  const std::size_t start = std::size_t(readU32(block.data())) + 4;
  if (start > block.size() || block.size() - start < 8) return;
  const std::uint8_t* p = block.data() + start;
  if (std::memcmp(p, "II*\0", 4) != 0 && std::memcmp(p, "MM\0*", 4) != 0) return;
  meta.exif.assign(block.begin() + std::ptrdiff_t(start), block.end());
}

void readMetadata(const heif_image_handle* h, PhotoMetadata& meta) {
  meta.orientedByContainer = true;
  readExif(h, meta);
  if (const std::size_t n = heif_image_handle_get_raw_color_profile_size(h); n > 0) {
    meta.icc.resize(n);
    if (heif_image_handle_get_raw_color_profile(h, meta.icc.data()).code != heif_error_Ok) meta.icc.clear();
  }
}

// Copies libheif's interleaved rows into the context, premultiplying unless they already are;
// bands of rows on the thread pool.
void copyRows(heif_image* img, bool alpha, Context& dc) {
  int stride = 0;
  const std::uint8_t* src = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
  const bool premultiplied = alpha && heif_image_is_premultiplied_alpha(img) != 0;
  auto px = dc.writePixels();
  const int step = alpha ? 4 : 3;
  const auto copyRow = [&](int y) {
    const std::uint8_t* s = src + std::ptrdiff_t(y) * stride;
    std::uint8_t* d = px.row(y);
    for (int x = 0; x < px.width(); ++x, s += step, d += 4) {
      const unsigned a = alpha ? s[3] : 255;
      if (premultiplied) {
        d[Context::kR] = std::uint8_t(std::min<unsigned>(s[0], a));
        d[Context::kG] = std::uint8_t(std::min<unsigned>(s[1], a));
        d[Context::kB] = std::uint8_t(std::min<unsigned>(s[2], a));
        d[Context::kA] = std::uint8_t(a);
      } else {
        PutStraight(d, s[0], s[1], s[2], a);
      }
    }
  };
  ParallelFor(px.height(), std::size_t(px.width()) * std::size_t(px.height()) * 2, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) copyRow(y);
  });
}

// The stored size (what the codec decodes) and the displayed one (after rotation and crop).
Result<void> checkSizes(const heif_image_handle* h) {
  for (auto [w, ht] : {std::pair{heif_image_handle_get_ispe_width(h), heif_image_handle_get_ispe_height(h)},
                       std::pair{heif_image_handle_get_width(h), heif_image_handle_get_height(h)}}) {
    if (auto ok = CheckDecodeSize(w, ht, "heif"); !ok) return ok;
  }
  return {};
}

Result<HeifHandle> openPrimary(heif_context* ctx, std::span<const std::uint8_t> data) {
  // libheif refuses a stored size at or above its limit while it reads the boxes.
  heif_context_set_maximum_image_size_limit(ctx, Context::kMaxSide + 1);
  if (auto e = heif_context_read_from_memory_without_copy(ctx, data.data(), data.size(), nullptr);
      e.code != heif_error_Ok)
    return Fail(heifError(e));
  heif_image_handle* raw = nullptr;
  if (auto e = heif_context_get_primary_image_handle(ctx, &raw); e.code != heif_error_Ok) return Fail(heifError(e));
  HeifHandle h(raw);
  if (auto ok = checkSizes(h.get()); !ok) return Fail(ok.error());
  // libheif's decoders allocate for the size the coded streams declare, not the container's.
  heif_item_id id = 0;
  if (auto e = heif_context_get_primary_image_ID(ctx, &id); e.code != heif_error_Ok) return Fail(heifError(e));
  if (auto ok = CheckHeifStreams(data, id); !ok) return Fail(ok.error());
  return h;
}

// Whether a thumbnail shows the primary image's picture as the primary image does: turned and
// mirrored alike, with the same colour profile (or none), and framed alike (its sides in the
// primary image's proportion, within a pixel of the thumbnail).
bool showsAlike(std::span<const std::uint8_t> data, const heif_image_handle* primary, heif_item_id primaryId,
                const heif_image_handle* thumb, heif_item_id thumbId) {
  const std::int64_t pw = heif_image_handle_get_width(primary), ph = heif_image_handle_get_height(primary);
  const std::int64_t tw = heif_image_handle_get_width(thumb), th = heif_image_handle_get_height(thumb);
  if (std::abs(tw * ph - th * pw) > std::max(pw, ph)) return false;
  const std::size_t n = heif_image_handle_get_raw_color_profile_size(primary);
  if (n != heif_image_handle_get_raw_color_profile_size(thumb)) return false;
  if (n > 0) {
    std::vector<std::uint8_t> a(n), b(n);
    if (heif_image_handle_get_raw_color_profile(primary, a.data()).code != heif_error_Ok ||
        heif_image_handle_get_raw_color_profile(thumb, b.data()).code != heif_error_Ok || a != b)
      return false;
  }
  return SameHeifTransforms(data, primaryId, thumbId);
}

// The smallest thumbnail of `primary` whose displayed size is at least minWidth x minHeight,
// no larger than the primary image's either way, within the limits, with streams that fit it
// (CheckHeifStreams), and showing the picture alike (showsAlike); or none.
HeifHandle coveringThumbnail(std::span<const std::uint8_t> data, heif_context* ctx, const heif_image_handle* primary,
                             int minWidth, int minHeight) {
  const int n = heif_image_handle_get_number_of_thumbnails(primary);
  heif_item_id primaryId = 0;
  if (n <= 0 || minWidth <= 0 || minHeight <= 0 ||
      heif_context_get_primary_image_ID(ctx, &primaryId).code != heif_error_Ok)
    return {};
  std::vector<heif_item_id> ids(static_cast<std::size_t>(n));
  const int listed = heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), n);
  HeifHandle best;
  std::int64_t bestArea = 0;
  for (int i = 0; i < listed; ++i) {
    const heif_item_id id = ids[std::size_t(i)];
    heif_image_handle* raw = nullptr;
    if (heif_image_handle_get_thumbnail(primary, id, &raw).code != heif_error_Ok) continue;
    HeifHandle t(raw);
    const int w = heif_image_handle_get_width(t.get()), h = heif_image_handle_get_height(t.get());
    if (w < minWidth || h < minHeight || w > heif_image_handle_get_width(primary) ||
        h > heif_image_handle_get_height(primary) || !checkSizes(t.get()) || !CheckHeifStreams(data, id) ||
        !showsAlike(data, primary, primaryId, t.get(), id))
      continue;
    if (const std::int64_t area = std::int64_t(w) * h; !best || area < bestArea) {
      best = std::move(t);
      bestArea = area;
    }
  }
  return best;
}

// The image of a handle, decoded by libheif with its transformations, as 8-bit RGB(A).
Result<HeifImage> decodeHandle(const heif_image_handle* h, bool alpha) {
  HeifOptions options(heif_decoding_options_alloc());
  if (!options) return Fail(ErrorCode::kTooLarge, "out of memory");
  options->convert_hdr_to_8bit = 1;
  heif_image* raw = nullptr;
  if (auto e = heif_decode_image(h, &raw, heif_colorspace_RGB,
                                 alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
      e.code != heif_error_Ok)
    return Fail(heifError(e));
  HeifImage img(raw);
  if (heif_image_get_bits_per_pixel_range(img.get(), heif_channel_interleaved) != 8)
    return Fail(CodecError("heif", "decoded image is not 8 bits a channel", ErrorCode::kUnsupported));
  return img;
}

}  // namespace

bool IsHeif(std::span<const std::uint8_t> data) {
  if (data.size() < 16 || std::memcmp(data.data() + 4, "ftyp", 4) != 0) return false;
  const std::size_t box = std::min<std::size_t>(readU32(data.data()), data.size());
  if (box < 16) return false;
  if (isHeifBrand(data.data() + 8)) return true;
  for (std::size_t at = 16; at + 4 <= box; at += 4)
    if (isHeifBrand(data.data() + at)) return true;
  return false;
}

Result<std::pair<int, int>> HeifSize(std::span<const std::uint8_t> data) {
  if (!IsHeif(data)) return Fail(ErrorCode::kUnsupported, "image: unknown format");
  HeifContext ctx(heif_context_alloc());
  if (!ctx) return Fail(ErrorCode::kTooLarge, "out of memory");
  auto primary = openPrimary(ctx.get(), data);
  if (!primary) return Fail(std::move(primary.error()));
  return std::pair{heif_image_handle_get_width(primary->get()), heif_image_handle_get_height(primary->get())};
}

Result<Context> DecodeHeif(std::span<const std::uint8_t> data, PhotoMetadata* meta, int minWidth, int minHeight) {
  if (!IsHeif(data)) return Fail(ErrorCode::kUnsupported, "image: unknown format");
  HeifContext ctx(heif_context_alloc());
  if (!ctx) return Fail(ErrorCode::kTooLarge, "out of memory");
  auto primary = openPrimary(ctx.get(), data);
  if (!primary) return Fail(std::move(primary.error()));
  // A thumbnail that does not decode, decodes without pixels, or decodes larger than the primary
  // image says it is, is passed over for the primary image.
  HeifHandle thumbnail = coveringThumbnail(data, ctx.get(), primary->get(), minWidth, minHeight);
  bool alpha = thumbnail && heif_image_handle_has_alpha_channel(thumbnail.get()) != 0;
  Result<HeifImage> img = thumbnail ? decodeHandle(thumbnail.get(), alpha) : Result<HeifImage>(HeifImage());
  if (img && *img) {
    const int w = heif_image_get_width(img->get(), heif_channel_interleaved);
    const int h = heif_image_get_height(img->get(), heif_channel_interleaved);
    if (w <= 0 || h <= 0 || w > heif_image_handle_get_width(primary->get()) ||
        h > heif_image_handle_get_height(primary->get())) {
      img = HeifImage();
    }
  }
  if (!img || !*img) {
    alpha = heif_image_handle_has_alpha_channel(primary->get()) != 0;
    img = decodeHandle(primary->get(), alpha);
  }
  if (!img) return Fail(std::move(img.error()));
  // The decoded image stands alone: the file's structures go before the pixels are copied.
  if (meta != nullptr) readMetadata(primary->get(), *meta);
  thumbnail.reset();
  primary->reset();
  ctx.reset();
  const int width = heif_image_get_width(img->get(), heif_channel_interleaved);
  const int height = heif_image_get_height(img->get(), heif_channel_interleaved);
  if (auto ok = CheckDecodeSize(width, height, "heif"); !ok) return Fail(ok.error());
  // libheif can hand out an image with a side of 0 (a crop window outside the picture).
  if (width == 0 || height == 0) {
    return Fail(ErrorCode::kCorrupt, fmt::format("heif: invalid image size {}x{}", width, height));
  }
  auto dc = MakeContext(width, height);
  if (!dc) return Fail(dc.error());
  copyRows(img->get(), alpha, *dc);
  return std::move(*dc);
}

}  // namespace tamrix::media::detail
