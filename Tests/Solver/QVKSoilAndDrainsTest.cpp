// The soil stores, storm drains and soak-away reaches of the soil update.
#include "QVKSolverHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qvk::test {
namespace {

constexpr float Rain = 1.0e-5f; // 36 mm/h
constexpr float Area = 1000.0f;

// Frames of ten one-minute steps, so every soil update covers ten minutes.
std::shared_ptr<FQVKSiteNetwork> SoilSite(int32_t nodes) {
  auto site = MakeCellsSite(nodes, Area);
  site->DtMin = 60.0f;
  site->DtMax = 60.0f;
  site->SoilQuick = 0.45f;
  site->SoilSlow = 0.85f;
  site->SoilHours = 48.0f;
  return site;
}

TEST(Soil, OpenGroundSendsItsPavedAndQuickSharesAtOnceAndSeepsTheRest) {
  auto site = SoilSite(1);
  // Rain for the first hour only (the last row ramps to none over one minute).
  site->NumForce = 1;
  site->ForceDt = 60.0f;
  site->Forcing.assign(61, Rain);
  site->Forcing.push_back(0.0f);
  site->Forcing.push_back(0.0f);
  site->NumForceT = static_cast<int32_t>(site->Forcing.size());
  const float paved = 0.3f;
  site->NodeImpervious = {paved};
  site->NodeInitLoss = {0.0f};
  FSolverHarness run(site);
  EXPECT_EQ(run.Floats(run.State().NodeOpen)[0], 1.0f + paved / 2.0f);
  for (int f = 0; f < 12; ++f) {
    run.Frame(10); // two hours
  }
  const double runoff = static_cast<double>(Rain) * Area * 3630.0;
  const double v1 = run.NodeVolume(0);
  const double s1 = run.Floats(run.State().Soil)[0];
  EXPECT_NEAR(v1 + s1, runoff * (paved + (1.0 - paved) * (0.45 + 0.85)), 1e-5 * runoff);
  EXPECT_GT(v1, runoff * (paved + (1.0 - paved) * 0.45));
  // With no more rain the soil store empties with its time constant.
  for (int f = 0; f < 48 * 6; ++f) {
    run.Frame(10);
  }
  const double s2 = run.Floats(run.State().Soil)[0];
  EXPECT_NEAR(s2, s1 * std::exp(-1.0), 1e-5 * s1);
  EXPECT_NEAR(run.NodeVolume(0) - v1, s1 - s2, 1e-5 * s1);
}

TEST(Soil, RainFirstFillsTheInitialLossOfUnpavedGroundThenRunsOff) {
  auto site = SoilSite(2);
  SetConstantForcing(*site, {Rain});
  const float paved = 0.2f;
  site->NodeImpervious = {paved, paved};
  site->NodeInitLoss = {0.005f, 0.1f}; // 5 mm fill after 500 s; 100 mm not in this test
  FSolverHarness run(site);
  EXPECT_EQ(run.Floats(run.State().NodeOpen)[0], paved);
  run.Frame(10);
  const double r = static_cast<double>(Rain) * Area;
  // The first compartment opened 100 s before the update: its unpaved rain beyond the loss ran
  // off as from open ground.
  EXPECT_EQ(run.Floats(run.State().LossLeft)[0], 0.0f);
  EXPECT_FLOAT_EQ(run.Floats(run.State().NodeOpen)[0], 1.0f + paved / 2.0f);
  const double first = run.NodeVolume(0) + run.Floats(run.State().Soil)[0];
  EXPECT_NEAR(first, r * (paved * 600.0 + (1.0 - paved) * 100.0 * (0.45 + 0.85)), 1e-5 * r * 600);
  // The second is still filling its loss: only its paved share has arrived.
  EXPECT_NEAR(run.Floats(run.State().LossLeft)[1], 0.1f - Rain * 600.0f, 1e-7f);
  EXPECT_NEAR(run.NodeVolume(1), r * paved * 600.0, 1e-5 * r * 600);
  EXPECT_EQ(run.Floats(run.State().Soil)[1], 0.0f);
  // Once open, all of the unpaved runoff counts.
  run.Frame(10);
  const double second = run.NodeVolume(0) + run.Floats(run.State().Soil)[0];
  EXPECT_NEAR(second - first, r * 600.0 * (paved + (1.0 - paved) * (0.45 + 0.85)), 1e-5 * r * 600);
}

TEST(Soil, HillRunoffTravelsTheSlopesAndFlatLandSeepsItsOwnShare) {
  auto site = SoilSite(2);
  SetConstantForcing(*site, {Rain});
  site->HillHours = 2.0f;
  site->NodeHill = {1.0f, 0.0f};
  site->SoilSlowFlat = 0.3f;
  FSolverHarness run(site);
  run.Frame(10);
  const double r = static_cast<double>(Rain) * Area * 600.0;
  const double hill = run.Floats(run.State().HillStore)[0];
  // A steady inflow into a store of time constant T keeps T / dt (1 - exp(-dt / T)) of it.
  EXPECT_NEAR(hill, r * 0.45 * 12.0 * -std::expm1(-600.0 / 7200.0), 1e-5 * r);
  EXPECT_NEAR(run.NodeVolume(0) + hill + run.Floats(run.State().Soil)[0], r * (0.45 + 0.85),
              1e-5 * r);
  EXPECT_EQ(run.Floats(run.State().HillStore)[1], 0.0f);
  EXPECT_NEAR(run.NodeVolume(1) + run.Floats(run.State().Soil)[1], r * (0.45 + 0.3), 1e-5 * r);
}

// The soil update runs once a frame over the time since the one before: however many steps a
// frame holds, the stores take in and let go the same water. A storm on a creek valley with
// initial losses that fill during it (or never), paved shares and hill land, run to the same
// end; with 2000 steps a frame the whole storm is one update.
TEST(Soil, TheStoresHoldTheSameWaterWhateverTheStepsPerFrame) {
  FScopedFolder folder("frames");
  FCreekOptions o;
  o.RainMmPerHour = 20.0f;
  o.PixelSize = 20.0f;
  auto site = LoadFixture(MakeCreekCulvert(folder / "site", o));
  ASSERT_TRUE(site);
  site->TEnd = 4.0f * 3600.0f;
  site->SoilHours = 2.0f;
  site->HillHours = 1.0f;
  site->SoilSlowFlat = 0.5f;
  const size_t n = static_cast<size_t>(site->NumNodes);
  site->NodeInitLoss.assign(n, 0.0f);
  site->NodeImpervious.assign(n, 0.0f);
  site->NodeHill.assign(n, 0.0f);
  for (size_t i = 0; i < n; ++i) {
    site->NodeInitLoss[i] = 0.02f * static_cast<float>((i % 3) * (i % 3)); // 0, 20 and 80 mm
    site->NodeImpervious[i] = 0.1f * static_cast<float>(i % 4);
    site->NodeHill[i] = i % 5 < 2 ? 1.0f : 0.0f;
  }
  struct FSplit {
    double Soil = 0.0;
    double Hill = 0.0;
    double Loss = 0.0;
  };
  auto runWith = [&](int32_t stepsPerFrame) {
    FSolverHarness run(site);
    for (int f = 0; f < 100000 && run.ClockSlot(0) < site->TEnd; ++f) {
      run.Frame(stepsPerFrame);
    }
    EXPECT_EQ(run.ClockSlot(0), site->TEnd);
    FSplit split;
    for (const float v : run.Floats(run.State().Soil)) {
      split.Soil += v;
    }
    for (const float v : run.Floats(run.State().HillStore)) {
      split.Hill += v;
    }
    for (const float v : run.Floats(run.State().LossLeft)) {
      split.Loss += v;
    }
    return split;
  };
  struct FCase {
    const char* Name;
    int32_t StepsPerFrame;
  };
  const FCase cases[] = {
      {"OneStep", 1}, {"TenSteps", 10}, {"AHundredSteps", 100}, {"TwoThousandSteps", 2000}};
  const FSplit reference = runWith(cases[0].StepsPerFrame);
  ASSERT_GT(reference.Soil, 0.0);
  ASSERT_GT(reference.Hill, 0.0);
  ASSERT_GT(reference.Loss, 0.0);
  for (const FCase& c : cases) {
    const FSplit split = runWith(c.StepsPerFrame);
    // Float rounding of a few hundred updates (about 1e-6 here); stores updated as if each
    // interval's rain had all come at its start hold 1 % less with ten steps a frame and half
    // as much with the whole storm in one frame.
    EXPECT_NEAR(split.Soil, reference.Soil, 1e-5 * reference.Soil) << c.Name;
    EXPECT_NEAR(split.Hill, reference.Hill, 1e-5 * reference.Hill) << c.Name;
    EXPECT_NEAR(split.Loss, reference.Loss, 1e-5 * reference.Loss) << c.Name;
  }
}

// Three compartments of 100 m2: the upper one (2) drains by gravity into the middle one (1),
// which is pumped into the sink (0). The outfalls come first in the numbering, so a drain that
// read levels its own pass changes would see the middle one already pumped out.
struct FDrainCase {
  const char* Name;
  float LevelUpper;
  float LevelMiddle;
  float CapUpper;
  float CapMiddle;
  float EndUpper;
  float EndMiddle;
  float EndSink;
};

class DrainCases : public ::testing::TestWithParam<FDrainCase> {};

TEST_P(DrainCases, MoveWaterToTheirOutfalls) {
  const FDrainCase& c = GetParam();
  auto site = MakeCellsSite(3, 100.0f);
  site->NodeEta0 = {0.0f, c.LevelMiddle, c.LevelUpper};
  site->NodeDrainTo = {-1, 0, 1};
  site->NodeDrainCap = {0.0f, c.CapMiddle, c.CapUpper};
  site->DtMin = 60.0f;
  site->DtMax = 60.0f;
  FSolverHarness run(site);
  run.Frame(1);
  const std::vector<float> eta = run.Floats(run.State().Eta);
  EXPECT_NEAR(eta[2], c.EndUpper, 1e-5f) << c.Name;
  EXPECT_NEAR(eta[1], c.EndMiddle, 1e-5f) << c.Name;
  EXPECT_NEAR(eta[0], c.EndSink, 1e-5f) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Drains, DrainCases,
    ::testing::Values(
        // A gravity drain runs down to its outfall's level as it stood when the update began,
        // even while the outfall is itself pumped out in the same update.
        FDrainCase{"GravityDownToTheOutfallsStartLevel", 2.0f, 1.5f, 100.0f, -100.0f, 1.5f, 0.5f,
                   1.5f},
        FDrainCase{"GravityNeverRunsUphill", 1.0f, 1.5f, 100.0f, 0.0f, 1.0f, 1.5f, 0.0f},
        FDrainCase{"PumpedRunsRegardless", 1.5f, 1.0f, 0.0f, -100.0f, 1.5f, 0.0f, 1.0f},
        // 1e-3 m3/s for 60 s is 0.06 m3, 6e-4 m over the compartment's 100 m2.
        FDrainCase{"CapacityLimitsTheFlow", 2.0f, 1.5f, 1.0e-3f, 0.0f, 2.0f - 6.0e-4f,
                   1.5f + 6.0e-4f, 0.0f},
        FDrainCase{"ShutDrainsMoveNothing", 2.0f, 1.5f, 0.0f, 0.0f, 2.0f, 1.5f, 0.0f}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Soil, ALosingReachSoaksAwayNoMoreThanItHolds) {
  auto site = MakeCellsSite(2, 100.0f);
  site->NodeEta0 = {1.0f, 0.0001f};
  site->NodeRecharge = {1.0e-5f, 1.0f};
  site->DtMin = 60.0f;
  site->DtMax = 60.0f;
  FSolverHarness run(site);
  run.Frame(1);
  EXPECT_NEAR(run.NodeVolume(0), 100.0 - 1.0e-5 * 100.0 * 60.0, 1e-4);
  EXPECT_EQ(run.NodeVolume(1), 0.0);
}

} // namespace
} // namespace qvk::test
