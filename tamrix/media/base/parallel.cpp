#include "tamrix/media/base/parallel.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tamrix::media::detail {
namespace {

// The processors this process may run on (fewer than the machine's under taskset or a cgroup
// CPU set), counted once.
int machineThreads() {
  static const int n = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
  }();
  return n;
}

std::atomic<int> wanted{0};             // 0: the machine's processors
std::atomic<std::size_t> leastWork{0};  // 0: kParallelWork

// The workers wait on `wake` for a new job generation and take pieces of it from `next`
// until none are left; the last one out signals `done`.
class Pool {
 public:
  static Pool& get() {
    // Leaked on purpose: workers may still be parked when static destructors run.
    static Pool* p = new Pool;
    return *p;
  }

  // Runs the pieces with up to `threads` threads, the caller's included.
  void run(int n, int grain, pool::Body body, int threads) {
    grow(threads - 1);
    {
      std::lock_guard lock(m_);
      body_ = body;
      n_ = n;
      grain_ = grain;
      next_.store(0, std::memory_order_relaxed);
      helpers_ = std::min(threads - 1, int(workers_.size()));
      busy_ = helpers_;
      ++generation_;
    }
    wake_.notify_all();
    work(body, n, grain);
    std::unique_lock lock(m_);
    done_.wait(lock, [this] { return busy_ == 0; });
  }

 private:
  void grow(int count) {
    while (int(workers_.size()) < count) {
      const int index = int(workers_.size());
      workers_.emplace_back([this, index] { loop(index); });
      workers_.back().detach();
    }
  }

  void work(pool::Body body, int n, int grain) {
    for (;;) {
      const int b = next_.fetch_add(grain, std::memory_order_relaxed);
      if (b >= n) return;
      body.call(body.self, b, std::min(n, b + grain));
    }
  }

  void loop(int index) {
    inWorker = true;
    unsigned long seen = 0;
    for (;;) {
      pool::Body body{};
      int n = 0, grain = 1;
      {
        std::unique_lock lock(m_);
        wake_.wait(lock, [&] { return generation_ != seen && index < helpers_; });
        seen = generation_;
        body = body_;
        n = n_;
        grain = grain_;
      }
      work(body, n, grain);
      std::lock_guard lock(m_);
      if (--busy_ == 0) done_.notify_one();
    }
  }

  std::mutex m_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> workers_;
  pool::Body body_{};
  int n_ = 0, grain_ = 1, helpers_ = 0, busy_ = 0;
  unsigned long generation_ = 0;
  std::atomic<int> next_{0};

 public:
  std::mutex owner;  // held by the thread whose pass uses the pool
  static thread_local bool inWorker;
};

thread_local bool Pool::inWorker = false;

}  // namespace

int ThreadCount() {
  const int n = wanted.load(std::memory_order_relaxed);
  return n > 0 ? n : machineThreads();
}

void SetThreadCount(int n) { wanted.store(std::max(0, n), std::memory_order_relaxed); }

std::size_t ParallelWork() {
  const std::size_t n = leastWork.load(std::memory_order_relaxed);
  return n > 0 ? n : kParallelWork;
}

void SetParallelWork(std::size_t units) { leastWork.store(units, std::memory_order_relaxed); }

namespace pool {

void Run(int n, std::size_t work, int grain, Body body) {
  const std::size_t useful = std::max<std::size_t>(1, work / ParallelWork());
  const int threads = int(std::min<std::size_t>({std::size_t(ThreadCount()), std::size_t(n), useful}));
  if (grain <= 0) grain = std::max(1, n / (threads * 4));
  Pool& p = Pool::get();
  if (threads <= 1 || Pool::inWorker) return body.call(body.self, 0, n);
  std::unique_lock own(p.owner, std::try_to_lock);
  if (!own.owns_lock()) return body.call(body.self, 0, n);
  p.run(n, grain, body, threads);
}

}  // namespace pool
}  // namespace tamrix::media::detail
