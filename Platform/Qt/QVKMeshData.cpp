/*
 * Checks that a mesh's arrays agree with each other before its indices are used to reach into
 * them.
 */
#include "Platform/Qt/QVKMeshData.h"

#include <algorithm>

namespace qvk {

bool FMeshData::IsValid(std::string* reason) const {
  const auto fail = [reason](const std::string& why) {
    if (reason) {
      *reason = why;
    }
    return false;
  };
  const size_t n = VertexCount();
  // VertexCount rounds down, so 7 position floats count as 2 vertices and fail against 6. An empty
  // mesh passes every check.
  if (Positions.size() != n * 3 || Normals.size() != n * 3 || UVs.size() != n * 2 ||
      Colors.size() != n * 4) {
    return fail("The mesh's vertex arrays do not all hold one entry per vertex.");
  }
  if (Indices.size() % 3 != 0) {
    return fail("The mesh's index count is not a multiple of three.");
  }
  if (std::any_of(Indices.begin(), Indices.end(), [n](uint32_t i) { return i >= n; })) {
    return fail("The mesh has an index past its last vertex.");
  }
  return true;
}

} // namespace qvk
