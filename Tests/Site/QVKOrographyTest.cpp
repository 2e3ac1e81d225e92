/*
 * Checks the coarse grid of lift and rain shadow that is derived from a site's terrain raster and
 * a wind direction. Each test makes a strip of ground from a height function, builds the grid and
 * reads single cells. In a cell, X is the lift and Y is 1 minus the shadow, so 0 and 1 mean no
 * effect.
 */
#include "Site/QVKOrography.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>

namespace {

// Heights depend on x alone and are taken at pixel centres, so every row is the same and the
// expected values do not vary from north to south.
FQVKSiteNetwork Terrain(int32_t w, int32_t h, float pixelSize,
                        const std::function<float(double xMetres)>& ground) {
  FQVKSiteNetwork s;
  s.PixW = w;
  s.PixH = h;
  s.PixelSize = pixelSize;
  s.PixZ.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int32_t r = 0; r < h; ++r) {
    for (int32_t c = 0; c < w; ++c) {
      s.PixZ[static_cast<size_t>(r * w + c)] = ground((c + 0.5) * pixelSize);
    }
  }
  return s;
}

struct FBlockCase {
  const char* Name;
  // googletest finds this by its name and prints the case name in place of the raw bytes of the
  // struct.
  friend void PrintTo(const FBlockCase& c, std::ostream* os) { *os << c.Name; }
  float PixelSize;
  int32_t PixW;
  int32_t PixH;
  float Cell;
  int32_t OroW;
  int32_t OroH;
};

class OrographyBlocksTest : public ::testing::TestWithParam<FBlockCase> {};

// Partial cells count: at 10 m a cell spans 40 pixels, so 81 columns need 3 cells. At 2.5 m it
// spans 160, and 161 columns need 2. Pixels wider than 400 m become cells themselves.
TEST_P(OrographyBlocksTest, CellsAreAboutFourHundredMetres) {
  const FBlockCase& c = GetParam();
  FQVKSiteNetwork s = Terrain(c.PixW, c.PixH, c.PixelSize, [](double) { return 10.0f; });
  BuildOrographyGrid(s, 225.0f, 0.4f);
  EXPECT_EQ(s.OroCell, c.Cell);
  EXPECT_EQ(s.OroW, c.OroW);
  EXPECT_EQ(s.OroH, c.OroH);
  EXPECT_EQ(s.Oro.size(), static_cast<size_t>(c.OroW * c.OroH));
}

INSTANTIATE_TEST_SUITE_P(
    PixelSizes, OrographyBlocksTest,
    ::testing::Values(FBlockCase{"TenMetres", 10.0f, 81, 40, 400.0f, 3, 1},
                      FBlockCase{"TwoAndAHalfMetres", 2.5f, 161, 10, 400.0f, 2, 1},
                      FBlockCase{"CoarserThanACell", 1000.0f, 3, 2, 1000.0f, 3, 2}),
    [](const auto& info) { return info.param.Name; });

TEST(OrographyTest, FlatSiteHasNeitherLiftNorShadow) {
  FQVKSiteNetwork s = Terrain(120, 40, 100.0f, [](double) { return 5.0f; });
  BuildOrographyGrid(s, 270.0f, 1.0f);
  ASSERT_FALSE(s.Oro.empty());
  for (const FQVKVec2f& cell : s.Oro) {
    EXPECT_EQ(cell.X, 0.0f);
    EXPECT_EQ(cell.Y, 1.0f);
  }
}

// A 1 km ridge along the western 2 km of a 20 km strip, wind from the west.
FQVKSiteNetwork RidgeUpwind() {
  return Terrain(200, 8, 100.0f, [](double x) { return x < 2000.0 ? 1000.0f : 0.0f; });
}

TEST(OrographyTest, HighRidgeUpwindCastsTheFullShadowCappedAtPointEight) {
  for (const float shadow : {0.8f, 1.0f}) {
    FQVKSiteNetwork s = RidgeUpwind();
    // The direction is where the wind comes from, in degrees, so 270 is a west wind.
    BuildOrographyGrid(s, 270.0f, shadow);
    ASSERT_EQ(s.OroW, 50);
    // 16 km east of the edge: the ridge is 12 to 40 km upwind.
    EXPECT_FLOAT_EQ(s.Oro[40].Y, 0.2f);
  }
  FQVKSiteNetwork s = RidgeUpwind();
  BuildOrographyGrid(s, 270.0f, 0.4f);
  EXPECT_FLOAT_EQ(s.Oro[40].Y, 0.6f);
}

TEST(OrographyTest, CellNearTheUpwindEdgeFindsNoRidge) {
  FQVKSiteNetwork s = RidgeUpwind();
  BuildOrographyGrid(s, 270.0f, 0.8f);
  // 8 km from the edge: every shadow sample lies outside the grid.
  EXPECT_EQ(s.Oro[20].Y, 1.0f);
}

TEST(OrographyTest, SlopeFacingTheWindLifts) {
  FQVKSiteNetwork s =
      Terrain(100, 8, 100.0f, [](double x) { return static_cast<float>(0.05 * x); });
  BuildOrographyGrid(s, 270.0f, 0.4f);
  // The ground rises 5 m per 100 m eastward, so a west wind climbs it.
  EXPECT_GT(s.Oro[12].X, 0.0f);
  BuildOrographyGrid(s, 90.0f, 0.4f); // wind from the east runs down the slope
  // Descending air gives exactly zero, not a negative lift.
  EXPECT_EQ(s.Oro[12].X, 0.0f);
}

TEST(OrographyTest, RasterOfTheWrongSizeLeavesNoGrid) {
  FQVKSiteNetwork s = Terrain(20, 20, 10.0f, [](double) { return 1.0f; });
  s.OroCell = 123.0f;
  // 399 heights no longer match 20 by 20 pixels. The build gives up before it sets the cell size,
  // so 123 survives.
  s.PixZ.pop_back();
  BuildOrographyGrid(s, 270.0f, 0.4f);
  EXPECT_TRUE(s.Oro.empty());
  EXPECT_EQ(s.OroW, 0);
  EXPECT_EQ(s.OroCell, 123.0f);
}

} // namespace
