/*
 * Rewrites link crest profiles and storm-drain capacities in the shared network and keeps the
 * earlier profiles in maps owned by the caller, so that a change can be undone. Raised levees,
 * deepened channels and timed actions each have a map of their own. ApplyLevees and DeepenChannels
 * first put back what their own map holds, then save and change the profiles again.
 * ApplyFloodAction undoes nothing, so successive actions build on each other until
 * UndoTimedChanges or UndoCrestChanges runs.
 */
#include "Run/QVKRunInputs.h"

#include "Run/QVKRunInputs_Files.h"

#include "Site/QVKProjection.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>

namespace {

// LinkMidpoint and the radius tests index NodeXY without checking its size, so this must hold
// before either is used.
bool HasPositionPerCompartment(const FQVKSiteNetwork& site) {
  return site.NumNodes > 0 && site.NodeXY.size() == static_cast<size_t>(site.NumNodes);
}

bool IsNode(const FQVKSiteNetwork& site, int64_t n) {
  return n >= 0 && n < site.NumNodes;
}

// The midpoint of a link between two valid compartments; false otherwise.
bool LinkMidpoint(const FQVKSiteNetwork& site, size_t link, float& x, float& y) {
  // LinkA and LinkB are checked separately because either may be shorter than NumLinks.
  if (link >= site.LinkA.size() || link >= site.LinkB.size()) {
    return false;
  }
  const int64_t a = site.LinkA[link];
  const int64_t b = site.LinkB[link];
  if (!IsNode(site, a) || !IsNode(site, b)) {
    return false;
  }
  x = 0.5f * (site.NodeXY[static_cast<size_t>(a)].X + site.NodeXY[static_cast<size_t>(b)].X);
  y = 0.5f * (site.NodeXY[static_cast<size_t>(a)].Y + site.NodeXY[static_cast<size_t>(b)].Y);
  return true;
}

// A latitude/longitude in map metres.
void ToMapMetres(const FQVKSiteNetwork& site, double lat, double lon, double& x, double& y) {
  // The result is relative to the site's origin, as NodeXY is, so the two can be subtracted
  // directly.
  double easting = 0.0;
  double northing = 0.0;
  LatLonToUtm10(lat, lon, easting, northing);
  x = easting - site.OriginX;
  y = northing - site.OriginY;
}

// Halves go up: 2.5 gives 3 and -2.5 gives -2. The value must fit an int32_t, which the caller
// ensures.
int32_t RoundToInt(double x) {
  return static_cast<int32_t>(std::floor(x + 0.5));
}

} // namespace

bool RestoreCrestProfiles(FQVKSiteNetwork& site, FQVKCrestProfiles& profiles) {
  // Taken before the loop, because the profiles are moved out and the map is emptied afterwards.
  const bool bAny = !profiles.empty();
  for (auto& [link, heights] : profiles) {
    site.SetLinkCrests(link, std::move(heights));
  }
  profiles.clear();
  return bAny;
}

bool UndoCrestChanges(FQVKSiteNetwork& site, FQVKCrestProfiles& actionSavedCrests,
                      FQVKCrestProfiles& deepenedLinks, FQVKCrestProfiles& savedCrestProfiles) {
  bool bAny = RestoreCrestProfiles(site, actionSavedCrests);
  // The call stands left of the || so that it runs even when bAny is already true; the other way
  // round, short-circuiting would skip the restore.
  bAny = RestoreCrestProfiles(site, deepenedLinks) || bAny;
  bAny = RestoreCrestProfiles(site, savedCrestProfiles) || bAny;
  return bAny;
}

int32_t LeveeSetShown(EQVKLevees levees) {
  switch (levees) {
  case EQVKLevees::Built2025:
    return 0;
  case EQVKLevees::FullPhase1:
    return 1;
  default:
    return -1;
  }
}

