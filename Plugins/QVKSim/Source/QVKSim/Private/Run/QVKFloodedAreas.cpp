/*
 * Turns per-compartment flood flags and water levels into a list of connected flooded groups, and
 * into a half-size grid for colouring a map. BuildFloodedAreaList walks the links from each
 * flagged compartment, sums up each group, places and labels the large ones, and writes the
 * resulting list index back to every compartment. BuildFloodMaskCells needs that per-compartment
 * array, so it runs second; FloodMaskColor and NearestFloodedArea then work on its cells and on
 * the listed areas. No state is kept between calls.
 */
#include "Run/QVKFloodedAreas.h"

#include "Run/QVKNewlyFlooded.h"

#include "Site/QVKProjection.h"

#include "Platform/Core/QVKText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The level above a compartment's bottom where its table reaches a tenth of its largest area:
// the depth of the group is measured from there, not from a lone deep hole.
float DepthFloor(const FQVKSiteNetwork& site, int32_t node) {
  const int32_t levels = site.NumLevels;
  const size_t base = static_cast<size_t>(node) * static_cast<size_t>(levels);
  if (levels < 1 || base + static_cast<size_t>(levels) > site.NodeLev.size() ||
      base + static_cast<size_t>(levels) > site.NodeArea.size()) {
    // An infinite floor makes the caller's depth minus infinity, which its isfinite test drops, so
    // a compartment without a usable table adds no depth to its group.
    return std::numeric_limits<float>::infinity();
  }
  const float largest = site.NodeArea[base + static_cast<size_t>(levels) - 1];
  // The last entry is taken as the largest area. With areas 0, 50, 400 and 1000 the threshold is
  // 100, so the level of the third entry is returned.
  for (int32_t k = 0; k < levels; ++k) {
    if (site.NodeArea[base + static_cast<size_t>(k)] >= 0.1f * largest) {
      return site.NodeLev[base + static_cast<size_t>(k)];
    }
  }
  return site.NodeLev[base + static_cast<size_t>(levels) - 1];
}

// Left squared because the callers only compare distances; height is ignored.
double HorizontalDistance2(const FQVKVector& a, const FQVKVector& b) {
  const double dx = a.X - b.X;
  const double dy = a.Y - b.Y;
  return dx * dx + dy * dy;
}

} // namespace

