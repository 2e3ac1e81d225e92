/*
 * Extends one running rain sum per gauge up to the requested slot, sampling the rate in the middle
 * of each slot. Earlier entries are kept, so a slot that goes backwards adds and removes nothing.
 */
#include "Run/QVKRainTotals.h"

#include "Site/QVKGauges.h"

#include <algorithm>
#include <cmath>

namespace {

// A run of a few weeks has a few thousand slots; this bounds a slot from a bad clock.
constexpr int32_t MaxRainSlots = 1 << 20;

} // namespace

void FQVKRainTotals::Reset() {
  Points.clear();
  Sums.clear();
}

void FQVKRainTotals::Update(std::span<const int32_t> points, float rainScale, int32_t slot,
                            const FRate& rate) {
  if (!std::equal(points.begin(), points.end(), Points.begin(), Points.end()) ||
      rainScale != RainScale) {
    Points.assign(points.begin(), points.end());
    RainScale = rainScale;
    Sums.assign(Points.size(), {});
  }
  if (slot < 0 || !rate) {
    return;
  }
  const int32_t last = std::min(slot, MaxRainSlots);
  for (size_t g = 0; g < Points.size(); ++g) {
    if (Points[g] < 0) {
      continue;
    }
    std::vector<float>& sums = Sums[g];
    if (sums.empty()) {
      sums.push_back(0.0f);
    }
    // Entry k + 1 needs slot k complete: for slot 2, a new gauge adds slots 0 and 1. A steady 6
    // mm/h adds 1 mm per ten-minute slot, and a rate that is not finite adds nothing, which keeps
    // later sums usable.
    while (static_cast<int32_t>(sums.size()) <= last) {
      const int32_t k = static_cast<int32_t>(sums.size()) - 1;
      const float r = rate(Points[g], GaugeSlotSeconds * static_cast<float>(k) + 300.0f);
      sums.push_back(sums.back() + (std::isfinite(r) ? r : 0.0f) / 6.0f);
    }
  }
}

// The span points into the stored sums, so use it before the next Update or Reset.
std::span<const float> FQVKRainTotals::Totals(size_t gauge) const {
  return gauge < Sums.size() ? std::span<const float>(Sums[gauge]) : std::span<const float>();
}
