// FFmpeg location, frame extraction and previews, against the real ffmpeg/ffprobe and against
// fake ones placed first on the search path that record the arguments they were given.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/preview.hpp"
#include "tamrix/media/video/process.hpp"
#include "tamrix/media/video_ffmpeg.hpp"

namespace fs = std::filesystem;
using namespace tamrix::media;

namespace {

// Sets an environment variable for the life of the object and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeExecutable(const fs::path& p, const std::string& body) {
  std::ofstream(p) << body;
  ::chmod(p.c_str(), 0755);
}

fs::path makeTempDir(const std::string& prefix) {
  std::string t = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (!::mkdtemp(t.data())) ADD_FAILURE() << "mkdtemp";
  return t;
}

int runShell(const std::string& cmd) { return std::system(cmd.c_str()); }

// Clips made from ffmpeg's synthetic sources, each once: CTest runs every test in a process of its
// own, so they are kept in a shared directory and made by writing a temporary file and renaming it.
fs::path clip(const std::string& name, const std::string& ffmpegInput) {
  const fs::path dir = fs::temp_directory_path() / "tamrix-test-clips-v1";
  fs::path file = dir / name;
  if (fs::exists(file)) return file;
  fs::create_directories(dir);
  const fs::path part = dir / fmt::format(".{}.{}{}", ::getpid(), name, fs::path(name).extension().string());
  runShell("ffmpeg -nostdin -loglevel error -y " + ffmpegInput + " '" + part.string() + "'");
  std::error_code ec;
  fs::rename(part, file, ec);
  return file;
}

struct Clips {
  fs::path mp4 = clip(
      "clip.mp4",
      "-f lavfi -i testsrc=duration=10:size=320x240:rate=10 -f lavfi -i sine=duration=10 -pix_fmt yuv420p -shortest");
  fs::path mov = clip("clip.MOV", "-f lavfi -i testsrc=duration=10:size=160x120:rate=10 -pix_fmt yuv420p");
  fs::path tone = clip("tone.wav", "-f lavfi -i sine=frequency=440:duration=600:sample_rate=8000");
  fs::path silentVideo = clip("silent.mp4", "-f lavfi -i testsrc=duration=4:size=64x48:rate=5 -pix_fmt yuv420p");
};

const Clips& clips() {
  static const Clips c;
  return c;
}

std::string probe(const fs::path& file, const std::string& entries) {
  auto out = tamrix::media::detail::Run(
      "ffprobe", {"-v", "error", "-show_entries", entries, "-of", "default=noprint_wrappers=1:nokey=1", file.string()},
      {.captureStdout = true});
  return out ? out->stdoutText : "";
}

// A directory holding a fake ffmpeg (and ffprobe) that append their arguments, one per line and
// a blank line after each run, to calls.log (one write a run, so that runs side by side do not
// mix their lines).
class FakeTools : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = makeTempDir("tamrix-fake-");
    tmp_ = dir_ / "tmp";
    fs::create_directories(tmp_);
    log_ = dir_ / "calls.log";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // `action` runs after logging; "$last" holds the last argument.
  void fakeFFmpeg(const std::string& action) {
    writeExecutable(dir_ / "ffmpeg",
                    fmt::format("#!/bin/sh\nrec=''\nfor a in \"$@\"; do rec=\"$rec$a\n\"; last=\"$a\"; done\n"
                                "printf '%s\\n' \"$rec\" >> '{}'\n{}\n",
                                log_.string(), action));
  }
  void fakeFFprobe(const std::string& output) {
    writeExecutable(dir_ / "ffprobe", fmt::format("#!/bin/sh\nprintf '{}'\n", output));
  }

  // The argument lists of the runs so far.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> out(1);
    std::istringstream in(readFile(log_));
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) out.emplace_back();
      else out.back().push_back(line);
    }
    out.pop_back();
    return out;
  }

  fs::path dir_, tmp_, log_;
};

}  // namespace

