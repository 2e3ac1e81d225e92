// The rain band over a 40 km x 30 km map: where its front is, how fast it moves and how it fades
// after a storm's front has passed.

#include "Run/QVKRainBand.h"

#include <gtest/gtest.h>

namespace {

constexpr float MapWidth = 40000.0f;
constexpr float MapHeight = 30000.0f;

FQVKScenarioSpec OneStorm(float startHour, float durationHours) {
  FQVKScenarioSpec spec;
  FQVKStormEvent storm;
  storm.RainStartHour = startHour;
  storm.RainDurationHours = durationHours;
  spec.Events = {storm};
  return spec;
}

struct FBandCase {
  const char* Name;
  FQVKScenarioSpec Scenario;
  bool bRainCells;
  float Hour;      // scenario hours; the warm-up is 2 h
  float Travelled; // metres along the normal from the map's middle
  float Weight;
};

TEST(RainBand, SweepsOverTheMapAndFadesAfterTheFront) {
  // A 10 h storm from hour 10: the front reaches the middle at 17.8 h, moving 300 km per 7.8 h.
  const float fast = RainBandSpeedTimesLeadHours / 7.8f;
  const FBandCase cases[] = {
      {"WithoutRainCellsNoBand", OneStorm(10.0f, 10.0f), false, 17.8f, 0.0f, 0.0f},
      {"WithoutAStormNoBand", FQVKScenarioSpec{}, true, 17.8f, 0.0f, 0.0f},
      {"TheFrontCrossesTheMiddle", OneStorm(10.0f, 10.0f), true, 17.8f, 0.0f, 1.0f},
      {"BeforeTheFrontFullStrength", OneStorm(10.0f, 10.0f), true, 12.8f, -5.0f * 3600.0f * fast,
       1.0f},
      {"AfterTheFrontItFades", OneStorm(10.0f, 10.0f), true, 19.3f, 1.5f * 3600.0f * fast, 0.5f},
      {"ThreeHoursAfterTheFrontGone", OneStorm(10.0f, 10.0f), true, 21.8f, 4.0f * 3600.0f * fast,
       0.0f},
      // A 100 h storm's band would crawl; after its front it moves at the trailing speed.
      {"ASlowBandTrailsAtItsLeastSpeed", OneStorm(0.0f, 100.0f), true, 79.0f,
       3600.0f * RainBandTrailingSpeed, 2.0f / 3.0f},
      {"AShortStormLeadsByAtLeastAnHourShare", OneStorm(0.0f, 0.5f), true, 0.78f, 0.0f, 1.0f},
  };
  for (const FBandCase& c : cases) {
    const float offset = 2.0f * 3600.0f;
    const FQVKRainBand band = RainBandAt(c.Scenario, offset, offset + c.Hour * 3600.0f,
                                         c.bRainCells, MapWidth, MapHeight);
    EXPECT_NEAR(band.Weight, c.Weight, 1e-4f) << c.Name;
    EXPECT_NEAR(band.CellMix, 1.0f - RainBandCellMixDrop * c.Weight, 1e-4f) << c.Name;
    EXPECT_NEAR(band.Centre.X, MapWidth / 2.0f + RainBandNormal.X * c.Travelled, 1.0f) << c.Name;
    EXPECT_NEAR(band.Centre.Y, RainBandNormal.Y * c.Travelled - MapHeight / 2.0f, 1.0f) << c.Name;
    EXPECT_EQ(band.Normal, RainBandNormal) << c.Name;
    EXPECT_EQ(band.HalfWidth, RainBandHalfWidth) << c.Name;
  }
}

} // namespace
