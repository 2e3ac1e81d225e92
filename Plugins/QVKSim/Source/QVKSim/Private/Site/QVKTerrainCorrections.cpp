/*
 * Edits a loaded site network in place from a JSON file in the folder above the site's own.
 * ApplyCorrections reads the file, checks the whole of it before the first edit, then runs the
 * channels and after them the catchments. A channel is drawn into a corridor of compartments, a
 * least-cost path is searched inside that corridor, and links on the path are lowered while links
 * leaving it may be raised as banks. A catchment adds plan area to one low compartment nearby.
 * Both index the raster and node arrays directly, so the size checks must come first.
 */
#include "Site/QVKTerrainCorrections.h"

#include "Site/QVKProjection.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Json/QVKJsonConverter.h"
#include "Platform/Json/QVKJsonFields.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <queue>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using qvk::FJson;

// The 64-bit index lets a raw uint32_t from the raster be tested without turning negative; a pixel
// value at or above NumNodes simply fails. The last test makes sure that at least the node's first
// level entry lies within NodeLev.
bool IsValidNode(const FQVKSiteNetwork& site, int64_t n) {
  return n >= 0 && n < site.NumNodes && static_cast<size_t>(n) < site.NodeBC.size() &&
         static_cast<size_t>(n) * static_cast<size_t>(site.NumLevels) < site.NodeLev.size();
}

// Interior means a NodeBC of 0. An index out of range gives false, so pixel values can be passed
// in unchecked.
bool IsInterior(const FQVKSiteNetwork& site, int64_t n) {
  return IsValidNode(site, n) && site.NodeBC[static_cast<size_t>(n)] == 0;
}

float Bottom(const FQVKSiteNetwork& site, uint32_t n) {
  return site.GetBottom(n);
}

// Once this holds, r * PixW + c is a valid index into PixNode for any row and column inside the
// raster, which the loops below rely on.
bool HasRaster(const FQVKSiteNetwork& site) {
  return site.PixW > 0 && site.PixH > 0 &&
         site.PixNode.size() == static_cast<size_t>(site.PixW) * static_cast<size_t>(site.PixH);
}

// The links of node a are NodeLinks[NodeLinkPtr[a]] up to, but not including,
// NodeLinks[NodeLinkPtr[a + 1]], hence one pointer more than there are nodes. The path search and
// the bank loop both walk this index.
bool HasLinkIndex(const FQVKSiteNetwork& site) {
  return site.NodeLinkPtr.size() == static_cast<size_t>(site.NumNodes) + 1 &&
         site.NodeLinkPtr.back() <= site.NodeLinks.size() &&
         site.LinkA.size() == site.LinkB.size() && site.LinkCMin.size() == site.LinkA.size();
}

// Northing is subtracted from the origin, so rows count southward. With 10 m pixels, a point 25 m
// east and 40 m south of the origin gives px 2.5 and py 4. PixelSize must be above zero, which
// ApplyCorrections has tested by then.
void ToPixel(const FQVKSiteNetwork& site, double lat, double lon, double& px, double& py) {
  double easting = 0.0;
  double northing = 0.0;
  LatLonToUtm10(lat, lon, easting, northing);
  px = (easting - site.OriginX) / site.PixelSize;
  py = (site.OriginY - northing) / site.PixelSize;
}

// Pixel coordinates far outside any raster stay outside after the conversion to int.
int32_t FloorToPixel(double v) {
  const double f = std::floor(v);
  // Written as a negation so that NaN is caught here too; converting NaN to an integer is
  // undefined.
  if (!(f > -1.0e9)) {
    return -1000000000;
  }
  if (f > 1.0e9) {
    return 1000000000;
  }
  return static_cast<int32_t>(f);
}

// How the search reached a compartment: the one before it and the link crossed. Following From
// leads back to the start.
struct FPathStep {
  uint32_t From = 0;
  uint32_t Link = 0;
};

