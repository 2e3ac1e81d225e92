/*
 * Works out the water surface at which reservoirs start and writes it to the site's NodeEta0.
 * ReservoirStartLevels turns a stored amount, or a gauge reading where one applies, into a volume
 * in the reservoir's level and volume table, then into a level, and raises the reservoir's
 * compartments to it. Reservoirs are matched by name throughout, ignoring case and accepting a
 * part of the name, which also serves the station lookup.
 */
#include "Run/QVKRunInputs.h"

#include "Platform/Core/QVKText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <utility>

namespace {

// Searched from the top and the first match wins, so the order matters for a name that contains
// two of these parts.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> ReservoirStations{{
    {"Anderson", "LRA"},
    {"Coyote", "CYC"},
    {"Calaveras", "CVE"},
    {"Del Valle", "DLV"},
    {"San Pablo", "SPB"},
    {"Upper San Leandro", "USL"},
    {"Chabot", "CHB"},
    {"Briones", "BIO"},
    {"Hennessey", "HNN"},
    {"Crystal Springs", "CRY"},
    {"San Andreas", "SNN"},
    {"Calero", "CRO"},
    {"Guadalupe", "GDR"},
    {"Lexington", "LNG"},
    {"Stevens Creek", "SEC"},
}};

// An empty part is found in every text, so callers must keep empty names out.
bool ContainsIgnoreCase(std::string_view text, std::string_view part) {
  return qvk::ToLower(text).find(qvk::ToLower(part)) != std::string::npos;
}

// Volume at level `level` in the reservoir's table (rows from the second on); 0 when no row
// reaches it.
double VolumeAtTableLevel(const FQVKReservoir& r, float level) {
  // Interpolates between the two rows around the level: with levels 100 and 110 and volumes 1000
  // and 3000, level 104 gives 1800. A level below the first row gives the first volume. The
  // smallest step avoids dividing by 0 on equal rows.
  const size_t rows = std::min(r.Levels.size(), r.Volumes.size());
  for (size_t i = 1; i < rows; ++i) {
    if (r.Levels[i] >= level) {
      const double step = std::max(static_cast<double>(r.Levels[i] - r.Levels[i - 1]), 0.001);
      const double f = std::clamp((level - r.Levels[i - 1]) / step, 0.0, 1.0);
      return r.Volumes[i - 1] + (r.Volumes[i] - r.Volumes[i - 1]) * f;
    }
  }
  return 0.0;
}

// Level that holds `volume` in the reservoir's table; the first level when no row holds it.
float LevelAtTableVolume(const FQVKReservoir& r, double volume) {
  // The inverse of VolumeAtTableLevel: in the same table, a volume of 2500 gives f = 0.75 and
  // level 107.5.
  const size_t rows = std::min(r.Levels.size(), r.Volumes.size());
  for (size_t i = 1; i < rows; ++i) {
    if (r.Volumes[i] >= volume) {
      const double step = std::max(static_cast<double>(r.Volumes[i] - r.Volumes[i - 1]), 1.0);
      const double f = std::clamp((volume - r.Volumes[i - 1]) / step, 0.0, 1.0);
      return static_cast<float>(r.Levels[i - 1] + (r.Levels[i] - r.Levels[i - 1]) * f);
    }
  }
  return r.Levels.empty() ? 0.0f : r.Levels.front();
}

// The first water-level gauge with a datum that names this reservoir and has a first reading.
const FQVKTideGauge* ReservoirLevelGauge(const FQVKReservoir& r,
                                         std::span<const FQVKTideGauge> gauges) {
  for (const FQVKTideGauge& g : gauges) {
    // The gauge holds the shorter name, which is looked for in the reservoir's. A first reading of
    // -9998 or less counts as missing.
    if (g.bHasDatum && !g.Reservoir.empty() && ContainsIgnoreCase(r.Name, g.Reservoir) &&
        !g.Measured.empty() && g.Measured.front() > -9998.0f) {
      return &g;
    }
  }
  return nullptr;
}

} // namespace

// Gives an empty string when no part matches.
std::string ReservoirStationId(const std::string& reservoirName) {
  for (const auto& [part, id] : ReservoirStations) {
    if (ContainsIgnoreCase(reservoirName, part)) {
      return std::string(id);
    }
  }
  return {};
}

