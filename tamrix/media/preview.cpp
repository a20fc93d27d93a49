#include "tamrix/media/preview.hpp"

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/detail/process.hpp"
#include "tamrix/media/effect.hpp"
#include "tamrix/media/pipeline.hpp"
#include "tamrix/media/video_ffmpeg.hpp"

namespace tamrix::media {

Result<void> GenerateImagePreview(std::string_view srcPath, std::string_view outPath, int width, int height) {
  // A band of rows at a time where the rows can be streamed; otherwise (and to report a save
  // problem, which the stream leaves to this path) the whole image.
  const AdjustResult streamed = FillFile(srcPath, outPath, width, height);
  if (streamed.outcome == AdjustOutcome::kSaved) return {};
  if (streamed.outcome == AdjustOutcome::kLoadFailed) return Fail(streamed.error);
  auto c = Load(srcPath);
  if (!c) return std::unexpected(c.error());
  Fill(*c, width, height);
  return Save(*c, outPath);
}

namespace detail {

Result<double> getVideoDuration(std::string_view videoPath) {
  std::vector<std::string> args = {
      "-v", "error", "-show_entries", "format=duration", "-of", "default=noprint_wrappers=1:nokey=1",
      SafeMediaPath(videoPath),
  };
  auto run = Run("ffprobe", args, RunOptions{.captureStdout = true});
  if (!run) return std::unexpected(run.error());

  // One number from the start of the output; what follows it is ignored.
  const std::string& out = run->stdoutText;
  std::size_t i = 0;
  while (i < out.size() && (out[i] == ' ' || out[i] == '\t' || out[i] == '\r')) ++i;
  const char* start = out.c_str() + i;
  const char c0 = *start;
  const bool numeric = (c0 >= '0' && c0 <= '9') || c0 == '+' || c0 == '-' || c0 == '.';
  char* end = nullptr;
  const double d = numeric ? std::strtod(start, &end) : 0;
  if (!numeric || end == start) {
    const std::size_t eol = out.find('\n', i);
    const std::string first = out.substr(i, eol == std::string::npos ? std::string::npos : eol - i);
    if (first.empty()) return Fail(ErrorCode::kSyntax, "duration: unexpected end of output");
    return Fail(ErrorCode::kSyntax, fmt::format("duration: expected a number, got \"{}\"", first));
  }
  return d;
}

}  // namespace detail

Result<void> GenerateVideoPreview(std::string_view videoPath, std::string_view outPath, int width, int height) {
  auto ffmpeg = EnsureFFmpeg();
  if (!ffmpeg) return std::unexpected(ffmpeg.error());
  auto duration = detail::getVideoDuration(videoPath);
  if (!duration) return std::unexpected(duration.error());
  const double d = *duration;
  const std::array<double, 4> times = {0, 0.33 * d, 0.67 * d, 0.9 * d};

  // The frames are written only inside a private directory; without one there is no preview.
  auto made = detail::TempDir::Make("frames");
  if (!made) return std::unexpected(made.error());
  detail::TempDir tmpDir = std::move(*made);
  auto inDir = [&](std::string_view name) { return detail::JoinPath(tmpDir.path(), name); };

  const std::string vf = fmt::format("scale={}:{}:force_original_aspect_ratio=increase,crop={}:{}",
                                     width, height, width, height);
  const std::string input = detail::SafeMediaPath(videoPath);
  // The four extractions run side by side, each its own FFmpeg; the outcome is the one of a
  // run in sequence: the error of the first frame that failed, later outcomes discarded.
  std::array<Result<detail::Child>, 4> runs;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    std::vector<std::string> args = {
        "-ss", fmt::format("{:f}", times[i]), "-i", input, "-frames:v", "1", "-vf", vf,
        inDir(fmt::format("frame_{}.png", i)),
    };
    runs[i] = detail::Start(*ffmpeg, args);
  }
  std::optional<Error> firstError;
  for (auto& run : runs) {
    Result<detail::RunOutput> done = run ? run->Wait() : Result<detail::RunOutput>(Fail(run.error()));
    if (!done && !firstError) firstError = done.error();
  }
  if (firstError) return Fail(*firstError);

  std::vector<std::string> args = {
      "-framerate", "1", "-i", inDir("frame_%d.png"), "-c:v", "libwebp", "-lossless", "0",
      "-quality", "70", "-loop", "0", detail::SafeMediaPath(outPath),
  };
  auto run = detail::Run(*ffmpeg, args);
  if (!run) return std::unexpected(run.error());
  return {};
}

Result<void> GenerateAudioPreview(std::string_view mediaPath, std::string_view outPath) {
  auto ffmpeg = EnsureFFmpeg();
  if (!ffmpeg) return std::unexpected(ffmpeg.error());
  std::vector<std::string> args = {
      "-i", detail::SafeMediaPath(mediaPath), "-vn", "-c:a", "libopus", "-ar", "16000", "-ac", "1",
      "-t", "180", detail::SafeMediaPath(outPath),
  };
  auto run = detail::Run(*ffmpeg, args);
  if (!run) return std::unexpected(run.error());
  return {};
}

}  // namespace tamrix::media