// Works in stages: points to pixels, pixels to a corridor, corridor to the cheapest path, path to
// new crests. The early returns all come before the first SetLinkCrests, so a channel that cannot
// be placed leaves the network as it was.
void ApplyChannel(FQVKSiteNetwork& site, const FJson& channel) {
  const double corridorM = qvk::JsonNumberOr(channel, "corridor_m", 30.0);
  const double bankM = qvk::JsonNumberOr(channel, "bank_m", 3.0);
  const double widthM = qvk::JsonNumberOr(channel, "width_m", 8.0);
  const auto pointsIt = channel.find("points");
  if (pointsIt == channel.end() || !pointsIt->is_array() || pointsIt->size() < 2) {
    return;
  }
  std::vector<std::pair<double, double>> points;
  for (const FJson& p : *pointsIt) {
    if (p.is_array() && p.size() >= 2 && p[0].is_number() && p[1].is_number()) {
      double px = 0.0;
      double py = 0.0;
      ToPixel(site, p[0].get<double>(), p[1].get<double>(), px, py);
      // A point without a finite projection is dropped like a malformed one, and its neighbours
      // are then joined by a single segment.
      if (std::isfinite(px) && std::isfinite(py)) {
        points.emplace_back(px, py);
      }
    }
  }
  if (points.size() < 2) {
    return;
  }

  // Corridor radius in whole pixels, at least one: 30 m gives 3 at 10 m pixels, and 1 at 50 m
  // pixels. The cap applies before the conversion so that a tiny pixel size cannot overflow it.
  const int64_t radius = std::max<int64_t>(
      1, static_cast<int64_t>(std::floor(std::min(corridorM / site.PixelSize, 1.0e6))));
  std::unordered_set<uint32_t> corridor;
  // One corridor pixel beyond the raster gives up the whole channel, so none is cut partway to the
  // map's edge.
  bool offMap = false;
  for (size_t i = 0; i + 1 < points.size() && !offMap; ++i) {
    const double dx = points[i + 1].first - points[i].first;
    const double dy = points[i + 1].second - points[i].second;
    const double length = std::sqrt(dx * dx + dy * dy);
    // A segment longer than the raster's diagonal leaves the map anyway.
    if (length > 4.0 * (static_cast<double>(site.PixW) + site.PixH) + 4.0) {
      offMap = true;
      break;
    }
    // Samples lie at most half a pixel apart, so the discs leave no gaps: a segment of 5 pixels
    // gets 10 steps. The minimum of 1 keeps a repeated point from dividing by zero.
    const int64_t steps = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(2.0 * length)));
    for (int64_t k = 0; k <= steps && !offMap; ++k) {
      const double t = static_cast<double>(k) / static_cast<double>(steps);
      const int64_t col = FloorToPixel(points[i].first + dx * t);
      const int64_t row = FloorToPixel(points[i].second + dy * t);
      for (int64_t dr = -radius; dr <= radius && !offMap; ++dr) {
        for (int64_t dc = -radius; dc <= radius; ++dc) {
          // The extra 1 rounds the disc outward. At radius 1 the limit is 2, which keeps the
          // diagonal neighbours; at radius 3 it is 10, which keeps the offset (3, 1).
          if (dr * dr + dc * dc > radius * radius + 1) {
            continue;
          }
          const int64_t r = row + dr;
          const int64_t c = col + dc;
          if (r < 0 || c < 0 || r >= site.PixH || c >= site.PixW) {
            offMap = true;
            break;
          }
          corridor.insert(site.PixNode[static_cast<size_t>(r * site.PixW + c)]);
        }
      }
    }
  }
  if (offMap) {
    return;
  }
  const float corridorF = static_cast<float>(corridorM);
  // The path runs between the lowest interior compartments near the first and the last point; the
  // points between them only shape the corridor. If both ends are the same compartment there is no
  // link to open.
  const int32_t start = LowestCompartmentNearPixel(site, FloorToPixel(points.front().first),
                                                   FloorToPixel(points.front().second), corridorF);
  const int32_t end = LowestCompartmentNearPixel(site, FloorToPixel(points.back().first),
                                                 FloorToPixel(points.back().second), corridorF);
  if (start < 0 || end < 0 || start == end) {
    return;
  }

  // Best-first search over the corridor's compartments.
  using FEntry = std::pair<double, uint32_t>;
  // std::greater puts the cheapest entry on top. Equal costs are ordered by compartment index,
  // which keeps the choice repeatable.
  std::priority_queue<FEntry, std::vector<FEntry>, std::greater<FEntry>> heap;
  std::unordered_map<uint32_t, double> best;
  std::unordered_map<uint32_t, FPathStep> previous;
  best[static_cast<uint32_t>(start)] = 0.0;
  heap.emplace(0.0, static_cast<uint32_t>(start));
  bool reached = false;
  while (!heap.empty()) {
    const auto [cost, a] = heap.top();
    heap.pop();
    if (a == static_cast<uint32_t>(end)) {
      reached = true;
      break;
    }
    // The heap cannot lower an entry already in it, so a cheaper way pushes a second one. The
    // older, dearer entry is recognised here and dropped.
    if (cost > best[a]) {
      continue;
    }
    const float bottomA = Bottom(site, a);
    for (uint32_t k = site.NodeLinkPtr[a]; k < site.NodeLinkPtr[a + 1]; ++k) {
      const uint32_t l = site.NodeLinks[k];
      const uint32_t b = site.LinkA[l] == a ? site.LinkB[l] : site.LinkA[l];
      if (!corridor.contains(b)) {
        continue;
      }
      const float bottomB = Bottom(site, b);
      // A link costs 1, plus 100 per metre the bottom climbs, plus 1000 per metre its crest stands
      // above the higher bottom. From bottom -2 to -1.5 over a crest at 0 that is 1 + 50 + 1500 =
      // 1551, so long detours beat cutting through a levee. Falling bottoms earn nothing back:
      // costs must not be negative, or stopping when the end is first popped would not give the
      // cheapest path.
      const double next = cost + 1.0 +
                          100.0 * std::max(0.0, static_cast<double>(bottomB) - bottomA) +
                          1000.0 * std::max(0.0, static_cast<double>(site.LinkCMin[l]) -
                                                     std::max<double>(bottomA, bottomB));
      const auto known = best.find(b);
      if (known == best.end() || next < known->second) {
        best[b] = next;
        previous[b] = FPathStep{a, l};
        heap.emplace(next, b);
      }
    }
  }
  if (!reached) {
    return;
  }
  std::unordered_set<uint32_t> pathNodes;
  std::unordered_set<uint32_t> pathLinks;
  std::vector<uint32_t> pathOrder;
  std::vector<uint32_t> linkOrder;
  // Walks from the end back to the start. Each compartment reached has an entry in previous except
  // the start, whose cost of 0 no other way can beat, so the loop must stop there before the
  // lookup.
  for (uint32_t n = static_cast<uint32_t>(end);;) {
    pathNodes.insert(n);
    pathOrder.push_back(n);
    if (n == static_cast<uint32_t>(start)) {
      break;
    }
    const FPathStep step = previous.at(n);
    pathLinks.insert(step.Link);
    linkOrder.push_back(step.Link);
    n = step.From;
  }

  // Open the path's links down to the higher bottom of their ends.
  const double strip = std::max(static_cast<double>(site.StripWidth), 0.1);
  // Rounded up so that the opening is not narrower than asked: 8 m with 3 m strips gives 2.67,
  // hence 3 strips.
  const int64_t strips =
      std::max<int64_t>(1, static_cast<int64_t>(std::ceil(std::min(widthM / strip, 1.0e9))));
  for (const uint32_t l : linkOrder) {
    const float z = std::max(Bottom(site, site.LinkA[l]), Bottom(site, site.LinkB[l]));
    // A crest within 5 cm of the higher bottom counts as open already and keeps its profile.
    if (!(site.LinkCMin[l] > z + 0.05f)) {
      continue;
    }
    std::vector<float> heights = site.GetLinkCrests(static_cast<int32_t>(l));
    // A link with fewer strips than wanted is opened over its full width. Strips already below z
    // keep their height.
    const size_t opened = std::min(static_cast<size_t>(strips), heights.size());
    for (size_t k = 0; k < opened; ++k) {
      heights[k] = std::min(heights[k], z);
    }
    site.SetLinkCrests(static_cast<int32_t>(l), std::move(heights));
  }

  // Raise the banks along the path.
  for (const uint32_t a : pathOrder) {
    // The bank top follows the bed of the compartment at hand: a bottom of -1.5 m with a 3 m bank
    // gives 1.5 m.
    const float u = static_cast<float>(bankM) + Bottom(site, a);
    for (uint32_t k = site.NodeLinkPtr[a]; k < site.NodeLinkPtr[a + 1]; ++k) {
      const uint32_t l = site.NodeLinks[k];
      if (pathLinks.contains(l)) {
        continue;
      }
      const uint32_t b = site.LinkA[l] == a ? site.LinkB[l] : site.LinkA[l];
      // A link between two path compartments lies within the channel even when the path did not
      // cross it, so it gets no bank.
      if (pathNodes.contains(b)) {
        continue;
      }
      // No bank is needed where the neighbour's own bottom reaches the bank top. Otherwise strips
      // are only ever raised: with u at 1.5, heights 0.8 and 2.0 become 1.5 and 2.0.
      if (u > Bottom(site, b) && u > site.LinkCMin[l]) {
        std::vector<float> heights = site.GetLinkCrests(static_cast<int32_t>(l));
        for (float& h : heights) {
          h = std::max(h, u);
        }
        site.SetLinkCrests(static_cast<int32_t>(l), std::move(heights));
      }
    }
  }
}

