/*
 * Exercises LoadCreekGauges, which merges a site's gauges.json with the catalogue in the project's
 * Data folder and fills two places: the gauge list in Extras and the measuring sections in Site.
 * Most tests build a small creek with LoadCreek, then write the gauge file they need and call the
 * loader; the marker test builds a one-compartment network by hand. The sections are stored as a
 * pointer table, where entries i and i + 1 of GaugeLinkPtr bound gauge i's links and signs, so
 * that table is one longer than the gauge list.
 */
#include "Site/QVKSiteExtras.h"

#include "Site/QVKExtrasFixtures.h"
#include "Site/QVKTempProject.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKText.h"

#include <gtest/gtest.h>

namespace {

using namespace qvk::test;

// The fixture creek, 2.4 km long in 40 m compartments (2 x 2 pixels of 20 m), falling westward
// from 10 m to 1 m along its middle block row.
FCreekOptions LongCreek() {
  FCreekOptions o;
  // Sixty by five blocks make 300 compartments with ids 0 to 299. Block() has this width of 60
  // written in, so the two must change together.
  o.BlocksX = 60;
  o.BlocksY = 5;
  o.BlockPixels = 2;
  o.PixelSize = 20.0f;
  return o;
}

class CreekGaugesTest : public ::testing::Test {
protected:
  void LoadCreek(const std::string& gauges) {
    // A gauges.json passed here replaces one of the same name that the fixture brings along.
    const FFixtureSite fixture = BuildCreekCulvert(Folder, LongCreek());
    Site = WriteAndRead(fixture, {{"gauges.json", gauges}});
  }
  std::string Point(double x, double y) const {
    return qvk::Printf("\"x\": %.3f, \"y\": %.3f", Site.OriginX + x, Site.OriginY + y);
  }

  FQVKTempProject Project;
  std::string Folder = NewTestFolder("creek_gauges");
  FQVKSiteNetwork Site;
  FQVKSiteExtras Extras;
};

// Compartment ids run row by row from the north-west corner: Block(30, 2) is 2 * 60 + 30 = 150.
int32_t Block(int32_t bx, int32_t by) {
  return by * 60 + bx;
}

TEST_F(CreekGaugesTest, ASiteGaugeMeasuresTheWholeCrossSectionDownstream) {
  // The site is loaded with an empty gauge file first, because the gauge's coordinates are worked
  // out from the origin that was read back.
  LoadCreek("{}");
  const double x = Site.OriginX + 1200.0; // between block columns 29 and 30
  const double y = Site.OriginY - 100.0;  // the channel's centre line
  ASSERT_TRUE(qvk::WriteTextFile(
      qvk::JoinPath(Folder, "gauges.json"),
      qvk::Printf(R"({"gauges": [{"id": "USGS-1", "name": "Middle", "node": %d, "x": %.3f,
                                  "y": %.3f}]})",
                  Block(30, 2), x, y)));
  LoadCreekGauges(Site, Folder, 300.0f, FQVKMapPointToWorld(), Extras);
  ASSERT_EQ(Extras.CreekGauges.size(), 1u);
  const FQVKCreekGauge& g = Extras.CreekGauges[0];
  EXPECT_EQ(g.Node, Block(30, 2));
  EXPECT_TRUE(g.bSiteGauge);
  EXPECT_EQ(g.Location, (FQVKVector{1200.0, -100.0, 0.0}));
  // The point (1200, -100) falls in pixel column 60 and row 5, whose centre is (60.5 * 20, -5.5 *
  // 20) = (1210, -110). Location keeps the point as given; the marker goes to the pixel's centre.
  EXPECT_EQ(g.MarkerLocation, (FQVKVector{1210.0, -110.0, 0.0})) << "its own pixel is lowest";
  EXPECT_FALSE(g.bMarkerMoved);
  // No flood stage file is written for this project, so the flow stays at -1, meaning unknown.
  EXPECT_FLOAT_EQ(g.FloodFlow, -1.0f);
  double lat = 0.0;
  double lon = 0.0;
  Utm10ToLatLon(x, y, lat, lon);
  // The latitude comes from the gauge's own point and not from the marker, which lies 10 m away on
  // each axis.
  EXPECT_DOUBLE_EQ(g.Lat, lat);

  // The section: every link from block column 30 to column 29, one per block row from north to
  // south; flow from 29 to 30 runs upstream, so each counts with -1.
  std::vector<int32_t> expected;
  for (int32_t by = 0; by < 5; ++by) {
    for (size_t l = 0; l < Site.LinkA.size(); ++l) {
      if (Site.LinkA[l] == static_cast<uint32_t>(Block(29, by)) &&
          Site.LinkB[l] == static_cast<uint32_t>(Block(30, by))) {
        expected.push_back(static_cast<int32_t>(l));
      }
    }
  }
  ASSERT_EQ(expected.size(), 5u);
  EXPECT_EQ(Site.GaugeNodes, std::vector<int32_t>{Block(30, 2)});
  // One gauge owning links 0 to 4 of GaugeLinks.
  EXPECT_EQ(Site.GaugeLinkPtr, (std::vector<int32_t>{0, 5}));
  EXPECT_EQ(Site.GaugeLinks, expected);
  EXPECT_EQ(Site.GaugeSigns, std::vector<float>(5, -1.0f));
}