TEST_F(FakeTools, EnsureFFmpegTakesTheSearchPathFirstAndIgnoresRelativeEntries) {
  fakeFFmpeg("exit 0");
  ScopedEnv home("HOME", (dir_ / "home").string());
  {
    ScopedEnv path("PATH", "/nonexistent:" + dir_.string());
    auto p = EnsureFFmpeg();
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(*p, (dir_ / "ffmpeg").string());
    EXPECT_FALSE(fs::exists(dir_ / "home")) << "finding ffmpeg must touch nothing on disk";
  }
  {
    // Found only through a relative entry (and the empty entry): counts as not found.
    ScopedEnv path("PATH", ":.");
    const fs::path old = fs::current_path();
    fs::current_path(dir_);
    testing::internal::CaptureStdout();
    auto p = EnsureFFmpeg();
    std::string out = testing::internal::GetCapturedStdout();
    fs::current_path(old);
    EXPECT_FALSE(p);
    EXPECT_NE(out.find("FFmpeg not found"), std::string::npos);
  }
}

TEST_F(FakeTools, MissingFFmpegMakesTheUserDirectoryPrintsTheHintAndLaterUsesAFilePlacedThere) {
  const fs::path home = dir_ / "home";
  ScopedEnv h("HOME", home.string());
  ScopedEnv path("PATH", (dir_ / "empty").string());
  testing::internal::CaptureStdout();
  auto p = EnsureFFmpeg();
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(p);
  EXPECT_EQ(out, fmt::format("FFmpeg not found. Please install it or download from: {}\n", kFFmpegDownloadURL));
  EXPECT_EQ(p.error().message(),
            fmt::format("ffmpeg not found, please install manually or check {}", kFFmpegDownloadURL));
  EXPECT_TRUE(fs::is_directory(home / ".tamrix" / "bin"));

  std::ofstream(home / ".tamrix" / "bin" / "ffmpeg") << "not even executable";
  auto again = EnsureFFmpeg();
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(*again, (home / ".tamrix" / "bin" / "ffmpeg").string());
}

// The per-user path is HOME joined with .tamrix/bin/ffmpeg and cleaned; without an absolute
// HOME there is none (a relative one would run a program from the working directory).
TEST_F(FakeTools, UserPathIsJoinedAndCleaned) {
  ScopedEnv path("PATH", (dir_ / "empty").string());
  const fs::path work = dir_ / "work";
  fs::create_directories(work / ".tamrix" / "bin");
  std::ofstream(work / ".tamrix" / "bin" / "ffmpeg") << "";
  fs::create_directories(dir_ / "h" / ".tamrix" / "bin");
  std::ofstream(dir_ / "h" / ".tamrix" / "bin" / "ffmpeg") << "";
  const std::string h = (dir_ / "h").string();
  struct Case {
    std::optional<std::string> home;
    std::string want;
  };
  const fs::path old = fs::current_path();
  fs::current_path(work);
  const std::string noHome = fmt::format(
      "ffmpeg not found, please install manually or check {} (no per-user directory: HOME is not an absolute "
      "path)",
      kFFmpegDownloadURL);
  fs::create_directories(work / "rel" / ".tamrix" / "bin");
  std::ofstream(work / "rel" / ".tamrix" / "bin" / "ffmpeg") << "";
  for (const Case& c : std::vector<Case>{{std::nullopt, noHome},
                                         {"", noHome},
                                         {"rel", noHome},
                                         {h + "/", h + "/.tamrix/bin/ffmpeg"},
                                         {h + "/./../h", h + "/.tamrix/bin/ffmpeg"}}) {
    ScopedEnv home("HOME", c.home);
    testing::internal::CaptureStdout();
    auto p = EnsureFFmpeg();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(p ? *p : p.error().message(), c.want) << (c.home ? *c.home : "unset");
    if (!p) {
      EXPECT_NE(out.find("FFmpeg not found"), std::string::npos);
    }
  }
  fs::current_path(old);
  // Without a home directory nothing is made in the working directory either.
  fs::remove_all(work);
  fs::create_directories(work);
  fs::current_path(work);
  {
    ScopedEnv home("HOME", std::nullopt);
    testing::internal::CaptureStdout();
    auto p = EnsureFFmpeg();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(p);
  }
  fs::current_path(old);
  EXPECT_TRUE(fs::is_empty(work));
}

TEST_F(FakeTools, UserDirectoryThatCannotBeMadeGivesTheCreationErrorAndNoHint) {
  std::ofstream(dir_ / "home") << "a file where the home directory should be";
  ScopedEnv h("HOME", (dir_ / "home").string());
  ScopedEnv path("PATH", (dir_ / "empty").string());
  testing::internal::CaptureStdout();
  auto p = EnsureFFmpeg();
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(p);
  EXPECT_EQ(out, "");
  EXPECT_EQ(p.error().message(), "mkdir " + (dir_ / "home").string() + ": not a directory");
}