// Scales the outside area by the share of plan area found around the drain point and adds it to
// the lowest compartment within 300 m. NodePlan is both read and written, so an earlier catchment
// close by influences the share of a later one.
void ApplyCatchment(FQVKSiteNetwork& site, const FJson& catchment) {
  if (site.NodePlan.size() != static_cast<size_t>(site.NumNodes)) {
    return;
  }
  double px = 0.0;
  double py = 0.0;
  ToPixel(site, qvk::JsonNumberOr(catchment, "lat", 0.0), qvk::JsonNumberOr(catchment, "lon", 0.0),
          px, py);
  const int32_t column = FloorToPixel(px);
  const int32_t row = FloorToPixel(py);
  // A drain point up to 50 pixels off the map still counts and is moved to the nearest edge pixel;
  // one farther out is ignored.
  if (column < -50 || column > site.PixW + 50 || row < -50 || row > site.PixH + 50) {
    return;
  }
  const int32_t target = LowestCompartmentNearPixel(site, column, row, 300.0f);
  if (target < 0) {
    return;
  }
  // Half the side of the sampling square, 2000 m in pixels: 200 at 10 m pixels.
  const int64_t half = static_cast<int64_t>(std::floor(2000.0 / site.PixelSize));
  const int64_t r0 = std::clamp<int64_t>(row, 0, site.PixH - 1);
  const int64_t c0 = std::clamp<int64_t>(column, 0, site.PixW - 1);
  std::unordered_set<uint32_t> seen;
  double sum = 0.0;
  double total = 0.0;
  const size_t levels = static_cast<size_t>(site.NumLevels);
  for (int64_t r = std::max<int64_t>(0, r0 - half);
       r <= std::min<int64_t>(site.PixH - 1, r0 + half); ++r) {
    for (int64_t c = std::max<int64_t>(0, c0 - half);
         c <= std::min<int64_t>(site.PixW - 1, c0 + half); ++c) {
      const uint32_t n = site.PixNode[static_cast<size_t>(r * site.PixW + c)];
      // A compartment usually covers many pixels, so seen lets it count once. The interior test
      // comes first because the sums below index the node arrays with n.
      if (!IsInterior(site, n) || !seen.insert(n).second) {
        continue;
      }
      sum += site.NodePlan[n];
      // NodeArea holds NumLevels entries per node, and the last one is taken. With 4 levels, node
      // 10 reads entry 43.
      total += site.NodeArea[n * levels + levels - 1];
    }
  }
  // With 3 km2 of plan area in 10 km2 the share is 0.3, so a catchment of 5 km2 adds 1.5 million
  // m2. Where the square holds no area, 0.4 stands in.
  const double share = total > 0.0 ? std::min(1.0, std::max(0.0, sum / total)) : 0.4;
  site.NodePlan[static_cast<size_t>(target)] +=
      static_cast<float>(qvk::JsonNumberOr(catchment, "km2", 0.0) * 1.0e6 * share);
}

