// The duration an MP4 or QuickTime file states in its movie header, read from the box headers
// alone: what ffprobe reports as the container duration of such a file, known without starting
// it.
#pragma once

#include <optional>
#include <string_view>

namespace tamrix::media::detail {

// The movie header's duration in seconds, rounded to microseconds and passed through ffprobe's
// printed form ("%f"), or nothing when `path` is not a regular file of top-level boxes holding a
// movie box with a movie header of a positive time scale and a known, non-zero duration. Files
// in fragments (a movie extends box, movie fragments, segment or fragment indexes) give nothing:
// their duration is worked out from more than the header. Reads at most a few hundred bytes
// spread over the box headers; never blocks on a pipe or a device.
std::optional<double> Mp4StatedDuration(std::string_view path);

}  // namespace tamrix::media::detail
