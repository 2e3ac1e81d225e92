/*
 * Drives the site actor's speed, pause, reset and restart calls in a headless world and checks the
 * state they leave behind. Most tests set the actor's fields directly, call one method and read
 * the fields back, so no play has to begin. The restart tests share a fixture with a clock past
 * the site's start, and they move the wall clock by hand to open and close the prompt's time
 * window. The last test plays for real, with the render thread held up, and counts the saved runs
 * on disk.
 */
#include "QVKSiteActorTestWorld.h"

#include "Run/QVKHistory.h"
#include "Run/QVKSavedRuns.h"
#include "Solver/QVKGpuSolver.h"

#include "Platform/Compute/QVKRenderThread.h"

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using SiteActorSpeedTest = FQVKSiteActorTest;

// A factor divides the frame rate while the rate is kept, and multiplies the step count otherwise.
// With the rate kept, 30 / 1.5 gives 20, 12 / 1.5 = 8 is raised to 10, and 50 / 0.667 = 75 is cut
// to 60; the step count is raised to 2000 unless it is higher already. Without it, 2 x 0.667 =
// 1.33 rounds to 1, 5 x 1.5 = 7.5 rounds to 8, and 3000 is cut to 2000.
TEST_F(SiteActorSpeedTest, ScalingStaysWithinItsBounds) {
  struct FCase {
    const char* Name;
    bool bKeepFrameRate;
    float TargetFrameRate;
    int32_t StepsPerFrame;
    float Factor;
    float ExpectedFrameRate;
    int32_t ExpectedSteps;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const FCase cases[] = {
      {"faster lowers the frame rate to hold", true, 30.0f, 40, 1.5f, 20.0f, 2000},
      {"the frame rate stops at 10", true, 12.0f, 40, 1.5f, 10.0f, 2000},
      {"slower raises it up to 60", true, 50.0f, 40, 0.6666667f, 60.0f, 2000},
      {"more steps are kept", true, 30.0f, 2500, 1.5f, 20.0f, 2500},
      {"one step stays one", false, 30.0f, 1, 0.6666667f, 30.0f, 1},
      {"two steps become one", false, 30.0f, 2, 0.6666667f, 30.0f, 1},
      {"one step becomes two", false, 30.0f, 1, 1.5f, 30.0f, 2},
      {"the step count stops at 2000", false, 30.0f, 2000, 1.5f, 30.0f, 2000},
      {"rounding halves up", false, 30.0f, 5, 1.5f, 30.0f, 8},
      {"a factor of 0 changes nothing", true, 30.0f, 40, 0.0f, 30.0f, 40},
      {"a negative factor changes nothing", false, 30.0f, 40, -2.0f, 30.0f, 40},
      {"a factor that is not a number changes nothing", true, 30.0f, 40, nan, 30.0f, 40},
  };
  // The cases share one actor, so each sets all three fields again before it scales.
  for (const FCase& c : cases) {
    Actor->bKeepFrameRate = c.bKeepFrameRate;
    Actor->TargetFrameRate = c.TargetFrameRate;
    Actor->StepsPerFrame = c.StepsPerFrame;
    Actor->ScaleSimSpeed(c.Factor);
    EXPECT_FLOAT_EQ(Actor->TargetFrameRate, c.ExpectedFrameRate) << c.Name;
    EXPECT_EQ(Actor->StepsPerFrame, c.ExpectedSteps) << c.Name;
  }
}

TEST_F(SiteActorSpeedTest, PauseIsReadAndWrittenDirectlyWhateverPageIsShown) {
  GiveSite();
  Actor->OpenScenarioPage();
  // Without an open page the rest would pass and show nothing about pausing behind one.
  ASSERT_NE(Actor->PageFlow.GetPage(), nullptr);
  Actor->SetPaused(false);
  EXPECT_FALSE(Actor->IsPaused()) << "the page does not hold the pause";
  Actor->SetPaused(true);
  EXPECT_TRUE(Actor->IsPaused());
  EXPECT_NE(Actor->PageFlow.GetPage(), nullptr) << "no page is told";
}

TEST_F(SiteActorSpeedTest, ResetUndoesTheTimedChangesAndLinesTheActionsUpAgain) {
  LoadBasinSite();
  Actor->Solver = std::make_unique<FQVKGpuSolver>();
  FQVKFloodAction late;
  late.Hour = 5.0f;
  late.Label = "late";
  FQVKFloodAction early;
  early.Hour = 1.0f;
  early.Label = "early";
  // Given out of order on purpose: "early" in first place after the reset shows that the reset
  // sorts the actions by hour.
  Actor->Scenario.Actions = {late, early};
  // A breach of link 0 has fired, and so have both actions.
  const std::vector<float> asLoaded = Actor->Site->GetLinkCrests(0);
  ASSERT_FALSE(asLoaded.empty());
  // The saved crests are keyed by link, and the reset writes them back from here. The -5 m crests
  // below stand for the breach it has to undo.
  Actor->ActionSavedCrests[0] = asLoaded;
  Actor->Site->SetLinkCrests(0, std::vector<float>(asLoaded.size(), -5.0f));
  Actor->NextTimedAction = 2;
  // In seconds, and past both actions: 5 h is 18000 s.
  Actor->SimTime = 20000.0f;

  // The clock is back at the start at once, so no later frame sees it go back.
  Actor->ResetSimulation();
  EXPECT_EQ(Actor->SimTime, 0.0f);
  EXPECT_EQ(Actor->Site->GetLinkCrests(0), asLoaded);
  EXPECT_TRUE(Actor->ActionSavedCrests.empty());
  EXPECT_EQ(Actor->NextTimedAction, 0);
  ASSERT_EQ(Actor->TimedActions.size(), 2u);
  EXPECT_EQ(Actor->TimedActions[0].Label, "early");
}

// A site whose run was continued from 2 h, with a solver handle that was never uploaded.
class SiteActorRestartTest : public FQVKSiteActorTest {
protected:
  // The base SetUp has to run first, since it spawns the actor that the other lines fill in. The
  // clock ends up at 30000 s, well past the start at 7200 s, so a reset shows as a change of
  // SimTime.
  void SetUp() override {
    FQVKSiteActorTest::SetUp();
    GiveSite()->StartClock = 7200.0f;
    Actor->Solver = std::make_unique<FQVKGpuSolver>();
    Actor->SimTime = 30000.0f;
  }
  // What the R key does.
  void PressR() {
    if (Actor->IsRestartPromptActive()) {
      Actor->RestartRun();
    } else {
      Actor->ArmRestartPrompt();
    }
  }
};

TEST_F(SiteActorRestartTest, ResetPutsTheClockBackToTheSiteStart) {
  Actor->ResetSimulation();
  EXPECT_EQ(Actor->SimTime, 7200.0f);

  // A clock that differs from the site's start, so a reset that went ahead without a solver would
  // show as 7200.
  Actor->SimTime = 500.0f;
  Actor->Solver.reset();
  Actor->ResetSimulation();
  EXPECT_EQ(Actor->SimTime, 500.0f) << "nothing without a solver";
}

TEST_F(SiteActorRestartTest, RestartNeedsTwoPressesWithinFourSeconds) {
  SetClock(100.0);
  PressR();
  EXPECT_TRUE(Actor->IsRestartPromptActive());
  EXPECT_EQ(Actor->SimTime, 30000.0f) << "the first press only asks";
  EXPECT_EQ(Actor->GetRestartPrompt(),
            "Restart this run from 2.0 h, where it was continued?  Press R again to restart; wait "
            "to cancel.");
  // The prompt is 3.9 s old here, just inside its window.
  SetClock(103.9);
  PressR();
  EXPECT_EQ(Actor->SimTime, 7200.0f);
  EXPECT_FALSE(Actor->IsRestartPromptActive());
  // A restart disarms the prompt by putting its time back to -1, so a third press would ask again.
  EXPECT_EQ(Actor->RestartPromptTime, -1.0);
  EXPECT_EQ(Actor->GetRestartPrompt(), "");
}

TEST_F(SiteActorRestartTest, ASecondPressAfterTheWindowOnlyAsksAgain) {
  SetClock(100.0);
  PressR();
  // Exactly 4 s after the first press the prompt has already lapsed, so the window leaves out its
  // end. The next press arms it anew from 104 and leaves the run alone.
  SetClock(104.0);
  EXPECT_FALSE(Actor->IsRestartPromptActive()) << "4 s old";
  EXPECT_EQ(Actor->GetRestartPrompt(), "");
  PressR();
  EXPECT_EQ(Actor->SimTime, 30000.0f);
  EXPECT_EQ(Actor->RestartPromptTime, 104.0);
  EXPECT_TRUE(Actor->IsRestartPromptActive());
}

TEST_F(SiteActorRestartTest, PromptNeverArmsOnASavedRunOrWithoutASolver) {
  Actor->Replay.SetSavedRun(true);
  // Two presses, because a prompt armed by the first would let the second restart the run and put
  // the clock at 7200.
  PressR();
  PressR();
  EXPECT_FALSE(Actor->IsRestartPromptActive());
  EXPECT_EQ(Actor->SimTime, 30000.0f);

  Actor->Replay.SetSavedRun(false);
  Actor->Solver.reset();
  PressR();
  EXPECT_FALSE(Actor->IsRestartPromptActive());
}

TEST_F(SiteActorRestartTest, PromptOfARunFromTheBeginning) {
  Actor->Site->StartClock = 0.0f;
  Actor->ArmRestartPrompt();
  EXPECT_EQ(Actor->GetRestartPrompt(),
            "Restart this run from the beginning?  Press R again to restart; wait to cancel.");
}

TEST_F(SiteActorRestartTest, RestartGoesBackToTheLiveRun) {
  // A replay frame and a peak view are both open, and the restart has to close them as well as
  // reset the clock. Frame -1 means the live run.
  Actor->Replay.ShowFrame(3, 0.0f);
  Actor->Peaks.StartView({1.0f});
  Actor->RestartRun();
  EXPECT_EQ(Actor->Replay.GetFrame(), -1);
  EXPECT_EQ(Actor->Replay.GetShownFrame(), -1);
  EXPECT_FALSE(Actor->Peaks.IsViewOn());
  EXPECT_TRUE(Actor->Peaks.GetPeakLevels().empty());
  EXPECT_EQ(Actor->SimTime, 7200.0f);
}

// Leaving replay sends a live run back to frame -1, but a saved run has no live state to return to
// and stays on its frame. The peak view ends in both cases.
TEST_F(SiteActorRestartTest, LeavingReplayKeepsTheFrameOfASavedRun) {
  struct FCase {
    const char* Name;
    bool bSavedRun;
    int32_t ReplayFrame;
    int32_t ExpectedFrame;
  };
  const FCase cases[] = {
      {"live run back to live", false, 4, -1},
      {"already live", false, -1, -1},
      {"saved run keeps its frame", true, 4, 4},
  };
  for (const FCase& c : cases) {
    Actor->Replay.SetSavedRun(c.bSavedRun);
    Actor->Replay.ShowFrame(c.ReplayFrame, 0.0f);
    Actor->Peaks.StartView({});
    Actor->LeaveReplay();
    EXPECT_EQ(Actor->Replay.GetFrame(), c.ExpectedFrame) << c.Name;
    EXPECT_FALSE(Actor->Peaks.IsViewOn()) << c.Name << ": the newly-flooded view ends";
  }
  EXPECT_EQ(Actor->SimTime, 30000.0f) << "leaving replay is no reset";
}

} // namespace