// ----- checks of the file -----

// The shortest text that reads back as the same number.
std::string NumberText(double value) {
  std::string text;
  // Seventeen significant digits bring back any finite double, so the last try is exact if no
  // shorter one was. 1234.5 fails as "1e+03" and succeeds at five digits.
  for (int digits = 1; digits <= 17; ++digits) {
    text = qvk::Printf("%.*g", digits, value);
    if (std::strtod(text.c_str(), nullptr) == value) {
      break;
    }
  }
  return text;
}

// A value as a message quotes it: numbers and short texts as written, lists by their kind.
std::string ValueText(const FJson& value) {
  if (value.is_number()) {
    const double v = value.get<double>();
    if (std::isnan(v)) {
      return "NaN";
    }
    return std::isinf(v) ? (v > 0.0 ? "Infinity" : "-Infinity") : NumberText(v);
  }
  if (value.is_array()) {
    return "an array";
  }
  if (value.is_object()) {
    return "an object";
  }
  std::string text = qvk::DumpJson(value, false);
  if (text.size() <= 60) {
    return text;
  }
  // Cut at a character boundary so that the quote stays valid UTF-8.
  size_t cut = 56;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  // Numbers, arrays and objects have returned above, and true, false and null are short, so parsed
  // JSON that gets here is a quoted string whose closing quote has to be put back.
  return text.substr(0, cut) + "...\"";
}

