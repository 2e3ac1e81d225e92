// The host's stop time: both schemes land the clock exactly on it however many steps a frame
// asks for, run no step while it stands there, and go on when it moves; a device that runs
// every step anyway ends with the same water.
#include "QVKSolverHarness.h"

#include "Platform/Compute/QVKRecordingDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace qvk::test {
namespace {

// A tide running into a bay and onto its shore: steps of a few seconds in the bay, longer ones
// on the shore, so local time stepping uses several levels.
std::shared_ptr<FQVKSiteNetwork> TidalBay(const FScopedFolder& folder) {
  FBayOptions o;
  o.TidePeriod = 3600.0f;
  o.TideStep = 60.0f;
  o.TideRows = 80;
  auto site = LoadFixture(MakeBay(folder / "site", o));
  if (site) {
    site->DtMax = 30.0f;
  }
  return site;
}

// Two basins, the west one full, spilling over the weir between them at the weir's cap.
std::shared_ptr<FQVKSiteNetwork> SpillingWeir(const FScopedFolder& folder) {
  FTwoBasinsOptions o;
  o.Crest = 1.0f;
  o.StartLevelA = 2.5f;
  o.StartLevelB = 0.2f;
  return LoadFixture(MakeTwoBasins(folder / "site", o));
}

// Whether a pass belongs to a model step (the soil, gauge and view passes do not).
bool IsStepPass(const std::string& name) {
  return name.rfind("Soil", 0) != 0 && name.rfind("Drain", 0) != 0 &&
         name.rfind("Recharge", 0) != 0 && name != "GaugeCS" && name != "ProbeCS" &&
         name != "DepthCS" && name != "RadarCS";
}

struct FStopCase {
  const char* Name;
  bool bLts;
  int32_t MaxLevel;
  float Every;   // s between stops
  int32_t Steps; // asked for per frame: far more than the time to the next stop needs
};

class StopTimes : public ::testing::TestWithParam<FStopCase> {};

TEST_P(StopTimes, TheClockLandsOnEachStopAndWaitsThere) {
  const FStopCase& c = GetParam();
  FScopedFolder folder("stops");
  auto site = TidalBay(folder);
  ASSERT_TRUE(site);
  auto device = std::make_shared<FRecordingComputeDevice>(std::make_shared<FCpuComputeDevice>(2));
  FSolverHarness run(site, device);
  run.Solver.SetSolver(c.bLts, c.MaxLevel);
  for (int32_t k = 1; k <= 5; ++k) {
    SCOPED_TRACE(k);
    const float stop = c.Every * static_cast<float>(k);
    run.Solver.SetStopTime(stop);
    run.Frame(c.Steps);
    EXPECT_EQ(run.ClockSlot(0), stop);
    EXPECT_EQ(run.ClockSlot(2), 0.0f); // the compensated sum holds the stop exactly
    // Its last step took time: no step of no length filled up a cycle.
    EXPECT_GT(run.ClockSlot(1), 0.0f);
    EXPECT_EQ(run.State().SubIdx, 0);
    // The next frame waits for the host: not one step pass.
    device->Clear();
    run.Frame(c.Steps);
    const std::vector<std::string> names = device->Names();
    EXPECT_EQ(std::count_if(names.begin(), names.end(), IsStepPass), 0);
    EXPECT_EQ(run.ClockSlot(0), stop);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, StopTimes,
    ::testing::Values(FStopCase{"PlainSteps", false, 0, 100.0f, 400},
                      FStopCase{"LocalOneLevel", true, 0, 100.0f, 400},
                      FStopCase{"LocalCyclesShorterThanTheGap", true, 2, 100.0f, 400},
                      // Cycles of about 16 x 2.4 s: every one the stops fall in is shortened.
                      FStopCase{"LocalCyclesLongerThanTheGap", true, 4, 20.0f, 400}),
    [](const auto& info) { return std::string(info.param.Name); });

// The water, flows and levels a run holds; the clock's own slots apart.
struct FWater {
  std::vector<float> Eta, V, VLow, Q, QMean, EtaPeak;
  std::vector<uint32_t> NodeLvl;
  float Clock = 0.0f;
  bool operator==(const FWater&) const = default;
};

FWater WaterOf(const FSolverHarness& run) {
  const FQVKGpuSolverState& s = run.State();
  FWater w;
  w.Eta = run.Floats(s.Eta);
  w.V = run.Floats(s.V);
  w.VLow = run.Floats(s.VLow);
  w.Q = run.Floats(s.Q);
  w.QMean = run.Floats(s.QMean);
  w.EtaPeak = run.Floats(s.EtaPeak);
  if (s.NodeLvl) {
    const std::span<const uint32_t> lvl = s.NodeLvl->Span<uint32_t>();
    w.NodeLvl.assign(lvl.begin(), lvl.end());
  }
  w.Clock = run.ClockSlot(0);
  return w;
}

struct FBlindCase {
  const char* Name;
  bool bWeir; // the spilling weir, else the tidal bay
  bool bLts;
  int32_t MaxLevel;
};

class StepsPastTheStop : public ::testing::TestWithParam<FBlindCase> {};

// The steps a blind device runs past the stop take no time and change nothing: flows at a
// weir's cap stay, and local levels keep their last cycle's.
TEST_P(StepsPastTheStop, ChangeNothing) {
  const FBlindCase& c = GetParam();
  FScopedFolder folder("blind");
  auto site = c.bWeir ? SpillingWeir(folder) : TidalBay(folder);
  ASSERT_TRUE(site);
  FSolverHarness looking(site, std::make_shared<FCpuComputeDevice>(2));
  FSolverHarness blind(site, MakeBlindDevice(2));
  for (FSolverHarness* run : {&looking, &blind}) {
    run->Solver.SetSolver(c.bLts, c.MaxLevel);
  }
  for (int32_t k = 1; k <= 6; ++k) {
    SCOPED_TRACE(k);
    for (FSolverHarness* run : {&looking, &blind}) {
      run->Solver.SetStopTime(15.0f * static_cast<float>(k));
      run->Frame(64);
      run->Frame(64);
    }
    const FWater a = WaterOf(looking);
    ASSERT_EQ(a.Clock, 15.0f * static_cast<float>(k));
    ASSERT_TRUE(a == WaterOf(blind));
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, StepsPastTheStop,
                         ::testing::Values(FBlindCase{"PlainWeirAtItsCap", true, false, 0},
                                           FBlindCase{"PlainBay", false, false, 0},
                                           FBlindCase{"LocalWeirAtItsCap", true, true, 2},
                                           FBlindCase{"LocalBay", false, true, 3}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A frame cut short by the stop still takes the step snapshot it was asked for, from the step
// that landed on the stop.
TEST(StopTime, AFrameCutShortTakesItsStepSnapshot) {
  FScopedFolder folder("snapshot");
  auto site = TidalBay(folder);
  ASSERT_TRUE(site);
  FSolverHarness run(site);
  run.Solver.SetStopTime(50.0f);
  run.Solver.RequestDtSnapshot();
  run.Frame(400);
  run.Frame(0); // the readback arrives
  std::vector<float> steps;
  float clock = 0.0f;
  ASSERT_TRUE(run.Solver.TakeDtSnapshot(steps, clock));
  EXPECT_EQ(clock, 50.0f);
  EXPECT_EQ(steps, run.Floats(run.State().NodeDtOut));
}

// A batch run goes to the end of the run whatever stop the frames had.
TEST(StopTime, ABatchRunIgnoresIt) {
  auto site = MakeCellsSite(3, 10.0f);
  site->TEnd = 3000.0f;
  site->DtMax = 7.0f;
  FSolverHarness run(site);
  run.Solver.SetStopTime(100.0f);
  run.Frame(50);
  ASSERT_EQ(run.ClockSlot(0), 100.0f);
  EXPECT_EQ(run.Solver.RunBatch(200).SimTime, 3000.0f);
  // The frames' stop is back once the batch is done.
  run.Solver.Reset();
  run.Frame(50);
  EXPECT_EQ(run.ClockSlot(0), 100.0f);
}

} // namespace
} // namespace qvk::test
