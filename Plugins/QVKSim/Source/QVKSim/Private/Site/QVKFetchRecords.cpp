/*
 * Reads sampled records without changing them: one function interpolates a time series at a
 * moment, the other averages rain totals. Neither keeps state, so calls may come in any order.
 */
#include "Site/QVKFetchRecords.h"

#include <algorithm>
#include <cmath>

float SampleSeries(const FQVKTimeSeries& series, qvk::FDateTime time) {
  const size_t count = std::min(series.Times.size(), series.Values.size());
  if (count == 0) {
    return 0.0f;
  }
  const int64_t t = time.Ticks;
  if (t <= series.Times.front()) {
    return series.Values.front();
  }
  if (t >= series.Times[count - 1]) {
    return series.Values[count - 1];
  }
  // Halves the bracket until lower and upper are neighbours, keeping Times[lower] <= t <
  // Times[upper]; this relies on ascending times.
  size_t lower = 0;
  size_t upper = count - 1;
  while (upper - lower > 1) {
    const size_t middle = lower + (upper - lower) / 2;
    if (series.Times[middle] > t) {
      upper = middle;
    } else {
      lower = middle;
    }
  }
  const int64_t t0 = series.Times[lower];
  const int64_t t1 = series.Times[upper];
  if (t1 == t0) {
    return series.Values[lower];
  }
  const double seconds = static_cast<double>(t1 - t0) / qvk::FDateTime::TicksPerSecond;
  const double into = static_cast<double>(t - t0) / qvk::FDateTime::TicksPerSecond;
  const double a = series.Values[lower];
  const double b = series.Values[upper];
  // With 2 at 0 s and 4 at 3600 s, a time of 900 s gives 2 + 2 * 0.25 = 2.5.
  return static_cast<float>(a + (b - a) * (into / seconds));
}

float MeanKnownRainTotal(std::span<const FQVKRainStation> stations) {
  double sum = 0.0;
  int64_t known = 0;
  for (const FQVKRainStation& s : stations) {
    // Zero is a known dry total and counts; negative or non-finite totals do not. Totals 10, -1
    // and 20 average to 15.
    if (std::isfinite(s.Total) && s.Total >= 0.0f) {
      sum += static_cast<double>(s.Total);
      ++known;
    }
  }
  return known > 0 ? static_cast<float>(sum / static_cast<double>(known)) : -1.0f;
}
