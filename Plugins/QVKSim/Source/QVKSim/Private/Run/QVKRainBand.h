#pragma once
// The band of rain that sweeps over the map during a storm: a front that reaches the middle of
// the map a fixed share into the storm's rain and moves on along a fixed direction, fading out
// in the hours after the front has passed. The solver shapes its rain with it.

#include "Site/QVKScenario.h"
#include "Site/QVKSiteNetwork.h"

// The solver's rain-shape record.
struct FQVKRainBand {
  FQVKVec2f Centre;       // map metres
  FQVKVec2f Normal;       // unit vector the band moves along
  float HalfWidth = 0.0f; // m
  float Weight = 0.0f;    // 0 (no band: the rain is even) to 1
  float CellMix = 1.0f;   // share of the rain cells in the rain
};

// The direction the band moves along, towards the south-east.
inline constexpr FQVKVec2f RainBandNormal{0.574f, -0.819f};
// The front reaches the middle of the map ColdFrontShare into the storm's rain (at least an
// hour), the same share the scenario page lines the front up with.
// The band's speed times the lead in hours: it crosses 300 km in the lead, in m/s.
inline constexpr float RainBandSpeedTimesLeadHours = 83.333336f;
// After the front the band moves at least this fast (m/s) and fades out over these hours.
inline constexpr float RainBandTrailingSpeed = 8.0f;
inline constexpr float RainBandFadeHours = 3.0f;
inline constexpr float RainBandHalfWidth = 45000.0f;
// A full band takes this share of the rain off the rain cells.
inline constexpr float RainBandCellMixDrop = 0.5f;

// The band at `viewTime` (simulated seconds) over a map of `mapWidth` x `mapHeight` metres whose
// scenario hour 0 is at `scenarioOffset`; without rain cells (`bRainCells` false) or outside a
// storm it has no weight and sits in the middle of the map.
FQVKRainBand RainBandAt(const FQVKScenarioSpec& scenario, float scenarioOffset, float viewTime,
                        bool bRainCells, float mapWidth, float mapHeight);
