#pragma once
// What the gauge markers on the map say: the creek label's flood colour, the depth of a user's
// gauge and the measured rain total at the shown slot.

#include "Site/QVKGauges.h"

#include <cstdint>
#include <span>
#include <string>

// Rain labels are left off when more rain gauges than this are on screen (the circles stay).
inline constexpr int32_t MaxRainMarkerLabels = 40;

// A creek at or above its flood flow; never without a flood flow.
bool IsAboveFloodFlow(float flow, float floodFlow);
// The newest value of `series` at or before `slot` that is not missing; NoGaugeValue without one.
float NewestGaugeValue(std::span<const float> series, int32_t slot);
// "Name  depth", with "(here depth)" for a moved gauge whose placed point has a value; the name
// alone before the first depth.
std::string UserGaugeMarkerLabel(const FQVKUserGauge& gauge, int32_t slot);
// "Name  total" with the last measured total (0 or more) of slots 0 to `slot`; the name alone
// without one.
std::string RainGaugeMarkerLabel(const FQVKRainGauge& gauge, int32_t slot, bool bUSUnits);
