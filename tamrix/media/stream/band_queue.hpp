// Band buffers handed from a decoding thread to the threads that use the rows.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "tamrix/media/base/page_buffer.hpp"
#include "tamrix/media/base/parallel.hpp"
#include "tamrix/media/base/task_group.hpp"

namespace tamrix::media::detail {

// A fixed set of buffers for bands of rows, passed from the thread that decodes them to the
// threads that take them: the decoder fills a free band and queues it (push); a taker pops the
// bands in the order they were queued, uses one and gives it back. The number of bands bounds
// the memory; a decoder waits for a free band while every one is in use.
class BandQueue {
 public:
  BandQueue(int bands, int rows, int width)
      : rows_(rows), stride_(std::size_t(width) * 4), buf_(std::size_t(bands) * std::size_t(rows) * stride_) {
    for (int b = 0; b < bands; ++b) free_.push_back(b);
  }

  // Band b's rows, stride() bytes apart.
  std::uint8_t* band(int b) { return buf_.data() + std::size_t(b) * std::size_t(rows_) * stride_; }
  std::ptrdiff_t stride() const { return std::ptrdiff_t(stride_); }

  // A free band; while there is none, runs the tasks of `helpers` that free bands (one at a
  // time, on this thread), and waits only when every one of them is running elsewhere.
  int takeFree(TaskGroup& helpers) {
    std::unique_lock lock(m_);
    while (free_.empty()) {
      lock.unlock();
      const bool helped = helpers.RunOne();
      lock.lock();
      if (helped) continue;
      const pool::Blocked blocked;
      ++freeWaiting_;
      freeCv_.wait(lock, [&] { return !free_.empty(); });
      --freeWaiting_;
    }
    const int b = free_.front();
    free_.pop_front();
    return b;
  }
  // A free band into b, without waiting; false when none is free.
  bool tryTakeFree(int& b) {
    std::lock_guard lock(m_);
    if (free_.empty()) return false;
    b = free_.front();
    free_.pop_front();
    return true;
  }
  // Waits until a band is free or `most` has passed.
  void waitFree(std::chrono::milliseconds most) {
    const pool::Blocked blocked;
    std::unique_lock lock(m_);
    ++freeWaiting_;
    freeCv_.wait_for(lock, most, [&] { return !free_.empty(); });
    --freeWaiting_;
  }
  void giveBack(int b) {
    std::unique_lock lock(m_);
    free_.push_back(b);
    const bool wake = freeWaiting_ > 0;
    lock.unlock();
    if (wake) freeCv_.notify_one();
  }

  struct Full {
    int band = -1, y0 = 0, n = 0;
  };
  void push(Full f) {
    std::unique_lock lock(m_);
    full_.push_back(f);
    const bool wake = fullWaiting_ > 0;
    lock.unlock();
    if (wake) fullCv_.notify_one();
  }
  // The next full band, or band -1 once close() was called and none is left.
  Full pop() {
    std::unique_lock lock(m_);
    ++fullWaiting_;
    fullCv_.wait(lock, [&] { return !full_.empty() || closed_; });
    --fullWaiting_;
    if (full_.empty()) return {};
    const Full f = full_.front();
    full_.pop_front();
    return f;
  }
  // No more bands will be queued: pop() gives band -1 once the queue is empty.
  void close() {
    {
      std::lock_guard lock(m_);
      closed_ = true;
    }
    fullCv_.notify_all();
  }

 private:
  int rows_;
  std::size_t stride_;
  PageBuffer buf_;  // written by the decoder before anything reads it
  std::mutex m_;
  std::condition_variable freeCv_, fullCv_;
  int freeWaiting_ = 0, fullWaiting_ = 0;  // threads waiting for a free or a full band
  std::deque<int> free_;
  std::deque<Full> full_;
  bool closed_ = false;
};

}  // namespace tamrix::media::detail
