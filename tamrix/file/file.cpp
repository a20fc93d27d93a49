/*
 * Implements file access on POSIX calls, with the in-memory overlay consulted before the disk for
 * reads and existence tests. ReadBytes and ReadBytesInto share readFromDisk, which asks a
 * ReadBuffer for space as the content arrives, so the same loop serves a vector or a caller's own
 * buffer. Descriptors are held in a File, which closes them on early returns too. GetAbsFilename
 * also supplies the keys of the overlay, so a change to it alters which entries are found.
 */
#include "tamrix/file/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace tamrix::file {
namespace {

// Lexical cleaning of a slash-separated path: doubled separators, "." and ".." steps resolved.
std::string cleanPath(std::string_view p) {
  // Works on the text alone and never asks the file system, so symbolic links are not followed:
  // "/a/./b/../c" becomes "/a/c".
  if (p.empty()) return ".";
  const bool rooted = p.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] == '/') ++i;
    std::size_t j = i;
    while (j < p.size() && p[j] != '/') ++j;
    std::string_view part = p.substr(i, j - i);
    i = j;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." removes the previous step unless that step is itself a kept "..". With nothing to
      // remove it is dropped at the root but kept in a relative path: "/../x" gives "/x", while
      // "../../x" stays as it is.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  if (rooted) out.push_back('/');
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out.append(parts[k]);
  }
  // A relative path whose steps cancel out, such as "a/..", names the current directory.
  if (out.empty()) return std::string(1, '.');
  return out;
}

// A name holding a NUL byte cannot reach the system intact: cut short, it would name another
// file. Such names exist nowhere and cannot be opened.
bool hasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

}  // namespace

// The source is left with -1, so its destructor does not close the descriptor that has moved here.
File::File(File&& o) noexcept : fd_(std::exchange(o.fd_, -1)), name_(std::move(o.name_)) {}

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    // The descriptor held so far is closed first, as overwriting it would leak it; any error from
    // that close is lost.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    name_ = std::move(o.name_);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

// On an error some of the data may already be in the file, and the amount is not reported.
Result<void> File::Write(std::span<const std::uint8_t> data) {
  if (fd_ < 0) return Fail(Error::FromErrno("write", name_, EBADF));
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(Error::FromErrno("write", name_, errno));
    }
    data = data.subspan(std::size_t(n));
  }
  return {};
}

// One successful read may return fewer bytes than asked for, so callers wanting everything must
// loop until 0. An empty span can also give 0, which looks like the end of the file.
Result<std::size_t> File::Read(std::span<std::uint8_t> data) {
  if (fd_ < 0) return Fail(Error::FromErrno("read", name_, EBADF));
  for (;;) {
    const ssize_t n = ::read(fd_, data.data(), data.size());
    if (n >= 0) return std::size_t(n);
    if (errno != EINTR) return Fail(Error::FromErrno("read", name_, errno));
  }
}

Result<void> File::Close() {
  if (fd_ < 0) return Fail(Error::FromErrno("close", name_, EBADF));
  // Ownership is dropped before the call, so even a failed close is not repeated by the
  // destructor, which could hit a descriptor number reused elsewhere. For the same reason EINTR
  // counts as closed and is not retried.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) return Fail(Error::FromErrno("close", name_, errno));
  return {};
}

int File::Release() { return std::exchange(fd_, -1); }

std::string GetAbsFilename(std::string_view filename) {
  if (!filename.empty() && filename.front() == '/') return std::string(filename);
  std::string cwd;
  {
    std::vector<char> buf(PATH_MAX);
    for (;;) {
      if (::getcwd(buf.data(), buf.size()) != nullptr) {
        cwd = buf.data();
        break;
      }
      // Only ERANGE means that the buffer was too small. It doubles until it is larger than 1 MiB,
      // after which the name is returned unchanged.
      if (errno != ERANGE || buf.size() > (1u << 20)) return std::string(filename);
      buf.resize(buf.size() * 2);
    }
  }
  if (filename.empty()) return cleanPath(cwd);
  std::string joined = cwd;
  joined += '/';
  joined.append(filename);
  return cleanPath(joined);
}

