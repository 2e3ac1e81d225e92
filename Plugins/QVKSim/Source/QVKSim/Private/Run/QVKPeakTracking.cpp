#include "Run/QVKPeakTracking.h"

void FQVKPeakTracking::StartView(std::vector<float> peakLevels) {
  bViewOn = true;
  PeakLevels = std::move(peakLevels);
}

void FQVKPeakTracking::ResetForRun() {
  bViewOn = false;
  ScanFrame = -1;
  PeakLevels.clear();
}

void FQVKPeakTracking::ClearFloodedAreas() {
  FloodedAreas.clear();
  FloodedAreaKm2 = 0.0f;
  LargeFloodedAreaCount = 0;
}

void FQVKPeakTracking::SelectArea(int32_t area) {
  SelectedArea = area >= 0 && static_cast<size_t>(area) < FloodedAreas.size() ? area : -1;
}

bool FQVKPeakTracking::EndView() {
  if (!bViewOn) {
    return false;
  }
  bViewOn = false;
  ScanFrame = -1;
  PeakLevels.clear();
  PeakStartLevels.clear();
  PeakEarlyLevels.clear();
  FloodedAreas.clear();
  NodeFloodedArea.clear();
  FloodMask.clear();
  FloodedAreaKm2 = 0.0f;
  LargeFloodedAreaCount = 0;
  SelectedArea = -1;
  bMaskOnTerrain = false;
  return true;
}