// One number of an entry: its key, its range and whether the entry needs it. A lower bound that
// is excluded (lengths and areas) is written "above".
struct FNumberRule {
  const char* Key;
  double Min;
  bool bMinExcluded;
  double Max;
  const char* Unit;
  bool bRequired;
};

// Widths and heights of a channel cut under a bridge or through a culvert, and areas of creeks
// that drain in from beyond the map: well beyond them lie only typing errors, which would cut
// corridors across the whole map or raise banks to the sky.
constexpr FNumberRule ChannelRules[] = {
    {"corridor_m", 0.0, true, 500.0, "m", false},
    {"bank_m", 0.0, false, 50.0, "m", false},
    {"width_m", 0.0, true, 500.0, "m", false},
};
// All three are required because the fallbacks of 0 in ApplyCatchment would add no area, or put
// the drain point at latitude 0 and longitude 0.
constexpr FNumberRule CatchmentRules[] = {
    {"km2", 0.0, true, 10000.0, "km2", true},
    {"lat", -90.0, false, 90.0, "degrees", true},
    {"lon", -180.0, false, 180.0, "degrees", true},
};

// "channel 2 (\"Alviso slough\")": 1-based, as a person counts the entries of the file.
std::string EntryName(const char* kind, size_t index, const FJson& entry) {
  std::string name = qvk::Printf("%s %zu", kind, index + 1);
  // The name is built before the caller knows that the entry is an object, so any kind of value
  // must pass through here.
  const auto it = entry.is_object() ? entry.find("name") : entry.end();
  if (it != entry.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
    name += " (" + ValueText(*it) + ")";
  }
  return name;
}

