/*
 * Turns scenario settings for soil loss, paving, storm drains, recharge and friction into the
 * site's arrays per compartment and per link. ApplyHydrology runs the steps in an order that
 * matters: the hill mask feeds both the initial loss and the hill routing, the paved share needs
 * the initial-loss array, and the reach file overwrites friction that the general pass has just
 * written. The optional arrays are cleared first, so a feature that is off or lacks usable data
 * leaves its array empty. NodePlan is the exception: it is multiplied in place, so a second call
 * on the same site would scale it again.
 */
#include "Run/QVKRunInputs.h"

#include "Run/QVKRunInputs_Files.h"

#include "Site/QVKProjection.h"

#include "Platform/Tasks/QVKFreshPages.h"
#include "Platform/Tasks/QVKTasks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Upland pixels carry this class (the hill land).
constexpr uint8_t HillPixelClass = 2;

// Halves go up: 12.5 gives 13 and -2.5 gives -2. The value must fit an int32_t, which the caller
// ensures by clamping first.
int32_t RoundToInt(double x) {
  return static_cast<int32_t>(std::floor(x + 0.5));
}

// The 64-bit parameter takes signed file values and unsigned raster values alike: -1 fails the
// lower test, and an unsigned 4294967295 stays large and fails the upper one.
bool IsNode(const FQVKSiteNetwork& site, int64_t n) {
  return n >= 0 && n < site.NumNodes;
}

// A missing or short NodeBC means that the compartment is no boundary.
bool IsBoundary(const FQVKSiteNetwork& site, size_t n) {
  return n < site.NodeBC.size() && site.NodeBC[n] != 0;
}

// Clamp that maps NaN to the low bound, so a broken setting never reaches the kernels.
float ClampSetting(float v, float lo, float hi) {
  // Comparisons with NaN are false, so std::clamp alone would let it through.
  return std::isnan(v) ? lo : std::clamp(v, lo, hi);
}

// Per compartment: does it own at least one hill pixel? Empty when the rasters do not match.
std::vector<uint8_t> HillCompartments(const FQVKSiteNetwork& site) {
  if (site.PixNode.empty() || site.PixNode.size() != site.PixClass.size()) {
    return {};
  }
  std::vector<uint8_t> hill(static_cast<size_t>(std::max(site.NumNodes, 0)), 0);
  for (size_t p = 0; p < site.PixNode.size(); ++p) {
    const uint32_t n = site.PixNode[p];
    if (site.PixClass[p] == HillPixelClass && IsNode(site, n)) {
      hill[n] = 1;
    }
  }
  return hill;
}

void ApplySoilConstants(FQVKSiteNetwork& site, const FQVKScenarioSpec& s) {
  site.SoilQuick = ClampSetting(s.SoilQuick, 0.0f, 1.0f);
  site.SoilSlow = ClampSetting(s.SoilSlow, 0.0f, 1.5f);
  // Any negative value, and NaN too, becomes exactly -1, which keeps "not set" apart from a real
  // 0.
  site.SoilSlowFlat = s.SoilSlowFlat >= 0.0f ? ClampSetting(s.SoilSlowFlat, 0.0f, 1.5f) : -1.0f;
  site.SoilHours = ClampSetting(s.SoilHours, 1.0f, 240.0f);
}

// The first value of 0 or more in the square of `radius` cells around (row, col).
bool NearestSoilValue(const FQVKSoilGridView& soil, int64_t row, int64_t col, int32_t radius,
                      float& out) {
  // Cells are tried from the lowest row and column up, so the first usable one wins, not the
  // closest. The caller tries radius 1 before radius 2 to prefer the inner ring. When nothing is
  // found, `out` keeps its old value.
  for (int64_t r = row - radius; r <= row + radius; ++r) {
    for (int64_t c = col - radius; c <= col + radius; ++c) {
      if (r < 0 || c < 0 || r >= soil.Rows || c >= soil.Cols) {
        continue;
      }
      const float v = soil.Values[static_cast<size_t>(r * soil.Cols + c)];
      if (v >= 0.0f) {
        out = v;
        return true;
      }
    }
  }
  return false;
}

