/*
 * Checks a queue that runs commands one after another on a thread of its own. Flush waits for the
 * commands queued so far, and BeginFrame limits how far the caller gets ahead. Commands fill plain
 * vectors by reference, so the tests read those only after Flush.
 */
#include "Platform/Compute/QVKRenderThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace qvk {
namespace {

TEST(RenderThread, RunsCommandsInQueueOrderOnOneOtherThread) {
  FRenderCommandQueue queue;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  for (int i = 0; i < 50; ++i) {
    // i is captured by value because the loop moves on before the command may run.
    queue.Enqueue("QVKTest", [&, i] {
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
      EXPECT_TRUE(queue.IsRenderThread());
    });
  }
  queue.Flush();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(order[static_cast<size_t>(i)], i);
    EXPECT_EQ(threads[static_cast<size_t>(i)], threads[0]);
  }
  EXPECT_NE(threads[0], std::this_thread::get_id());
  EXPECT_FALSE(queue.IsRenderThread());
}

TEST(RenderThread, ACommandsCapturesAreGoneOnceFlushReturns) {
  FRenderCommandQueue queue;
  auto state = std::make_shared<int>(7);
  std::weak_ptr<int> watch = state;
  // Moving state in makes the command its only owner, so watch expires only when the queue has
  // destroyed the command, not merely run it.
  queue.Enqueue("QVKRelease", [held = std::move(state)] { (void)held; });
  queue.Flush();
  EXPECT_TRUE(watch.expired());
}

TEST(RenderThread, FlushFromACommandDoesNotWaitForItself) {
  FRenderCommandQueue queue;
  std::atomic<bool> ran{false};
  queue.Enqueue("QVKBatch", [&] {
    // Waiting here would mean waiting for the command that makes the call, so ran is set only if
    // this Flush returns at once.
    queue.Flush();
    ran = true;
  });
  queue.Flush();
  EXPECT_TRUE(ran);
}

TEST(RenderThread, BeginFrameKeepsAtMostOneFrameInFlight) {
  FRenderCommandQueue queue;
  std::atomic<int> done{0};
  auto slowFrame = [&] {
    queue.Enqueue("QVKSteps", [&] {
      // Keeps frame 1 busy long enough for the check that done is still 0 after the second
      // BeginFrame.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      ++done;
    });
  };
  queue.BeginFrame();
  slowFrame(); // frame 1
  queue.BeginFrame();
  EXPECT_EQ(done.load(), 0); // frame 1 may still run while frame 2 is built
  slowFrame();               // frame 2
  queue.BeginFrame();
  // At least 1 rather than exactly 1, since frame 2 may have finished by now too.
  EXPECT_GE(done.load(), 1); // frame 1 has finished before frame 3 starts
  queue.Flush();
  EXPECT_EQ(done.load(), 2);
}

TEST(RenderThread, TheObserverSeesEveryCommandByName) {
  FRenderCommandQueue queue;
  std::vector<std::string> names;
  // Set before the first Enqueue so that no command goes by unseen.
  queue.SetObserver([&](const std::string& name) { names.push_back(name); });
  queue.Enqueue("QVKInit", [] {});
  queue.Enqueue("QVKSetSolver", [] {});
  queue.Flush();
  EXPECT_EQ(names, (std::vector<std::string>{"QVKInit", "QVKSetSolver"}));
}

} // namespace
} // namespace qvk
