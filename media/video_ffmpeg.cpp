/*
 * Finds an ffmpeg executable and runs it as a child process to turn one moment of a video into a
 * Canvas. EnsureFFmpeg yields a path or an error, while ExtractFrame runs whatever FFmpegPath
 * holds and does no lookup itself.
 */
#include "media/video_ffmpeg.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "file/file.hpp"
#include "media/detail/process.hpp"

namespace tamrix::media {
namespace {

// $HOME/.tamrix/bin, joined and cleaned with empty elements dropped.
std::string localDir() {
  const char* home = std::getenv("HOME");
  // An unset HOME counts as empty and gives a path relative to the working directory.
  std::string h = home ? home : "";
  std::string p = h.empty() ? ".tamrix/bin" : h + "/.tamrix/bin";
  return std::filesystem::path(p).lexically_normal().string();
}

}  // namespace

// Fetches nothing: it creates the directory, prints a hint and fails on every path, so callers
// never get a path from it.
Result<std::string> DownloadFFmpeg(std::string_view targetDir, std::string_view url) {
  std::error_code ec;
  std::filesystem::path dir(targetDir);
  std::filesystem::create_directories(dir, ec);
  if (ec) return Fail(Error::FromErrno("mkdir", targetDir, ec.value()));
  std::filesystem::permissions(dir, std::filesystem::perms(0755), ec);
  std::string hint = fmt::format("FFmpeg not found. Please install it or download from: {}\n", url);
  std::fwrite(hint.data(), 1, hint.size(), stdout);
  std::fflush(stdout);
  return Fail(fmt::format("ffmpeg not found, please install manually or check {}", url));
}

Result<std::string> EnsureFFmpeg() {
  if (auto found = detail::LookPath("ffmpeg")) return *found;
  const std::string dir = localDir();
  std::string localFF = dir + "/ffmpeg";
  if (file::Exists(localFF)) return localFF;
  return DownloadFFmpeg(dir);
}

Result<Canvas> Video::ExtractFrame(std::string_view videoPath, double offsetSeconds) const {
  // The frame goes into a private directory of its own, never a predictable shared name.
  auto tmp = detail::TempDir::Make("tamrix-frame-");
  if (!tmp) return Fail(Error::Wrap("ffmpeg extract failed: ", tmp.error()));
  const std::string tmpFile = fmt::format("{}/frame_{}.png", tmp->path(), ::getpid());

  // Placed before -i, -ss seeks in the input instead of decoding and discarding everything up to
  // the offset; 1.5 is passed as "1.500000".
  std::vector<std::string> args = {
      "-ss", fmt::format("{:f}", offsetSeconds), "-i", detail::SafeMediaPath(videoPath),
      "-frames:v", "1", tmpFile,
  };
  auto run = detail::Run(FFmpegPath, args);
  if (!run) return Fail(Error::Wrap("ffmpeg extract failed: ", run.error()));
  // The image is read while tmp is still alive.
  return Load(tmpFile);
}

}  // namespace tamrix::media
