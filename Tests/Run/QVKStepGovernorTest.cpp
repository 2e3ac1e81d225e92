// The step count of a frame: how the adaptive count follows the frame time, when the count is
// left alone, the single idle step before a launch, and the smoothed frame rate.

#include "Run/QVKStepGovernor.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// StartScale is the count carried over from earlier frames, kept as a fraction; Scale and Steps
// are what one call must leave and return.
struct FAdaptCase {
  const char* Name;
  float FrameSeconds;
  float StartScale;
  int32_t StepsPerFrame;
  bool bKeepFrameRate;
  bool bPaused;
  float TargetFrameRate;
  float Scale;
  int32_t Steps;
};

// A slow frame scales the count by target time over frame time, but at most halves it: 0.1 / 0.4 =
// 0.25 becomes 0.5, and 100 / 1.2 = 83.3 gives 83 steps. A fast frame grows it by 6 % plus 0.5, so
// 90 becomes 95.9; the added half lets a count of 1 reach 1.56 and round to 2. The result stays
// between 1 and StepsPerFrame, with 1 winning when StepsPerFrame is 0.
TEST(StepGovernor, AdaptsTheStepCountToTheFrameTime) {
  const FAdaptCase cases[] = {
      {"FarTooSlowHalves", 0.4f, 100.0f, 200, true, false, 10.0f, 50.0f, 50},
      {"TooSlowShrinksByTheFrameRatio", 0.12f, 100.0f, 200, true, false, 10.0f, 100.0f / 1.2f, 83},
      {"InTheBandStaysAndRoundsHalvesUp", 0.1f, 100.5f, 200, true, false, 10.0f, 100.5f, 101},
      {"TooFastGrows", 0.05f, 90.0f, 200, true, false, 10.0f, 95.9f, 96},
      {"GrowsOutOfOne", 0.05f, 1.0f, 200, true, false, 10.0f, 1.56f, 2},
      {"NeverAboveStepsPerFrame", 0.05f, 199.0f, 200, true, false, 10.0f, 200.0f, 200},
      {"NeverBelowOne", 0.4f, 1.5f, 200, true, false, 10.0f, 1.0f, 1},
      {"NoStepsPerFrameStillOne", 0.05f, 5.0f, 0, true, false, 10.0f, 1.0f, 1},
      {"TargetBelowOneCountsAsOne", 2.0f, 100.0f, 200, true, false, 0.0f, 50.0f, 50},
      {"WithoutKeepingTheRateAsGiven", 0.4f, 100.0f, 200, false, false, 10.0f, 100.0f, 200},
      {"PausedAsGiven", 0.4f, 100.0f, 40, true, true, 10.0f, 100.0f, 40},
  };
  for (const FAdaptCase& c : cases) {
    FQVKStepGovernor governor;
    governor.SetStepScale(c.StartScale);
    const int32_t steps = governor.AdaptSteps(c.FrameSeconds, c.StepsPerFrame, c.bKeepFrameRate,
                                              c.bPaused, c.TargetFrameRate);
    EXPECT_NEAR(governor.GetStepScale(), c.Scale, 1e-4f) << c.Name;
    EXPECT_EQ(steps, c.Steps) << c.Name;
  }
}

// bFirstStepDone is the state before the call, bFirstStepDoneAfter the state it must leave.
struct FDecideCase {
  const char* Name;
  bool bFirstStepDone;
  bool bSteppingAsked;
  bool bRunStarted;
  int32_t Steps;
  int32_t StepsThisFrame;
  bool bStepping;
  bool bFirstStepDoneAfter;
};

// A site with no run started gets a single step on its first frame, paused or not, instead of the
// 40 asked for. A launched run gets none and leaves the flag unset.
TEST(StepGovernor, StepsOnlyWhenAskedExceptTheIdleSitesFirstFrame) {
  const FDecideCase cases[] = {
      {"SteppingSendsTheCount", true, true, true, 40, 40, true, true},
      {"NotSteppingSendsNone", true, false, true, 40, 0, false, true},
      {"IdleFirstFrameMakesOneStepWhilePaused", false, false, false, 40, 1, true, true},
      {"IdleFirstFrameMakesOneStepWhileRunning", false, true, false, 40, 1, true, true},
      {"IdleAfterTheFirstStepMakesNone", true, false, false, 40, 0, false, true},
      {"ALaunchedRunHasNoIdleStep", false, false, true, 40, 0, false, false},
  };
  for (const FDecideCase& c : cases) {
    FQVKStepGovernor governor;
    if (c.bFirstStepDone) {
      // An idle call uses up the first step, which brings the governor into the wanted state.
      governor.DecideSteps(false, false, 1);
    }
    EXPECT_EQ(governor.DecideSteps(c.bSteppingAsked, c.bRunStarted, c.Steps), c.StepsThisFrame)
        << c.Name;
    EXPECT_EQ(governor.GetStepsThisFrame(), c.StepsThisFrame) << c.Name;
    EXPECT_EQ(governor.IsStepping(), c.bStepping) << c.Name;
    EXPECT_EQ(governor.IsFirstStepDone(), c.bFirstStepDoneAfter) << c.Name;
  }
}

TEST(StepGovernor, ANewRunMakesItsIdleStepAgain) {
  FQVKStepGovernor governor;
  EXPECT_EQ(governor.DecideSteps(false, false, 40), 1);
  EXPECT_EQ(governor.DecideSteps(false, false, 40), 0);
  governor.ResetFirstStep();
  EXPECT_EQ(governor.DecideSteps(false, false, 40), 1);
}

struct FFpsCase {
  const char* Name;
  // Shorter cases are filled up with zeros, which CountFrame leaves out.
  float Frames[3];
  float SmoothedFps;
  float FpsWindow;
};

// A later frame counts for a tenth: after 10 fps, a frame of 0.05 s gives 0.9 x 10 + 0.1 x 20 =
// 11. In the last case 6 s and 4 s fill the window, so it holds only the third frame's 1 s, while
// the smoothed rate carries on across the restart: 0.1667, then 0.175, then 0.2575.
TEST(StepGovernor, SmoothsTheFrameRateOverItsWindow) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const FFpsCase cases[] = {
      {"FirstFrameIsTakenWhole", {0.1f, 0.0f, 0.0f}, 10.0f, 0.1f},
      {"LaterFramesWeighATenth", {0.1f, 0.05f, 0.0f}, 11.0f, 0.15f},
      {"FramesOfNoLengthAreLeftOut", {0.0f, -1.0f, nan}, 0.0f, 0.0f},
      {"TheWindowStartsAgainAtTenSeconds",
       {6.0f, 4.0f, 1.0f},
       1.0f / 6.0f * 0.81f + 0.1f * 0.25f * 0.9f + 0.1f,
       1.0f},
  };
  for (const FFpsCase& c : cases) {
    FQVKStepGovernor governor;
    for (const float frame : c.Frames) {
      governor.CountFrame(frame);
    }
    EXPECT_NEAR(governor.GetSmoothedFps(), c.SmoothedFps, 1e-4f) << c.Name;
    EXPECT_NEAR(governor.GetFpsWindow(), c.FpsWindow, 1e-5f) << c.Name;
  }
}

} // namespace
