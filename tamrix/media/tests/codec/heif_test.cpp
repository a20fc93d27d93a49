// The HEIF decoder judged by heif-convert and avifdec on HEIC and AVIF files that heif-enc,
// avifenc and libheif's encoder make (every orientation of the container among them), its
// metadata, and the AVIF encoder judged by avifdec and heif-convert.
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <memory>
#include <string>
#include <vector>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/codec/avif.hpp"
#include "tamrix/media/codec/codec.hpp"
#include "tamrix/media/codec/heif.hpp"
#include "tamrix/media/tests/support/heif_files.hpp"
#include "tamrix/media/tests/support/reference_tools.hpp"

// x265, which libheif's encoder drives for the HEVC files written here, keeps a few of its own
// allocations to the end of the process; LeakSanitizer is told that they are not ours.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT(clang-diagnostic-reserved-identifier)
  return "leak:libx265.so\n";
}

namespace {

using namespace tamrix::media;
using namespace tamrix::media::test;

Context decodeHeif(const Bytes& bytes, detail::PhotoMetadata* meta = nullptr) {
  auto dc = detail::DecodeHeif(bytes, meta);
  EXPECT_TRUE(dc) << dc.error().message();
  return dc ? std::move(*dc) : Context(0, 0);
}

// What a reference decoder ("heif-convert" or "avifdec") makes of a file, as a context.
Context judged(const ToolDir& dir, const std::string& tool, const std::string& file) {
  const std::string png = dir / "judged.png";
  if (!run(tool + " '" + file + "' '" + png + "'")) return Context(0, 0);
  return decodedPng(png);
}

TEST(HeifDecode, AgreesWithHeifConvertAndAvifdec) {
  struct Case {
    const char* name;
    bool alpha;
    std::string encode;  // the command, with SRC and OUT in place
    bool avif;
  } cases[] = {
      {"HEIC", false, "heif-enc -q 80 SRC -o OUT", false},
      {"HEIC with alpha", true, "heif-enc -q 70 SRC -o OUT", false},
      {"HEIC 4:4:4", false, "heif-enc -q 90 -p chroma=444 SRC -o OUT", false},
      {"AVIF by heif-enc", false, "heif-enc -A -q 60 SRC -o OUT", true},
      {"AVIF 4:4:4", false, "avifenc -s 8 --min 10 --max 20 SRC OUT", true},
      {"AVIF 4:2:0 with alpha", true, "avifenc -s 8 -y 420 --min 20 --max 30 SRC OUT", true},
      {"AVIF 10-bit", false, "avifenc -s 8 -d 10 -y 444 --min 5 --max 10 SRC OUT", true},
  };
  ToolDir dir;
  const std::string src = dir / "src.png";
  for (const Case& c : cases) {
    writeFile(src, pngOf(smoothPicture(38, 26, c.alpha)));
    const std::string out = dir / (c.avif ? "out.avif" : "out.heic");
    std::string cmd = c.encode;
    cmd.replace(cmd.find("SRC"), 3, "'" + src + "'");
    cmd.replace(cmd.find("OUT"), 3, "'" + out + "'");
    ASSERT_TRUE(run(cmd)) << c.name;
    const Context ours = decodeHeif(readFile(out));
    EXPECT_EQ(ours.width(), 38) << c.name;
    EXPECT_LE(maxDifference(ours, judged(dir, "heif-convert", out)), 1) << c.name;
    if (c.avif) {
      EXPECT_LE(maxDifference(ours, judged(dir, "avifdec -u nearest", out)), 1) << c.name;
    }
  }
}

// The container's rotation and mirroring are applied as heif-convert applies them, sides
// swapped for the quarter turns, and the metadata says so.
TEST(HeifDecode, AppliesTheContainersOrientation) {
  ToolDir dir;
  const Image img = smoothPicture(32, 18, false);
  for (auto format : {heif_compression_HEVC, heif_compression_AV1}) {
    for (int o = 1; o <= 8; ++o) {
      const Bytes file = EncodeWithLibheif(img, format, heif_orientation(o));
      writeFile(dir / "oriented.heif", file);
      detail::PhotoMetadata meta;
      const Context ours = decodeHeif(file, &meta);
      EXPECT_EQ(ours.width(), o >= 5 ? 18 : 32) << o;
      EXPECT_TRUE(meta.orientedByContainer);
      EXPECT_LE(maxDifference(ours, judged(dir, "heif-convert", dir / "oriented.heif")), 1) << "orientation " << o;
    }
  }
}

// The file's first thumbnail decoded by libheif itself to RGB, as a context.
Context libheifThumbnail(const Bytes& file) {
  std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(), heif_context_free);
  heif_context_read_from_memory_without_copy(ctx.get(), file.data(), file.size(), nullptr);
  heif_image_handle* primary = nullptr;
  heif_context_get_primary_image_handle(ctx.get(), &primary);
  heif_item_id id = 0;
  heif_image_handle* thumb = nullptr;
  heif_image* img = nullptr;
  if (heif_image_handle_get_list_of_thumbnail_IDs(primary, &id, 1) == 1)
    heif_image_handle_get_thumbnail(primary, id, &thumb);
  if (thumb != nullptr) heif_decode_image(thumb, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
  Context dc(0, 0);
  if (img != nullptr) {
    int stride = 0;
    const std::uint8_t* p = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
    Image out(heif_image_get_width(img, heif_channel_interleaved), heif_image_get_height(img, heif_channel_interleaved),
              AlphaMode::Straight);
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) {
        std::copy_n(p + std::ptrdiff_t(y) * stride + std::ptrdiff_t(x) * 3, 3, out.at(x, y));
        out.at(x, y)[3] = 255;
      }
    dc = Context::fromImage(out);
    heif_image_release(img);
  }
  if (thumb != nullptr) heif_image_handle_release(thumb);
  heif_image_handle_release(primary);
  return dc;
}