int32_t ApplyLevees(FQVKSiteNetwork& site, EQVKLevees levees, std::span<const FQVKLeveeSet> sets,
                    float leveeCrest, FQVKCrestProfiles& savedCrestProfiles) {
  // Comes before the choice is looked at, so that changing to AsSurveyed also takes back the
  // previous raise.
  RestoreCrestProfiles(site, savedCrestProfiles);
  const int32_t shown = LeveeSetShown(levees);
  if (shown < 0 || static_cast<size_t>(shown) >= sets.size()) {
    return shown;
  }
  for (const int32_t link : sets[static_cast<size_t>(shown)].Links) {
    std::vector<float> heights = site.GetLinkCrests(link);
    // A link listed twice keeps the profile from before the raise, so the raise can be undone.
    if (heights.empty() || savedCrestProfiles.contains(link)) {
      continue;
    }
    savedCrestProfiles.emplace(link, heights);
    for (float& h : heights) {
      // Only raises: with leveeCrest 5, a crest of 4 becomes 5 and one of 6 stays.
      h = std::max(h, leveeCrest);
    }
    site.SetLinkCrests(link, std::move(heights));
  }
  return shown;
}

void DeepenChannels(FQVKSiteNetwork& site, const FQVKScenarioSpec& scenario,
                    const std::string& siteFolder, FQVKCrestProfiles& deepenedLinks) {
  RestoreCrestProfiles(site, deepenedLinks);
  const float depth =
      std::isfinite(scenario.ChannelDeepen) ? std::clamp(scenario.ChannelDeepen, 0.0f, 6.0f) : 0.0f;
  // By now the earlier deepening is undone, so a depth of 0 leaves the channels as they were
  // before it.
  if (!(depth > 0.0f)) {
    return;
  }
  const std::string name =
      scenario.ChannelDeepenFile.empty() ? "channel_links.json" : scenario.ChannelDeepenFile;
  qvk::FJson root;
  if (!ReadSiteJsonFile(siteFolder, name, root) || !root.is_object()) {
    return;
  }
  const auto links = root.find("links");
  if (links == root.end() || !links->is_array()) {
    return;
  }
  const float width = scenario.ChannelWidth > 0.5f ? scenario.ChannelWidth : 40.0f;
  // Number of strips to dig, at least one: a width of 40 over strips of 15 gives 2.67, so 3. The
  // cap of 1.0e6 keeps the conversion to int32_t in range.
  const int32_t strips = site.StripWidth > 0.0f
                             ? std::max(1, RoundToInt(std::min(width / site.StripWidth, 1.0e6f)))
                             : 1;
  for (const qvk::FJson& entry : *links) {
    int64_t link = 0;
    // A link listed twice is deepened once; a second pass would lower it by twice the depth.
    if (!JsonLinkIndex(entry, site.NumLinks, link) ||
        deepenedLinks.contains(static_cast<int32_t>(link))) {
      continue;
    }
    std::vector<float> heights = site.GetLinkCrests(static_cast<int32_t>(link));
    if (heights.empty()) {
      continue;
    }
    deepenedLinks.emplace(static_cast<int32_t>(link), heights);
    // A copy from before the digging, so the 1.5 limit below is measured from the original first
    // crest.
    const float lowest = heights.front();
    const size_t count = std::min(heights.size(), static_cast<size_t>(strips));
    // Stops at the first strip 1.5 or more above the first one, which keeps banks standing. With
    // crests -2, -1, 0, depth 1 and three strips the result is -3, -2, 0.
    for (size_t i = 0; i < count && heights[i] - lowest < 1.5f; ++i) {
      heights[i] -= depth;
    }
    site.SetLinkCrests(static_cast<int32_t>(link), std::move(heights));
  }
}

float FloodActionClockTime(const FQVKFloodAction& action, float warmupHours) {
  // Added and scaled in double, then rounded to float once: hour 2.5 after a warm-up of 24 hours
  // is 95400 s.
  return static_cast<float>((static_cast<double>(action.Hour) + warmupHours) * 3600.0);
}

void SortFloodActionsByHour(FQVKFloodAction* first, int32_t count) {
  if (first == nullptr || count < 2) {
    return;
  }
  // The order of equal hours matters: on a crest of 3, a berm to 5 followed by a breach to 1
  // leaves 1, while the reverse leaves 5.
  std::stable_sort(first, first + count, [](const FQVKFloodAction& a, const FQVKFloodAction& b) {
    return a.Hour < b.Hour;
  });
}

