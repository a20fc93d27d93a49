/*
 * Gives a byte buffer its memory, from an anonymous mapping for large sizes and from the heap
 * otherwise, and carries mapped_ along with data_ so that release() frees by the matching call.
 */
#include "tamrix/media/base/page_buffer.hpp"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace tamrix::media::detail {
namespace {

// Below this the heap is cheaper than a mapping of our own.
constexpr std::size_t kMapAtLeast = std::size_t(256) << 10;

}  // namespace

PageBuffer::PageBuffer(std::size_t n) : size_(n) {
  if (n == 0) return;
  if (n >= kMapAtLeast) {
    void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    // A refused mapping is not an error: control falls through to new[], which throws
    // std::bad_alloc if it fails too.
    if (p != MAP_FAILED) {
      data_ = static_cast<std::uint8_t*>(p);
      mapped_ = true;
      return;
    }
  }
  data_ = new std::uint8_t[n];
}

PageBuffer::PageBuffer(PageBuffer&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)),
      mapped_(std::exchange(o.mapped_, false)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& o) noexcept {
  if (this != &o) {
    // The old memory goes first, while mapped_ and size_ still describe it.
    release();
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
    mapped_ = std::exchange(o.mapped_, false);
  }
  return *this;
}

PageBuffer::~PageBuffer() { release(); }

void PageBuffer::release() {
  if (data_ == nullptr) return;
  if (mapped_) ::munmap(data_, size_);
  else delete[] data_;
  data_ = nullptr;
}

}  // namespace tamrix::media::detail
