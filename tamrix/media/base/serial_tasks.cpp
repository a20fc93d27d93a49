#include "tamrix/media/base/serial_tasks.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "tamrix/media/base/parallel.hpp"

namespace tamrix::media::detail {

struct SerialTasks::Shared {
  std::mutex m;
  std::condition_variable idle;  // the queue was drained
  std::deque<std::function<void()>> queued;
  bool active = false;  // a thread is running the tasks

  bool drain() {
    std::unique_lock lock(m);
    if (active || queued.empty()) return false;
    active = true;
    while (!queued.empty()) {
      std::function<void()> task = std::move(queued.front());
      queued.pop_front();
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
    }
    active = false;
    idle.notify_all();
    return true;
  }
};

SerialTasks::SerialTasks() : s_(std::make_shared<Shared>()) {}

SerialTasks::~SerialTasks() {
  std::unique_lock lock(s_->m);
  s_->queued.clear();
  s_->idle.wait(lock, [&] { return !s_->active; });
}

void SerialTasks::Run(std::function<void()> task) {
  bool ticket = false;
  {
    std::lock_guard lock(s_->m);
    ticket = !s_->active && s_->queued.empty();
    s_->queued.push_back(UnderThisThreadsLimit(std::move(task)));
  }
  // A ticket that finds the tasks taken by another thread does nothing.
  if (ticket) (void)pool::Post([s = s_] { (void)s->drain(); });
}

bool SerialTasks::Help() { return s_->drain(); }

void SerialTasks::Wait() {
  for (;;) {
    if (s_->drain()) continue;
    std::unique_lock lock(s_->m);
    if (!s_->active && s_->queued.empty()) return;
    // Running elsewhere: wait for it, and look again in case its thread left queued tasks.
    const pool::Blocked blocked;
    s_->idle.wait_for(lock, kHelpRetry, [&] { return !s_->active; });
  }
}

}  // namespace tamrix::media::detail
