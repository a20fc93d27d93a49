#include "tamrix/media/base/task_group.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "tamrix/media/base/parallel.hpp"

namespace tamrix::media::detail {

struct TaskGroup::Shared {
  std::mutex m;
  std::condition_variable idle;  // nothing queued and nothing running
  std::deque<std::function<void()>> queued;
  int running = 0;

  bool runOne() {
    std::function<void()> task;
    {
      std::lock_guard lock(m);
      if (queued.empty()) return false;
      task = std::move(queued.front());
      queued.pop_front();
      ++running;
    }
    task();
    task = nullptr;
    std::lock_guard lock(m);
    if (--running == 0 && queued.empty()) idle.notify_all();
    return true;
  }

  void waitIdle() {
    const pool::Blocked blocked;
    std::unique_lock lock(m);
    idle.wait(lock, [&] { return running == 0 && queued.empty(); });
  }
};

TaskGroup::TaskGroup() : s_(std::make_shared<Shared>()) {}

TaskGroup::~TaskGroup() {
  {
    std::lock_guard lock(s_->m);
    s_->queued.clear();
  }
  s_->waitIdle();
}

void TaskGroup::Run(std::function<void()> task) {
  {
    std::lock_guard lock(s_->m);
    s_->queued.push_back(UnderThisThreadsLimit(std::move(task)));
  }
  // A ticket for one task: whichever thread comes first runs the task, the owner or a worker;
  // a ticket that finds nothing queued does nothing.
  (void)pool::Post([s = s_] { (void)s->runOne(); });
}

bool TaskGroup::RunOne() { return s_->runOne(); }

void TaskGroup::Wait() {
  while (s_->runOne()) {
  }
  s_->waitIdle();
}

}  // namespace tamrix::media::detail
