// Placeholder until previews land.
#include "media/preview.hpp"
namespace tamrix::media {
// Fails before either path is looked at, so nothing is read or written and each call returns an
// error.
Result<void> GenerateImagePreview(std::string_view, std::string_view, int, int) { return Fail("previews are not built yet"); }
Result<void> GenerateVideoPreview(std::string_view, std::string_view, int, int) { return Fail("previews are not built yet"); }
Result<void> GenerateAudioPreview(std::string_view, std::string_view) { return Fail("previews are not built yet"); }
}  // namespace tamrix::media
