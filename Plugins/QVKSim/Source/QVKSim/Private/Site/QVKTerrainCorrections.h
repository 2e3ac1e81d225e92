#pragma once
// Corrections shared by all site folders of one parent ("corrections.json" beside them): channels
// cut into the network along a least-cost path, and catchments beyond the map whose runoff area
// is added where they drain in.

#include "Site/QVKSiteNetwork.h"

#include <cstdint>
#include <string>

// Applies siteFolder/../corrections.json; a missing or unparsable file changes nothing. Changes
// only the crest profiles (through SetLinkCrests) and NodePlan. The corrections change the
// hydraulics, so a file that parses but holds a value no site file could hold (a negative or
// endless area, a bank of 1e38 m, a point off the globe, an entry of the wrong kind) refuses the
// site: false, the network unchanged, and `error` naming the file, the entry and the value.
bool ApplyCorrections(FQVKSiteNetwork& site, const std::string& siteFolder, std::string& error);

// The interior compartment with the lowest bottom among the pixels within `radiusM` of
// (column, row), the pixel clamped to the raster; -1 when there is none.
int32_t LowestCompartmentNearPixel(const FQVKSiteNetwork& site, int32_t column, int32_t row,
                                   float radiusM);
