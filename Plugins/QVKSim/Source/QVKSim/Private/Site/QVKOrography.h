#pragma once
// The coarse grid with which the rain model lifts rain on slopes facing the moist inflow and
// thins it behind high ridges.

#include "Site/QVKSiteNetwork.h"

struct FQVKScenarioSpec;

// Rebuilds Oro, OroW, OroH and OroCell from the ground heights. `inflowFromDeg` is the direction
// the moist air comes from (degrees clockwise from north); `rainShadow` is the scenario's shadow
// strength (used up to 0.8). Without a usable raster the grid is left empty.
void BuildOrographyGrid(FQVKSiteNetwork& site, float inflowFromDeg, float rainShadow);
// The same for a scenario's InflowFromDeg and RainShadow.
void BuildOrographyGrid(FQVKSiteNetwork& site, const FQVKScenarioSpec& scenario);
