/*
 * Interpolates ground heights from a site's pixel grid, finds the pixel under a map point and
 * traces a view ray down to the drawn terrain. The two ground functions fetch their four corners
 * through the same clamped lookup after checking that the height grid is complete. The ray trace
 * works in the terrain's own space, samples the mesh ground as its surface, steps until it is
 * under that surface and then bisects. Nothing here keeps state between calls.
 */
#include "Run/QVKMapPicking.h"

#include <algorithm>
#include <cmath>

namespace {

// The product is formed in size_t because width times height could overflow 32 bits.
bool HasGround(const FQVKSiteNetwork& site) {
  return site.PixW > 0 && site.PixH > 0 &&
         site.PixZ.size() >= static_cast<size_t>(site.PixW) * static_cast<size_t>(site.PixH);
}

// Callers must have passed HasGround: on an empty map the upper clamp bound would be -1, below the
// lower one. Indices outside the map read the nearest edge pixel.
float GroundOf(const FQVKSiteNetwork& site, int64_t column, int64_t row) {
  column = std::clamp<int64_t>(column, 0, site.PixW - 1);
  row = std::clamp<int64_t>(row, 0, site.PixH - 1);
  return site.PixZ[static_cast<size_t>(row * site.PixW + column)];
}

} // namespace

// With a stride of 4, px = 10 gives fx = 2.5, so the height lies halfway between the vertices at
// columns 8 and 12. A vertex past the last column takes that column's height.
float MeshGroundAt(const FQVKSiteNetwork& site, int32_t meshStride, float px, float py) {
  if (!HasGround(site) || !std::isfinite(px) || !std::isfinite(py)) {
    return 0.0f;
  }
  const int64_t s = meshStride < 2 ? 1 : meshStride;
  const double fx = static_cast<double>(px) / static_cast<double>(s);
  const double fy = static_cast<double>(py) / static_cast<double>(s);
  // Far outside the map every vertex is an edge vertex; the clamp keeps the casts in range.
  const double gx = std::clamp(std::floor(fx), -1.0, static_cast<double>(site.PixW));
  const double gy = std::clamp(std::floor(fy), -1.0, static_cast<double>(site.PixH));
  const double tx = std::clamp(fx - gx, 0.0, 1.0);
  const double ty = std::clamp(fy - gy, 0.0, 1.0);
  const auto x0 = static_cast<int64_t>(gx) * s;
  const auto y0 = static_cast<int64_t>(gy) * s;
  const double h00 = GroundOf(site, x0, y0);
  const double h10 = GroundOf(site, x0 + s, y0);
  const double h01 = GroundOf(site, x0, y0 + s);
  const double h11 = GroundOf(site, x0 + s, y0 + s);
  const double top = h00 + (h10 - h00) * tx;
  const double bottom = h01 + (h11 - h01) * tx;
  return static_cast<float>(top + (bottom - top) * ty);
}

// Map metres become pixel-centre coordinates by taking off half a pixel: with 10 m pixels, (25,
// -30) gives px = 2 and py = 2.5, halfway between rows 2 and 3 of column 2.
float PixelGroundAt(const FQVKSiteNetwork& site, float mapX, float mapY) {
  if (!HasGround(site) || !(site.PixelSize > 0.0f)) {
    return 0.0f;
  }
  const double px = static_cast<double>(mapX) / site.PixelSize - 0.5;
  const double py = -static_cast<double>(mapY) / site.PixelSize - 0.5;
  if (!std::isfinite(px) || !std::isfinite(py)) {
    return 0.0f;
  }
  // Stopping at size - 2 leaves a real neighbour at index + 1. A map one pixel wide gets 0, and
  // GroundOf folds the neighbour back onto the same pixel.
  const auto cell = [](double v, int32_t size) {
    return static_cast<int64_t>(std::clamp(std::floor(v), 0.0, std::max(size - 2, 0) * 1.0));
  };
  const int64_t c = cell(px, site.PixW);
  const int64_t r = cell(py, site.PixH);
  // Clamped weights hold the edge height outside the outermost centres instead of extrapolating
  // the slope.
  const double tx = std::clamp(px - static_cast<double>(c), 0.0, 1.0);
  const double ty = std::clamp(py - static_cast<double>(r), 0.0, 1.0);
  const double h00 = GroundOf(site, c, r);
  const double h10 = GroundOf(site, c + 1, r);
  const double h01 = GroundOf(site, c, r + 1);
  const double h11 = GroundOf(site, c + 1, r + 1);
  const double top = h00 + (h10 - h00) * tx;
  const double bottom = h01 + (h11 - h01) * tx;
  return static_cast<float>(top + (bottom - top) * ty);
}