// The per-user directory is made like any new directory (0755 less the umask); one that exists
// already keeps its permissions.
TEST_F(FakeTools, UserDirectoryFollowsTheUmaskAndAnExistingOneIsLeftAlone) {
  ScopedEnv path("PATH", (dir_ / "empty").string());
  auto modeOf = [](const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  };
  {
    const fs::path home = dir_ / "home1";
    ScopedEnv h("HOME", home.string());
    const mode_t old = ::umask(077);
    testing::internal::CaptureStdout();
    auto p = EnsureFFmpeg();
    testing::internal::GetCapturedStdout();
    ::umask(old);
    ASSERT_FALSE(p);
    EXPECT_EQ(modeOf(home / ".tamrix"), 0700u);
    EXPECT_EQ(modeOf(home / ".tamrix" / "bin"), 0700u);
  }
  {
    const fs::path home = dir_ / "home2";
    fs::create_directories(home / ".tamrix" / "bin");
    ::chmod((home / ".tamrix" / "bin").c_str(), 0700);
    ScopedEnv h("HOME", home.string());
    testing::internal::CaptureStdout();
    auto p = EnsureFFmpeg();
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(p);
    EXPECT_NE(out.find("FFmpeg not found"), std::string::npos);
    EXPECT_EQ(modeOf(home / ".tamrix" / "bin"), 0700u);
  }
}

// A file on the search path that this user may not execute is passed over, as a shell does.
TEST_F(FakeTools, SearchPathSkipsFilesThisUserCannotExecute) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may execute any file with an execute bit";
  fs::create_directories(dir_ / "first");
  writeExecutable(dir_ / "first" / "ffmpeg", "#!/bin/sh\nexit 0\n");
  ::chmod((dir_ / "first" / "ffmpeg").c_str(), 0611);  // execute bits for others only
  fakeFFmpeg("exit 0");
  ScopedEnv path("PATH", (dir_ / "first").string() + ":" + dir_.string());
  auto p = EnsureFFmpeg();
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(*p, (dir_ / "ffmpeg").string());
}

TEST_F(FakeTools, ExtractFramePassesTheSpecifiedArgumentsAndCleansUp) {
  ScopedEnv t("TMPDIR", tmp_.string());
  struct Case {
    double offset;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{{0, "0.000000"}, {10.5, "10.500000"}, {-5, "-5.000000"}}) {
    fs::remove(log_);
    fakeFFmpeg("exit 1");
    Video v{(dir_ / "ffmpeg").string()};
    auto r = v.ExtractFrame("in.mp4", c.offset);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "ffmpeg extract failed: exit status 1");
    ASSERT_NE(r.error().cause(), nullptr);
    EXPECT_EQ(r.error().cause()->message(), "exit status 1");
    auto runs = calls();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].size(), 7u);
    EXPECT_EQ(runs[0][0], "-ss");
    EXPECT_EQ(runs[0][1], c.text);
    EXPECT_EQ(runs[0][2], "-i");
    EXPECT_EQ(runs[0][3], "in.mp4");
    EXPECT_EQ(runs[0][4], "-frames:v");
    EXPECT_EQ(runs[0][5], "1");
    // The frame goes into a private directory of its own under TMPDIR.
    const fs::path frame = runs[0][6];
    EXPECT_EQ(frame.filename().string(), fmt::format("frame_{}.png", ::getpid()));
    EXPECT_EQ(frame.parent_path().parent_path(), tmp_);
    EXPECT_TRUE(fs::is_empty(tmp_)) << "temporary directory left behind";
  }
}

TEST_F(FakeTools, ExtractFrameWhenFFmpegWritesNothingGivesLoadsFileNotFound) {
  ScopedEnv t("TMPDIR", tmp_.string());
  fakeFFmpeg("exit 0");
  auto r = Video{(dir_ / "ffmpeg").string()}.ExtractFrame("in.mp4", 1);
  ASSERT_FALSE(r);
  const auto runs = calls();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(r.error().message(), "file not found: " + runs[0].back());
  EXPECT_TRUE(fs::is_empty(tmp_));
}

