/*
 * Builds small sites in memory and compares the buffers of MakeTerrainMeshData with values worked
 * out by hand. MakeMap fills a site from a function of the pixel coordinates, and each mesh test
 * passes one through the mesh builder with a stride and a height exaggeration. The checks cover
 * grid size, positions, texture coordinates, triangle order, normals and vertex colours, and the
 * refusal of a site that lacks a height.
 */
#include "View/QVKTerrainMesh.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Heights go in row by row, so pixel (x, y) is PixZ[y * w + x]. `ground` is a plain function
// pointer: a lambda passed here cannot capture.
FQVKSiteNetwork MakeMap(int32_t w, int32_t h, float pixelSize, float (*ground)(int32_t, int32_t)) {
  FQVKSiteNetwork site;
  site.PixW = w;
  site.PixH = h;
  site.PixelSize = pixelSize;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      site.PixZ.push_back(ground(x, y));
    }
  }
  return site;
}

float Flat(int32_t, int32_t) {
  return 1.0f;
}

// Vertices along a side number (pixels - 1) / stride + 1: 5 pixels at stride 2 use pixels 0, 2 and
// 4. Strides below 1 count as 1.
TEST(TerrainMeshTest, GridAndTrianglesFollowTheStride) {
  const struct {
    const char* Name;
    int32_t W;
    int32_t H;
    int32_t Stride;
    size_t Vertices;
    size_t Triangles;
  } cases[] = {
      {"stride 2 on 5 x 3 pixels", 5, 3, 2, 3 * 2, 2 * 2 * 1},
      {"stride 1 puts a vertex on every pixel", 5, 3, 1, 15, 2 * 4 * 2},
      {"stride 0 too", 5, 3, 0, 15, 16},
      {"a negative stride too", 5, 3, -3, 15, 16},
      {"stride 3 on 7 x 7 pixels", 7, 7, 3, 9, 8},
      {"a map 1 pixel wide has one column and no triangles", 1, 6, 2, 3, 0},
  };
  for (const auto& c : cases) {
    const qvk::FMeshData mesh = MakeTerrainMeshData(MakeMap(c.W, c.H, 10.0f, Flat), c.Stride, 4.0f);
    std::string reason;
    EXPECT_TRUE(mesh.IsValid(&reason)) << c.Name << ": " << reason;
    EXPECT_EQ(mesh.VertexCount(), c.Vertices) << c.Name;
    EXPECT_EQ(mesh.TriangleCount(), c.Triangles) << c.Name;
  }
}

TEST(TerrainMeshTest, VerticesStandOnTheirPixelsInLocalCentimetres) {
  // x + 10 * y differs at every pixel of this map, so swapped axes or a wrong row would show in Z.
  const qvk::FMeshData mesh = MakeTerrainMeshData(
      MakeMap(5, 3, 10.0f, [](int32_t x, int32_t y) { return static_cast<float>(x + 10 * y); }), 2,
      4.0f);
  // Grid 3 x 2; vertex (i, j) = pixel (2i, 2j).
  const struct {
    size_t Vertex;
    float X, Y, Z, U, V;
  } cases[] = {
      {0, 0.0f, 0.0f, 0.0f, 0.5f / 5.0f, 0.5f / 3.0f},
      {2, 4000.0f, 0.0f, 4.0f * 4.0f * 100.0f, 4.5f / 5.0f, 0.5f / 3.0f},
      {4, 2000.0f, 2000.0f, 22.0f * 400.0f, 2.5f / 5.0f, 2.5f / 3.0f},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(mesh.Positions[c.Vertex * 3], c.X) << c.Vertex;
    EXPECT_FLOAT_EQ(mesh.Positions[c.Vertex * 3 + 1], c.Y) << c.Vertex;
    EXPECT_FLOAT_EQ(mesh.Positions[c.Vertex * 3 + 2], c.Z) << c.Vertex;
    EXPECT_FLOAT_EQ(mesh.UVs[c.Vertex * 2], c.U) << c.Vertex;
    EXPECT_FLOAT_EQ(mesh.UVs[c.Vertex * 2 + 1], c.V) << c.Vertex;
  }
  // Rows outer: the first quad's two triangles, then the next quad's.
  EXPECT_EQ(mesh.Indices, (std::vector<uint32_t>{0, 3, 1, 1, 3, 4, 1, 4, 2, 2, 4, 5}));
}

TEST(TerrainMeshTest, NormalsLeanAwayFromHigherGround) {
  // Ground rising 1 m a pixel eastwards, 10 m pixels, exaggerated 4 times, stride 1.
  const qvk::FMeshData mesh = MakeTerrainMeshData(
      MakeMap(3, 3, 10.0f, [](int32_t x, int32_t) { return static_cast<float>(x); }), 1, 4.0f);
  const auto normal = [&mesh](size_t v) {
    return std::array<float, 3>{mesh.Normals[v * 3], mesh.Normals[v * 3 + 1],
                                mesh.Normals[v * 3 + 2]};
  };
  // Inside: (h(x-1) - h(x+1)) x 4 / 20 = -0.4; at the west edge the clamped neighbour is the
  // pixel itself over the same divisor: -0.2.
  const struct {
    const char* Name;
    // In the 3 x 3 grid vertices 3, 4 and 5 are the middle row, from west to east.
    size_t Vertex;
    float Slope;
  } cases[] = {
      {"inside", 4, -0.4f}, {"at the west edge", 3, -0.2f}, {"at the east edge", 5, -0.2f}};
  for (const auto& c : cases) {
    const float length = std::sqrt(c.Slope * c.Slope + 1.0f);
    const std::array<float, 3> n = normal(c.Vertex);
    EXPECT_NEAR(n[0], c.Slope / length, 1e-6f) << c.Name;
    EXPECT_NEAR(n[1], 0.0f, 1e-6f) << c.Name;
    EXPECT_NEAR(n[2], 1.0f / length, 1e-6f) << c.Name;
  }
}

TEST(TerrainMeshTest, ColourCodesTheGroundHeight) {
  // The cases fit a ramp from -2 m to 10 m, clamped and cut to whole numbers: 0 m gives 2 / 12 x
  // 255 = 42.5, so 42.
  const struct {
    float Ground;
    uint8_t Red;
  } cases[] = {{-5.0f, 0}, {-2.0f, 0}, {0.0f, 42}, {4.0f, 127}, {10.0f, 255}, {12.0f, 255}};
  for (const auto& c : cases) {
    EXPECT_EQ(GroundHeightCode(c.Ground), c.Red) << c.Ground;
  }
  // The code takes the true height: 1 m gives 63, while the exaggerated 4 m would give 127.
  const qvk::FMeshData mesh = MakeTerrainMeshData(MakeMap(1, 1, 10.0f, Flat), 2, 4.0f);
  EXPECT_EQ(mesh.Colors, (std::vector<uint8_t>{GroundHeightCode(1.0f), 0, 0, 255}));
}

TEST(TerrainMeshTest, AMapWithoutAllItsHeightsGivesNoMesh) {
  FQVKSiteNetwork site = MakeMap(4, 4, 10.0f, Flat);
  // The lost height is no vertex's own pixel at stride 2, yet the whole map is refused.
  site.PixZ.pop_back();
  EXPECT_EQ(MakeTerrainMeshData(site, 2, 4.0f).VertexCount(), 0u);
}

} // namespace
