// The duration an MP4 or QuickTime header states: against ffprobe for files made by ffmpeg, and
// against hand-made box sequences for the damaged and fragmented cases.
#include "tamrix/media/video/mp4_duration.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tamrix/media/video/process.hpp"

namespace fs = std::filesystem;
using tamrix::media::detail::Mp4StatedDuration;

namespace {

// Checks Mp4StatedDuration in two ways, with each test working in a temporary directory of its
// own. The byte builders below nest strings into boxes, write() puts the result on disk, and the
// value read back must equal the expected one or be nullopt. The last test instead has ffmpeg make
// real files and compares the function's answer with the text ffprobe prints, skipping itself when
// either program cannot be found.
class Mp4Header : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "tamrix-mp4-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer. dir_ is set
    // only after it succeeds: TearDown also runs after a failed SetUp and then gets an empty path,
    // not the unfilled template.
    ASSERT_NE(::mkdtemp(t.data()), nullptr);
    dir_ = t;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& bytes) {
    fs::path p = dir_ / name;
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before a test reads it. An earlier file of the same name is replaced.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  fs::path dir_;
};

// Big-endian, as MP4 stores integers: 512 gives 00 00 02 00. Only the low 32 bits are kept, which
// be64 relies on for its two halves.
std::string be32(std::uint64_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[std::size_t(i)] = char(v >> (24 - 8 * i) & 0xFF);
  return s;
}

std::string be64(std::uint64_t v) { return be32(v >> 32) + be32(v & 0xFFFFFFFFu); }

// The size counts its own four bytes and the type's four, so an empty body gives 8 and a 100-byte
// body gives 108. The type must be four characters long.
std::string box(const std::string& type, const std::string& body) { return be32(8 + body.size()) + type + body; }

// A movie header as muxers write it: the fields read, then the rate, volume, matrix and next
// track id (80 bytes) that are not.
std::string mvhd(int version, std::uint32_t scale, std::uint64_t duration) {
  std::string body(1, char(version));
  body += std::string(3, '\0');
  if (version == 1) {
    // Version 1 widens the two times and the duration to 64 bits but leaves the scale at 32. The
    // whole box is then 120 bytes, against 108 for version 0; the 64-bit size case counts on that
    // 108.
    body += be64(0) + be64(0) + be32(scale) + be64(duration);
  } else {
    body += be32(0) + be32(0) + be32(scale) + be32(duration);
  }
  body += std::string(80, '\0');
  return box("mvhd", body);
}

const std::string kFtyp = box("ftyp", "isom" + be32(512) + "isomiso2mp41");

TEST_F(Mp4Header, HeaderFieldsGiveTheRoundedMicroseconds) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<double> want;
  };
  const std::string mdat = box("mdat", std::string(100, 'x'));
  const std::vector<Case> cases = {
      {"v0 at 1000 per second", kFtyp + box("moov", mvhd(0, 1000, 10000)) + mdat, 10.0},
      {"moov after the data", kFtyp + mdat + box("moov", mvhd(0, 1000, 61234)), 61.234},
      // 123457 / 90000 s = 1.3717444.. s
      {"v0 at 90 kHz", kFtyp + box("moov", mvhd(0, 90000, 123457)), 1.371744},
      // Half a microsecond rounds up: 1 / 2000000 s.
      {"half a microsecond", kFtyp + box("moov", mvhd(0, 2000000, 1)), 0.000001},
      {"v1", kFtyp + box("moov", mvhd(1, 1000000, 12345678901ull)), 12345.678901},
      {"mvhd after a track", kFtyp + box("moov", box("trak", std::string(20, '\0')) + mvhd(0, 600, 1800)), 3.0},
      {"old QuickTime without ftyp", box("wide", "") + mdat + box("moov", mvhd(0, 600, 900)), 1.5},
      {"64-bit box size", kFtyp + be32(1) + "moov" + be64(16 + 108) + mvhd(0, 1000, 2500), 2.5},
      {"last box to the end of the file", kFtyp + be32(0) + "moov" + mvhd(0, 1000, 4000), 4.0},
      // What gives nothing: the demuxer works such durations out from more than the header.
      {"movie extends box", kFtyp + box("moov", mvhd(0, 1000, 10000) + box("mvex", "")), std::nullopt},
      {"fragments", kFtyp + box("moov", mvhd(0, 1000, 10000)) + box("moof", "") + mdat, std::nullopt},
      {"segment index", kFtyp + box("sidx", std::string(24, '\0')) + box("moov", mvhd(0, 1000, 10000)), std::nullopt},
      {"zero time scale", kFtyp + box("moov", mvhd(0, 0, 10000)), std::nullopt},
      {"negative time scale", kFtyp + box("moov", mvhd(0, 0x80000000u, 10000)), std::nullopt},
      {"zero duration", kFtyp + box("moov", mvhd(0, 1000, 0)), std::nullopt},
      {"unknown duration v0", kFtyp + box("moov", mvhd(0, 1000, 0xFFFFFFFFu)), std::nullopt},
      {"unknown duration v1", kFtyp + box("moov", mvhd(1, 1000, ~0ull)), std::nullopt},
      {"no movie header", kFtyp + box("moov", box("trak", "")), std::nullopt},
      {"no movie box", kFtyp + mdat, std::nullopt},
      {"movie header cut short", kFtyp + box("moov", box("mvhd", std::string(12, '\0'))), std::nullopt},
      {"box larger than the file", kFtyp + be32(5000) + "moov" + mvhd(0, 1000, 10000), std::nullopt},
      {"box smaller than its header", kFtyp + be32(4) + "moov" + mvhd(0, 1000, 10000), std::nullopt},
      {"file cut inside a header", kFtyp + box("moov", mvhd(0, 1000, 10000)) + std::string(2, '\0'), std::nullopt},
      {"other first box", box("RIFF", "WAVE") + box("moov", mvhd(0, 1000, 10000)), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    const fs::path p = write("f.mp4", c.bytes);
    // The comparison is exact, without a tolerance, so the result must be the very double nearest
    // to the whole number of microseconds: 123457 / 90000 has to come back as 1.371744. EXPECT
    // lets the remaining cases run after a mismatch.
    EXPECT_EQ(Mp4StatedDuration(p.string()), c.want) << c.name;
  }
}

