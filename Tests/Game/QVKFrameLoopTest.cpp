/*
 * Checks how RunFrameLoop drives a world: when it stops, what it returns and which time step each
 * frame gets. An actor spawned into the world notes each tick's delta and runs a test's callback
 * with the frame number, through which the tests ask to quit, ask for a reopen or stall the loop.
 * With a fixed step the results follow from the frame count alone; without one the step is
 * measured and clamped. The last test runs a loop on another thread, so it has to give the game
 * thread mark back.
 */
#include "Platform/Game/QVKGame.h"

#include "Platform/Tasks/QVKTasks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Runs `OnFrame` with the frame number on each of its ticks and keeps the deltas it was given.
class AFrameActor : public qvk::AActor {
public:
  void BeginPlay() override { bBegan = true; }
  void Tick(float deltaSeconds) override {
    Deltas.push_back(deltaSeconds);
    // The callback is optional: the batch test sets none and only lets time pass.
    if (OnFrame) {
      OnFrame(GetWorld()->GetFrameNumber());
    }
  }
  std::function<void(uint64_t)> OnFrame;
  std::vector<float> Deltas;
  bool bBegan = false;
};

// One row of the quit test. MaxFrames 0 means no limit, so such a row ends only through its
// request.
struct FQuitCase {
  const char* Name;
  std::vector<std::pair<uint64_t, int>> Requests; // frame, code
  uint64_t MaxFrames;
  int ExpectedCode;
  uint64_t ExpectedFrames;
};

class FrameLoopQuit : public ::testing::TestWithParam<FQuitCase> {};

TEST_P(FrameLoopQuit, StopsAfterTheFrameThatAsksAndReturnsTheCode) {
  const FQuitCase& c = GetParam();
  qvk::UWorld world;
  const auto actor = world.SpawnActor<AFrameActor>("Quitter");
  // Requests of one frame are made in the order listed, which is how the row with codes 7, 0 and 2
  // in frame 4 shows that the first one counts.
  actor->OnFrame = [&](uint64_t frame) {
    for (const auto& [at, code] : c.Requests) {
      if (at == frame) {
        world.RequestQuit(code);
      }
    }
  };
  const int code = qvk::RunFrameLoop(world, {.FixedFrameSeconds = 0.5f, .MaxFrames = c.MaxFrames});
  EXPECT_TRUE(actor->bBegan);
  EXPECT_EQ(code, c.ExpectedCode);
  // Frames count from 1 and the asking frame is finished: a request in frame 5 leaves the number
  // at 5 and the time at 5 x 0.5 = 2.5 seconds.
  EXPECT_EQ(world.GetFrameNumber(), c.ExpectedFrames);
  EXPECT_DOUBLE_EQ(world.GetTimeSeconds(), 0.5 * double(c.ExpectedFrames));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, FrameLoopQuit,
    ::testing::Values(FQuitCase{"QuitWithCode", {{5, 3}}, 0, 3, 5},
                      FQuitCase{"QuitWithZero", {{2, 0}}, 0, 0, 2},
                      FQuitCase{"FirstCodeIsKept", {{4, 7}, {4, 0}, {4, 2}}, 0, 7, 4},
                      FQuitCase{"MaxFramesStopsWithoutQuit", {}, 12, 0, 12},
                      FQuitCase{"QuitBeforeMaxFrames", {{3, 9}}, 100, 9, 3}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(FrameLoop, ReturnsWhenTheLevelIsToBeReopened) {
  qvk::UWorld world;
  const auto actor = world.SpawnActor<AFrameActor>("Reopener");
  actor->OnFrame = [&](uint64_t frame) {
    if (frame == 2) {
      world.RequestReopenLevel();
    }
  };
  // No frame limit is given, so the reopen request alone ends this loop.
  qvk::RunFrameLoop(world, {.FixedFrameSeconds = 0.1f});
  EXPECT_TRUE(world.IsReopenRequested());
  EXPECT_EQ(world.GetFrameNumber(), 2u);
}

TEST(FrameLoop, FixedFramesDoNotFollowTheWallClock) {
  // A thousand hour-long frames finish as soon as the machine can run them.
  qvk::UWorld world;
  world.SpawnActor<AFrameActor>("Batch");
  qvk::RunFrameLoop(world, {.FixedFrameSeconds = 3600.f, .MaxFrames = 1000});
  EXPECT_DOUBLE_EQ(world.GetTimeSeconds(), 3600.0 * 1000);
}

TEST(FrameLoop, MeasuredFramesAreClampedToTheirLimits) {
  qvk::UWorld world;
  const auto actor = world.SpawnActor<AFrameActor>("Clock");
  actor->OnFrame = [](uint64_t frame) {
    if (frame == 2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400)); // a stall
    }
  };
  // Leaving out FixedFrameSeconds makes the loop measure real time.
  qvk::RunFrameLoop(world, {.MaxFrames = 6});
  // An assert, not an expectation, because Deltas[2] is read below.
  ASSERT_EQ(actor->Deltas.size(), 6u);
  for (const float dt : actor->Deltas) {
    EXPECT_GE(dt, 0.0001f);
    EXPECT_LE(dt, 0.25f);
  }
  // Frame 2 fills Deltas[1] and then sleeps, so its 0.4 seconds show up in the next delta, cut to
  // 0.25.
  EXPECT_FLOAT_EQ(actor->Deltas[2], 0.25f); // the frame after the stall
}

TEST(FrameLoop, MarksItsThreadAsTheGameThread) {
  std::thread other([] {
    qvk::UWorld world;
    bool onGameThread = false;
    // The loop runs a single frame, so the timer must fire within it for the flag to be set.
    world.GetTimerManager().SetTimerForNextTick(
        [&] { onGameThread = qvk::GameThread::IsGameThread(); });
    qvk::RunFrameLoop(world, {.FixedFrameSeconds = 0.1f, .MaxFrames = 1});
    EXPECT_TRUE(onGameThread);
  });
  other.join();
  qvk::GameThread::SetCurrentAsGameThread(); // hand it back to the test thread
}

} // namespace
