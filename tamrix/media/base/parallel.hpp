// Row passes spread over a process-wide pool of worker threads that sleep while there is no
// work. A pass goes parallel only when its real work (pixels x filter taps) pays for waking
// the workers; otherwise it runs on the caller's thread. The passes of several callers share
// the workers: each caller works on its own pass and the workers join the open passes in
// turn, so a pass never waits for another one to end. The pool also runs the queued tasks of
// task groups (task_group.hpp) and serial stages (serial_tasks.hpp) between passes.
#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

namespace tamrix::media::detail {

// The threads a parallel pass uses, the caller's included: the processors the process may run
// on unless set otherwise.
int ThreadCount();
// Sets the threads of later passes (at least 1); 0 goes back to the processors.
void SetThreadCount(int n);

// Limits this thread's passes to `n` threads (the caller's included) within the limit already
// set, 0 adding none; returns the limit before, which RestoreThreadLimit puts back.
int LimitThreads(int n);
void RestoreThreadLimit(int before);
// `task` run under this thread's limit, wherever it runs (unchanged when there is none).
std::function<void()> UnderThisThreadsLimit(std::function<void()> task);

// Passes of fewer work units than this (a unit being one pixel times one filter tap, about a
// nanosecond here) run on one thread, and a parallel pass takes one thread per this many units:
// a worker costs a fraction of a millisecond to wake with cold caches. Measured on a 15-core
// machine with a 1000x750 resize: 2^19 a thread gave 1.5x the wall time in CPU time, 2^20
// 1.26x at the best wall time, 2^21 lost 15% of the wall time.
inline constexpr std::size_t kParallelWork = std::size_t(1) << 20;
// The least work of a parallel pass: kParallelWork unless set otherwise.
std::size_t ParallelWork();
// Sets the least work of a parallel pass (tests use 1 to spread even small passes); 0 goes back
// to kParallelWork.
void SetParallelWork(std::size_t units);
// True when a pass of `work` units is worth spreading over the pool.
inline bool Parallel(std::size_t work) { return work >= ParallelWork() && ThreadCount() > 1; }

namespace pool {
// A borrowed callable taking (begin, end).
struct Body {
  void* self;
  void (*call)(void* self, int begin, int end);
};
void Run(int n, std::size_t work, int grain, Body body);
// Queues `task` for a worker; false, with nothing queued, when the pool has no workers
// (ThreadCount() is 1). A task must not wait for another task: it may be the only one running.
bool Post(std::function<void()> task);

// Around a wait of a pool worker for other threads' work (a stage waiting for a free band):
// while it lives another worker may run in its place, so that waiting workers do not leave
// cores idle. Does nothing on a thread that is not a worker.
class Blocked {
 public:
  Blocked();
  ~Blocked();
  Blocked(const Blocked&) = delete;
  Blocked& operator=(const Blocked&) = delete;

 private:
  bool counted_;
};
}  // namespace pool

// Calls body(begin, end) on disjoint ranges covering [0, n), in pieces of about `grain` items
// (0: picked from n and the thread count), spread over the pool when Parallel(work) holds, on
// at most one thread per ParallelWork() units. Returns when every piece is done. Which thread
// runs which piece is not fixed.
template <class F>
void ParallelFor(int n, std::size_t work, F&& body, int grain = 0) {
  if (n <= 0) return;
  if (n == 1 || !Parallel(work)) {
    body(0, n);
    return;
  }
  using Fn = std::remove_reference_t<F>;
  pool::Run(n, work, grain,
            pool::Body{const_cast<void*>(static_cast<const void*>(&body)),
                       [](void* self, int b, int e) { (*static_cast<Fn*>(self))(b, e); }});
}

}  // namespace tamrix::media::detail
