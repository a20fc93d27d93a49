// Recognising WebP and HEIF files, and their decoders on crafted files (scripts/
// make-hostile-images): declared sizes refused from the header, chunk and box lengths beyond
// the file, each failing with its message and code while the decoding process grows by less
// than 64 MiB.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/codec/heif.hpp"
#include "tamrix/media/codec/heif_streams.hpp"
#include "tamrix/media/codec/webp.hpp"
#include "tamrix/media/tests/support/image_files.hpp"

namespace {

using tamrix::ErrorCode;
using tamrix::media::test::Bytes;
using tamrix::media::test::readFile;

const std::string kFixtures = std::string(TAMRIX_TEST_DATA_DIR) + "/hostile/";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

struct Outcome {
  std::string message;
  int code = -1;
  long grownKiB = 0;  // the peak resident size of the decoding child above the parent's
};

long residentKiB() {
  long pages = 0, resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f != nullptr) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Decodes in a child process and reports its error and how far its resident size grew.
Outcome decodeInChild(const Bytes& bytes, bool heif) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const long before = residentKiB();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    auto r = heif ? tamrix::media::detail::DecodeHeif(bytes, nullptr)
                  : tamrix::media::detail::DecodeWebP(bytes, nullptr);
    const std::string text = r ? std::string("-1 decoded")
                               : std::to_string(int(r.error().code())) + " " + r.error().message();
    if (::write(fds[1], text.data(), text.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Outcome o;
  const auto space = text.find(' ');
  if (space == std::string::npos) return o;
  o.code = std::stoi(text.substr(0, space));
  o.message = text.substr(space + 1);
  o.grownKiB = usage.ru_maxrss - before;
  return o;
}

// An ISO media or RIFF file is taken for HEIF or WebP by its brand or form only: MP4 and
// QuickTime movies, WAVE and AVI files are not.
TEST(WebPHeifLimits, SniffingGoesByBrandAndForm) {
  const auto ftyp = [](std::string_view major, std::string_view compatible, std::uint32_t size = 0) {
    std::string box(4, '\0');
    box.append("ftyp").append(major).append(4, '\0').append(compatible);
    const std::uint32_t n = size != 0 ? size : std::uint32_t(box.size());
    box[0] = char(n >> 24), box[1] = char(n >> 16), box[2] = char(n >> 8), box[3] = char(n);
    return Bytes(box.begin(), box.end());
  };
  struct Case {
    const char* name;
    Bytes bytes;
    bool heif;
  } heifCases[] = {
      {"iPhone HEIC", ftyp("heic", "mif1miafMiHBheic"), true}, {"HEIF by compatible brand", ftyp("mif1", "heic"), true},
      {"AVIF", ftyp("avif", "avifmif1miafMA1B"), true},        {"AVIF sequence", ftyp("avis", "avismsf1"), true},
      {"MP4 movie", ftyp("isom", "isomiso2avc1mp41"), false},  {"QuickTime movie", ftyp("qt  ", "qt  "), false},
      {"brand past the box", ftyp("isom", "heic", 16), false}, {"box too short", ftyp("heic", "", 12), false},
  };
  for (const Case& c : heifCases) EXPECT_EQ(tamrix::media::detail::IsHeif(c.bytes), c.heif) << c.name;
  const auto riff = [](const char* form) {
    std::string s = std::string("RIFF") + std::string(4, '\x10') + form + std::string(8, '\0');
    return Bytes(s.begin(), s.end());
  };
  EXPECT_TRUE(tamrix::media::detail::IsWebP(riff("WEBP")));
  EXPECT_FALSE(tamrix::media::detail::IsWebP(riff("WAVE")));
  EXPECT_FALSE(tamrix::media::detail::IsWebP(riff("AVI ")));
  EXPECT_FALSE(tamrix::media::detail::IsWebP(Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B'}));
}

std::string fit(std::string_view coded, std::string_view image) {
  return "heif: coded picture of " + std::string(coded) + " pixels does not fit its image of " + std::string(image);
}

TEST(WebPHeifLimits, CraftedFilesFailWithTheirMessageInLittleMemory) {
  const std::string side = "pixels is too large (at most 32767 pixels a side)";
  struct Case {
    const char* file;
    ErrorCode code;
    std::string message;
  } cases[] = {
      {"webp-canvas.webp", ErrorCode::kTooLarge, "webp: image of 16777216x16777216 " + side},
      {"webp-pixels.webp", ErrorCode::kTooLarge,
       "webp: image of 30000x30000 pixels is above the limit of 134217728 pixels"},
      {"webp-vp8l.webp", ErrorCode::kTooLarge,
       "webp: image of 16384x16384 pixels is above the limit of 134217728 pixels"},
      {"webp-chunk.webp", ErrorCode::kCorrupt, "webp: invalid container"},
      {"webp-riff.webp", ErrorCode::kCorrupt, "unexpected EOF"},
      {"heif-wide.heic", ErrorCode::kTooLarge,
       "heif: memory allocation error: Security limit exceeded: Image size 100000x100000 exceeds the maximum "
       "image size 32768x32768"},
      {"heif-pixels.heic", ErrorCode::kTooLarge,
       "heif: image of 30000x30000 pixels is above the limit of 134217728 pixels"},
      {"heif-pixels.avif", ErrorCode::kTooLarge,
       "heif: image of 30000x30000 pixels is above the limit of 134217728 pixels"},
      {"heif-extent.heic", ErrorCode::kTooLarge,
       "heif: memory allocation error: Security limit exceeded: iloc box contained 2147483632 bytes, total memory "
       "size would be 2147483632 bytes, exceeding the security limit of 536870912 bytes"},
      {"heif-extent-256m.heic", ErrorCode::kCorrupt, "unexpected EOF"},
      {"heif-box.heic", ErrorCode::kCorrupt, "heif: invalid input: No 'meta' box"},
      // Coded streams that declare a larger picture than the container gives them. The
      // "stream" files are heif-enc's (a 1x1 grid of a 64x64 tile) with the SPS resized and
      // avifenc's with the sequence header's largest frame resized: libheif alone decodes the
      // first at 24680x27760 and goes through 10 GB on the AVIF (seconds each).
      {"heif-stream-pixels.heic", ErrorCode::kTooLarge,
       "heif: image of 24680x27760 pixels is above the limit of 134217728 pixels"},
      {"heif-stream-larger.heic", ErrorCode::kCorrupt, fit("8000x8000", "64x64")},
      {"heif-av1-stream-pixels.avif", ErrorCode::kTooLarge,
       "heif: image of 30000x30000 pixels is above the limit of 134217728 pixels"},
      {"heif-sps-pixels.heic", ErrorCode::kTooLarge,
       "heif: image of 24681x27759 pixels is above the limit of 134217728 pixels"},
      {"heif-sps-larger.heic", ErrorCode::kCorrupt, fit("4000x3000", "40x30")},
      {"heif-sps-in-data.heic", ErrorCode::kCorrupt, fit("4000x3000", "40x30")},
      {"heif-sps-sublayers.heic", ErrorCode::kCorrupt, fit("1000x800", "40x30")},
      {"heif-sps-escaped.heic", ErrorCode::kCorrupt, fit("16383x8191", "4000x4000")},
      {"heif-sps-cut.heic", ErrorCode::kCorrupt, "heif: invalid HEVC parameter set"},
      {"heif-grid-tile-sps.heic", ErrorCode::kCorrupt, fit("2048x2048", "64x64")},
      {"heif-grid-tile-size.heic", ErrorCode::kCorrupt,
       "heif: grid tile of 4000x4000 pixels does not fit a grid of 2x2 tiles and 128x128 pixels"},
      // Found by fuzzing: a grid's data read 1 byte past the end of idat (as libheif does) says
      // 4096x3072 where the image is 40x30 (libheif alone decodes it, 150 MB).
      {"heif-grid-past-idat.heic", ErrorCode::kCorrupt,
       "heif: grid of 4096x3072 pixels does not fit its image of 40x30"},
      {"heif-overlay-canvas.heic", ErrorCode::kCorrupt,
       "heif: overlay of 4000x3000 pixels does not fit its image of 40x30"},
      // Found by fuzzing: a grid made from an item of no image type (libheif 1.15 asserts on
      // it, ending the process); an iloc whose base offset has a size of 1, which libheif reads
      // as no bytes (so the overlay's data and its canvas are where libheif finds them); an
      // overlay canvas far larger than its image (libheif alone takes 150 MB).
      {"heif-derived-from-no-image.heic", ErrorCode::kCorrupt, "heif: image 1 is made from item 2, which is no image"},
      {"heif-iloc-odd-field-size.heic", ErrorCode::kTooLarge,
       "heif: image of 7270x29817 pixels is above the limit of 134217728 pixels"},
      {"heif-overlay-past-image.heic", ErrorCode::kCorrupt,
       "heif: overlay of 768x31868 pixels does not fit its image of 40x30"},
      // Also found by fuzzing, as libheif reads them: iref's references one after another
      // whatever sizes their headers give; iloc version 1 without extent indexes.
      {"heif-iref-sizes-not-followed.heic", ErrorCode::kCorrupt,
       "heif: image 1 is made from item 2, which is no image"},
      // Found by fuzzing: an overlay without a size of its own (ispe), whose canvas only the
      // pixel limit would bound (libheif alone decodes it).
      {"heif-overlay-without-size.heic", ErrorCode::kCorrupt, "heif: image 1 has no size"},
      {"heif-iloc-v1-index-size.heic", ErrorCode::kTooLarge,
       "heif: image of 28777x30825 pixels is above the limit of 134217728 pixels"},
      {"heif-alpha-sps.heic", ErrorCode::kCorrupt, fit("4000x3000", "40x30")},
      {"heif-av1-larger.avif", ErrorCode::kCorrupt, fit("4000x3000", "40x30")},
      {"heif-av1-in-data.avif", ErrorCode::kCorrupt, fit("4000x3000", "40x30")},
      {"heif-av1-cut.avif", ErrorCode::kCorrupt, "heif: invalid AV1 sequence header"},
  };
  for (const Case& c : cases) {
    const Bytes bytes = readFile(kFixtures + c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    const bool heif = std::strncmp(c.file, "heif", 4) == 0;
    EXPECT_EQ(heif ? tamrix::media::detail::IsHeif(bytes) : tamrix::media::detail::IsWebP(bytes), true) << c.file;
    const Outcome o = decodeInChild(bytes, heif);
    EXPECT_EQ(o.code, int(c.code)) << c.file << ": " << o.message;
    EXPECT_EQ(o.message, c.message) << c.file;
    if (!kAddressSanitizer) {
      EXPECT_LT(o.grownKiB, 64 * 1024) << c.file;
    }
  }
}

// Sound crafted streams pass the check: a grid of fitting tiles, an SPS whose size fields hold
// emulation prevention bytes, AV1 sequence headers with and without their optional parts.
// (They have no pictures to decode; the decoding itself is judged on real files.)
TEST(WebPHeifLimits, SoundCraftedStreamsPassTheStreamCheck) {
  for (const char* file : {"heif-grid-sound.heic", "heif-sps-escaped-sound.heic", "heif-av1-sound.avif"}) {
    const Bytes bytes = readFile(kFixtures + file);
    ASSERT_FALSE(bytes.empty()) << file;
    auto ok = tamrix::media::detail::CheckHeifStreams(bytes, 1);
    EXPECT_TRUE(ok) << file << ": " << ok.error().message();
  }
}

}  // namespace
