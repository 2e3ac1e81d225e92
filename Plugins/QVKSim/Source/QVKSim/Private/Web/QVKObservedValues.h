#pragma once
// What the web sources share when they turn answers into series: the clock of the services that
// keep Pacific standard time all year, the checks a number passes before it becomes a level, a
// flow or a storage, and the note on gaps that a later reading of a series would bridge.

#include "Site/QVKFetchRecords.h"

#include "Platform/Core/QVKDateTime.h"

#include <cstdint>
#include <string>
#include <vector>

struct FQVKRightNowFetch;

// The state water data service, the water district and the climate data keep Pacific standard
// time (UTC-8) all year, with no daylight saving. Every series of theirs is converted here and
// nowhere else.
qvk::FDateTime PacificStandardToUtc(qvk::FDateTime standard);
qvk::FDateTime UtcToPacificStandard(qvk::FDateTime utc);
// A clock reading of such a service as UTC; false for a date or time that does not exist.
bool PacificStandardReading(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                            int32_t second, qvk::FDateTime& utc);

// -9999 (and anything at or below -9998) is the services' "no value".
bool IsNoValueMarker(double value);
// A finite level, m, that is no marker and lies within what any gauge here can read.
bool IsUsableLevel(double metres);
// A finite flow, m^3/s or cfs, that is no marker and not beyond any river on Earth; negative
// flows are usable (they read as 0).
bool IsUsableFlow(double flow);
// A finite storage or outflow of 0 or more, not beyond `max`.
bool IsUsableAmount(double value, double max);

// The longest gap between two observations that a reading of the series may bridge.
inline constexpr int64_t MaxBridgedGapTicks = 3600LL * qvk::FDateTime::TicksPerSecond;

struct FQVKSeriesGap {
  int64_t From = 0; // the last sample before the gap
  int64_t To = 0;   // the first sample after it
};
// The gaps between consecutive samples longer than MaxBridgedGapTicks, in order.
std::vector<FQVKSeriesGap> FindLongGaps(const FQVKTimeSeries& series);
// Writes one note to the job's log on the long gaps of `series`, named by `label`, when there
// are any; `filler` says what stands in for the missing observations.
void NoteLongGaps(FQVKRightNowFetch& job, const std::string& label, const FQVKTimeSeries& series,
                  const char* filler);
