// The photo path on WebP, AVIF, HEIC and BigTIFF: EXIF orientation applied to WebP and BigTIFF, the HEIF container's
// own rotation applied once (its EXIF orientation only reported), the format told apart by its
// brands, the formats mask, and WebP shrunk while decoding.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tamrix/file/file.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/photo.hpp"
#include "tamrix/media/tests/support/command.hpp"
#include "tamrix/media/tests/support/heif_files.hpp"
#include "tamrix/media/tests/support/paint.hpp"

// x265, which libheif's encoder drives for the HEVC files written here, keeps a few of its own
// allocations to the end of the process; LeakSanitizer is told that they are not ours.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT(clang-diagnostic-reserved-identifier)
  return "leak:libx265.so\n";
}

namespace tamrix::media {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// 96 x 64, grey with a red quarter at the stored top left.
Canvas marker() {
  return test::paint(96, 64, [](int x, int y) {
    return x < 48 && y < 32 ? Color{220, 20, 20, 255} : Color{90, 90, 90, 255};
  });
}

// Where the red quarter ends up in the upright picture for each EXIF orientation (1..8): 0 top
// left, 1 top right, 2 bottom right, 3 bottom left; 5..8 also swap the sides.
constexpr int kRedCorner[9] = {-1, 0, 1, 2, 3, 0, 1, 2, 3};

int redCorner(const Canvas& c) {
  const PixelView px = c.dc.pixels();
  const int w = px.width(), h = px.height();
  const int xs[4] = {w / 4, 3 * w / 4, 3 * w / 4, w / 4}, ys[4] = {h / 4, h / 4, 3 * h / 4, 3 * h / 4};
  for (int corner = 0; corner < 4; ++corner) {
    if (px.row(ys[corner])[std::size_t(xs[corner]) * 4 + Context::kR] > 180) return corner;
  }
  return -1;
}

class PhotoFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fmt::format("tamrix-photo-formats-{}", ::getpid());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  Bytes readBack(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void write(const fs::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  fs::path dir_;
};

TEST_F(PhotoFormats, WebPIsTurnedUprightFromItsExifOrientation) {
  auto webp = Encode(marker(), ImageFormat::kWebP, 95);
  ASSERT_TRUE(webp);
  for (int o = 1; o <= 8; ++o) {
    const fs::path f = dir_ / fmt::format("o{}.webp", o);
    write(f, *webp);
    const auto [out, status] =
        test::RunCommand(fmt::format("exiftool -q -n -overwrite_original -Orientation={} {}", o, f.string()));
    ASSERT_EQ(status, 0) << out;
    auto p = DecodePhoto(readBack(f));
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(p->Format, PhotoFormat::kWebp);
    EXPECT_EQ(p->Orientation, o);
    EXPECT_EQ(redCorner(p->Picture), kRedCorner[o]) << "orientation " << o;
    EXPECT_EQ(p->Picture.Width(), o >= 5 ? 64 : 96) << "orientation " << o;
  }
}

// A TIFF-form EXIF block holding only an orientation.
Bytes exifWithOrientation(int o) {
  return {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, std::uint8_t(o), 0, 0, 0, 0, 0, 0, 0};
}

// A HEIC or AVIF file of the marker, its container turned by `o` (irot/imir) and its EXIF
// block saying `o` too, as cameras write both.
Bytes heifOf(heif_compression_format format, int o, int thumbnail = 0) {
  Image img(96, 64, AlphaMode::Straight);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 96; ++x) {
      const bool red = x < 48 && y < 32;
      std::uint8_t* px = img.at(x, y);
      px[0] = red ? 220 : 90, px[1] = red ? 20 : 90, px[2] = red ? 20 : 90, px[3] = 255;
    }
  }
  return test::EncodeWithLibheif(img, format, heif_orientation(o), exifWithOrientation(o), thumbnail);
}

TEST_F(PhotoFormats, HeifContainerTurnsThePictureOnceAndItsExifIsOnlyReported) {
  struct Case {
    heif_compression_format compression;
    PhotoFormat format;
  };
  for (const Case c :
       {Case{heif_compression_HEVC, PhotoFormat::kHeic}, Case{heif_compression_AV1, PhotoFormat::kAvif}}) {
    for (int o = 1; o <= 8; ++o) {
      auto p = DecodePhoto(heifOf(c.compression, o));
      ASSERT_TRUE(p) << p.error().message();
      EXPECT_EQ(p->Format, c.format);
      EXPECT_EQ(p->Orientation, o);
      EXPECT_EQ(redCorner(p->Picture), kRedCorner[o]) << "orientation " << o;
      EXPECT_EQ(p->Picture.Width(), o >= 5 ? 64 : 96) << "orientation " << o;
    }
  }
}