// Without a usable temporary directory neither the frame nor the preview can be made, and
// nothing is written anywhere else.
TEST_F(FakeTools, TemporaryDirectoryThatCannotBeMade) {
  ScopedEnv t("TMPDIR", (dir_ / "missing").string());
  fakeFFmpeg("case \"$last\" in *.png) : > \"$last\";; esac; exit 0");
  auto r = Video{(dir_ / "ffmpeg").string()}.ExtractFrame("in.mp4", 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message().rfind("ffmpeg extract failed: mkdtemp " + (dir_ / "missing").string() + "/", 0), 0u)
      << r.error().message();
  EXPECT_NE(r.error().cause(), nullptr);
  EXPECT_TRUE(calls().empty());

  fakeFFprobe("10\\n");
  ScopedEnv path("PATH", dir_.string());
  const fs::path work = dir_ / "work";
  fs::create_directories(work);
  const fs::path old = fs::current_path();
  fs::current_path(work);
  auto p = GenerateVideoPreview("v.mp4", "out.webp", 320, 180);
  fs::current_path(old);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message().rfind("mkdtemp " + (dir_ / "missing").string() + "/frames", 0), 0u)
      << p.error().message();
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(fs::is_empty(work));
}

// A relative TMPDIR, even one that reads like an option, gives absolute temporary paths.
TEST_F(FakeTools, RelativeTemporaryDirectoryIsTakenFromTheWorkingDirectory) {
  fakeFFmpeg("case \"$last\" in *.png) : > \"$last\";; esac; exit 0");
  fakeFFprobe("10\\n");
  ScopedEnv path("PATH", dir_.string());
  const fs::path work = dir_ / "work";
  fs::create_directories(work / "-t");
  fs::create_directories(work / "a:b");
  const fs::path old = fs::current_path();
  fs::current_path(work);
  for (const char* tmp : {"-t", "a:b"}) {
    ScopedEnv t("TMPDIR", tmp);
    fs::remove(log_);
    auto p = GenerateVideoPreview("v.mp4", "out.webp", 320, 180);
    EXPECT_TRUE(p) << tmp << ": " << (p ? "" : p.error().message());
    for (const auto& run : calls()) {
      const std::string& frames = run.back().find("frame_") != std::string::npos ? run.back() : run[3];
      EXPECT_EQ(frames.rfind((work / tmp).string() + "/frames", 0), 0u) << frames;
    }
    EXPECT_TRUE(fs::is_empty(work / tmp));
  }
  fs::current_path(old);
}

TEST_F(FakeTools, FileNamesThatLookLikeOptionsOrAddressesArePassedAsFiles) {
  ScopedEnv t("TMPDIR", tmp_.string());
  fakeFFmpeg("exit 1");
  struct Case {
    std::string given, passed;
  };
  for (const Case& c : std::vector<Case>{{"-y.mp4", "./-y.mp4"},
                                         {"concat:a.mp4|b.mp4", "./concat:a.mp4|b.mp4"},
                                         {"http://example.invalid/v.mp4", "./http://example.invalid/v.mp4"},
                                         {"/abs/-odd:name.mp4", "/abs/-odd:name.mp4"},
                                         {"dir/clip.mp4", "dir/clip.mp4"}}) {
    fs::remove(log_);
    (void)Video{(dir_ / "ffmpeg").string()}.ExtractFrame(c.given, 0);
    auto runs = calls();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0][3], c.passed);
  }
}

