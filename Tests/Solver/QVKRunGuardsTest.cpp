// What a run watches while it steps: water that stops being a finite number stops the run with a
// reason instead of vanishing as an empty compartment, and steps held at the minimum length
// although the waves need shorter ones are counted.
#include "QVKSolverHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace qvk::test {
namespace {

constexpr float Huge = 3.0e38f; // a flow whose volume over a minute is beyond any float

struct FBlowUpCase {
  const char* Name;
  bool bLts;
  // Makes the site's water stop being a finite number in one of its compartments.
  std::function<void(FQVKSiteNetwork&)> Site;
  // Or does it to the running state, between frames.
  std::function<void(FQVKGpuSolverState&)> State;
  const char* Says;
};

class WaterThatIsNoNumber : public ::testing::TestWithParam<FBlowUpCase> {};

TEST_P(WaterThatIsNoNumber, StopsTheRunWithAReason) {
  const FBlowUpCase& c = GetParam();
  auto site = MakeCellsSite(3, 100.0f);
  site->NodeEta0 = {1.0f, 1.0f, 1.0f};
  site->DtMin = 60.0f;
  site->DtMax = 60.0f;
  SetConstantForcing(*site, {0.0f, 0.001f});
  site->NodeInflow = {0u, 0u, 1u}; // a small creek into the last compartment
  if (c.Site) {
    c.Site(*site);
  }
  FSolverHarness run(site);
  run.Solver.SetSolver(c.bLts, 1);
  run.Frame(2);
  if (c.State) {
    c.State(run.State());
  }
  run.Frame(4);
  run.Frame(0); // the clock read of the last frame arrives
  EXPECT_NE(run.Solver.GetRunError().find(c.Says), std::string::npos)
      << c.Name << ": " << run.Solver.GetRunError();
  // The water was kept as it was, not taken for none.
  EXPECT_GT(run.NodeVolume(0), 0.0) << c.Name;
  // No more steps until a reset.
  const float stopped = run.ClockSlot(0);
  run.Frame(5);
  EXPECT_EQ(run.ClockSlot(0), stopped) << c.Name;
  run.Solver.Reset();
  EXPECT_EQ(run.Solver.GetRunError(), "") << c.Name << ": a reset is pending";
  run.Flush();
  EXPECT_EQ(run.Solver.GetRunError(), "") << c.Name;
  run.Frame(1);
  EXPECT_GT(run.ClockSlot(0), site->StartClock) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaterThatIsNoNumber,
    ::testing::Values(FBlowUpCase{"AnInflowOverflowsTheVolume", false,
                                  [](FQVKSiteNetwork& s) {
                                    s.NodeInflow = {1u, 0u, 1u};
                                    SetConstantForcing(s, {0.0f, Huge});
                                  },
                                  nullptr,
                                  "The water of compartment 0 is no longer a finite number"},
                      FBlowUpCase{"AnInflowOverflowsTheVolumeInALocalTimeStep", true,
                                  [](FQVKSiteNetwork& s) {
                                    s.NodeInflow = {0u, 1u, 1u};
                                    SetConstantForcing(s, {0.0f, Huge});
                                  },
                                  nullptr, "compartment 1 is no longer"},
                      // The hill store takes all of the rain, so only the soil update adds it.
                      FBlowUpCase{"RainOverflowsAHillslopeStore", false,
                                  [](FQVKSiteNetwork& s) {
                                    SetConstantForcing(s, {Huge, 0.001f});
                                    s.HillHours = 1.0f;
                                    s.NodeHill = {1.0f, 1.0f, 1.0f};
                                  },
                                  nullptr, "compartment 0 is no longer"},
                      FBlowUpCase{"AVolumeThatIsNotANumberGainsWater", false, nullptr,
                                  [](FQVKGpuSolverState& s) {
                                    s.V->Data<float>()[2] = std::numeric_limits<float>::quiet_NaN();
                                  },
                                  "compartment 2 is no longer"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(RunGuards, ABatchRunStopsWithTheReason) {
  auto site = MakeCellsSite(2, 100.0f);
  site->NodeEta0 = {1.0f, 1.0f};
  site->TEnd = 3600.0f;
  SetConstantForcing(*site, {0.0f, Huge});
  site->NodeInflow = {0u, 1u};
  FSolverHarness run(site, nullptr, 8);
  const FQVKBatchResult result = run.Solver.RunBatch(10);
  EXPECT_NE(result.Error.find("compartment 1 is no longer a finite number"), std::string::npos)
      << result.Error;
  EXPECT_LT(result.SimTime, site->TEnd);
}

struct FMinStepCase {
  const char* Name;
  bool bLts;
  float DtMin;
  bool bWater;
  int32_t Counted; // of the 12 steps (sub-steps with local time stepping)
};

class MinimumSteps : public ::testing::TestWithParam<FMinStepCase> {};

// Still water half a metre deep over 4 m compartments needs steps of about 1.3 s; the steps stay
// at the maximum of 5 s, so every step is at its minimum whenever that is 5 s.
TEST_P(MinimumSteps, AreCountedPerRun) {
  const FMinStepCase& c = GetParam();
  FScopedFolder folder("min");
  FFlatBasinOptions o;
  o.StartLevel = c.bWater ? 1.5f : NoLevel;
  auto site = LoadFixture(MakeFlatBasin(folder / "site", o));
  ASSERT_TRUE(site);
  site->DtMin = c.DtMin;
  site->DtMax = 5.0f;
  FSolverHarness run(site);
  run.Solver.SetSolver(c.bLts, 2);
  run.Frame(8);
  run.Frame(4);
  run.Frame(0);
  EXPECT_EQ(run.Solver.GetMinSteps(), c.Counted) << c.Name;
  run.Solver.Reset();
  run.Frame(0);
  run.Frame(0);
  EXPECT_EQ(run.Solver.GetMinSteps(), 0) << c.Name << " after a reset";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MinimumSteps,
    ::testing::Values(FMinStepCase{"HeldAtTheMinimum", false, 5.0f, true, 12},
                      FMinStepCase{"AboveTheMinimum", false, 0.05f, true, 0},
                      FMinStepCase{"DryLandNeedsNoShortSteps", false, 5.0f, false, 0},
                      FMinStepCase{"EverySubStepOfACycle", true, 5.0f, true, 12},
                      FMinStepCase{"SubStepsAboveTheMinimum", true, 0.05f, true, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace qvk::test
