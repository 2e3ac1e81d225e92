#pragma once
// The comparison of a saved run with what was measured during its time window: what the
// comparison carries from its request to the answer, the seam through which the measurements are
// fetched, and the chart entries, report lines and header built from the answer.

#include "Run/QVKHistory.h"
#include "Run/QVKRunState.h"

#include "Site/QVKFetchRecords.h"
#include "Site/QVKSiteNetwork.h"

#include "Platform/Core/QVKDateTime.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One chart of the comparison page.
struct FQVKCompareSeries {
  std::string Title;
  std::string Unit; // "m" for water levels, "mm" for rain, "m³/s" for creek flows
  std::string Note; // summary text under the chart
  std::vector<float> Hours;
  std::vector<float> Simulated;
  std::vector<float> Measured; // -9999 where nothing was measured
};

// A reported flood on the map: what the report says and the map pixels it covers.
struct FQVKReportedFlood {
  std::string Name;
  std::string What;
  std::string Source;
  std::vector<int32_t> Pixels; // row-major pixel indices
};

// What a comparison's download asks for: the measured water levels of the three stations, the
// measured flows of the site's creek gauges and the hourly rain of the map, over the run's window.
struct FQVKCompareRequest {
  std::string SitePath; // the folder whose gauge files name the creek gauges
  qvk::FDateTime Start; // UTC
  float Hours = 0.0f;
  std::vector<std::string> TideStationIds;
  // The map's box in degrees; without a loaded map the rain is not asked for.
  bool bHasBox = false;
  double MinLat = 0.0;
  double MaxLat = 0.0;
  double MinLon = 0.0;
  double MaxLon = 0.0;
};

// What the download brings back. Series that could not be fetched are missing or empty.
struct FQVKCompareMeasurements {
  std::vector<FQVKStationSeries> TideStations;
  std::vector<FQVKSiteGauge> SiteGauges;
  std::vector<FQVKRainStation> RainStations;

  // The measured series of a station (ids compared without regard to case) when it holds at
  // least two samples; null otherwise.
  const FQVKTimeSeries* FindMeasuredSeries(const std::string& stationId) const;
};

// The download of a comparison's measurements: the web layer's fetch job behind it. `done` runs
// on the game thread, once, with what could be fetched.
class IQVKCompareFetchService {
public:
  virtual ~IQVKCompareFetchService() = default;
  virtual void Start(const FQVKCompareRequest& request,
                     std::function<void(FQVKCompareMeasurements)> done) = 0;
};

// What the comparison carries from its request to the answer.
struct FQVKCompareJob {
  std::shared_ptr<FQVKHistory> History; // the run's recording, read-only
  FQVKRunState State;                   // the run's inputs (its forcing and observed rain)
  std::vector<std::string> GaugeNames;  // the run's recorded creek gauges, by column
  std::array<int32_t, 3> StationNodes{-1, -1, -1}; // of the three tide stations; -1 none
  std::vector<FQVKReportedFlood> Floods;
  int64_t RunStartTicks = 0;
  int64_t NowTicks = 0;        // when the comparison was asked for (UTC)
  int64_t PlannedEndTicks = 0; // the run's start plus its planned length
  std::string Title;           // the page's title
  bool bSameLand = false;      // the run's land is the land loaded
};

// The comparison page's contents.
struct FQVKCompareResult {
  std::string Title;
  std::string Note;
  std::vector<FQVKCompareSeries> Charts; // water levels, then rain, then creek flows
  std::vector<std::string> Reports;
};

// The chart entries, report lines and header of a comparison from what was measured. `site` is
// the loaded land (null without one); levels are read only on the run's own land.
FQVKCompareResult BuildCompareEntries(const FQVKCompareJob& job,
                                      const FQVKCompareMeasurements& measured,
                                      const FQVKSiteNetwork* site);

// The reported floods of "flood_reports.json" (the text `json`) that lie on the map and overlap
// the run's window [runStart, runStart + recordedSeconds]. Anything damaged is left out.
std::vector<FQVKReportedFlood> ReadReportedFloods(const std::string& json,
                                                  const FQVKSiteNetwork& site,
                                                  int64_t runStartTicks, float recordedSeconds);
