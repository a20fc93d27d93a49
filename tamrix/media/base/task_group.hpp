// Independent tasks of one owner, run by the pool's workers as they come free and by the owner
// itself whenever it would otherwise wait, so that the owner's progress never depends on a free
// worker (a pool of one thread, or one whose workers are all busy with other callers' work).
#pragma once

#include <functional>
#include <memory>

namespace tamrix::media::detail {

// Tasks may run in any order and on any thread, several at once; a task must not wait for
// another task of the group. The group's state outlives the group for tickets still queued in
// the pool, so a group may end while workers have not yet looked at it.
class TaskGroup {
 public:
  TaskGroup();
  // Drops the tasks not yet started and waits for the running ones.
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Queues `task` and offers it to the pool. It runs under the thread limit (ScopedThreads) of
  // the thread that queues it.
  void Run(std::function<void()> task);
  // Runs one queued task on this thread: false when none is queued (every task given is then
  // done or running on another thread).
  bool RunOne();
  // Runs the queued tasks on this thread, then waits for the ones running elsewhere.
  void Wait();

 private:
  struct Shared;
  std::shared_ptr<Shared> s_;
};

}  // namespace tamrix::media::detail
