// Placeholder until FFmpeg support lands.
#include "media/video_ffmpeg.hpp"
namespace tamrix::media {
Result<std::string> EnsureFFmpeg() { return Fail("video support is not built yet"); }
Result<Canvas> Video::ExtractFrame(std::string_view, double) const { return Fail("video support is not built yet"); }
}  // namespace tamrix::media
