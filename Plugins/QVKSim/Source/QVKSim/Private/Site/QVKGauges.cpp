/*
 * Builds the site's water-level and rain gauge lists and the list of level ids to download.
 * BuildGaugeList ties each level gauge to one compartment: built-in stations take the one under
 * their own pixel, while catalogue gauges search a reservoir or the surroundings, and a gauge
 * without a compartment is left out. BuildRainGauges keeps every station, on the map or not, and
 * resamples its records into slots. All series are sized by GaugeSlotCount, so equal indices mean
 * equal times. The catalogues are read from disk on each call, and no state is kept between calls.
 */
#include "Site/QVKGauges.h"

#include "Site/QVKFetchRecords.h"
#include "Site/QVKGaugePlacement.h"
#include "Site/QVKProjection.h"
#include "Site/QVKSiteExtras.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Json/QVKJsonConverter.h"
#include "Platform/Json/QVKJsonFields.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

using qvk::FJson;

constexpr std::array<FQVKBuiltInTideStation, 3> TideStations = {{
    {"9414863", "Richmond", 37.9283, -122.4},
    {"9414750", "Alameda", 37.771954, -122.30026},
    {"9414523", "Redwood City", 37.506813, -122.21191},
}};

// Largest slot count a series gets: ten years of slots, far beyond any run, so that a broken run
// length cannot ask for gigabytes.
constexpr int32_t MaxGaugeSlots = 3653 * 144 + 1;

// True guarantees that `root` is an object holding a "gauges" array, which is why callers index
// root["gauges"] without further checks. The elements are unchecked, so each caller tests them
// itself.
bool ReadCatalogue(const char* name, FJson& root) {
  std::string text;
  if (!qvk::ReadTextFile(qvk::JoinPath(qvk::Paths::DataDir(), name), text)) {
    return false;
  }
  if (!qvk::ParseJson(text, root) || !root.is_object()) {
    return false;
  }
  const auto gauges = root.find("gauges");
  return gauges != root.end() && gauges->is_array();
}

// Catalogue ids as text; whole numbers are accepted in the place of strings.
std::vector<std::string> IdsOf(const FJson& entry) {
  std::vector<std::string> ids;
  const auto it = entry.find("ids");
  if (it == entry.end() || !it->is_array()) {
    return ids;
  }
  // Order is kept because the first id has a special role: it forms the gauge's Id and is the one
  // fetched for early runs. Values of other types are skipped.
  for (const FJson& id : *it) {
    if (id.is_string()) {
      ids.push_back(id.get<std::string>());
    } else if (id.is_number_integer()) {
      ids.push_back(qvk::DumpJson(id, false));
    }
  }
  return ids;
}

// An empty `part` matches every text, so callers must rule it out first.
bool ContainsIgnoreCase(std::string_view text, std::string_view part) {
  return qvk::ToLower(text).find(qvk::ToLower(part)) != std::string::npos;
}

float Bottom(const FQVKSiteNetwork& site, int32_t n) {
  return site.GetBottom(static_cast<size_t>(n));
}

// To be checked before Bottom is called: `n` must be a node, and its first level must lie inside
// NodeLev. With 40 levels, compartment 3 needs more than 120 entries. The factors are widened
// before multiplying so that a large site cannot overflow 32 bits.
bool HasBottom(const FQVKSiteNetwork& site, int32_t n) {
  return n >= 0 && n < site.NumNodes && site.NumLevels > 0 &&
         static_cast<size_t>(n) * static_cast<size_t>(site.NumLevels) < site.NodeLev.size();
}

// Searches the nodes of every reservoir whose name contains `part` and returns the one with the
// lowest bottom, or -1 if there is none. On a tie the first one found stays.
int32_t ReservoirCompartment(const FQVKSiteNetwork& site, std::span<const FQVKReservoir> reservoirs,
                             const std::string& part) {
  int32_t best = -1;
  float bestBottom = 0.0f;
  for (const FQVKReservoir& r : reservoirs) {
    if (!ContainsIgnoreCase(r.Name, part)) {
      continue;
    }
    for (const int32_t n : r.Nodes) {
      if (!HasBottom(site, n)) {
        continue;
      }
      const float bottom = Bottom(site, n);
      if (best < 0 || bottom < bestBottom) {
        best = n;
        bestBottom = bottom;
      }
    }
  }
  return best;
}

