#pragma once
// The model's rain totals at the rain gauges, slot by slot since the run's start, as the gauge
// panel shows them beside the measured totals. They are running sums: each frame adds only the
// slots that have passed since the last one, so a long run costs no more per frame than a short
// one.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class FQVKRainTotals {
public:
  // The model's rain rate at a model rain point and a simulated time, mm/h.
  using FRate = std::function<float(int32_t point, float seconds)>;

  // Brings the totals up to slot `slot` for one gauge per entry of `points` (its model rain
  // point, -1 for none). Totals start afresh when the points or the rain scale change.
  void Update(std::span<const int32_t> points, float rainScale, int32_t slot, const FRate& rate);
  // A new run: every sum starts again from zero.
  void Reset();

  // Total (mm) at the start of each slot 0..n for gauge `gauge`: total(0) = 0 and
  // total(k + 1) = total(k) + rate(600 k + 300) / 6. Empty for a gauge without a model point.
  std::span<const float> Totals(size_t gauge) const;

private:
  std::vector<int32_t> Points;
  float RainScale = 1.0f;
  std::vector<std::vector<float>> Sums;
};