std::vector<std::string> FullReservoirNames(const std::string& fullReservoirs) {
  std::vector<std::string> names;
  for (const std::string& part : qvk::Split(fullReservoirs, ',')) {
    std::string name = qvk::Trim(part);
    // " Anderson, ,Coyote" gives two names. A blank one must go, since it would match every
    // reservoir and fill them all.
    if (!name.empty()) {
      names.push_back(std::move(name));
    }
  }
  return names;
}

void ReservoirStartLevels(FQVKSiteNetwork& site, const FQVKScenarioSpec& scenario,
                          std::span<const FQVKReservoir> reservoirs,
                          const TQVKTextMap<float>& reservoirStorage, bool bReservoirStorageApplied,
                          std::span<const FQVKTideGauge> levelGauges) {
  const std::vector<std::string> fullNames = FullReservoirNames(scenario.FullReservoirs);
  if (reservoirs.empty() || site.NumNodes <= 0 ||
      !(scenario.bReservoirsAtStorage || scenario.bAndersonFull || !fullNames.empty())) {
    return;
  }
  const size_t nodes = static_cast<size_t>(site.NumNodes);
  if (site.NodeEta0.size() != nodes) {
    // -9999 marks a compartment without a start level; it is so low that the maximum taken below
    // replaces it.
    site.NodeEta0.assign(nodes, -9999.0f);
  }
  for (const FQVKReservoir& r : reservoirs) {
    const bool bFull =
        (scenario.bAndersonFull && ContainsIgnoreCase(r.Name, "Anderson")) ||
        std::any_of(fullNames.begin(), fullNames.end(),
                    [&](const std::string& name) { return ContainsIgnoreCase(r.Name, name); });
    if (!bFull && !scenario.bReservoirsAtStorage) {
      continue;
    }
    const float* fetched = reservoirStorage.Find(r.Name);
    // Once fetched storage is in use, a reservoir without a fetched figure is left alone unless it
    // is to be full.
    if (bReservoirStorageApplied && fetched == nullptr && !bFull) {
      continue;
    }
    if (r.Levels.empty() || r.Volumes.empty()) {
      continue;
    }
    // The amount held, by priority: full, fetched (at most the capacity), the reservoir's own
    // figure, and last 35 % of capacity.
    double held = 0.0;
    if (bFull) {
      held = r.CapacityKaf;
    } else if (fetched != nullptr) {
      held = std::min(*fetched, r.CapacityKaf);
    } else if (r.StorageKaf >= 0.0f) {
      held = r.StorageKaf;
    } else {
      held = 0.35 * r.CapacityKaf;
    }
    // Capacity is matched to the table's last row and the shortfall is taken off: with capacity 90
    // and 60 held, the volume is the last one less 30 * CubicMetresPerKaf.
    double volume = static_cast<double>(r.Volumes.back()) -
                    std::max(static_cast<double>(r.CapacityKaf) - held, 0.0) * CubicMetresPerKaf;
    // A measured level beats the storage figure, but not for a reservoir that is to be full. It is
    // moved to the site's datum and capped at the last level, as the table lookup gives 0 above
    // that.
    if (bReservoirStorageApplied && !bFull) {
      if (const FQVKTideGauge* gauge = ReservoirLevelGauge(r, levelGauges)) {
        const float level =
            std::min(gauge->Measured.front() + gauge->DatumToNavd88, r.Levels.back());
        volume = VolumeAtTableLevel(r, level);
      }
    }
    if (!(volume > 0.0)) {
      continue; // the reservoir starts at the surface the terrain shows
    }
    const float start = LevelAtTableVolume(r, volume);
    for (const int32_t n : r.Nodes) {
      if (n < 0 || n >= site.NumNodes) {
        continue;
      }
      // NodeLev holds NumLevels values for each compartment in turn. Only a compartment whose
      // first value lies below the start level gets water.
      const size_t first = static_cast<size_t>(n) * static_cast<size_t>(site.NumLevels);
      if (site.NumLevels < 1 || first >= site.NodeLev.size() || !(site.NodeLev[first] < start)) {
        continue;
      }
      float& eta = site.NodeEta0[static_cast<size_t>(n)];
      // Only ever raises: a higher level already set stays, and a compartment listed by two
      // reservoirs takes the higher one.
      eta = std::max(start, eta);
    }
  }
}
