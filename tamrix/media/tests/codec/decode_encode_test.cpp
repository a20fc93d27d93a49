// Images in memory: Decode gives what Load gives for the same bytes, errors included, and
// Encode gives the bytes Save writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tamrix/media/canvas.hpp"

namespace fs = std::filesystem;
namespace media = tamrix::media;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Every picture used below comes from this file in the source tree, which the tests only read.
const fs::path kSample = fs::path(TAMRIX_SOURCE_DIR) / "samples" / "sample.png";
// The real ImageMagick makes the other formats from the sample.
constexpr const char* kConvert = "/usr/bin/convert";

// A file that cannot be opened gives an empty vector, not an error, so the step that makes a file
// is checked where it runs.
Bytes readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before a caller reads it back.
void writeFile(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The process id in the directory name keeps test processes running at the same time apart; tests
// within one process reuse the path in turn, as TearDown removes it.
class InMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tamrix-inmem-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The limit is process-wide and one test lowers it. Lifting it here works even when that test
    // stops at a failed assertion.
    media::SetMaxPixels(0);
    fs::remove_all(dir_);
  }
  // The sample converted by ImageMagick to `name` (the suffix picks the format).
  fs::path converted(const std::string& name, const std::string& options = "") {
    fs::path out = dir_ / name;
    const std::string cmd = std::string(kConvert) + " " + kSample.string() + " " + options + " " + out.string();
    // EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns a path.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out;
  }
  fs::path dir_;
};

// Load of the file and Decode of its bytes agree: both fail with the same error, or both give
// the same pixels. Returns whether Load succeeded.
bool expectSameAsLoad(const fs::path& file, const std::string& what) {
  SCOPED_TRACE(what);
  auto loaded = media::Load(file.string());
  auto decoded = media::Decode(readFile(file));
  EXPECT_EQ(loaded.has_value(), decoded.has_value());
  // The mismatch is already recorded as a failure. Going on would read a value or an error that
  // one of the two results does not hold.
  if (loaded.has_value() != decoded.has_value()) return loaded.has_value();
  if (!loaded) {
    EXPECT_EQ(decoded.error().message(), loaded.error().message());
    EXPECT_EQ(decoded.error().code(), loaded.error().code());
    // rfind with position 0 matches only at the start, so this checks that the message begins with
    // the prefix.
    EXPECT_EQ(decoded.error().message().rfind("decode image failed: ", 0), 0u) << decoded.error().message();
    return false;
  }
  EXPECT_GT(loaded->Width(), 0);
  EXPECT_EQ(decoded->Width(), loaded->Width());
  EXPECT_EQ(decoded->Height(), loaded->Height());
  EXPECT_EQ(decoded->dc.toImage(media::AlphaMode::Premultiplied).pix,
            loaded->dc.toImage(media::AlphaMode::Premultiplied).pix);
  // Equal pixels are not enough: a decoded canvas must also start with no colours or font set.
  EXPECT_TRUE(decoded->bgColor.empty() && decoded->lastColor.empty() && !decoded->lastFont);
  return true;
}

TEST_F(InMemory, DecodeGivesThePixelsLoadGivesInEveryFormat) {
  EXPECT_TRUE(expectSameAsLoad(kSample, "png"));
  EXPECT_TRUE(expectSameAsLoad(converted("s.jpg", "-quality 90"), "jpeg"));
  EXPECT_TRUE(expectSameAsLoad(converted("s.gif"), "gif"));
  EXPECT_TRUE(expectSameAsLoad(converted("s.bmp", "-define bmp:format=bmp3"), "bmp"));
  EXPECT_TRUE(expectSameAsLoad(converted("s.tif", "-compress lzw"), "tiff"));
  // Setting the alpha channel to 50% makes the pixels partly transparent, so premultiplying shows
  // in the comparison.
  EXPECT_TRUE(expectSameAsLoad(converted("s.interlaced.png",
                                         "-interlace PNG -alpha on -channel A -evaluate set 50% +channel"),
                               "interlaced png with alpha"));
}

