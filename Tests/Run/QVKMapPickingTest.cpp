// Picking on the drawn terrain: the mesh's ground under a pixel point, rays to the terrain, the
// sub-pixel flooded share, the probe's water from the solver's levels and the probe forgetting
// the water of compartments it no longer reads.

#include "Run/QVKMapPicking.h"
#include "Run/QVKProbe.h"
#include "Solver/QVKSolverKernels.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The heights run row by row from the north, so z needs w times h values. Only the pixel raster is
// filled here; a test that needs spill heights or sub-pixel words sets them afterwards.
FQVKSiteNetwork GroundSite(int32_t w, int32_t h, std::vector<float> z, float pixel = 10.0f) {
  FQVKSiteNetwork site;
  site.PixW = w;
  site.PixH = h;
  site.PixelSize = pixel;
  site.PixZ = std::move(z);
  return site;
}

// Two tests share this type with different units. The first gives X and Y in pixels from the first
// pixel's centre, the second in map metres from the upper left corner, with Y negative southwards
// and Stride unused.
struct FGroundCase {
  const char* Name;
  int32_t Stride;
  float X;
  float Y;
  float Ground;
};

TEST(MapPicking, TheMeshGroundIsBilinearBetweenItsVertices) {
  // Pixel (c, r) has ground 2 c + 6 r.
  const FQVKSiteNetwork site = GroundSite(3, 2, {0, 2, 4, 6, 8, 10});
  // With stride 2 the vertices lie on columns 0 and 2, and the lower vertex row, which would be
  // row 2, is clamped to row 1. At (1, 1) the upper row gives (0 + 4) / 2 = 2 and the lower (6 +
  // 10) / 2 = 8. The point counts as halfway between them, hence 5 and not the pixel's own 8.
  const FGroundCase cases[] = {
      {"OnAPixelCentre", 1, 1.0f, 1.0f, 8.0f},
      {"HalfwayAlongARow", 1, 0.5f, 0.0f, 1.0f},
      {"MiddleOfACell", 1, 0.5f, 0.5f, 4.0f},
      {"NorthWestOfTheMapTakesTheCorner", 1, -3.0f, -3.0f, 0.0f},
      {"EastOfTheMapTakesTheEdge", 1, 5.0f, 0.0f, 4.0f},
      {"StrideTwoSkipsThePixelBetween", 2, 1.0f, 0.0f, 2.0f},
      {"StrideTwoClampsTheLowerVertexRow", 2, 1.0f, 1.0f, 5.0f},
      {"StrideBelowTwoIsEveryPixel", 0, 0.5f, 0.0f, 1.0f},
  };
  for (const FGroundCase& c : cases) {
    EXPECT_FLOAT_EQ(MeshGroundAt(site, c.Stride, c.X, c.Y), c.Ground) << c.Name;
  }
}

TEST(MapPicking, TheProbeGroundStaysInsideTheMap) {
  const FQVKSiteNetwork site = GroundSite(3, 2, {0, 2, 4, 6, 8, 10});
  // Pixel centres lie half a pixel in from the corner, so (15, -15) is column 1, row 1. The corner
  // (30, -20) works out as column 2.5, row 1.5 and is held at the last pixel, 10 m, instead of
  // being extrapolated.
  const FGroundCase cases[] = {
      {"PixelCentre", 0, 15.0f, -15.0f, 8.0f},
      {"BetweenFourCentres", 0, 10.0f, -10.0f, 4.0f},
      {"UpperLeftCornerHoldsTheFirstPixel", 0, 0.0f, 0.0f, 0.0f},
      {"LowerRightCornerHoldsTheLastPixel", 0, 30.0f, -20.0f, 10.0f},
  };
  for (const FGroundCase& c : cases) {
    EXPECT_FLOAT_EQ(PixelGroundAt(site, c.X, c.Y), c.Ground) << c.Name;
  }
  // Column 2 of row 1 in a map three pixels wide: 1 * 3 + 2 = 5.
  EXPECT_EQ(MapPixelAt(site, 25.0f, -15.0f), 5);
  EXPECT_EQ(MapPixelAt(site, -5.0f, 5.0f), 0) << "clamped to the map";
  EXPECT_EQ(MapPixelAt(site, 99.0f, -99.0f), 5) << "clamped to the map";
}

// Translation, Origin, Direction and WorldZ are in world centimetres, MapX and MapY in map metres.
// The expected position is read only when bHit is set.
struct FTraceCase {
  const char* Name;
  float Ground; // of every pixel, m
  FQVKVector Translation;
  FQVKVector Origin;
  FQVKVector Direction;
  bool bHit;
  float MapX;
  float MapY;
  double WorldZ;
};

