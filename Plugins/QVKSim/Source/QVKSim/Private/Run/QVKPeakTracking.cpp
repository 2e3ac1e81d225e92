/*
 * Scans recorded frames for peak levels and holds the flood results derived from them. BeginScan
 * empties the old results, ContinueScan then feeds frames to AddScanFrame within a time budget
 * over several calls, and the areas and mask are set from outside. Replacing the areas or the mask
 * drops the selection, because it is an index into the area list.
 */
#include "Run/QVKPeakTracking.h"

#include "Run/QVKHistory.h"
#include "Run/QVKNewlyFlooded.h"

#include <algorithm>

void FQVKPeakTracking::StartView(std::vector<float> peakLevels) {
  bViewOn = true;
  PeakLevels = std::move(peakLevels);
}

void FQVKPeakTracking::ResetForRun() {
  bViewOn = false;
  ScanFrame = -1;
  PeakLevels.clear();
}

// EndView must come first: it empties the peaks, and empty peaks are what make the first frame
// read become the start levels.
void FQVKPeakTracking::BeginScan(int32_t frameCount, float lastFrameTime) {
  EndView();
  bViewOn = true;
  ScanEnd = std::max(frameCount, 0);
  ScanFrame = 0;
  PeakFrameTime = lastFrameTime;
  NewlyFloodedCount = 0;
}

void FQVKPeakTracking::AddScanFrame(std::span<const float> levels, float seconds) {
  if (!PeakLevels.empty() && levels.size() == PeakLevels.size()) {
    // Measured from the first frame read, not from zero: if that was at 600 s, frames up to and
    // including 90600 s count as early.
    const bool bEarly = seconds - PeakStartTime <= PeakEarlySeconds;
    for (size_t i = 0; i < levels.size(); ++i) {
      PeakLevels[i] = std::max(PeakLevels[i], levels[i]);
      if (bEarly && i < PeakEarlyLevels.size()) {
        PeakEarlyLevels[i] = std::max(PeakEarlyLevels[i], levels[i]);
      }
    }
    return;
  }
  PeakLevels.assign(levels.begin(), levels.end());
  PeakStartLevels = PeakLevels;
  PeakEarlyLevels = PeakLevels;
  PeakStartTime = seconds;
}

// ScanFrame carries the position from call to call. A scan of no frames returns true at once, with
// no peaks.
bool FQVKPeakTracking::ContinueScan(const FQVKHistory& history, const std::function<double()>& now,
                                    double budgetSeconds) {
  if (!bViewOn || ScanFrame < 0) {
    return false;
  }
  const double start = now();
  std::vector<float> levels;
  bool bFirst = true;
  while (ScanFrame < ScanEnd) {
    // Skipping the check for the first frame guarantees progress even when the budget is zero.
    if (!bFirst && now() - start >= budgetSeconds) {
      return false;
    }
    bFirst = false;
    if (history.ReadFrame(ScanFrame, levels)) {
      AddScanFrame(levels, history.GetFrameTime(ScanFrame));
    }
    ++ScanFrame;
  }
  // Back to -1, so the next call returns false and the end is reported only once.
  ScanFrame = -1;
  return true;
}

void FQVKPeakTracking::ClearFloodedAreas() {
  FloodedAreas.clear();
  FloodedAreaKm2 = 0.0f;
  LargeFloodedAreaCount = 0;
  NodeFloodedArea.clear();
  FloodMask.clear();
  FloodMaskWidth = 0;
  FloodMaskHeight = 0;
  SelectedArea = -1;
}

void FQVKPeakTracking::SetFloodedAreas(std::vector<FQVKFloodedArea> areas, float floodedAreaKm2,
                                       std::vector<int32_t> nodeFloodedArea) {
  FloodedAreas = std::move(areas);
  FloodedAreaKm2 = floodedAreaKm2;
  LargeFloodedAreaCount = static_cast<int32_t>(FloodedAreas.size());
  NodeFloodedArea = std::move(nodeFloodedArea);
  SelectedArea = -1;
}

void FQVKPeakTracking::SetFloodMask(std::vector<int32_t> mask, int32_t width, int32_t height) {
  FloodMask = std::move(mask);
  FloodMaskWidth = width;
  FloodMaskHeight = height;
  SelectedArea = -1;
}

// A valid index is below the list's length: with three areas, 0 to 2 select and 3 gives -1.
void FQVKPeakTracking::SelectArea(int32_t area) {
  SelectedArea = area >= 0 && static_cast<size_t>(area) < FloodedAreas.size() ? area : -1;
}

bool FQVKPeakTracking::EndView() {
  if (!bViewOn) {
    return false;
  }
  bViewOn = false;
  ScanFrame = -1;
  ScanEnd = 0;
  NewlyFloodedCount = 0;
  PeakLevels.clear();
  PeakStartLevels.clear();
  PeakEarlyLevels.clear();
  FloodedAreas.clear();
  NodeFloodedArea.clear();
  FloodMask.clear();
  FloodMaskWidth = 0;
  FloodMaskHeight = 0;
  FloodedAreaKm2 = 0.0f;
  LargeFloodedAreaCount = 0;
  SelectedArea = -1;
  bMaskOnTerrain = false;
  return true;
}
