/*
 * Writes the arrays of an index view to disk behind a fixed header, and turns such a file back
 * into a view without copying the arrays. Reading maps the file, checks header and size, lays
 * spans over the mapped bytes and then compares the tables with the fingerprints. The spans own
 * nothing, so the mapping must outlive the view. Writer and reader share the header layout and the
 * order of the arrays, and a change to one must be made in the other.
 */
#include "tamrix/index/index_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tamrix::index::detail {
namespace {

constexpr char kMagic[8] = {'T', 'M', 'X', 'F', 'P', 'I', 'D', 'X'};
constexpr std::uint32_t kVersion = 1;
// Stored in the writer's native order, so a machine of the opposite order reads 0x04030201 and the
// comparison fails.
constexpr std::uint32_t kByteOrder = 0x01020304;
constexpr std::size_t kHeaderSize = 64;

// Copied to and from the file as raw memory. The named fields take 32 bytes and the reserved ones
// fill up to 64, which keeps the 8-byte values that follow aligned.
struct Header {
  char magic[8];
  std::uint32_t version;
  std::uint32_t byteOrder;
  std::uint32_t tables;
  std::uint32_t substringBits;
  std::uint64_t count;
  std::uint8_t reserved[kHeaderSize - 32];
};
static_assert(sizeof(Header) == kHeaderSize);

constexpr std::size_t kBoundsCount = kTables * (kBuckets + 1);

std::uint64_t FileSize(std::uint64_t n) {
  return kHeaderSize + 32 * n + 4 * kBoundsCount;  // 8 + 8 + 4 + 3 * 4 bytes a fingerprint
}

Error Corrupt(const std::string& why) { return Error(ErrorCode::kCorrupt, "fingerprint index: " + why); }

// True when every run of table t's bounds is in order and the runs cover 0 .. n.
bool BoundsCover(const std::uint32_t* b, std::size_t n) {
  if (b[0] != 0 || b[kBuckets] != n) return false;
  // Right ends alone are not enough: for 3 entries, bounds starting 0, 5, 1 could still end at 3
  // but would lead a walk past the arrays.
  for (std::size_t k = 0; k < kBuckets; ++k) {
    if (b[k] > b[k + 1]) return false;
  }
  return true;
}

// Table 0: `ids` a permutation, `sorted` the fingerprints in its order, each in its key's run.
bool FirstTableHolds(const IndexView& v) {
  const std::size_t n = v.fingerprints.size();
  std::vector<bool> seen(n, false);
  for (std::size_t key = 0; key < kBuckets; ++key) {
    for (std::uint32_t p = v.bounds[key]; p < v.bounds[key + 1]; ++p) {
      const std::uint32_t id = v.ids[p];
      // The range test comes first because id then indexes seen and fingerprints. As the runs
      // cover n slots and no id repeats, passing all of them proves a permutation.
      if (id >= n || seen[id] || v.sorted[p] != v.fingerprints[id] || Substring(v.sorted[p], 0) != key) return false;
      seen[id] = true;
    }
  }
  return true;
}

// Tables 1..3: every position inside the index, in the run of its substring's key.
bool OtherTablesHold(const IndexView& v) {
  const std::size_t n = v.fingerprints.size();
  for (int t = 1; t < kTables; ++t) {
    const std::uint32_t* b = v.bounds.data() + t * (kBuckets + 1);
    // Table 0 has bounds but no positions, so the positions of table t start at block t - 1.
    const std::uint32_t* positions = v.positions.data() + (t - 1) * n;
    for (std::size_t key = 0; key < kBuckets; ++key) {
      for (std::uint32_t k = b[key]; k < b[key + 1]; ++k) {
        if (positions[k] >= n || Substring(v.sorted[positions[k]], t) != key) return false;
      }
    }
  }
  return true;
}

Result<void> CheckTables(const IndexView& v) {
  // The bounds of all tables are checked first, since the checks after this loop use them as
  // limits for reading ids, sorted and positions.
  for (int t = 0; t < kTables; ++t) {
    if (!BoundsCover(v.bounds.data() + t * (kBuckets + 1), v.fingerprints.size())) {
      return std::unexpected(Corrupt("bucket bounds do not cover the index"));
    }
  }
  if (!FirstTableHolds(v) || !OtherTablesHold(v))
    return std::unexpected(Corrupt("tables do not match the fingerprints"));
  return {};
}

Result<void> WriteAll(int fd, const void* data, std::size_t size, const std::string& path) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    // A write may take fewer bytes than asked: if 4 of 10 are taken, the next round offers the
    // other 6. An interrupted call is simply repeated.
    const ssize_t w = ::write(fd, p, size);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return std::unexpected(Error::FromErrno("write", path, errno));
    p += w;
    size -= static_cast<std::size_t>(w);
  }
  return {};
}

