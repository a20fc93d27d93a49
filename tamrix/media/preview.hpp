// Previews of media files: a cropped thumbnail of an image (in-process), an animated WebP of
// four frames of a video and a short mono Opus clip of an audio or video file (through FFmpeg).
//
//   auto thumb = tamrix::media::GenerateImagePreview("photo.jpg", "thumb.jpg", 320, 240);
//   auto anim = tamrix::media::GenerateVideoPreview("clip.mp4", "clip.webp", 320, 180);
//   if (!anim && anim.error().code() == tamrix::ErrorCode::kNotFound) { /* no FFmpeg */ }
//   auto clip = tamrix::media::GenerateAudioPreview("talk.mp3", "talk.opus");
//
// Error codes: those of Load and Save for images; kNotFound when FFmpeg or ffprobe is missing,
// kProcess when one of them fails, kSyntax when ffprobe's duration does not parse ("duration:
// expected a number, got \"...\""), kIo for the temporary directory.
#pragma once

#include <string_view>

#include "tamrix/error/error.hpp"

namespace tamrix::media {

// Loads the image, covers width x height with it (Fill) and saves it at outPath (JPEG for
// .jpg/.jpeg names, PNG otherwise). Errors are Load's and Save's.
Result<void> GenerateImagePreview(std::string_view srcPath, std::string_view outPath, int width, int height);

// An animated, endlessly looping lossy WebP of the frames at 0, 33, 67 and 90 per cent of the
// video's duration, each scaled to cover width x height and cropped. The frames live in a
// private temporary directory that is removed on every way out. The four extractions run side
// by side; for an MP4 or QuickTime file they start on the duration its header states while
// ffprobe runs, and those whose offsets ffprobe's duration changes run again. Errors:
// EnsureFFmpeg's, the duration's (ffprobe from the search path), or the first failing frame's
// FFmpeg run's, unwrapped, or the encoding run's.
Result<void> GenerateVideoPreview(std::string_view videoPath, std::string_view outPath, int width, int height);

// A mono 16 kHz Opus clip of at most the first 180 seconds, without video.
Result<void> GenerateAudioPreview(std::string_view mediaPath, std::string_view outPath);

namespace detail {
// The container duration in seconds that ffprobe prints for the file.
Result<double> getVideoDuration(std::string_view videoPath);
}  // namespace detail

}  // namespace tamrix::media
