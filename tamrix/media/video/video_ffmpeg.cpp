#include "tamrix/media/video_ffmpeg.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "tamrix/file/file.hpp"
#include "tamrix/media/video/process.hpp"

namespace tamrix::media {
namespace {

// Makes `dir` and every missing parent with `mode` (less the umask); directories that exist
// already are left as they are. The error names the part that could not be made.
Result<void> mkdirAll(const std::string& dir, mode_t mode) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Fail(Error::FromErrno("mkdir", dir, ENOTDIR));
  }
  std::size_t end = dir.size();
  while (end > 0 && dir[end - 1] == '/') --end;
  std::size_t start = end;
  while (start > 0 && dir[start - 1] != '/') --start;
  if (start > 1) {
    if (auto parent = mkdirAll(dir.substr(0, start - 1), mode); !parent) return parent;
  }
  if (::mkdir(dir.c_str(), mode) != 0) {
    const int err = errno;
    if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return Fail(Error::FromErrno("mkdir", dir, err));
  }
  return {};
}

// $HOME/.tamrix/bin, joined and cleaned; empty when HOME is unset, empty or relative (a path
// taken from the working directory would run whatever program lies there).
std::string localDir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return "";
  return detail::JoinPath(home, ".tamrix/bin");
}

}  // namespace

Result<std::string> DownloadFFmpeg(std::string_view targetDir, std::string_view url) {
  if (auto made = mkdirAll(std::string(targetDir), 0755); !made) return Fail(made.error());
  std::string hint = fmt::format("FFmpeg not found. Please install it or download from: {}\n", url);
  std::fwrite(hint.data(), 1, hint.size(), stdout);
  std::fflush(stdout);
  return Fail(ErrorCode::kNotFound, fmt::format("ffmpeg not found, please install manually or check {}", url));
}

Result<std::string> EnsureFFmpeg() {
  if (auto found = detail::LookPath("ffmpeg")) return *found;
  const std::string dir = localDir();
  if (dir.empty()) {
    std::string hint = fmt::format("FFmpeg not found. Please install it or download from: {}\n", kFFmpegDownloadURL);
    std::fwrite(hint.data(), 1, hint.size(), stdout);
    std::fflush(stdout);
    return Fail(ErrorCode::kNotFound,
                fmt::format("ffmpeg not found, please install manually or check {} (no per-user directory: "
                            "HOME is not an absolute path)",
                            kFFmpegDownloadURL));
  }
  std::string localFF = detail::JoinPath(dir, "ffmpeg");
  if (file::Exists(localFF)) return localFF;
  return DownloadFFmpeg(dir);
}

Result<Canvas> Video::ExtractFrame(std::string_view videoPath, double offsetSeconds) const {
  // The frame goes into a private directory of its own, never a predictable shared name.
  auto tmp = detail::TempDir::Make("tamrix-frame-");
  if (!tmp) return Fail(Error::Wrap("ffmpeg extract failed: ", tmp.error()));
  const std::string tmpFile = detail::JoinPath(tmp->path(), fmt::format("frame_{}.png", ::getpid()));

  std::vector<std::string> args = {
      "-ss", fmt::format("{:f}", offsetSeconds), "-i", detail::SafeMediaPath(videoPath), "-frames:v", "1", tmpFile,
  };
  auto run = detail::Run(FFmpegPath, args);
  if (!run) return Fail(Error::Wrap("ffmpeg extract failed: ", run.error()));
  return Load(tmpFile);
}

}  // namespace tamrix::media
