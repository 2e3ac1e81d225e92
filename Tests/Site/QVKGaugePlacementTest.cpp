#include "Site/QVKGaugePlacement.h"

#include "Site/QVKExtrasFixtures.h"
#include "Site/QVKSiteExtras.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qvk::test;

// 20 x 20 pixels of 10 m in 2 x 2 compartments (ids row by row, 10 across), ground 5 m, with two
// low pixels of 1 m at (10, 10) and (3, 3) and an open-boundary compartment at (12, 10) whose
// pixel lies at 0 m.
FQVKSiteNetwork LowPixelSite() {
  FQVKSiteNetwork s;
  s.PixW = 20;
  s.PixH = 20;
  s.PixelSize = 10.0f;
  s.OriginX = 590000.0;
  s.OriginY = 4145000.0;
  s.NumNodes = 100;
  s.NumLevels = 1;
  s.NodeLev.assign(100, 0.5f);
  s.NodeBC.assign(100, 0);
  s.PixNode = BlockNodes(20, 20, 2);
  s.PixZ.assign(400, 5.0f);
  s.PixZ[10 * 20 + 10] = 1.0f;
  s.PixZ[3 * 20 + 3] = 1.0f;
  s.PixZ[10 * 20 + 12] = 0.0f;
  s.NodeBC[s.PixNode[10 * 20 + 12]] = 1;
  return s;
}

uint32_t NodeAt(const FQVKSiteNetwork& s, int32_t column, int32_t row) {
  return s.PixNode[static_cast<size_t>(row * s.PixW + column)];
}

struct FLowestCase {
  const char* Name;
  double X; // map metres
  double Y;
  double Radius;
  int32_t Column; // expected pixel, -1 none
  int32_t Row;
};

TEST(FindLowestCompartmentTest, FindsTheLowestUsableGroundNearAPoint) {
  const FQVKSiteNetwork s = LowPixelSite();
  const FLowestCase cases[] = {
      {"the low pixel itself", 105.0, -105.0, 30.0, 10, 10},
      {"a tie goes to the first pixel north to south", 105.0, -105.0, 300.0, 3, 3},
      {"a radius below a pixel still looks one pixel around", 115.0, -105.0, 1.0, 10, 10},
      {"a point just outside the map", -15.0, -105.0, 30.0, 0, 8},
      {"an open-boundary compartment is not usable", 125.0, -105.0, 5.0, 12, 9},
      {"far off the map", -5000.0, 5000.0, 100.0, -1, -1},
  };
  for (const FLowestCase& c : cases) {
    int32_t pixel = -7;
    const int32_t n = FindLowestCompartment(&s, s.OriginX + c.X, s.OriginY + c.Y, c.Radius, &pixel);
    if (c.Column < 0) {
      EXPECT_EQ(n, -1) << c.Name;
      EXPECT_EQ(pixel, -7) << c.Name;
      continue;
    }
    EXPECT_EQ(n, static_cast<int32_t>(NodeAt(s, c.Column, c.Row))) << c.Name;
    EXPECT_EQ(pixel, c.Row * s.PixW + c.Column) << c.Name;
  }
  EXPECT_EQ(FindLowestCompartment(nullptr, s.OriginX, s.OriginY, 100.0), -1);
}

TEST(FindLowestCompartmentTest, ReadsClassesAndTheSecondRaster) {
  FQVKSiteNetwork s = LowPixelSite();
  s.PixClass.assign(400, 3);
  s.PixClass[10 * 20 + 10] = 1; // open water does not count
  int32_t pixel = -1;
  FindLowestCompartment(&s, s.OriginX + 105.0, s.OriginY - 105.0, 10.0, &pixel);
  EXPECT_EQ(pixel, 9 * 20 + 10) << "the first pixel in scan order of the 5 m ground around it";

  s.PixNode2 = s.PixNode;
  s.PixNode2[10 * 20 + 10] = 77;
  s.PixClass.clear();
  EXPECT_EQ(FindLowestCompartment(&s, s.OriginX + 105.0, s.OriginY - 105.0, 10.0), 77);
}

