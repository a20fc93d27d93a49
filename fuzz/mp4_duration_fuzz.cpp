// Fuzz target: the movie header reader on arbitrary bytes, handed over as a file in memory. A
// duration it gives is a positive, finite number of seconds, and the same on a second read.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tamrix/media/video/mp4_duration.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("fuzz-mp4", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::write(fd, data, size) != ssize_t(size)) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const auto d = tamrix::media::detail::Mp4StatedDuration(path);
  if (d && !(std::isfinite(*d) && *d > 0)) std::abort();
  if (tamrix::media::detail::Mp4StatedDuration(path) != d) std::abort();
  ::close(fd);
  return 0;
}
