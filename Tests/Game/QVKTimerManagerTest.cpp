/*
 * Pins down when timer callbacks run, using a bare timer manager ticked by hand or, where frame
 * numbers or world time matter, a whole world. Callbacks count or record their runs in locals
 * captured by reference; the test ticks a fixed number of frames and then compares the tally. A
 * handle of zero stands for no timer. Callbacks that clear or query a timer read its handle
 * through a reference, because the handle is assigned only after the callback has been built.
 */
#include "Platform/Game/QVKGame.h"

#include "Platform/Tasks/QVKTasks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Where a next-tick timer is set during frame 1 of a world.
enum class ESetFrom { PostedWork, ActorTick, TimerCallback, NextTickCallback };

struct FNextTickCase {
  const char* Name;
  ESetFrom From;
};

// Calls `Hook` from its Tick during frame 1 only.
class AHookActor : public qvk::AActor {
public:
  std::function<void()> Hook;
  void Tick(float) override {
    // Without the frame check the hook would set a new next-tick timer in each frame, and the test
    // could not tell those from one timer that repeats.
    if (GetWorld()->GetFrameNumber() == 1 && Hook) {
      Hook();
    }
  }
};

class NextTickTimer : public ::testing::TestWithParam<FNextTickCase> {};

// Whatever part of frame 1 sets the timer, it has to wait for frame 2, even when frame 1's timer
// pass is still to come or is under way.
TEST_P(NextTickTimer, SetDuringAFrameRunsInTheNextFrameOnly) {
  qvk::UWorld world;
  auto actor = world.SpawnActor<AHookActor>("Hook");
  world.BeginPlay();
  qvk::FTimerManager& timers = world.GetTimerManager();
  std::vector<uint64_t> ranInFrame;
  // The frame number is read when the inner callback runs, not when the timer is set, so the
  // recorded value is the frame that ran it.
  const auto setIt = [&] {
    timers.SetTimerForNextTick([&] { ranInFrame.push_back(world.GetFrameNumber()); });
  };
  switch (GetParam().From) {
  case ESetFrom::PostedWork:
    qvk::GameThread::Post(setIt); // runs at the start of frame 1, before its timer pass
    break;
  case ESetFrom::ActorTick:
    actor->Hook = setIt;
    break;
  case ESetFrom::TimerCallback: {
    // A due timer of frame 1's pass; its first interval ends exactly at frame 1.
    auto once = std::make_shared<bool>(false);
    // The interval equals the frame length, so this loop comes due in all four frames. The flag,
    // shared with the stored callback, limits it to one call of setIt, in frame 1.
    timers.SetTimer(
        [&, once] {
          if (!*once) {
            *once = true;
            setIt();
          }
        },
        0.5f, true);
    break;
  }
  case ESetFrom::NextTickCallback:
    timers.SetTimerForNextTick(setIt); // set before frame 1, so it runs in frame 1's pass
    break;
  }
  // Frames 3 and 4 are there to expose a next-tick timer that repeats.
  for (int frame = 0; frame < 4; ++frame) {
    world.Tick(0.5f);
  }
  EXPECT_EQ(ranInFrame, (std::vector<uint64_t>{2}));
}