TEST(FindGaugeSpotTest, PlacesAPixelFromUtmInDoublePrecision) {
  const FQVKSiteNetwork s = LowPixelSite();
  // 5 mm west of the border between columns 0 and 1; in single precision the easting rounds
  // onto the border and the gauge would land one pixel east.
  const double easting = s.OriginX + 9.995;
  const double northing = s.OriginY - 55.0;
  ASSERT_NE(std::floor(static_cast<float>(easting) - static_cast<float>(s.OriginX)), 0.0f);
  FQVKUserGauge g;
  Utm10ToLatLon(easting, northing, g.Lat, g.Lon);
  double backE = 0.0;
  double backN = 0.0;
  LatLonToUtm10(g.Lat, g.Lon, backE, backN);
  ASSERT_NEAR(backE, easting, 1e-3);
  ASSERT_TRUE(FindGaugeSpot(&s, g, FQVKMapPointToWorld()));
  EXPECT_EQ(g.Pixel, 5 * 20 + 0);
  EXPECT_EQ(g.Node, static_cast<int32_t>(NodeAt(s, 0, 5)));
  EXPECT_NEAR(g.Location.X, 9.995, 1e-3);
  EXPECT_NEAR(g.Location.Y, -55.0, 1e-3);
}

TEST(FindGaugeSpotTest, RefusesPointsThatCannotCarryAGauge) {
  struct FCase {
    const char* Name;
    int32_t Column;
    int32_t Row;
    uint8_t Class; // of every pixel; 255: no class raster
  };
  const FCase cases[] = {
      {"off the map to the west", -1, 5, 255},
      {"off the map to the south", 5, 20, 255},
      {"open water", 5, 5, 1},
      {"beyond the watershed", 5, 5, 0},
      {"an open-boundary compartment", 12, 10, 255},
  };
  for (const FCase& c : cases) {
    FQVKSiteNetwork s = LowPixelSite();
    if (c.Class != 255) {
      s.PixClass.assign(400, c.Class);
    }
    FQVKUserGauge g;
    MapPointToLatLon(s, (c.Column + 0.5) * 10.0, -(c.Row + 0.5) * 10.0, g.Lat, g.Lon);
    const FQVKUserGauge before = g;
    EXPECT_FALSE(FindGaugeSpot(&s, g, FQVKMapPointToWorld())) << c.Name;
    EXPECT_EQ(g.Pixel, before.Pixel) << c.Name << ": the gauge is left as it was";
    EXPECT_EQ(g.Node, -1) << c.Name;
  }
}

TEST(FindGaugeSpotTest, SnapsToTheLowestGroundOfItsCompartment) {
  struct FCase {
    const char* Name;
    int32_t LowColumn;
    int32_t LowRow;
    uint8_t GaugeClass; // 255: no class raster
    float Distance;
    bool bMoved;
  };
  const float d6 = std::sqrt(72.0f) * 2.0f;
  const float d15 = std::sqrt(450.0f) * 2.0f;
  const FCase cases[] = {
      {"low ground 17 m away", 8, 8, 255, d6, false},
      {"low ground 42 m away", 17, 17, 255, d15, true},
      {"any snap on hill land", 8, 8, 2, d6, true},
      {"equal ground keeps the marker on the gauge", -1, -1, 2, 0.0f, false},
  };
  for (const FCase& c : cases) {
    // One compartment of 20 x 20 pixels of 2 m, ground 5 m.
    FQVKSiteNetwork s;
    s.PixW = 20;
    s.PixH = 20;
    s.PixelSize = 2.0f;
    s.OriginX = 590000.0;
    s.OriginY = 4145000.0;
    s.NumNodes = 1;
    s.NumLevels = 2;
    s.NodeLev = {0.25f, 9.0f};
    s.NodeBC = {0};
    s.PixNode.assign(400, 0);
    s.PixZ.assign(400, 5.0f);
    if (c.LowColumn >= 0) {
      s.PixZ[static_cast<size_t>(c.LowRow * 20 + c.LowColumn)] = 3.0f;
    }
    if (c.GaugeClass != 255) {
      s.PixClass.assign(400, c.GaugeClass);
    }
    FQVKUserGauge g;
    PixelToLatLon(s, 2, 2, g.Lat, g.Lon);
    ASSERT_TRUE(FindGaugeSpot(&s, g, FQVKMapPointToWorld())) << c.Name;
    EXPECT_NEAR(g.SnapDistance, c.Distance, 1e-4) << c.Name;
    EXPECT_EQ(g.bMoved, c.bMoved) << c.Name;
    EXPECT_FLOAT_EQ(g.Ground, 5.0f) << c.Name;
    EXPECT_FLOAT_EQ(g.Bottom, 0.25f) << c.Name;
    const int32_t col = c.LowColumn >= 0 ? c.LowColumn : 2;
    const int32_t row = c.LowRow >= 0 ? c.LowRow : 2;
    EXPECT_DOUBLE_EQ(g.SnapLocation.X, (col + 0.5) * 2.0) << c.Name;
    EXPECT_DOUBLE_EQ(g.SnapLocation.Y, -(row + 0.5) * 2.0) << c.Name;
  }
}

