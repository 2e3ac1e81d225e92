#pragma once
// What the HUD draws this frame, built from the run's snapshot alone: which parts are shown and
// the values they show. The drawing reads only this, so its layout rules are tested without a
// window.

#include "Run/QVKRunSnapshot.h"

#include <cstdint>
#include <string>
#include <vector>

// A banner stays on screen this long after it was set (wall seconds).
inline constexpr double HUDBannerSeconds = 4.0;

struct FQVKHUDModel {
  std::string Title; // the site's name, then the run's label
  bool bShowBanner = false;
  std::string Banner;
  bool bShowPrompt = false;
  std::string Prompt;
  // The time line: where the view's time stands in the run, 0 to 1, and whether it is a replay.
  float Progress = 0.0f;
  bool bReplay = false;
  bool bPaused = false;
  bool bDownloading = false;
  float SimHours = 0.0f;   // of the view's time
  float SpeedRatio = 0.0f; // simulated seconds per wall second
  int32_t Steps = 0;       // solver steps this frame
  int32_t FramesPerSecond = 0;
  bool bShowProbe = false;
  FQVKProbeInfo Probe;
  std::vector<FQVKSnapshotCreekGauge> CreekGauges;
  std::vector<std::string> UserGauges;
  bool bShowFloodedAreas = false;
  int32_t FloodedAreaCount = 0;
  int32_t SelectedFloodedArea = -1;
};

FQVKHUDModel BuildHUDModel(const FQVKRunSnapshot& snapshot);
