#include "tamrix/media/base/parallel.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tamrix/media/base/serial_tasks.hpp"
#include "tamrix/media/base/task_group.hpp"
#include "tamrix/media/threads.hpp"

namespace tamrix::media::detail {
namespace {

using namespace std::chrono_literals;

// Sets the pool's size for one test and spreads even tiny passes.
struct PoolOf {
  explicit PoolOf(unsigned n) {
    SetThreads(n);
    SetParallelWork(1);
  }
  ~PoolOf() {
    SetThreads(0);
    SetParallelWork(0);
  }
};

// Every caller's pass covers its items exactly once, whatever the pool's size and however
// many callers share it.
TEST(Pool, ConcurrentPassesEachCoverTheirItemsOnce) {
  for (unsigned size : {1u, 2u, 4u}) {
    PoolOf pool(size);
    constexpr int kCallers = 6, kItems = 500, kRounds = 40;
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    callers.reserve(kCallers);
    for (int c = 0; c < kCallers; ++c) {
      callers.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
          std::vector<std::atomic<int>> seen(kItems);
          ParallelFor(kItems, kItems, [&](int b, int e) {
            for (int i = b; i < e; ++i) seen[std::size_t(i)].fetch_add(1);
          });
          for (const auto& s : seen) wrong += s.load() != 1;
        }
      });
    }
    for (auto& t : callers) t.join();
    EXPECT_EQ(wrong.load(), 0) << "pool of " << size;
  }
}

// A pass that starts while another caller's long pass has every worker gets workers too: it
// is not left to run on its caller alone. Each of its pieces waits (up to half a second) for
// a second thread to have joined it.
TEST(Pool, ALaterCallersPassGetsWorkersFromALongOne) {
  PoolOf pool(3);
  std::atomic<bool> longStarted{false}, shortDone{false};
  std::thread longCaller([&] {
    ParallelFor(
        1000000, 1000000,
        [&](int, int) {
          longStarted = true;
          if (!shortDone) std::this_thread::sleep_for(100us);
        },
        1);
  });
  while (!longStarted) std::this_thread::yield();
  std::mutex m;
  std::set<std::thread::id> ran;
  auto joined = [&] {
    std::lock_guard lock(m);
    return ran.size();
  };
  ParallelFor(
      8, 8,
      [&](int, int) {
        {
          std::lock_guard lock(m);
          ran.insert(std::this_thread::get_id());
        }
        const auto until = std::chrono::steady_clock::now() + 500ms;
        while (joined() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
      },
      1);
  shortDone = true;
  longCaller.join();
  EXPECT_GE(ran.size(), 2u);
}

TEST(Pool, SizeIsPublicAndScopedLimitsNest) {
  PoolOf pool(6);
  EXPECT_EQ(Threads(), 6u);
  {
    ScopedThreads two(2);
    EXPECT_EQ(Threads(), 2u);
    {
      ScopedThreads four(4);  // the smaller limit holds
      EXPECT_EQ(Threads(), 2u);
    }
    std::thread other([] { EXPECT_EQ(Threads(), 6u); });  // another thread's calls: no limit
    other.join();
  }
  EXPECT_EQ(Threads(), 6u);
  SetThreads(0);
  EXPECT_GE(Threads(), 1u);
}

// A group's owner finishes its tasks itself when no worker is free: on a pool of one thread
// (no workers), and on a pool whose only worker is held by a task that waits for the owner.
TEST(TaskGroup, OwnerFinishesWithoutAFreeWorker) {
  {
    PoolOf pool(1);
    std::atomic<int> done{0};
    TaskGroup g;
    for (int i = 0; i < 10; ++i) g.Run([&] { ++done; });
    g.Wait();
    EXPECT_EQ(done.load(), 10);
  }
  {
    PoolOf pool(2);
    std::atomic<bool> release{false};
    std::atomic<int> done{0};
    TaskGroup blocker;  // holds the one worker until the other group is done
    blocker.Run([&] {
      while (!release) std::this_thread::sleep_for(1ms);
    });
    std::this_thread::sleep_for(20ms);
    TaskGroup g;
    for (int i = 0; i < 10; ++i) g.Run([&] { ++done; });
    g.Wait();
    EXPECT_EQ(done.load(), 10);
    release = true;
    blocker.Wait();
  }
}

// Tasks run under the limit of the thread that queued them, on a worker as on the owner.
TEST(TaskGroup, TasksKeepTheLimitOfTheThreadThatQueuedThem) {
  PoolOf pool(4);
  const ScopedThreads two(2);
  std::atomic<int> wrong{0};
  TaskGroup group;
  SerialTasks serial;
  for (int i = 0; i < 40; ++i) {
    group.Run([&] { wrong += Threads() != 2; });
    serial.Run([&] { wrong += Threads() != 2; });
  }
  group.Wait();
  serial.Wait();
  EXPECT_EQ(wrong.load(), 0);
}

// Serial tasks run one at a time, in the order given, wherever they run.
TEST(SerialTasks, RunInOrderOneAtATime) {
  PoolOf pool(4);
  SerialTasks serial;
  std::vector<int> order;
  std::atomic<int> inside{0}, overlap{0};
  std::thread helper([&] {
    for (int i = 0; i < 200; ++i) (void)serial.Help();
  });
  for (int i = 0; i < 500; ++i) {
    serial.Run([&, i] {
      overlap += inside.fetch_add(1) != 0;
      order.push_back(i);
      inside.fetch_sub(1);
    });
  }
  helper.join();
  serial.Wait();
  EXPECT_EQ(overlap.load(), 0);
  ASSERT_EQ(order.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(order[std::size_t(i)], i);
}

TEST(TaskGroup, EndingDropsTasksNotStartedAndWaitsForRunningOnes) {
  PoolOf pool(2);
  std::atomic<int> ran{0};
  std::atomic<bool> inside{false}, release{false};
  std::thread releaser;
  {
    TaskGroup g;
    g.Run([&] {  // holds the one worker until well after the group has begun to end
      inside = true;
      while (!release) std::this_thread::sleep_for(1ms);
      ++ran;
    });
    while (!inside) std::this_thread::yield();
    for (int i = 0; i < 5; ++i) g.Run([&] { ++ran; });  // the one worker is busy: not started
    releaser = std::thread([&] {
      std::this_thread::sleep_for(200ms);
      release = true;
    });
  }
  releaser.join();
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace tamrix::media::detail
