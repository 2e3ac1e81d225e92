#pragma once
// Which land a run flooded beyond what was wet at its start: each compartment's peak over the
// recorded frames against its reference level (the first frame's, or for low ground the highest
// of the first 25 hours, so that the tide of the first day does not count as a flood).

#include "Site/QVKSiteNetwork.h"

#include <cstdint>
#include <span>
#include <vector>

// Frames up to this long after the first one count for the early maximum.
inline constexpr float PeakEarlySeconds = 90000.0f;
// Wall seconds of scanning per frame of the game loop.
inline constexpr double PeakScanBudgetSeconds = 0.02;

// The compartment's wetted area (m2) at `level` from its stage table: 0 at or below its bottom,
// the last row's area at or above the last row, linear between rows inside.
float WettedAreaAt(const FQVKSiteNetwork& site, int32_t node, float level);

struct FQVKNewlyFlooded {
  std::vector<uint8_t> Flags; // one per compartment: 1 = newly flooded
  // What the view shows: the peak where newly flooded, else the reference (at least the bottom).
  std::vector<float> Shown;
  int32_t Count = 0;
};

// Classifies every compartment of `site` from the scan's peak, first-frame and early levels. With
// peak or first-frame levels of another length nothing is flooded and Shown is the peaks as given.
FQVKNewlyFlooded ClassifyNewlyFlooded(const FQVKSiteNetwork& site, std::span<const float> peak,
                                      std::span<const float> start, std::span<const float> early);