TEST_F(FakeTools, VideoPreviewSeeksToFourOffsetsThenEncodesAnAnimatedWebp) {
  ScopedEnv t("TMPDIR", tmp_.string());
  fakeFFmpeg("case \"$last\" in *.png) : > \"$last\";; esac; exit 0");
  fakeFFprobe("10.000000\\n");
  ScopedEnv path("PATH", dir_.string());
  auto r = GenerateVideoPreview("v.mp4", "out.webp", 320, 180);
  ASSERT_TRUE(r) << r.error().message();
  auto runs = calls();
  ASSERT_EQ(runs.size(), 5u);
  // The four extractions run side by side, so they may be logged in any order.
  std::sort(runs.begin(), runs.begin() + 4, [](const auto& a, const auto& b) { return a.back() < b.back(); });
  const char* offsets[] = {"0.000000", "3.300000", "6.700000", "9.000000"};
  fs::path frameDir;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(runs[i].size(), 9u);
    EXPECT_EQ(runs[i][0], "-ss");
    EXPECT_EQ(runs[i][1], offsets[i]);
    EXPECT_EQ(runs[i][2], "-i");
    EXPECT_EQ(runs[i][3], "v.mp4");
    EXPECT_EQ(runs[i][4], "-frames:v");
    EXPECT_EQ(runs[i][5], "1");
    EXPECT_EQ(runs[i][6], "-vf");
    EXPECT_EQ(runs[i][7], "scale=320:180:force_original_aspect_ratio=increase,crop=320:180");
    const fs::path frame = runs[i][8];
    EXPECT_EQ(frame.filename().string(), fmt::format("frame_{}.png", i));
    if (i == 0) frameDir = frame.parent_path();
    EXPECT_EQ(frame.parent_path(), frameDir);
  }
  EXPECT_EQ(frameDir.parent_path(), tmp_);
  EXPECT_EQ(frameDir.filename().string().rfind("frames", 0), 0u);
  const std::vector<std::string> last = {"-framerate", "1",       "-i",        (frameDir / "frame_%d.png").string(),
                                         "-c:v",       "libwebp", "-lossless", "0",
                                         "-quality",   "70",      "-loop",     "0",
                                         "out.webp"};
  EXPECT_EQ(runs[4], last);
  EXPECT_TRUE(fs::is_empty(tmp_)) << "frame directory left behind";
}

// The frames are extracted side by side; the error is that of the first failing frame in frame
// order, whichever finished first, and nothing is encoded.
TEST_F(FakeTools, VideoPreviewReportsTheFirstFailingFrameAndCleansUp) {
  ScopedEnv t("TMPDIR", tmp_.string());
  fakeFFmpeg(
      "case \"$last\" in\n"
      "  */frame_1.png) sleep 0.3; exit 5;;\n"
      "  */frame_2.png) exit 7;;\n"
      "  *.png) : > \"$last\"; exit 0;;\n"
      "esac\nexit 0");
  fakeFFprobe("10\\n");
  ScopedEnv path("PATH", dir_.string());
  auto r = GenerateVideoPreview("v.mp4", "out.webp", 320, 180);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "exit status 5");
  EXPECT_EQ(calls().size(), 4u) << "no encoding after a failed frame";
  EXPECT_TRUE(fs::is_empty(tmp_));

  fs::remove(log_);
  fakeFFmpeg("exit 3");
  auto all = GenerateVideoPreview("v.mp4", "out.webp", 320, 180);
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().message(), "exit status 3");
  EXPECT_TRUE(fs::is_empty(tmp_));
}

// An MP4 file stating `ms` milliseconds in its movie header, without any media.
void writeStatedMp4(const fs::path& p, std::uint32_t ms) {
  auto be32 = [](std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
  };
  const std::string mvhd = be32(108) + "mvhd" + std::string(12, '\0') + be32(1000) + be32(ms) + std::string(80, '\0');
  std::ofstream(p, std::ios::binary) << be32(16) + "ftypisom" + be32(0) << be32(8 + 108) + "moov" + mvhd;
}

