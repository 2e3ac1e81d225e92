// The compartments view: outlines merged along pixel edges, the window clipped at the map's
// edges, and arrows towards the lowest crest of a lower neighbour.

#include "Run/QVKCompartmentLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// W x 4 pixels of `pixel` m; the west half is compartment 0, the east half compartment 1, linked
// once. Ground 2 m, with a low pixel at (0, 1) and one at (W - 1, 2).
FQVKSiteNetwork TwoHalves(int32_t w, float pixel, float eastBottom) {
  FQVKSiteNetwork site;
  site.NumNodes = 2;
  site.NumLevels = 1;
  site.PixW = w;
  site.PixH = 4;
  site.PixelSize = pixel;
  for (int32_t r = 0; r < 4; ++r) {
    for (int32_t c = 0; c < w; ++c) {
      site.PixNode.push_back(c < w / 2 ? 0u : 1u);
      site.PixZ.push_back(2.0f);
    }
  }
  site.PixZ[static_cast<size_t>(w)] = 1.0f;
  site.PixZ[static_cast<size_t>(2 * w + w - 1)] = 0.5f;
  site.NodeLev = {1.0f, eastBottom};
  site.NodeBC = {0, 0};
  site.NodeXY = {{pixel, -pixel}, {pixel * static_cast<float>(w) - pixel, -2.0f * pixel}};
  site.LinkA = {0};
  site.LinkB = {1};
  site.LinkCMin = {1.5f};
  site.NodeLinkPtr = {0, 1, 2};
  site.NodeLinks = {0, 0};
  return site;
}

TEST(CompartmentLines, OutlinesRunAlongPixelEdges) {
  const FQVKSiteNetwork site = TwoHalves(4, 10.0f, 0.5f);
  const FQVKCompartmentDrawing drawing = DrawCompartmentsAround(site, 15.0f, -15.0f);
  ASSERT_TRUE(drawing.bDrawn);
  EXPECT_EQ(drawing.Compartments, 2);
  // The window stops a pixel short of the east and south edges: rows 0 to 2 are one run.
  ASSERT_EQ(drawing.Outlines.size(), 1u);
  EXPECT_EQ(drawing.Outlines[0], (FQVKMapSegment{{20.0f, -30.0f}, {20.0f, 0.0f}}));
}

struct FArrowCase {
  const char* Name;
  float EastBottom;
  uint8_t TailClass; // 255: no class raster
  uint32_t WestBoundary;
  size_t LandLines;
  size_t HillLines;
};

TEST(CompartmentLines, ArrowsPointToWhereACompartmentDrainsFirst) {
  const FArrowCase cases[] = {
      {"LowerNeighbour", 0.5f, 255, 0, 3, 0},
      {"NeighbourOnlyACentimetreLower", 0.99f, 255, 0, 0, 0},
      {"OnlyTheHigherOneDrains", 1.5f, 255, 0, 3, 0},
      {"FromAHillBlock", 0.5f, 2, 0, 0, 3},
      {"FromDetailedLand", 0.5f, 1, 0, 3, 0},
      {"BoundaryCompartment", 0.5f, 255, 4, 0, 0},
  };
  for (const FArrowCase& c : cases) {
    FQVKSiteNetwork site = TwoHalves(4, 10.0f, c.EastBottom);
    if (c.TailClass != 255) {
      site.PixClass.assign(16, c.TailClass);
    }
    site.NodeBC[0] = c.WestBoundary;
    const FQVKCompartmentDrawing drawing = DrawCompartmentsAround(site, 15.0f, -15.0f);
    EXPECT_EQ(drawing.LandArrows.size(), c.LandLines) << c.Name;
    EXPECT_EQ(drawing.HillArrows.size(), c.HillLines) << c.Name;
  }
  // The shaft runs from the west's lowest pixel centre (5, -15) to 0.85 of the way to the east
  // part's first lowest pixel in the window (25, -5): its lowest pixel of all lies outside.
  const FQVKCompartmentDrawing drawing =
      DrawCompartmentsAround(TwoHalves(4, 10.0f, 0.5f), 15.0f, -15.0f);
  ASSERT_EQ(drawing.LandArrows.size(), 3u);
  EXPECT_EQ(drawing.LandArrows[0].A, (FQVKVec2f{5.0f, -15.0f}));
  EXPECT_NEAR(drawing.LandArrows[0].B.X, 22.0f, 1e-4);
  EXPECT_NEAR(drawing.LandArrows[0].B.Y, -6.5f, 1e-4);
}

