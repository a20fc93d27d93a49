// The photo path judged by outside tools on the set scripts/make-photo-set makes: ImageMagick's
// -auto-orient (vips autorot for PNG) for every EXIF orientation in JPEG, PNG and TIFF, and lcms2's own tificc and
// jpgicc for the conversion of every RGB profile of colord-data to sRGB (CIEDE2000 against
// their output: mean at most 1, 99th percentile at most 2).
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "tamrix/file/file.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/photo.hpp"
#include "tamrix/media/tests/support/command.hpp"

namespace tamrix::media {
namespace {

namespace fs = std::filesystem;

class PhotoJudge : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/tamrix-photo-set-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const auto [out, status] =
        test::RunCommand(std::string(TAMRIX_SOURCE_DIR) + "/scripts/make-photo-set " + dir_ + " 2>&1");
    ASSERT_EQ(status, 0) << out;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static std::string dir_;
};
std::string PhotoJudge::dir_;

// Straight RGBA bytes of a canvas.
std::vector<std::uint8_t> rgba(const Canvas& c) { return c.dc.toImage(AlphaMode::Straight).pix; }

struct Rgb {
  int r, g, b;
};
Rgb at(const Canvas& c, int x, int y) {
  const Color p = c.dc.pixel(x, y);
  return {p.r, p.g, p.b};
}

TEST_F(PhotoJudge, EveryOrientationComesOutUprightAsImageMagickTurnsIt) {
  for (const std::string ext : {"jpg", "png", "tif"}) {
    for (int n = 1; n <= 8; ++n) {
      const std::string path = fmt::format("{}/orient/{}-{}.{}", dir_, ext, n, ext);
      SCOPED_TRACE(path);
      auto p = OpenPhoto(path);
      ASSERT_TRUE(p.has_value()) << p.error().message();
      EXPECT_EQ(p->Orientation, n);
      ASSERT_EQ(p->Picture.Width(), 60);
      ASSERT_EQ(p->Picture.Height(), 40);
      EXPECT_EQ(p->OriginalWidth, 60);
      // The marker: red block at the top left, blue at the bottom right, white elsewhere.
      const Rgb red = at(p->Picture, 4, 3), blue = at(p->Picture, 56, 36), white = at(p->Picture, 56, 3);
      EXPECT_TRUE(red.r > 200 && red.g < 60 && red.b < 60) << red.r << "," << red.g << "," << red.b;
      EXPECT_TRUE(blue.b > 200 && blue.r < 60 && blue.g < 60) << blue.r << "," << blue.g << "," << blue.b;
      EXPECT_TRUE(white.r > 200 && white.g > 200 && white.b > 200);

      // ImageMagick reads no orientation from PNG; vips does.
      const std::string judgeCmd = ext == "png" ? fmt::format("vips autorot '{}' {}/judge.png && cat {}/judge.png",
                                                              path, dir_, dir_)
                                                : fmt::format("convert '{}' -auto-orient PNG32:-", path);
      const auto [png, status] = test::RunCommand(judgeCmd + " 2>/dev/null");
      ASSERT_EQ(status, 0);
      auto judge = Decode(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
      ASSERT_TRUE(judge.has_value());
      const auto a = rgba(p->Picture), b = rgba(*judge);
      ASSERT_EQ(a.size(), b.size());
      int worst = 0;
      for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
      EXPECT_LE(worst, ext == "jpg" ? 12 : 0);
    }
  }
}

// CIEDE2000 between two sRGB pictures of the same size: the mean and the 99th percentile.
struct DeltaE {
  double mean, p99;
};
DeltaE deltaE(const Canvas& a, const Canvas& b) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGBA_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  const auto pa = rgba(a), pb = rgba(b);
  const std::size_t n = pa.size() / 4;
  std::vector<cmsCIELab> la(n), lb(n);
  cmsDoTransform(t, pa.data(), la.data(), cmsUInt32Number(n));
  cmsDoTransform(t, pb.data(), lb.data(), cmsUInt32Number(n));
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  std::vector<double> d(n);
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += d[i] = cmsCIE2000DeltaE(&la[i], &lb[i], 1, 1, 1);
  std::sort(d.begin(), d.end());
  return {sum / double(n), d[std::min(n - 1, n * 99 / 100)]};
}

TEST_F(PhotoJudge, EveryProfileConvertsToSrgbAsLcmsToolsDo) {
  int profiles = 0;
  for (const auto& entry : fs::directory_iterator(dir_ + "/colour")) {
    const std::string path = entry.path().string();
    if (!path.ends_with(".srgb.tif")) continue;
    const std::string base = path.substr(0, path.size() - std::string(".srgb.tif").size());
    ++profiles;
    // Each source against the judge made from its own pixels: tificc for TIFF (and the PNG of
    // the same pixels), jpgicc for the JPEG.
    for (const auto& [source, judge] :
         {std::pair{base + ".tif", base + ".srgb.tif"}, std::pair{base + ".png", base + ".srgb.tif"},
          std::pair{base + ".jpg", base + ".srgb.jpg"}}) {
      SCOPED_TRACE(source);
      auto ours = OpenPhoto(source);
      ASSERT_TRUE(ours.has_value()) << ours.error().message();
      EXPECT_FALSE(ours->Profile.empty());
      auto theirs = Load(judge);
      ASSERT_TRUE(theirs.has_value()) << theirs.error().message();
      ASSERT_EQ(ours->Picture.Width(), theirs->Width());
      ASSERT_EQ(ours->Picture.Height(), theirs->Height());
      const DeltaE e = deltaE(ours->Picture, *theirs);
      EXPECT_LE(e.mean, 1.0);
      EXPECT_LE(e.p99, 2.0);
      std::printf("%-40s mean %.3f p99 %.3f  %s\n", fs::path(source).filename().c_str(), e.mean, e.p99,
                  ours->Profile.c_str());
    }
  }
  EXPECT_GE(profiles, 20);
}

// A CMYK printer profile of our own making (no Debian package ships one): CMYK to Lab through a
// table sampled from the naive conversion of each ink amount to sRGB, made darker by a gamma so
// that it differs from the conversion used without a profile.
int sampleCmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void* toLab) {
  const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
  const double rgb[3] = {std::pow((1 - c) * (1 - k), 1.8), std::pow((1 - m) * (1 - k), 1.8),
                         std::pow((1 - y) * (1 - k), 1.8)};
  cmsCIELab lab;
  cmsDoTransform(toLab, rgb, &lab, 1);
  cmsFloat2LabEncoded(out, &lab);
  return 1;
}

