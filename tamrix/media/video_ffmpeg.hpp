// Locating FFmpeg and extracting single video frames through it.
//
//   auto ffmpeg = tamrix::media::EnsureFFmpeg();
//   if (!ffmpeg) return ffmpeg.error().code();  // kNotFound: no FFmpeg anywhere
//   auto frame = tamrix::media::Video{*ffmpeg}.ExtractFrame("clip.mp4", 2.5);
//   if (!frame && frame.error().code() == tamrix::ErrorCode::kProcess) { /* ffmpeg failed */ }
//
// Nothing here decodes video itself: every operation runs the external `ffmpeg` program as a
// child process (an argument vector, no shell) with an empty standard input and its output
// discarded, and waits for it.
#pragma once

#include <string>
#include <string_view>

#include "tamrix/error/error.hpp"
#include "tamrix/media/canvas.hpp"

namespace tamrix::media {

// The page printed and returned when no FFmpeg can be found.
inline constexpr std::string_view kFFmpegDownloadURL = "https://ffmpeg.org/download.html";

// The path of an FFmpeg executable: "ffmpeg" from the search path (relative entries do not
// count), else $HOME/.tamrix/bin/ffmpeg if it exists (in the file overlay or on disk), else the
// error of DownloadFFmpeg($HOME/.tamrix/bin). Without an absolute HOME there is no per-user
// directory: nothing is looked up or made there, the hint line is printed and the error says
// that HOME is not an absolute path. Errors are kNotFound, or kIo when the per-user directory
// cannot be made.
Result<std::string> EnsureFFmpeg();

// Makes `targetDir` (with parents, 0755; its error is returned unchanged), prints the hint line
// "FFmpeg not found. Please install it or download from: <url>" on standard output and fails
// with "ffmpeg not found, please install manually or check <url>" (kNotFound). Downloads
// nothing.
Result<std::string> DownloadFFmpeg(std::string_view targetDir, std::string_view url = kFFmpegDownloadURL);

struct Video {
  std::string FFmpegPath;  // the FFmpeg executable this video's operations run

  // The frame at `offsetSeconds`, written by FFmpeg into a fresh private temporary directory
  // (removed on every way out) and loaded with Load. Errors: "ffmpeg extract failed: <run
  // error>" (wrapped, with the run error's code: kProcess for "exit status N" or "signal: N",
  // kNotFound or kIo when FFmpeg could not start or the directory could not be made), or
  // Load's error unchanged when FFmpeg wrote no readable frame.
  Result<Canvas> ExtractFrame(std::string_view videoPath, double offsetSeconds) const;
};

}  // namespace tamrix::media