TEST(CompartmentLines, TheWindowIsClippedAndFarNeighboursAreReachedAtTheirCentre) {
  // Pixels of 1 km: the window reaches 3 pixels either side.
  const FQVKSiteNetwork site = TwoHalves(10, 1000.0f, 0.5f);
  const FQVKCompartmentDrawing west = DrawCompartmentsAround(site, 500.0f, -1500.0f);
  ASSERT_TRUE(west.bDrawn);
  EXPECT_EQ(west.Compartments, 1) << "columns 0 to 3 hold only the west part";
  EXPECT_TRUE(west.Outlines.empty());
  ASSERT_EQ(west.LandArrows.size(), 3u);
  // To the east part's centre (9000, -2000) from the tail (500, -1500).
  EXPECT_NEAR(west.LandArrows[0].B.X, 500.0f + 0.85f * 8500.0f, 1e-2);
  EXPECT_NEAR(west.LandArrows[0].B.Y, -1500.0f - 0.85f * 500.0f, 1e-2);
  // The head is at most 60 m long on each side.
  EXPECT_NEAR(std::hypot(west.LandArrows[1].B.X - west.LandArrows[1].A.X,
                         west.LandArrows[1].B.Y - west.LandArrows[1].A.Y),
              std::hypot(60.0f, 30.0f), 1e-2);

  const FQVKCompartmentDrawing east = DrawCompartmentsAround(site, 9500.0f, -1500.0f);
  ASSERT_TRUE(east.bDrawn) << "clipped at the last column but one";
  EXPECT_TRUE(east.LandArrows.empty()) << "the east part drains nowhere lower";

  FQVKSiteNetwork narrow = TwoHalves(1, 10.0f, 0.5f);
  EXPECT_FALSE(DrawCompartmentsAround(narrow, 5.0f, -15.0f).bDrawn)
      << "a window without a pair of columns draws nothing";
}

} // namespace

namespace {

// Three compartments of two columns each (6 x 4 pixels of 10 m), the middle one highest; its
// links go east first, then west.
FQVKSiteNetwork ThreeColumns(float eastCrest, float westCrest) {
  FQVKSiteNetwork site;
  site.NumNodes = 3;
  site.NumLevels = 1;
  site.PixW = 6;
  site.PixH = 4;
  site.PixelSize = 10.0f;
  for (int32_t r = 0; r < 4; ++r) {
    for (int32_t c = 0; c < 6; ++c) {
      site.PixNode.push_back(static_cast<uint32_t>(c / 2));
      site.PixZ.push_back(2.0f);
    }
  }
  site.NodeLev = {0.5f, 1.0f, 0.5f};
  site.NodeBC = {0, 0, 0};
  site.LinkA = {1, 1};
  site.LinkB = {2, 0};
  site.LinkCMin = {eastCrest, westCrest};
  site.NodeLinkPtr = {0, 1, 3, 4};
  site.NodeLinks = {1, 0, 1, 0};
  return site;
}

TEST(CompartmentLines, TheLowestCrestWinsAndEqualCrestsGoToTheFirstLink) {
  const struct {
    const char* Name;
    float EastCrest;
    float WestCrest;
    float TargetX; // of the middle compartment's arrow
  } cases[] = {
      {"LowerWestCrest", 1.6f, 1.4f, 5.0f},
      {"LowerEastCrest", 1.4f, 1.6f, 45.0f},
      {"EqualCrestsTakeTheFirstLink", 1.5f, 1.5f, 45.0f},
  };
  for (const auto& c : cases) {
    const FQVKCompartmentDrawing drawing =
        DrawCompartmentsAround(ThreeColumns(c.EastCrest, c.WestCrest), 25.0f, -15.0f);
    ASSERT_EQ(drawing.LandArrows.size(), 3u) << c.Name << ": only the middle one drains";
    // From (25, -5), the middle's first lowest pixel, towards the neighbour's (x, -5).
    EXPECT_EQ(drawing.LandArrows[0].A, (FQVKVec2f{25.0f, -5.0f})) << c.Name;
    EXPECT_NEAR(drawing.LandArrows[0].B.X, 25.0f + 0.85f * (c.TargetX - 25.0f), 1e-4) << c.Name;
  }
}

} // namespace