// The lowest usable compartment of land (class 2 or more) in the square around a point.
int32_t SquareCompartment(const FQVKSiteNetwork& site, double lat, double lon) {
  if (!HasPixelRaster(site)) {
    return -1;
  }
  double easting = 0.0;
  double northing = 0.0;
  LatLonToUtm10(lat, lon, easting, northing);
  int64_t column = 0;
  int64_t row = 0;
  if (!PixelOfUtm(site, easting, northing, column, row)) {
    return -1;
  }
  // At least 100 m in each direction, rounded up to whole pixels: 30 m pixels give r = 4, a square
  // of 9 by 9. Pixels larger than 100 m still give r = 1, so the neighbours are searched too.
  const int64_t r = std::max<int64_t>(1, CeilToInt(100.0 / site.PixelSize));
  const bool bSecond = site.PixNode2.size() == site.PixNode.size();
  const bool bClasses = HasClassRaster(site);
  // The second raster is used only when it has an entry for every pixel, since both are indexed by
  // the same p.
  const std::vector<uint32_t>& raster = bSecond ? site.PixNode2 : site.PixNode;
  int32_t best = -1;
  float bestZ = 0.0f;
  const int64_t w = site.PixW;
  // Both ends are clamped to the raster, so p stays in range when the square hangs over the map's
  // edge.
  for (int64_t y = std::max<int64_t>(0, row - r); y <= std::min<int64_t>(row + r, site.PixH - 1);
       ++y) {
    for (int64_t x = std::max<int64_t>(0, column - r);
         x <= std::min<int64_t>(column + r, site.PixW - 1); ++x) {
      const size_t p = static_cast<size_t>(y * w + x);
      // Without a class raster no pixel is ruled out by class.
      if (bClasses && site.PixClass[p] < 2) {
        continue;
      }
      const uint32_t n = raster[p];
      if (!IsUsableCompartment(site, n)) {
        continue;
      }
      // The pixel's own height PixZ decides here, not the compartment's bottom as in
      // ReservoirCompartment.
      if (best < 0 || site.PixZ[p] < bestZ) {
        best = static_cast<int32_t>(n);
        bestZ = site.PixZ[p];
      }
    }
  }
  return best;
}

void AddDistrictGauges(const FQVKSiteNetwork& site, std::span<const FQVKReservoir> reservoirs,
                       int32_t slots, std::vector<FQVKTideGauge>& out) {
  FJson root;
  if (!ReadCatalogue("scvwd_gauges.json", root)) {
    return;
  }
  for (const FJson& entry : root["gauges"]) {
    if (!entry.is_object()) {
      continue;
    }
    FQVKTideGauge g;
    g.Name = qvk::JsonText(entry, "name");
    g.Lat = qvk::JsonNumberOr(entry, "lat", 0.0);
    g.Lon = qvk::JsonNumberOr(entry, "lon", 0.0);
    g.Source = "SCVWD";
    g.bRelative = true;
    g.Ids = IdsOf(entry);
    // Ids.front() below needs at least one id.
    if (g.Ids.empty()) {
      continue;
    }
    // The prefix belongs to the Id only; Ids and GaugeFetchList carry the catalogue ids without
    // it.
    g.Id = "SCVWD-" + g.Ids.front();
    const std::string reservoir = qvk::JsonText(entry, "reservoir");
    if (!reservoir.empty()) {
      g.Reservoir = reservoir;
      // A datum is read only for reservoir gauges. If it is absent, not a number or not finite,
      // bHasDatum stays false, which tells an unknown datum from a real offset of 0.
      const auto datum = entry.find("datum_to_navd88_m");
      if (datum != entry.end() && datum->is_number() && std::isfinite(datum->get<double>())) {
        g.DatumToNavd88 = static_cast<float>(datum->get<double>());
        g.bHasDatum = true;
      }
      // A reservoir gauge is not placed by its coordinates when no compartment matches; it is
      // dropped below.
      g.Node = ReservoirCompartment(site, reservoirs, reservoir);
    } else {
      g.Node = SquareCompartment(site, g.Lat, g.Lon);
    }
    if (g.Node >= 0) {
      g.Simulated.assign(static_cast<size_t>(slots), NoGaugeValue);
      g.Measured.assign(static_cast<size_t>(slots), NoGaugeValue);
      out.push_back(std::move(g));
    }
  }
}

// Shared by AddBayLevelGauges and GaugeFetchList, so that the gauges listed and the ids downloaded
// follow the same test.
bool IsBayLevelEntry(const FJson& entry) {
  return entry.is_object() && qvk::JsonHasText(entry, "source") &&
         qvk::JsonHasText(entry, "kind") &&
         qvk::EqualsIgnoreCase(qvk::JsonText(entry, "kind"), "level") &&
         !qvk::JsonText(entry, "id").empty();
}

