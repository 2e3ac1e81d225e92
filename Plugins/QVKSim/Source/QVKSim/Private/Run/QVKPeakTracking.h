#pragma once
// The newly-flooded view: the per-compartment peak levels of its scan, the flooded areas found
// from them, their half-resolution mask and the area the user picked. The view fills it; a new
// run or the end of the view empties it.

#include "Site/QVKGauges.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class FQVKHistory;

// One flooded area of the newly-flooded view.
struct FQVKFloodedArea {
  std::string Label;
  float AreaM2 = 0.0f;
  float MaxDepth = 0.0f; // m
  FQVKVector Centre;     // world point the camera flies to
  int32_t Component = 0; // the group's number in the order the groups were found
};

class FQVKPeakTracking {
public:
  bool IsViewOn() const { return bViewOn; }
  // The next frame of the scan; -1 = no scan.
  int32_t GetScanFrame() const { return ScanFrame; }
  // Per compartment, the highest level of the scanned frames.
  const std::vector<float>& GetPeakLevels() const { return PeakLevels; }
  const std::vector<FQVKFloodedArea>& GetFloodedAreas() const { return FloodedAreas; }
  float GetFloodedAreaKm2() const { return FloodedAreaKm2; }
  // Flooded areas of at least 20000 m2.
  int32_t GetLargeFloodedAreaCount() const { return LargeFloodedAreaCount; }
  // The flooded area picked by the user; -1 none.
  int32_t GetSelectedArea() const { return SelectedArea; }
  // The terrain's rain layer shows the flood mask (the terrain's rain opacity is then 1).
  bool IsMaskOnTerrain() const { return bMaskOnTerrain; }

  // The frame after the last one the scan reads.
  int32_t GetScanEnd() const { return ScanEnd; }
  // The time shown with the peak levels: that of the last frame when the scan began.
  float GetPeakFrameTime() const { return PeakFrameTime; }
  const std::vector<float>& GetStartLevels() const { return PeakStartLevels; }
  const std::vector<float>& GetEarlyLevels() const { return PeakEarlyLevels; }
  int32_t GetNewlyFloodedCount() const { return NewlyFloodedCount; }
  void SetNewlyFloodedCount(int32_t count) { NewlyFloodedCount = count; }

  // Turns the view on over the peak levels of a scan.
  void StartView(std::vector<float> peakLevels);
  // Turns the view on and begins a scan of frames 0 .. `frameCount` - 1; the peaks are shown at
  // `lastFrameTime`. Whatever an earlier scan found is forgotten.
  void BeginScan(int32_t frameCount, float lastFrameTime);
  // Takes one frame of the scan at time `seconds` into the peaks: the first one read (or one of
  // another size) starts them afresh.
  void AddScanFrame(std::span<const float> levels, float seconds);
  // Reads the scan's next frames from `history` until `budgetSeconds` of `now` have passed (the
  // first frame of a call is always read); a frame that cannot be read is skipped. True when
  // this call read the last frame (the scan is then over and the classification is due).
  bool ContinueScan(const FQVKHistory& history, const std::function<double()>& now,
                    double budgetSeconds);
  // A new run: the view is off and no scan runs.
  void ResetForRun();
  // No flooded areas (none found, or nothing to find them with): the list, the per-compartment
  // marks, the mask and the selection go together, so nothing stale stays on the terrain.
  void ClearFloodedAreas();
  // The areas just built (largest first), the wet area of all groups and each compartment's mark.
  // The selection is cleared.
  void SetFloodedAreas(std::vector<FQVKFloodedArea> areas, float floodedAreaKm2,
                       std::vector<int32_t> nodeFloodedArea);
  const std::vector<int32_t>& GetNodeFloodedArea() const { return NodeFloodedArea; }
  // The half-resolution mask of `width` x `height` cells; the selection is cleared.
  void SetFloodMask(std::vector<int32_t> mask, int32_t width, int32_t height);
  const std::vector<int32_t>& GetFloodMask() const { return FloodMask; }
  int32_t GetFloodMaskWidth() const { return FloodMaskWidth; }
  int32_t GetFloodMaskHeight() const { return FloodMaskHeight; }
  void SetMaskOnTerrain(bool bOn) { bMaskOnTerrain = bOn; }
  // Picks flooded area `area`; anything but one of the areas picks none.
  void SelectArea(int32_t area);
  // Ends the view and forgets everything it found. False when it was not on.
  bool EndView();

private:
  bool bViewOn = false;
  int32_t ScanFrame = -1;
  int32_t ScanEnd = 0;
  float PeakStartTime = 0.0f;
  float PeakFrameTime = 0.0f;
  int32_t NewlyFloodedCount = 0;
  std::vector<float> PeakLevels;
  std::vector<float> PeakStartLevels; // of the first scanned frame
  std::vector<float> PeakEarlyLevels; // the highest over the first 25 hours
  std::vector<FQVKFloodedArea> FloodedAreas;
  float FloodedAreaKm2 = 0.0f;
  int32_t LargeFloodedAreaCount = 0;
  // Per compartment, the index of its flooded area or a negative mark.
  std::vector<int32_t> NodeFloodedArea;
  // Half-resolution grid of flooded-area indices.
  std::vector<int32_t> FloodMask;
  int32_t FloodMaskWidth = 0;
  int32_t FloodMaskHeight = 0;
  int32_t SelectedArea = -1;
  bool bMaskOnTerrain = false;
};
