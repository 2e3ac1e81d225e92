/*
 * Searches the site's pixel rasters to tie map points to compartments and links. Each search first
 * checks that the rasters cover the map, then turns the point into a pixel and scans around it for
 * low ground. The channel cut goes further: it fits an axis to the low pixels, turns it
 * downstream, sorts nearby compartments into upstream and downstream, and collects the links
 * between the two groups. The site is only read, and results go to the caller's gauge or vectors.
 */
#include "Site/QVKGaugePlacement.h"

#include "Site/QVKProjection.h"

#include <cfloat>
#include <unordered_map>

namespace {

// Lies below the 32-bit maximum of 2147483647, and two squared offsets of this size sum to 8e18,
// which still fits in 64 bits.
constexpr double PixelLimit = 2e9;

// The range is tested before the cast, because converting NaN or a number too large for the
// integer type is undefined. On false, out is not written.
bool FloorToPixel(double v, int64_t& out) {
  const double f = std::floor(v);
  if (!std::isfinite(f) || std::fabs(f) > PixelLimit) {
    return false;
  }
  out = static_cast<int64_t>(f);
  return true;
}

bool HasSecondRaster(const FQVKSiteNetwork& site) {
  return site.PixNode2.size() == site.PixNode.size();
}

// NodeLev holds NumLevels entries per compartment in a row, so compartment 3 with 10 levels starts
// at entry 30. Its first entry is the result, or 0 when the table has no such entry.
float BottomOf(const FQVKSiteNetwork& site, int32_t n) {
  const size_t i = static_cast<size_t>(n) * static_cast<size_t>(std::max(site.NumLevels, 0));
  return site.NumLevels > 0 && i < site.NodeLev.size() ? site.NodeLev[i] : 0.0f;
}

// Distances along the creek axis, summed over a compartment's pixels. The sign of Sum decides
// which side of the section the compartment is on.
struct FTally {
  int32_t Node = 0;
  int32_t Count = 0;
  double Sum = 0.0;
};

} // namespace

bool HasPixelRaster(const FQVKSiteNetwork& site) {
  if (site.PixW <= 0 || site.PixH <= 0 || !std::isfinite(site.PixelSize) ||
      !(site.PixelSize > 0.0f)) {
    return false;
  }
  // The sides are widened before multiplying, so a large map does not overflow 32 bits. Later
  // scans index PixNode and PixZ without further checks because of this size test.
  const size_t pixels = static_cast<size_t>(site.PixW) * static_cast<size_t>(site.PixH);
  return site.PixNode.size() == pixels && site.PixZ.size() == pixels;
}

bool HasClassRaster(const FQVKSiteNetwork& site) {
  return site.PixW > 0 && site.PixH > 0 &&
         site.PixClass.size() == static_cast<size_t>(site.PixW) * static_cast<size_t>(site.PixH);
}

// The negated comparisons are deliberate: NaN fails the first one and becomes the lower limit
// instead of reaching the cast.
int64_t CeilToInt(double x) {
  if (!(x > -PixelLimit)) {
    return static_cast<int64_t>(-PixelLimit);
  }
  if (!(x < PixelLimit)) {
    return static_cast<int64_t>(PixelLimit);
  }
  return static_cast<int64_t>(std::ceil(x));
}

// Rows count southward from OriginY, hence the swapped subtraction. With 10 m pixels, a point 25 m
// south of OriginY is in row 2. If the column fails, the row is not computed.
bool PixelOfUtm(const FQVKSiteNetwork& site, double easting, double northing, int64_t& column,
                int64_t& row) {
  const double p = site.PixelSize;
  return FloorToPixel((easting - site.OriginX) / p, column) &&
         FloorToPixel((site.OriginY - northing) / p, row);
}

