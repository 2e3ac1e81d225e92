/*
 * Decides for each compartment whether its peak level counts as a new flood. A reference level is
 * chosen first; ground dry at that level needs only enough water at the peak, while ground already
 * wet must also be raised, rise clearly and spread. The spread test compares wetted areas
 * interpolated from the compartment's stage table.
 */
#include "Run/QVKNewlyFlooded.h"

#include <algorithm>

namespace {

// Ground at or above this takes the first frame as its reference: the tide never reaches it.
constexpr float DeepBottom = 3.0f;
constexpr float WetDepth = 0.05f;
// Only wet ground raised above this can count: lower wet ground is bay or marsh.
constexpr float RaisedBottom = 1.0f;
constexpr float Rise = 0.3f;
constexpr float SpreadFactor = 1.5f;
constexpr float SpreadArea = 400.0f;
constexpr float MinLevelStep = 0.0001f;

} // namespace

// With rows at 1 m and 2 m holding 100 and 300 m2, a level of 1.5 m gives 200 m2.
float WettedAreaAt(const FQVKSiteNetwork& site, int32_t node, float level) {
  const size_t levels = static_cast<size_t>(std::max(site.NumLevels, 0));
  const size_t first = static_cast<size_t>(node) * levels;
  if (node < 0 || node >= site.NumNodes || levels == 0 || first + levels > site.NodeLev.size() ||
      first + levels > site.NodeArea.size()) {
    return 0.0f;
  }
  const float* lev = site.NodeLev.data() + first;
  const float* area = site.NodeArea.data() + first;
  if (!(level > lev[0])) {
    return 0.0f;
  }
  if (level >= lev[levels - 1]) {
    return area[levels - 1];
  }
  size_t k = 1;
  while (k < levels && !(lev[k] > level)) {
    ++k;
  }
  // The floor avoids a division by zero where two rows have the same level.
  const float step = std::max(lev[k] - lev[k - 1], MinLevelStep);
  const float f = std::clamp((level - lev[k - 1]) / step, 0.0f, 1.0f);
  return area[k - 1] + f * (area[k] - area[k - 1]);
}

FQVKNewlyFlooded ClassifyNewlyFlooded(const FQVKSiteNetwork& site, std::span<const float> peak,
                                      std::span<const float> start, std::span<const float> early) {
  const size_t n = static_cast<size_t>(std::max(site.NumNodes, 0));
  const size_t levels = static_cast<size_t>(std::max(site.NumLevels, 0));
  FQVKNewlyFlooded out;
  out.Flags.assign(n, 0);
  out.Shown.assign(peak.begin(), peak.end());
  if (n == 0 || peak.size() != n || start.size() != n || levels == 0 ||
      site.NodeLev.size() < n * levels) {
    return out;
  }
  const bool bEarly = early.size() == n;
  for (size_t i = 0; i < n; ++i) {
    const float b = site.NodeLev[i * levels];
    const float p = peak[i];
    // Without early levels of the right length, low ground also falls back to the first frame.
    const float r = b >= DeepBottom || !bEarly ? start[i] : early[i];
    bool bFlooded = false;
    if (r - b > WetDepth) {
      const auto node = static_cast<int32_t>(i);
      // With 1000 m2 wet at the reference, the peak must wet more than 1.5 * 1000 + 400 = 1900 m2.
      // Missing area tables give 0 on both sides, so wet ground then never counts.
      bFlooded =
          b > RaisedBottom && p - r > Rise &&
          WettedAreaAt(site, node, p) > SpreadFactor * WettedAreaAt(site, node, r) + SpreadArea;
    } else {
      bFlooded = p - b > WetDepth;
    }
    if (bFlooded) {
      out.Flags[i] = 1;
      out.Count += 1;
    } else {
      out.Shown[i] = std::max(r, b);
    }
  }
  return out;
}
