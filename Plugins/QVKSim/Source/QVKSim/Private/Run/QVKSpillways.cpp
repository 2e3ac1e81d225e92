/*
 * Reads spillway corrections from JSON and works them into the link crests of the network and the
 * tables of the matching reservoirs. ApplySpillways loads the file and pairs entries with
 * reservoirs by name, ReadSpillway checks an entry and converts it to metres, and ApplyOne does
 * the reshaping. Entries are applied in file order to the same network, so each one starts from
 * what the previous one left. ApplyOne collects the pool and its outflows before it changes
 * anything, because the new crests and the new table both depend on them.
 */
#include "Run/QVKSpillways.h"

#include "Site/QVKProjection.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Json/QVKJsonConverter.h"
#include "Platform/Json/QVKJsonFields.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <unordered_set>

namespace {

using qvk::FJson;

constexpr double FeetToMetres = 0.3048;
// 61 rows give 60 equal level intervals, with the lowest level and the crest both included.
constexpr int32_t TableRows = 61;

struct FSpillway {
  std::string Reservoir;
  double Crest = 0.0;   // m NAVD88
  double CloseTo = 0.0; // m NAVD88
  double Width = 0.0;   // m
  double Lat = 0.0;
  double Lon = 0.0;
};

// On false the entry must be dropped, since `out` may already hold a width.
bool ReadSpillway(const FJson& entry, FSpillway& out) {
  if (!entry.is_object()) {
    return false;
  }
  const auto name = entry.find("reservoir");
  const auto at = entry.find("at");
  double offset = 0.0;
  // A missing datum offset counts as 0, but one that is present and not a number rejects the
  // entry, as the heights would otherwise be in the wrong datum.
  if (entry.contains("datum_to_navd88_m") &&
      !qvk::JsonNumberField(entry, "datum_to_navd88_m", offset)) {
    return false;
  }
  double crestFt = 0.0;
  double closeFt = 0.0;
  if (name == entry.end() || !name->is_string() ||
      !qvk::JsonNumberField(entry, "crest_ft", crestFt) ||
      !qvk::JsonNumberField(entry, "close_to_ft", closeFt) ||
      !qvk::JsonNumberField(entry, "width_m", out.Width) || at == entry.end() || !at->is_array() ||
      at->size() != 2 || !(*at)[0].is_number() || !(*at)[1].is_number()) {
    return false;
  }
  out.Lat = (*at)[0].get<double>();
  out.Lon = (*at)[1].get<double>();
  if (!std::isfinite(out.Lat) || !std::isfinite(out.Lon) || std::fabs(out.Lat) > 90.0 ||
      std::fabs(out.Lon) > 180.0 || out.Width < 0.0) {
    return false;
  }
  out.Reservoir = name->get<std::string>();
  // Feet are converted before the offset, which is already in metres: 100 ft with an offset of 0.8
  // gives 31.28 m.
  out.Crest = crestFt * FeetToMetres + offset;
  out.CloseTo = closeFt * FeetToMetres + offset;
  return true;
}

// ApplyOne indexes these arrays without further size checks. NodeLinkPtr needs one element more
// than there are nodes because the links of node u run from entry u up to entry u + 1. NodeXY is
// not covered here; ApplyOne tests it itself.
bool HasTables(const FQVKSiteNetwork& s) {
  return s.NumNodes > 0 && s.NumLevels > 0 &&
         s.NodeLev.size() == static_cast<size_t>(s.NumNodes) * static_cast<size_t>(s.NumLevels) &&
         s.NodeLinkPtr.size() == static_cast<size_t>(s.NumNodes) + 1 &&
         s.LinkA.size() == s.LinkB.size() && s.LinkCMin.size() == s.LinkA.size();
}

float Bottom(const FQVKSiteNetwork& s, uint32_t n) {
  return s.GetBottom(n);
}

// Each early return comes before the first write, so a reservoir that cannot be reshaped keeps its
// nodes and table, and the network keeps its crests.
void ApplyOne(FQVKSiteNetwork& s, FQVKReservoir& r, const FSpillway& spill) {
  const uint32_t numNodes = static_cast<uint32_t>(s.NumNodes);
  std::vector<uint32_t> original;
  for (const int32_t n : r.Nodes) {
    if (n >= 0 && static_cast<uint32_t>(n) < numNodes) {
      original.push_back(static_cast<uint32_t>(n));
    }
  }
  if (original.empty() || r.Levels.size() < 2 || r.Volumes.size() != r.Levels.size()) {
    return;
  }
  const double crest = spill.Crest;
  const double closeTo = spill.CloseTo;
  const double top = r.Levels.back();
  const bool bPositions = s.NodeXY.size() == numNodes;
  double easting = 0.0;
  double northing = 0.0;
  LatLonToUtm10(spill.Lat, spill.Lon, easting, northing);
  // The projected position is made relative to the site's origin to match the node coordinates it
  // is compared with.
  const double spillX = easting - s.OriginX;
  const double spillY = northing - s.OriginY;

  // Distance is measured to the original nodes and not to those added during growth, so the pool
  // cannot creep outwards step by step beyond 1500 m.
  auto nearOriginal = [&](uint32_t o) {
    for (const uint32_t n : original) {
      const double dx = static_cast<double>(s.NodeXY[o].X) - s.NodeXY[n].X;
      const double dy = static_cast<double>(s.NodeXY[o].Y) - s.NodeXY[n].Y;
      if (dx * dx + dy * dy <= 1500.0 * 1500.0) {
        return true;
      }
    }
    return false;
  };

  // Grow the pool through links whose lowest crest lies below the spillway crest + 0.5 m.
  std::vector<uint32_t> pool;
  std::unordered_set<uint32_t> inPool;
  for (const uint32_t n : original) {
    if (inPool.insert(n).second) {
      pool.push_back(n);
    }
  }
  std::vector<uint32_t> outflows;
  std::unordered_set<uint32_t> isOutflow;
  // The pool doubles as the work queue and grows inside the loop, so it is walked by index;
  // push_back could invalidate iterators.
  for (size_t k = 0; k < pool.size(); ++k) {
    const uint32_t u = pool[k];
    const size_t last = std::min<size_t>(s.NodeLinkPtr[u + 1], s.NodeLinks.size());
    for (size_t e = s.NodeLinkPtr[u]; e < last; ++e) {
      const uint32_t l = s.NodeLinks[e];
      if (l >= s.LinkA.size()) {
        continue;
      }
      const uint32_t o = s.LinkA[l] == u ? s.LinkB[l] : s.LinkA[l];
      // The negated comparison also skips a link whose crest is NaN.
      if (o >= numNodes || inPool.count(o) || !(s.LinkCMin[l] < crest + 0.5)) {
        continue;
      }
      const double bottom = Bottom(s, o);
      // The neighbour's bottom decides its role. With a table top of 30 m and a crest of 31 m, a
      // bottom of 29.4 m joins the pool, 31.6 m is left out, and 20 m lies more than a metre below
      // the top, so its link is an outflow.
      if (bottom >= top - 1.0) {
        if (bottom < crest + 0.5 && (!bPositions || nearOriginal(o))) {
          inPool.insert(o);
          pool.push_back(o);
        }
      } else if (isOutflow.insert(l).second) {
        outflows.push_back(l);
      }
    }
  }
  if (outflows.empty() || !bPositions) {
    return;
  }

  // The spillway goes into the outflow link whose midpoint lies nearest to it.
  uint32_t spillLink = outflows.front();
  double nearest = DBL_MAX;
  for (const uint32_t l : outflows) {
    const FQVKVec2f& a = s.NodeXY[s.LinkA[l]];
    const FQVKVec2f& b = s.NodeXY[s.LinkB[l]];
    const double dx = (static_cast<double>(a.X) + b.X) / 2.0 - spillX;
    const double dy = (static_cast<double>(a.Y) + b.Y) / 2.0 - spillY;
    const double d = dx * dx + dy * dy;
    if (d < nearest) {
      nearest = d;
      spillLink = l;
    }
  }
  const float c = static_cast<float>(crest);
  const float k = static_cast<float>(closeTo);
  for (const uint32_t l : outflows) {
    std::vector<float> strips = s.GetLinkCrests(static_cast<int32_t>(l));
    if (strips.empty()) {
      continue;
    }
    if (l == spillLink) {
      // Sorting puts the lowest strips first, so the spillway replaces those and the higher ones
      // form the dam.
      std::sort(strips.begin(), strips.end());
      // The width is rounded to whole strips, halves up, and held between one and all of them: 25
      // m over 10 m strips opens 3. Open strips get exactly the spillway crest, while the rest are
      // raised to the closing height if lower and never cut down.
      const double wanted = std::floor(spill.Width / s.StripWidth + 0.5);
      const size_t open = static_cast<size_t>(std::clamp(std::isfinite(wanted) ? wanted : 1.0, 1.0,
                                                         static_cast<double>(strips.size())));
      for (size_t i = 0; i < strips.size(); ++i) {
        strips[i] = i < open ? c : std::max(strips[i], k);
      }
    } else {
      for (float& h : strips) {
        h = std::max(h, k);
      }
    }
    s.SetLinkCrests(static_cast<int32_t>(l), std::move(strips));
  }

  std::vector<int32_t> nodes;
  // Growth admits bottoms up to half a metre above the crest, but only nodes that can hold water
  // below the crest belong in the table.
  for (const uint32_t n : pool) {
    if (Bottom(s, n) < crest) {
      nodes.push_back(static_cast<int32_t>(n));
    }
  }
  const double base = r.Levels.front();
  std::vector<float> levels(TableRows);
  std::vector<float> volumes(TableRows);
  for (int32_t j = 0; j < TableRows; ++j) {
    // Levels are spaced evenly: from 20 m to a crest of 32 m the step is 0.2 m and row 30 is 26 m.
    // The volume is the sum over all kept nodes at that same level.
    const float level = static_cast<float>(base + j * (crest - base) / (TableRows - 1));
    double volume = 0.0;
    for (const int32_t n : nodes) {
      volume += s.VolumeAtLevel(n, level);
    }
    levels[static_cast<size_t>(j)] = level;
    volumes[static_cast<size_t>(j)] = static_cast<float>(volume);
  }
  r.Nodes = std::move(nodes);
  r.Levels = std::move(levels);
  r.Volumes = std::move(volumes);
}

} // namespace