void AddBayLevelGauges(const FQVKSiteNetwork& site, int32_t slots,
                       std::vector<FQVKTideGauge>& out) {
  FJson root;
  if (!ReadCatalogue("bay_gauges.json", root)) {
    return;
  }
  for (const FJson& entry : root["gauges"]) {
    if (!IsBayLevelEntry(entry)) {
      continue;
    }
    FQVKTideGauge g;
    g.Name = qvk::JsonText(entry, "name");
    g.Lat = qvk::JsonNumberOr(entry, "lat", 0.0);
    g.Lon = qvk::JsonNumberOr(entry, "lon", 0.0);
    g.Source = qvk::JsonText(entry, "source");
    g.bRelative = true;
    // GaugeFetchList joins source and id in the same way; change both together, or the fetched ids
    // no longer match this gauge.
    g.Id = g.Source + "-" + qvk::JsonText(entry, "id");
    g.Ids = {g.Id};
    double easting = 0.0;
    double northing = 0.0;
    LatLonToUtm10(g.Lat, g.Lon, easting, northing);
    g.Node = FindLowestCompartment(&site, easting, northing, 100.0);
    if (g.Node >= 0) {
      g.Simulated.assign(static_cast<size_t>(slots), NoGaugeValue);
      g.Measured.assign(static_cast<size_t>(slots), NoGaugeValue);
      out.push_back(std::move(g));
    }
  }
}

bool ContainsId(const std::vector<std::string>& ids, std::string_view id) {
  return std::any_of(ids.begin(), ids.end(),
                     [&](const std::string& s) { return qvk::EqualsIgnoreCase(s, id); });
}

// Searches a lower-case copy but erases from the original, so the remaining text keeps its case.
// The search goes on from the cut, so a match formed by the joined ends stays: removing "ab" from
// "aabb" leaves "ab". `what` must not be empty, or the loop would never advance.
std::string RemoveIgnoreCase(std::string text, std::string_view what) {
  for (size_t at = qvk::ToLower(text).find(qvk::ToLower(what)); at != std::string::npos;
       at = qvk::ToLower(text).find(qvk::ToLower(what), at)) {
    text.erase(at, what.size());
  }
  return text;
}

int64_t Ticks(double seconds) {
  return static_cast<int64_t>(std::llround(seconds * qvk::FDateTime::TicksPerSecond));
}

// Each slot takes the value of the hour that contains its midpoint. A record's time is the end of
// its hour, and the end itself is excluded: slot 6 has its midpoint at 3900 s and so takes the
// record that ends at 7200 s. If records overlap, the first in the list wins. Slots that no record
// covers keep -1.
void FillHourlyRates(const FQVKRainStation& station, qvk::FDateTime windowStart, int32_t slots,
                     FQVKRainGauge& g) {
  const size_t records = std::min(station.Hourly.Times.size(), station.Hourly.Values.size());
  const int64_t hour = Ticks(3600.0);
  g.Rate.assign(static_cast<size_t>(slots), -1.0f);
  for (int32_t i = 0; i < slots; ++i) {
    const int64_t t = windowStart.Ticks + Ticks(i * 600.0 + 300.0);
    for (size_t k = 0; k < records; ++k) {
      const int64_t end = station.Hourly.Times[k];
      if (end - hour <= t && t < end) {
        g.Rate[static_cast<size_t>(i)] = station.Hourly.Values[k];
        break;
      }
    }
  }
  g.Total.assign(static_cast<size_t>(slots), 0.0f);
  // Sums the slots before i, since a total holds for the start of its slot. A slot is a sixth of
  // an hour, so 3 mm/h adds 0.5 mm, and six such slots make 3 mm. Slots without a reading add
  // nothing, so the total never falls.
  for (int32_t i = 1; i < slots; ++i) {
    const float rate = g.Rate[static_cast<size_t>(i - 1)];
    g.Total[static_cast<size_t>(i)] =
        g.Total[static_cast<size_t>(i - 1)] + (rate > 0.0f ? rate : 0.0f) / 6.0f;
  }
}

