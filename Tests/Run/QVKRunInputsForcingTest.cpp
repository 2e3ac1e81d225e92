#include "Run/QVKRunInputs.h"

#include "Site/QVKSiteReader.h"
#include "Site/QVKStormProfiles.h"
#include "Solver/QVKSolverKernels.h"

#include "Fixtures/QVKFixtureSites.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace qvk::test;

// A bay fixture read back as the launch sees it, with a forcing table of hourly rows.
class BuildForcingTablesTest : public ::testing::Test {
protected:
  BuildForcingTablesTest() : Dir("forcing") {
    FFixtureSite f = BuildBay(Dir / "bay");
    SetForcing(f, {"rain_mm_h", "creek"}, 3600.0f, {0.0f, 0.0f, 3.6f, 6.0f, 0.0f, 12.0f});
    std::string error;
    EXPECT_TRUE(WriteFixtureSite(f, error)) << error;
    EXPECT_TRUE(ReadSiteFolder(Site, f.Folder, error)) << error;
    Scenario.Base = EQVKTideSource::SiteFiles;
  }

  FScopedFolder Dir;
  FQVKSiteNetwork Site;
  FQVKScenarioSpec Scenario;
};

TEST_F(BuildForcingTablesTest, ResamplesToTenMinuteRowsOverTheRun) {
  Site.TEnd = 172800.0f;
  const float hourOne = ForcingAt(Site, 1, 600.0f);
  BuildForcingTables(Site, Scenario, 0.0f, false);
  EXPECT_EQ(Site.NumForceT, 290);
  EXPECT_EQ(Site.NumForce, 2);
  EXPECT_FLOAT_EQ(Site.ForceDt, 600.0f);
  ASSERT_EQ(Site.Forcing.size(), 290u * 2u);
  EXPECT_FLOAT_EQ(Site.Forcing[1 * 2 + 1], hourOne);
  EXPECT_FLOAT_EQ(Site.Forcing[6 * 2 + 1], 6.0f);
  EXPECT_FLOAT_EQ(Site.Forcing[289 * 2 + 1], 12.0f); // held after the last row
}

TEST_F(BuildForcingTablesTest, DesignRainReplacesColumnZeroAndScalesRainShares) {
  Scenario.bAtmosphericRiver = true;
  Scenario.RainStartHour = 1.0f;
  Scenario.HillFactor = 1.0f; // no lift: the share changes by the wetness and the shadow only
  Scenario.RainShadow = 0.0f;
  Scenario.Wetness = EQVKWetness::Saturated;
  const std::vector<float> plan = Site.NodePlan;
  BuildForcingTables(Site, Scenario, 1800.0f, false);
  const int32_t cols = Site.NumForce;
  for (const int32_t row : {0, 3, 12, 40}) {
    const float hour = (static_cast<float>(row) * 600.0f - 1800.0f) / 3600.0f;
    EXPECT_FLOAT_EQ(Site.Forcing[static_cast<size_t>(row * cols)],
                    RainRateAt(Scenario, hour) * 2.777778e-7f)
        << "row " << row;
  }
  ASSERT_EQ(Site.NodePlan.size(), plan.size());
  for (size_t i = 0; i < plan.size(); ++i) {
    EXPECT_NEAR(Site.NodePlan[i], plan[i] * 1.4f, plan[i] * 1e-5f) << "compartment " << i;
  }
  EXPECT_FLOAT_EQ(Site.RainSweep, Scenario.SweepHours * 3600.0f);
  EXPECT_FLOAT_EQ(Site.StormVel.X, 12.285f);
  EXPECT_FLOAT_EQ(Site.StormVel.Y, 8.61f);
}

TEST_F(BuildForcingTablesTest, WithoutStormsTheSiteRainAndSharesStay) {
  const std::vector<float> plan = Site.NodePlan;
  BuildForcingTables(Site, Scenario, 0.0f, false);
  EXPECT_FLOAT_EQ(Site.Forcing[6 * 2], 3.6f * 2.7777779e-7f);
  EXPECT_EQ(Site.NodePlan, plan);
  EXPECT_FLOAT_EQ(Site.RainSweep, 0.0f);
}