TEST_F(Mp4Header, OnlyRegularFilesAreRead) {
  const fs::path fifo = dir_ / "pipe.mp4";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a pipe without a writer would wait; it is neither waited for nor read.
  EXPECT_EQ(Mp4StatedDuration(fifo.string()), std::nullopt);
  EXPECT_EQ(Mp4StatedDuration(dir_.string()), std::nullopt);
  EXPECT_EQ(Mp4StatedDuration((dir_ / "missing.mp4").string()), std::nullopt);
}

// Files made by ffmpeg in the forms a preview meets, each read by ffprobe as the preview asks it.
TEST_F(Mp4Header, DurationIsTheOneFfprobeReports) {
  if (!tamrix::media::detail::LookPath("ffmpeg") || !tamrix::media::detail::LookPath("ffprobe"))
    GTEST_SKIP() << "ffmpeg is not installed";
  struct Case {
    const char* name;
    std::string input;
    bool stated;  // whether the header alone gives the duration
  };
  // Ends at "rate=" so that each case begins with its own frame rate.
  const std::string video = "-f lavfi -i testsrc=duration=3.7:size=64x48:rate=";
  const std::vector<Case> cases = {
      {"a.mp4", video + "10 -f lavfi -i sine=duration=4.3 -pix_fmt yuv420p", true},
      {"b.mp4", video + "30000/1001 -pix_fmt yuv420p -movflags +faststart", true},
      {"c.mov", video + "25 -f lavfi -i sine=duration=2 -pix_fmt yuv420p -c:a pcm_s16le", true},
      {"d.m4a", "-f lavfi -i sine=duration=1.234 -c:a aac", true},
      {"e.mp4", video + "24 -pix_fmt yuv420p -c:v libx264 -movflags frag_keyframe+empty_moov", false},
      {"f.mkv", video + "10 -pix_fmt yuv420p", false},
  };
  for (const Case& c : cases) {
    const fs::path p = dir_ / c.name;
    // Goes through the shell because c.input holds many arguments in one string, which the shell
    // splits; the path is quoted to stay one argument.
    ASSERT_EQ(std::system(fmt::format("ffmpeg -nostdin -loglevel error -y {} '{}'", c.input, p.string()).c_str()), 0)
        << c.name;
    auto probe = tamrix::media::detail::Run("ffprobe",
                                            {"-v", "error", "-show_entries", "format=duration", "-of",
                                             "default=noprint_wrappers=1:nokey=1", p.string()},
                                            {.captureStdout = true});
    ASSERT_TRUE(probe) << c.name;
    const std::optional<double> d = Mp4StatedDuration(p.string());
    // Fragmented MP4 and Matroska must give nothing, though ffprobe has to succeed on them too.
    // For these the text comparison below is skipped.
    ASSERT_EQ(d.has_value(), c.stated) << c.name;
    if (d) {
      // Compared as text: {:f} prints six decimals as ffprobe does, so 4.3 becomes "4.300000" and
      // a newline.
      EXPECT_EQ(fmt::format("{:f}\n", *d), probe->stdoutText) << c.name;
    }
  }
}

}  // namespace