Result<void> WriteBody(int fd, const IndexView& view, const std::string& tmp) {
  // Zeroed as a whole, so the reserved bytes have a fixed value in the file.
  Header h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.version = kVersion;
  h.byteOrder = kByteOrder;
  h.tables = kTables;
  h.substringBits = kSubstringBits;
  h.count = view.fingerprints.size();
  if (auto r = WriteAll(fd, &h, sizeof h, tmp); !r) return r;
  for (std::span<const std::byte> part :
       {std::as_bytes(view.fingerprints), std::as_bytes(view.sorted), std::as_bytes(view.ids),
        std::as_bytes(view.bounds), std::as_bytes(view.positions)}) {
    if (auto r = WriteAll(fd, part.data(), part.size(), tmp); !r) return r;
  }
  // Flushed before the caller renames the file, so that the final name is not given to data still
  // waiting to reach the disk.
  if (::fsync(fd) != 0) return std::unexpected(Error::FromErrno("fsync", tmp, errno));
  return {};
}

}  // namespace

Result<MappedFile> MappedFile::Open(std::string_view path) {
  // open needs a terminating null, which a string_view does not promise.
  const std::string name(path);
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Error::FromErrno("open", name, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    return std::unexpected(Error::FromErrno("stat", name, err));
  }
  MappedFile f;
  f.size_ = static_cast<std::size_t>(st.st_size);
  // mmap refuses a length of zero. An empty file therefore yields empty bytes, which ReadIndexFile
  // rejects by their size.
  if (f.size_ > 0) {
    void* p = ::mmap(nullptr, f.size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      const int err = errno;
      ::close(fd);
      return std::unexpected(Error::FromErrno("mmap", name, err));
    }
    f.data_ = static_cast<const std::uint8_t*>(p);
  }
  ::close(fd);
  // The mapping stays valid after the descriptor is closed.
  return f;
}

// Leaves the source empty, so that its destructor does not unmap memory the new object now owns.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    this->~MappedFile();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

Result<IndexView> ReadIndexFile(std::span<const std::uint8_t> file) {
  Header h{};
  if (file.size() < sizeof h || std::memcmp(file.data(), kMagic, sizeof kMagic) != 0) {
    return std::unexpected(Corrupt("not an index file"));
  }
  std::memcpy(&h, file.data(), sizeof h);
  // Tested before the other numbers, which would be misread in the wrong byte order.
  if (h.byteOrder != kByteOrder) {
    return std::unexpected(Error(ErrorCode::kUnsupported, "fingerprint index: written with another byte order"));
  }
  if (h.version != kVersion || h.tables != kTables || h.substringBits != kSubstringBits) {
    return std::unexpected(Error(ErrorCode::kUnsupported,
                                 "fingerprint index: version " + std::to_string(h.version) + " is not supported"));
  }
  // The count is limited before FileSize multiplies it, so a huge value cannot wrap around to a
  // matching size.
  if (h.count > FingerprintIndex::kMaxSize || file.size() != FileSize(h.count)) {
    return std::unexpected(Corrupt("size " + std::to_string(file.size()) + " does not match its " +
                                   std::to_string(h.count) + " fingerprints (truncated?)"));
  }
  const std::size_t n = h.count;
  const std::uint8_t* p = file.data() + kHeaderSize;
  IndexView v;
  // The 8-byte arrays come before the 4-byte ones, so each starts at a multiple of its element
  // size. For n = 2, sorted starts 16 bytes after the header, ids 32 and bounds 40.
  v.fingerprints = {reinterpret_cast<const std::uint64_t*>(p), n};
  v.sorted = {reinterpret_cast<const std::uint64_t*>(p + 8 * n), n};
  v.ids = {reinterpret_cast<const std::uint32_t*>(p + 16 * n), n};
  v.bounds = {reinterpret_cast<const std::uint32_t*>(p + 20 * n), kBoundsCount};
  v.positions = {reinterpret_cast<const std::uint32_t*>(p + 20 * n + 4 * kBoundsCount), (kTables - 1) * n};
  if (auto ok = CheckTables(v); !ok) return std::unexpected(ok.error());
  return v;
}

Result<void> WriteIndexFile(std::string_view path, const IndexView& view) {
  const std::string name(path);
  // The temporary name sits beside the target because rename cannot cross file systems. mkstemp
  // replaces the X characters in place, so tmp then holds the real name.
  std::string tmp = name + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return std::unexpected(Error::FromErrno("create", tmp, errno));
  ::fchmod(fd, 0644);  // mkstemp makes it private; an index is as readable as other outputs
  auto written = WriteBody(fd, view, tmp);
  // An earlier write error takes precedence over one from close, but the descriptor is closed
  // either way.
  if (::close(fd) != 0 && written) written = std::unexpected(Error::FromErrno("close", tmp, errno));
  if (written && ::rename(tmp.c_str(), name.c_str()) != 0) {
    written = std::unexpected(Error::FromErrno("rename", name, errno));
  }
  // After a failure the temporary file is removed, and whatever was at the target path remains as
  // it was.
  if (!written) ::unlink(tmp.c_str());
  return written;
}

}  // namespace tamrix::index::detail
