// Tasks that run one at a time in the order given, on a pool worker or on a thread that helps:
// a stage of a pipeline (every band through one filter, or into one encoder, in order) as
// work of the shared pool rather than a thread of its own.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace tamrix::media::detail {

// A task may wait for another stage's tasks only by helping them (Help) or for a bounded time,
// and then try again: a stage's tickets may sit in the pool's queue behind other callers'
// work, and the tasks of a stage run only where someone drains them.
class SerialTasks {
 public:
  SerialTasks();
  // Drops the tasks not yet started and waits for the running one.
  ~SerialTasks();
  SerialTasks(const SerialTasks&) = delete;
  SerialTasks& operator=(const SerialTasks&) = delete;

  // Queues `task` after the ones given before, and offers the pool a ticket to drain them. It
  // runs under the thread limit (ScopedThreads) of the thread that queues it.
  void Run(std::function<void()> task);
  // Runs the queued tasks on this thread unless another thread is running them: false when
  // it ran none.
  bool Help();
  // Until every task given has run: helps, or waits for the thread running them.
  void Wait();

 private:
  struct Shared;
  std::shared_ptr<Shared> s_;
};

// How long a thread that could not help waits before it looks again.
inline constexpr std::chrono::milliseconds kHelpRetry{2};

}  // namespace tamrix::media::detail