// Builds the loss in metres in three layers, each overriding the one before: one value for the
// whole site, then the soil grid's value, then the hill value. With all three off the array stays
// empty.
void ApplyInitialLoss(FQVKSiteNetwork& site, const FQVKScenarioSpec& s,
                      const FQVKSoilGridView& soil, const std::vector<uint8_t>& hill) {
  const size_t nodes = static_cast<size_t>(std::max(site.NumNodes, 0));
  site.NodeInitLoss.clear();
  // The grid is used only if its value count matches its rows and columns and each compartment has
  // a position; the indexing below relies on both.
  const bool bSoil =
      s.bSoilFromNLDAS && soil.Rows > 0 && soil.Cols > 0 &&
      soil.Values.size() == static_cast<size_t>(soil.Rows) * static_cast<size_t>(soil.Cols) &&
      site.NodeXY.size() == nodes && nodes > 0;
  if (bSoil || s.InitialLossMM > 0.0f) {
    const float loss = (s.InitialLossMM > 0.0f ? s.InitialLossMM : 0.0f) * 0.001f;
    site.NodeInitLoss.assign(nodes, loss);
  }
  if (bSoil) {
    for (size_t i = 0; i < nodes; ++i) {
      if (IsBoundary(site, i)) {
        site.NodeInitLoss[i] = 0.0f;
        continue;
      }
      double lat = 0.0;
      double lon = 0.0;
      Utm10ToLatLon(site.NodeXY[i].X + site.OriginX, site.NodeXY[i].Y + site.OriginY, lat, lon);
      // The grid has 8 cells per degree and its origin is the centre of cell 0, hence the
      // rounding. A point 0.30 degrees north of the origin gives 0.30 * 8 + 0.5 = 2.9, so row 2.
      const double fr = std::floor((lat - soil.OriginLat) * 8.0 + 0.5);
      const double fc = std::floor((lon - soil.OriginLon) * 8.0 + 0.5);
      // Tested as doubles before the cast, because casting NaN or a huge value to an integer is
      // undefined; the negated form catches NaN. A compartment off the grid keeps the site-wide
      // loss.
      if (!(fr >= 0.0 && fc >= 0.0 && fr < soil.Rows && fc < soil.Cols)) {
        continue;
      }
      const int64_t row = static_cast<int64_t>(fr);
      const int64_t col = static_cast<int64_t>(fc);
      float value = soil.Values[static_cast<size_t>(row * soil.Cols + col)];
      // A negative or NaN cell has no data, so the 3 x 3 square and then the 5 x 5 square are
      // searched. If both fail, the site-wide loss stays.
      if (!(value >= 0.0f) && !NearestSoilValue(soil, row, col, 1, value) &&
          !NearestSoilValue(soil, row, col, 2, value)) {
        continue;
      }
      // The loss is the room left in the soil. With SoilFullMM 200, a value of 150 and a scale of
      // 0.5 it is 50 * 0.5 * 0.001 = 0.025 m; soil at or above full loses nothing.
      site.NodeInitLoss[i] = std::max(s.SoilFullMM - value, 0.0f) * s.SoilLossScale * 0.001f;
    }
  }
  // Here 0 is a real setting that removes the loss on hills; only a negative value leaves the
  // earlier layers alone.
  if (s.InitialLossHillsMM >= 0.0f && !hill.empty()) {
    if (site.NodeInitLoss.size() != nodes) {
      // No earlier layer made the array, so compartments off the hills get no loss.
      site.NodeInitLoss.assign(nodes, 0.0f);
    }
    for (size_t i = 0; i < nodes; ++i) {
      if (hill[i] != 0 && !IsBoundary(site, i)) {
        site.NodeInitLoss[i] = s.InitialLossHillsMM * 0.001f;
      }
    }
  }
}

void ApplyPavedShare(FQVKSiteNetwork& site, const FQVKScenarioSpec& s,
                     const FQVKLandCoverArrays& land) {
  const size_t nodes = static_cast<size_t>(std::max(site.NumNodes, 0));
  site.NodeImpervious.clear();
  // The paved share is set only where an initial loss exists, so this must run after
  // ApplyInitialLoss. The negated test also turns the feature off for NaN.
  if (!(s.ImperviousBuiltShare >= 0.0f) || site.NodeInitLoss.size() != nodes ||
      land.BuiltShare.size() != nodes) {
    return;
  }
  const float share = ClampSetting(s.ImperviousBuiltShare, 0.0f, 1.0f);
  site.NodeImpervious.resize(nodes, 0.0f);
  for (size_t i = 0; i < nodes; ++i) {
    // A setting of 0.6 on a compartment with a built share of 0.5 gives 0.3. The outer clamp also
    // turns a NaN built share into 0.
    site.NodeImpervious[i] =
        IsBoundary(site, i) ? 0.0f : ClampSetting(share * land.BuiltShare[i], 0.0f, 1.0f);
  }
}