// Asked for at least a size, the decoder takes the stored thumbnail when it covers it.
TEST(HeifDecode, TakesAThumbnailThatCoversTheAskedSize) {
  ToolDir dir;
  writeFile(dir / "src.png", pngOf(smoothPicture(200, 100, false)));
  ASSERT_TRUE(run("heif-enc -q 80 -t 64 '" + dir / "src.png" + "' -o '" + dir / "t.heic" + "'"));
  const Bytes file = readFile(dir / "t.heic");
  struct Case {
    int minWidth, minHeight, width;
  } cases[] = {{0, 0, 200}, {50, 20, 64}, {64, 32, 64}, {65, 10, 200}, {10, 33, 200}, {64, 0, 200}};
  for (const Case& c : cases) {
    auto dc = detail::DecodeHeif(file, nullptr, c.minWidth, c.minHeight);
    ASSERT_TRUE(dc) << dc.error().message();
    EXPECT_EQ(dc->width(), c.width) << c.minWidth << "x" << c.minHeight;
  }
  detail::PhotoMetadata meta;
  auto thumb = detail::DecodeHeif(file, &meta, 50, 20);
  ASSERT_TRUE(thumb);
  EXPECT_TRUE(meta.orientedByContainer);
  EXPECT_EQ(maxDifference(*thumb, libheifThumbnail(file)), 0);
}

// A JPEG segment: marker, big-endian length, payload.
Bytes segment(std::uint8_t marker, const Bytes& payload) {
  Bytes s(payload.size() + 4);
  s[0] = 0xff;
  s[1] = marker;
  s[2] = std::uint8_t((payload.size() + 2) >> 8);
  s[3] = std::uint8_t(payload.size() + 2);
  std::copy(payload.begin(), payload.end(), s.begin() + 4);
  return s;
}

