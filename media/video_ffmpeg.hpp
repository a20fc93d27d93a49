// Locating FFmpeg and extracting video frames through it.
#pragma once

#include <string>
#include <string_view>

#include "error/error.hpp"
#include "media/canvas.hpp"

namespace tamrix::media {

// The path of an FFmpeg executable: from the search path, else $HOME/.tamrix/bin/ffmpeg,
// else the error of DownloadFFmpeg.
Result<std::string> EnsureFFmpeg();

struct Video {
  std::string FFmpegPath;

  // The frame of the video at `offsetSeconds`.
  Result<Canvas> ExtractFrame(std::string_view videoPath, double offsetSeconds) const;
};

}  // namespace tamrix::media