void ApplySpillways(FQVKSiteNetwork& site, std::vector<FQVKReservoir>& reservoirs,
                    const std::string& siteFolder, std::vector<std::string>* problems) {
  const std::string path = qvk::JoinPath(qvk::JoinPath(siteFolder, ".."), "corrections.json");
  if (!qvk::FileExists(path)) {
    return;
  }
  std::string text;
  std::string reason;
  FJson root;
  // Kept apart from the parse result so the message can tell an unreadable file from one that is
  // not a JSON object.
  const bool bRead = qvk::ReadTextFile(path, text, &reason);
  if (!bRead || !qvk::ParseJson(text, root, &reason) || !root.is_object()) {
    if (problems) {
      problems->push_back(
          qvk::AbsolutePath(path) + (bRead ? " is not a JSON object" : " could not be read") +
          ", so none of its corrections are applied" + (reason.empty() ? "." : ": " + reason));
    }
    return;
  }
  const auto spillways = root.find("spillways");
  // These cases end without a message. A positive strip width is required because ApplyOne divides
  // by it.
  if (spillways == root.end() || !spillways->is_array() || !HasTables(site) ||
      !(site.StripWidth > 0.0f)) {
    return;
  }
  for (const FJson& entry : *spillways) {
    FSpillway spill;
    if (!ReadSpillway(entry, spill)) {
      continue;
    }
    const auto found =
        std::find_if(reservoirs.begin(), reservoirs.end(), [&](const FQVKReservoir& r) {
          return qvk::EqualsIgnoreCase(r.Name, spill.Reservoir);
        });
    if (found != reservoirs.end()) {
      ApplyOne(site, *found, spill);
    }
  }
}