// heif-enc carries a JPEG's EXIF and ICC profile over; the decoder hands both back whole, the
// EXIF from its TIFF header on.
TEST(HeifDecode, HandsOverExifAndProfile) {
  ToolDir dir;
  const Bytes tiff = {'I', 'I', '*', 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
  Bytes icc(700);
  for (std::size_t i = 0; i < icc.size(); ++i) icc[i] = std::uint8_t(i * 13 + 1);
  Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  Bytes app2 = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
  app2.insert(app2.end(), icc.begin(), icc.end());
  const Bytes plain = writeJpeg(smoothPicture(24, 16, false), false, false);
  Bytes jpeg(plain.begin(), plain.begin() + 2);
  for (const Bytes& s : {segment(0xe1, app1), segment(0xe2, app2)}) jpeg.insert(jpeg.end(), s.begin(), s.end());
  jpeg.insert(jpeg.end(), plain.begin() + 2, plain.end());
  writeFile(dir / "src.jpg", jpeg);
  writeFile(dir / "plain.jpg", plain);
  ASSERT_TRUE(run("heif-enc -q 80 '" + dir / "src.jpg" + "' -o '" + dir / "meta.heic" + "'"));
  ASSERT_TRUE(run("heif-enc -q 80 '" + dir / "plain.jpg" + "' -o '" + dir / "plain.heic" + "'"));
  detail::PhotoMetadata meta;
  (void)decodeHeif(readFile(dir / "meta.heic"), &meta);
  EXPECT_EQ(meta.exif, tiff);
  EXPECT_EQ(meta.icc, icc);
  detail::PhotoMetadata none;
  (void)decodeHeif(readFile(dir / "plain.heic"), &none);
  EXPECT_TRUE(none.exif.empty());
  EXPECT_TRUE(none.icc.empty());  // heif-enc describes these colours by code points (nclx)
}

TEST(HeifDecode, DamagedAndForeignFilesFail) {
  ToolDir dir;
  writeFile(dir / "src.png", pngOf(picture(40, 30, false)));
  ASSERT_TRUE(run("heif-enc -q 50 '" + dir / "src.png" + "' -o '" + dir / "x.heic" + "'"));
  const Bytes whole = readFile(dir / "x.heic");
  EXPECT_TRUE(detail::IsHeif(whole));
  for (std::size_t cut : {std::size_t(20), std::size_t(100), whole.size() / 2, whole.size() - 10}) {
    auto r = detail::DecodeHeif(Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut)), nullptr);
    ASSERT_FALSE(r) << cut;
    EXPECT_EQ(r.error().code(), tamrix::ErrorCode::kCorrupt) << cut << ": " << r.error().message();
    EXPECT_FALSE(r.error().message().empty());
  }
  auto foreign = detail::DecodeHeif(pngOf(picture(4, 4, false)), nullptr);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().message(), "image: unknown format");
  // The existing entries still refuse HEIF.
  auto r = Decode(whole);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "decode image failed: image: unknown format");
}

TEST(AvifEncode, ReferenceDecodersReadWhatWeWriteAndAlphaIsKept) {
  ToolDir dir;
  for (bool alpha : {false, true}) {
    const Image src = smoothPicture(41, 27, alpha);
    auto bytes = Encode(Wrap(src), ImageFormat::kAvif, 80);
    ASSERT_TRUE(bytes) << bytes.error().message();
    writeFile(dir / "ours.avif", *bytes);
    const Context byAvifdec = judged(dir, "avifdec -u nearest", dir / "ours.avif");
    const Context ours = decodeHeif(*bytes);
    EXPECT_LE(maxDifference(ours, byAvifdec), 1) << alpha;
    EXPECT_LE(maxDifference(ours, judged(dir, "heif-convert", dir / "ours.avif")), 1) << alpha;
    // 4:2:0 blurs the picture's hard blue edge; avifenc at the same quantizer gives the same.
    EXPECT_GT(psnr(src, byAvifdec), 25.0) << alpha;
    int alphaOff = 0;
    for (int y = 0; y < src.height; ++y)
      for (int x = 0; x < src.width; ++x)
        alphaOff = std::max(alphaOff, std::abs(byAvifdec.pixel(x, y).a - src.at(x, y)[3]));
    EXPECT_EQ(alphaOff, 0) << alpha;
  }
}

TEST(AvifEncode, QualityTradesSizeForFidelity) {
  const Image src = smoothPicture(64, 48, false);
  auto low = Encode(Wrap(src), ImageFormat::kAvif, 10);
  auto high = Encode(Wrap(src), ImageFormat::kAvif, 95);
  auto byDefault = Encode(Wrap(src), ImageFormat::kAvif);
  auto at60 = Encode(Wrap(src), ImageFormat::kAvif, 60);
  ASSERT_TRUE(low && high && byDefault && at60);
  EXPECT_LT(low->size(), high->size());
  EXPECT_LT(psnr(src, decodeHeif(*low)), psnr(src, decodeHeif(*high)));
  EXPECT_EQ(*byDefault, *at60);
  EXPECT_EQ(detail::AvifQuantizer(100), 0);
  EXPECT_EQ(detail::AvifQuantizer(0), 63);
  EXPECT_EQ(detail::AvifQuantizer(150), 0);
  auto empty = Encode(New(0, 0), ImageFormat::kAvif);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "avif: invalid image size 0x0");
  EXPECT_EQ(empty.error().code(), tamrix::ErrorCode::kInvalidArgument);
}

}  // namespace
