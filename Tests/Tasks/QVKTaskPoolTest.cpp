/*
 * Checks the shared thread pool: ParallelFor, which returns once each index has been visited, and
 * Launch, which hands off a task that WaitForLaunched later waits for. FThreadTask, which runs
 * work on a thread of its own, is checked here too. Results go into atomics or behind a mutex,
 * because the bodies run on several threads at once. Where order matters, a release flag holds the
 * task back, so the checks don't rest on timing.
 */
#include "Platform/Tasks/QVKTasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

struct FParallelForCase {
  const char* Name;
  int64_t Count;
  int64_t MinBatch;
};

class ParallelForCoverage : public ::testing::TestWithParam<FParallelForCase> {};

TEST_P(ParallelForCoverage, VisitsEveryIndexExactlyOnce) {
  const FParallelForCase& c = GetParam();
  // One counter for each index, so both a skipped index (0) and a repeated one (2) are caught. A
  // count of 0 gives an empty vector.
  std::vector<std::atomic<int>> hits(static_cast<size_t>(c.Count));
  qvk::Tasks::ParallelFor(
      c.Count, [&](int64_t i) { hits[static_cast<size_t>(i)].fetch_add(1); }, c.MinBatch);
  for (int64_t i = 0; i < c.Count; ++i) {
    ASSERT_EQ(hits[static_cast<size_t>(i)].load(), 1) << "index " << i;
  }
}

// The sizes sit around the batch bounds: 127 is one short of two batches of 64, 128 is exactly
// two, and 200,003 in batches of 1000 leaves a rest of 3.
INSTANTIATE_TEST_SUITE_P(
    Counts, ParallelForCoverage,
    ::testing::Values(FParallelForCase{"Empty", 0, 1}, FParallelForCase{"One", 1, 1},
                      FParallelForCase{"JustBelowTwoBatches", 127, 64},
                      FParallelForCase{"TwoBatches", 128, 64},
                      FParallelForCase{"LargeFineGrain", 200'000, 1},
                      FParallelForCase{"LargeCoarseGrain", 200'003, 1000},
                      FParallelForCase{"ZeroBatchMeansOne", 5000, 0},
                      FParallelForCase{"NegativeBatchMeansOne", 5000, -7},
                      FParallelForCase{"HugeBatchRunsInline", 1000, INT64_MAX}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ParallelFor, NegativeCountRunsNothing) {
  std::atomic<int> calls{0};
  qvk::Tasks::ParallelFor(-5, [&](int64_t) { calls.fetch_add(1); });
  EXPECT_EQ(calls.load(), 0);
}

TEST(ParallelFor, StaysWithinThePoolAndUsesIt) {
  std::mutex mutex;
  std::set<std::thread::id> threads;
  qvk::Tasks::ParallelFor(256, [&](int64_t) {
    // The sleep keeps one thread from finishing all 256 indexes before others have joined in.
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    const std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
  });
  const int32_t workers = qvk::Tasks::NumWorkers();
  ASSERT_GE(workers, 1);
  const int hw = static_cast<int>(std::thread::hardware_concurrency());
  if (hw > 4) {
    // With 8 hardware threads the pool may have at most 6 workers.
    EXPECT_LE(workers, hw - 2);
  }
  // Counts the distinct threads that ran an index, including the calling thread if it took part.
  EXPECT_LE(static_cast<int32_t>(threads.size()), workers);
  if (workers > 1) {
    EXPECT_GT(threads.size(), 1u);
  }
}

TEST(ParallelFor, NestedLoopsCoverEveryPair) {
  constexpr int64_t outer = 40;
  constexpr int64_t inner = 500;
  std::vector<std::atomic<int>> hits(outer * inner);
  qvk::Tasks::ParallelFor(outer, [&](int64_t i) {
    // Each pair has its own slot: i = 2 and j = 3 give 2 * 500 + 3 = 1003. An inner loop starts
    // inside a body of the outer one and must finish there without a deadlock.
    qvk::Tasks::ParallelFor(inner, [&](int64_t j) { hits[i * inner + j].fetch_add(1); });
  });
  for (const std::atomic<int>& hit : hits) {
    ASSERT_EQ(hit.load(), 1);
  }
}

TEST(Launch, WaitForLaunchedWaitsForEveryTaskFromEveryThread) {
  std::atomic<int> done{0};
  std::vector<std::thread> launchers;
  for (int t = 0; t < 4; ++t) {
    launchers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        qvk::Tasks::Launch([&] {
          std::this_thread::sleep_for(std::chrono::microseconds(100));
          done.fetch_add(1);
        });
      }
    });
  }
  for (std::thread& launcher : launchers) {
    launcher.join();
  }
  // The launchers are joined first, so all 4 * 50 Launch calls have been made before the wait
  // begins.
  qvk::Tasks::WaitForLaunched();
  EXPECT_EQ(done.load(), 200);
}

TEST(Launch, TasksLaunchedByTasksAreWaitedFor) {
  std::atomic<int> done{0};
  qvk::Tasks::Launch([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Launched while the main thread may already be waiting, so the wait has to take in work that
    // was added after it began.
    qvk::Tasks::Launch([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      done.fetch_add(1);
    });
    done.fetch_add(1);
  });
  qvk::Tasks::WaitForLaunched();
  EXPECT_EQ(done.load(), 2);
}

TEST(Launch, ReturnsBeforeTheTaskRuns) {
  // A Launch that ran its work inline would never get past the spin below.
  std::atomic<bool> release{false};
  std::atomic<bool> ran{false};
  qvk::Tasks::Launch([&] {
    while (!release.load()) {
      std::this_thread::yield();
    }
    ran.store(true);
  });
  release.store(true);
  qvk::Tasks::WaitForLaunched();
  EXPECT_TRUE(ran.load());
}

// Work on a thread of its own: its end is waited for by Wait and by the task's end, so what it
// writes is there once either returns.
TEST(ThreadTask, ItsEndIsWaitedForByWaitAndByItsEnd) {
  const struct {
    const char* Name;
    bool bWait;
  } cases[] = {{"Wait", true}, {"the task's end", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both flags are declared outside the inner block, because the task may still use them while
    // it is being destroyed.
    std::atomic<bool> release{false};
    std::atomic<bool> ran{false};
    {
      qvk::FThreadTask task([&] {
        while (!release.load()) {
          std::this_thread::yield();
        }
        ran.store(true);
      });
      // The task can't be done yet, as it spins until release is set on the next line.
      EXPECT_FALSE(task.IsDone());
      release.store(true);
      if (c.bWait) {
        task.Wait();
        EXPECT_TRUE(task.IsDone());
        EXPECT_TRUE(ran.load());
      }
    }
    // In the second case nothing called Wait, so only the destructor at the end of the block can
    // have waited for the write.
    EXPECT_TRUE(ran.load());
  }
}

TEST(Launch, EmptyWorkIsIgnored) {
  // A null function must be dropped without being called, and must not leave WaitForLaunched
  // waiting for it.
  qvk::Tasks::Launch(nullptr);
  qvk::Tasks::WaitForLaunched();
  SUCCEED();
}

} // namespace