TEST(FindGaugeSpotTest, TakesTheSecondCompartmentOfItsPixel) {
  FQVKSiteNetwork s = LowPixelSite();
  s.NodeLev.assign(100, 0.0f);
  s.NodeLev[42] = -1.5f;
  s.PixNode2 = s.PixNode;
  s.PixNode2[5 * 20 + 5] = 42;
  FQVKUserGauge g;
  PixelToLatLon(s, 5, 5, g.Lat, g.Lon);
  ASSERT_TRUE(FindGaugeSpot(&s, g, FQVKMapPointToWorld()));
  EXPECT_EQ(g.Node, static_cast<int32_t>(NodeAt(s, 5, 5)));
  EXPECT_EQ(g.Node2, 42);
  EXPECT_FLOAT_EQ(g.Bottom, -1.5f);

  s.PixNode2[5 * 20 + 5] = 1000; // not a compartment
  ASSERT_TRUE(FindGaugeSpot(&s, g, FQVKMapPointToWorld()));
  EXPECT_EQ(g.Node2, g.Node);
}

// A straight 1 km channel in 10 m pixels, falling 1.1 cm per metre towards its low end (west, or
// south), with banks 5 m above it. Its compartments are 100 m long, numbered 0 to 9 from the west
// (or the north); a strip of two compartments, 10 and 11, runs beside it 155 to 200 m from the
// channel's centre line.
struct FChannelSite {
  bool bNorthSouth = false;    // else east-west, low end west
  float CrossingCrest = -1.0f; // crest of the channel crossing between compartments 4 and 5
  FQVKSiteNetwork Load() const {
    const int32_t len = 100; // pixels along the channel
    const int32_t wide = 41; // pixels across
    FRasterSite r;
    r.PixW = bNorthSouth ? wide : len;
    r.PixH = bNorthSouth ? len : wide;
    r.PixelSize = 10.0f;
    r.NumNodes = 12;
    r.NumLevels = 4;
    r.Ground.resize(static_cast<size_t>(len * wide));
    r.PixNode.resize(r.Ground.size());
    for (int32_t a = 0; a < len; ++a) {    // along, from the low end
      for (int32_t c = 0; c < wide; ++c) { // across
        const int32_t column = bNorthSouth ? c : a;
        const int32_t row = bNorthSouth ? len - 1 - a : c;
        const size_t p = static_cast<size_t>(row * r.PixW + column);
        const float channel = 1.0f + 0.011f * (static_cast<float>(a) + 0.5f) * 10.0f;
        r.Ground[p] = c == 20 ? channel : channel + 5.0f;
        // Compartments count from the west, or from the north.
        const int32_t fromStart = bNorthSouth ? len - 1 - a : a;
        r.PixNode[p] = c < 5 ? (fromStart < 50 ? 10u : 11u) : static_cast<uint32_t>(fromStart / 10);
      }
    }
    if (CrossingCrest > 0.0f) {
      const FRasterSite copy = r;
      const float crest = CrossingCrest;
      r.EdgeCrest = [copy, crest](size_t p, size_t q, float ground) {
        const uint32_t a = copy.PixNode[p];
        const uint32_t b = copy.PixNode[q];
        return std::min(a, b) == 4 && std::max(a, b) == 5 ? std::max(ground, crest) : ground;
      };
    }
    return WriteAndRead(BuildRasterSite(NewTestFolder("channel"), r));
  }
};

int32_t LinkBetween(const FQVKSiteNetwork& s, uint32_t a, uint32_t b) {
  for (size_t l = 0; l < s.LinkA.size(); ++l) {
    if ((s.LinkA[l] == a && s.LinkB[l] == b) || (s.LinkA[l] == b && s.LinkB[l] == a)) {
      return static_cast<int32_t>(l);
    }
  }
  return -1;
}

TEST(CutGaugeChannelTest, CutsTheLinksAcrossTheCreekSignedDownstream) {
  const FQVKSiteNetwork s = FChannelSite{}.Load();
  std::vector<int32_t> links{99};
  std::vector<float> signs{9.0f};
  // At the channel's centre, 505 m from the low (west) end: compartment 5 and everything east
  // of it lie upstream.
  ASSERT_TRUE(CutGaugeChannel(&s, 505.0, -205.0, 100.0, links, signs));
  EXPECT_EQ(links, std::vector<int32_t>{LinkBetween(s, 4, 5)});
  EXPECT_EQ(signs, std::vector<float>{-1.0f}) << "flow from 4 to 5 runs upstream";

  // A section wide enough to reach the side strip also cuts the strip's own crossing, listed
  // from the compartment that the scan meets first.
  ASSERT_TRUE(CutGaugeChannel(&s, 505.0, -205.0, 300.0, links, signs));
  EXPECT_EQ(links, (std::vector<int32_t>{LinkBetween(s, 10, 11), LinkBetween(s, 4, 5)}));
  EXPECT_EQ(signs, (std::vector<float>{-1.0f, -1.0f}));
}