TEST_F(BuildForcingTablesTest, WindAddsTwoNamedColumns) {
  Scenario.WindMode = EQVKWindMode::Steady;
  Scenario.WindStartHour = 0.0f;
  Scenario.WindDurationHours = 100.0f;
  BuildForcingTables(Site, Scenario, 0.0f, false);
  ASSERT_EQ(Site.NumForce, 4);
  EXPECT_EQ(Site.WindColU, 2);
  EXPECT_EQ(Site.WindColV, 3);
  ASSERT_EQ(Site.ForceNames.size(), 4u);
  EXPECT_EQ(Site.ForceNames[2], "wind_u");
  EXPECT_EQ(Site.ForceNames[3], "wind_v");
  float speed = 0.0f;
  float from = 0.0f;
  WindAt(Scenario, 5.0f, speed, from);
  const FQVKVector2D wind = WindVector(speed, from);
  EXPECT_FLOAT_EQ(Site.Forcing[30 * 4 + 2], static_cast<float>(wind.X));
  EXPECT_FLOAT_EQ(Site.Forcing[30 * 4 + 3], static_cast<float>(wind.Y));
}

TEST_F(BuildForcingTablesTest, WindNeedsAPositionPerCompartment) {
  Scenario.WindMode = EQVKWindMode::Steady;
  Site.NodeXY.pop_back();
  BuildForcingTables(Site, Scenario, 0.0f, false);
  EXPECT_EQ(Site.NumForce, 2);
  EXPECT_EQ(Site.WindColU, 0);
}

// Cases print as their names in test failures.
template <class T>
requires requires(const T& t) {
  t.Name;
}
void PrintTo(const T& c, std::ostream* os) {
  *os << c.Name;
}

struct FTideCase {
  const char* Name;
  float SeaLevelOffset;
  bool bAnomaly;
  bool bKelvin;
  bool bTideFromStations;
};

class TideOffsetTest : public BuildForcingTablesTest,
                       public ::testing::WithParamInterface<FTideCase> {};

// Three columns and two names: the third column is never a Carquinez column.
TEST_P(TideOffsetTest, AddsTheOffsetsToEveryRow) {
  const FTideCase& c = GetParam();
  Site.NumTideCols = 3;
  Site.TideNames = {"golden_gate", "Carquinez Strait"};
  Site.TideDt = 1800.0f;
  Site.Tide.assign(3 * 50, 0.25f);
  Scenario.SeaLevelOffset = c.SeaLevelOffset;
  Scenario.bOceanAnomaly = c.bAnomaly;
  Scenario.OceanAnomaly = 0.2f;
  Scenario.bKelvinWave = c.bKelvin;
  Scenario.KelvinPeakHour = 6.0f;
  BuildForcingTables(Site, Scenario, 3600.0f, c.bTideFromStations);
  const float anomaly = c.bAnomaly && !c.bTideFromStations ? 0.2f : 0.0f;
  for (int32_t r = 0; r < 50; ++r) {
    const float hour = (static_cast<float>(r) * 1800.0f - 3600.0f) / 3600.0f;
    for (int32_t col = 0; col < 3; ++col) {
      const float expected =
          0.25f + KelvinWaveAt(Scenario, hour, col == 1) + anomaly + c.SeaLevelOffset;
      EXPECT_FLOAT_EQ(Site.Tide[static_cast<size_t>(r * 3 + col)], expected)
          << "row " << r << " column " << col;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TideOffsetTest,
    ::testing::Values(FTideCase{"NoOffsetLeavesTheTable", 0.0f, false, false, false},
                      FTideCase{"SeaLevelRise", 0.5f, false, false, false},
                      FTideCase{"AnomalyOfTheSiteTide", 0.0f, true, false, false},
                      FTideCase{"AnomalyIgnoredForStationTide", 0.0f, true, false, true},
                      FTideCase{"KelvinWaveLagsAtCarquinez", 0.1f, false, true, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(BuildForcingTablesTest, BayStartsAtTheMeanOfTheFirstTideRow) {
  Site.NumTideCols = 2;
  Site.Tide = {1.0f, 2.0f, 5.0f, 5.0f};
  Scenario.SeaLevelOffset = 0.5f;
  Site.NodeEta0.assign(static_cast<size_t>(Site.NumNodes), 0.0f);
  Site.NodeEta0[0] = -9999.0f;
  BuildForcingTables(Site, Scenario, 0.0f, false);
  EXPECT_FLOAT_EQ(Site.NodeEta0[0], -9999.0f);
  for (size_t i = 1; i < Site.NodeEta0.size(); ++i) {
    EXPECT_FLOAT_EQ(Site.NodeEta0[i], 2.0f) << "compartment " << i;
  }
}

} // namespace
