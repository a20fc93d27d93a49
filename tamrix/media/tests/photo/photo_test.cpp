// DecodePhoto, EncodePhoto and Thumbnail on pictures made here: shrinking JPEGs while decoding,
// the formats mask, errors of the metadata the options ask to apply, and the sRGB profile of
// the output.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/photo.hpp"
#include "tamrix/media/photo/icc.hpp"
#include "tamrix/media/tests/support/command.hpp"
#include "tamrix/media/thumbnail.hpp"

namespace tamrix::media {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A flat picture at quality 90, so later checks can expect nearly the same colour at every pixel.
// A failed encode is recorded without stopping the test, and the caller then gets empty bytes.
Bytes jpegOf(int w, int h) {
  Canvas c = New(w, h, "#3080c0");
  auto bytes = Encode(c, ImageFormat::kJpeg, 90);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? *bytes : Bytes{};
}

// `jpeg` with one APP segment (marker, payload) right after its start.
Bytes withSegment(Bytes jpeg, std::uint8_t marker, const Bytes& payload) {
  // A JPEG segment's length is big-endian and counts its own two bytes but not the marker: a
  // payload of 300 bytes gives 302, written as 0x01 0x2E. The payload may therefore hold at most
  // 65533 bytes.
  Bytes seg{0xFF, marker, std::uint8_t((payload.size() + 2) >> 8), std::uint8_t(payload.size() + 2)};
  seg.insert(seg.end(), payload.begin(), payload.end());
  // Offset 2 is just past the start-of-image marker (FF D8), which has to stay first; `jpeg` must
  // hold at least those two bytes.
  jpeg.insert(jpeg.begin() + 2, seg.begin(), seg.end());
  return jpeg;
}

// A side of 0 leaves that side free, and 0 x 0 asks for no shrinking at all.
PhotoOptions shrinkTo(int w, int h, bool cover) {
  PhotoOptions o;
  o.ShrinkTo = {w, h, cover};
  return o;
}

TEST(DecodePhoto, ShrinksJpegsWhileDecodingToNoLessThanTwiceTheTarget) {
  const Bytes big = jpegOf(4000, 3000);
  struct Case {
    int w, h;
    bool cover;
    int decodedW, decodedH;
  };
  // The 1000 x 1000 box holds 1000 x 750, and twice that is exactly 2000 x 1500, so equality is
  // enough for half size. A height of 90 means 120 x 90: 1/16 would still leave 250 x 188 against
  // the 240 x 180 needed, yet 1/8 is expected, the strongest reduction.
  const Case cases[] = {
      {320, 180, false, 500, 375},    // fits 240 x 180: 1/8 keeps 500 >= 480, 375 >= 360
      {320, 180, true, 1000, 750},    // covers 320 x 240: 1/8 would give 500 < 640
      {1000, 1000, false, 2000, 1500}, {2000, 0, false, 4000, 3000},   // twice 2000 is the whole width
      {0, 90, false, 500, 375},        {0, 0, false, 4000, 3000},      // no target: full size
      {8000, 6000, true, 4000, 3000}, // larger than the picture
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.cover ? " cover" : ""));
    auto p = DecodePhoto(big, shrinkTo(c.w, c.h, c.cover));
    ASSERT_TRUE(p.has_value()) << p.error().message();
    EXPECT_EQ(p->Picture.Width(), c.decodedW);
    EXPECT_EQ(p->Picture.Height(), c.decodedH);
    // The original size is that of the file, whatever reduction the decoder chose.
    EXPECT_EQ(p->OriginalWidth, 4000);
    EXPECT_EQ(p->OriginalHeight, 3000);
    EXPECT_EQ(p->Format, PhotoFormat::kJpeg);
  }
}

TEST(DecodePhoto, WithoutMetadataGivesDecodesPixelsAndRefusesFormatsLeftOut) {
  const Bytes small = jpegOf(40, 30);
  auto p = DecodePhoto(small);
  auto d = Decode(small);
  ASSERT_TRUE(p.has_value() && d.has_value());
  EXPECT_EQ(p->Picture.dc.toImage(AlphaMode::Straight).pix, d->dc.toImage(AlphaMode::Straight).pix);
  // 1 is EXIF's value for an upright picture, expected here for a JPEG that was given no EXIF
  // segment.
  EXPECT_EQ(p->Orientation, 1);
  EXPECT_EQ(p->Profile, "");

  PhotoOptions pngOnly;
  // Formats is a bit mask. With just the PNG bit set, a sound JPEG is refused as if its format
  // were not recognised.
  pngOnly.Formats = unsigned(PhotoFormat::kPng);
  auto refused = DecodePhoto(small, pngOnly);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "decode image failed: image: unknown format");
  EXPECT_EQ(refused.error().code(), ErrorCode::kUnsupported);
}