TEST_F(CreekGaugesTest, CatalogueGaugesTakeTheLowestCompartmentNearThem) {
  LoadCreek("{}");
  double lat = 0.0;
  double lon = 0.0;
  // 2030 m east is pixel column 101, in block 50. Six pixels west is column 95, in block 47, the
  // farthest downstream that the search can reach on a bed falling westward.
  MapPointToLatLon(Site, 2030.0, -110.0, lat, lon);
  double farLat = 0.0;
  double farLon = 0.0;
  // 3 km west of the map's left edge, so this catalogue gauge has no compartment to take and is
  // dropped.
  MapPointToLatLon(Site, -3000.0, -110.0, farLat, farLon);
  Project.Write("Data/bay_gauges.json", qvk::Printf(R"({"gauges": [
                  {"source": "USGS", "kind": "flow", "id": "USGS-2", "name": "alpha",
                   "lat": %.9f, "lon": %.9f},
                  {"source": "USGS", "kind": "flow", "id": "USGS-3", "name": "Off the map",
                   "lat": %.9f, "lon": %.9f}]})",
                                                    lat, lon, farLat, farLon));
  // One of these three is kept: the second names no compartment, and 300 is one past the last id.
  // With the one catalogue gauge on the map that makes two.
  ASSERT_TRUE(qvk::WriteTextFile(qvk::JoinPath(Folder, "gauges.json"),
                                 R"({"gauges": [
      {"id": "USGS-4", "name": "Beta", "node": 3, "x": 590100, "y": 4144900},
      {"id": "USGS-5", "name": "No compartment", "x": 590100, "y": 4144900},
      {"id": "USGS-6", "name": "Bad compartment", "node": 300, "x": 590100, "y": 4144900}]})"));
  LoadCreekGauges(Site, Folder, 300.0f, FQVKMapPointToWorld(), Extras);
  ASSERT_EQ(Extras.CreekGauges.size(), 2u);
  // Sorted by name without regard to case.
  EXPECT_EQ(Extras.CreekGauges[0].Name, "alpha");
  EXPECT_FALSE(Extras.CreekGauges[0].bSiteGauge);
  // Within 120 m (6 pixels) of the gauge's block 50 the lowest ground is the channel in block 47.
  EXPECT_EQ(Extras.CreekGauges[0].Node, Block(47, 2));
  // In plain byte order "B" (66) comes before "a" (97), so this pair of names would come out the
  // other way round if case counted.
  EXPECT_EQ(Extras.CreekGauges[1].Name, "Beta");
  EXPECT_EQ(Extras.CreekGauges[1].Node, 3);
  // The measuring sections follow the sorted order of the gauge list, so one index serves both.
  EXPECT_EQ(Site.GaugeNodes, (std::vector<int32_t>{Block(47, 2), 3}));
  EXPECT_EQ(Site.GaugeLinkPtr.size(), 3u);
}

