#pragma once
// The terrain mesh of a loaded site: a vertex every stride pixels at the pixel's corner of the
// map grid, heights exaggerated, in the site actor's local centimetres (x east, y south).

#include "Site/QVKSiteNetwork.h"

#include "Platform/Qt/QVKMeshData.h"

#include <cstdint>

// The vertex colour's red channel: the ground height, 0 at -2 m and 255 at +10 m.
uint8_t GroundHeightCode(float ground);

// Empty for a map without pixels. A stride below 2 puts a vertex on every pixel.
qvk::FMeshData MakeTerrainMeshData(const FQVKSiteNetwork& site, int32_t meshStride,
                                   float verticalExaggeration);
