// Decoders that hand out their image a band of rows at a time, top to bottom, so that a caller
// which only needs to look at each row once (the inspection) never holds the whole picture.
//
// Every row comes in the drawing context's pixel layout with premultiplied alpha: exactly the
// row a decoded context would hold. Decoding into a context is reading every band into its
// rows (ReadContext), so both ways give the same pixels and the same errors.
//
// JPEG, non-interlaced PNG and TIFF read sample by sample (strips or tiles, one row of them at
// a time) decode as the rows are asked for; interlaced PNG, GIF, BMP and TIFF through libtiff's
// RGBA interface decode whole when opened and serve their rows from that image.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "tamrix/error/error.hpp"
#include "tamrix/media/codec/codec.hpp"
#include "tamrix/media/context.hpp"

namespace tamrix::media::detail {

class RowSource {
 public:
  virtual ~RowSource() = default;

  int width() const { return width_; }
  int height() const { return height_; }
  // Rows read so far; the next read starts at this row.
  int next() const { return next_; }

  // Decodes the next rows.size() rows (at most height() - next()) into rows[i], each
  // width() * 4 bytes. The decoder's error on damaged data; after an error the source is done.
  Result<void> Read(std::span<std::uint8_t* const> rows);
  // Decodes the next n rows (at most height() - next()) without handing them out: the same
  // errors as Read, and the rows after them the same too. A decoder that can leave out the
  // work of making the pixels does (JPEG); the others read them into a scratch row.
  Result<void> Skip(int n);
  // After the last row: the decoder's checks of what follows the pixels (the end of the file).
  virtual Result<void> Finish() { return {}; }
  // The whole image, for a source that decoded it when opened; nullptr for the others.
  virtual Context* whole() { return nullptr; }

 protected:
  RowSource(int width, int height) : width_(width), height_(height) {}
  virtual Result<void> readRows(std::span<std::uint8_t* const> rows) = 0;
  // Skip's n rows (above 0, within the image); by default read through Read a few at a time
  // into a scratch row and dropped.
  virtual Result<void> skipRows(int n);

 private:
  int width_, height_, next_ = 0;
};

// The rows of PNG, JPEG, GIF (first frame), BMP or TIFF data, recognised by the leading bytes,
// with the errors DecodeImage gives before any pixel is decoded (size limits, headers). The
// source reads `data` until it is destroyed.
Result<std::unique_ptr<RowSource>> OpenRows(std::span<const std::uint8_t> data);
Result<std::unique_ptr<RowSource>> OpenJpegRows(std::span<const std::uint8_t> data);
Result<std::unique_ptr<RowSource>> OpenPngRows(std::span<const std::uint8_t> data);
Result<std::unique_ptr<RowSource>> OpenTiffRows(std::span<const std::uint8_t> data);
// The rows of TIFF data with DecodeTiff's options (BigTIFF).
Result<std::unique_ptr<RowSource>> OpenTiffRows(std::span<const std::uint8_t> data, TiffOptions options);

// The rows of a decoded image.
std::unique_ptr<RowSource> RowsOf(Context dc);

// Reads every remaining row of `src` into a new context, in one read, and finishes the source.
Result<Context> ReadContext(RowSource& src);

}  // namespace tamrix::media::detail