// Stops at the first broken rule, so error holds one message and is written only when the result
// is false. An optional key may be missing, but when present it must meet its rule.
bool CheckNumbers(const FJson& entry, std::span<const FNumberRule> rules, const std::string& file,
                  const std::string& entryName, std::string& error) {
  for (const FNumberRule& rule : rules) {
    const auto it = entry.find(rule.Key);
    if (it == entry.end()) {
      if (!rule.bRequired) {
        continue;
      }
      error = qvk::Printf("%s: %s has no \"%s\".", file.c_str(), entryName.c_str(), rule.Key);
      return false;
    }
    // A value of another kind becomes NaN, which fails the comparisons, so wrong kinds and wrong
    // ranges share one message. A 0 is refused for corridor_m, whose minimum is excluded, and
    // accepted for bank_m.
    const double v = it->is_number() ? it->get<double>() : std::nan("");
    const bool bAboveMin = rule.bMinExcluded ? v > rule.Min : v >= rule.Min;
    if (it->is_number() && std::isfinite(v) && bAboveMin && v <= rule.Max) {
      continue;
    }
    const std::string range =
        rule.bMinExcluded
            ? qvk::Printf("a number above %g and at most %g %s", rule.Min, rule.Max, rule.Unit)
            : qvk::Printf("a number from %g to %g %s", rule.Min, rule.Max, rule.Unit);
    error = qvk::Printf("%s: %s has \"%s\" %s; it must be %s.", file.c_str(), entryName.c_str(),
                        rule.Key, ValueText(*it).c_str(), range.c_str());
    return false;
  }
  return true;
}

// The points of a channel: entries without two numbers are left out (as when applying), the
// others must lie on the globe.
bool CheckPoints(const FJson& channel, const std::string& file, const std::string& entryName,
                 std::string& error) {
  const auto points = channel.find("points");
  // A channel without points is no error; ApplyChannel later leaves it out.
  if (points == channel.end()) {
    return true;
  }
  if (!points->is_array()) {
    error = qvk::Printf("%s: %s has \"points\" %s; it must be an array of [latitude, longitude] "
                        "pairs.",
                        file.c_str(), entryName.c_str(), ValueText(*points).c_str());
    return false;
  }
  for (size_t k = 0; k < points->size(); ++k) {
    const FJson& p = (*points)[k];
    if (!p.is_array() || p.size() < 2 || !p[0].is_number() || !p[1].is_number()) {
      continue;
    }
    const double lat = p[0].get<double>();
    const double lon = p[1].get<double>();
    // The negated ranges refuse NaN as well.
    if (!(lat >= -90.0 && lat <= 90.0) || !(lon >= -180.0 && lon <= 180.0)) {
      error = qvk::Printf("%s: %s has the point %zu at [%s, %s]; a point must lie at a latitude "
                          "from -90 to 90 and a longitude from -180 to 180 degrees.",
                          file.c_str(), entryName.c_str(), k + 1, ValueText(p[0]).c_str(),
                          ValueText(p[1]).c_str());
      return false;
    }
  }
  return true;
}

using FEntryCheck = bool (*)(const FJson& entry, const std::string& file,
                             const std::string& entryName, std::string& error);

// Checks one list: its kind, then for each entry that it is an object, its numbers, and whatever
// `more` adds, where nullptr means nothing further. A missing list passes. The object test must
// precede CheckNumbers, which looks up keys.
bool CheckEntries(const FJson& root, const char* key, const char* kind,
                  std::span<const FNumberRule> rules, FEntryCheck more, const std::string& file,
                  std::string& error) {
  const auto list = root.find(key);
  if (list == root.end()) {
    return true;
  }
  if (!list->is_array()) {
    error = qvk::Printf("%s: \"%s\" is %s; it must be an array of objects.", file.c_str(), key,
                        ValueText(*list).c_str());
    return false;
  }
  for (size_t i = 0; i < list->size(); ++i) {
    const FJson& entry = (*list)[i];
    const std::string entryName = EntryName(kind, i, entry);
    if (!entry.is_object()) {
      error = qvk::Printf("%s: %s of \"%s\" is %s; it must be an object.", file.c_str(),
                          entryName.c_str(), key, ValueText(entry).c_str());
      return false;
    }
    if (!CheckNumbers(entry, rules, file, entryName, error) ||
        (more != nullptr && !more(entry, file, entryName, error))) {
      return false;
    }
  }
  return true;
}

