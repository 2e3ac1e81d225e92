/*
 * Turns one compare series into plot positions. ComputeCompareChart settles the value range over
 * both series first, because the mappings from hour and value to position read it, and the grid,
 * ticks and runs all go through those mappings. A null entry, fewer than two hours or no usable
 * value returns early with bPlot false and only the size set.
 */
#include "View/QVKCompareChartGeometry.h"

#include "Platform/Core/QVKText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Negated so that NaN, which fails the comparison, counts as missing too.
bool IsMissing(float v) {
  return !(v > -9998.0f);
}

std::vector<std::vector<FQVKChartPoint>>
Runs(const std::vector<float>& values, const std::vector<float>& hours, const auto& toPoint) {
  std::vector<std::vector<FQVKChartPoint>> runs;
  std::vector<FQVKChartPoint> run;
  const size_t n = std::min(values.size(), hours.size());
  // Goes one step past the last sample, so that a run still open there is stored like one ended by
  // a gap.
  for (size_t i = 0; i <= n; ++i) {
    if (i < n && !IsMissing(values[i])) {
      run.push_back(toPoint(hours[i], values[i]));
      continue;
    }
    // A lone sample draws no line: 1, 2, gap, 3 gives one run of two points.
    if (run.size() >= 2) {
      runs.push_back(run);
    }
    run.clear();
  }
  return runs;
}

} // namespace

bool IsLevelUnit(const std::string& unit) {
  return qvk::ToLower(unit) == "m";
}

FQVKChartGeometry ComputeCompareChart(const FQVKCompareSeries* entry, float width, float height) {
  FQVKChartGeometry g;
  g.Width = std::max(width - 74.0f, 10.0f);
  g.Height = std::max(height - 26.0f, 10.0f);
  if (entry == nullptr || entry->Hours.size() < 2) {
    return g;
  }
  float lo = std::numeric_limits<float>::max();
  float hi = std::numeric_limits<float>::lowest();
  bool bAny = false;
  for (const std::vector<float>* series : {&entry->Simulated, &entry->Measured}) {
    for (const float v : *series) {
      if (!IsMissing(v) && std::isfinite(v)) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        bAny = true;
      }
    }
  }
  if (!bAny) {
    return g;
  }
  const bool bLevel = IsLevelUnit(entry->Unit);
  if (!bLevel) {
    lo = std::min(lo, 0.0f);
  }
  // A flat range would make yOf divide by zero.
  if (hi - lo < 0.001f) {
    hi = lo + 1.0f;
  }
  // Levels from 10 to 20 give a pad of 0.6 and a range of 9.4 to 20.6; in another unit zero joins
  // the range, giving 0 to 21.2.
  const float pad = 0.06f * (hi - lo);
  hi += pad;
  if (bLevel) {
    lo -= pad;
  }
  g.bPlot = true;
  g.Lo = lo;
  g.Hi = hi;
  const float x0 = entry->Hours.front();
  const float x1 = std::max(entry->Hours.back(), x0 + 0.01f);
  const auto xOf = [&](float t) { return g.Left + (t - x0) * g.Width / (x1 - x0); };
  const auto yOf = [&](float v) { return g.Top + (1.0f - (v - lo) / (hi - lo)) * g.Height; };
  for (int i = 0; i <= 4; ++i) {
    const float value = lo + (hi - lo) * static_cast<float>(i) * 0.25f;
    char label[64];
    std::snprintf(label, sizeof label, hi - lo >= 5.0f ? "%.0f %s" : "%.2f %s",
                  static_cast<double>(value), entry->Unit.c_str());
    g.Grid.push_back({yOf(value), label});
  }
  const float step = x1 - x0 > 60.0f ? 12.0f : 6.0f;
  // Starts at the first multiple of the step: hours 5 to 30 give 6, 12, 18, 24 and 30.
  for (float t = std::ceil(x0 / step) * step; t <= x1; t += step) {
    char label[32];
    std::snprintf(label, sizeof label, "%.0f h", static_cast<double>(t));
    g.Ticks.push_back({xOf(t), label});
  }
  const auto toPoint = [&](float t, float v) { return FQVKChartPoint{xOf(t), yOf(v)}; };
  g.MeasuredRuns = Runs(entry->Measured, entry->Hours, toPoint);
  g.SimRuns = Runs(entry->Simulated, entry->Hours, toPoint);
  return g;
}
