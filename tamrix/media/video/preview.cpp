#include "tamrix/media/preview.hpp"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tamrix/media/pipeline.hpp"
#include "tamrix/media/video/mp4_duration.hpp"
#include "tamrix/media/video/process.hpp"
#include "tamrix/media/video_ffmpeg.hpp"

namespace tamrix::media {

Result<void> GenerateImagePreview(std::string_view srcPath, std::string_view outPath, int width, int height) {
  // A band of rows at a time where the rows can be streamed; otherwise the whole image.
  const FileSteps fill{.Size = Sizing::kFill, .Width = width, .Height = height, .Blur = 0, .Rotate = 0, .Pixels = {}};
  StepsResult made = ApplyFileSteps(srcPath, outPath, fill);
  if (made.outcome != StepsOutcome::kSaved) return Fail(std::move(made.error));
  return {};
}

namespace detail {
namespace {

// ffprobe asked for the container duration, started.
Result<Child> startDurationProbe(std::string_view videoPath) {
  std::vector<std::string> args = {
      "-v",
      "error",
      "-show_entries",
      "format=duration",
      "-of",
      "default=noprint_wrappers=1:nokey=1",
      SafeMediaPath(videoPath),
  };
  return Start("ffprobe", args, RunOptions{.captureStdout = true});
}

// The duration in ffprobe's output, or the run's error.
Result<double> readDuration(const Result<RunOutput>& run) {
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

}  // namespace

Result<double> getVideoDuration(std::string_view videoPath) {
  auto probe = startDurationProbe(videoPath);
  if (!probe) return std::unexpected(probe.error());
  return readDuration(probe->Wait());
}

}  // namespace detail

namespace {

// The four frame extractions of a video preview, each its own FFmpeg writing frame_<i>.png into
// the preview's private directory, run side by side.
class FrameRuns {
 public:
  FrameRuns(std::string ffmpeg, std::string_view videoPath, int width, int height, detail::TempDir dir)
      : ffmpeg_(std::move(ffmpeg)), input_(detail::SafeMediaPath(videoPath)),
        vf_(fmt::format("scale={}:{}:force_original_aspect_ratio=increase,crop={}:{}", width, height, width, height)),
        dir_(std::move(dir)) {}

  // The seek offsets of a video of `d` seconds, as handed to FFmpeg.
  static std::array<std::string, 4> Offsets(double d) {
    const std::array<double, 4> times = {0, 0.33 * d, 0.67 * d, 0.9 * d};
    std::array<std::string, 4> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = fmt::format("{:f}", times[i]);
    return out;
  }

  // Starts every extraction whose offset differs from the one running (all of them at first).
  // A run started for another offset is ended and its frame file, whole or not, removed first:
  // FFmpeg is not asked to overwrite.
  void StartAt(const std::array<std::string, 4>& offsets) {
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      if (runs_[i] && offsets_[i] == offsets[i]) continue;
      const std::string frame = framePath(fmt::format("frame_{}.png", i));
      if (runs_[i]) {
        runs_[i].reset();  // SIGKILL, then reaped
        std::error_code ignored;
        std::filesystem::remove(frame, ignored);
      }
      offsets_[i] = offsets[i];
      std::vector<std::string> args = {"-ss", offsets[i], "-i", input_, "-frames:v", "1", "-vf", vf_, frame};
      runs_[i] = detail::Start(ffmpeg_, args);
    }
  }

  // Runs the frames at the offsets of a video of `d` seconds (those already running at them are
  // kept), waits for all four and encodes them into the animated WebP at outPath. The outcome of
  // the frames is that of a run in sequence: the error of the first frame that failed, later
  // outcomes discarded, and then nothing is encoded.
  Result<void> Finish(double d, std::string_view outPath) {
    StartAt(Offsets(d));
    std::optional<Error> firstError;
    for (auto& run : runs_) {
      Result<detail::RunOutput> done = *run ? (*run)->Wait() : Result<detail::RunOutput>(Fail(run->error()));
      if (!done && !firstError) firstError = done.error();
    }
    if (firstError) return Fail(*firstError);

    std::vector<std::string> args = {
        "-framerate", "1",     "-i", framePath("frame_%d.png"),      "-c:v", "libwebp", "-lossless", "0", "-quality",
        "70",         "-loop", "0",  detail::SafeMediaPath(outPath),
    };
    auto run = detail::Run(ffmpeg_, args);
    if (!run) return std::unexpected(run.error());
    return {};
  }

 private:
  std::string framePath(std::string_view name) const { return detail::JoinPath(dir_.path(), name); }

  std::string ffmpeg_, input_, vf_;
  detail::TempDir dir_;  // declared before the runs: they end before it is removed
  std::array<std::optional<Result<detail::Child>>, 4> runs_;
  std::array<std::string, 4> offsets_;
};

}  // namespace

Result<void> GenerateVideoPreview(std::string_view videoPath, std::string_view outPath, int width, int height) {
  auto ffmpeg = EnsureFFmpeg();
  if (!ffmpeg) return std::unexpected(ffmpeg.error());

  // An MP4 or QuickTime file states in its header the duration ffprobe will report. The frames
  // are then extracted at once, while ffprobe runs; when its duration gives other offsets, the
  // runs for those are ended and started again, so the outcome is the one of waiting for it.
  if (const std::optional<double> stated = detail::Mp4StatedDuration(videoPath)) {
    if (auto made = detail::TempDir::Make("frames")) {
      auto probe = detail::startDurationProbe(videoPath);
      if (!probe) return std::unexpected(probe.error());
      FrameRuns frames(*ffmpeg, videoPath, width, height, std::move(*made));
      frames.StartAt(FrameRuns::Offsets(*stated));
      auto duration = detail::readDuration(probe->Wait());
      if (!duration) return std::unexpected(duration.error());
      return frames.Finish(*duration, outPath);
    }
  }

  auto duration = detail::getVideoDuration(videoPath);
  if (!duration) return std::unexpected(duration.error());
  // The frames are written only inside a private directory; without one there is no preview.
  auto made = detail::TempDir::Make("frames");
  if (!made) return std::unexpected(made.error());
  FrameRuns frames(*ffmpeg, videoPath, width, height, std::move(*made));
  return frames.Finish(*duration, outPath);
}

Result<void> GenerateAudioPreview(std::string_view mediaPath, std::string_view outPath) {
  auto ffmpeg = EnsureFFmpeg();
  if (!ffmpeg) return std::unexpected(ffmpeg.error());
  std::vector<std::string> args = {
      "-i",  detail::SafeMediaPath(mediaPath), "-vn", "-c:a", "libopus", "-ar", "16000", "-ac", "1", "-t",
      "180", detail::SafeMediaPath(outPath),
  };
  auto run = detail::Run(*ffmpeg, args);
  if (!run) return std::unexpected(run.error());
  return {};
}

}  // namespace tamrix::media
