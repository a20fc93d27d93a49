#include "tamrix/media/base/parallel.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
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
thread_local int callLimit = 0;         // 0: none; else the threads of this thread's passes
thread_local bool isWorker = false;     // this thread is one of the pool's workers

// The pool's size, whatever limit the calling thread holds.
int poolThreads() {
  const int n = wanted.load(std::memory_order_relaxed);
  return n > 0 ? n : machineThreads();
}

// One parallel pass: its pieces are taken from `next` by the caller and by up to `maxHelpers`
// workers at a time. Lives on its caller's stack; `helpers` and the job list are guarded by
// the pool's mutex.
struct Job {
  pool::Body body;
  int n = 0, grain = 1, maxHelpers = 0, helpers = 0;
  std::atomic<int> next{0};
  std::condition_variable left;  // the last helper has left

  bool open() const { return helpers < maxHelpers && next.load(std::memory_order_relaxed) < n; }
  // Runs pieces until none is left, or, when `leave` is given, until it holds after a piece.
  template <class Leave>
  void work(Leave&& leave) {
    for (;;) {
      const int b = next.fetch_add(grain, std::memory_order_relaxed);
      if (b >= n) return;
      body.call(body.self, b, std::min(n, b + grain));
      if (leave()) return;
    }
  }
};

// Workers sleep on `wake` until a pass has pieces left and room for a helper, or a task is
// queued. Passes of several callers are open at once; a worker joins the open one with the
// fewest helpers, and leaves a pass after a piece when another one has none (`hungry_`), so
// that the callers' passes share the workers. Passes come before tasks: their callers wait,
// while a task's owner can run it itself.
class Pool {
 public:
  static Pool& get() {
    // Leaked on purpose: workers may still be parked when static destructors run.
    static Pool* p = new Pool;
    return *p;
  }

  // Runs `job` with up to `job.maxHelpers` workers besides the caller.
  void run(Job& job) {
    {
      std::lock_guard lock(m_);
      grow(ThreadCount() - 1);
      jobs_.push_back(&job);
      hungry_.fetch_add(1, std::memory_order_relaxed);
    }
    wake(job.maxHelpers);
    job.work([] { return false; });
    std::unique_lock lock(m_);
    std::erase(jobs_, &job);
    if (job.helpers == 0) hungry_.fetch_sub(1, std::memory_order_relaxed);
    job.left.wait(lock, [&] { return job.helpers == 0; });
  }

  // Queues `task` for a worker; false (and nothing queued) when the pool has no workers.
  bool post(std::function<void()> task) {
    const int workers = ThreadCount() - 1;
    if (workers <= 0) return false;
    {
      std::lock_guard lock(m_);
      grow(workers);
      if (workers_.empty()) return false;
      tasks_.push_back(std::move(task));
    }
    wake(1);
    return true;
  }

  // A worker starts waiting for others' work (+1) or stops (-1): one more worker may run while
  // it waits, started if need be.
  void blocked(int delta) {
    {
      std::lock_guard lock(m_);
      blocked_ += delta;
      blockedHint_.store(blocked_, std::memory_order_relaxed);
      if (delta > 0) grow(active());
    }
    if (delta > 0) wake_.notify_all();
  }

 private:
  // The workers that may run: the pool's size less the caller, and one for each waiting one.
  int active() const { return poolThreads() - 1 + blocked_; }

  // Wakes `n` workers for new work. A worker parked by a smaller pool size would take a single
  // wake-up and sleep on, so while any is parked every worker is woken.
  void wake(int n) {
    if (int(workerCount_.load(std::memory_order_relaxed)) >
        poolThreads() - 1 + blockedHint_.load(std::memory_order_relaxed)) {
      wake_.notify_all();
      return;
    }
    for (int i = 0; i < n; ++i) wake_.notify_one();
  }