TEST(DecodePhoto, FailsOnMetadataItMustApplyAndPassesOverMetadataItNeedNot) {
  const Bytes small = jpegOf(40, 30);
  Bytes junkProfile(300, 0x55);
  // The length is given because the text holds a NUL, at which the plain constructor would stop.
  // The 14 bytes are the ICC marker's name, its NUL, and chunk 1 of 1; the header is thus valid
  // and the 286 bytes of 0x55 after it are what fails as a profile.
  const std::string id("ICC_PROFILE\0\1\1", 14);
  std::copy(id.begin(), id.end(), junkProfile.begin());
  // Valid up to the last four bytes: the EXIF name, then a little-endian TIFF header whose
  // directory offset is 0x7FFFFFFF, or 2147483647, far outside these 8 bytes of TIFF data.
  const Bytes badExif{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F};
  struct Case {
    const char* name;
    Bytes data;
    bool orient, toSrgb;
    const char* error;  // nullptr: decodes
    // Compared just for the rows with an error; the rows that decode carry kUnknown as a filler.
    ErrorCode code;
  };
  // 0xE2 is APP2, where ICC profiles live, and 0xE1 is APP1, where EXIF lives. Each damaged block
  // appears twice, with the option that needs it on and then off, while the other option stays on.
  const Case cases[] = {
      {"damaged profile", withSegment(small, 0xE2, junkProfile), true, true,
       "decode image failed: icc: invalid profile", ErrorCode::kCorrupt},
      {"damaged profile, colour left alone", withSegment(small, 0xE2, junkProfile), true, false, nullptr,
       ErrorCode::kUnknown},
      {"damaged EXIF", withSegment(small, 0xE1, badExif), true, true,
       "decode image failed: exif: directory offset 2147483647 outside the data", ErrorCode::kCorrupt},
      {"damaged EXIF, not turned", withSegment(small, 0xE1, badExif), false, true, nullptr, ErrorCode::kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhotoOptions o;
    o.Orient = c.orient;
    o.ToSrgb = c.toSrgb;
    auto p = DecodePhoto(c.data, o);
    if (c.error == nullptr) {
      EXPECT_TRUE(p.has_value()) << p.error().message();
    } else {
      ASSERT_FALSE(p.has_value());
      EXPECT_EQ(p.error().message(), c.error);
      EXPECT_EQ(p.error().code(), c.code);
    }
  }
}

TEST(EncodePhoto, KeepsEncodesBytesUnlessAskedToCarryTheSrgbProfile) {
  Canvas c = New(64, 48, "#c04020");
  for (const ImageFormat f : {ImageFormat::kJpeg, ImageFormat::kPng}) {
    SCOPED_TRACE(f == ImageFormat::kJpeg ? "jpeg" : "png");
    PhotoEncodeOptions o;
    o.Format = f;
    auto plain = EncodePhoto(c, o);
    auto reference = Encode(c, f);
    ASSERT_TRUE(plain.has_value() && reference.has_value());
    // Equal bytes also tie the default quality of the two encoders together.
    EXPECT_EQ(*plain, *reference);

    o.EmbedSrgb = true;
    auto tagged = EncodePhoto(c, o);
    ASSERT_TRUE(tagged.has_value());
    auto back = DecodePhoto(*tagged);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(back->Profile, "sRGB built-in");
    auto untagged = Decode(*reference);
    ASSERT_TRUE(untagged.has_value());
    // Compared with the decoded untagged file rather than the canvas, so JPEG loss is the same on
    // both sides and any difference comes from the profile.
    EXPECT_EQ(back->Picture.dc.toImage(AlphaMode::Straight).pix, untagged->dc.toImage(AlphaMode::Straight).pix);

    // exiftool reads the profile we wrote; pngcheck finds the PNG sound.
    char name[] = "/tmp/tamrix-photo-XXXXXX";
    // mkstemp writes the final name over the X's, so `name` must be a writable array and not a
    // string literal.
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, tagged->data(), tagged->size()), ssize_t(tagged->size()));
    ::close(fd);
    const auto [desc, status] = test::RunCommand(std::string("exiftool -s3 -ProfileDescription ") + name);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(desc, "sRGB built-in\n");
    if (f == ImageFormat::kPng) {
      // `ok` is the exit status, so 0 means success; stderr is joined to the output so that a
      // failure shows pngcheck's complaint.
      const auto [out, ok] = test::RunCommand(std::string("pngcheck ") + name + " 2>&1");
      EXPECT_EQ(ok, 0) << out;
    }
    ::unlink(name);
  }
}