void ApplyHillRouting(FQVKSiteNetwork& site, const FQVKScenarioSpec& s,
                      const std::vector<uint8_t>& hill) {
  site.HillHours = ClampSetting(s.HillHours, 0.0f, 24.0f);
  site.NodeHill.clear();
  // The mask is handed over only with a delay above 0, so an empty NodeHill means no hill routing.
  if (site.HillHours > 0.0f && !hill.empty()) {
    site.NodeHill.assign(hill.begin(), hill.end());
  }
}

void ApplyStormDrains(FQVKSiteNetwork& site, const FQVKScenarioSpec& s,
                      const std::string& siteFolder, FQVKStormDrainBase& drains) {
  site.NodeDrainCap.clear();
  site.NodeDrainTo.clear();
  drains.DrainedArea.clear();
  drains.BaseCapacity.clear();
  site.bDrainGravity = s.bStormDrainGravity;
  // A storm-drain action needs the drain layout even when the base rate is 0. The arrays are then
  // filled with zero capacities but real areas and outfalls.
  const bool bDrainAction =
      std::any_of(s.Actions.begin(), s.Actions.end(),
                  [](const FQVKFloodAction& a) { return a.Type == EQVKActionType::StormDrains; });
  std::vector<uint8_t> bytes;
  constexpr size_t RecordBytes = 12;
  if (!(s.StormDrainMMH > 0.0f || bDrainAction) ||
      !ReadSiteRecordFile(siteFolder, s.StormDrainFile, RecordBytes, bytes)) {
    return;
  }
  const size_t nodes = static_cast<size_t>(std::max(site.NumNodes, 0));
  site.NodeDrainCap.assign(nodes, 0.0f);
  site.NodeDrainTo.assign(nodes, -1);
  drains.DrainedArea.assign(nodes, 0.0f);
  const float mmh = std::max(s.StormDrainMMH, 0.0f);
  // A record holds the drained compartment, its outfall and an area, 4 bytes each. The loop bound
  // ignores an incomplete record at the end.
  for (size_t off = 0; off + RecordBytes <= bytes.size(); off += RecordBytes) {
    const int32_t drained = ReadInt32LE(bytes.data() + off);
    const int32_t outfall = ReadInt32LE(bytes.data() + off + 4);
    const float area = ReadFloatLE(bytes.data() + off + 8);
    // A negative area is let through on purpose, since its sign is used below. Only zero, infinite
    // and NaN areas are dropped, along with bad or identical compartments.
    if (!IsNode(site, drained) || !IsNode(site, outfall) || drained == outfall || area == 0.0f ||
        !std::isfinite(area)) {
      continue;
    }
    const size_t d = static_cast<size_t>(drained);
    // Each compartment has one drain, so a later record for it replaces the earlier one.
    drains.DrainedArea[d] = area;
    site.NodeDrainTo[d] = outfall;
    // An area of 10000 at 36 mm/h (0.00001 m/s) gives 0.1 m^3/s. The sign then carries the mode:
    // positive only for a gravity drain with a positive area.
    float capacity = area * mmh * MillimetresPerHourToMetresPerSecond;
    if (!s.bStormDrainGravity) {
      capacity = -capacity;
    }
    // Without gravity, a negative area has been negated twice by now and would look like a gravity
    // drain; taking the absolute value first makes it negative in both modes.
    if (area < 0.0f) {
      capacity = -std::abs(capacity);
    }
    site.NodeDrainCap[d] = capacity;
  }
  // A copy of the capacities as loaded, which stays the same if NodeDrainCap is changed later.
  drains.BaseCapacity = site.NodeDrainCap;
}

void ApplyRecharge(FQVKSiteNetwork& site, const FQVKScenarioSpec& s,
                   const std::string& siteFolder) {
  site.NodeRecharge.clear();
  std::vector<uint8_t> bytes;
  constexpr size_t RecordBytes = 8;
  if (!(s.RechargeMMH > 0.0f) ||
      !ReadSiteRecordFile(siteFolder, s.RechargeFile, RecordBytes, bytes)) {
    return;
  }
  site.NodeRecharge.assign(static_cast<size_t>(std::max(site.NumNodes, 0)), 0.0f);
  for (size_t off = 0; off + RecordBytes <= bytes.size(); off += RecordBytes) {
    const int32_t node = ReadInt32LE(bytes.data() + off);
    const float weight = ReadFloatLE(bytes.data() + off + 4);
    // IsNode comes first because the cast in the boundary test needs an index of 0 or more. The
    // weight must be finite and above 0.
    if (!IsNode(site, node) || !(weight > 0.0f) || !std::isfinite(weight) ||
        IsBoundary(site, static_cast<size_t>(node))) {
      continue;
    }
    // The weight scales the rate: 3.6 mm/h (0.000001 m/s) with weight 2 gives 0.000002 m/s. A
    // repeated compartment takes its last record.
    site.NodeRecharge[static_cast<size_t>(node)] =
        s.RechargeMMH * MillimetresPerHourToMetresPerSecond * weight;
  }
}

