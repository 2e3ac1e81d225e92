#pragma once
// The site actor's four gauge lists (creek, water level, user and rain gauges), the time slots of
// their series, and the builders of the water-level list, of the level ids a run downloads and of
// a run's rain gauges.

#include "Site/QVKSiteNetwork.h"

#include "Platform/Core/QVKDateTime.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

struct FQVKRainStation;
struct FQVKReservoir;

// A world position (centimetres, as the view's world is measured).
struct FQVKVector {
  double X = 0.0;
  double Y = 0.0;
  double Z = 0.0;
  friend bool operator==(const FQVKVector&, const FQVKVector&) = default;
};

// The site actor's MapPointToWorld: the ground-following world point of a map point (x east, y
// north of the map's upper-left corner, m) raised by `lift` m. Every builder that fills a world
// position takes it; an empty function gives (x, y, lift) as they are.
using FQVKMapPointToWorld = std::function<FQVKVector(float x, float y, float lift)>;
FQVKVector MapToWorldOrPlain(const FQVKMapPointToWorld& mapPointToWorld, double x, double y,
                             float lift);

// Seconds of simulated time per gauge slot.
inline constexpr float GaugeSlotSeconds = 600.0f;
// A water-level or depth slot without a value; readers take -9998 or less as missing.
inline constexpr float NoGaugeValue = -9999.0f;
inline bool IsMissingGaugeValue(float v) {
  return !(v > -9998.0f);
}
// CeilToInt(tEnd / 600) + 1 slots; at least 1.
int32_t GaugeSlotCount(float tEnd);

struct FQVKCreekGauge {
  std::string Name;
  FQVKVector Location;
  FQVKVector MarkerLocation;
  bool bMarkerMoved = false;
  float Flow = 0.0f;         // m^3/s
  float PeakFlow = 0.0f;     // m^3/s
  float PeakTime = 0.0f;     // s
  std::vector<float> Recent; // one sample per 600 s, at most 288
  int32_t RecentDropped = 0;
  std::string Id;
  double Lat = 0.0;
  double Lon = 0.0;
  int32_t Node = -1;
  std::vector<float> Measured; // m^3/s per slot, -1 without a reading
  float MeasuredPeak = 0.0f;
  bool bFedIn = false;
  bool bSiteGauge = false;
  float FloodFlow = -1.0f; // m^3/s, -1 unknown
  // The gauge's own place in map metres, kept so that its section can be cut again for the
  // half width of each run.
  double MapX = 0.0;
  double MapY = 0.0;

  // The measured flow at simulated time t (s), negative when there is none.
  float ValueAt(float t) const;
};

struct FQVKTideGauge {
  std::string Name;
  std::string Id; // key of its measured series in a run record
  std::string Source = "NOAA";
  std::vector<std::string> Ids; // catalogue ids under which its measurements are fetched
  bool bRelative = false;
  std::string Reservoir;
  float DatumToNavd88 = 0.0f;
  bool bHasDatum = false;
  double Lat = 0.0;
  double Lon = 0.0;
  int32_t Node = -1;
  std::vector<float> Simulated; // m NAVD88 per slot
  std::vector<float> Measured;  // m per slot
};

struct FQVKUserGauge {
  std::string Name;
  double Lat = 0.0;
  double Lon = 0.0;
  int32_t Number = 0; // never repeats while the program runs
  int32_t Pixel = -1;
  int32_t Node = -1;
  int32_t Node2 = -1;
  float Ground = 0.0f;
  float Bottom = 0.0f;
  FQVKVector Location;
  FQVKVector SnapLocation;
  bool bMoved = false;
  float SnapDistance = 0.0f;
  std::vector<float> Depth;       // m per slot, -9999 none
  std::vector<float> GroundDepth; // m per slot, -9999 none
};

struct FQVKRainGauge {
  std::string Name;
  std::string Id;
  int32_t Kind = 0; // 1 state data service, 2 water district, 0 other
  double Lat = 0.0;
  double Lon = 0.0;
  FQVKVector Location;
  bool bOnMap = false;
  int32_t Node = -1;
  bool bHourly = false;
  bool bUsed = false;
  std::vector<float> Rate; // mm/h per slot, -1 without a reading
  float RecordTotal = 0.0f;
  std::vector<float> Total; // mm at the start of each slot, -1 unknown
};

// The three comparison tide stations, in this order.
struct FQVKBuiltInTideStation {
  const char* Id;
  const char* Name;
  double Lat;
  double Lon;
};
std::span<const FQVKBuiltInTideStation> BuiltInTideStations();

// Map pixel of a latitude/longitude; false when it is off the map (or not a usable number).
bool MapPixelOfLatLon(const FQVKSiteNetwork& site, double lat, double lon, int32_t& column,
                      int32_t& row);
// 0 <= n < NumNodes and NodeBC[n] = 0.
bool IsUsableCompartment(const FQVKSiteNetwork& site, int64_t n);

// Rebuilds `out` from the built-in tide stations and the catalogues "scvwd_gauges.json" and
// "bay_gauges.json" in the program's Data folder. Without a site the list is only emptied.
void BuildGaugeList(const FQVKSiteNetwork* site, std::span<const FQVKReservoir> reservoirs,
                    std::vector<FQVKTideGauge>& out);

// The ids of the level gauges whose measured levels a run starting at `startUtc` downloads.
std::vector<std::string> GaugeFetchList(qvk::FDateTime startUtc);

// Rebuilds `out` from a finished fetch's rain stations. `usedIds` lists the stations that the
// rain distribution used (null: all of them); `windowStart` is the fetch window's start (UTC).
void BuildRainGauges(const FQVKSiteNetwork* site, std::span<const FQVKRainStation> stations,
                     qvk::FDateTime windowStart, const std::vector<std::string>* usedIds,
                     const FQVKMapPointToWorld& mapPointToWorld, std::vector<FQVKRainGauge>& out);