// No half-pixel shift here, since a pixel covers whole multiples of its size: with 10 m pixels and
// a width of 100, (25, -30) is column 2, row 3, index 302.
int32_t MapPixelAt(const FQVKSiteNetwork& site, float mapX, float mapY) {
  if (site.PixW < 1 || site.PixH < 1 || !(site.PixelSize > 0.0f)) {
    return -1;
  }
  const double c = std::floor(static_cast<double>(mapX) / site.PixelSize);
  const double r = std::floor(-static_cast<double>(mapY) / site.PixelSize);
  // A point that is not a number reads as the corner pixel.
  const auto column =
      static_cast<int64_t>(std::isnan(c) ? 0.0 : std::clamp(c, 0.0, site.PixW - 1.0));
  const auto row = static_cast<int64_t>(std::isnan(r) ? 0.0 : std::clamp(r, 0.0, site.PixH - 1.0));
  return static_cast<int32_t>(row * site.PixW + column);
}

bool TraceMapTerrain(const FQVKSiteNetwork& site, const FQVKTransform& transform,
                     int32_t meshStride, float verticalExaggeration, const FQVKVector& origin,
                     const FQVKVector& direction, FQVKTerrainHit& out) {
  const FQVKVector& s = transform.Scale;
  if (!HasGround(site) || !(site.PixelSize > 0.0f) || s.X == 0.0 || s.Y == 0.0 || s.Z == 0.0) {
    return false;
  }
  // Undoing translation and scale puts the ray into the terrain's space, where heights and steps
  // are in centimetres before scaling.
  const FQVKVector o{(origin.X - transform.Translation.X) / s.X,
                     (origin.Y - transform.Translation.Y) / s.Y,
                     (origin.Z - transform.Translation.Z) / s.Z};
  FQVKVector d{direction.X / s.X, direction.Y / s.Y, direction.Z / s.Z};
  const double length = std::sqrt(d.X * d.X + d.Y * d.Y + d.Z * d.Z);
  if (!(length > 0.0) || !std::isfinite(length) || !std::isfinite(o.X) || !std::isfinite(o.Y) ||
      !std::isfinite(o.Z)) {
    return false;
  }
  d = {d.X / length, d.Y / length, d.Z / length};
  // The direction has unit length here, so this asks for a drop of more than 1 in 10000; the
  // negated test also rejects NaN.
  if (!(d.Z < -1e-4)) {
    return false;
  }
  // Converts local centimetres to pixel coordinates, hence the 0.01 for metres.
  const double l = 0.01 / site.PixelSize;
  const auto surface = [&](double x, double y) {
    const float ground =
        MeshGroundAt(site, meshStride, static_cast<float>(x * l), static_cast<float>(y * l));
    return std::max(static_cast<double>(ground), 0.0) * verticalExaggeration * 100.0;
  };
  const auto at = [&](double t) { return FQVKVector{o.X + d.X * t, o.Y + d.Y * t, o.Z + d.Z * t}; };
  const auto below = [&](double t) {
    const FQVKVector p = at(t);
    return p.Z <= surface(p.X, p.Y);
  };
  // The search needs a start above the surface, because the bisection relies on one end above and
  // the other below.
  if (!(o.Z > surface(o.X, o.Y))) {
    return false;
  }
  double q = 0.0;
  // Steps start at 1% of the origin's height, at least 20 m, and grow once 1% of the distance
  // covered exceeds them. The search gives up after 600 km.
  double step = std::max(0.01 * o.Z, 2000.0);
  double next = q + step;
  while (!below(next)) {
    if (next >= 6e7) {
      return false;
    }
    q = next;
    step = std::max(0.01 * q, step);
    next = q + step;
  }
  double above = q;
  double under = next;
  // Each pass keeps `above` over the surface and `under` on or below it while halving the gap; 30
  // passes shrink a 2000 cm step to about 0.000002 cm.
  for (int32_t i = 0; i < 30; ++i) {
    const double mid = 0.5 * (above + under);
    if (below(mid)) {
      under = mid;
    } else {
      above = mid;
    }
  }
  const FQVKVector hit = at(under);
  const double px = hit.X * l;
  const double py = hit.Y * l;
  // The surface continues beyond the map at edge height, so a hit out there has to be dropped
  // here. The limits are the outer borders of the edge pixels: px = -0.5 becomes MapX = 0.
  if (!(px >= -0.5 && px <= site.PixW - 0.5 && py >= -0.5 && py <= site.PixH - 0.5)) {
    return false;
  }
  out.MapX = static_cast<float>((px + 0.5) * site.PixelSize);
  out.MapY = static_cast<float>(-(py + 0.5) * site.PixelSize);
  out.World = transform.TransformPosition(hit);
  return true;
}
