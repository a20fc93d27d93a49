// Helpers of the image tests: pictures with detail and translucency, written as PNG, JPEG and
// TIFF files of chosen layouts by the codec libraries themselves.
#pragma once

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tamrix/media/image.hpp"

namespace tamrix::media::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A picture with detail in both directions and, when `alpha`, translucent and clear parts.
inline Image picture(int w, int h, bool alpha) {
  Image img(w, h, AlphaMode::Straight);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.at(x, y);
      p[0] = std::uint8_t(x * 7 + y * 3);
      p[1] = std::uint8_t((x ^ y) * 5);
      p[2] = std::uint8_t(255 - (x * y) % 251);
      p[3] = alpha ? std::uint8_t((x + 2 * y) % 3 == 0 ? 0 : (x * 11 + y) % 256) : 255;
    }
  return img;
}

struct PngFormat {
  int colorType, depth;
  bool interlaced;
};

// `img` written by libpng in the given colour type and depth (grey from the green channel,
// palette entries from the low bits), with a tRNS chunk for palette and grey images when
// `trns`.
inline Bytes writePng(const Image& img, PngFormat f, bool trns) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), d, d + n);
      },
      nullptr);
  png_set_IHDR(png, info, png_uint_32(img.width), png_uint_32(img.height), f.depth, f.colorType,
               f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette(16);
  std::vector<png_byte> alphas(16);
  for (int i = 0; i < 16; ++i) {
    palette[std::size_t(i)] = {png_byte(i * 17), png_byte(255 - i * 13), png_byte(i * 5)};
    alphas[std::size_t(i)] = png_byte(i * 16);
  }
  if (f.colorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(png, info, palette.data(), 16);
    if (trns) png_set_tRNS(png, info, alphas.data(), 16, nullptr);
  }
  png_color_16 grey{};
  grey.gray = 0;
  if (f.colorType == PNG_COLOR_TYPE_GRAY && trns) png_set_tRNS(png, info, nullptr, 0, &grey);
  png_write_info(png, info);
  if (f.depth == 16) png_set_swap(png);  // rows below are built little-endian

  const int channels = png_get_channels(png, info);
  const int bytes = f.depth == 16 ? 2 : 1;
  std::vector<Bytes> rows(std::size_t(img.height), Bytes(std::size_t(img.width) * std::size_t(channels * bytes) + 1));
  for (int y = 0; y < img.height; ++y) {
    Bytes& row = rows[std::size_t(y)];
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < img.width; ++x) {
      const std::uint8_t* p = img.at(x, y);
      if (f.colorType == PNG_COLOR_TYPE_PALETTE) {
        const int v = (p[0] ^ p[1]) & 15;
        if (f.depth == 8) row[std::size_t(x)] = std::uint8_t(v);
        else row[std::size_t(x / 2)] |= std::uint8_t(v << (x % 2 ? 0 : 4));  // depth 4
        continue;
      }
      std::uint8_t ch[4] = {p[0], p[1], p[2], p[3]};
      if (f.colorType == PNG_COLOR_TYPE_GRAY || f.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        ch[0] = p[1];
        ch[1] = p[3];
      }
      for (int c = 0; c < channels; ++c) {
        const std::size_t at = (std::size_t(x) * std::size_t(channels) + std::size_t(c)) * std::size_t(bytes);
        row[at] = ch[c];
        if (bytes == 2) row[at + 1] = std::uint8_t(ch[c] ^ 0x5a);
      }
    }
  }
  std::vector<png_bytep> ptrs;
  ptrs.reserve(rows.size());
  for (Bytes& r : rows) ptrs.push_back(r.data());
  png_write_image(png, ptrs.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// `img` (opaque) written by libjpeg at quality 90, baseline or progressive, in colour or grey
// (its green channel), with the luma's sampling factors hSamp x vSamp and the chroma's
// 1 x chromaV (libjpeg's default 2 x 2 and 1 x 1 is 4:2:0), and a restart marker every
// `restartRows` block rows when not 0.
inline Bytes writeJpeg(const Image& img, bool progressive, bool grey, int hSamp = 2, int vSamp = 2, int restartRows = 0,
                       int chromaV = 1) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &mem, &size);
  cinfo.image_width = JDIMENSION(img.width);
  cinfo.image_height = JDIMENSION(img.height);
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  if (!grey) {
    cinfo.comp_info[0].h_samp_factor = hSamp;
    cinfo.comp_info[0].v_samp_factor = vSamp;
    for (int c = 1; c < 3; ++c) cinfo.comp_info[c].v_samp_factor = chromaV;
  }
  cinfo.restart_in_rows = restartRows;
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  Bytes row(std::size_t(img.width) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = int(cinfo.next_scanline);
    for (int x = 0; x < img.width; ++x) {
      const std::uint8_t* p = img.at(x, y);
      if (grey) row[std::size_t(x)] = p[1];
      else std::copy(p, p + 3, row.begin() + std::ptrdiff_t(x) * 3);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  Bytes out(mem, mem + size);
  jpeg_destroy_compress(&cinfo);
  std::free(mem);
  return out;
}

struct TiffFormat {
  std::uint32_t rowsPerStrip;      // 0 for tiles
  std::uint32_t tileW, tileH;
  int bits;
  bool separate, alpha;
};

// `img` written by libtiff with the given layout, through a file in `dir`.
inline Bytes writeTiff(const Image& img, TiffFormat f, const std::filesystem::path& dir) {
  // Named for the process: test runs of other builds on the same machine share the folder.
  const std::filesystem::path path = dir / ("inspect-" + std::to_string(::getpid()) + ".tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  const int samples = f.alpha ? 4 : 3;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(img.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(img.height));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, f.bits);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, f.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  if (f.alpha) {
    const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  if (f.rowsPerStrip > 0) TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, f.rowsPerStrip);
  else {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, f.tileW);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, f.tileH);
  }
  const int bytes = f.bits / 8;
  // One plane (or all samples) of pixel (x, y), as the file stores it.
  auto put = [&](std::uint8_t* out, int x, int y, int first, int count) {
    const std::uint8_t* p = img.at(x, y);
    for (int k = 0; k < count; ++k) {
      const std::uint8_t v = p[first + k];
      out[std::size_t(k) * bytes] = v;
      if (bytes == 2) out[std::size_t(k) * bytes + 1] = v;  // 16-bit v * 257, either byte order
    }
  };
  const int planes = f.separate ? samples : 1, per = f.separate ? 1 : samples;
  if (f.rowsPerStrip > 0) {
    Bytes row(std::size_t(img.width) * std::size_t(per * bytes));
    for (int p = 0; p < planes; ++p)
      for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x)
          put(&row[std::size_t(x) * std::size_t(per * bytes)], x, y, f.separate ? p : 0, per);
        TIFFWriteScanline(tif, row.data(), std::uint32_t(y), std::uint16_t(p));
      }
  } else {
    Bytes tile(std::size_t(TIFFTileSize(tif)));
    for (int p = 0; p < planes; ++p)
      for (std::uint32_t ty = 0; ty < std::uint32_t(img.height); ty += f.tileH)
        for (std::uint32_t tx = 0; tx < std::uint32_t(img.width); tx += f.tileW) {
          std::fill(tile.begin(), tile.end(), 0);
          for (std::uint32_t y = ty; y < std::min(ty + f.tileH, std::uint32_t(img.height)); ++y)
            for (std::uint32_t x = tx; x < std::min(tx + f.tileW, std::uint32_t(img.width)); ++x)
              put(&tile[((y - ty) * f.tileW + (x - tx)) * std::size_t(per * bytes)], int(x), int(y), f.separate ? p : 0,
                  per);
          TIFFWriteTile(tif, tile.data(), tx, ty, 0, std::uint16_t(p));
        }
  }
  TIFFClose(tif);
  Bytes out = readFile(path);
  std::filesystem::remove(path);
  return out;
}

}  // namespace tamrix::media::test
