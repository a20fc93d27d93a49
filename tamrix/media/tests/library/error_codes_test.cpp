// Every kind of failure reports its ErrorCode, across the libraries, with the message as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tamrix/cast/cast.hpp"
#include "tamrix/error/error.hpp"
#include "tamrix/file/archive.hpp"
#include "tamrix/file/file.hpp"
#include "tamrix/media/barcode.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/qrcode.hpp"
#include "tamrix/media/text.hpp"
#include "tamrix/media/video/process.hpp"

namespace fs = std::filesystem;
using tamrix::Error;
using tamrix::ErrorCode;
namespace media = tamrix::media;

namespace {

// Built on the TAMRIX_SOURCE_DIR macro, not on the working directory of the test run.
const fs::path kSample = fs::path(TAMRIX_SOURCE_DIR) / "samples" / "sample.png";

// A file that cannot be opened gives an empty vector, not an error, so a caller that needs the
// bytes has to check the size.
std::vector<std::uint8_t> readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class ErrorCodes : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory, which TearDown deletes whole.
    dir_ = fs::temp_directory_path() / ("tamrix-codes-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The pixel limit case lowers the limit to 16 and leaves it there, so it is put back here,
    // before another test loads an image.
    media::SetMaxPixels(0);
    fs::remove_all(dir_);
  }
  // A file in the test directory holding `bytes`.
  std::string file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path p = dir_ / name;
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // bytes are on disk before the path is handed to a loader.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p.string();
  }
  fs::path dir_;
};

template <class T>
Error errorOf(const tamrix::Result<T>& r) {
  // An unexpected success is recorded as a failure, and a default Error is returned instead of
  // reading an error that is not there. The caller's comparisons can then go on with the next
  // case.
  EXPECT_FALSE(r.has_value());
  return r ? Error() : r.error();
}

TEST_F(ErrorCodes, EveryKindOfFailureReportsItsCode) {
  auto sample = readFile(kSample);
  // Stops the test here if the sample was not read, since the 60 byte cut below would run past the
  // end of an empty vector.
  ASSERT_GT(sample.size(), 100u);
  // A PNG opens with an 8 byte signature and a 25 byte IHDR chunk, 33 bytes in all. 60 bytes thus
  // leave the format recognisable and cut the data after it, which has to be reported as corrupt
  // and not as unknown.
  const std::vector<std::uint8_t> truncated(sample.begin(), sample.begin() + 60);
  // The start of a WebP container, with 26 as its little-endian RIFF size. The data also stop
  // short of that size, yet the expected answer is the unsupported format, not the truncation.
  const std::vector<std::uint8_t> webp = {'R', 'I', 'F', 'F', 26, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'};

  struct Case {
    const char* what;
    // Run when the loop reaches the case, not when the table is built, so files are written and
    // the pixel limit is lowered in table order.
    std::function<Error()> fail;
    ErrorCode code;
    std::string message;  // empty: not checked here (the message depends on the system)
  };
  const std::string missing = (dir_ / "missing.png").string();
  const std::vector<Case> cases = {
      {"missing file", [&] { return errorOf(media::Load(missing)); }, ErrorCode::kNotFound,
       "file not found: " + missing},
      {"no code in the image", [] { return errorOf(media::DecodeQRCode(media::New(60, 60, "#fff"))); },
       ErrorCode::kNotFound, "NotFoundException"},
      {"missing program", [] { return errorOf(media::detail::Run("tamrix-no-such-program", {})); },
       ErrorCode::kNotFound, "exec: \"tamrix-no-such-program\": executable file not found in $PATH"},
      {"missing font", [] { return errorOf(media::FindFont("tamrix-no-such-font.ttf")); }, ErrorCode::kNotFound,
       "font not found: tamrix-no-such-font.ttf"},
      {"empty path", [] { return errorOf(media::Load("")); }, ErrorCode::kInvalidArgument, "path is empty"},
      {"nothing to encode", [] { return errorOf(media::GenerateQRCode("", 100)); }, ErrorCode::kInvalidArgument,
       "no data to encode"},
      {"truncated image", [&] { return errorOf(media::Load(file("cut.png", truncated))); }, ErrorCode::kCorrupt,
       "decode image failed: unexpected EOF"},
      {"damaged gzip",
       [] {
         // A complete 10 byte gzip header (magic 1f 8b, method 8) followed by a bad body: the low
         // bits of 0xff announce a last block of type 3, which deflate reserves. The failure
         // therefore comes from the compressed data, not from the header.
         const std::vector<std::uint8_t> junk = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3, 0xff, 0xff, 0xff, 0xff};
         return errorOf(tamrix::file::Decompress(junk, "gzip"));
       },
       ErrorCode::kCorrupt, ""},
      {"unknown image format", [&] { return errorOf(media::Load(file("x.webp", webp))); }, ErrorCode::kUnsupported,
       "decode image failed: image: unknown format"},
      {"pixel limit",
       [&] {
         // The limit stays at 16 for the cases below as well. They don't expect an image to load,
         // so a new case that loads one belongs above this.
         media::SetMaxPixels(16);
         return errorOf(media::Load(kSample.string()));
       },
       ErrorCode::kTooLarge, ""},
      {"content too long", [] { return errorOf(media::GenerateQRCode(std::string(8000, '7'), 100)); },
       ErrorCode::kTooLarge, "content too long to encode"},
      {"read of a directory", [&] { return errorOf(media::Load(dir_.string())); }, ErrorCode::kIo,
       "read " + dir_.string() + ": is a directory"},
      {"child exits non-zero", [] { return errorOf(media::detail::Run("false", {})); }, ErrorCode::kProcess,
       "exit status 1"},
      {"bad JSON",
       [] {
         // The input lacks the colon between key and value, so parsing fails before the map could
         // be filled.
         std::map<std::string, int> m;
         return errorOf(tamrix::cast::UnmarshalJSON(std::string(R"({"a" 1})"), &m));
       },
       ErrorCode::kSyntax, ""},
  };
  for (const Case& c : cases) {
    const Error e = c.fail();
    EXPECT_EQ(e.code(), c.code) << c.what << ": " << e.message() << " (" << tamrix::ErrorCodeName(e.code()) << ")";
    if (!c.message.empty()) {
      EXPECT_EQ(e.message(), c.message) << c.what;
    }
  }
}

