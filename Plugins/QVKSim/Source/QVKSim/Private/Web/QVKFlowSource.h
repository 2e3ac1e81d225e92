#pragma once
// Stream flows and stages: the latest discharge and the discharge series of the job's flow gauges
// from the USGS water data service (OGC API features) and the state water data service (CDEC
// JSON records), and the water levels of its level gauges from CDEC and the water district's
// sensor CSV. The handlers receive the answer text, live or cached, from the job's Fetch.

#include "Web/QVKRightNowFetch.h"

#include "Site/QVKFetchRecords.h"

#include <cstdint>
#include <string>
#include <string_view>

// What a CDEC answer held, by station id (any case); times UTC, strictly ascending, values in
// the sensor's unit.
struct FQVKCdecRecords {
  TQVKTextMap<FQVKTimeSeries> Stations;
  bool bIsArray = false; // the answer is a JSON array
  int32_t Entries = 0;   // its elements
  int32_t Unusable = 0;  // elements without a station, a readable date or a value (other sensors
                         // are not counted)
};

// CDEC's JSON records of one sensor: "stationId", "SENSOR_NUM" or "sensorNumber" (when present,
// it must be the sensor asked), "date" on Pacific standard time and "value" (-9999: no value).
FQVKCdecRecords ReadCdecRecords(std::string_view answer, int32_t sensor);
inline TQVKTextMap<FQVKTimeSeries> ParseCdecRecords(std::string_view answer, int32_t sensor) {
  return ReadCdecRecords(answer, sensor).Stations;
}

// The most features one answer of the USGS flow series holds; a longer window comes in pages.
inline constexpr int32_t UsgsPageLimit = 20000;
// Pages followed for one gauge before the rest is given up with a note.
inline constexpr int32_t UsgsMaxPages = 100;

// The job's handlers of the flow and level rows.
// USGS latest flows of every "USGS-" gauge: LatestFlow and LatestTime of readings at most 48
// hours old.
void ParseUsgsLatest(FQVKRightNowFetch& job, const std::string& answer, const FQVKPlanAnswer& of);
// USGS flows of one gauge (of.Id) over the window; follows the answer's "next" link page by page.
void ParseUsgsContinuous(FQVKRightNowFetch& job, const std::string& answer,
                         const FQVKPlanAnswer& of);
// CDEC flows (sensor 20, cfs) of one "CDEC-" gauge (of.Id, station of.Station).
void OnMeasuredFlows(FQVKRightNowFetch& job, const std::string& answer, const FQVKPlanAnswer& of);
// CDEC stage (sensor 1, feet) of one "CDEC-" level gauge.
void OnCdecStage(FQVKRightNowFetch& job, const std::string& answer, const FQVKPlanAnswer& of);
// The district's sensor CSV (feet, Pacific standard time) of one level gauge (of.Id).
void ParseScvwdSensorCsv(FQVKRightNowFetch& job, const std::string& answer,
                         const FQVKPlanAnswer& of);
