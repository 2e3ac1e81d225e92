#pragma once
// The newly-flooded view's areas and mask: connected groups of newly flooded compartments, with
// their size, deepest water, centre and label, and the half-resolution grid of which group each
// 2 x 2 block of pixels shows.

#include "Run/QVKPeakTracking.h"

#include "Site/QVKSiteExtras.h"
#include "Site/QVKSiteNetwork.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// A compartment's mark in the per-compartment list and in the mask besides a group's index.
inline constexpr int32_t NotNewlyFlooded = -2;
inline constexpr int32_t UnlistedFloodedArea = -1;
// Groups smaller than this are counted in the total but not listed.
inline constexpr float ListedFloodedAreaM2 = 20000.0f;

struct FQVKFloodedAreaList {
  // Largest first; equal areas in the order the groups were found.
  std::vector<FQVKFloodedArea> Areas;
  // Wet area of every group, listed or not.
  float FloodedAreaKm2 = 0.0f;
  // Per compartment: NotNewlyFlooded, UnlistedFloodedArea or the index of its group in Areas.
  std::vector<int32_t> NodeFloodedArea;
};

// The world point of a latitude and longitude on the map; false off the map.
using FQVKLatLonToWorld = std::function<bool(double lat, double lon, FQVKVector& out)>;

// Groups the newly flooded compartments (one flag and one shown level per compartment) of `site`.
// False, with everything empty, when either input has another length than the compartments.
bool BuildFloodedAreaList(const FQVKSiteNetwork& site, std::span<const uint8_t> newlyFlooded,
                          std::span<const float> levels, const FQVKLatLonToWorld& latLonToWorld,
                          std::span<const FQVKPlace> places, FQVKFloodedAreaList& out);

struct FQVKFloodMask {
  int32_t Width = 0;
  int32_t Height = 0;
  // Row-major, one cell per 2 x 2 pixels; values as in NodeFloodedArea.
  std::vector<int32_t> Cells;
};

// The mask of the wet pixels of newly flooded compartments at `levels`. False, with an empty
// mask, when the per-compartment list or the levels do not fit the compartments or the map has no
// pixels.
bool BuildFloodMaskCells(const FQVKSiteNetwork& site, std::span<const int32_t> nodeFloodedArea,
                         std::span<const float> levels, FQVKFloodMask& out);

// The colour (R, G, B, alpha) of a mask cell: clear where nothing flooded newly, yellow for the
// selected listed area, orange elsewhere.
std::array<uint8_t, 4> FloodMaskColor(int32_t cell, int32_t selectedArea);

// The listed area whose centre is nearest to `point` in the horizontal plane (the first of
// equals); -1 for an empty list.
int32_t NearestFloodedArea(std::span<const FQVKFloodedArea> areas, const FQVKVector& point);
