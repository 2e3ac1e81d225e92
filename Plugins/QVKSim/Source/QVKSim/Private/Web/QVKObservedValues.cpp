/*
 * Converts between a fixed UTC-8 clock and UTC, decides whether a number may serve as a level,
 * flow or amount, and reports stretches of a series without samples. The conversions and checks
 * depend on their arguments alone. NoteLongGaps and RejectAnswer write to the job's log, and
 * RejectAnswer also extends its list of missing keys. NoteLongGaps words what FindLongGaps
 * returns, which relies on ascending sample times.
 */
#include "Web/QVKObservedValues.h"

#include "Web/QVKRightNowFetch.h"

#include "Platform/Core/QVKText.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int64_t TicksPerHour = 3600LL * qvk::FDateTime::TicksPerSecond;
constexpr int64_t StandardOffsetTicks = 8 * TicksPerHour;
// Below the Dead Sea to above the highest summit: stages, reservoir levels and tides all fit.
constexpr double MinLevelMetres = -500.0;
constexpr double MaxLevelMetres = 9000.0;
// Beyond the Amazon's greatest flood, in either unit.
constexpr double MaxFlow = 1.0e7;
// Notes name only the first few gaps; the count says how many there are.
constexpr size_t GapsNamed = 3;

} // namespace

qvk::FDateTime PacificStandardToUtc(qvk::FDateTime standard) {
  return standard + StandardOffsetTicks;
}

qvk::FDateTime UtcToPacificStandard(qvk::FDateTime utc) {
  return utc + (-StandardOffsetTicks);
}

bool PacificStandardReading(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                            int32_t second, qvk::FDateTime& utc) {
  // The last hours of 9999 would leave the calendar once moved to UTC.
  if (year < 1 || year > 9998 || !qvk::FDateTime::IsValidDate(year, month, day) || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    return false;
  }
  // 2024-01-01 20:00:00 on such a clock becomes 2024-01-02 04:00:00 UTC. After a refusal `utc`
  // still holds what the caller put there.
  utc = PacificStandardToUtc(qvk::FDateTime(year, month, day, hour, minute, second));
  return true;
}

// NaN compares false here and so is no marker; the callers test for finite values themselves.
bool IsNoValueMarker(double value) {
  return value <= -9998.0;
}

bool IsUsableLevel(double metres) {
  return std::isfinite(metres) && !IsNoValueMarker(metres) && metres >= MinLevelMetres &&
         metres <= MaxLevelMetres;
}

bool IsUsableFlow(double flow) {
  return std::isfinite(flow) && !IsNoValueMarker(flow) && flow <= MaxFlow;
}

bool IsUsableAmount(double value, double max) {
  return std::isfinite(value) && value >= 0.0 && value <= max;
}

std::vector<FQVKSeriesGap> FindLongGaps(const FQVKTimeSeries& series) {
  std::vector<FQVKSeriesGap> gaps;
  // The shorter array sets the count, so a time without a value is ignored; fewer than two samples
  // give no gaps.
  const size_t count = std::min(series.Times.size(), series.Values.size());
  for (size_t i = 1; i < count; ++i) {
    // Exactly one hour is still bridged: 10:00 to 11:00 is no gap, 10:00 to 11:01 is one.
    if (series.Times[i] - series.Times[i - 1] > MaxBridgedGapTicks) {
      gaps.push_back({series.Times[i - 1], series.Times[i]});
    }
  }
  return gaps;
}

void NoteLongGaps(FQVKRightNowFetch& job, const std::string& label, const FQVKTimeSeries& series,
                  const char* filler) {
  const std::vector<FQVKSeriesGap> gaps = FindLongGaps(series);
  if (gaps.empty()) {
    return;
  }
  std::vector<std::string> spans;
  for (size_t i = 0; i < gaps.size() && i < GapsNamed; ++i) {
    const double hours = static_cast<double>(gaps[i].To - gaps[i].From) / TicksPerHour;
    spans.push_back(qvk::Printf(
        "%s to %s UTC (%.1f h)", qvk::FDateTime(gaps[i].From).Format("%Y-%m-%d %H:%M").c_str(),
        qvk::FDateTime(gaps[i].To).Format("%Y-%m-%d %H:%M").c_str(), hours));
  }
  std::string more;
  // Five gaps give three spans and " and 2 more".
  if (gaps.size() > GapsNamed) {
    more = qvk::Printf(" and %zu more", gaps.size() - GapsNamed);
  }
  job.AddLog(qvk::Printf("%s: no observations from %s%s; %s", label.c_str(),
                         qvk::Join(spans, ", ").c_str(), more.c_str(), filler));
}

void FQVKRightNowFetch::RejectAnswer(const std::string& key, const std::string& why) {
  AddLog(key + ": " + why + ", so it is left out");
  // Every refusal is logged, but a key already missing is not listed again.
  if (!IsMissing(key)) {
    MissingKeys.push_back(key);
  }
}
