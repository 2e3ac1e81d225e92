#pragma once
// Where a view ray meets the drawn terrain, the ground under a map point, and the point's pixel:
// the one set of rules that the cursor readout, the compartments view and every pick share.
// Map points are in metres from the map's upper-left corner (x east, y north, so y <= 0 on the
// map); pixel coordinates put the centre of pixel (c, r) at (c, r).

#include "Run/QVKServices.h"

#include "Site/QVKGauges.h"
#include "Site/QVKSiteNetwork.h"

#include <cstdint>

// The ground of the drawn mesh (a vertex every `meshStride` pixels) at pixel coordinates
// (px, py), bilinear between the vertices of its cell; 0 for a map without ground heights.
float MeshGroundAt(const FQVKSiteNetwork& site, int32_t meshStride, float px, float py);

// The ground at a map point, bilinear between the four pixel centres around it (kept inside the
// map); 0 for a map without ground heights.
float PixelGroundAt(const FQVKSiteNetwork& site, float mapX, float mapY);

// The index of the pixel under a map point, column and row clamped to the map; -1 for a map
// without pixels.
int32_t MapPixelAt(const FQVKSiteNetwork& site, float mapX, float mapY);

struct FQVKTerrainHit {
  FQVKVector World;
  float MapX = 0.0f;
  float MapY = 0.0f;
};

// The first point where the ray from `origin` along `direction` (world centimetres) meets the
// drawn terrain of `site` placed by `transform`, ground below 0 m counting as 0 m. Only downward
// rays from above the surface hit, and only within half a pixel of the outermost pixel centres.
bool TraceMapTerrain(const FQVKSiteNetwork& site, const FQVKTransform& transform,
                     int32_t meshStride, float verticalExaggeration, const FQVKVector& origin,
                     const FQVKVector& direction, FQVKTerrainHit& out);