using SiteActorLifeResetTest = FQVKSiteActorTest;

TEST_F(SiteActorLifeResetTest, AResetDuringALiveRunOpensExactlyOneNewRecord) {
  UseBasinSite();
  // With neither page opening on play, BeginPlay goes straight on to start the run.
  Actor->bShowStartPageOnPlay = false;
  Actor->bShowScenarioPageOnPlay = false;
  Actor->Scenario = SiteTideScenario("Reset while running");
  World.BeginPlay();
  ASSERT_TRUE(Actor->bRunStarted) << Actor->Banner;
  for (int i = 0; i < 10; ++i) {
    NextTick();
  }
  ASSERT_TRUE(Actor->Record.GetRecorder());
  ASSERT_GT(Actor->SimTime, 0.0f);
  // The render thread is still busy with earlier work when the reset comes, so the next frame
  // may read the clock from before the reset.
  std::promise<void> release;
  // The render command gets its own copy of the shared future, so it can wait without touching the
  // promise. It is queued before the reset, so render work that the reset queues has to line up
  // behind it.
  std::shared_future<void> released = release.get_future().share();
  qvk::EnqueueRenderCommand("TestHold", [released] { released.wait(); });
  // The release comes from a thread of its own, so it still arrives if the reset or a tick waits
  // for the render thread. The thread holds the promise by reference and must be joined before the
  // test returns; a fatal assertion between here and the join would leave it joinable and end the
  // program.
  std::thread releaser([&release] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    release.set_value();
  });
  Actor->ResetSimulation();
  for (int i = 0; i < 10; ++i) {
    NextTick();
  }
  releaser.join();
  Actor->Record.GetRecorder()->Flush();
  // A late reading of the old clock must not count as one more jump back, which would open a third
  // record.
  EXPECT_EQ(ListSavedRuns().size(), 2u) << "the first run and the one started by the reset";
}
