#pragma once
// The records of a fetch job of live and historical inputs: sampled series, tide station series,
// the job's gauge lists and rain stations, and the reading of a series at a time. Plain records
// of the site: its gauge file and extras hold them, and the web layer fills them in.

#include "Platform/Core/QVKDateTime.h"
#include "Platform/Core/QVKText.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One sampled series: times as date-time ticks (UTC), ascending, and one value per time.
struct FQVKTimeSeries {
  std::vector<int64_t> Times;
  std::vector<float> Values;
};

// The fetched data of one tide station.
struct FQVKStationSeries {
  std::string Id;
  FQVKTimeSeries Measured;  // observed water level, m NAVD88
  FQVKTimeSeries Predicted; // predicted tide, m NAVD88
  float Anomaly = 0.0f;     // mean observed minus predicted over the last hour, m
  float RiverShare = 0.0f;  // the rivers' share of the level, m
};

// One reservoir storage reading: the reading's date at 00:00 and the storage as reported.
struct FQVKReservoirReading {
  qvk::FDateTime Time;
  float Value = 0.0f;
};

// One flow gauge of a job: a site inflow gauge or a catalogue flow gauge.
struct FQVKSiteGauge {
  std::string Id; // with its source prefix, "USGS-" or "CDEC-"
  std::string Name;
  int32_t Node = -1;          // compartment that receives the creek's flow
  float RecessionDays = 7.0f; // decay time of the latest flow after the warm-up, never below 0.5
  float LatestFlow = -1.0f;   // m^3/s, -1 none
  qvk::FDateTime LatestTime;
  double X = 0.0; // UTM zone 10 easting, m
  double Y = 0.0; // UTM zone 10 northing, m
  FQVKTimeSeries Measured;
  bool bInflow = true; // from the site's own gauge file
  double Lat = 0.0;
  double Lon = 0.0;
};

// A rain gauge of the state water data service in the gauge catalogue.
struct FQVKCdecRainGauge {
  std::string Id; // without prefix
  std::string Name;
  double Lat = 0.0;
  double Lon = 0.0;
  int32_t Sensor = 2;
  std::string Duration = "H";
};

// A rain gauge of the water district in the gauge catalogue.
struct FQVKScvwdRainGauge {
  std::string Id;
  std::string Name;
  double Lat = 0.0;
  double Lon = 0.0;
  bool bDeep = false; // its record reaches far enough back for long windows
};

// One rain gauge with records, or one forecast grid point.
struct FQVKRainStation {
  std::string Id;
  std::string Name;
  double Lat = 0.0;
  double Lon = 0.0;
  bool bHourly = false;
  FQVKTimeSeries Hourly; // mm per hour, each time the end of its hour
  float Total = 0.0f;    // mm
  int32_t DailyCount = 0;
  FQVKTimeSeries Daily; // mm since the previous record
};

// A map with text keys that compare without regard to case, in insertion order (the order in
// which the job later walks it).
template <class V> class TQVKTextMap {
public:
  using FEntry = std::pair<std::string, V>;

  const V* Find(std::string_view key) const {
    for (const FEntry& e : Entries) {
      if (qvk::EqualsIgnoreCase(e.first, key)) {
        return &e.second;
      }
    }
    return nullptr;
  }
  V* Find(std::string_view key) {
    return const_cast<V*>(static_cast<const TQVKTextMap&>(*this).Find(key));
  }
  bool Contains(std::string_view key) const { return Find(key) != nullptr; }
  // A key already present keeps its place and takes the new value.
  void Set(std::string key, V value) {
    if (V* existing = Find(key)) {
      *existing = std::move(value);
    } else {
      Entries.emplace_back(std::move(key), std::move(value));
    }
  }
  void Clear() { Entries.clear(); }
  bool IsEmpty() const { return Entries.empty(); }
  size_t Num() const { return Entries.size(); }
  auto begin() const { return Entries.begin(); }
  auto end() const { return Entries.end(); }
  // Values may change in place; keys may not (iterate with a structured binding of `auto&`).
  auto begin() { return Entries.begin(); }
  auto end() { return Entries.end(); }

private:
  std::vector<FEntry> Entries;
};

// The series' value at `time`: linear between the samples around it, the first value before the
// series and the last after it, 0 for an empty series. Only as many samples as both arrays hold
// are read.
float SampleSeries(const FQVKTimeSeries& series, qvk::FDateTime time);
