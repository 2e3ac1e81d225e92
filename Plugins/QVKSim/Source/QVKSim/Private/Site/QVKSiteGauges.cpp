/*
 * Builds a site's gauge lists from two JSON files, the site's own gauges.json and the shared
 * bay_gauges.json in the data folder. ReadSiteGauges parses the site's file before it touches the
 * list, then empties the list and passes it to one reader after another. The site's inflow gauges
 * must go in before the catalogue, whose flow gauges are checked against the ids already present.
 * Entries of the wrong shape are skipped silently, while a site or flow gauge without a position
 * leaves a sentence in the log.
 */
#include "Site/QVKSiteGauges.h"

#include "Site/QVKProjection.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Json/QVKJsonConverter.h"
#include "Platform/Json/QVKJsonFields.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using qvk::FJson;

// A number truncated toward zero, or `fallback` when it is missing or does not fit an int32.
int32_t TruncatedInt(const FJson& object, const char* key, int32_t fallback) {
  double v = 0.0;
  if (!qvk::JsonNumberField(object, key, v)) {
    return fallback;
  }
  v = std::trunc(v);
  // The range is tested on the double, since converting one that does not fit an int32 is
  // undefined. Truncation comes first, so 2147483647.6 is kept as 2147483647 while 2147483648
  // gives the fallback.
  if (v < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
      v > static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return fallback;
  }
  return static_cast<int32_t>(v);
}

// Latitude and longitude when both are given and lie on the globe.
bool ReadLatLon(const FJson& object, double& lat, double& lon) {
  double a = 0.0;
  double b = 0.0;
  const bool bHasLat = qvk::JsonNumberField(object, "lat", a);
  const bool bHasLon = qvk::JsonNumberField(object, "lon", b);
  // Both outputs are set whatever the result: a missing coordinate becomes 0 and one off the globe
  // is passed on as read. The return value alone tells whether they form a position.
  lat = bHasLat ? a : 0.0;
  lon = bHasLon ? b : 0.0;
  return bHasLat && bHasLon && std::fabs(a) <= 90.0 && std::fabs(b) <= 180.0;
}

std::string GaugeLabel(const std::string& id, const std::string& name) {
  return id.empty() ? name : id;
}

bool ReadJsonObject(const std::string& path, FJson& out) {
  std::string text;
  if (!qvk::ReadTextFile(path, text)) {
    return false;
  }
  return qvk::ParseJson(text, out) && out.is_object();
}

void ReadSiteInflowGauges(const FJson& root, FQVKSiteGaugeList& list) {
  const auto gauges = root.find("gauges");
  // A site file without a "gauges" array is no error; the site then has just the catalogue's
  // gauges.
  if (gauges == root.end() || !gauges->is_array()) {
    return;
  }
  for (const FJson& entry : *gauges) {
    if (!entry.is_object()) {
      continue;
    }
    FQVKSiteGauge g;
    g.Id = qvk::JsonText(entry, "id");
    g.Name = qvk::JsonText(entry, "name");
    // Without a compartment the gauge feeds nothing; compartment 0 would be a real one.
    g.Node = TruncatedInt(entry, "node", -1);
    double days = 0.0;
    // The floor applies to given values only: 0.2 or -3 becomes 0.5, while a missing value becomes
    // 7.
    g.RecessionDays = qvk::JsonNumberField(entry, "recession_days", days)
                          ? std::max(static_cast<float>(days), 0.5f)
                          : 7.0f;
    double x = 0.0;
    double y = 0.0;
    // One of the two alone counts as no position, and the entry then depends on its latitude and
    // longitude.
    const bool bHasXY = qvk::JsonNumberField(entry, "x", x) && qvk::JsonNumberField(entry, "y", y);
    const bool bHasLatLon = ReadLatLon(entry, g.Lat, g.Lon);
    // When both kinds of position are given, each is kept as read and neither is recomputed from
    // the other.
    if (bHasXY) {
      g.X = x;
      g.Y = y;
      if (!bHasLatLon) {
        Utm10ToLatLon(x, y, g.Lat, g.Lon);
      }
    } else if (bHasLatLon) {
      LatLonToUtm10(g.Lat, g.Lon, g.X, g.Y);
    } else {
      list.Log.push_back(qvk::Printf("The gauge \"%s\" in gauges.json has no position (\"x\" and "
                                     "\"y\", or \"lat\" and \"lon\"), so it was left out.",
                                     GaugeLabel(g.Id, g.Name).c_str()));
      continue;
    }
    list.SiteGauges.push_back(std::move(g));
  }
}

