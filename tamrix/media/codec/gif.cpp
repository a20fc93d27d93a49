// GIF through giflib: the first frame only, read record by record so that later frames are
// never decoded or allocated.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tamrix/media/codec/codec.hpp"
#include "tamrix/media/core/pixels.hpp"

namespace tamrix::media::detail {
namespace {

// UserData is the ByteReader given to DGifOpen. Near the end of the data the count returned is
// smaller than n, which is how giflib learns that the input ran out.
int readFn(GifFileType* gif, GifByteType* out, int n) {
  if (n <= 0) return 0;
  return int(static_cast<ByteReader*>(gif->UserData)->read(out, std::size_t(n)));
}

// The listed codes get fixed wording and, for memory, their own error kind. The rest use giflib's
// text through CodecError, or "decoding failed" when giflib has no text for the code.
Error gifError(int code) {
  switch (code) {
    case D_GIF_ERR_READ_FAILED:
    case D_GIF_ERR_EOF_TOO_SOON: return Error(ErrorCode::kCorrupt, "unexpected EOF");
    case D_GIF_ERR_NOT_GIF_FILE: return Error(ErrorCode::kCorrupt, "gif: can't recognize format");
    case D_GIF_ERR_NO_COLOR_MAP: return Error(ErrorCode::kCorrupt, "gif: no color table");
    case D_GIF_ERR_NOT_ENOUGH_MEM: return Error(ErrorCode::kTooLarge, "gif: out of memory");
    default: break;
  }
  const char* text = GifErrorString(code);
  return CodecError("gif", text ? text : "decoding failed");
}

// Closes the file on every return path of DecodeGif. Closing also frees giflib's colour maps, so
// pointers into them are good only while the holder lives.
struct GifHolder {
  GifFileType* gif = nullptr;
  ~GifHolder() {
    if (gif) {
      int err = 0;
      DGifCloseFile(gif, &err);
    }
  }
};

}  // namespace

Result<Context> DecodeGif(std::span<const std::uint8_t> data) { return DecodeGif(data, nullptr); }

Result<Context> DecodeGif(std::span<const std::uint8_t> data, DecodeLog* recover) {
  ByteReader r{data};
  int err = 0;
  GifHolder h;
  h.gif = DGifOpen(&r, readFn, &err);
  if (!h.gif) return Fail(gifError(err));
  GifFileType* gif = h.gif;

  // -1 matches no palette index, so without a graphics control extension every entry stays opaque.
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return Fail(gifError(gif->Error));
    if (type == TERMINATE_RECORD_TYPE) return Fail(ErrorCode::kCorrupt, "gif: missing image data");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return Fail(gifError(gif->Error));
      // ext[0] is the block's length, ext[1] its flags and ext[4] the transparent index. With the
      // low flag bit set and ext[4] = 5, entry 5 is cleared; a later control block without that
      // bit resets this to -1.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4) {
        transparent = (ext[1] & 1) ? int(ext[4]) : -1;
      }
      // The remaining sub-blocks must be read until giflib gives null, or the next record would be
      // looked for in the middle of this extension.
      while (ext != nullptr) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return Fail(gifError(gif->Error));
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif) == GIF_ERROR) return Fail(gifError(gif->Error));
    const GifImageDesc& desc = gif->Image;
    // The context takes the frame's size, not the screen's: a 40x30 frame at (10, 10) on a 100x100
    // screen gives a 40x30 image. The offsets serve only the bounds check.
    const int w = desc.Width, ht = desc.Height;
    if (desc.Left < 0 || desc.Top < 0 || std::int64_t(desc.Left) + w > gif->SWidth ||
        std::int64_t(desc.Top) + ht > gif->SHeight) {
      return Fail(ErrorCode::kCorrupt, "gif: frame bounds larger than image bounds");
    }
    // A frame without pixels is no picture (nothing could show or save it), as in a BMP file.
    if (w <= 0 || ht <= 0) return Fail(ErrorCode::kCorrupt, "gif: invalid image size");
    auto ok = CheckDecodeSize(w, ht, "gif");
    if (!ok) return Fail(ok.error());
    // The frame's own colour table takes precedence over the global one.
    const ColorMapObject* cmap = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (cmap == nullptr || cmap->Colors == nullptr) return Fail(ErrorCode::kCorrupt, "gif: no color table");

    // The palette in context byte order, transparent entry cleared.
    std::vector<std::uint8_t> palette(std::size_t(cmap->ColorCount) * 4);
    for (int i = 0; i < cmap->ColorCount; ++i) {
      std::uint8_t* p = &palette[std::size_t(i) * 4];
      if (i == transparent) {
        PutStraight(p, 0, 0, 0, 0);
      } else {
        PutStraight(p, cmap->Colors[i].Red, cmap->Colors[i].Green, cmap->Colors[i].Blue, 255);
      }
    }

    auto dc = MakeContext(w, ht);
    if (!dc) return Fail(dc.error());
    auto px = dc->writePixels();
    std::uint8_t* base = px.data();
    const int stride = px.stride();
    std::vector<GifPixelType> line(static_cast<std::size_t>(w));

    // Interlaced frames store rows in four passes.
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    // For an interlaced frame of 10 rows the passes fill rows 0 and 8, then 4, then 2 and 6, then
    // 1, 3, 5, 7 and 9. A start at or beyond the height simply gives an empty pass.
    for (int pass = 0; pass < passes; ++pass) {
      const int start = desc.Interlace ? kStart[pass] : 0;
      const int step = desc.Interlace ? kStep[pass] : 1;
      for (int y = start; y < ht; y += step) {
        if (DGifGetLine(gif, line.data(), w) == GIF_ERROR) {
          // With a log, the rows already copied are returned as they are. In an interlaced frame
          // the missing rows lie between finished ones, not just at the bottom.
          if (recover == nullptr) return Fail(gifError(gif->Error));
          recover->Add(gifError(gif->Error).message());
          return std::move(*dc);
        }
        std::uint8_t* row = base + std::size_t(y) * std::size_t(stride);
        for (int x = 0; x < w; ++x, row += 4) {
          const int idx = line[std::size_t(x)];
          // The palette holds exactly ColorCount entries, so a table of 4 colours admits indexes 0
          // to 3. This test keeps the copy below inside it.
          if (idx >= cmap->ColorCount) return Fail(ErrorCode::kCorrupt, "gif: invalid pixel value");
          std::memcpy(row, &palette[std::size_t(idx) * 4], 4);
        }
      }
    }
    // The first frame is complete, so the loop ends here without reading any later record.
    return std::move(*dc);
  }
}

}  // namespace tamrix::media::detail
