#pragma once
// The tide data service (NOAA CO-OPS "datagetter"): observed water levels and 6-minute
// predictions in metres, times in UTC. The fetch job's handlers turn its answers into station
// series and level series; the scenario page's three requests (the recent ocean anomaly, a
// prediction for its preview, the highest tide of a period) go without a job or a cache.

#include "Web/QVKRightNowFetch.h"

#include "Site/QVKFetchRecords.h"

#include "Platform/Core/QVKDateTime.h"
#include "Platform/Http/QVKHttp.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// What one answer of the service held.
struct FQVKCoopsSeries {
  FQVKTimeSeries Series;
  bool bHasArray = false; // the answer is a JSON object with that array
  int32_t Entries = 0;    // elements of the array
  int32_t Unusable = 0;   // elements without a readable time or a usable level
};

// The series of `arrayKey` ("data" or "predictions"): each element's "t" (16 characters, UTC) and
// "v" (metres as text). An element whose time does not read, or whose level is empty, not a
// number, a "no value" marker or beyond any real level, is left out and counted; repeated and
// out-of-order times are dropped.
FQVKCoopsSeries ReadCoopsSeries(std::string_view answer, std::string_view arrayKey);
inline FQVKTimeSeries ParseCoopsSeries(std::string_view answer, std::string_view arrayKey) {
  return ReadCoopsSeries(answer, arrayKey).Series;
}

// The job's handlers of the tide rows: observed tide and predictions of one station (of.Station),
// water levels on MLLW of one "NOAA-" level gauge (of.Id).
void OnObservedTide(FQVKRightNowFetch& job, const std::string& answer, const FQVKPlanAnswer& of);
void OnPredictedTide(FQVKRightNowFetch& job, const std::string& answer, const FQVKPlanAnswer& of);
void OnNoaaMllw(FQVKRightNowFetch& job, const std::string& answer, const FQVKPlanAnswer& of);

// ----- the scenario page's requests; callbacks run once, on the game thread -----

// The mean observed-minus-predicted level over the `days` (1 to 30) before `end`, and over the
// last 7 days of it; false when there are fewer than 240 observations or nothing to compare.
using FQVKWaterLevelsCallback = std::function<void(
    bool bOk, float meanAnomaly, float meanAnomalyLast7Days, qvk::FDateTime lastObservation)>;
void RequestNoaaWaterLevels(const std::string& station, qvk::FDateTime end, int32_t days,
                            FQVKWaterLevelsCallback callback,
                            std::shared_ptr<qvk::IHttpTransport> transport = nullptr);

// Predictions every `intervalMinutes` for `rangeHours` (1 to 744) from `begin`; empty on failure.
void RequestNoaaPredictions(const std::string& station, qvk::FDateTime begin, int32_t rangeHours,
                            int32_t intervalMinutes,
                            std::function<void(const FQVKTimeSeries&)> callback,
                            std::shared_ptr<qvk::IHttpTransport> transport = nullptr);

// The highest predicted high or low tide within `days` (1 to 365) from `begin`: the first of
// equally high ones.
using FQVKHiLoCallback = std::function<void(bool bFound, qvk::FDateTime time, float level)>;
void RequestNoaaHiLo(const std::string& station, qvk::FDateTime begin, int32_t days,
                     FQVKHiLoCallback callback,
                     std::shared_ptr<qvk::IHttpTransport> transport = nullptr);