void ReadCatalogue(FQVKSiteGaugeList& list) {
  FJson root;
  if (!ReadJsonObject(qvk::JoinPath(qvk::Paths::DataDir(), "bay_gauges.json"), root)) {
    return;
  }
  const auto gauges = root.find("gauges");
  if (gauges == root.end() || !gauges->is_array()) {
    return;
  }
  for (const FJson& entry : *gauges) {
    if (!entry.is_object() || !qvk::JsonHasText(entry, "source") ||
        !qvk::JsonHasText(entry, "kind")) {
      continue;
    }
    const std::string source = qvk::JsonText(entry, "source");
    const std::string kind = qvk::JsonText(entry, "kind");
    const bool bRain = qvk::EqualsIgnoreCase(kind, "rain");
    if (bRain && qvk::EqualsIgnoreCase(source, "CDEC")) {
      FQVKCdecRainGauge g;
      g.Id = qvk::JsonText(entry, "id");
      g.Name = qvk::JsonText(entry, "name");
      ReadLatLon(entry, g.Lat, g.Lon);
      g.Sensor = TruncatedInt(entry, "sensor", 2);
      if (qvk::JsonHasText(entry, "dur")) {
        g.Duration = qvk::JsonText(entry, "dur");
      }
      list.CdecRainGauges.push_back(std::move(g));
    } else if (bRain && qvk::EqualsIgnoreCase(source, "SCVWD")) {
      FQVKScvwdRainGauge g;
      g.Id = qvk::JsonText(entry, "id");
      g.Name = qvk::JsonText(entry, "name");
      ReadLatLon(entry, g.Lat, g.Lon);
      const auto deep = entry.find("deep");
      // Only a JSON true counts; a 1 or the text "true" leaves the flag false. The type is tested
      // before the value is taken as a bool.
      g.bDeep = deep != entry.end() && deep->is_boolean() && deep->get<bool>();
      list.ScvwdRainGauges.push_back(std::move(g));
    } else if (qvk::EqualsIgnoreCase(kind, "flow") &&
               (qvk::EqualsIgnoreCase(source, "USGS") || qvk::EqualsIgnoreCase(source, "CDEC"))) {
      const std::string id = qvk::JsonText(entry, "id");
      // The list holds the site's gauges and the catalogue entries added so far. A site's own
      // entry therefore wins over the catalogue's, and the first of two catalogue entries with the
      // same id wins.
      if (FindGauge(list.SiteGauges, id)) {
        continue;
      }
      FQVKSiteGauge g;
      g.Id = id;
      g.Name = qvk::JsonText(entry, "name");
      g.bInflow = false;
      if (!ReadLatLon(entry, g.Lat, g.Lon)) {
        list.Log.push_back(qvk::Printf("The flow gauge \"%s\" in bay_gauges.json has no position "
                                       "(\"lat\" and \"lon\"), so it was left out.",
                                       GaugeLabel(g.Id, g.Name).c_str()));
        continue;
      }
      LatLonToUtm10(g.Lat, g.Lon, g.X, g.Y);
      list.SiteGauges.push_back(std::move(g));
    }
  }
}

void ReadTideStations(const FJson& root, FQVKSiteGaugeList& list) {
  const auto stations = root.find("tide_stations");
  if (stations == root.end() || !stations->is_array()) {
    return;
  }
  for (const FJson& entry : *stations) {
    if (entry.is_object() && qvk::JsonHasText(entry, "boundary") &&
        qvk::JsonHasText(entry, "station")) {
      list.TideStationOfBoundary.Set(qvk::JsonText(entry, "boundary"),
                                     qvk::JsonText(entry, "station"));
    }
  }
}

} // namespace

bool ReadSiteGauges(const std::string& siteFolder, FQVKSiteGaugeList& list, std::string& error) {
  std::string text;
  if (!qvk::ReadTextFile(qvk::JoinPath(siteFolder, "gauges.json"), text)) {
    error = "This site has no gauges.json, so it has no Right Now scenario";
    return false;
  }
  FJson root;
  if (!qvk::ParseJson(text, root) || !root.is_object()) {
    error = "gauges.json is not valid JSON";
    return false;
  }
  // Nothing is cleared until both failure returns are past, which keeps the caller's list intact
  // on failure.
  list.SiteGauges.clear();
  list.CdecRainGauges.clear();
  list.ScvwdRainGauges.clear();
  list.Log.clear();
  ReadSiteInflowGauges(root, list);
  ReadCatalogue(list);
  list.TideStationOfBoundary.Clear();
  ReadTideStations(root, list);
  return true;
}

// The result points into the vector, so adding gauges afterwards can leave it dangling.
const FQVKSiteGauge* FindGauge(const std::vector<FQVKSiteGauge>& gauges, std::string_view id) {
  for (const FQVKSiteGauge& g : gauges) {
    if (qvk::EqualsIgnoreCase(g.Id, id)) {
      return &g;
    }
  }
  return nullptr;
}