// Manning's n of one land link with land-cover roughness: creek n on the low strips of the
// channel, land n on the rest, averaged by conveyance.
float LandLinkManning(const FQVKSiteNetwork& site, size_t link, float landN, float creekN,
                      int32_t channelStrips) {
  // The land n is returned as it is when there is no channel, when the land is no rougher than the
  // creek, or when the link has no strip range.
  if (channelStrips < 1 || !(landN > creekN) || link + 1 >= site.LinkPtr.size()) {
    return landN;
  }
  const size_t first = site.LinkPtr[link];
  const size_t last = std::min<size_t>(site.LinkPtr[link + 1], site.Crest.size());
  double sumW = 0.0;
  double sumWOverN = 0.0;
  int32_t creekStrips = 0;
  for (size_t k = first; k < last; ++k) {
    const float h = site.Crest[k];
    // Leaving the loop here relies on the crests of a link being in rising order.
    if (h >= 3.0f) {
      break;
    }
    // The weight is depth to the power 5/3, Manning's conveyance per unit width, for water
    // standing at level 3.
    const double w = std::pow(3.0 - static_cast<double>(h), 5.0 / 3.0);
    float n = landN;
    // A strip counts as creek only while the channel's width is not used up and its crest is below
    // 1.5.
    if (creekStrips < channelStrips && h < 1.5f) {
      n = creekN;
      ++creekStrips;
    }
    sumW += w;
    sumWOverN += w / static_cast<double>(n);
  }
  if (creekStrips == 0 || !(sumWOverN > 0.0)) {
    return landN;
  }
  // For a creek strip at 0 (weight 6.24, n 0.03) and a land strip at 2 (weight 1, n 0.1) this is
  // 7.24 / (208 + 10) = 0.033, close to the creek n because the deep strip carries most of the
  // flow.
  return static_cast<float>(sumW / sumWOverN);
}

void ApplyRoughness(FQVKSiteNetwork& site, const FQVKScenarioSpec& s,
                    const FQVKLandCoverArrays& land) {
  const size_t links = static_cast<size_t>(std::max(site.NumLinks, 0));
  const size_t nodes = static_cast<size_t>(std::max(site.NumNodes, 0));
  // A BayManning of 0 means the site's own value. The lower bounds keep the inverse below finite.
  const float bayN = s.BayManning > 0.0005f ? ClampSetting(s.BayManning, 0.005f, 0.1f)
                                            : std::max(site.Manning, 0.001f);
  const float creekN = ClampSetting(s.LandManning, 0.01f, 0.3f);
  const bool bCover = s.bLandCoverRoughness && land.ManningN.size() == nodes && nodes > 0;
  const int32_t channelStrips =
      RoundToInt(ClampSetting(s.ChannelWidth, 0.0f, 200.0f) / 2.0f); // 2 m a strip, always
  // Left unset: the pass below writes every entry, side by side, which also gives fresh room its
  // pages.
  site.LinkInvN.clear();
  site.LinkInvN.resize(links);
  const float bayInvN = 1.0f / bayN;
  // Whether each compartment is land away from the open edge, read once for each compartment
  // instead of once for each link end.
  constexpr size_t Block = 1 << 15;
  // One byte per compartment, not a vector<bool>, whose packed bits would make neighbouring tasks
  // write to the same memory.
  std::vector<uint8_t> inland(nodes);
  qvk::Tasks::ParallelFor(static_cast<int64_t>((nodes + Block - 1) / Block), [&](int64_t k) {
    const size_t end = std::min(nodes, (static_cast<size_t>(k) + 1) * Block);
    for (size_t n = static_cast<size_t>(k) * Block; n < end; ++n) {
      inland[n] = !(site.GetBottom(n) < 1.0f) && !IsBoundary(site, n) ? 1 : 0;
    }
  });
  const auto linkN = [&](size_t l) {
    // Written before any test, because the resize left the entry unset and the early returns below
    // rely on it holding the bay value.
    site.LinkInvN[l] = bayInvN;
    if (l >= site.LinkA.size() || l >= site.LinkB.size()) {
      return;
    }
    const uint32_t a = site.LinkA[l];
    const uint32_t b = site.LinkB[l];
    if (!IsNode(site, a) || !IsNode(site, b) || inland[a] == 0 || inland[b] == 0) {
      return; // bay links and land links at the open edge use the bay n
    }
    float n = creekN;
    if (bCover) {
      const float ga = land.ManningN[a];
      const float gb = land.ManningN[b];
      // The mean when both ends have a cover value, otherwise the one that exists; with neither,
      // the link falls back to creekN.
      const float g = ga > 0.0f && gb > 0.0f ? 0.5f * (ga + gb) : std::max(ga, gb);
      // LandManning scales the cover values: at 0.06 the factor is 1, and at 0.03 a cover n of 0.1
      // becomes 0.05.
      const float landN = g > 0.0f ? ClampSetting(g * creekN * 16.666668f, 0.01f, 0.3f) : creekN;
      n = LandLinkManning(site, l, landN, creekN, channelStrips);
    }
    site.LinkInvN[l] = 1.0f / n;
  };
  // Each link writes only its own entry; a large site's links go in blocks side by side.
  qvk::Tasks::ParallelFor(static_cast<int64_t>((links + Block - 1) / Block), [&](int64_t k) {
    const size_t end = std::min(links, (static_cast<size_t>(k) + 1) * Block);
    for (size_t l = static_cast<size_t>(k) * Block; l < end; ++l) {
      linkN(l);
    }
  });
}