// When the file states its duration, the frames are extracted while ffprobe runs: the fake
// ffprobe answers only once it has seen the four extractions start (or after 3 s). Frames whose
// offsets ffprobe's duration changes are extracted again, after the early run is ended (when
// still running) and its file removed: the fake ffmpeg, like the real one without an overwrite
// option, fails on an existing output.
TEST_F(FakeTools, VideoPreviewOfAStatedDurationStartsTheFramesWhileFfprobeRuns) {
  ScopedEnv t("TMPDIR", tmp_.string());
  const fs::path video = dir_ / "v.mp4";
  writeStatedMp4(video, 10000);
  struct Case {
    const char* probed;
    const char* earlyRunSleeps;  // how long a run at an offset that changes takes
    std::vector<std::string> offsets;
  };
  const std::vector<Case> cases = {
      {"10.000000", "0", {"0.000000", "3.300000", "6.700000", "9.000000"}},
      {"20.000000", "0", {"0.000000", "6.600000", "13.400000", "18.000000"}},
      {"20.000000", "2", {"0.000000", "6.600000", "13.400000", "18.000000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.probed, c.earlyRunSleeps));
    fs::remove(log_);
    fakeFFmpeg(
        fmt::format("case \"$2\" in 3.300000|6.700000|9.000000) [ \"$2\" = '{}' ] || sleep {};; esac\n"
                    "case \"$last\" in *.png) [ -e \"$last\" ] && exit 9; : > \"$last\";; esac; exit 0",
                    c.offsets[1], c.earlyRunSleeps));
    writeExecutable(dir_ / "ffprobe", fmt::format("#!/bin/sh\ni=0; while [ $i -lt 30 ]; do [ \"$(grep -c '^-ss$' '{0}' "
                                                  "2>/dev/null)\" -ge 4 ] && break; sleep 0.1; i=$((i+1)); done\n"
                                                  "grep -c '^-ss$' '{0}' > '{1}'\nprintf '{2}\\n'\n",
                                                  log_.string(), (dir_ / "seen").string(), c.probed));
    // The fakes come first; the system's directories give them grep and sleep.
    ScopedEnv path("PATH", dir_.string() + ":/usr/bin:/bin");
    auto r = GenerateVideoPreview(video.string(), "out.webp", 320, 180);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(readFile(dir_ / "seen"), "4\n") << "ffprobe answered before the frames started";
    auto runs = calls();
    ASSERT_GE(runs.size(), 5u);
    EXPECT_EQ(runs.back().at(0), "-framerate");
    runs.pop_back();
    // Every frame's last run used the probed offset; the early ones come first in the log.
    std::vector<std::string> last(4);
    for (const auto& run : runs) {
      ASSERT_EQ(run.size(), 9u);
      const std::string name = fs::path(run[8]).filename().string();
      last.at(std::size_t(name[6] - '0')) = run[1];
    }
    EXPECT_EQ(last, c.offsets);
    const bool same = std::string(c.probed) == "10.000000";
    EXPECT_EQ(runs.size(), same ? 4u : 7u) << "frame 0 is at 0 whatever the duration";
    EXPECT_TRUE(fs::is_empty(tmp_)) << "frame directory left behind";
  }
}

// ffprobe's failure is the outcome even when the frames were started before it; nothing is
// encoded and the directory goes.
TEST_F(FakeTools, VideoPreviewOfAStatedDurationGivesFfprobesError) {
  ScopedEnv t("TMPDIR", tmp_.string());
  const fs::path video = dir_ / "v.mp4";
  writeStatedMp4(video, 10000);
  fakeFFmpeg("case \"$last\" in *.png) : > \"$last\";; esac; exit 0");
  for (const char* probe : {"exit 1", "printf 'N/A\\n'"}) {
    fs::remove(log_);
    writeExecutable(dir_ / "ffprobe", fmt::format("#!/bin/sh\nsleep 0.2\n{}\n", probe));
    ScopedEnv path("PATH", dir_.string() + ":/usr/bin:/bin");
    auto r = GenerateVideoPreview(video.string(), "out.webp", 320, 180);
    ASSERT_FALSE(r) << probe;
    EXPECT_EQ(r.error().message(), probe[0] == 'e' ? "exit status 1" : "duration: expected a number, got \"N/A\"");
    for (const auto& run : calls()) EXPECT_EQ(run.at(0), "-ss") << "nothing is encoded";
    EXPECT_TRUE(fs::is_empty(tmp_)) << probe;
  }
}

TEST_F(FakeTools, VideoPreviewWithoutADurationExtractsNothingAndLeavesNoDirectory) {
  ScopedEnv t("TMPDIR", tmp_.string());
  fakeFFmpeg("exit 0");
  ScopedEnv home("HOME", (dir_ / "home").string());
  // ffmpeg only in the per-user directory, no ffprobe on the search path.
  fs::create_directories(dir_ / "home" / ".tamrix" / "bin");
  fs::rename(dir_ / "ffmpeg", dir_ / "home" / ".tamrix" / "bin" / "ffmpeg");
  ScopedEnv path("PATH", (dir_ / "empty").string());
  auto r = GenerateVideoPreview("v.mp4", "out.webp", 320, 180);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "exec: \"ffprobe\": executable file not found in $PATH");
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(fs::is_empty(tmp_));
  // The audio preview needs no ffprobe.
  auto a = GenerateAudioPreview("song.mp3", "clip.opus");
  ASSERT_TRUE(a) << a.error().message();
  const std::vector<std::string> want = {"-i",    "song.mp3", "-vn", "-c:a", "libopus", "-ar",
                                         "16000", "-ac",      "1",   "-t",   "180",     "clip.opus"};
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0], want);
}