// Channels are checked first, and a fault there skips the catchments, so one message is reported
// at a time.
bool CheckCorrections(const FJson& root, const std::string& file, std::string& error) {
  return CheckEntries(root, "channels", "channel", ChannelRules, CheckPoints, file, error) &&
         CheckEntries(root, "catchments", "catchment", CatchmentRules, nullptr, file, error);
}

} // namespace

// Scans a square window, not a circle, of at least one pixel to each side: 300 m at 10 m pixels
// looks at up to 61 by 61 pixels. It tests the raster itself, so it can be called on a network
// that has none.
int32_t LowestCompartmentNearPixel(const FQVKSiteNetwork& site, int32_t column, int32_t row,
                                   float radiusM) {
  if (!HasRaster(site) || !(site.PixelSize > 0.0f)) {
    return -1;
  }
  const double cells = std::floor(static_cast<double>(radiusM) / site.PixelSize);
  const int64_t r = std::max<int64_t>(1, static_cast<int64_t>(std::min(cells, 1.0e9)));
  const int64_t row0 = std::clamp<int64_t>(row, 0, site.PixH - 1);
  const int64_t col0 = std::clamp<int64_t>(column, 0, site.PixW - 1);
  int32_t kept = -1;
  float keptBottom = 0.0f;
  for (int64_t y = std::max<int64_t>(0, row0 - r); y <= std::min<int64_t>(site.PixH - 1, row0 + r);
       ++y) {
    for (int64_t x = std::max<int64_t>(0, col0 - r);
         x <= std::min<int64_t>(site.PixW - 1, col0 + r); ++x) {
      const uint32_t n = site.PixNode[static_cast<size_t>(y * site.PixW + x)];
      if (!IsInterior(site, n)) {
        continue;
      }
      const float bottom = Bottom(site, n);
      // The first candidate is taken whatever its bottom. The strict comparison then keeps the
      // earliest in row order among equals.
      if (kept < 0 || bottom < keptBottom) {
        kept = static_cast<int32_t>(n);
        keptBottom = bottom;
      }
    }
  }
  return kept;
}

bool ApplyCorrections(FQVKSiteNetwork& site, const std::string& siteFolder, std::string& error) {
  const std::string path = qvk::JoinPath(qvk::JoinPath(siteFolder, ".."), "corrections.json");
  std::string text;
  FJson root;
  if (!qvk::FileExists(path) || !qvk::ReadTextFile(path, text) || !qvk::ParseJson(text, root) ||
      !root.is_object()) {
    return true;
  }
  // This stands before the first edit, so a refusal leaves the network untouched, and before the
  // raster test, so a faulty file refuses even a site that could not take corrections.
  if (!CheckCorrections(root, qvk::AbsolutePath(path), error)) {
    return false;
  }
  // A site without a usable raster or link index stays uncorrected, and that is not an error.
  if (!HasRaster(site) || !HasLinkIndex(site) || !(site.PixelSize > 0.0f)) {
    return true;
  }
  const auto channels = root.find("channels");
  if (channels != root.end() && channels->is_array()) {
    for (const FJson& channel : *channels) {
      if (channel.is_object()) {
        ApplyChannel(site, channel);
      }
    }
  }
  const auto catchments = root.find("catchments");
  if (catchments != root.end() && catchments->is_array()) {
    for (const FJson& catchment : *catchments) {
      if (catchment.is_object()) {
        ApplyCatchment(site, catchment);
      }
    }
  }
  return true;
}
