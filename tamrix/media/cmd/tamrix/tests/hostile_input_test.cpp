// The tool on hostile input and on interruption: crafted files that declare huge images or
// huge metadata fail with their clean message inside a small address space, and a run ended
// by a signal leaves no FFmpeg child and no temporary directory behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli_support.hpp"

namespace fs = std::filesystem;
using namespace tamrix::cli::testing;

namespace {

const std::string kFixtures = std::string(TAMRIX_SOURCE_DIR) + "/tamrix/media/tests/data/hostile/";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// The largest resident size of any child this process has waited for, in KiB.
long peakChildKiB() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_maxrss;
}

// Each crafted file fails with its own message while the tool may use at most 128 MiB of
// address space: far below the gigabytes the files declare. Under AddressSanitizer, which
// reserves terabytes of address space for itself, the peak resident size is checked instead.
TEST(HostileFiles, HugeDeclarationsFailCleanlyInASmallAddressSpace) {
  const std::string limit = kAddressSanitizer ? "" : "ulimit -v 131072 && ";
  const std::string wide = "png: image of 268435456x1 pixels is too large (at most 32767 pixels a side)";
  struct Case {
    std::string file, error;
  } cases[] = {
      {"png-wide.png", wide},
      {"png-max.png", "png: image of 2147483647x2147483647 pixels is too large (at most 32767 pixels a side)"},
      {"png-chunk-text.png", "unexpected EOF"},
      {"png-chunk-ztxt.png", "unexpected EOF"},
      {"png-chunk-itxt.png", "unexpected EOF"},
      {"png-chunk-splt.png", "unexpected EOF"},
      {"png-chunk-iccp.png", "unexpected EOF"},
      {"png-chunk-exif.png", "unexpected EOF"},
      {"gif-wide.gif", "gif: image of 65535x65535 pixels is too large (at most 32767 pixels a side)"},
      {"gif-empty.gif", "gif: invalid image size"},
      {"bmp-wide.bmp", "bmp: image of 2147483647x1 pixels is too large (at most 32767 pixels a side)"},
      {"tiff-tile.tif", "tiff: a tile of 1048576x1048576 pixels is too large for a 16x16 image"},
      {"tiff-profile.tif", ""},  // the 2 GB profile is not read; the pixels are
      {"tiff-samples.tif",
       "tiff: 4096 samples a pixel of 8 bits each are more than a picture holds (at most 128 bytes a pixel)"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    RunResult r = RunProgram("/bin/sh", {"-c", limit + "exec \"$0\" \"$1\"", TAMRIX_BIN, kFixtures + c.file},
                             dir.path());
    EXPECT_LT(peakChildKiB(), 256 * 1024) << c.file;
    if (c.error.empty()) {
      EXPECT_EQ(r.status, 0) << c.file << ": " << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 1) << c.file;
    EXPECT_EQ(r.err, "❌ 错误: 无法加载图像 '" + kFixtures + c.file + "': decode image failed: " + c.error + "\n");
  }
}

// The peak resident size of one run of the tool, in KiB, as GNU time measures it.
long peakKiB(const ScratchDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-f", "%M", "-o", dir / "peak", TAMRIX_BIN};
  all.insert(all.end(), args.begin(), args.end());
  RunProgram("/usr/bin/time", all, dir.path());
  return std::stol(ReadFile(dir / "peak"));
}

// Files that cost far more than their size (scripts/make-hostile-images --costly): one strip of
// 128 MiB of float RGBA samples over 32 MiB of pixels is read a line at a time, inspected and
// written as JPEG within 128 MiB of address space and as PNG (whose writer threads take more
// address space) within 64 MiB beside its pixels; 4096 one-bit samples a pixel in strips that
// share one payload (4 GiB to decode) are refused before decoding.
TEST(HostileFiles, CostlyTiffStripsStayWithinThePixelsTheyHold) {
  ScratchDir dir;
  const std::string made = std::string(TAMRIX_SOURCE_DIR) + "/scripts/make-hostile-images --costly " + dir.path();
  ASSERT_EQ(std::system(made.c_str()), 0);
  const std::string limit = kAddressSanitizer ? "" : "ulimit -v 131072 && ";
  const std::string strip = dir / "tiff-float-strip.tif", shared = dir / "tiff-shared-strips.tif";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{strip}, 0, ""},
      {{"-o", "out.jpg", strip}, 0, ""},
      {{shared},
       1,
       "❌ 错误: 无法加载图像 '" + shared +
           "': decode image failed: tiff: 4096 samples a pixel of 1 bit each are more than a picture holds (at most "
           "128 bytes a pixel)\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-c", limit + "exec \"$0\" \"$@\"", TAMRIX_BIN};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = RunProgram("/bin/sh", args, dir.path());
    EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.err;
    if (c.status != 0) {
      EXPECT_EQ(r.err, c.err);
    }
  }
  if (!kAddressSanitizer) {
    EXPECT_LT(peakKiB(dir, {"-o", "out.png", strip}), (64 + 32) * 1024);
  }
}

