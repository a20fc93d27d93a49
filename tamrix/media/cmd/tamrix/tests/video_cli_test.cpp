// The tool's video-frame and preview modes end to end, with the real ffmpeg.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// A status of -1 means that no exit code could be obtained.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs the tool through the shell in `dir` with `env` assignments, capturing both streams.
Outcome runTool(const fs::path& dir, const std::string& args, const std::string& env = "") {
  const fs::path o = dir / ".stdout", e = dir / ".stderr";
  // The paths are quoted but `args` is not, so the shell splits it into separate arguments. The
  // assignments stand directly before the program and so apply to it alone. Standard input is
  // empty, which keeps a run from waiting for the terminal.
  const std::string cmd = "cd '" + dir.string() + "' && " + env + " '" + std::string(TAMRIX_BIN) + "' " + args + " >'" +
                          o.string() + "' 2>'" + e.string() + "' </dev/null";
  Outcome r;
  const int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  // A file that cannot be opened reads as an empty string.
  auto slurp = [](const fs::path& p) {
    std::string s;
    if (FILE* f = std::fopen(p.c_str(), "rb")) {
      char buf[4096];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
      std::fclose(f);
    }
    return s;
  };
  r.out = slurp(o);
  r.err = slurp(e);
  fs::remove(o);
  fs::remove(e);
  return r;
}

// The suite makes one clip and shares its directory among the tests. An empty dir_ records that
// ffmpeg was not found, and both SetUp and the teardown rely on that.
class VideoCli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) return;
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
    char tmpl[] = "/tmp/tamrix-video-cli-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    // Ten seconds at 10 frames a second give 100 frames, so the 2.5 seconds asked for below lie
    // well inside the clip.
    clipStatus_ =
        std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=duration=10:size=320x240:rate=10 "
                     "-pix_fmt yuv420p -f mp4 '" +
                     (dir_ / "clip.MP4").string() + "'")
                        .c_str());
  }
  static void TearDownTestSuite() {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  // Without ffmpeg the tests are skipped; an ffmpeg that cannot make the clip fails them.
  void SetUp() override {
    if (dir_.empty()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_EQ(clipStatus_, 0) << "ffmpeg could not make the test clip";
    ASSERT_TRUE(fs::exists(dir_ / "clip.MP4"));
  }
  static fs::path dir_;
  static int clipStatus_;
};
fs::path VideoCli::dir_;
int VideoCli::clipStatus_ = 0;

}  // namespace

TEST_F(VideoCli, TimeWithoutOutputWritesTheFrameToOutPng) {
  // Removing any earlier output makes the final existence check prove that this run wrote the
  // file.
  fs::remove(dir_ / "out.png");
  Outcome r = runTool(dir_, "-time 2.5 clip.MP4");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "✨ 成功保存至: out.png\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::exists(dir_ / "out.png"));
}

TEST_F(VideoCli, VideoNameWithoutTimeOrOutputIsTreatedAsAnImage) {
  Outcome r = runTool(dir_, "clip.MP4");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "❌ 错误: 无法加载图像 'clip.MP4': decode image failed: image: unknown format\n");
}

TEST_F(VideoCli, VideoPreviewIsWrittenAndReported) {
  Outcome r = runTool(dir_, "-type VIDEO -o p.webp clip.MP4");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "✅ 预览已生成: p.webp\n");
  EXPECT_GT(fs::file_size(dir_ / "p.webp"), 0u);
}

TEST_F(VideoCli, MissingFFmpegIsReportedWithTheHint) {
  const fs::path home = dir_ / "home";
  // The bad PATH hides an installed ffmpeg, and HOME keeps the tool's directory inside the scratch
  // area.
  Outcome r = runTool(dir_, "-o f.png clip.MP4", "HOME='" + home.string() + "' PATH=/nonexistent");
  EXPECT_EQ(r.status, 1);
  // rfind with position 0 is a prefix test; the rest of the line is left unchecked.
  EXPECT_EQ(r.out.rfind("FFmpeg not found. Please install it or download from: ", 0), 0u) << r.out;
  EXPECT_EQ(r.err.rfind("❌ 错误: 初始化视频工具失败: ffmpeg not found, please install manually or check ", 0), 0u)
      << r.err;
  // The directory is expected even though the run failed.
  EXPECT_TRUE(fs::is_directory(home / ".tamrix" / "bin"));
}