TEST_F(FakeTools, DurationOutputThatIsNoNumberFails) {
  fakeFFmpeg("exit 0");
  ScopedEnv path("PATH", dir_.string());
  for (const char* out : {"N/A\\n", "", "abc"}) {
    fakeFFprobe(out);
    auto d = tamrix::media::detail::getVideoDuration("v.mp4");
    EXPECT_FALSE(d) << out;
  }
  fakeFFprobe("12.345000\\nrest");
  auto d = tamrix::media::detail::getVideoDuration("v.mp4");
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_DOUBLE_EQ(*d, 12.345);
}

// With the real programs.
class RealFFmpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tamrix::media::detail::LookPath("ffmpeg") || !tamrix::media::detail::LookPath("ffprobe"))
      GTEST_SKIP() << "ffmpeg is not installed";
    out_ = makeTempDir("tamrix-out-");
  }
  void TearDown() override {
    if (!out_.empty()) fs::remove_all(out_);
  }
  fs::path out_;
};

TEST_F(RealFFmpeg, ExtractsTheFrameOfMp4AndMovAtTheVideoSize) {
  auto ff = EnsureFFmpeg();
  ASSERT_TRUE(ff) << ff.error().message();
  struct Case {
    fs::path file;
    int w, h;
  };
  for (const Case& c : std::vector<Case>{{clips().mp4, 320, 240}, {clips().mov, 160, 120}}) {
    auto frame = Video{*ff}.ExtractFrame(c.file.string(), 2.5);
    ASSERT_TRUE(frame) << frame.error().message();
    EXPECT_EQ(frame->Width(), c.w);
    EXPECT_EQ(frame->Height(), c.h);
  }
}

TEST_F(RealFFmpeg, VideoPreviewIsAnAnimatedWebpOfFourFrames) {
  const fs::path out = out_ / "p.webp";
  auto r = GenerateVideoPreview(clips().mp4.string(), out.string(), 320, 180);
  ASSERT_TRUE(r) << r.error().message();
  const std::string data = readFile(out);
  ASSERT_GT(data.size(), 12u);
  EXPECT_EQ(data.substr(0, 4), "RIFF");
  EXPECT_EQ(data.substr(8, 4), "WEBP");
  EXPECT_NE(data.find("ANIM"), std::string::npos);
  std::size_t frames = 0;
  for (std::size_t pos = data.find("ANMF"); pos != std::string::npos; pos = data.find("ANMF", pos + 4)) ++frames;
  EXPECT_EQ(frames, 4u);
  // Canvas width and height of the VP8X chunk (24-bit, minus one).
  const std::size_t vp8x = data.find("VP8X");
  ASSERT_NE(vp8x, std::string::npos);
  auto u24 = [&](std::size_t at) {
    return int((unsigned char)data[at]) | int((unsigned char)data[at + 1]) << 8 |
           int((unsigned char)data[at + 2]) << 16;
  };
  EXPECT_EQ(u24(vp8x + 12) + 1, 320);
  EXPECT_EQ(u24(vp8x + 15) + 1, 180);
}

TEST_F(RealFFmpeg, AudioPreviewIsMonoOpusAt16kHzOfAtMost180Seconds) {
  const fs::path out = out_ / "a.opus";
  auto r = GenerateAudioPreview(clips().tone.string(), out.string());
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(probe(out, "stream=codec_name"), "opus\n");
  // The Ogg Opus identification header: "OpusHead", version, channel count, pre-skip, and the
  // encoder's input sample rate (little-endian).
  const std::string data = readFile(out);
  const std::size_t head = data.find("OpusHead");
  ASSERT_NE(head, std::string::npos);
  EXPECT_EQ(int((unsigned char)data[head + 9]), 1) << "channels";
  std::uint32_t rate = 0;
  for (int i = 3; i >= 0; --i) rate = rate << 8 | (unsigned char)data[head + 12 + i];
  EXPECT_EQ(rate, 16000u);
  const double dur = std::stod(probe(out, "format=duration"));
  EXPECT_LE(dur, 180.1);
  EXPECT_GT(dur, 170);
}

TEST_F(RealFFmpeg, AudioPreviewOfAVideoWithoutSoundFails) {
  auto r = GenerateAudioPreview(clips().silentVideo.string(), (out_ / "a.opus").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message().rfind("exit status", 0), 0u) << r.error().message();
}
