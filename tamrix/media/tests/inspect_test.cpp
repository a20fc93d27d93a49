// The inspection read from the decoder's rows against the decoded canvas: the same size,
// fingerprint and palette, or the same error, for every image file in the repository, for
// images of many shapes and pixel formats written here, and for those files cut short.
#include "tamrix/media/inspect.hpp"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/detail/parallel.hpp"
#include "tamrix/media/tests/paint.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tamrix::media;
using Bytes = std::vector<std::uint8_t>;

Bytes readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The inspection as text: the printed lines, or the error's code and message.
std::string describe(const tamrix::Result<Inspection>& r) {
  if (!r) return "error " + std::to_string(int(r.error().code())) + ": " + r.error().message();
  std::string s = std::to_string(r->Width) + "x" + std::to_string(r->Height) + " " + std::to_string(r->Fingerprint);
  for (const ColorCount& e : r->Palette) s += " " + e.Hex + "=" + std::to_string(e.Count);
  return s;
}

std::string viaCanvas(const Bytes& data) {
  auto c = Decode(data);
  if (!c) return describe(tamrix::Result<Inspection>(std::unexpect, c.error()));
  return describe(Inspect(*c, 5));
}

std::string streamed(const Bytes& data) { return describe(Inspect(std::span<const std::uint8_t>(data), 5)); }

// Runs the check serially, and with the band takers on several threads even for tiny images.
template <class F>
void inBothThreadings(F&& check) {
  detail::SetThreadCount(1);
  check("one thread");
  detail::SetThreadCount(4);
  detail::SetParallelWork(1);
  check("four threads");
  detail::SetParallelWork(0);
  detail::SetThreadCount(0);
}

void expectSame(const Bytes& data, const std::string& name) {
  inBothThreadings([&](const char* how) { EXPECT_EQ(streamed(data), viaCanvas(data)) << name << ", " << how; });
}

TEST(Inspect, EveryRepositoryImageMatchesTheCanvas) {
  const fs::path root(TAMRIX_SOURCE_DIR);
  int files = 0;
  for (const char* dir : {"fuzz/corpus/load", "tamrix/media/tests/data", "tamrix/media/cmd/tamrix/tests/data", "samples"}) {
    if (!fs::exists(root / dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root / dir)) {
      if (!e.is_regular_file()) continue;
      expectSame(readFile(e.path()), e.path().string());
      ++files;
    }
  }
  EXPECT_GT(files, 0);
}

// ---- images written here -------------------------------------------------------------------

// A picture with detail in both directions and, when `alpha`, translucent and clear parts.
Image picture(int w, int h, bool alpha) {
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
Bytes writePng(const Image& img, PngFormat f, bool trns) {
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
  for (Bytes& r : rows) ptrs.push_back(r.data());
  png_write_image(png, ptrs.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// `img` (opaque) written by libjpeg, baseline or progressive, in colour or grey.
Bytes writeJpeg(const Image& img, bool progressive, bool grey) {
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

struct Shape {
  int w, h;
};
// Sizes around the fingerprint's 8 pixels (a pass skipped or not), thin strips, sizes that are
// not multiples of a band or of a JPEG block, and one wide enough for several bands of rows.
constexpr Shape kShapes[] = {{1, 1}, {8, 8}, {8, 50}, {50, 8}, {7, 9}, {3, 700}, {700, 3}, {129, 67}, {1000, 333}};

// Every written file decodes, and, whole and cut short at a few places (inside the pixels, in
// the last bytes), gives the same inspection both ways.
void expectSameWholeAndCut(const Bytes& file, const std::string& name) {
  auto whole = Decode(file);
  EXPECT_TRUE(whole) << name << ": " << whole.error().message();
  expectSame(file, name);
  for (std::size_t cut : {file.size() / 2, file.size() * 9 / 10, file.size() - 1}) {
    if (cut == 0 || cut >= file.size()) continue;
    expectSame(Bytes(file.begin(), file.begin() + std::ptrdiff_t(cut)), name + " cut at " + std::to_string(cut));
  }
}

TEST(Inspect, PngFormatsAndShapesMatchTheCanvas) {
  const PngFormat formats[] = {
      {PNG_COLOR_TYPE_RGB, 8, false},        {PNG_COLOR_TYPE_RGBA, 8, false},     {PNG_COLOR_TYPE_RGBA, 16, false},
      {PNG_COLOR_TYPE_GRAY, 8, false},       {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false}, {PNG_COLOR_TYPE_PALETTE, 4, false},
      {PNG_COLOR_TYPE_PALETTE, 8, false},    {PNG_COLOR_TYPE_RGBA, 8, true},      {PNG_COLOR_TYPE_RGB, 16, true},
  };
  for (const Shape s : kShapes) {
    const Image img = picture(s.w, s.h, true);
    for (const PngFormat f : formats) {
      for (bool trns : {false, true}) {
        if (trns && f.colorType != PNG_COLOR_TYPE_PALETTE && f.colorType != PNG_COLOR_TYPE_GRAY) continue;
        const std::string name = "png " + std::to_string(s.w) + "x" + std::to_string(s.h) + " type " +
                                 std::to_string(f.colorType) + " depth " + std::to_string(f.depth) +
                                 (f.interlaced ? " interlaced" : "") + (trns ? " tRNS" : "");
        expectSameWholeAndCut(writePng(img, f, trns), name);
      }
    }
  }
}

TEST(Inspect, JpegKindsAndShapesMatchTheCanvas) {
  for (const Shape s : kShapes) {
    const Image img = picture(s.w, s.h, false);
    for (bool progressive : {false, true}) {
      for (bool grey : {false, true}) {
        const std::string name = "jpeg " + std::to_string(s.w) + "x" + std::to_string(s.h) +
                                 (progressive ? " progressive" : "") + (grey ? " grey" : "");
        expectSameWholeAndCut(writeJpeg(img, progressive, grey), name);
      }
    }
  }
}

struct TiffFormat {
  std::uint32_t rowsPerStrip;      // 0 for tiles
  std::uint32_t tileW, tileH;
  int bits;
  bool separate, alpha;
};

// `img` written by libtiff with the given layout, through a file in `dir`.
Bytes writeTiff(const Image& img, TiffFormat f, const fs::path& dir) {
  const fs::path path = dir / "inspect.tif";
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
      out[k * bytes] = v;
      if (bytes == 2) out[k * bytes + 1] = v;  // 16-bit v * 257, either byte order
    }
  };
  const int planes = f.separate ? samples : 1, per = f.separate ? 1 : samples;
  if (f.rowsPerStrip > 0) {
    Bytes row(std::size_t(img.width) * std::size_t(per * bytes));
    for (int p = 0; p < planes; ++p)
      for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) put(&row[std::size_t(x * per * bytes)], x, y, f.separate ? p : 0, per);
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
              put(&tile[((y - ty) * f.tileW + (x - tx)) * std::size_t(per * bytes)], int(x), int(y), f.separate ? p : 0, per);
          TIFFWriteTile(tif, tile.data(), tx, ty, 0, std::uint16_t(p));
        }
  }
  TIFFClose(tif);
  Bytes out = readFile(path);
  fs::remove(path);
  return out;
}

