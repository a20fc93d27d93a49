// Decoders on crafted files: declared sizes refused from the header, metadata chunks of any
// declared length never held, the decoding work of progressive files bounded, and codec
// messages kept readable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/codec/codec.hpp"
#include "tamrix/media/photo.hpp"

namespace {

const std::string kFixtures = std::string(TAMRIX_TEST_DATA_DIR) + "/hostile/";

std::vector<std::uint8_t> fixture(const std::string& name) {
  std::ifstream in(kFixtures + name, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string decodeError(const std::vector<std::uint8_t>& bytes) {
  auto r = tamrix::media::detail::DecodeImage(bytes);
  return r ? "decoded" : r.error().message();
}

// Restores the process-wide pixel limit.
struct PixelLimit {
  explicit PixelLimit(std::int64_t n) { tamrix::media::SetMaxPixels(n); }
  ~PixelLimit() { tamrix::media::SetMaxPixels(0); }
};

TEST(CodecLimits, CraftedFilesFailWithTheirMessage) {
  struct Case {
    const char* file;
    std::string error;
  } cases[] = {
      {"png-wide.png", "png: image of 268435456x1 pixels is too large (at most 32767 pixels a side)"},
      {"png-max.png", "png: image of 2147483647x2147483647 pixels is too large (at most 32767 pixels a side)"},
      {"png-chunk-text.png", "unexpected EOF"},
      {"png-chunk-ztxt.png", "unexpected EOF"},
      {"png-chunk-itxt.png", "unexpected EOF"},
      {"png-chunk-splt.png", "unexpected EOF"},
      {"gif-wide.gif", "gif: image of 65535x65535 pixels is too large (at most 32767 pixels a side)"},
      {"gif-empty.gif", "gif: invalid image size"},
      {"gif-clipped.gif", "gif: frame bounds larger than image bounds"},
      {"bmp-wide.bmp", "bmp: image of 2147483647x1 pixels is too large (at most 32767 pixels a side)"},
      {"tiff-samples.tif",
       "tiff: 4096 samples a pixel of 8 bits each are more than a picture holds (at most 128 bytes a pixel)"},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeError(fixture(c.file)), c.error) << c.file;
}

// 442 progressive scans over 1024x1024 pixels: within the work allowed at the default pixel
// limit, beyond it when the limit is 2^20 pixels (32 passes of that many pixels).
TEST(CodecLimits, ProgressiveScansAreBoundedByPixelsTimesPasses) {
  const auto bytes = fixture("jpeg-scans.jpg");
  auto ok = tamrix::media::detail::DecodeImage(bytes);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->width(), 1024);
  PixelLimit small(std::int64_t(1) << 20);
  EXPECT_EQ(decodeError(bytes),
            "jpeg: too many progressive scans for a 1024x1024 image (more than 33554432 pixels decoded in all)");
  EXPECT_EQ(tamrix::media::detail::DecodeImage(bytes).error().code(), tamrix::ErrorCode::kTooLarge);
  // The photo path, which decodes JPEG rows its own way, counts them as well (and, recovering
  // damaged data, still refuses too much work).
  tamrix::media::PhotoOptions recover;
  recover.Recover = true;
  for (const auto& options : {tamrix::media::PhotoOptions{}, recover}) {
    auto photo = tamrix::media::DecodePhoto(bytes, options);
    ASSERT_FALSE(photo);
    EXPECT_EQ(photo.error().message(),
              "decode image failed: jpeg: too many progressive scans for a 1024x1024 image "
              "(more than 33554432 pixels decoded in all)");
  }
}

// The scans are counted from the markers before anything is decoded, segment by segment: a
// comment full of start-of-scan byte pairs is skipped by its length, and restart markers in the
// entropy-coded data end nothing. A progressive file with a restart interval of one row, and
// 600 such pairs in a comment, decodes; the same comment over the 442-scan file at the small
// limit changes nothing either.
TEST(CodecLimits, JpegScansAreCountedFromTheMarkers) {
  const std::string dir = ::testing::TempDir();
  const std::string ppm = dir + "/scans.ppm", jpg = dir + "/scans.jpg";
  ASSERT_EQ(std::system(("/usr/bin/convert rose: '" + ppm + "'").c_str()), 0);
  ASSERT_EQ(std::system(("/usr/bin/cjpeg -progressive -restart 1 -outfile '" + jpg + "' '" + ppm + "'").c_str()), 0);
  std::ifstream in(jpg, std::ios::binary);
  const std::vector<std::uint8_t> plain(std::istreambuf_iterator<char>(in), {});
  ASSERT_GT(plain.size(), 2u);
  const auto withComment = [](std::vector<std::uint8_t> bytes) {
    std::vector<std::uint8_t> com = {0xff, 0xfe, 0x04, 0xb2};  // 2 + 1200 bytes
    for (int i = 0; i < 600; ++i) com.insert(com.end(), {0xff, 0xda});
    bytes.insert(bytes.begin() + 2, com.begin(), com.end());
    return bytes;
  };
  auto ok = tamrix::media::detail::DecodeImage(withComment(plain));
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->width(), 70);
  PixelLimit small(std::int64_t(1) << 20);
  EXPECT_EQ(decodeError(withComment(fixture("jpeg-scans.jpg"))),
            "jpeg: too many progressive scans for a 1024x1024 image (more than 33554432 pixels decoded in all)");
}

// The same stream as the one strip of a JPEG-compressed TIFF is counted before decoding.
TEST(CodecLimits, JpegScansInsideTiffAreBoundedToo) {
  PixelLimit small(std::int64_t{64} * 64);
  const auto r = tamrix::media::detail::DecodeImage(fixture("tiff-jpeg-scans.tif"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "tiff: too many JPEG scans for a 64x64 image (more than 131072 pixels decoded in all)");
  EXPECT_EQ(r.error().code(), tamrix::ErrorCode::kTooLarge);
}

// Decoding a TIFF's samples counts against the same work, as passes over 4-byte pixels: one
// 128x128 tile of 32 float samples a pixel over 64x64 pixels is 2 MiB of samples, beyond the
// 512 KiB allowed when the limit is 64x64 pixels.
TEST(CodecLimits, TiffSamplesAreBoundedByPixelsTimesPasses) {
  const auto bytes = fixture("tiff-tile-work.tif");
  auto ok = tamrix::media::detail::DecodeImage(bytes);
  ASSERT_TRUE(ok) << ok.error().message();
  PixelLimit small(std::int64_t{64} * 64);
  const auto r = tamrix::media::detail::DecodeImage(bytes);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "tiff: too many samples for a 64x64 image (more than 524288 bytes decoded in all)");
  EXPECT_EQ(r.error().code(), tamrix::ErrorCode::kTooLarge);
}

// Compressed data that goes on past a PNG's last row cannot change the picture and is not
// inflated beyond a few KiB: 16 MiB of zeros there in a stream that never ends (which libpng
// would inflate to its end, then fail for want of its end) leave the picture decoded, plain or
// interlaced, as it is without them. The chunks after the last row are still checked: a wrong
// CRC on the last IDAT chunk, or a file cut before IEND, fail as they did.
TEST(CodecLimits, PngDataPastTheLastRowIsNotInflated) {
  const std::string dir = ::testing::TempDir() + "/png-tails";
  const std::string made = std::string(TAMRIX_SOURCE_DIR) + "/scripts/make-hostile-images --costly '" + dir + "'";
  ASSERT_EQ(std::system(made.c_str()), 0);
  const auto read = [&](const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  };
  auto whole = tamrix::media::detail::DecodeImage(read("png-whole.png"));
  ASSERT_TRUE(whole) << whole.error().message();
  struct Case {
    const char* file;
    std::string error;  // empty: decodes to png-whole.png's pixels
  } cases[] = {
      {"png-tail.png", ""},
      {"png-tail-interlaced.png", ""},
      {"png-tail-crc.png", "png: IDAT: CRC error"},
      {"png-tail-cut.png", "unexpected EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto got = tamrix::media::detail::DecodeImage(read(c.file));
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_EQ(got->width(), whole->width());
    ASSERT_EQ(got->height(), whole->height());
    for (int y = 0; y < got->height(); ++y) {
      for (int x = 0; x < got->width(); ++x) EXPECT_TRUE(got->pixel(x, y) == whole->pixel(x, y)) << x << "," << y;
    }
  }
}

TEST(CodecLimits, MessagesKeepWordsInCapitals) {
  struct Case {
    const char* format;
    const char* message;
    const char* want;
  } cases[] = {
      {"png", "IDAT: CRC error", "png: IDAT: CRC error"},
      {"png", "IHDR: CRC error", "png: IHDR: CRC error"},
      {"jpeg", "JPEG datastream contains no image", "jpeg: JPEG datastream contains no image"},
      {"jpeg", "Not a JPEG file: starts with 0x00 0x00", "jpeg: not a JPEG file: starts with 0x00 0x00"},
      {"tiff", "Cannot read", "tiff: cannot read"},
      {"gif", "X", "gif: x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tamrix::media::detail::CodecError(c.format, c.message).message(), c.want);
  }
  // The same through the decoders: a JPEG that ends right after its start, and a PNG whose
  // header checksum is wrong.
  EXPECT_EQ(decodeError({0xff, 0xd8, 0xff, 0xd9}), "jpeg: JPEG datastream contains no image");
  auto png = fixture("png-wide.png");
  png[16] = 0, png[17] = 0, png[18] = 0, png[19] = 1;  // 1 pixel wide, checksum now wrong
  EXPECT_EQ(decodeError(png), "png: IHDR: CRC error");
}

}  // namespace
