#pragma once
// What the view keeps of a site between frames that is not in the reflected interface: the map
// lines it turns into line batches, which road classes are drawn now, and the contour interval
// of the terrain material. The site actor's reflected properties (the terrain, its material
// instance, the view textures and line batches, the overlay switches) stay on the actor, where
// the engine and the window find them; this is the rest of the view's state.

#include "Site/QVKSiteExtras.h"

#include <array>
#include <vector>

struct FQVKViewState {
  // The borders of the land classes in map metres, as the extras give them.
  std::vector<FQVKMapSegment> DetailLimitSegments;
  std::vector<FQVKMapSegment> WatershedSegments;
  std::array<std::vector<FQVKMapSegment>, NumRoadClasses> RoadClassLines;
  // Each road class's batch holds its lines; they are rebuilt only when this changes.
  std::array<bool, NumRoadClasses> bRoadClassDrawn{true, true, true};
  float ContourInterval = 10.0f; // m
};
