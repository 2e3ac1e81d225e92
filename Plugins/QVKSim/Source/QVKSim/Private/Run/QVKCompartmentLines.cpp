/*
 * Turns the per-pixel compartment map around a point into line segments: the borders between
 * compartments, and arrows towards lower neighbours. Two passes over the window trace vertical and
 * horizontal borders, and a third records each compartment's pixel count and lowest pixel. The
 * arrow step depends on that third pass for its tails and tips, and finds neighbours through the
 * site's link arrays. The site is only read, and the result is built afresh on every call.
 */
#include "Run/QVKCompartmentLines.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace {

constexpr float WindowMeters = 3000.0f;
constexpr float DrainDrop = 0.01f; // a neighbour must lie lower than this to be drained into
constexpr float ShaftShare = 0.85f;
constexpr uint8_t HillClass = 2;

struct FPixelCount {
  int32_t Count = 0;
  float LowestZ = 0.0f;
  int32_t Column = 0;
  int32_t Row = 0;
};

} // namespace

FQVKCompartmentDrawing DrawCompartmentsAround(const FQVKSiteNetwork& site, float mapX, float mapY) {
  FQVKCompartmentDrawing out;
  const size_t pixels =
      static_cast<size_t>(std::max(site.PixW, 0)) * static_cast<size_t>(std::max(site.PixH, 0));
  const float p = site.PixelSize;
  // The negated test also turns away a NaN pixel size. Both pixel arrays must match the grid,
  // because they are indexed below without further checks.
  if (!(p > 0.0f) || pixels == 0 || site.PixNode.size() != pixels || site.PixZ.size() != pixels ||
      !std::isfinite(mapX) || !std::isfinite(mapY)) {
    return out;
  }
  // The radius is rounded up to whole pixels: 3000 m at 7 m a pixel gives 429. Rows count
  // downwards while y grows upwards, hence the minus sign on mapY below.
  const auto r = static_cast<int64_t>(std::ceil(WindowMeters / p));
  const auto c0 = static_cast<int64_t>(std::floor(mapX / p));
  const auto r0 = static_cast<int64_t>(std::floor(-mapY / p));
  const int64_t firstColumn = std::max<int64_t>(0, c0 - r);
  // Stops one short of the last column, since the edge test reads column c + 1; rows are limited
  // likewise.
  const int64_t lastColumn = std::min<int64_t>(c0 + r, site.PixW - 2);
  const int64_t firstRow = std::max<int64_t>(0, r0 - r);
  const int64_t lastRow = std::min<int64_t>(r0 + r, site.PixH - 2);
  if (!(firstColumn < lastColumn) || !(firstRow < lastRow)) {
    return out;
  }
  out.bDrawn = true;
  const auto node = [&](int64_t column, int64_t row) {
    return site.PixNode[static_cast<size_t>(row * site.PixW + column)];
  };
  const float fp = p;
  // Vertical edges: per column, the runs of rows where the compartment changes to the right.
  for (int64_t c = firstColumn; c <= lastColumn; ++c) {
    const float x = static_cast<float>(c + 1) * fp;
    int64_t runStart = -1;
    // Runs one row past the window so that a border reaching the bottom is still closed; bEdge
    // tests the row first, so that extra row is never read. With 10 m pixels, edges in rows 5 to 7
    // close at row 8 as one line from y = -80 to y = -50.
    for (int64_t row = firstRow; row <= lastRow + 1; ++row) {
      const bool bEdge = row <= lastRow && node(c, row) != node(c + 1, row);
      if (bEdge && runStart < 0) {
        runStart = row;
      } else if (!bEdge && runStart >= 0) {
        out.Outlines.push_back(
            {{x, -static_cast<float>(row) * fp}, {x, -static_cast<float>(runStart) * fp}});
        runStart = -1;
      }
    }
  }
  // Horizontal edges: per row, the runs of columns where the compartment changes below.
  for (int64_t row = firstRow; row <= lastRow; ++row) {
    const float y = -static_cast<float>(row + 1) * fp;
    int64_t runStart = -1;
    for (int64_t c = firstColumn; c <= lastColumn + 1; ++c) {
      const bool bEdge = c <= lastColumn && node(c, row) != node(c, row + 1);
      if (bEdge && runStart < 0) {
        runStart = c;
      } else if (!bEdge && runStart >= 0) {
        out.Outlines.push_back(
            {{static_cast<float>(c) * fp, y}, {static_cast<float>(runStart) * fp, y}});
        runStart = -1;
      }
    }
  }

  // Ordered by compartment so that the arrows come out the same on every run.
  std::map<uint32_t, FPixelCount> counts;
  for (int64_t row = firstRow; row <= lastRow; ++row) {
    for (int64_t c = firstColumn; c <= lastColumn; ++c) {
      const size_t i = static_cast<size_t>(row * site.PixW + c);
      auto [it, bNew] = counts.try_emplace(site.PixNode[i]);
      FPixelCount& count = it->second;
      // A new entry must take its first pixel whatever its height, or the default 0 would beat all
      // ground above zero. Equal heights keep the earlier pixel.
      if (bNew || site.PixZ[i] < count.LowestZ) {
        count.LowestZ = site.PixZ[i];
        count.Column = static_cast<int32_t>(c);
        count.Row = static_cast<int32_t>(row);
      }
      ++count.Count;
    }
  }
  out.Compartments = static_cast<int32_t>(counts.size());

  const auto n = static_cast<uint32_t>(std::max(site.NumNodes, 0));
  const auto levels = static_cast<size_t>(std::max(site.NumLevels, 0));
  const auto bottom = [&](uint32_t k) {
    const size_t i = static_cast<size_t>(k) * levels;
    return levels > 0 && i < site.NodeLev.size() ? site.NodeLev[i] : 0.0f;
  };
  const auto tail = [&](const FPixelCount& count) {
    return std::pair{(static_cast<float>(count.Column) + 0.5f) * fp,
                     -(static_cast<float>(count.Row) + 0.5f) * fp};
  };
  for (const auto& [k, count] : counts) {
    // Skips ids outside the node arrays, single pixels and nodes with a nonzero NodeBC. The link
    // pointer test covers the read of k + 1 below.
    if (k >= n || count.Count < 2 || k >= site.NodeBC.size() || site.NodeBC[k] != 0 ||
        static_cast<size_t>(k) + 1 >= site.NodeLinkPtr.size()) {
      continue;
    }
    const float own = bottom(k);
    // The value n stands for "no target yet"; real nodes are below it.
    uint32_t target = n;
    float lowestCrest = 0.0f;
    const uint32_t end =
        std::min<uint32_t>(site.NodeLinkPtr[k + 1], static_cast<uint32_t>(site.NodeLinks.size()));
    for (uint32_t e = site.NodeLinkPtr[k]; e < end; ++e) {
      const uint32_t link = site.NodeLinks[e];
      if (link >= site.LinkA.size() || link >= site.LinkB.size() || link >= site.LinkCMin.size()) {
        continue;
      }
      const uint32_t other = site.LinkA[link] == k ? site.LinkB[link] : site.LinkA[link];
      if (other >= n || !(bottom(other) < own - DrainDrop)) {
        continue;
      }
      // The lowest crest decides, not the deepest neighbour: of two lower neighbours behind crests
      // of 12.4 and 11.9, the second is taken.
      if (target == n || site.LinkCMin[link] < lowestCrest) {
        target = other;
        lowestCrest = site.LinkCMin[link];
      }
    }
    if (target == n) {
      continue;
    }
    const auto [tx, ty] = tail(count);
    float hx = 0.0f;
    float hy = 0.0f;
    // A target without pixels in the window has no lowest pixel here, so the arrow points to its
    // node position instead.
    if (const auto it = counts.find(target); it != counts.end()) {
      std::tie(hx, hy) = tail(it->second);
    } else if (target < site.NodeXY.size()) {
      hx = site.NodeXY[target].X;
      hy = site.NodeXY[target].Y;
    } else {
      continue;
    }
    const size_t tailPixel = static_cast<size_t>(count.Row) * static_cast<size_t>(site.PixW) +
                             static_cast<size_t>(count.Column);
    // Without a class array of matching size, all arrows count as land.
    const bool bHill = site.PixClass.size() == pixels && site.PixClass[tailPixel] == HillClass;
    std::vector<FQVKMapSegment>& lines = bHill ? out.HillArrows : out.LandArrows;
    const float tipX = tx + ShaftShare * (hx - tx);
    const float tipY = ty + ShaftShare * (hy - ty);
    lines.push_back({{tx, ty}, {tipX, tipY}});
    const float length = std::hypot(tipX - tx, tipY - ty);
    // Very short shafts get no head, which also keeps the division away from zero length.
    if (length > 1.0f) {
      const float ux = (tipX - tx) / length;
      const float uy = (tipY - ty) / length;
      const float nx = -uy;
      const float ny = ux;
      // Points 200 m apart give a 170 m shaft and a head 51 m long; the cap of 60 m applies from a
      // 200 m shaft upwards.
      const float h = std::min(0.3f * length, 60.0f);
      lines.push_back(
          {{tipX - h * ux + 0.5f * h * nx, tipY - h * uy + 0.5f * h * ny}, {tipX, tipY}});
      lines.push_back(
          {{tipX - h * ux - 0.5f * h * nx, tipY - h * uy - 0.5f * h * ny}, {tipX, tipY}});
    }
  }
  return out;
}