TEST(CutGaugeChannelTest, ANorthSouthChannelPointsDownstreamToTheSouth) {
  const FQVKSiteNetwork s = FChannelSite{.bNorthSouth = true}.Load();
  std::vector<int32_t> links;
  std::vector<float> signs;
  // 495 m from the low (south) end, at the border of compartments 4 (north) and 5.
  ASSERT_TRUE(CutGaugeChannel(&s, 205.0, -505.0, 100.0, links, signs));
  EXPECT_EQ(links, std::vector<int32_t>{LinkBetween(s, 4, 5)});
  EXPECT_EQ(signs, std::vector<float>{1.0f}) << "flow from 4 to 5 runs south, downstream";
}

TEST(CutGaugeChannelTest, FailsWithEmptyOutputsWithoutAChannelCrossing) {
  struct FCase {
    const char* Name;
    float CrossingCrest;
    double X;
    double Y;
  };
  const FCase cases[] = {
      {"a bridge deck above the floor", 20.0f, 505.0, -205.0},
      {"no ground within 150 m", -1.0f, -5000.0, -205.0},
  };
  for (const FCase& c : cases) {
    const FQVKSiteNetwork s = FChannelSite{.CrossingCrest = c.CrossingCrest}.Load();
    std::vector<int32_t> links{1};
    std::vector<float> signs{1.0f};
    EXPECT_FALSE(CutGaugeChannel(&s, c.X, c.Y, 100.0, links, signs)) << c.Name;
    EXPECT_TRUE(links.empty()) << c.Name;
    EXPECT_TRUE(signs.empty()) << c.Name;
  }
}

TEST(CutGaugeChannelTest, NeedsSixChannelPixels) {
  // Flat ground at 10 m with five low pixels: too few to give the channel a direction.
  FRasterSite r = FlatRaster(20, 20, 2, 10.0f, 10.0f);
  for (int32_t c = 8; c < 13; ++c) {
    r.Ground[static_cast<size_t>(10 * 20 + c)] = 1.0f;
  }
  const FQVKSiteNetwork s = WriteAndRead(BuildRasterSite(NewTestFolder("pit"), r));
  std::vector<int32_t> links;
  std::vector<float> signs;
  EXPECT_FALSE(CutGaugeChannel(&s, 105.0, -105.0, 100.0, links, signs));
  EXPECT_TRUE(links.empty());
}

TEST(CreekGaugeSectionsTest, TheRunsHalfWidthCutsTheSections) {
  FQVKSiteNetwork s = FChannelSite{}.Load();
  std::vector<FQVKCreekGauge> gauges(2);
  gauges[0].Node = 5;
  gauges[0].MapX = 505.0;
  gauges[0].MapY = -205.0;
  gauges[1].Node = 3; // no channel here: an empty section
  gauges[1].MapX = -5000.0;
  gauges[1].MapY = -205.0;
  const int32_t channel = LinkBetween(s, 4, 5);
  const int32_t strip = LinkBetween(s, 10, 11);

  BuildCreekGaugeSections(s, gauges, 100.0f);
  EXPECT_EQ(s.GaugeNodes, (std::vector<int32_t>{5, 3}));
  EXPECT_EQ(s.GaugeLinkPtr, (std::vector<int32_t>{0, 1, 1}));
  EXPECT_EQ(s.GaugeLinks, std::vector<int32_t>{channel});

  BuildCreekGaugeSections(s, gauges, 300.0f);
  EXPECT_EQ(s.GaugeLinkPtr, (std::vector<int32_t>{0, 2, 2}));
  EXPECT_EQ(s.GaugeLinks, (std::vector<int32_t>{strip, channel}));
  EXPECT_EQ(s.GaugeSigns, (std::vector<float>{-1.0f, -1.0f}));

  // Half widths are held to 100..3000 m.
  BuildCreekGaugeSections(s, gauges, 10.0f);
  EXPECT_EQ(s.GaugeLinks, std::vector<int32_t>{channel});
}

} // namespace