TEST_F(ErrorCodes, WrappingErrorsReportTheirCausesCode) {
  const auto c = media::New(4, 4, "#fff");
  // Two levels of missing directories, so opening the target fails with ENOENT whatever the file
  // name is.
  const std::string target = (dir_ / "no" / "such" / "dir.png").string();
  const auto saved = media::Save(c, target);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "save image failed: open " + target + ": no such file or directory");
  // Has to stop the test on null, because the next lines read through the pointer.
  ASSERT_NE(saved.error().cause(), nullptr);
  EXPECT_EQ(saved.error().cause()->code(), ErrorCode::kNotFound);
  EXPECT_EQ(saved.error().code(), ErrorCode::kNotFound);
  EXPECT_EQ(saved.error().cause()->sysErrno(), ENOENT);

  // The wrapper puts its prefix before the message, "outer: " + "bad", and takes over both the
  // code and the offset 7 of what it wraps.
  const Error wrapped = Error::Wrap("outer: ", Error(ErrorCode::kSyntax, "bad", 7));
  EXPECT_EQ(wrapped.message(), "outer: bad");
  EXPECT_EQ(wrapped.code(), ErrorCode::kSyntax);
  EXPECT_EQ(wrapped.offset(), 7u);
}

TEST_F(ErrorCodes, JsonErrorsGiveThePositionTheyName) {
  // A missing colon, a missing comma, an array closed by nothing, and 20001 opening brackets for
  // the nesting depth.
  const std::vector<std::string> inputs = {R"({"a" 1})", R"([1, 2 3])", R"({"a": [1,)", "[" + std::string(20000, '[')};
  for (const std::string& in : inputs) {
    std::map<std::string, std::vector<int>> m;
    auto r = tamrix::cast::UnmarshalJSON(in, &m);
    ASSERT_FALSE(r) << in;
    const std::string& msg = r.error().message();
    // The search runs from the end, as the position is expected to close the message and earlier
    // text might hold the same words.
    const auto at = msg.rfind(" at pos ");
    // A message without a position must not carry an offset either, so text and field agree in
    // both directions.
    if (at == std::string::npos) {
      EXPECT_EQ(r.error().offset(), std::nullopt) << msg;
      continue;
    }
    ASSERT_TRUE(r.error().offset().has_value()) << msg;
    // " at pos " has 8 characters, so the rest of a message ending in " at pos 5" is "5", which
    // must equal the offset written in decimal.
    EXPECT_EQ(std::to_string(*r.error().offset()), msg.substr(at + 8)) << msg;
  }
  EXPECT_EQ(Error("plain").offset(), std::nullopt);
  EXPECT_EQ(Error("plain").code(), ErrorCode::kUnknown);
}

}  // namespace