FQVKNetworkChange UndoTimedChanges(FQVKSiteNetwork& site, FQVKCrestProfiles& actionSavedCrests,
                                   std::span<const float> baseDrainCapacity) {
  FQVKNetworkChange change;
  const size_t nodes = static_cast<size_t>(std::max(site.NumNodes, 0));
  // The sizes are compared first because std::equal reads as many base values as there are
  // capacities. Equal contents leave bDrains false, so nothing is reported as changed.
  if (site.NodeDrainCap.size() == nodes && baseDrainCapacity.size() == nodes &&
      !std::equal(site.NodeDrainCap.begin(), site.NodeDrainCap.end(), baseDrainCapacity.begin())) {
    site.NodeDrainCap.assign(baseDrainCapacity.begin(), baseDrainCapacity.end());
    change.bDrains = true;
  }
  change.bCrests = RestoreCrestProfiles(site, actionSavedCrests);
  return change;
}

FQVKNetworkChange ApplyFloodAction(FQVKSiteNetwork& site, const FQVKFloodAction& action,
                                   FQVKCrestProfiles& actionSavedCrests,
                                   std::span<const float> drainedArea) {
  FQVKNetworkChange change;
  double px = 0.0;
  double py = 0.0;
  ToMapMetres(site, action.Lat, action.Lon, px, py);
  const bool bPositions = HasPositionPerCompartment(site);

  if (action.Type == EQVKActionType::LeveeBreach || action.Type == EQVKActionType::Berm) {
    if (!bPositions) {
      return change;
    }
    // A radius below 10 m counts as 10 m.
    const double radius = std::max(static_cast<double>(action.RadiusM), 10.0);
    const bool bBreach = action.Type == EQVKActionType::LeveeBreach;
    const size_t links = static_cast<size_t>(std::max(site.NumLinks, 0));
    for (size_t link = 0; link < links; ++link) {
      float mx = 0.0f;
      float my = 0.0f;
      // Written as a negated <= so that a NaN distance skips the link.
      if (!LinkMidpoint(site, link, mx, my) || !(std::hypot(mx - px, my - py) <= radius)) {
        continue;
      }
      std::vector<float> heights = site.GetLinkCrests(static_cast<int32_t>(link));
      if (heights.empty()) {
        continue;
      }
      // The profile from before the first change survives later actions.
      actionSavedCrests.try_emplace(static_cast<int32_t>(link), heights);
      // With Elevation 3, crests 2, 5, 4 become 2, 3, 3 for a breach and 3, 5, 4 for a berm.
      for (float& h : heights) {
        h = bBreach ? std::min(h, action.Elevation) : std::max(h, action.Elevation);
      }
      site.SetLinkCrests(static_cast<int32_t>(link), std::move(heights));
      change.bCrests = true;
    }
    return change;
  }

  // Any type other than a breach or berm is carried out as a drains action.
  const size_t nodes = static_cast<size_t>(std::max(site.NumNodes, 0));
  if (nodes == 0 || site.NodeDrainCap.size() != nodes || drainedArea.size() != nodes) {
    return change;
  }
  // A radius of 0 or less means the whole site, which needs no positions.
  const bool bEverywhere = !(action.RadiusM > 0.0f);
  if (!bEverywhere && !bPositions) {
    return change;
  }
  float rate = std::max(action.DrainMMH, 0.0f) * MillimetresPerHourToMetresPerSecond;
  if (!action.bDrainGravity) {
    rate = -rate;
  }
  for (size_t i = 0; i < nodes; ++i) {
    const float area = drainedArea[i];
    if (area == 0.0f) {
      continue;
    }
    if (!bEverywhere &&
        !(std::hypot(site.NodeXY[i].X - px, site.NodeXY[i].Y - py) <= action.RadiusM)) {
      continue;
    }
    // The area's sign marks pumped drains, so its size gives the flow and the sign is settled
    // separately. At 10 mm/h, 36000 m^2 gives 0.1 m^3/s. The capacity stays positive only when the
    // action and the compartment both drain by gravity; otherwise it is negative.
    float capacity = std::abs(area) * rate;
    if (area < 0.0f && rate > 0.0f) {
      capacity = -capacity;
    }
    site.NodeDrainCap[i] = capacity;
  }
  // Set even when no drained compartment lay within the radius.
  change.bDrains = true;
  return change;
}