int32_t FindLowestCompartment(const FQVKSiteNetwork* site, double easting, double northing,
                              double radiusM, int32_t* outPixel) {
  if (!site || !HasPixelRaster(*site)) {
    return -1;
  }
  int64_t col0 = 0;
  int64_t row0 = 0;
  if (!PixelOfUtm(*site, easting, northing, col0, row0)) {
    return -1;
  }
  // At least one pixel, so a radius smaller than a pixel still tries the four edge neighbours.
  const int64_t r = std::max<int64_t>(1, CeilToInt(radiusM / site->PixelSize));
  const bool bClasses = HasClassRaster(*site);
  // The second raster's compartments take precedence wherever that raster has full size; otherwise
  // the first raster is searched.
  const std::vector<uint32_t>& raster = HasSecondRaster(*site) ? site->PixNode2 : site->PixNode;
  const int64_t w = site->PixW;
  int32_t best = -1;
  int64_t bestPixel = -1;
  float bestZ = 0.0f;
  for (int64_t row = std::max<int64_t>(0, row0 - r);
       row <= std::min<int64_t>(row0 + r, site->PixH - 1); ++row) {
    for (int64_t col = std::max<int64_t>(0, col0 - r);
         col <= std::min<int64_t>(col0 + r, site->PixW - 1); ++col) {
      // Cuts the scanned square down to a circle, measured in whole pixels from the centre pixel.
      if ((row - row0) * (row - row0) + (col - col0) * (col - col0) > r * r) {
        continue;
      }
      const size_t p = static_cast<size_t>(row * w + col);
      if (bClasses && site->PixClass[p] < 2) {
        continue;
      }
      const uint32_t n = raster[p];
      if (!IsUsableCompartment(*site, n)) {
        continue;
      }
      // The strict comparison keeps the first pixel in row order when several are equally low.
      if (best < 0 || site->PixZ[p] < bestZ) {
        best = static_cast<int32_t>(n);
        bestZ = site->PixZ[p];
        bestPixel = static_cast<int64_t>(p);
      }
    }
  }
  if (best >= 0 && outPixel) {
    *outPixel = static_cast<int32_t>(bestPixel);
  }
  return best;
}

// Works in two parts: tests that can reject the gauge come first, and its fields are written only
// after the last of them. That order is what leaves a rejected gauge unchanged.
bool FindGaugeSpot(const FQVKSiteNetwork* site, FQVKUserGauge& gauge,
                   const FQVKMapPointToWorld& mapPointToWorld) {
  if (!site || !HasPixelRaster(*site)) {
    return false;
  }
  double x = 0.0;
  double y = 0.0;
  LatLonToUtm10(gauge.Lat, gauge.Lon, x, y);
  int64_t column = 0;
  int64_t row = 0;
  // Double precision: map corners lie millions of metres from the UTM origin, where a float
  // cannot tell neighbouring pixels apart.
  if (!PixelOfUtm(*site, x, y, column, row) || column < 0 || column >= site->PixW || row < 0 ||
      row >= site->PixH) {
    return false;
  }
  const int64_t w = site->PixW;
  const size_t pixel = static_cast<size_t>(row * w + column);
  const bool bClasses = HasClassRaster(*site);
  if (bClasses && site->PixClass[pixel] < 2) {
    return false;
  }
  const uint32_t node = site->PixNode[pixel];
  if (!IsUsableCompartment(*site, node)) {
    return false;
  }
  const bool bSecond = HasSecondRaster(*site);
  // The snap search follows the second raster's compartment if it has a valid number here, and
  // otherwise falls back to the first raster's.
  uint32_t node2 = node;
  if (bSecond && site->PixNode2[pixel] < static_cast<uint32_t>(site->NumNodes)) {
    node2 = site->PixNode2[pixel];
  }
  // The gauge's own pixel is the first candidate, so that only lower ground moves the marker;
  // on ground of equal height it stays where the user put it.
  int64_t bestCol = column;
  int64_t bestRow = row;
  float bestZ = site->PixZ[pixel];
  // Scans up to 15 pixels each way, clipped at the map edge. The reach is in pixels, so its length
  // in metres depends on PixelSize.
  for (int64_t r = std::max<int64_t>(0, row - 15); r <= std::min<int64_t>(row + 15, site->PixH - 1);
       ++r) {
    for (int64_t c = std::max<int64_t>(0, column - 15);
         c <= std::min<int64_t>(column + 15, site->PixW - 1); ++c) {
      const size_t p = static_cast<size_t>(r * w + c);
      // A pixel belongs if either raster assigns it to node2, since node2 may have come from
      // either one.
      const bool bBelongs = site->PixNode[p] == node2 || (bSecond && site->PixNode2[p] == node2);
      if (bBelongs && site->PixZ[p] < bestZ) {
        bestZ = site->PixZ[p];
        bestCol = c;
        bestRow = r;
      }
    }
  }
  const double p = site->PixelSize;
  const double dc = static_cast<double>(bestCol - column);
  const double dr = static_cast<double>(bestRow - row);
  gauge.Pixel = static_cast<int32_t>(pixel);
  gauge.Node = static_cast<int32_t>(node);
  gauge.Node2 = static_cast<int32_t>(node2);
  gauge.Ground = site->PixZ[pixel];
  gauge.Bottom = BottomOf(*site, gauge.Node2);
  // Map metres start at the origin corner, with y negative to the south. This is the user's exact
  // point, while SnapLocation below is a pixel centre, hence its added 0.5.
  gauge.Location = MapToWorldOrPlain(mapPointToWorld, x - site->OriginX, y - site->OriginY, 0.0f);
  // Measured between pixel positions: 3 columns and 4 rows at 2 m per pixel give 10 m.
  gauge.SnapDistance = static_cast<float>(std::sqrt(dc * dc + dr * dr) * p);
  // A shift counts as a move above 30 m, but on a class 2 pixel any shift does.
  gauge.bMoved = gauge.SnapDistance > 30.0f ||
                 (bClasses && site->PixClass[pixel] == 2 && gauge.SnapDistance > 0.0f);
  gauge.SnapLocation = MapToWorldOrPlain(mapPointToWorld, (static_cast<double>(bestCol) + 0.5) * p,
                                         -(static_cast<double>(bestRow) + 0.5) * p, 0.0f);
  return true;
}

