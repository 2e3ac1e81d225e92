/*
 * Checks the queue that carries work to the game thread. Post may be called from any thread, but
 * the work waits until the game thread itself calls RunPending, which runs what was queued by then
 * in order. The queue is shared by the process, so the fixture marks the current thread and
 * empties the queue before each test.
 */
#include "Platform/Tasks/QVKTasks.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class GameThreadPosting : public ::testing::Test {
protected:
  void SetUp() override {
    qvk::GameThread::SetCurrentAsGameThread();
    qvk::GameThread::RunPending(); // nothing left over from other tests
  }
};

TEST_F(GameThreadPosting, WorkPostedElsewhereRunsOnTheGameThreadAtRunPending) {
  const std::thread::id game = std::this_thread::get_id();
  std::vector<std::thread::id> ranOn;
  bool postedFromGameThread = true;
  std::thread worker([&] {
    postedFromGameThread = qvk::GameThread::IsGameThread();
    for (int i = 0; i < 3; ++i) {
      // No lock is needed for ranOn: the worker only posts, and the writes happen later on the
      // game thread.
      qvk::GameThread::Post([&] { ranOn.push_back(std::this_thread::get_id()); });
    }
  });
  worker.join();
  EXPECT_FALSE(postedFromGameThread);
  EXPECT_TRUE(ranOn.empty());

  qvk::GameThread::RunPending();
  ASSERT_EQ(ranOn.size(), 3u);
  for (const std::thread::id id : ranOn) {
    EXPECT_EQ(id, game);
  }
  EXPECT_TRUE(qvk::GameThread::IsGameThread());
}

TEST_F(GameThreadPosting, RunsInPostOrderAndDefersWorkPostedWhileRunning) {
  std::vector<int> ran;
  qvk::GameThread::Post([&] {
    ran.push_back(1);
    // Posted in the middle of a run, so it waits for the next RunPending. The first run therefore
    // gives 1, 2 and not 1, 2, 3.
    qvk::GameThread::Post([&] { ran.push_back(3); });
  });
  qvk::GameThread::Post([&] { ran.push_back(2); });
  qvk::GameThread::RunPending();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  qvk::GameThread::RunPending();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST_F(GameThreadPosting, AnotherThreadCannotRunPostedWork) {
  bool ran = false;
  qvk::GameThread::Post([&] { ran = true; });
  std::thread other([] { qvk::GameThread::RunPending(); });
  other.join();
  EXPECT_FALSE(ran);
  qvk::GameThread::RunPending();
  EXPECT_TRUE(ran);
}

TEST_F(GameThreadPosting, PostsFromManyThreadsAllArrive) {
  int ran = 0;
  std::vector<std::thread> posters;
  for (int t = 0; t < 8; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        // A plain int is enough, because the increments all run on the game thread.
        qvk::GameThread::Post([&] { ++ran; });
      }
    });
  }
  for (std::thread& poster : posters) {
    poster.join();
  }
  qvk::GameThread::RunPending();
  EXPECT_EQ(ran, 800);
}

} // namespace