  // The caller holds m_. A thread the system refuses (no memory for its stack under a ulimit,
  // a thread limit) leaves the pool smaller: the callers do the work themselves.
  void grow(int count) {
    while (int(workers_.size()) < count) {
      const int index = int(workers_.size());
      try {
        workers_.emplace_back([this, index] { loop(index); });
      } catch (const std::system_error&) {
        return;
      }
      workers_.back().detach();
      workerCount_.store(int(workers_.size()), std::memory_order_relaxed);
    }
  }

  // The open pass with the fewest helpers (the oldest of those); null when none is open.
  Job* openJob() const {
    Job* best = nullptr;
    for (Job* j : jobs_) {
      if (j->open() && (!best || j->helpers < best->helpers)) best = j;
    }
    return best;
  }

  void loop(int index) {
    isWorker = true;
    std::unique_lock lock(m_);
    for (;;) {
      Job* job = nullptr;
      wake_.wait(lock, [&] {
        if (index >= active()) return false;  // beyond the pool's size: parked
        job = openJob();
        return job != nullptr || !tasks_.empty();
      });
      if (job) {
        if (job->helpers++ == 0) hungry_.fetch_sub(1, std::memory_order_relaxed);
        lock.unlock();
        job->work([this] { return hungry_.load(std::memory_order_relaxed) > 0; });
        lock.lock();
        if (--job->helpers == 0) {
          job->left.notify_all();
          if (std::find(jobs_.begin(), jobs_.end(), job) != jobs_.end())
            hungry_.fetch_add(1, std::memory_order_relaxed);
        }
        continue;
      }
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // whatever it holds goes before the lock is taken again
      lock.lock();
    }
  }

  std::mutex m_;
  std::condition_variable wake_;
  std::vector<std::thread> workers_;
  std::atomic<int> workerCount_{0};  // workers_.size(), read without m_
  int blocked_ = 0;                  // workers waiting for others' work
  std::atomic<int> blockedHint_{0};  // blocked_, read without m_
  std::vector<Job*> jobs_;                   // the passes under way, oldest first
  std::atomic<int> hungry_{0};               // passes in jobs_ without a helper
  std::deque<std::function<void()>> tasks_;  // queued tasks, oldest first
};

}  // namespace

int ThreadCount() {
  const int all = poolThreads();
  return callLimit > 0 ? std::min(all, callLimit) : all;
}

void SetThreadCount(int n) { wanted.store(std::max(0, n), std::memory_order_relaxed); }

int LimitThreads(int n) {
  const int before = callLimit;
  if (n > 0) callLimit = before > 0 ? std::min(before, n) : n;
  return before;
}

void RestoreThreadLimit(int before) { callLimit = before; }

std::function<void()> UnderThisThreadsLimit(std::function<void()> task) {
  const int limit = callLimit;
  if (limit <= 0) return task;
  return [limit, task = std::move(task)] {
    const int before = LimitThreads(limit);
    task();
    RestoreThreadLimit(before);
  };
}

std::size_t ParallelWork() {
  const std::size_t n = leastWork.load(std::memory_order_relaxed);
  return n > 0 ? n : kParallelWork;
}

void SetParallelWork(std::size_t units) { leastWork.store(units, std::memory_order_relaxed); }

namespace pool {

void Run(int n, std::size_t work, int grain, Body body) {
  const std::size_t useful = std::max<std::size_t>(1, work / ParallelWork());
  const int threads = int(std::min<std::size_t>({std::size_t(ThreadCount()), std::size_t(n), useful}));
  if (threads <= 1) return body.call(body.self, 0, n);
  Job job;
  job.body = body;
  job.n = n;
  job.grain = grain > 0 ? grain : std::max(1, n / (threads * 4));
  job.maxHelpers = threads - 1;
  Pool::get().run(job);
}

bool Post(std::function<void()> task) { return Pool::get().post(std::move(task)); }

Blocked::Blocked() : counted_(isWorker) {
  if (counted_) Pool::get().blocked(1);
}

Blocked::~Blocked() {
  if (counted_) Pool::get().blocked(-1);
}

}  // namespace pool
}  // namespace tamrix::media::detail