// Strips smaller and larger than the inspection's bands of rows, and tiles whose rows do not
// line up with them: rows are decoded into place or through a buffer of a row of strips.
TEST(Inspect, TiffLayoutsAndShapesMatchTheCanvas) {
  const fs::path dir = fs::path(::testing::TempDir());
  const TiffFormat formats[] = {
      {5, 0, 0, 8, false, false},  {100, 0, 0, 8, false, true}, {1000, 0, 0, 16, true, true},
      {0, 32, 48, 8, false, true}, {0, 16, 16, 16, true, false},
  };
  for (const Shape s : kShapes) {
    const Image img = picture(s.w, s.h, true);
    for (const TiffFormat f : formats) {
      const std::string name = "tiff " + std::to_string(s.w) + "x" + std::to_string(s.h) + " strip " +
                               std::to_string(f.rowsPerStrip) + " tile " + std::to_string(f.tileW) + "x" +
                               std::to_string(f.tileH) + " bits " + std::to_string(f.bits) +
                               (f.separate ? " planes" : "") + (f.alpha ? " alpha" : "");
      expectSameWholeAndCut(writeTiff(img, f, dir), name);
    }
  }
}

// Every sample layout the TIFF decoder reads, as the hostile-image script writes them.
TEST(Inspect, TiffVariantsMatchTheCanvas) {
  const fs::path dir = fs::temp_directory_path() / ("tamrix-inspect-tiff-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const std::string cmd = std::string(TAMRIX_SOURCE_DIR) + "/scripts/make-hostile-images --tiff '" + dir.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    expectSameWholeAndCut(readFile(e.path()), e.path().filename().string());
    ++files;
  }
  fs::remove_all(dir);
  EXPECT_GT(files, 0);
}

// Files the tool itself writes, from our PNG and JPEG encoders.
TEST(Inspect, OwnEncodedFilesMatchTheCanvas) {
  for (const Shape s : kShapes) {
    const Canvas c = Wrap(picture(s.w, s.h, true));
    for (ImageFormat f : {ImageFormat::kPng, ImageFormat::kJpeg}) {
      auto bytes = Encode(c, f);
      ASSERT_TRUE(bytes) << bytes.error().message();
      expectSameWholeAndCut(*bytes, std::to_string(s.w) + "x" + std::to_string(s.h));
    }
  }
}

TEST(Inspect, KnownImagesGiveTheirFingerprintAndPalette) {
  // Left half black, right half white: F0 in every byte of the fingerprint, two colours.
  const Canvas halves = test::paint(64, 48, [](int x, int) { return x < 32 ? Color{0, 0, 0, 255} : Color{255, 255, 255, 255}; });
  auto png = Encode(halves, ImageFormat::kPng);
  ASSERT_TRUE(png);
  auto info = Inspect(std::span<const std::uint8_t>(*png));
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(info->Width, 64);
  EXPECT_EQ(info->Height, 48);
  EXPECT_EQ(info->Fingerprint, 0xF0F0F0F0F0F0F0F0u);
  ASSERT_EQ(info->Palette.size(), 2u);
  EXPECT_EQ(info->Palette[0].Count + info->Palette[1].Count, 10000);
}

TEST(Inspect, FileErrorsAreLoadErrors) {
  const std::string dir = ::testing::TempDir();
  const std::string missing = dir + "/no-such-image.png";
  const std::string junk = dir + "/inspect-junk.png";
  std::ofstream(junk, std::ios::binary) << "not an image";
  for (const std::string& path : {std::string(), missing, junk}) {
    auto loaded = Load(path);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(describe(Inspect(path)), describe(tamrix::Result<Inspection>(std::unexpect, loaded.error()))) << path;
  }
  std::remove(junk.c_str());
}

}  // namespace