void ApplyReachRoughness(FQVKSiteNetwork& site, const FQVKScenarioSpec& s,
                         const std::string& siteFolder) {
  // LinkInvN must already be filled by ApplyRoughness: this pass only replaces entries for listed
  // links and leaves the others as they are.
  if (!(s.ReachManning > 0.0005f) || s.ReachManningFile.empty()) {
    return;
  }
  qvk::FJson root;
  if (!ReadSiteJsonFile(siteFolder, s.ReachManningFile, root) || !root.is_object()) {
    return;
  }
  const auto apply = [&](const qvk::FJson& part) {
    if (!part.is_object()) {
      return;
    }
    float n = ClampSetting(s.ReachManning, 0.01f, 0.3f);
    const auto given = part.find("n");
    // A part may bring its own n; a missing, non-numeric or tiny one falls back to the scenario's
    // value.
    if (given != part.end() && given->is_number()) {
      const double v = given->get<double>();
      if (v > 0.0005 && std::isfinite(v)) {
        n = ClampSetting(static_cast<float>(v), 0.01f, 0.3f);
      }
    }
    const auto links = part.find("links");
    if (links == part.end() || !links->is_array()) {
      return;
    }
    for (const qvk::FJson& entry : *links) {
      int64_t link = 0;
      if (JsonLinkIndex(entry, site.NumLinks, link) &&
          static_cast<size_t>(link) < site.LinkInvN.size()) {
        site.LinkInvN[static_cast<size_t>(link)] = 1.0f / n;
      }
    }
  };
  // The file is either one part at the top level or a "parts" array. A link listed in several
  // parts takes the last one.
  const auto parts = root.find("parts");
  if (parts == root.end()) {
    apply(root);
  } else if (parts->is_array()) {
    for (const qvk::FJson& part : *parts) {
      apply(part);
    }
  }
}

} // namespace

void ApplyHydrology(FQVKSiteNetwork& site, const FQVKScenarioSpec& scenario,
                    const std::string& siteFolder, const FQVKLandCoverArrays& land,
                    const FQVKSoilGridView& soil, FQVKStormDrainBase& drains) {
  const size_t nodes = static_cast<size_t>(std::max(site.NumNodes, 0));
  // The factors apply only when both arrays have one entry per compartment; otherwise NodePlan
  // stays unscaled.
  if (scenario.bLandCoverRunoff && nodes > 0 && land.RunoffFactor.size() == nodes &&
      site.NodePlan.size() == nodes) {
    for (size_t i = 0; i < nodes; ++i) {
      site.NodePlan[i] *= land.RunoffFactor[i];
    }
  }
  ApplySoilConstants(site, scenario);
  const std::vector<uint8_t> hill = HillCompartments(site);
  ApplyInitialLoss(site, scenario, soil, hill);
  ApplyPavedShare(site, scenario, land);
  ApplyHillRouting(site, scenario, hill);
  ApplyStormDrains(site, scenario, siteFolder, drains);
  ApplyRecharge(site, scenario, siteFolder);
  ApplyRoughness(site, scenario, land);
  ApplyReachRoughness(site, scenario, siteFolder);
}