bool BuildFloodedAreaList(const FQVKSiteNetwork& site, std::span<const uint8_t> newlyFlooded,
                          std::span<const float> levels, const FQVKLatLonToWorld& latLonToWorld,
                          std::span<const FQVKPlace> places, FQVKFloodedAreaList& out) {
  // Cleared before the checks, so a refused call never leaves the previous list behind.
  out = {};
  const auto n = static_cast<size_t>(std::max(site.NumNodes, 0));
  if (newlyFlooded.size() != n || levels.size() != n) {
    return false;
  }
  // Both tables are optional. Without centres the total is still summed but nothing is listed;
  // without links each flagged compartment forms a group of its own.
  const bool bCentres = site.NodeXY.size() == n;
  const bool bLinks = site.NodeLinkPtr.size() == n + 1;
  struct FGroup {
    double Area = 0.0;
    double SumX = 0.0;
    double SumY = 0.0;
    double Deepest = 0.0;
    std::vector<uint32_t> Nodes;
  };
  std::vector<FGroup> groups;
  std::vector<uint8_t> visited(n, 0);
  std::vector<uint32_t> queue;
  for (size_t start = 0; start < n; ++start) {
    if (newlyFlooded[start] == 0 || visited[start] != 0) {
      continue;
    }
    FGroup group;
    // Breadth-first walk over a queue that grows while it is read, hence the index instead of an
    // iterator. Compartments are marked visited when queued, not when taken out, so none enters
    // twice and no area is counted twice.
    queue.assign(1, static_cast<uint32_t>(start));
    visited[start] = 1;
    for (size_t head = 0; head < queue.size(); ++head) {
      const uint32_t node = queue[head];
      group.Nodes.push_back(node);
      const double a = WettedAreaAt(site, static_cast<int32_t>(node), levels[node]);
      group.Area += a;
      // The centre is weighted by wet area: 30000 m² at x = 0 and 10000 m² at x = 400 give a
      // centre at x = 100.
      if (bCentres) {
        group.SumX += a * site.NodeXY[node].X;
        group.SumY += a * site.NodeXY[node].Y;
      }
      const double depth =
          static_cast<double>(levels[node]) - DepthFloor(site, static_cast<int32_t>(node));
      if (std::isfinite(depth)) {
        group.Deepest = std::max(group.Deepest, depth);
      }
      if (!bLinks) {
        continue;
      }
      // Links of a compartment sit between two neighbouring entries of NodeLinkPtr; the end is
      // clipped to the link list so that a table that is too long cannot be read past its end.
      const uint32_t end = std::min<uint32_t>(site.NodeLinkPtr[node + 1],
                                              static_cast<uint32_t>(site.NodeLinks.size()));
      for (uint32_t k = site.NodeLinkPtr[node]; k < end; ++k) {
        const uint32_t link = site.NodeLinks[k];
        if (link >= site.LinkA.size() || link >= site.LinkB.size()) {
          continue;
        }
        // A link names its two ends in either order, so the neighbour is whichever end is not this
        // compartment.
        const uint32_t other = site.LinkA[link] == node ? site.LinkB[link] : site.LinkA[link];
        if (other < n && newlyFlooded[other] != 0 && visited[other] == 0) {
          visited[other] = 1;
          queue.push_back(other);
        }
      }
    }
    groups.push_back(std::move(group));
  }

  double totalKm2 = 0.0;
  std::vector<int32_t> listedGroup; // group index of each listed area
  for (size_t g = 0; g < groups.size(); ++g) {
    const FGroup& group = groups[g];
    totalKm2 += group.Area * 1e-6;
    // The negated test also turns away a NaN area. What passes has at least 20000 m², so the
    // divisions below never meet a zero. The total was already raised above, so small groups still
    // count there.
    if (!(group.Area >= ListedFloodedAreaM2) || !bCentres) {
      continue;
    }
    const double cx = group.SumX / group.Area;
    const double cy = group.SumY / group.Area;
    double lat = 0.0;
    double lon = 0.0;
    // Compartment centres are offsets from the site's origin, which has to be added back before
    // the conversion.
    Utm10ToLatLon(site.OriginX + cx, site.OriginY + cy, lat, lon);
    FQVKFloodedArea area;
    // A group whose centre cannot be placed in the world stays in the total, and its compartments
    // end up as UnlistedFloodedArea.
    if (!latLonToWorld || !latLonToWorld(lat, lon, area.Centre)) {
      continue;
    }
    const FQVKPlace* nearest = nullptr;
    double best = std::numeric_limits<double>::infinity();
    for (const FQVKPlace& place : places) {
      const double d = HorizontalDistance2(place.Location, area.Centre);
      if (d < best) {
        best = d;
        nearest = &place;
      }
    }
    area.Label =
        nearest && !nearest->Name.empty() ? nearest->Name : qvk::Printf("%.4f, %.4f", lat, lon);
    area.AreaM2 = static_cast<float>(group.Area);
    area.MaxDepth = static_cast<float>(group.Deepest);
    // The group's index from before the sort. It is the only way back to the compartments once the
    // areas have been reordered.
    area.Component = static_cast<int32_t>(g);
    out.Areas.push_back(std::move(area));
    listedGroup.push_back(static_cast<int32_t>(g));
  }
  // Equal areas keep the order their groups were found in, so the list never shuffles.
  std::stable_sort(
      out.Areas.begin(), out.Areas.end(),
      [](const FQVKFloodedArea& a, const FQVKFloodedArea& b) { return a.AreaM2 > b.AreaM2; });
  out.FloodedAreaKm2 = static_cast<float>(totalKm2);
  // Filled in three layers, each overwriting the one before: nothing, unlisted, listed. The last
  // has to follow the sort, because the stored number is the area's final position in the list.
  out.NodeFloodedArea.assign(n, NotNewlyFlooded);
  for (const FGroup& group : groups) {
    for (uint32_t node : group.Nodes) {
      out.NodeFloodedArea[node] = UnlistedFloodedArea;
    }
  }
  for (size_t i = 0; i < out.Areas.size(); ++i) {
    for (uint32_t node : groups[static_cast<size_t>(out.Areas[i].Component)].Nodes) {
      out.NodeFloodedArea[node] = static_cast<int32_t>(i);
    }
  }
  return true;
}