// Asked to shrink, a HEIC or AVIF decodes from its stored thumbnail (48 pixels across the
// marker's 96) when that is at least twice the size asked for, turned as the primary image is;
// otherwise whole. The original size is the primary image's either way.
TEST_F(PhotoFormats, HeifShrinksFromAThumbnailTwiceTheSizeAskedFor) {
  struct Case {
    ShrinkHint hint;
    int width;  // of the picture the right way up (o = 1)
  } cases[] = {{{0, 0, false}, 96},  {{24, 0, false}, 48}, {{0, 16, false}, 48},
               {{25, 0, false}, 96}, {{24, 24, true}, 96}, {{12, 8, true}, 48}};
  for (const auto format : {heif_compression_HEVC, heif_compression_AV1}) {
    for (int o : {1, 3, 6, 7}) {
      const Bytes file = heifOf(format, o, 48);
      for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} orientation {} hint {}x{}{}", int(format), o, c.hint.Width, c.hint.Height,
                                 c.hint.Cover ? " cover" : ""));
        PhotoOptions options;
        options.ShrinkTo = o >= 5 ? ShrinkHint{c.hint.Height, c.hint.Width, c.hint.Cover} : c.hint;
        auto p = DecodePhoto(file, options);
        ASSERT_TRUE(p) << p.error().message();
        EXPECT_EQ(p->Picture.Width(), o >= 5 ? c.width * 2 / 3 : c.width);
        EXPECT_EQ(redCorner(p->Picture), kRedCorner[o]);
        EXPECT_EQ(p->OriginalWidth, o >= 5 ? 64 : 96);
        EXPECT_EQ(p->OriginalHeight, o >= 5 ? 96 : 64);
      }
      // The thumbnail turned otherwise than the primary image (its own irot, the second in the
      // file, a quarter turn further) is passed over.
      if (o == 1) continue;
      Bytes turned = file;
      const std::string_view bytes(reinterpret_cast<const char*>(turned.data()), turned.size());
      const std::size_t second = bytes.find("irot", bytes.find("irot") + 4);
      ASSERT_NE(second, std::string_view::npos);
      turned[second + 4] = std::uint8_t((turned[second + 4] + 1) & 3);
      PhotoOptions options;
      options.ShrinkTo = {24, 24, false};
      auto p = DecodePhoto(turned, options);
      ASSERT_TRUE(p) << p.error().message();
      EXPECT_EQ(p->Picture.Width(), o >= 5 ? 64 : 96) << o;
      EXPECT_EQ(redCorner(p->Picture), kRedCorner[o]) << o;
    }
  }
}

// A BigTIFF (tiffcp -8) of the marker, turned by its orientation tag; Load keeps refusing it.
TEST_F(PhotoFormats, BigTiffIsReadWithItsOrientationTag) {
  ASSERT_TRUE(Save(marker(), (dir_ / "m.png").string()));
  for (int o : {1, 6, 7}) {
    const std::string big = (dir_ / fmt::format("big{}.tif", o)).string();
    const auto [out, status] = test::RunCommand(
        fmt::format("cd {} && convert m.png -alpha off classic.tif && tiffset -s 274 {} classic.tif && "
                    "tiffcp -8 classic.tif {} 2>&1",
                    dir_.string(), o, big));
    ASSERT_EQ(status, 0) << out;
    const Bytes data = readBack(big);
    ASSERT_TRUE(data.size() > 4 && data[2] == 43) << "not a BigTIFF";
    auto p = DecodePhoto(data);
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(p->Format, PhotoFormat::kTiff);
    EXPECT_EQ(p->Orientation, o);
    EXPECT_EQ(redCorner(p->Picture), kRedCorner[o]) << "orientation " << o;
    auto loaded = Decode(data);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(), "decode image failed: image: unknown format");
  }
}

TEST_F(PhotoFormats, TheFormatsMaskLeavesNewFormatsOut) {
  auto webp = Encode(marker(), ImageFormat::kWebP, 80);
  auto avif = Encode(marker(), ImageFormat::kAvif, 60);
  ASSERT_TRUE(webp && avif);
  PhotoOptions classic;
  classic.Formats = PhotoFormat::kPng | PhotoFormat::kJpeg;
  for (const Bytes* b : {&*webp, &*avif}) {
    auto refused = DecodePhoto(*b, classic);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "decode image failed: image: unknown format");
    EXPECT_EQ(refused.error().code(), ErrorCode::kUnsupported);
  }
  EXPECT_EQ(DecodePhoto(*avif)->Format, PhotoFormat::kAvif);
  // Load and Decode stay with their five formats.
  EXPECT_FALSE(Decode(*webp));
  EXPECT_FALSE(Decode(*avif));
}

TEST_F(PhotoFormats, WebPIsShrunkWhileDecodingToNoLessThanTwiceTheTarget) {
  auto webp = Encode(test::paint(1600, 1200,
                                 [](int x, int y) {
                                   return Color{std::uint8_t(x), std::uint8_t(y), 128, 255};
                                 }),
                     ImageFormat::kWebP, 80);
  ASSERT_TRUE(webp);
  PhotoOptions small;
  small.ShrinkTo = {.Width = 200, .Height = 150, .Cover = false};
  auto p = DecodePhoto(*webp, small);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->Picture.Width(), 400);
  EXPECT_EQ(p->Picture.Height(), 300);
  EXPECT_EQ(p->OriginalWidth, 1600);
  EXPECT_EQ(p->OriginalHeight, 1200);
}

}  // namespace
}  // namespace tamrix::media