// Turns amounts per period into a running total that is known only at the slots where a record
// ends; the slots between stay -1. Needs at least one slot, which GaugeSlotCount ensures.
void FillAccumulatedTotals(const FQVKRainStation& station, qvk::FDateTime windowStart,
                           int32_t slots, FQVKRainGauge& g) {
  const size_t records = std::min(station.Daily.Times.size(), station.Daily.Values.size());
  std::vector<std::pair<int64_t, float>> sorted;
  sorted.reserve(records);
  for (size_t k = 0; k < records; ++k) {
    sorted.emplace_back(station.Daily.Times[k], station.Daily.Values[k]);
  }
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  g.Total.assign(static_cast<size_t>(slots), -1.0f);
  g.Total[0] = 0.0f;
  double sum = 0.0;
  for (const auto& [time, amount] : sorted) {
    // Amounts that ended by the window's start fell before it and are not counted.
    if (time <= windowStart.Ticks) {
      continue;
    }
    sum += amount;
    // Rounds to the nearest slot: a record 86400 s after the start lands in slot 144, one at 900 s
    // in slot 2. If two records share a slot, the later sum replaces the earlier and includes it.
    // The range is tested while the slot is still a double, before the cast to an index.
    const double slot =
        std::floor(static_cast<double>(time - windowStart.Ticks) / Ticks(600.0) + 0.5);
    if (slot < slots) {
      g.Total[static_cast<size_t>(slot)] = static_cast<float>(sum);
    }
  }
}

} // namespace

FQVKVector MapToWorldOrPlain(const FQVKMapPointToWorld& mapPointToWorld, double x, double y,
                             float lift) {
  if (mapPointToWorld) {
    return mapPointToWorld(static_cast<float>(x), static_cast<float>(y), lift);
  }
  return FQVKVector{x, y, lift};
}

// The negated test also sends NaN to the single slot. One slot is added for the end of the run:
// 3600 s gives 7 slots, 3601 s gives 8. The cap is applied in double, so a huge length cannot
// overflow the integer.
int32_t GaugeSlotCount(float tEnd) {
  if (!(tEnd > 0.0f)) {
    return 1;
  }
  const double slots = std::ceil(static_cast<double>(tEnd) / GaugeSlotSeconds) + 1.0;
  return static_cast<int32_t>(std::min(slots, static_cast<double>(MaxGaugeSlots)));
}

std::span<const FQVKBuiltInTideStation> BuiltInTideStations() {
  return TideStations;
}

// The 64-bit parameter takes the rasters' unsigned values unchanged: 4294967295 stays a large
// number and fails the range test instead of turning into -1.
bool IsUsableCompartment(const FQVKSiteNetwork& site, int64_t n) {
  return n >= 0 && n < site.NumNodes && static_cast<size_t>(n) < site.NodeBC.size() &&
         site.NodeBC[static_cast<size_t>(n)] == 0;
}

// `column` and `row` are written only on success, and then they are valid indices into the pixel
// rasters.
bool MapPixelOfLatLon(const FQVKSiteNetwork& site, double lat, double lon, int32_t& column,
                      int32_t& row) {
  if (!HasPixelRaster(site)) {
    return false;
  }
  double easting = 0.0;
  double northing = 0.0;
  LatLonToUtm10(lat, lon, easting, northing);
  int64_t c = 0;
  int64_t r = 0;
  if (!PixelOfUtm(site, easting, northing, c, r) || c < 0 || c >= site.PixW || r < 0 ||
      r >= site.PixH) {
    return false;
  }
  column = static_cast<int32_t>(c);
  row = static_cast<int32_t>(r);
  return true;
}

void BuildGaugeList(const FQVKSiteNetwork* site, std::span<const FQVKReservoir> reservoirs,
                    std::vector<FQVKTideGauge>& out) {
  out.clear();
  if (!site) {
    return;
  }
  const int32_t slots = GaugeSlotCount(site->TEnd);
  for (const FQVKBuiltInTideStation& station : TideStations) {
    int32_t column = 0;
    int32_t row = 0;
    if (!MapPixelOfLatLon(*site, station.Lat, station.Lon, column, row)) {
      continue;
    }
    // Only the station's own pixel is looked at; unlike the catalogue gauges, a built-in station
    // has no search around it.
    const uint32_t n = site->PixNode[static_cast<size_t>(row) * static_cast<size_t>(site->PixW) +
                                     static_cast<size_t>(column)];
    if (!IsUsableCompartment(*site, n)) {
      continue;
    }
    FQVKTideGauge g;
    g.Name = station.Name;
    g.Id = station.Id;
    g.Lat = station.Lat;
    g.Lon = station.Lon;
    g.Node = static_cast<int32_t>(n);
    g.Simulated.assign(static_cast<size_t>(slots), NoGaugeValue);
    g.Measured.assign(static_cast<size_t>(slots), NoGaugeValue);
    out.push_back(std::move(g));
  }
  AddDistrictGauges(*site, reservoirs, slots, out);
  AddBayLevelGauges(*site, slots, out);
}

