#pragma once
// Everything a site brings besides its network: levee sets, reservoirs, the land classes of the
// pixels with their border lines, land cover per compartment, creek gauges with their sections
// and flood flows, place names and roads. Every piece is optional: a missing or unreadable file
// leaves its piece empty and never stops the site. Lines are kept in map metres; drawing them is
// the view's.

#include "Site/QVKFetchRecords.h"
#include "Site/QVKGauges.h"
#include "Site/QVKSiteNetwork.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct FQVKUserGaugeList;

// A polyline in map metres (x east, y north of the map's upper-left corner).
using FQVKPolyline = std::vector<FQVKVec2f>;

// One straight line in map metres.
struct FQVKMapSegment {
  FQVKVec2f A;
  FQVKVec2f B;
  friend bool operator==(const FQVKMapSegment&, const FQVKMapSegment&) = default;
};

struct FQVKLinearColor {
  float R = 0.0f;
  float G = 0.0f;
  float B = 0.0f;
  float A = 1.0f;
};

// How the view draws the lines: colours and heights above the ground (m).
inline constexpr FQVKLinearColor LeveeLineColor{1.0f, 0.45f, 0.1f, 1.0f};
inline constexpr FQVKLinearColor DetailLimitLineColor{0.2f, 1.0f, 0.85f, 1.0f};
inline constexpr FQVKLinearColor WatershedLineColor{0.85f, 0.45f, 1.0f, 1.0f};
inline constexpr float BorderLineLift = 4.0f;
inline constexpr std::array<FQVKLinearColor, 3> RoadLineColors{
    {{0.72f, 0.45f, 1.0f, 1.0f}, {0.95f, 0.95f, 0.92f, 1.0f}, {0.62f, 0.62f, 0.60f, 1.0f}}};
inline constexpr std::array<float, 3> RoadLineLift{8.0f, 6.0f, 5.0f};

struct FQVKLeveeSet {
  std::vector<int32_t> Links; // the links that the set raises
  std::vector<FQVKPolyline> Lines;
};

struct FQVKReservoir {
  std::string Name;
  std::string Cnrfc;        // its row name in the forecast centre's reservoir bulletin
  float CapacityKaf = 0.0f; // thousand acre-feet
  float StorageKaf = -1.0f; // thousand acre-feet, -1 unknown
  std::vector<int32_t> Nodes;
  std::vector<float> Levels;  // m, ascending
  std::vector<float> Volumes; // m^3, one per level
};

struct FQVKPlace {
  std::string Name;
  FQVKVector Location;
  int32_t Class = 0; // 0 to 4: 0 shows from any height, higher classes only from closer
  int32_t Weight = 0;
};

inline constexpr int32_t NumRoadClasses = 3;

// The site actor's members that the extras fill.
struct FQVKSiteExtras {
  std::vector<FQVKLeveeSet> LeveeSets;
  float LeveeCrest = 0.0f; // m
  std::vector<FQVKReservoir> Reservoirs;
  std::string ReservoirsAsOf;
  std::vector<FQVKMapSegment> DetailLimitLines;
  std::vector<FQVKMapSegment> WatershedLines;
  std::vector<float> LandManningN;
  std::vector<float> LandRunoffFactor;
  std::vector<float> LandBuiltShare;
  std::vector<FQVKCreekGauge> CreekGauges;
  std::vector<FQVKPlace> Places;
  // The roads of each class; bHasRoads once the road file has been opened, so that the view
  // keeps its three road layers.
  std::array<std::vector<FQVKMapSegment>, NumRoadClasses> RoadClassLines;
  bool bHasRoads = false;
  // Whole sentences on files that are there but could not be used (or only in part), naming the
  // file and the problem. A missing file is no problem: every piece is optional.
  std::vector<std::string> Problems;
};

// What LoadSiteExtras works on and what it calls out to.
struct FQVKSiteExtrasContext {
  FQVKSiteNetwork& Site;
  FQVKSiteExtras& Extras;
  FQVKUserGaugeList* UserGauges = nullptr; // null: the user's gauges are not loaded
  std::string SiteFolder;                  // resolved
  float GaugeHalfWidth = 300.0f;           // the held scenario's
  FQVKMapPointToWorld MapPointToWorld;
  // The spillway corrections of the corrections file (run control's ApplySpillways).
  std::function<void(FQVKSiteNetwork&, std::vector<FQVKReservoir>&, const std::string&)>
      ApplySpillways;
  // Asks the reservoir bulletin once the reservoirs are read (the site actor answers it with
  // ApplyReservoirBulletin through a weak reference to itself).
  std::function<void()> RequestReservoirBulletin;
};

// Everything, in a fixed order: levees, reservoirs (and the bulletin request), spillways, pixel
// classes, land cover, creek gauges, flood flows, user gauges, places, roads. Empties Problems
// first; each step adds its own.
void LoadSiteExtras(const FQVKSiteExtrasContext& context);

void LoadLevees(const FQVKSiteNetwork& site, const std::string& siteFolder, FQVKSiteExtras& extras);
void LoadReservoirs(const FQVKSiteNetwork& site, const std::string& siteFolder,
                    FQVKSiteExtras& extras);
// PixClass of the site and the border lines of the land classes.
void BuildPixelClasses(FQVKSiteNetwork& site, const std::string& siteFolder,
                       FQVKSiteExtras& extras);
// Land cover from Data/landcover_worldcover_2021.json and its class raster.
void LoadLandCover(const FQVKSiteNetwork& site, FQVKSiteExtras& extras);
// The creek gauges of the site gauge list with their markers, and their sections.
void LoadCreekGauges(FQVKSiteNetwork& site, const std::string& siteFolder, float gaugeHalfWidth,
                     const FQVKMapPointToWorld& mapPointToWorld, FQVKSiteExtras& extras);
// Cuts every creek gauge's section again with `gaugeHalfWidth` (clamped to 100..3000 m) and
// rebuilds GaugeNodes, GaugeLinkPtr, GaugeLinks and GaugeSigns. Run preparation calls it with the
// run's own scenario before the solver is initialised.
void BuildCreekGaugeSections(FQVKSiteNetwork& site, const std::vector<FQVKCreekGauge>& gauges,
                             float gaugeHalfWidth);
// Flood flows of Data/flood_stages.json.
void LoadFloodFlows(std::vector<FQVKCreekGauge>& gauges,
                    std::vector<std::string>* problems = nullptr);
void LoadPlaces(const std::string& siteFolder, const FQVKMapPointToWorld& mapPointToWorld,
                FQVKSiteExtras& extras);
void LoadRoads(const std::string& siteFolder, FQVKSiteExtras& extras);

// The bulletin's answer: each reservoir with a Cnrfc name that the bulletin lists takes its
// storage; a non-empty as-of text replaces `asOf`. Nothing happens when the bulletin read no row.
void ApplyReservoirBulletin(std::vector<FQVKReservoir>& reservoirs, std::string& asOf, bool bAny,
                            const TQVKTextMap<float>& storage, const std::string& bulletinAsOf);

// The class of a road kind of map_roads.bin.
int32_t RoadClassOfKind(uint8_t kind);