TEST_F(InMemory, DecodeFailsAsLoadDoesWithoutThePath) {
  const Bytes sample = readFile(kSample);
  const Bytes jpeg = readFile(converted("s.jpg"));
  auto file = [&](const std::string& name, const Bytes& b) {
    writeFile(dir_ / name, b);
    return dir_ / name;
  };
  Bytes flipped = sample;
  // XOR with a nonzero value changes each of the 64 bytes, while the start of the file stays
  // intact and is still recognised as PNG.
  for (std::size_t i = sample.size() / 2; i < sample.size() / 2 + 64; ++i) flipped[i] ^= 0x5a;
  EXPECT_FALSE(expectSameAsLoad(file("empty", {}), "empty"));
  // A PNG signature takes 8 bytes and the IHDR chunk 25, so 40 bytes end 7 bytes into the next
  // chunk.
  EXPECT_FALSE(expectSameAsLoad(file("short.png", Bytes(sample.begin(), sample.begin() + 40)), "truncated png"));
  EXPECT_FALSE(expectSameAsLoad(file("short.jpg", Bytes(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 3))),
                                "truncated jpeg"));
  EXPECT_FALSE(expectSameAsLoad(file("flipped.png", flipped), "damaged png"));
  EXPECT_FALSE(expectSameAsLoad(file("x.webp", Bytes{'R', 'I', 'F', 'F', 8, 0, 0, 0, 'W', 'E', 'B', 'P'}), "webp"));
  // These 12 bytes carry the BMP signature but end before the 14-byte file header is complete.
  EXPECT_FALSE(expectSameAsLoad(file("bmp", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}), "short bmp"));
  // Set last, since the limit would apply to the cases above too. It holds for both Load and
  // Decode in the call below.
  media::SetMaxPixels(100);
  EXPECT_FALSE(expectSameAsLoad(kSample, "above the pixel limit"));
}

TEST_F(InMemory, EncodeGivesTheBytesSaveWrites) {
  auto sample = media::Load(kSample.string());
  ASSERT_TRUE(sample);
  // Alpha 0x80 makes this canvas half transparent, a case for JPEG, which has no alpha, and for
  // the PNG round trip.
  media::Canvas clear = media::New(31, 17, "#3366cc80");
  for (const media::Canvas* c : {&*sample, &clear}) {
    // No quality, the lowest, a usual one and one above 100: Encode must treat a missing or
    // out-of-range value just as Save does.
    for (std::optional<int> q :
         {std::optional<int>(), std::optional<int>(0), std::optional<int>(60), std::optional<int>(150)}) {
      // The capitals check that Save recognises a JPEG name in either case.
      const fs::path jpg = dir_ / "out.JPEG";
      ASSERT_TRUE(media::Save(*c, jpg.string(), q));
      auto bytes = media::Encode(*c, media::ImageFormat::kJpeg, q);
      ASSERT_TRUE(bytes);
      EXPECT_EQ(*bytes, readFile(jpg)) << "quality " << q.value_or(-1);
    }
    const fs::path png = dir_ / "out.webp";  // every name that is not JPEG gets PNG
    ASSERT_TRUE(media::Save(*c, png.string(), 30));
    auto bytes = media::Encode(*c, media::ImageFormat::kPng, 30);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, readFile(png));
    auto back = media::Decode(*bytes);
    ASSERT_TRUE(back);
    // PNG is lossless, so the straight pixels must come back exactly, with the quality of 30
    // making no difference.
    EXPECT_EQ(back->dc.toImage(media::AlphaMode::Straight).pix, c->dc.toImage(media::AlphaMode::Straight).pix);
  }
}

TEST_F(InMemory, EncodeErrorsAreTheOnesSaveWraps) {
  // A canvas without pixels is a simple way to make the encoder itself fail, while the path given
  // to Save stays writable.
  const media::Canvas empty = media::New(0, 0);
  auto bytes = media::Encode(empty, media::ImageFormat::kPng);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().message(), "png: invalid format: invalid image size: 0x0");
  EXPECT_EQ(bytes.error().code(), tamrix::ErrorCode::kInvalidArgument);
  auto saved = media::Save(empty, (dir_ / "empty.png").string());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "save image failed: " + bytes.error().message());
  // ASSERT, as the next line dereferences the cause.
  ASSERT_NE(saved.error().cause(), nullptr);
  EXPECT_EQ(saved.error().cause()->message(), bytes.error().message());
  // The file is made before encoding, as it always was.
  EXPECT_TRUE(fs::exists(dir_ / "empty.png"));
}

}  // namespace