TEST_F(CreekGaugesTest, ASiteWithoutGaugeFileHasNoCreekGauges) {
  LoadCreek("{}");
  qvk::DeleteFile(qvk::JoinPath(Folder, "gauges.json"));
  // Leftovers of an earlier site. The loader must clear them even though there is no file to read.
  Extras.CreekGauges.resize(2);
  Site.GaugeNodes = {1, 2};
  LoadCreekGauges(Site, Folder, 300.0f, FQVKMapPointToWorld(), Extras);
  EXPECT_TRUE(Extras.CreekGauges.empty());
  EXPECT_TRUE(Site.GaugeNodes.empty());
  // The leading 0 stays when there are no gauges, so the table still has one entry more than the
  // list.
  EXPECT_EQ(Site.GaugeLinkPtr, std::vector<int32_t>{0});
  EXPECT_TRUE(Extras.Problems.empty()) << "a site without gauges is no problem";

  // A file cut off in the middle is reported, unlike a missing one.
  ASSERT_TRUE(qvk::WriteTextFile(qvk::JoinPath(Folder, "gauges.json"), "{\"gauges\": ["));
  LoadCreekGauges(Site, Folder, 300.0f, FQVKMapPointToWorld(), Extras);
  ASSERT_EQ(Extras.Problems.size(), 1u);
  EXPECT_EQ(Extras.Problems[0], "gauges.json is not valid JSON, so the site has no creek gauges.");
}

TEST_F(CreekGaugesTest, TheMarkerPrefersTheNearerOfTwoPixelsWithinACentimetre) {
  struct FCase {
    const char* Name;
    float FarGround;
    int32_t MarkerRow;
    bool bMoved;
  };
  // The near pixel lies at 4.0 m. Ground at 3.995 m is only 0.005 m lower, within the centimetre,
  // so distance decides; 3.98 m is 0.02 m lower and wins at 150 m.
  const FCase cases[] = {
      {"half a centimetre lower but farther", 3.995f, 22, false},
      {"two centimetres lower, however far", 3.98f, 5, true},
  };
  for (const FCase& c : cases) {
    // One compartment of 40 x 40 pixels of 10 m at 5 m, the gauge at pixel (20, 20).
    FQVKSiteNetwork s;
    s.PixW = 40;
    s.PixH = 40;
    s.PixelSize = 10.0f;
    s.OriginX = 590000.0;
    s.OriginY = 4145000.0;
    s.NumNodes = 1;
    s.NumLevels = 1;
    s.NodeLev = {0.0f};
    s.NodeBC = {0};
    // Both bounds are 0, so the compartment has no links and the gauge's section below is an empty
    // range.
    s.NodeLinkPtr = {0, 0};
    s.PixNode.assign(1600, 0);
    s.PixZ.assign(1600, 5.0f);
    s.PixZ[5 * 40 + 20] = c.FarGround; // 150 m north, met first in the scan
    s.PixZ[22 * 40 + 20] = 4.0f;       // 20 m south
    // The point is 205 m east and 205 m south of the origin, which is column 20, row 20.
    ASSERT_TRUE(qvk::WriteTextFile(qvk::JoinPath(Folder, "gauges.json"),
                                   R"({"gauges": [{"id": "G", "node": 0, "x": 590205,
                                                   "y": 4144795}]})"));
    FQVKSiteExtras extras;
    LoadCreekGauges(s, Folder, 300.0f, FQVKMapPointToWorld(), extras);
    ASSERT_EQ(extras.CreekGauges.size(), 1u) << c.Name;
    // Row 22 gives (205, -225) and row 5 gives (205, -55).
    EXPECT_EQ(extras.CreekGauges[0].MarkerLocation,
              (FQVKVector{205.0, -(c.MarkerRow + 0.5) * 10.0, 0.0}))
        << c.Name;
    EXPECT_EQ(extras.CreekGauges[0].bMarkerMoved, c.bMoved) << c.Name;
    EXPECT_EQ(s.GaugeLinkPtr, (std::vector<int32_t>{0, 0})) << c.Name << ": no channel, no links";
  }
}

} // namespace
