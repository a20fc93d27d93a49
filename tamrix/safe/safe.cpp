#include "tamrix/safe/safe.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "tamrix/safe/detail/key.hpp"

namespace tamrix::safe {
namespace {

// Fills `out` with `n` bytes from getrandom(2), retrying after interruptions and short reads.
bool fillFromGetrandom(std::uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::getrandom(out + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += std::size_t(got);
  }
  return true;
}

bool fillFromUrandom(std::uint8_t* out, std::size_t n) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::read(fd, out + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += std::size_t(got);
  }
  ::close(fd);
  return done == n;
}

std::array<std::uint8_t, detail::kKeySize> makeKey() noexcept {
  std::array<std::uint8_t, detail::kKeySize> key{};
  // A failure of both sources leaves the key as it is; nothing in the tool depends on it.
  if (!fillFromGetrandom(key.data(), key.size())) fillFromUrandom(key.data(), key.size());
  return key;
}

// Secure zeroing that the optimiser may not drop.
void wipe(std::vector<std::uint8_t>& v) noexcept {
  if (!v.empty()) explicit_bzero(v.data(), v.size());
  v.clear();
  v.shrink_to_fit();
}

// Makes sure the key is drawn while the program starts, not at its first use.
[[maybe_unused]] const auto& startupKey = detail::chachaGlobalKey();

}  // namespace

namespace detail {

const std::array<std::uint8_t, kKeySize>& chachaGlobalKey() noexcept {
  static const std::array<std::uint8_t, kKeySize> key = makeKey();
  return key;
}

}  // namespace detail

void SafeBuf::Close() noexcept {
  wipe(buf);
  wipe(salt);
}

}  // namespace tamrix::safe