// A progressive JPEG of 442 scans over 32767x4096 pixels (366 KB) is refused from its markers
// before any scan is decoded: libjpeg would first take 256 MiB for the coefficients.
TEST(HostileFiles, ProgressiveScansAreCountedBeforeDecoding) {
  ScratchDir dir;
  const std::string file = dir / "scans.jpg";
  const std::string made = std::string(TAMRIX_SOURCE_DIR) + "/scripts/make-hostile-images --big-jpeg " + file;
  ASSERT_EQ(std::system(made.c_str()), 0);
  const std::string limit = kAddressSanitizer ? "" : "ulimit -v 131072 && ";
  RunResult r = RunProgram("/bin/sh", {"-c", limit + "exec \"$0\" \"$1\"", TAMRIX_BIN, file}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "❌ 错误: 无法加载图像 '" + file +
                       "': decode image failed: jpeg: too many progressive scans for a 32767x4096 image (more than "
                       "4294967296 pixels decoded in all)\n");
}

// A fake ffmpeg that writes its output file, records its pid and then waits for a minute.
struct SlowTools {
  ScratchDir dir;
  std::string bin = dir / "bin", tmp = dir / "tmp", pids = dir / "pids";
  SlowTools() {
    fs::create_directories(bin);
    fs::create_directories(tmp);
    fs::create_directories(pids);
    WriteFile(bin + "/ffmpeg", "#!/bin/sh\nfor a in \"$@\"; do last=\"$a\"; done\n: > \"$last\"\n: > '" + pids +
                                   "'/$$\nexec /bin/sleep 60\n");
    WriteFile(bin + "/ffprobe", "#!/bin/sh\necho 10.0\n");
    fs::permissions(bin + "/ffmpeg", fs::perms::owner_all);
    fs::permissions(bin + "/ffprobe", fs::perms::owner_all);
  }
  std::vector<pid_t> children() const {
    std::vector<pid_t> out;
    for (const auto& e : fs::directory_iterator(pids)) out.push_back(pid_t(std::stol(e.path().filename().string())));
    return out;
  }
};

// Starts the tool in `cwd` with `args` and the slow tools on PATH, without waiting.
pid_t startTool(const SlowTools& t, const std::vector<std::string>& args) {
  std::vector<std::string> store = {TAMRIX_BIN};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(store.size() + 1);
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore = {"PATH=" + t.bin, "TMPDIR=" + t.tmp, "HOME=" + (t.dir / "home")};
  std::vector<char*> envp;
  envp.reserve(envStore.size() + 1);
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&fa, t.dir.path().c_str());
  pid_t pid = -1;
  if (posix_spawn(&pid, TAMRIX_BIN, &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

TEST(Interrupt, EndsTheChildrenRemovesTheTemporaryDirectoriesAndExitsWith128PlusTheSignal) {
  struct Case {
    std::vector<std::string> args;
    std::size_t children;
    int signal;
  } cases[] = {
      {{"-type", "video", "-o", "p.webp", "clip.mp4"}, 4, SIGTERM},
      {{"-type", "video", "-o", "p.webp", "clip.mp4"}, 4, SIGHUP},
      {{"-time", "1", "-o", "f.png", "clip.mp4"}, 1, SIGINT},
  };
  for (const Case& c : cases) {
    SlowTools t;
    const pid_t tool = startTool(t, c.args);
    ASSERT_GT(tool, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (t.children().size() < c.children && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(t.children().size(), c.children) << "the fake ffmpeg did not start";
    EXPECT_FALSE(fs::is_empty(t.tmp));
    ::kill(tool, c.signal);
    int status = 0;
    ASSERT_EQ(::waitpid(tool, &status, 0), tool);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
    EXPECT_TRUE(fs::is_empty(t.tmp)) << "temporary directory left behind";
    for (pid_t child : t.children()) EXPECT_NE(::kill(child, 0), 0) << "ffmpeg " << child << " still runs";
  }
}

}  // namespace