std::vector<std::uint8_t> cmykProfile() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 2.1);
  cmsSetDeviceClass(p, cmsSigOutputClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  cmsStageSampleCLut16bit(clut, sampleCmyk, toLab, 0);
  cmsPipelineInsertStage(lut, cmsAT_END, clut);
  cmsWriteTag(p, cmsSigAToB0Tag, lut);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsMLU* desc = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(desc, "en", "US", "Test CMYK");
  cmsWriteTag(p, cmsSigProfileDescriptionTag, desc);
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  std::vector<std::uint8_t> bytes(n);
  cmsSaveProfileToMem(p, bytes.data(), &n);
  cmsMLUfree(desc);
  cmsPipelineFree(lut);
  cmsCloseProfile(p);
  cmsDeleteTransform(toLab);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  return bytes;
}

TEST_F(PhotoJudge, CmykJpegsAndTiffsConvertThroughTheirProfileAsLcmsToolsDo) {
  const std::string icc = dir_ + "/cmyk.icc";
  const auto bytes = cmykProfile();
  {
    auto f = file::Create(icc);
    ASSERT_TRUE(f.has_value());
    ASSERT_TRUE(f->Write(bytes).has_value());
    ASSERT_TRUE(f->Close().has_value());
  }
  // ImageMagick writes CMYK JPEGs the Adobe way (inverted samples and an APP14 marker) and CMYK
  // TIFFs plainly; jpgicc and tificc judge each through the embedded profile.
  // (16-bit samples, as ImageMagick keeps them from a 16-bit source, and 8-bit ones).
  for (const auto& [name, make, judge] : {std::tuple{"cmyk.jpg", "-quality 100 -sampling-factor 1x1", "jpgicc -q100"},
                                          std::tuple{"cmyk16.tif", "-compress lzw", "tificc"},
                                          std::tuple{"cmyk8.tif", "-depth 8 -compress none", "tificc"}}) {
    SCOPED_TRACE(name);
    const std::string src = fmt::format("{}/{}", dir_, name), ref = fmt::format("{}/srgb-{}", dir_, name);
    const auto [out, status] = test::RunCommand(
        fmt::format("(convert {0}/colour/source.tif -colorspace CMYK {1} {2} && exiftool -q -overwrite_original "
                    "'-ICC_Profile<={3}' {2} && {4} {2} {5}) 2>&1",
                    dir_, make, src, icc, judge, ref));
    ASSERT_EQ(status, 0) << out;
    auto ours = OpenPhoto(src);
    ASSERT_TRUE(ours.has_value()) << ours.error().message();
    EXPECT_EQ(ours->Profile, "Test CMYK");
    auto theirs = Load(ref);
    ASSERT_TRUE(theirs.has_value());
    const DeltaE e = deltaE(ours->Picture, *theirs);
    EXPECT_LE(e.mean, 1.0);
    EXPECT_LE(e.p99, 2.0);
    std::printf("%s mean %.3f p99 %.3f\n", name, e.mean, e.p99);
    // Without its profile the file decodes as Decode decodes it, far from the profile's colours.
    PhotoOptions keep;
    keep.ToSrgb = false;
    auto asStored = OpenPhoto(src, keep);
    auto plain = Load(src);
    ASSERT_TRUE(asStored.has_value() && plain.has_value());
    EXPECT_EQ(rgba(asStored->Picture), rgba(*plain));
    EXPECT_GT(deltaE(asStored->Picture, *theirs).mean, 5.0);
  }
}

TEST_F(PhotoJudge, ProfilesAreNamedInEnglishAndLeftAloneWhenNotAsked) {
  auto p = OpenPhoto(dir_ + "/colour/AdobeRGB1998.jpg");
  ASSERT_TRUE(p.has_value()) << p.error().message();
  EXPECT_NE(p->Profile.find("Adobe RGB (1998)"), std::string::npos) << p->Profile;
  PhotoOptions keep;
  keep.ToSrgb = false;
  auto asStored = OpenPhoto(dir_ + "/colour/AdobeRGB1998.jpg", keep);
  auto plain = Load(dir_ + "/colour/AdobeRGB1998.jpg");
  ASSERT_TRUE(asStored.has_value() && plain.has_value());
  EXPECT_EQ(rgba(asStored->Picture), rgba(*plain));
  EXPECT_EQ(asStored->Profile, p->Profile);
}

}  // namespace
}  // namespace tamrix::media
