#pragma once
// Ties gauge points to the model: the lowest usable compartment near a point, the spot of a user
// gauge with its marker snapped to the lowest ground of its compartment, and the channel cut of a
// creek gauge (the links that a cross-section through the creek cuts, each with its sign). All
// of them only read the site network.

#include "Site/QVKGauges.h"
#include "Site/QVKSiteNetwork.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// The pixel rasters a search needs: PixW x PixH entries of PixNode and PixZ and a usable pixel
// size.
bool HasPixelRaster(const FQVKSiteNetwork& site);
// PixClass covers the map.
bool HasClassRaster(const FQVKSiteNetwork& site);
// The smallest integer not below x, held within the 32-bit range.
int64_t CeilToInt(double x);
// Pixel column and row of a UTM zone 10 point, in double precision; false when either is not a
// finite number of sensible size. The pixel may lie off the map.
bool PixelOfUtm(const FQVKSiteNetwork& site, double easting, double northing, int64_t& column,
                int64_t& row);

// The usable compartment (class 2 or more where the class raster covers the map) with the lowest
// ground within `radiusM` of the point; -1 when none or without a site. `outPixel` receives the
// chosen pixel's index.
int32_t FindLowestCompartment(const FQVKSiteNetwork* site, double easting, double northing,
                              double radiusM, int32_t* outPixel = nullptr);

// True when the gauge's Lat/Lon can carry a gauge; then fills its placement fields. On false the
// gauge is left as it was.
bool FindGaugeSpot(const FQVKSiteNetwork* site, FQVKUserGauge& gauge,
                   const FQVKMapPointToWorld& mapPointToWorld);

// The pixel scan of the channel cut around a gauge at map metres (x, y): every pixel of a usable
// raster cell (compartment in range, class 2 or more where classes cover the map) within the
// square of radius r, in strides of max(1, floor(4 / PixelSize)) beyond 160 m. The visitor gets
// the pixel index and the pixel centre's offsets east and north of the gauge in metres.
template <class FVisitor>
void VisitPixelsInRadius(const FQVKSiteNetwork& site, double x, double y, double r,
                         FVisitor&& visitor) {
  if (!HasPixelRaster(site)) {
    return;
  }
  const double p = site.PixelSize;
  const double rowF = std::floor(-y / p);
  const double colF = std::floor(x / p);
  if (!std::isfinite(rowF) || !std::isfinite(colF) || std::fabs(rowF) > 2e9 ||
      std::fabs(colF) > 2e9 || !(r >= 0.0)) {
    return;
  }
  const int64_t row0 = static_cast<int64_t>(rowF);
  const int64_t col0 = static_cast<int64_t>(colF);
  const int64_t radius = CeilToInt(r / p);
  const int64_t stride =
      r <= 160.0 ? 1 : std::max<int64_t>(1, static_cast<int64_t>(std::floor(4.0 / p)));
  const bool bClasses = HasClassRaster(site);
  const int64_t w = site.PixW;
  const int64_t lastRow = std::min<int64_t>(row0 + radius, site.PixH - 1);
  const int64_t lastCol = std::min<int64_t>(col0 + radius, site.PixW - 1);
  for (int64_t row = std::max<int64_t>(0, row0 - radius); row <= lastRow; row += stride) {
    for (int64_t col = std::max<int64_t>(0, col0 - radius); col <= lastCol; col += stride) {
      const size_t i = static_cast<size_t>(row * w + col);
      if (site.PixNode[i] >= static_cast<uint32_t>(std::max(site.NumNodes, 0))) {
        continue;
      }
      if (bClasses && site.PixClass[i] < 2) {
        continue;
      }
      visitor(i, (static_cast<double>(col) + 0.5) * p - x,
              -(static_cast<double>(row) + 0.5) * p - y);
    }
  }
}

// The links that a cross-section of half width `halfWidthM` through the creek at map metres
// (x, y) cuts, and their signs (+1 when the link's flow from LinkA to LinkB runs downstream).
// Both outputs are emptied first; false (and both empty) when no cut through the channel was
// found.
bool CutGaugeChannel(const FQVKSiteNetwork* site, double x, double y, double halfWidthM,
                     std::vector<int32_t>& outLinks, std::vector<float>& outSigns);
