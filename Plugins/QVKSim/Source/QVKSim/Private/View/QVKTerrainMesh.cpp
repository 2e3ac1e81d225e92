/*
 * Turns the site's height pixels into a grid of vertices and two triangles per grid cell. The
 * vertices are written row by row, and the index loop relies on that order to find a vertex as j *
 * columns + i.
 */
#include "View/QVKTerrainMesh.h"

#include <algorithm>
#include <cmath>

// Maps 12 m onto 255 steps and drops the fraction: 0 m gives 42.5, stored as 42. Clamping comes
// before the cast because converting an out-of-range float to uint8_t is undefined.
uint8_t GroundHeightCode(float ground) {
  return static_cast<uint8_t>(std::clamp(ground * 21.25f + 42.5f, 0.0f, 255.0f));
}

qvk::FMeshData MakeTerrainMeshData(const FQVKSiteNetwork& site, int32_t meshStride,
                                   float verticalExaggeration) {
  qvk::FMeshData mesh;
  const int64_t w = site.PixW;
  const int64_t h = site.PixH;
  // Also refuses a height array shorter than the map, which the lookups below would read past.
  if (w < 1 || h < 1 || site.PixZ.size() < static_cast<size_t>(w * h)) {
    return mesh;
  }
  const int64_t s = meshStride < 2 ? 1 : meshStride;
  // Counts the multiples of s that fit: 10 pixels at stride 4 give columns at 0, 4 and 8, so the
  // mesh ends there and not at pixel 9.
  const int64_t columns = (w - 1) / s + 1;
  const int64_t rows = (h - 1) / s + 1;
  const auto ground = [&](int64_t x, int64_t y) {
    // Lets the normals ask for neighbours beyond the edge, which repeat the edge pixel.
    x = std::clamp<int64_t>(x, 0, w - 1);
    y = std::clamp<int64_t>(y, 0, h - 1);
    return site.PixZ[static_cast<size_t>(y * w + x)];
  };
  const size_t n = static_cast<size_t>(columns * rows);
  mesh.Positions.reserve(n * 3);
  mesh.Normals.reserve(n * 3);
  mesh.UVs.reserve(n * 2);
  mesh.Colors.reserve(n * 4);
  const float pixel = site.PixelSize;
  const float exaggeration = verticalExaggeration;
  // The central difference spans 2 * s pixels, and the exaggeration makes the normals fit the
  // drawn slope.
  const float slopeScale = exaggeration / (2.0f * static_cast<float>(s) * pixel);
  for (int64_t j = 0; j < rows; ++j) {
    for (int64_t i = 0; i < columns; ++i) {
      const int64_t x = i * s;
      const int64_t y = j * s;
      const float z = ground(x, y);
      mesh.Positions.push_back(pixel * static_cast<float>(x) * 100.0f);
      mesh.Positions.push_back(pixel * static_cast<float>(y) * 100.0f);
      mesh.Positions.push_back(z * exaggeration * 100.0f);
      float nx = (ground(x - s, y) - ground(x + s, y)) * slopeScale;
      float ny = (ground(x, y - s) - ground(x, y + s)) * slopeScale;
      float nz = 1.0f;
      const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
      nx /= length;
      ny /= length;
      nz /= length;
      mesh.Normals.insert(mesh.Normals.end(), {nx, ny, nz});
      // The half pixel aims at the texel's centre, although the vertex stands at its corner.
      mesh.UVs.push_back((static_cast<float>(x) + 0.5f) / static_cast<float>(w));
      mesh.UVs.push_back((static_cast<float>(y) + 0.5f) / static_cast<float>(h));
      mesh.Colors.insert(mesh.Colors.end(), {GroundHeightCode(z), 0, 0, 255});
    }
  }
  mesh.Indices.reserve(static_cast<size_t>(6 * (rows - 1) * (columns - 1)));
  for (int64_t j = 0; j + 1 < rows; ++j) {
    for (int64_t i = 0; i + 1 < columns; ++i) {
      const auto a = static_cast<uint32_t>(j * columns + i);
      const auto b = static_cast<uint32_t>((j + 1) * columns + i);
      // Both triangles share the edge from b to a + 1 and wind the same way.
      mesh.Indices.insert(mesh.Indices.end(), {a, b, a + 1, a + 1, b, b + 1});
    }
  }
  return mesh;
}
