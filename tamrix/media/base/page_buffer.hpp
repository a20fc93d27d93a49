// Large byte buffers whose pages are mapped in one go when they are made.
//
// A fresh buffer of a few megabytes otherwise costs one page fault for every 4 KB page on its
// first touch, taken in the middle of decoding; mapping the pages up front does the same work
// in a single call. Small buffers come from the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace tamrix::media::detail {

class PageBuffer {
 public:
  PageBuffer() = default;
  // n bytes whose contents are unspecified until written; throws std::bad_alloc when no
  // memory is left.
  explicit PageBuffer(std::size_t n);
  PageBuffer(PageBuffer&& o) noexcept;
  PageBuffer& operator=(PageBuffer&& o) noexcept;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;
  ~PageBuffer();

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  void release();

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;  // from mmap, else from new[]
};

// The content of a file as read into a PageBuffer, which may be larger than the content.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(PageBuffer buf, std::size_t size) : buf_(std::move(buf)), size_(size) {}

  const std::uint8_t* data() const { return buf_.data(); }
  std::size_t size() const { return size_; }
  operator std::span<const std::uint8_t>() const { return {buf_.data(), size_}; }

 private:
  PageBuffer buf_;
  std::size_t size_ = 0;
};

}  // namespace tamrix::media::detail