// The actor's origin is the centre of the first pixel and world Y runs south, so 1500 cm becomes
// 15 + 5 = 20 m east and -20 m in map Y. The slanting ray falls 2000 cm to reach 400 and moves as
// far east, to 2500 cm or 30 m. Ground below zero is drawn at zero, so a ray starting at -50 cm is
// already under the surface although the ground itself lies deeper.
TEST(MapPicking, RaysMeetTheDrawnTerrain) {
  // 4 x 4 pixels of 10 m, exaggerated 4 times: the surface of 1 m ground lies at 400 cm.
  const FTraceCase cases[] = {
      {"StraightDown", 1.0f, {}, {1500, 1500, 10000}, {0, 0, -1}, true, 20.0f, -20.0f, 400.0},
      {"Slanting", 1.0f, {}, {500, 1500, 2400}, {1, 0, -1}, true, 30.0f, -20.0f, 400.0},
      {"UpwardMisses", 1.0f, {}, {1500, 1500, 10000}, {0, 0, 1}, false, 0, 0, 0},
      {"HorizontalMisses", 1.0f, {}, {1500, 1500, 10000}, {1, 0, 0}, false, 0, 0, 0},
      {"FromUnderTheSurfaceMisses", 1.0f, {}, {1500, 1500, 300}, {0, 0, -1}, false, 0, 0, 0},
      {"HalfAPixelOutsideStillHits",
       1.0f,
       {},
       {-490, 1500, 10000},
       {0, 0, -1},
       true,
       0.1f,
       -20.0f,
       400.0},
      {"BeyondHalfAPixelMisses", 1.0f, {}, {-510, 1500, 10000}, {0, 0, -1}, false, 0, 0, 0},
      {"OverTheBayStopsAtZero",
       -2.0f,
       {},
       {1500, 1500, 10000},
       {0, 0, -1},
       true,
       20.0f,
       -20.0f,
       0.0},
      {"BelowTheZeroPlaneMisses", -2.0f, {}, {1500, 1500, -50}, {0, 0, -1}, false, 0, 0, 0},
      {"PlacedActor",
       1.0f,
       {1000, 0, 500},
       {2500, 1500, 10000},
       {0, 0, -1},
       true,
       20.0f,
       -20.0f,
       900.0},
  };
  for (const FTraceCase& c : cases) {
    const FQVKSiteNetwork site = GroundSite(4, 4, std::vector<float>(16, c.Ground));
    FQVKTransform transform;
    transform.Translation = c.Translation;
    FQVKTerrainHit hit;
    ASSERT_EQ(TraceMapTerrain(site, transform, 1, 4.0f, c.Origin, c.Direction, hit), c.bHit)
        << c.Name;
    if (c.bHit) {
      EXPECT_NEAR(hit.MapX, c.MapX, 1e-3) << c.Name;
      EXPECT_NEAR(hit.MapY, c.MapY, 1e-3) << c.Name;
      EXPECT_NEAR(hit.World.Z, c.WorldZ, 1e-2) << c.Name;
    }
  }
}

// Low, Mid and High are the lowest, median and highest ground of the part. Depth is the mean over
// the wet share only, not over the whole part.
struct FShareCase {
  const char* Name;
  float Level;
  float Low;
  float Mid;
  float High;
  float Share;
  float Depth;
};

// Half of the part lies between Low and Mid and half between Mid and High, each rising evenly. At
// level 2.5 the lower half is 1 m deep on average and the wet quarter above it 0.25 m, so Share is
// 0.75 and Depth (0.5 * 1 + 0.25 * 0.25) / 0.75 = 0.75. Flat ground has no range to divide by and
// is wet as a whole.
TEST(MapPicking, FloodedShareOfAPartOfAPixel) {
  const FShareCase cases[] = {
      {"BelowTheLowest", 0.5f, 1.0f, 2.0f, 3.0f, 0.0f, 0.0f},
      {"AtTheLowest", 1.0f, 1.0f, 2.0f, 3.0f, 0.0f, 0.0f},
      {"BelowTheMedian", 1.5f, 1.0f, 2.0f, 3.0f, 0.25f, 0.25f},
      {"AtTheMedianTakesTheUpperBranch", 2.0f, 1.0f, 2.0f, 3.0f, 0.5f, 0.5f},
      {"AboveTheMedian", 2.5f, 1.0f, 2.0f, 3.0f, 0.75f, 0.75f},
      {"AtTheHighest", 3.0f, 1.0f, 2.0f, 3.0f, 1.0f, 1.0f},
      {"FlatGround", 1.2f, 1.0f, 1.0f, 1.0f, 1.0f, 0.2f},
  };
  for (const FShareCase& c : cases) {
    const FQVKFloodedShare s = FloodedShare(c.Level, c.Low, c.Mid, c.High);
    EXPECT_FLOAT_EQ(s.Share, c.Share) << c.Name;
    EXPECT_FLOAT_EQ(s.Depth, c.Depth) << c.Name;
  }
}