bool CutGaugeChannel(const FQVKSiteNetwork* site, double x, double y, double halfWidthM,
                     std::vector<int32_t>& outLinks, std::vector<float>& outSigns) {
  outLinks.clear();
  outSigns.clear();
  // NodeLinkPtr needs one entry more than there are compartments, because the links of u run from
  // entry u up to entry u + 1. The negated width test also rejects NaN.
  if (!site || site->NumLevels < 1 || !HasPixelRaster(*site) || site->NumNodes < 0 ||
      site->NodeLinkPtr.size() != static_cast<size_t>(site->NumNodes) + 1 || !std::isfinite(x) ||
      !std::isfinite(y) || !(halfWidthM >= 0.0)) {
    return false;
  }
  const FQVKSiteNetwork& s = *site;

  // The channel floor: the lowest ground within 150 m.
  float floor = FLT_MAX;
  bool bAny = false;
  // The visitor covers a square, so the test against 22500 = 150 * 150 trims it to a circle.
  VisitPixelsInRadius(s, x, y, 150.0, [&](size_t i, double dx, double dy) {
    if (dx * dx + dy * dy <= 22500.0) {
      floor = std::min(floor, s.PixZ[i]);
      bAny = true;
    }
  });
  if (!bAny) {
    return false;
  }

  // The channel pixels and their principal axis.
  double n = 0.0;
  double sx = 0.0;
  double sy = 0.0;
  double sxx = 0.0;
  double syy = 0.0;
  double sxy = 0.0;
  // Pixels up to 1.5 m above the floor count as channel. Their sums give the mean and covariance
  // of the offsets; fewer than 6 pixels are too few to fit an axis.
  VisitPixelsInRadius(s, x, y, 150.0, [&](size_t i, double dx, double dy) {
    if (dx * dx + dy * dy <= 22500.0 && s.PixZ[i] <= floor + 1.5f) {
      n += 1.0;
      sx += dx;
      sy += dy;
      sxx += dx * dx;
      syy += dy * dy;
      sxy += dx * dy;
    }
  });
  if (n < 6.0) {
    return false;
  }
  const double mx = sx / n;
  const double my = sy / n;
  const double vx = sxx / n - mx * mx;
  const double vy = syy / n - my * my;
  const double c = sxy / n - mx * my;
  // The larger eigenvalue of the covariance matrix, the spread along the creek. The max with 0
  // keeps rounding from putting a negative number under the root.
  const double lambda =
      (vx + vy) / 2.0 + std::sqrt(std::max((vx + vy) * (vx + vy) / 4.0 - (vx * vy - c * c), 0.0));
  double ex = 0.0;
  double ey = 0.0;
  // (lambda - vy, c) is the eigenvector for lambda. With vx = vy = c = 1, lambda is 2 and the axis
  // is (1, 1), a creek running northeast. Without correlation the axis is simply the direction of
  // larger spread.
  if (std::fabs(c) > 1e-9) {
    ex = lambda - vy;
    ey = c;
  } else if (vx >= vy) {
    ex = 1.0;
  } else {
    ey = 1.0;
  }
  const double length2 = ex * ex + ey * ey;
  if (length2 > 1e-8) {
    const double length = std::sqrt(length2);
    ex /= length;
    ey /= length;
  } else {
    ex = 0.0;
    ey = 0.0;
  }
  float east = static_cast<float>(ex);
  float north = static_cast<float>(ey);
  auto along = [&](double dx, double dy) {
    return east * static_cast<float>(dx) + north * static_cast<float>(dy);
  };
  auto across = [&](double dx, double dy) {
    return std::fabs(east * static_cast<float>(dy) - north * static_cast<float>(dx));
  };

  // Point the axis downstream, towards the lower ground 300 to 800 m away.
  float ahead = FLT_MAX;
  float behind = FLT_MAX;
  // Takes the lowest ground on each side within 200 m of the axis. A side with no pixels stays at
  // FLT_MAX and so loses to a side that has some.
  VisitPixelsInRadius(s, x, y, 800.0, [&](size_t i, double dx, double dy) {
    if (across(dx, dy) > 200.0f) {
      return;
    }
    const float a = along(dx, dy);
    if (a >= 300.0f && a <= 800.0f) {
      ahead = std::min(ahead, s.PixZ[i]);
    } else if (a >= -800.0f && a <= -300.0f) {
      behind = std::min(behind, s.PixZ[i]);
    }
  });
  if (ahead > behind) {
    // The lambdas hold east and north by reference, so the tally below already measures along the
    // turned axis. With 12 m ahead and 9 m behind, the axis turns round.
    east = -east;
    north = -north;
  }

  // Which compartments lie upstream (negative along sum) and downstream of the section line.
  const bool bSecond = HasSecondRaster(s);
  const uint32_t numNodes = static_cast<uint32_t>(s.NumNodes);
  // The vector keeps compartments in the order first seen, which fixes the order of the output
  // links; the map only finds their entries.
  std::vector<FTally> tally;
  std::unordered_map<uint32_t, size_t> tallyIndex;
  auto add = [&](uint32_t node, float a) {
    // tally.size() is the index the new entry will get, so the push must follow at once.
    const auto [it, bNew] = tallyIndex.try_emplace(node, tally.size());
    if (bNew) {
      tally.push_back(FTally{static_cast<int32_t>(node), 0, 0.0});
    }
    FTally& t = tally[it->second];
    ++t.Count;
    t.Sum += a;
  };
  const double hw = halfWidthM;
  VisitPixelsInRadius(s, x, y, std::max(hw, 400.0) + 10.0, [&](size_t i, double dx, double dy) {
    const float a = along(dx, dy);
    if (across(dx, dy) > static_cast<float>(hw) || std::fabs(a) > 400.0f) {
      return;
    }
    add(s.PixNode[i], a);
    // A pixel shared by two different compartments counts for both. The range test keeps invalid
    // numbers out of the NodeLinkPtr lookups below.
    if (bSecond && s.PixNode2[i] < numNodes && s.PixNode2[i] != s.PixNode[i]) {
      add(s.PixNode2[i], a);
    }
  });

  bool bInChannel = false;
  const size_t numLinks = std::min(s.LinkA.size(), s.LinkB.size());
  for (const FTally& up : tally) {
    // For example, 40 pixels at -50 m and 10 at +20 m sum to -1800, so the compartment is
    // upstream. A sum of exactly zero counts as downstream.
    if (!(up.Sum < 0.0)) {
      continue;
    }
    const uint32_t u = static_cast<uint32_t>(up.Node);
    const size_t first = s.NodeLinkPtr[u];
    const size_t last = std::min<size_t>(s.NodeLinkPtr[u + 1], s.NodeLinks.size());
    for (size_t k = first; k < last; ++k) {
      const uint32_t l = s.NodeLinks[k];
      if (l >= numLinks) {
        continue;
      }
      const uint32_t v = s.LinkA[l] == u ? s.LinkB[l] : s.LinkA[l];
      const auto found = tallyIndex.find(v);
      // Only a link from an upstream compartment to a tallied downstream one crosses the section;
      // neighbours outside the tally are ignored.
      if (found == tallyIndex.end() || tally[found->second].Sum < 0.0) {
        continue;
      }
      outLinks.push_back(static_cast<int32_t>(l));
      outSigns.push_back(s.LinkA[l] == u ? 1.0f : -1.0f);
      // At least one cut link must have LinkCMin no more than 2 m above the channel floor. Higher
      // links stay in the cut but cannot validate it on their own.
      if (l < s.LinkCMin.size() && s.LinkCMin[l] <= floor + 2.0f) {
        bInChannel = true;
      }
    }
  }
  if (!bInChannel) {
    outLinks.clear();
    outSigns.clear();
    return false;
  }
  return true;
}