std::vector<std::string> GaugeFetchList(qvk::FDateTime startUtc) {
  std::vector<std::string> ids;
  FJson district;
  if (!ReadCatalogue("scvwd_gauges.json", district)) {
    return ids;
  }
  // Runs starting in 2020 or later ask for all ids of an entry, earlier ones only for the first.
  // With ids 10 and 11, a 2019 run fetches just 10.
  const bool bAllIds = startUtc >= qvk::FDateTime(2020, 1, 1);
  for (const FJson& entry : district["gauges"]) {
    if (!entry.is_object()) {
      continue;
    }
    const std::vector<std::string> entryIds = IdsOf(entry);
    for (size_t k = 0; k < entryIds.size() && (k == 0 || bAllIds); ++k) {
      if (!ContainsId(ids, entryIds[k])) {
        ids.push_back(entryIds[k]);
      }
    }
  }
  FJson bay;
  if (ReadCatalogue("bay_gauges.json", bay)) {
    for (const FJson& entry : bay["gauges"]) {
      if (!IsBayLevelEntry(entry)) {
        continue;
      }
      const std::string id = qvk::JsonText(entry, "source") + "-" + qvk::JsonText(entry, "id");
      if (!ContainsId(ids, id)) {
        ids.push_back(id);
      }
    }
  }
  return ids;
}

void BuildRainGauges(const FQVKSiteNetwork* site, std::span<const FQVKRainStation> stations,
                     qvk::FDateTime windowStart, const std::vector<std::string>* usedIds,
                     const FQVKMapPointToWorld& mapPointToWorld, std::vector<FQVKRainGauge>& out) {
  out.clear();
  if (!site) {
    return;
  }
  const int32_t slots = GaugeSlotCount(site->TEnd);
  for (const FQVKRainStation& station : stations) {
    FQVKRainGauge g;
    g.Id = station.Id;
    const bool bCdec = qvk::StartsWith(qvk::ToLower(station.Id), "cdec-");
    const bool bDistrict = qvk::StartsWith(qvk::ToLower(station.Id), "scvwd-");
    if (bCdec || bDistrict) {
      g.Kind = bCdec ? 1 : 2;
      // Drops the first word of the name, so "ABC Oak Hill" becomes "Oak Hill"; a name without a
      // blank is kept whole.
      const size_t blank = station.Name.find(' ');
      g.Name = blank == std::string::npos ? station.Name : station.Name.substr(blank + 1);
    } else {
      g.Name = RemoveIgnoreCase(station.Name, ", CA US");
    }
    g.Lat = station.Lat;
    g.Lon = station.Lon;
    g.bHourly = station.bHourly;
    g.bUsed = !usedIds || ContainsId(*usedIds, station.Id);
    g.RecordTotal = station.Total;
    int32_t column = 0;
    int32_t row = 0;
    if (MapPixelOfLatLon(*site, station.Lat, station.Lon, column, row)) {
      const uint32_t n = site->PixNode[static_cast<size_t>(row) * static_cast<size_t>(site->PixW) +
                                       static_cast<size_t>(column)];
      // max() keeps a negative node count from becoming a huge unsigned limit. NodeBC is not
      // consulted, so a rain gauge may sit on a compartment that a level gauge would refuse.
      if (n < static_cast<uint32_t>(std::max(site->NumNodes, 0))) {
        double easting = 0.0;
        double northing = 0.0;
        LatLonToUtm10(station.Lat, station.Lon, easting, northing);
        g.Node = static_cast<int32_t>(n);
        g.bOnMap = true;
        g.Location = MapToWorldOrPlain(mapPointToWorld, easting - site->OriginX,
                                       northing - site->OriginY, 0.0f);
      }
    }
    // Hourly stations get both Rate and Total. Others get only Total, and a station without daily
    // records keeps both series empty, so readers must check the sizes.
    if (station.bHourly) {
      FillHourlyRates(station, windowStart, slots, g);
    } else if (!station.Daily.Times.empty() && !station.Daily.Values.empty()) {
      FillAccumulatedTotals(station, windowStart, slots, g);
    }
    out.push_back(std::move(g));
  }
}