INSTANTIATE_TEST_SUITE_P(Sources, NextTickTimer,
                         ::testing::Values(FNextTickCase{"PostedWork", ESetFrom::PostedWork},
                                           FNextTickCase{"ActorTick", ESetFrom::ActorTick},
                                           FNextTickCase{"TimerCallback", ESetFrom::TimerCallback},
                                           FNextTickCase{"NextTickCallback",
                                                         ESetFrom::NextTickCallback}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Here no world announces the frames, so each Tick has to count as one by itself. The timer set
// inside the first callback waits for the second Tick, and the third shows that neither runs
// again.
TEST(NextTickTimerAlone, ATickWithoutBeginFrameCountsAsAFrame) {
  qvk::FTimerManager timers;
  std::vector<int> ran;
  timers.SetTimerForNextTick([&] {
    ran.push_back(1);
    timers.SetTimerForNextTick([&] { ran.push_back(2); });
  });
  timers.Tick(0.1f);
  EXPECT_EQ(ran, (std::vector<int>{1}));
  timers.Tick(0.1f);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  timers.Tick(0.1f);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

struct FRateCase {
  const char* Name;
  float Rate;
  bool bLoop;
  float FrameSeconds;
  int Frames;
  int ExpectedFires;
};

class RateTimer : public ::testing::TestWithParam<FRateCase> {};

TEST_P(RateTimer, FiresOncePerElapsedInterval) {
  const FRateCase& c = GetParam();
  qvk::FTimerManager timers;
  int fires = 0;
  const qvk::FTimerHandle handle = timers.SetTimer([&] { ++fires; }, c.Rate, c.bLoop);
  ASSERT_NE(handle, 0u);
  for (int frame = 0; frame < c.Frames; ++frame) {
    timers.Tick(c.FrameSeconds);
  }
  EXPECT_EQ(fires, c.ExpectedFires);
  // Each one-shot case runs long enough to fire, so its handle is dead by now, while a loop stays
  // active even if it has not fired yet.
  EXPECT_EQ(timers.IsTimerActive(handle), c.bLoop);
}

// Fires follow total elapsed time, not the number of frames. Three frames of 1 s hold twelve
// intervals of 0.25 s, so a loop fires four times in each; three frames of 0.3 s stop short of 1 s
// and give none. A one-shot fires once even when 5 s pass in one frame. Steps such as 0.1 and 1/60
// are not exact in binary, yet ten and sixty of them must not lose an interval to rounding.
INSTANTIATE_TEST_SUITE_P(
    Schedules, RateTimer,
    ::testing::Values(FRateCase{"LoopSlowerThanFrames", 0.5f, true, 0.1f, 10, 2},
                      FRateCase{"LoopEqualToFrames", 0.1f, true, 0.1f, 10, 10},
                      FRateCase{"LoopOfThirtiethsOverASecond", 1.f / 30, true, 1.f / 60, 60, 30},
                      FRateCase{"LoopCatchesUpInLongFrames", 0.25f, true, 1.f, 3, 12},
                      FRateCase{"LoopNotYetDue", 1.f, true, 0.3f, 3, 0},
                      FRateCase{"OnceFiresOnce", 0.5f, false, 0.1f, 20, 1},
                      FRateCase{"OnceInALongFrame", 0.1f, false, 5.f, 2, 1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(RateTimerInWorld, FiresWhenWorldTimeReachesTheRate) {
  qvk::UWorld world;
  world.BeginPlay();
  std::vector<double> firedAt;
  // World time has already advanced when timers run: the fourth frame of 0.25 s fires at 1.0, not
  // 0.75. A quarter is exact in binary, so the times can be compared for equality.
  world.GetTimerManager().SetTimer([&] { firedAt.push_back(world.GetTimeSeconds()); }, 1.f, true);
  for (int frame = 0; frame < 10; ++frame) {
    world.Tick(0.25f);
  }
  EXPECT_EQ(firedAt, (std::vector<double>{1.0, 2.0}));
}

struct FBadRateCase {
  const char* Name;
  float Rate;
};

class BadRate : public ::testing::TestWithParam<FBadRateCase> {};

TEST_P(BadRate, SetsNoTimer) {
  qvk::FTimerManager timers;
  int fires = 0;
  EXPECT_EQ(timers.SetTimer([&] { ++fires; }, GetParam().Rate, true), 0u);
  timers.Tick(10.f);
  EXPECT_EQ(fires, 0);
}

// NaN needs its own case because each ordered comparison with it is false, so a test for "zero or
// less" would let it through.
INSTANTIATE_TEST_SUITE_P(
    Rates, BadRate,
    ::testing::Values(FBadRateCase{"Zero", 0.f}, FBadRateCase{"Negative", -1.f},
                      FBadRateCase{"NaN", std::numeric_limits<float>::quiet_NaN()},
                      FBadRateCase{"Infinite", std::numeric_limits<float>::infinity()}),
    [](const auto& info) { return std::string(info.param.Name); });

// Each case clears timer "B" at a different moment; B must never fire after that.
enum class EClearAt { BeforeAnyPass, ByEarlierTimerInSamePass, ByNextTickTimer, ByItself };

struct FClearCase {
  const char* Name;
  EClearAt At;
  bool bNextTickB;
  int ExpectedFires;
};

class ClearedTimer : public ::testing::TestWithParam<FClearCase> {};

TEST_P(ClearedTimer, NeverFiresAfterBeingCleared) {
  const FClearCase& c = GetParam();
  qvk::FTimerManager timers;
  int fires = 0;
  qvk::FTimerHandle b = 0;
  // The clearing timer is set before B and comes due in the same pass, so B is removed when it is
  // already due but has not yet run.
  if (c.At == EClearAt::ByEarlierTimerInSamePass) {
    timers.SetTimer([&] { timers.ClearTimer(b); }, 0.1f, false);
  }
  if (c.At == EClearAt::ByNextTickTimer) {
    // With a looping B this also requires the next-tick callback to run before B in the first
    // pass, as both are due there.
    timers.SetTimerForNextTick([&] { timers.ClearTimer(b); });
  }
  const auto fire = [&] {
    ++fires;
    // Ten ticks would give ten fires; clearing itself on the third must leave the count at 3.
    if (c.At == EClearAt::ByItself && fires == 3) {
      timers.ClearTimer(b);
    }
  };
  b = c.bNextTickB ? timers.SetTimerForNextTick(fire) : timers.SetTimer(fire, 0.1f, true);
  if (c.At == EClearAt::BeforeAnyPass) {
    timers.ClearTimer(b);
  }
  for (int frame = 0; frame < 10; ++frame) {
    timers.Tick(0.1f);
  }
  EXPECT_EQ(fires, c.ExpectedFires);
  EXPECT_FALSE(timers.IsTimerActive(b));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ClearedTimer,
    ::testing::Values(FClearCase{"LoopBeforeAnyPass", EClearAt::BeforeAnyPass, false, 0},
                      FClearCase{"NextTickBeforeAnyPass", EClearAt::BeforeAnyPass, true, 0},
                      FClearCase{"LoopByEarlierTimer", EClearAt::ByEarlierTimerInSamePass, false,
                                 0},
                      FClearCase{"NextTickByNextTickTimer", EClearAt::ByNextTickTimer, true, 0},
                      FClearCase{"LoopByNextTickTimer", EClearAt::ByNextTickTimer, false, 0},
                      FClearCase{"LoopByItself", EClearAt::ByItself, false, 3}),
    [](const auto& info) { return std::string(info.param.Name); });

// One pass owes this loop ten calls. The pass has to look again after each call whether the timer
// still exists, or the count would run on to 10.
TEST(ClearedTimerCatchUp, LoopClearedInsideACatchUpStopsAtOnce) {
  qvk::FTimerManager timers;
  int fires = 0;
  qvk::FTimerHandle handle = 0;
  handle = timers.SetTimer(
      [&] {
        if (++fires == 2) {
          timers.ClearTimer(handle);
        }
      },
      0.1f, true);
  timers.Tick(1.f); // ten intervals due in one pass
  EXPECT_EQ(fires, 2);
}

TEST(TimerCallbacks, CanSetManyTimersWhileRunning) {
  // Timers added from a callback move the list that the pass is walking.
  qvk::FTimerManager timers;
  int inner = 0;
  int outer = 0;
  timers.SetTimer(
      [&] {
        ++outer;
        for (int i = 0; i < 100; ++i) {
          timers.SetTimerForNextTick([&] { ++inner; });
        }
      },
      0.1f, true);
  timers.Tick(0.1f);
  timers.Tick(0.1f);
  EXPECT_EQ(outer, 2);
  // The first tick queues 100 inner timers. The second runs those and queues 100 more, which are
  // still waiting when the test ends.
  EXPECT_EQ(inner, 100);
}

TEST(TimerState, OneShotIsInactiveInsideItsOwnCallbackAndLoopIsActive) {
  qvk::FTimerManager timers;
  qvk::FTimerHandle once = 0;
  qvk::FTimerHandle loop = 0;
  // Both flags start at the opposite of the expected value, so a callback that never ran fails the
  // test.
  bool onceActiveInside = true;
  bool loopActiveInside = false;
  once = timers.SetTimer([&] { onceActiveInside = timers.IsTimerActive(once); }, 0.1f, false);
  loop = timers.SetTimer([&] { loopActiveInside = timers.IsTimerActive(loop); }, 0.1f, true);
  EXPECT_TRUE(timers.IsTimerActive(once));
  timers.Tick(0.1f);
  EXPECT_FALSE(onceActiveInside);
  EXPECT_TRUE(loopActiveInside);
  EXPECT_FALSE(timers.IsTimerActive(once));
  EXPECT_FALSE(timers.IsTimerActive(0));
}

} // namespace
