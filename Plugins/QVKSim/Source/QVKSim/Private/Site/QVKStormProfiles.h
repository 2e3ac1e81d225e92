#pragma once
// A scenario's storms, rain rates, wind and surge pulse as functions of the scenario hour. The
// run's forcing tables and the editor's preview both use these, so the preview shows what the run
// does.

#include "Site/QVKScenario.h"

#include <cstdint>
#include <vector>

// East (X) and north (Y) components.
struct FQVKVector2D {
  double X = 0.0;
  double Y = 0.0;
};

// Where a storm's cold front lies, as a share of its length from its first rain. Everything that
// places a storm around its front (the editor's line-up and category presets, the preview, the
// rain band) uses this one share.
inline constexpr float ColdFrontShare = 0.78f;

// The storms that rain in this scenario: none when the rain comes from gauge records on a date,
// else the event list, else the single storm when it is switched on.
std::vector<FQVKStormEvent> ScenarioStorms(const FQVKScenarioSpec& spec);
bool HasDesignRain(const FQVKScenarioSpec& spec);
FQVKStormEvent StormFromSpec(const FQVKScenarioSpec& spec);
// Storm total (mm) and length (h) of an atmospheric-river category, clamped to 1..5.
void ARCategoryPreset(int32_t category, float& outTotalMM, float& outLengthHours);

// Rain rate on low ground in mm/h; integrates over the storm to its total.
float StormRainRate(const FQVKStormEvent& storm, float hour);
float RainRateAt(const FQVKScenarioSpec& spec, float hour);
// The storm that governs `hour`: the one raining then, else the latest-starting one that has ended,
// else the earliest-starting one. False when the scenario has no storms.
bool FindStormAt(const FQVKScenarioSpec& spec, float hour, FQVKStormEvent& outStorm);
// Lowers `inOutEarliestStart` and raises `inOutLatestEnd` over the scenario's storms.
void StormSpan(const FQVKScenarioSpec& spec, float& inOutEarliestStart, float& inOutLatestEnd);

// Wind speed (m/s) and the direction it blows from (degrees clockwise from north) at `hour`.
// True when a storm-shift wind follows a storm.
bool WindAt(const FQVKScenarioSpec& spec, float hour, float& outSpeed, float& outFromDeg);
// Where the wind blows to: (-speed sin d, -speed cos d).
FQVKVector2D WindVector(double speed, double fromDeg);

// Surge pulse height in m at the Golden Gate, or at Carquinez Strait.
float KelvinWaveAt(const FQVKScenarioSpec& spec, float hour, bool bAtCarquinez);
float EffectiveWarmupHours(const FQVKScenarioSpec& spec);
float WetnessFactor(EQVKWetness wetness);
// Local-time-step levels 0..8: the longest local step is 2^levels times the shortest.
int32_t LtsLevelsFromRatio(const FQVKScenarioSpec& spec);
