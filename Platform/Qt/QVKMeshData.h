#pragma once
// A triangle mesh as the view builds it and the window uploads it: positions, normals, texture
// coordinates and colours per vertex, and 32-bit indices so a large map needs no splitting.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvk {

struct FMeshData {
  std::vector<float> Positions;  // x, y, z per vertex
  std::vector<float> Normals;    // x, y, z per vertex, unit length
  std::vector<float> UVs;        // u, v per vertex
  std::vector<uint8_t> Colors;   // r, g, b, a per vertex
  std::vector<uint32_t> Indices; // three per triangle

  size_t VertexCount() const { return Positions.size() / 3; }
  size_t TriangleCount() const { return Indices.size() / 3; }
  // True when every array has one entry per vertex and every index names a vertex.
  bool IsValid(std::string* reason = nullptr) const;
};

} // namespace qvk