TEST(Thumbnail, FitsInsideOrCoversTheBox) {
  const Bytes big = jpegOf(4000, 3000);
  struct Case {
    int w, h;
    ThumbnailFit fit;
    int outW, outH;
  };
  // For 320 x 180 the height decides: 180 / 3000 = 0.06, giving 240 x 180 inside, while covering
  // crops 320 x 240 to the exact box. In a 1 x 1 box the height would be 0.75 and must not become
  // 0. The last row enlarges by 1.5.
  const Case cases[] = {
      {320, 180, ThumbnailFit::kInside, 240, 180}, {320, 180, ThumbnailFit::kCover, 320, 180},
      {320, 0, ThumbnailFit::kInside, 320, 240},   {0, 30, ThumbnailFit::kInside, 40, 30},
      {1, 1, ThumbnailFit::kInside, 1, 1},         {6000, 6000, ThumbnailFit::kInside, 6000, 4500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    ThumbnailOptions o;
    o.Width = c.w;
    o.Height = c.h;
    o.Fit = c.fit;
    // PNG is lossless, so the colour check below sees the loss of the source JPEG and the resizing
    // but none from the output.
    o.Format = ImageFormat::kPng;
    auto t = Thumbnail(std::span<const std::uint8_t>(big), o);
    ASSERT_TRUE(t.has_value()) << t.error().message();
    EXPECT_EQ(t->Width, c.outW);
    EXPECT_EQ(t->Height, c.outH);
    auto back = Decode(t->Bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->Width(), c.outW);
    EXPECT_EQ(back->Height(), c.outH);
    // The flat colour survives the shrinking and resampling.
    const Color px = back->dc.pixel(c.outW / 2, c.outH / 2);
    EXPECT_NEAR(px.r, 0x30, 3);
    EXPECT_NEAR(px.b, 0xc0, 3);
  }
}

TEST(Thumbnail, RefusesABoxWithoutASizeOrBeyondThePixelLimit) {
  const Bytes small = jpegOf(40, 30);
  // No side at all, a negative side despite a usable height, and a cover box with one side free:
  // covering needs both.
  for (const auto& [w, h, fit] : {std::tuple{0, 0, ThumbnailFit::kInside}, std::tuple{-5, 10, ThumbnailFit::kInside},
                                  std::tuple{100, 0, ThumbnailFit::kCover}}) {
    ThumbnailOptions o;
    o.Width = w;
    o.Height = h;
    o.Fit = fit;
    auto t = Thumbnail(std::span<const std::uint8_t>(small), o);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().code(), ErrorCode::kInvalidArgument);
  }
  ThumbnailOptions huge;
  // Each side is within the limit but the area is not: 40 x 30 scaled to a width of 32767 is 24575
  // high, about 805 million pixels.
  huge.Width = huge.Height = Context::kMaxSide;
  auto enlarged = Thumbnail(std::span<const std::uint8_t>(small), huge);
  ASSERT_FALSE(enlarged.has_value());
  EXPECT_EQ(enlarged.error().code(), ErrorCode::kTooLarge);
  EXPECT_EQ(enlarged.error().message(), "thumbnail: 32767x24575 is above the limit of 134217728 pixels");
  ThumbnailOptions o;
  // One side makes the box valid, so the error can come from the missing file.
  o.Width = 10;
  auto missing = Thumbnail(std::string_view("/nonexistent/photo.jpg"), o);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "file not found: /nonexistent/photo.jpg");
}

}  // namespace
}  // namespace tamrix::media
