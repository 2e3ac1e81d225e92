/*
 * Checks the pipe, which runs its tasks one at a time and keeps the order in which each thread
 * launched them. Launch queues work, WaitUntilEmpty blocks until it has run, and the destructor
 * waits in the same way. Tests use gates and promises to hold a task at a known point, so most
 * results do not depend on timing. Two pipes do not hold each other up when the pool has at least
 * two workers.
 */
#include "Platform/Tasks/QVKTasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Counts how many tasks run at once; a pipe must never exceed one.
struct FOverlapProbe {
  std::atomic<int> Inside{0};
  std::atomic<int> MaxInside{0};
  void Enter() {
    const int now = Inside.fetch_add(1) + 1;
    int seen = MaxInside.load();
    // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends once
    // another thread has stored a value at least as high: with now 2 and seen turned into 3 there
    // is nothing left to do.
    while (now > seen && !MaxInside.compare_exchange_weak(seen, now)) {
    }
  }
  void Leave() { Inside.fetch_sub(1); }
};

TEST(TaskPipe, KeepsEachLauncherOrderOneTaskAtATime) {
  constexpr int launchers = 4;
  constexpr int perLauncher = 250;
  qvk::FTaskPipe pipe("Order");
  FOverlapProbe probe;
  // Not locked: the pipe alone keeps these writes apart.
  std::vector<std::pair<int, int>> ran;
  std::vector<std::thread> threads;
  for (int t = 0; t < launchers; ++t) {
    // t is captured by value, since the loop changes it while the threads start.
    threads.emplace_back([&, t] {
      for (int i = 0; i < perLauncher; ++i) {
        pipe.Launch([&, t, i] {
          probe.Enter();
          ran.emplace_back(t, i);
          probe.Leave();
        });
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  pipe.WaitUntilEmpty();

  ASSERT_EQ(ran.size(), size_t(launchers * perLauncher));
  EXPECT_EQ(probe.MaxInside.load(), 1);
  // Launchers may interleave freely, so each has its own counter: (0,0), (1,0), (0,1) is fine,
  // while (0,1) before (0,0) fails.
  std::vector<int> next(launchers, 0);
  for (const auto& [t, i] : ran) {
    ASSERT_EQ(i, next[t]) << "launcher " << t;
    ++next[t];
  }
}

TEST(TaskPipe, RunsSingleLauncherTasksInQueueOrder) {
  qvk::FTaskPipe pipe("Sequence");
  std::vector<int> ran;
  for (int i = 0; i < 1000; ++i) {
    pipe.Launch([&ran, i] { ran.push_back(i); });
  }
  pipe.WaitUntilEmpty();
  ASSERT_EQ(ran.size(), 1000u);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(ran[i], i);
  }
}

TEST(TaskPipe, HasWorkUntilTheLastTaskHasRun) {
  qvk::FTaskPipe pipe("Busy");
  EXPECT_FALSE(pipe.HasWork());
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  std::atomic<int> done{0};
  // Blocks the pipe until the gate opens, so the second task can't start and done is still 0 when
  // it is read below.
  pipe.Launch([open, &done] {
    open.wait();
    done.fetch_add(1);
  });
  pipe.Launch([&done] { done.fetch_add(1); });
  EXPECT_TRUE(pipe.HasWork());
  EXPECT_EQ(done.load(), 0);
  gate.set_value();
  pipe.WaitUntilEmpty();
  EXPECT_FALSE(pipe.HasWork());
  EXPECT_EQ(done.load(), 2);
}

TEST(TaskPipe, TaskQueuedFromATaskRunsBeforeWaitReturns) {
  qvk::FTaskPipe pipe("Chain");
  std::vector<int> ran;
  pipe.Launch([&] {
    ran.push_back(1);
    // Queued behind the running task, so 3 comes after 2, even though the running task waits on
    // the pipe in between.
    pipe.Launch([&] { ran.push_back(3); });
    // Waiting on its own pipe from inside a task must not hang.
    pipe.WaitUntilEmpty();
    ran.push_back(2);
  });
  pipe.WaitUntilEmpty();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(TaskPipe, DestructorWaitsForQueuedTasks) {
  // Declared outside the block, so it outlives the pipe whose destructor still runs tasks that
  // write to it.
  std::atomic<int> done{0};
  {
    qvk::FTaskPipe pipe("Shutdown");
    for (int i = 0; i < 20; ++i) {
      pipe.Launch([&done] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        done.fetch_add(1);
      });
    }
  }
  EXPECT_EQ(done.load(), 20);
}

TEST(TaskPipe, SeparatePipesRunSideBySide) {
  if (qvk::Tasks::NumWorkers() < 2) {
    GTEST_SKIP() << "needs two pool threads";
  }
  // Each task waits for the other pipe's task; that only ends if both run at once.
  qvk::FTaskPipe first("First");
  qvk::FTaskPipe second("Second");
  std::promise<void> firstStarted;
  std::promise<void> secondStarted;
  std::shared_future<void> firstSeen = firstStarted.get_future().share();
  std::shared_future<void> secondSeen = secondStarted.get_future().share();
  std::atomic<bool> bothMet{true};
  first.Launch([&] {
    firstStarted.set_value();
    // The limit turns a hang into a failure: if the pipes ran one after the other, this wait would
    // time out and bothMet would become false.
    bothMet = bothMet && secondSeen.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  });
  second.Launch([&] {
    secondStarted.set_value();
    bothMet = bothMet && firstSeen.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  });
  first.WaitUntilEmpty();
  second.WaitUntilEmpty();
  EXPECT_TRUE(bothMet.load());
  EXPECT_EQ(first.Name(), "First");
}

} // namespace
