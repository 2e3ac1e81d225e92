// Where the water goes: closed sites keep their volume, open sites change by exactly their
// rain, inflow and edge flows, and a long light rain on a large volume is not rounded away.
#include "QVKSolverHarness.h"

#include "Solver/QVKSolverKernels.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qvk::test {
namespace {

// Runs ten frames of 500 steps, 5000 in all, and compares the summed volume at both ends, so a
// small loss repeated in each step would add up and show.
TEST(WaterBalance, AClosedSiteKeepsItsVolumeOverThousandsOfSteps) {
  FScopedFolder folder("closed");
  FFlatBasinOptions o;
  o.BlocksX = 6;
  o.BlocksY = 5;
  o.StartLevel = 1.5f;
  auto site = LoadFixture(MakeFlatBasin(folder / "site", o));
  ASSERT_TRUE(site);
  // Uneven start levels set the water sloshing.
  for (size_t i = 0; i < site->NodeEta0.size(); ++i) {
    // The factor (i * 7) % 5 runs 0, 2, 4, 1, 3 and repeats, so the start levels lie between 1.2
    // and 2.68 and consecutive compartments differ.
    site->NodeEta0[i] = 1.2f + 0.37f * static_cast<float>((i * 7) % 5);
  }
  site->DtMax = 1.0f;
  FSolverHarness run(site);
  const double start = run.InteriorVolume();
  for (int f = 0; f < 10; ++f) {
    run.Frame(500);
  }
  const std::vector<float> q = run.Floats(run.State().Q);
  double moving = 0.0;
  for (float x : q) {
    moving += std::fabs(x);
  }
  // Without this check a solver that moved no water at all would pass the volume test.
  EXPECT_GT(moving, 0.0);
  EXPECT_NEAR(run.InteriorVolume(), start, 1e-6 * start);
}

// Rain, a creek inflow and an open outlet: step by step the interior's change is what came in
// by rain and inflow plus what crossed the open edge.
TEST(WaterBalance, AnOpenSiteChangesByItsRainInflowAndEdgeFlows) {
  FScopedFolder folder("open");
  FCreekOptions o;
  o.RainMmPerHour = 20.0f;
  o.InflowM3s = 3.0f;
  const FFixtureSite fixture = MakeCreekCulvert(folder / "site", o);
  auto site = LoadFixture(fixture);
  ASSERT_TRUE(site);
  // Every drop of rain arrives at once, so the balance is exact step by step.
  site->SoilQuick = 1.0f;
  site->SoilSlow = 0.0f;
  site->DtMax = 2.0f;
  FSolverHarness run(site);
  // The hand-made balance below repeats these factors, 1.5 on the rain and 0.5 on the inflow, so
  // they must change together.
  run.Solver.SetRainAndInflowScale(1.5f, 0.5f);
  const size_t n = static_cast<size_t>(site->NumNodes);
  double expected = run.InteriorVolume();
  double sources = 0.0;
  // One step for each frame, because the flows and the clock read back describe the latest step
  // only; longer frames would leave steps out of the sum.
  for (int s = 0; s < 400; ++s) {
    run.Frame(1);
    const double dt = run.ClockSlot(1);
    // The forcing is taken at the middle of the step: a step of 2 s that ends at 10 s uses the
    // rain at 9 s.
    const float mid = run.ClockSlot(0) - 0.5f * run.ClockSlot(1);
    const std::vector<float> q = run.Floats(run.State().Q);
    double edge = 0.0;
    for (size_t l = 0; l < q.size(); ++l) {
      const bool openA = site->NodeBC[site->LinkA[l]] != 0;
      const bool openB = site->NodeBC[site->LinkB[l]] != 0;
      // Only a link with exactly one open end crosses the edge. Positive flow runs from LinkA to
      // LinkB, so it enters the interior when A is the open end and leaves it when B is.
      if (openA != openB) {
        edge += openA ? q[l] : -q[l];
      }
    }
    double in = 0.0;
    const float rain = ForcingAt(*site, 0, mid) * 1.5f;
    for (size_t i = 0; i < n; ++i) {
      if (site->NodeBC[i] != 0) {
        continue;
      }
      in += static_cast<double>(rain) * site->NodePlan[i];
      // Zero means no inflow; another value is the index of a forcing series, series 0 being the
      // rain.
      if (site->NodeInflow[i] != 0) {
        in +=
            static_cast<double>(ForcingAt(*site, static_cast<int32_t>(site->NodeInflow[i]), mid)) *
            0.5;
      }
    }
    expected += dt * (edge + in);
    sources += dt * in;
  }
  ASSERT_GT(sources, 0.0);
  // The tolerance follows the water added, not the much larger stored volume, which could hide a
  // missing source. The check above keeps it from being zero.
  EXPECT_NEAR(run.InteriorVolume(), expected, 1e-5 * sources);
}

// Each 5 s step raises the level by about 1.39e-6 m, while neighbouring floats near 10 are about
// 9.5e-7 apart. Adding to a single float would round each step to one such spacing and lose nearly
// a third of the rain.
TEST(WaterBalance, ALightRainForDaysOnADeepWideCompartmentAddsAllOfItsWater) {
  const float area = 1.0e7f;
  auto site = MakeCellsSite(1, area, 0.0f, 100.0f);
  site->NodeEta0 = {10.0f};
  const float rate = 1.0e-3f / 3600.0f; // 1 mm/h
  SetConstantForcing(*site, {rate});
  site->SoilQuick = 1.0f;
  site->SoilSlow = 0.0f;
  site->DtMax = 5.0f;
  FSolverHarness run(site);
  const double start = run.NodeVolume(0);
  ASSERT_NEAR(start, 1.0e8, 1.0);
  const int32_t steps = 3 * 24 * 720; // three days of 5 s steps
  // The 51840 steps go in 25 frames of 2000 and a last one of 1840.
  for (int32_t done = 0; done < steps; done += 2000) {
    run.Frame(std::min(2000, steps - done));
  }
  // Exact equality also shows that no step was cut below 5 s; 259200 s fits a float without
  // rounding.
  ASSERT_EQ(run.ClockSlot(0), 3.0f * 86400.0f);
  const double rained = static_cast<double>(rate) * area * 3.0 * 86400.0;
  EXPECT_NEAR(run.NodeVolume(0) - start, rained, 1e-5 * rained);
  // Three days at 1 mm/h are 72 mm, so the level should end at 10.072 within about two float
  // spacings.
  EXPECT_NEAR(run.Floats(run.State().Eta)[0], 10.0f + static_cast<float>(rained / area), 2e-6f);
}

struct FScaleCase {
  const char* Name;
  float RainScale;
  float InflowScale;
  bool bRainArrives;
  bool bInflowArrives;
};

class SourceScales : public ::testing::TestWithParam<FScaleCase> {};

TEST_P(SourceScales, ScaleTheRainAndTheInflow) {
  const FScaleCase& c = GetParam();
  auto site = MakeCellsSite(2, 100.0f);
  SetConstantForcing(*site, {1.0e-5f, 0.25f});
  // Compartment 0 has plan area but no inflow, compartment 1 an inflow but no area, so each volume
  // shows one source alone. At t = 10 s the doubled case expects 0.02 in the first and 5 in the
  // second.
  site->NodePlan = {100.0f, 0.0f};
  site->NodeInflow = {0u, 1u};
  site->SoilQuick = 1.0f;
  site->SoilSlow = 0.0f;
  FSolverHarness run(site);
  run.Solver.SetRainAndInflowScale(c.RainScale, c.InflowScale);
  run.Frame(10);
  const double t = run.ClockSlot(0);
  EXPECT_NEAR(run.NodeVolume(0), c.bRainArrives ? 1.0e-5 * 100.0 * c.RainScale * t : 0.0, 1e-6)
      << c.Name;
  EXPECT_NEAR(run.NodeVolume(1), c.bInflowArrives ? 0.25 * c.InflowScale * t : 0.0, 1e-4) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(Cases, SourceScales,
                         ::testing::Values(FScaleCase{"Both", 1.0f, 1.0f, true, true},
                                           FScaleCase{"Doubled", 2.0f, 2.0f, true, true},
                                           FScaleCase{"NoRain", 0.0f, 1.0f, false, true},
                                           FScaleCase{"NoInflow", 1.0f, 0.0f, true, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace qvk::test
