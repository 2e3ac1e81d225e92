#pragma once
// The newly-flooded view: the per-compartment peak levels of its scan, the flooded areas found
// from them, their half-resolution mask and the area the user picked. The view fills it; a new
// run or the end of the view empties it.

#include "Site/QVKGauges.h"

#include <cstdint>
#include <string>
#include <vector>

// One flooded area of the newly-flooded view.
struct FQVKFloodedArea {
  std::string Label;
  float AreaM2 = 0.0f;
  float MaxDepth = 0.0f; // m
  FQVKVector Centre;     // world point the camera flies to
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

  // Turns the view on over the peak levels of a scan.
  void StartView(std::vector<float> peakLevels);
  // A new run: the view is off and no scan runs.
  void ResetForRun();
  // No flooded areas (none found, or nothing to find them with).
  void ClearFloodedAreas();
  // Picks flooded area `area`; anything but one of the areas picks none.
  void SelectArea(int32_t area);
  // Ends the view and forgets everything it found. False when it was not on.
  bool EndView();

private:
  bool bViewOn = false;
  int32_t ScanFrame = -1;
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
  int32_t SelectedArea = -1;
  bool bMaskOnTerrain = false;
};