bool Exists(std::string_view filename) {
  if (ReadFileFromMemory(filename)) return true;
  if (hasNul(filename)) return false;
  struct stat st;
  return ::stat(std::string(filename).c_str(), &st) == 0;
}

namespace {

// The content of a file on the file system into `buf`.
Result<std::size_t> readFromDisk(std::string_view filename, ReadBuffer& buf) {
  const std::string name(filename);
  if (hasNul(name)) return Fail(Error::FromErrno("open", name, EINVAL));
  File f(::open(name.c_str(), O_RDONLY | O_CLOEXEC), name);
  if (!f.isOpen()) return Fail(Error::FromErrno("open", name, errno));
  struct stat st;
  std::size_t want = 512;
  if (::fstat(f.fd(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // For a 100-byte file the room is 101: the first read can take 100 bytes and the next has one
    // byte of space in which to return 0. Files reporting size 0 and non-regular files start with
    // 512 instead.
    want = std::size_t(st.st_size) + 1;  // one more byte to see the end at once
  }
  std::span<std::uint8_t> room = buf.Room(want, 0);
  std::size_t len = 0;
  for (;;) {
    // Must come before the read, because reading into an empty span would return 0 and pass for
    // the end of the file. Passing len tells the buffer how many bytes to keep.
    if (len == room.size()) room = buf.Room(room.size() < 512 ? 512 : room.size() * 2, len);
    auto n = f.Read(room.subspan(len));
    if (!n) return Fail(n.error());
    if (*n == 0) break;
    len += *n;
  }
  return len;
}

// A ReadBuffer over a byte vector.
class VectorBuffer final : public ReadBuffer {
 public:
  explicit VectorBuffer(Bytes& v) : v_(v) {}
  // The kept count can be ignored because resizing a vector preserves its existing bytes. Spans
  // from earlier calls may dangle afterwards.
  std::span<std::uint8_t> Room(std::size_t n, std::size_t) override {
    v_.resize(n);
    return v_;
  }

 private:
  Bytes& v_;
};

}  // namespace

Result<Bytes> ReadBytes(std::string_view filename) {
  if (auto mem = ReadFileFromMemory(filename)) return mem->GetData();
  Bytes out;
  VectorBuffer buf(out);
  auto len = readFromDisk(filename, buf);
  if (!len) return Fail(std::move(len.error()));
  // Cuts off the spare room, such as the extra byte asked for to detect the end.
  out.resize(*len);
  return out;
}

Result<std::size_t> ReadBytesInto(std::string_view filename, ReadBuffer& buf) {
  if (auto mem = ReadFileFromMemory(filename)) {
    const Bytes data = mem->GetData();
    std::span<std::uint8_t> room = buf.Room(data.size(), 0);
    std::copy(data.begin(), data.end(), room.begin());
    return data.size();
  }
  return readFromDisk(filename, buf);
}

void EnsureParentDir(std::string_view filename) {
  const auto slash = filename.rfind('/');
  if (slash == std::string_view::npos || hasNul(filename)) return;
  const std::string dir(filename.substr(0, slash));
  if (dir.empty()) return;
  // Create each level in turn; existing levels are fine, any other error ends the walk.
  for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    if (dir[pos - 1] == '/') continue;
    const std::string level = dir.substr(0, pos);
    if (::mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) return;
  }
}

Result<File> OpenTruncate(std::string_view filename) {
  const std::string name(filename);
  if (hasNul(name)) return Fail(Error::FromErrno("open", name, EINVAL));
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Fail(Error::FromErrno("open", name, errno));
  return File(fd, name);
}

Result<File> Create(std::string_view filename) {
  EnsureParentDir(filename);
  return OpenTruncate(filename);
}

}  // namespace tamrix::file