struct FProbeWaterCase {
  const char* Name;
  bool bSub;
  float Own;    // level of the pixel's own compartment
  float Second; // and of its second one
  float Depth;
  float Share;
  float Level;
};

// The own part stays dry up to the spill even where its level is above the ground: 1.4 m over 1 m
// gives no depth. The second part is wet as soon as its level passes its own ground. With both
// parts dry, Level still reports the own compartment's level.
TEST(MapPicking, TheProbeWaterFollowsTheDepthViewRule) {
  // Ground 1 m, spill 1.5 m. With sub-pixel rasters the own part is flat at 1 m and the second
  // part (a quarter of the pixel) flat at 0 m.
  const FProbeWaterCase cases[] = {
      {"BelowTheSpillIsDry", false, 1.4f, 0.0f, 0.0f, 0.0f, 1.4f},
      {"AboveTheSpillWetsThePixel", false, 2.0f, 0.0f, 1.0f, 1.0f, 2.0f},
      {"OnlyTheSecondPartWet", true, 1.4f, 0.5f, 0.5f, 0.25f, 0.5f},
      {"BothPartsWetMixTheirLevels", true, 2.0f, 1.0f, 1.0f, 1.0f, 1.75f},
      {"BothDry", true, 1.4f, -0.5f, 0.0f, 0.0f, 1.4f},
  };
  for (const FProbeWaterCase& c : cases) {
    FQVKSiteNetwork site = GroundSite(1, 1, {1.0f});
    site.PixSpill = {1.5f};
    if (c.bSub) {
      // Height unit 1 cm (byte 0 = 1), second part steps -100, own part steps 0; the second
      // part holds 64 / 255 of the pixel.
      const auto word = [](uint32_t b0, int8_t step) {
        // Going through uint8_t keeps a negative step to its own byte. Widened directly, -100
        // would fill the upper bits with ones and spoil the neighbouring steps.
        const uint32_t s = static_cast<uint8_t>(step);
        return b0 | s << 8 | s << 16 | s << 24;
      };
      site.PixNode = {0};
      site.PixNode2 = {1};
      site.PixSubA = {word(1, -100)};
      site.PixSubB = {word(64, 0)};
    }
    const FQVKPixelWater water = PixelWaterOfLevels(site, 0, c.Own, c.Second);
    // 0.25 and 1.75 in the table stand for results that depend on the stored share. 64 / 255 is
    // about 0.25098, too far from a quarter for the 1e-5 tolerance, so the exact values are worked
    // out here.
    const float q = c.bSub ? 64.0f / 255.0f : 0.25f;
    const float share = c.Share == 0.25f ? q : c.Share;
    EXPECT_NEAR(water.Depth, c.Depth, 1e-5) << c.Name;
    EXPECT_NEAR(water.WetShare, share, 1e-5) << c.Name;
    const float level = c.Level == 1.75f ? (1.0f - q) * 2.0f + q * 1.0f : c.Level;
    EXPECT_NEAR(water.Level, level, 1e-5) << c.Name;
  }
}

struct FNodesCase {
  const char* Name;
  uint32_t NodeA;
  uint32_t NodeB;
  bool bKept;
};

TEST(MapPicking, TheProbeForgetsTheWaterOfCompartmentsItLeaves) {
  const FNodesCase cases[] = {
      {"SameCompartments", 3, 4, true},
      {"AnotherOwnCompartment", 3, 5, false},
      {"AnotherSecondCompartment", 2, 4, false},
  };
  for (const FNodesCase& c : cases) {
    FQVKProbe probe;
    probe.SetPoint(10.0f, -10.0f, 1.0f);
    probe.SetNodes(3, 4);
    probe.SetAnswer({.Depth = 0.5f, .FloodedShare = 1.0f, .Level = 1.5f, .RainMmPerHour = 3.0f});
    // Moving the point alone changes only the ground; it is the SetNodes call after it that
    // compares compartments and drops the answer if either one differs.
    probe.SetPoint(30.0f, -10.0f, 2.0f);
    probe.SetNodes(c.NodeA, c.NodeB);
    const FQVKProbeInfo& readout = probe.GetReadout();
    EXPECT_EQ(readout.Ground, 2.0f) << c.Name;
    EXPECT_EQ(readout.bAnswered, c.bKept) << c.Name;
    EXPECT_EQ(readout.Depth, c.bKept ? 0.5f : 0.0f) << c.Name;
    EXPECT_EQ(readout.Level, c.bKept ? 1.5f : 0.0f) << c.Name;
    EXPECT_EQ(readout.RainMmPerHour, c.bKept ? 3.0f : 0.0f) << c.Name;
  }
}

} // namespace
