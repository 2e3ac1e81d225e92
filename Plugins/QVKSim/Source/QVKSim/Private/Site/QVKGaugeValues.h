#pragma once
// The per-frame values of the creek gauges and the one-paragraph summaries under the creek and
// tide charts of the comparison page.

#include "Site/QVKGauges.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

// Samples kept in a creek gauge's Recent window: two days of 600-second samples.
inline constexpr size_t CreekRecentSamples = 288;

// Copies the latest flow of every gauge section (m^3/s, in creek gauge order) into its argument;
// false when there is nothing to copy. The solver's CopyGaugeFlows.
using FQVKCopyGaugeFlows = std::function<bool(std::vector<float>& flows)>;

// One frame of the creek gauges: `previousTime` is the simulated time of the previous frame,
// `simTime` the current one. An empty `copyGaugeFlows` means there is no solver.
void UpdateCreekGauges(std::vector<FQVKCreekGauge>& gauges, float& nextCreekSampleTime,
                       float previousTime, float simTime, const FQVKCopyGaugeFlows& copyGaugeFlows);

// The summaries of a creek chart (flows, m^3/s) and a tide chart (levels, m NAVD88). The three
// arrays have one entry per chart point (hours since the run start); values of -9998 or less
// are missing, in either series.
std::string DescribeCreekGauge(std::span<const float> hours, std::span<const float> simulated,
                               std::span<const float> measured);
std::string DescribeTideGauge(std::span<const float> hours, std::span<const float> simulated,
                              std::span<const float> measured);