bool BuildFloodMaskCells(const FQVKSiteNetwork& site, std::span<const int32_t> nodeFloodedArea,
                         std::span<const float> levels, FQVKFloodMask& out) {
  out = {};
  const auto n = static_cast<size_t>(std::max(site.NumNodes, 0));
  if (nodeFloodedArea.size() != n || levels.size() != n || site.PixW < 1 || site.PixH < 1) {
    return false;
  }
  const size_t pixels = static_cast<size_t>(site.PixW) * static_cast<size_t>(site.PixH);
  if (site.PixNode.size() != pixels || site.PixZ.size() != pixels) {
    return false;
  }
  const bool bSecond = site.PixNode2.size() == site.PixNode.size();
  // Odd sizes round up, so the last row or column gets a cell too: 5 pixels across make 3 cells,
  // the third fed by column 4 alone.
  out.Width = (site.PixW + 1) / 2;
  out.Height = (site.PixH + 1) / 2;
  out.Cells.assign(static_cast<size_t>(out.Width) * static_cast<size_t>(out.Height),
                   NotNewlyFlooded);
  for (int32_t row = 0; row < site.PixH; ++row) {
    for (int32_t column = 0; column < site.PixW; ++column) {
      const size_t p =
          static_cast<size_t>(row) * static_cast<size_t>(site.PixW) + static_cast<size_t>(column);
      const float z = site.PixZ[p];
      int32_t value = NotNewlyFlooded;
      const uint32_t node = site.PixNode[p];
      // The first compartment must stand more than 0.05 above the pixel's ground. If it does not,
      // or is not newly flooded, the second compartment decides, and for that one any height above
      // the ground is enough.
      if (node < n && nodeFloodedArea[node] != NotNewlyFlooded && levels[node] > z + 0.05f) {
        value = nodeFloodedArea[node];
      } else if (bSecond) {
        const uint32_t second = site.PixNode2[p];
        if (second < n && nodeFloodedArea[second] != NotNewlyFlooded && z < levels[second]) {
          value = nodeFloodedArea[second];
        }
      }
      if (value == NotNewlyFlooded) {
        continue;
      }
      // In a map 5 pixels wide, the pixel at row 3, column 4 falls into cell 1 * 3 + 2 = 5.
      int32_t& cell = out.Cells[static_cast<size_t>(row / 2) * static_cast<size_t>(out.Width) +
                                static_cast<size_t>(column / 2)];
      // A block showing a listed area keeps the first one it got.
      if (cell == NotNewlyFlooded || (cell == UnlistedFloodedArea && value >= 0)) {
        cell = value;
      }
    }
  }
  return true;
}

std::array<uint8_t, 4> FloodMaskColor(int32_t cell, int32_t selectedArea) {
  if (cell == NotNewlyFlooded) {
    return {0, 0, 0, 0};
  }
  // Only a listed area can be selected; an unlisted group (-1) is orange whatever the selection.
  if (cell >= 0 && cell == selectedArea) {
    return {255, 235, 40, 210};
  }
  return {255, 110, 20, 150};
}

int32_t NearestFloodedArea(std::span<const FQVKFloodedArea> areas, const FQVKVector& point) {
  int32_t nearest = -1;
  double best = std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < areas.size(); ++i) {
    // A NaN distance never compares as smaller, so such an area is passed over, and -1 is returned
    // if no area has a usable distance.
    const double d = HorizontalDistance2(areas[i].Centre, point);
    if (d < best) {
      best = d;
      nearest = static_cast<int32_t>(i);
    }
  }
  return nearest;
}
