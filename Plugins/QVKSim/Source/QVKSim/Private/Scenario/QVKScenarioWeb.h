#pragma once
// What the Create Scenario page asks of the web data: NOAA's high and low tides, water levels and
// tide predictions, and a past-records fetch of its own for the preview. The window hands the page
// an implementation over the web layer's requests and fetch job (the web layer cannot include a
// window layer's header, so the adapter lives on the window side); tests hand it a fake. Every callback runs on the game thread, at most once, and never
// before the call that made the request has returned.

#include "Site/QVKFetchRecords.h"

#include "Platform/Core/QVKDateTime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One request in flight. Cancelling it means its callback never runs; a request that has already
// answered ignores it.
class IQVKWebRequest {
public:
  virtual ~IQVKWebRequest() = default;
  virtual void Cancel() = 0;
};

// A past-records fetch for the preview: the measured creek flow at the gauges of the site, and
// the rain gauges inside the site's box when asked for.
struct FQVKRecordsRequest {
  std::string SiteFolder; // the loaded site's folder on disk, whose "gauges.json" names the gauges
  qvk::FDateTime WindowStartUtc;
  float Hours = 0.f;
  // What the fetch job asks for besides the rain: the preview draws measured flows only.
  bool bLatestFlows = false;
  bool bObservedTides = true;
  bool bMeasuredFlows = true;
  bool bRainRecords = false; // with the box below
  double MinLat = 0.0, MaxLat = 0.0, MinLon = 0.0, MaxLon = 0.0;
};

struct FQVKRecordsAnswer {
  std::vector<FQVKSiteGauge> Gauges;         // each with its measured flow, m^3/s
  std::vector<FQVKRainStation> RainStations; // Total negative when unknown
};

class IQVKScenarioWeb {
public:
  virtual ~IQVKScenarioWeb() = default;
  using FHiLoDone = std::function<void(bool bOk, qvk::FDateTime tideTimeUtc, float heightM)>;
  using FSeriesDone = std::function<void(const FQVKTimeSeries& series)>;
  using FWaterLevelsDone = std::function<void(bool bOk, float anomaly30, float anomaly7,
                                              qvk::FDateTime lastObservedUtc)>;
  using FRecordsDone = std::function<void(const FQVKRecordsAnswer& answer)>;

  // The highest of the station's predicted high and low tides (NAVD88, m) over `days` from
  // `beginUtc`; false with zeros when none came.
  virtual std::shared_ptr<IQVKWebRequest> RequestNoaaHiLo(const std::string& station,
                                                          qvk::FDateTime beginUtc, int32_t days,
                                                          FHiLoDone done) = 0;
  // Predicted levels (NAVD88, m) every `intervalMinutes` over `rangeHours` from `beginUtc`; an
  // empty series when none came.
  virtual std::shared_ptr<IQVKWebRequest>
  RequestNoaaPredictions(const std::string& station, qvk::FDateTime beginUtc, int32_t rangeHours,
                         int32_t intervalMinutes, FSeriesDone done) = 0;
  // Observed minus predicted level over the `days` before `endUtc`, and over its last 7 days.
  virtual std::shared_ptr<IQVKWebRequest> RequestNoaaWaterLevels(const std::string& station,
                                                                 qvk::FDateTime endUtc,
                                                                 int32_t days,
                                                                 FWaterLevelsDone done) = 0;
  virtual std::shared_ptr<IQVKWebRequest> StartRecordsFetch(const FQVKRecordsRequest& request,
                                                            FRecordsDone done) = 0;
};
