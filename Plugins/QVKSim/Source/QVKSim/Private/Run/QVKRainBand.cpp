/*
 * Places the rain band by its distance from the map's middle along a fixed direction, which is
 * negative before the front arrives and positive after.
 */
#include "Run/QVKRainBand.h"

#include "Site/QVKStormProfiles.h"

#include <algorithm>

FQVKRainBand RainBandAt(const FQVKScenarioSpec& scenario, float scenarioOffset, float viewTime,
                        bool bRainCells, float mapWidth, float mapHeight) {
  const FQVKVec2f normal = RainBandNormal;
  float offset = 0.0f;
  float weight = 0.0f;
  if (bRainCells) {
    const float hour = (viewTime - scenarioOffset) / 3600.0f;
    FQVKStormEvent storm;
    if (FindStormAt(scenario, hour, storm)) {
      const float lead = ColdFrontShare * std::max(storm.RainDurationHours, 1.0f);
      const float front = storm.RainStartHour + lead;
      // A lead of 4 h gives about 20.8 m/s, so the band starts 300 km short of the middle. The
      // offset is zero at the front itself, so the change of speed there causes no jump.
      float speed = RainBandSpeedTimesLeadHours / lead;
      weight = 1.0f;
      if (hour > front) {
        speed = std::max(speed, RainBandTrailingSpeed);
        weight = std::clamp(1.0f - (hour - front) / RainBandFadeHours, 0.0f, 1.0f);
      }
      offset = (hour - front) * 3600.0f * speed;
    }
  }
  FQVKRainBand band;
  band.Centre = {mapWidth / 2.0f + normal.X * offset, normal.Y * offset - mapHeight / 2.0f};
  band.Normal = normal;
  band.HalfWidth = RainBandHalfWidth;
  band.Weight = weight;
  // Halfway through the fade, 1.5 h after the front, the weight is 0.5 and the cell mix 0.75.
  band.CellMix = 1.0f - RainBandCellMixDrop * weight;
  return band;
}
