// The index file: a 64-byte header (magic "TMXFPIDX", version, byte order, table shape, count)
// followed by the arrays of IndexView in its order (fingerprints, sorted, ids, bounds,
// positions), read through a read-only memory mapping and checked whole before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "tamrix/error/error.hpp"
#include "tamrix/index/substrings.hpp"

namespace tamrix::index::detail {

// A file mapped read-only into memory; unmapped on destruction.
class MappedFile {
 public:
  static Result<MappedFile> Open(std::string_view path);
  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const std::uint8_t> bytes() const noexcept { return {data_, size_}; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// The arrays of the index file `file`, after checking its header, its size, and that its tables
// hold exactly its fingerprints (so a damaged file cannot lead a search outside them).
Result<IndexView> ReadIndexFile(std::span<const std::uint8_t> file);

// Writes `view` to `path` through a temporary file in the same folder renamed over it.
Result<void> WriteIndexFile(std::string_view path, const IndexView& view);

}  // namespace tamrix::index::detail
