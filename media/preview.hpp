// Previews through FFmpeg: image thumbnails, animated WebP video previews, Opus audio clips.
#pragma once

#include <string_view>

#include "error/error.hpp"

namespace tamrix::media {

Result<void> GenerateImagePreview(std::string_view srcPath, std::string_view outPath, int width, int height);
Result<void> GenerateVideoPreview(std::string_view videoPath, std::string_view outPath, int width, int height);
Result<void> GenerateAudioPreview(std::string_view mediaPath, std::string_view outPath);

}  // namespace tamrix::media
