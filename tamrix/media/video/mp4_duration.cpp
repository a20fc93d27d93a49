#include "tamrix/media/video/mp4_duration.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fmt/format.h>

namespace tamrix::media::detail {
namespace {

// A file descriptor closed on scope exit.
struct OwnedFd {
  int fd = -1;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

std::uint32_t be32(const unsigned char* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::uint64_t be64(const unsigned char* p) { return std::uint64_t(be32(p)) << 32 | be32(p + 4); }

// One box header: its type, where its content starts and where the box ends.
struct Box {
  char type[4];
  std::uint64_t body;
  std::uint64_t end;
};

bool readAt(int fd, std::uint64_t at, unsigned char* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, out + got, n - got, off_t(at + got));
    if (r <= 0) return false;
    got += std::size_t(r);
  }
  return true;
}

// The box starting at `at`, which must end within `limit`.
std::optional<Box> readBox(int fd, std::uint64_t at, std::uint64_t limit) {
  if (limit - at < 8) return std::nullopt;
  unsigned char h[16];
  if (!readAt(fd, at, h, 8)) return std::nullopt;
  Box b{};
  std::memcpy(b.type, h + 4, 4);
  std::uint64_t size = be32(h);
  std::uint64_t header = 8;
  if (size == 1) {
    if (limit - at < 16 || !readAt(fd, at + 8, h + 8, 8)) return std::nullopt;
    size = be64(h + 8);
    header = 16;
  } else if (size == 0) {
    size = limit - at;  // to the end of the enclosing space
  }
  if (size < header || size > limit - at) return std::nullopt;
  b.body = at + header;
  b.end = at + size;
  return b;
}

bool is(const Box& b, const char (&type)[5]) { return std::memcmp(b.type, type, 4) == 0; }

// A bound on the boxes looked at, so that a file of tiny boxes costs little.
constexpr int kMaxBoxes = 1024;

}  // namespace

std::optional<double> Mp4StatedDuration(std::string_view path) {
  OwnedFd f;
  f.fd = ::open(std::string(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (f.fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return std::nullopt;
  const std::uint64_t size = std::uint64_t(st.st_size);

  // The first box names the family: a file type box, or a box of the older QuickTime files.
  auto first = readBox(f.fd, 0, size);
  if (!first || !(is(*first, "ftyp") || is(*first, "moov") || is(*first, "mdat") || is(*first, "free") ||
                  is(*first, "wide") || is(*first, "skip"))) {
    return std::nullopt;
  }

  std::optional<Box> moov;
  int seen = 0;
  for (std::uint64_t at = 0; at < size && seen < kMaxBoxes; ++seen) {
    auto b = readBox(f.fd, at, size);
    if (!b) return std::nullopt;
    if (is(*b, "moof") || is(*b, "sidx") || is(*b, "mfra") || is(*b, "ssix")) return std::nullopt;
    if (is(*b, "moov") && !moov) moov = b;
    at = b->end;
  }
  if (!moov || seen >= kMaxBoxes) return std::nullopt;

  std::optional<Box> mvhd;
  seen = 0;
  for (std::uint64_t at = moov->body; at < moov->end && seen < kMaxBoxes; ++seen) {
    auto b = readBox(f.fd, at, moov->end);
    if (!b) return std::nullopt;
    if (is(*b, "mvex")) return std::nullopt;
    if (is(*b, "mvhd") && !mvhd) mvhd = b;
    at = b->end;
  }
  if (!mvhd) return std::nullopt;

  // Version and flags, two times, the time scale, the duration: 4+8+8+4+8 bytes in version 1,
  // 4+4+4+4+4 in version 0.
  std::array<unsigned char, 32> m{};
  const std::uint64_t have = mvhd->end - mvhd->body;
  if (have < 20 || !readAt(f.fd, mvhd->body, m.data(), std::size_t(std::min<std::uint64_t>(have, 32)))) {
    return std::nullopt;
  }
  std::int64_t scale = 0;
  std::uint64_t duration = 0;
  if (m[0] == 1) {
    if (have < 32) return std::nullopt;
    scale = std::int32_t(be32(m.data() + 20));
    duration = be64(m.data() + 24);
    if (duration == ~std::uint64_t{0} || duration > std::uint64_t(INT64_MAX)) return std::nullopt;
  } else {
    scale = std::int32_t(be32(m.data() + 12));
    duration = be32(m.data() + 16);
    if (duration == 0xFFFFFFFFu) return std::nullopt;
  }
  if (scale <= 0 || duration == 0) return std::nullopt;

  // Microseconds, rounded half away from zero, as the demuxer converts them; the product needs
  // more than 64 bits (GCC's 128-bit integer, an extension).
  __extension__ using Wide = unsigned __int128;
  const Wide us = (Wide(duration) * 1'000'000u + std::uint64_t(scale) / 2) / std::uint64_t(scale);
  if (us == 0 || us > Wide(INT64_MAX)) return std::nullopt;
  // ffprobe prints the microseconds times 1e-6 with "%f"; the preview reads that text back.
  const std::string printed = fmt::format("{:f}",
                                          static_cast<double>(static_cast<std::int64_t>(us)) * (1.0 / 1000000.0));
  return std::strtod(printed.c_str(), nullptr);
}

}  // namespace tamrix::media::detail
