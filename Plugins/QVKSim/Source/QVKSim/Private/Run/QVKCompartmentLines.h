#pragma once
// The compartments view: the outlines of the flood model's storage compartments within 3 km of a
// map point, and an arrow from each one's lowest ground towards the neighbour it drains into
// first. Lines are in map metres (x east, y north of the upper-left corner).

#include "Site/QVKSiteExtras.h"
#include "Site/QVKSiteNetwork.h"

#include <cstdint>
#include <vector>

struct FQVKCompartmentDrawing {
  // Pixel edges between compartments, merged into one line per straight run.
  std::vector<FQVKMapSegment> Outlines;
  // Arrows (shaft and head lines) from hill blocks and from detailed land.
  std::vector<FQVKMapSegment> HillArrows;
  std::vector<FQVKMapSegment> LandArrows;
  // Distinct compartments with pixels in the window.
  int32_t Compartments = 0;
  // False when the window holds no pair of pixels (nothing is drawn then).
  bool bDrawn = false;
};

FQVKCompartmentDrawing DrawCompartmentsAround(const FQVKSiteNetwork& site, float mapX, float mapY);
