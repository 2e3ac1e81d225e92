/*
 * Exercises the loaders that fill FQVKSiteExtras and parts of the network from a site's folder and
 * from the project's Data folder: levees, reservoirs, pixel classes, land cover, flood flows,
 * places and roads. Most tests write a small file with good and bad entries, call one loader on a
 * network made by hand, and check what is kept, what is dropped and what is reported in Problems.
 * A loader replaces the result of an earlier call, so several tests plant old values first.
 * Towards the end LoadSiteExtras runs the whole sequence on complete fixture sites.
 */
#include "Site/QVKSiteExtras.h"

#include "Site/QVKExtrasFixtures.h"
#include "Site/QVKTempProject.h"
#include "Site/QVKUserGauges.h"

#include "Platform/Core/QVKCompression.h"
#include "Platform/Core/QVKFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace {

using namespace qvk::test;

class ExtrasTest : public ::testing::Test {
protected:
  void Write(const std::string& name, const std::string& text) {
    // A fatal assertion returns from this helper and not from the test, which goes on but is
    // marked as failed.
    ASSERT_TRUE(qvk::WriteTextFile(qvk::JoinPath(Folder, name), text));
  }
  void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(qvk::WriteBinaryFile(qvk::JoinPath(Folder, name), bytes));
  }

  // Two places for input: the project holds shared files under Data, such as the land cover and
  // flood stages, while Folder holds the files of the site itself.
  FQVKTempProject Project;
  std::string Folder = NewTestFolder("extras");
  FQVKSiteExtras Extras;
};

// A network with nothing but its counts. That is enough for loaders that check ids against the
// range 0 to count - 1.
FQVKSiteNetwork Counts(int32_t nodes, int32_t links) {
  FQVKSiteNetwork s;
  s.NumNodes = nodes;
  s.NumLinks = links;
  return s;
}

TEST_F(ExtrasTest, ReadsLeveeSetsWithValidLinksAndPoints) {
  // With five links, 4 is the last valid id; 5, -1, the fraction and the text are dropped. In the
  // line, the point with one number and the one with a letter are left out, and the point with
  // three numbers keeps its first two.
  Write("levee_alviso.json", R"({"height": 3.5, "sets": [
      {"links": [0, 4, 5, -1, 2.5, "3"], "lines": [[[0, 0], [10, -5], [7], [1, "a"], [3, 4, 9]]]},
      "not a set",
      {"links": [1]}
    ]})");
  LoadLevees(Counts(10, 5), Folder, Extras);
  EXPECT_FLOAT_EQ(Extras.LeveeCrest, 3.5f);
  // The text entry is no set and is skipped, while the third entry counts although it has no
  // lines.
  ASSERT_EQ(Extras.LeveeSets.size(), 2u);
  EXPECT_EQ(Extras.LeveeSets[0].Links, (std::vector<int32_t>{0, 4}));
  ASSERT_EQ(Extras.LeveeSets[0].Lines.size(), 1u);
  EXPECT_EQ(Extras.LeveeSets[0].Lines[0],
            (FQVKPolyline{{0.0f, 0.0f}, {10.0f, -5.0f}, {3.0f, 4.0f}}));
  EXPECT_TRUE(Extras.LeveeSets[1].Lines.empty());

  // Bad entries inside a readable file are dropped without a report. A file whose top level is no
  // object is reported, as the next load shows.
  EXPECT_TRUE(Extras.Problems.empty());

  Write("levee_alviso.json", "[]");
  LoadLevees(Counts(10, 5), Folder, Extras);
  EXPECT_TRUE(Extras.LeveeSets.empty());
  ASSERT_EQ(Extras.Problems.size(), 1u);
  EXPECT_NE(Extras.Problems[0].find("levee_alviso.json is not a JSON object"), std::string::npos);
}

TEST_F(ExtrasTest, KeepsReservoirsWithAUsableTable) {
  // A usable table has at least two rows, as many volumes as levels, rising levels and nothing but
  // numbers. The last four entries each break one of these rules. A reservoir with a usable table
  // stays even if its storage or code is missing.
  Write("reservoirs.json", R"({"as_of": "1 March", "reservoirs": [
      {"name": "Calero", "cnrfc": "CALERO", "capacity_kaf": 10, "storage_kaf": 4,
       "nodes": [0, 3, 9, -2], "levels": [100, 101, 102], "volumes": [0, 5, 20]},
      {"name": "No storage", "capacity_kaf": 2, "nodes": [1], "levels": [1, 2], "volumes": [0, 1]},
      {"name": "One level", "nodes": [1], "levels": [1], "volumes": [0]},
      {"name": "Short volumes", "nodes": [1], "levels": [1, 2, 3, 4], "volumes": [0, 1, 2]},
      {"name": "Falling levels", "nodes": [1], "levels": [3, 2], "volumes": [0, 1]},
      {"name": "Text level", "nodes": [1], "levels": [1, "2"], "volumes": [0, 1]}
    ]})");
  LoadReservoirs(Counts(4, 0), Folder, Extras);
  EXPECT_EQ(Extras.ReservoirsAsOf, "1 March");
  ASSERT_EQ(Extras.Reservoirs.size(), 2u);
  const FQVKReservoir& calero = Extras.Reservoirs[0];
  EXPECT_EQ(calero.Cnrfc, "CALERO");
  EXPECT_FLOAT_EQ(calero.StorageKaf, 4.0f);
  // With four compartments, ids 9 and -2 are out of range. They are left out and the reservoir is
  // kept.
  EXPECT_EQ(calero.Nodes, (std::vector<int32_t>{0, 3}));
  EXPECT_EQ(Extras.Reservoirs[1].Cnrfc, "");
  // -1 means that the storage is unknown, which keeps it apart from an empty reservoir at 0.
  EXPECT_FLOAT_EQ(Extras.Reservoirs[1].StorageKaf, -1.0f);
  // Four dropped reservoirs give four reports in file order; Calero's two bad compartment ids add
  // none.
  ASSERT_EQ(Extras.Problems.size(), 4u) << "each dropped reservoir is named";
  EXPECT_NE(Extras.Problems[0].find("\"One level\" in "), std::string::npos);

  qvk::DeleteFile(qvk::JoinPath(Folder, "reservoirs.json"));
  LoadReservoirs(Counts(4, 0), Folder, Extras);
  EXPECT_TRUE(Extras.Reservoirs.empty());
  EXPECT_TRUE(Extras.ReservoirsAsOf.empty()) << "no as-of text of another land is kept";
}

TEST(ReservoirBulletinAnswerTest, SetsTheStorageOfReservoirsItNames) {
  std::vector<FQVKReservoir> reservoirs(3);
  reservoirs[0].Cnrfc = "SHASTA";
  reservoirs[2].Cnrfc = "FOLSOM";
  reservoirs[2].StorageKaf = 12.0f;
  TQVKTextMap<float> storage;
  // Spelled differently from the reservoir's code "SHASTA", so the lookup has to ignore case.
  storage.Set("Shasta", 4000.0f);
  std::string asOf = "file";

  // The third argument is false for a failed request: neither the storage nor the date text may
  // change, even though both are supplied.
  ApplyReservoirBulletin(reservoirs, asOf, false, storage, "ignored");
  EXPECT_FLOAT_EQ(reservoirs[0].StorageKaf, -1.0f);
  EXPECT_EQ(asOf, "file");

  // A successful answer without a date updates the storage it names and leaves the old text. The
  // reservoir without a code stays unknown, and FOLSOM, which is not in the answer, keeps its 12.
  ApplyReservoirBulletin(reservoirs, asOf, true, storage, "");
  EXPECT_FLOAT_EQ(reservoirs[0].StorageKaf, 4000.0f);
  EXPECT_FLOAT_EQ(reservoirs[1].StorageKaf, -1.0f);
  EXPECT_FLOAT_EQ(reservoirs[2].StorageKaf, 12.0f);
  EXPECT_EQ(asOf, "file");
  ApplyReservoirBulletin(reservoirs, asOf, true, storage, "MAR 31");
  EXPECT_EQ(asOf, "MAR 31");
}

// 15 x 10 pixels of 1 m: open water (compartment 2, boundary code 1) in the western five columns;
// lowland (0) over upland (1) in the middle; in the east a second open-boundary compartment (3)
// that no open water reaches. Pixel (7, 0) has no compartment.
FQVKSiteNetwork ClassSite() {
  FQVKSiteNetwork s;
  s.NumNodes = 4;
  s.PixW = 15;
  s.PixH = 10;
  s.PixelSize = 1.0f;
  s.NodeBC = {0, 0, 1, 1};
  s.PixNode.resize(150);
  s.PixZ.resize(150);
  for (int32_t r = 0; r < 10; ++r) {
    for (int32_t c = 0; c < 15; ++c) {
      const size_t p = static_cast<size_t>(r * 15 + c);
      s.PixNode[p] = c < 5 ? 2u : c < 10 ? (r < 5 ? 0u : 1u) : 3u;
      // The eastern ground at -2 lies lower than the water's -1, but the middle land at 1
      // separates them. Neither low ground nor the boundary code is therefore enough to make a
      // pixel open water.
      s.PixZ[p] = c < 5 ? -1.0f : c < 10 ? 1.0f : -2.0f;
    }
  }
  s.PixNode[7] = NoNode;
  return s;
}

TEST_F(ExtrasTest, ClassifiesPixelsAndDrawsTheirBorders) {
  // The counts split the compartment ids in order: with 1 and 1, id 0 is lowland and id 1 is
  // upland.
  Write("header.json", R"({"lowland_nodes": 1, "upland_nodes": 1})");
  FQVKSiteNetwork s = ClassSite();
  BuildPixelClasses(s, Folder, Extras);
  ASSERT_EQ(s.PixClass.size(), 150u);
  // Takes column before row, while the raster is stored row by row.
  auto at = [&](int32_t c, int32_t r) { return s.PixClass[static_cast<size_t>(r * 15 + c)]; };
  // The classes are 1 for open water, 2 for upland, 3 for lowland, 4 for a pixel without a
  // compartment and 0 for what is left.
  EXPECT_EQ(at(0, 0), 1);
  EXPECT_EQ(at(4, 9), 1);
  EXPECT_EQ(at(6, 2), 3);
  EXPECT_EQ(at(6, 7), 2);
  EXPECT_EQ(at(7, 0), 4);
  EXPECT_EQ(at(12, 5), 0) << "open-boundary land the open water never reaches";
  // The lowland ends below row 4, at y = -5. The five pixel edges from x = 5 to x = 10 are joined
  // into one segment.
  EXPECT_EQ(Extras.DetailLimitLines, (std::vector<FQVKMapSegment>{{{5, -5}, {10, -5}}}));
  // The land's eastern edge at x = 10, in two pieces that meet where the compartment to the west
  // changes from 0 to 1. The shore at x = 5 and the pixel without a compartment draw no line.
  EXPECT_EQ(Extras.WatershedLines,
            (std::vector<FQVKMapSegment>{{{10, 0}, {10, -5}}, {{10, -5}, {10, -10}}}));
}

TEST_F(ExtrasTest, PixelClassesNeedBothCompartmentCounts) {
  // A missing count, a negative count and an unreadable file all have the same result: no classes
  // at all.
  const char* headers[] = {R"({"lowland_nodes": 1})", R"({"lowland_nodes": 1, "upland_nodes": -2})",
                           "not json"};
  for (const char* header : headers) {
    Write("header.json", header);
    FQVKSiteNetwork s = ClassSite();
    // Old classes and an old line, which must be gone after a load that finds no usable counts.
    s.PixClass.assign(150, 9);
    Extras.DetailLimitLines.push_back({});
    BuildPixelClasses(s, Folder, Extras);
    EXPECT_TRUE(s.PixClass.empty()) << header;
    EXPECT_TRUE(Extras.DetailLimitLines.empty()) << header;
  }
}

// Adds a tiny map and a writer for a land cover that fits it, so that a test can change one
// property of the land cover at a time.
class LandCoverTest : public ExtrasTest {
protected:
  // Compartments 0 and 1 on a 2 x 2 map of 10 m (one pixel without a compartment) and a third
  // compartment without pixels.
  LandCoverTest() {
    Site.NumNodes = 3;
    Site.PixW = 2;
    Site.PixH = 2;
    Site.PixelSize = 10.0f;
    Site.OriginX = 590000.0;
    Site.OriginY = 4145000.0;
    // The last pixel belongs to no compartment, so its class 50 must not enter any average.
    Site.PixNode = {0, 0, 1, NoNode};
  }
  // The extra text goes behind the standard keys. A case that repeats a key, such as "rows",
  // relies on the later of the two values being used.
  void WriteLandCover(const std::string& extra = "",
                      const std::string& origin = "590000.5, 4145000",
                      std::vector<uint8_t> classes = {10, 50, 0, 50}) {
    std::vector<uint8_t> packed;
    ASSERT_TRUE(qvk::ZlibCompress(classes, packed));
    ASSERT_TRUE(qvk::WriteBinaryFile(Project.Path("Data/lc.bin"), packed));
    // The default origin is half a metre off the site's and the pixel size differs by 5 mm; both
    // must still count as the same grid. The keys "300" and "abc" are odd on purpose: no one-byte
    // class can be 300.
    Project.Write("Data/landcover_worldcover_2021.json",
                  R"({"rows": 2, "cols": 2, "origin_upper_left_xy": [)" + origin +
                      R"(], "pixel_size_m": 10.005, "file": "lc.bin",
                        "manning": {"10": 0.1, "50": 0.02, "300": 5},
                        "runoff_share": {"abc": 0.5, "50": 0.9})" +
                      extra + "}");
  }
  FQVKSiteNetwork Site;
};

TEST_F(LandCoverTest, AveragesRoughnessRunoffAndBuiltLandPerCompartment) {
  WriteLandCover();
  LoadLandCover(Site, Extras);
  ASSERT_EQ(Extras.LandManningN.size(), 3u);
  // Compartment 0 has one pixel of class 10 and one of class 50: (0.1 + 0.02) / 2 = 0.06.
  EXPECT_FLOAT_EQ(Extras.LandManningN[0], 0.06f);
  // Class 50 is the built land, here one pixel of two.
  EXPECT_FLOAT_EQ(Extras.LandBuiltShare[0], 0.5f);
  // Class 10 has no runoff share, so only the class 50 pixel enters the average: 0.9 over the
  // default share of 0.6 gives 1.5.
  EXPECT_FLOAT_EQ(Extras.LandRunoffFactor[0], 0.9f / 0.6f);
  // Class 0 counts for the runoff (its key "abc" reads as 0) but is not classified land.
  EXPECT_FLOAT_EQ(Extras.LandManningN[1], -1.0f);
  EXPECT_FLOAT_EQ(Extras.LandBuiltShare[1], 0.0f);
  EXPECT_FLOAT_EQ(Extras.LandRunoffFactor[1], 0.5f / 0.6f);
  // Without pixels a compartment gets the neutral values: roughness unknown, nothing built, runoff
  // factor 1.
  EXPECT_FLOAT_EQ(Extras.LandManningN[2], -1.0f);
  EXPECT_FLOAT_EQ(Extras.LandBuiltShare[2], 0.0f);
  EXPECT_FLOAT_EQ(Extras.LandRunoffFactor[2], 1.0f);
}

TEST_F(LandCoverTest, UplandPixelsWeighTheDefaultShareOfHillLand) {
  WriteLandCover();
  // Pixels 0 and 2 are upland and pixel 1 is lowland. The default share is 0.6 for lowland and 0.4
  // for upland, so compartment 1 gets 0.5 / 0.4 = 1.25. Pixel 0 has no runoff share of its own, so
  // its 0.4 stays out and compartment 0 keeps 1.5.
  Site.PixClass = {2, 3, 2, 2};
  LoadLandCover(Site, Extras);
  ASSERT_EQ(Extras.LandRunoffFactor.size(), 3u);
  EXPECT_FLOAT_EQ(Extras.LandRunoffFactor[0], 0.9f / 0.6f);
  EXPECT_FLOAT_EQ(Extras.LandRunoffFactor[1], 0.5f / 0.4f);
}

TEST_F(LandCoverTest, ALandCoverOfAnotherGridIsNotApplied) {
  struct FCase {
    const char* Name;
    std::string Extra;
    std::string Origin;
    std::vector<uint8_t> Classes;
    bool bProblem; // a land cover made for another map is none
  };
  // An origin 0.5 m off is accepted in the tests above and 1.5 m is refused here, so the limit
  // lies between them. The short raster has three bytes for 2 x 2 pixels, and the last path climbs
  // out of the Data folder.
  const FCase cases[] = {
      {"origin 1.5 m off", "", "590001.5, 4145000", {10, 50, 0, 50}, false},
      {"three origin numbers", "", "590000, 4145000, 0", {10, 50, 0, 50}, false},
      {"other rows", R"(, "rows": 3)", "590000, 4145000", {10, 50, 0, 50}, false},
      {"a raster of the wrong size", "", "590000, 4145000", {10, 50, 0}, true},
      {"a raster outside the data folder",
       R"(, "file": "../lc.bin")",
       "590000, 4145000",
       {10, 50, 0, 50},
       true},
  };
  for (const FCase& c : cases) {
    WriteLandCover(c.Extra, c.Origin, c.Classes);
    // A value from an earlier land cover, which must not survive when the new one is refused.
    Extras.LandManningN = {1.0f};
    Extras.Problems.clear();
    LoadLandCover(Site, Extras);
    EXPECT_EQ(Extras.Problems.size(), c.bProblem ? 1u : 0u) << c.Name;
    EXPECT_TRUE(Extras.LandManningN.empty()) << c.Name;
    EXPECT_TRUE(Extras.LandRunoffFactor.empty()) << c.Name;
    EXPECT_TRUE(Extras.LandBuiltShare.empty()) << c.Name;
  }
}

TEST_F(ExtrasTest, FloodFlowsComeFromTheFloodStageFile) {
  Project.Write("Data/flood_stages.json", R"({"gauges": [
      {"id": "usgs-1", "flood_flow_cfs": 1000},
      {"id": "USGS-1", "flood_flow_cfs": 2000},
      {"id": "USGS-2", "flood_flow_cfs": 0},
      {"id": "USGS-3"}]})");
  std::vector<FQVKCreekGauge> gauges(3);
  gauges[0].Id = "USGS-1";
  gauges[1].Id = "USGS-2";
  gauges[2].Id = "USGS-3";
  LoadFloodFlows(gauges);
  // Cubic feet per second become cubic metres per second: 2000 * 0.0283168 is about 56.63.
  EXPECT_FLOAT_EQ(gauges[0].FloodFlow, 2000.0f * 0.0283168f) << "the later entry wins";
  // A flow of 0 counts as not given, the same as the missing key of the next gauge.
  EXPECT_FLOAT_EQ(gauges[1].FloodFlow, -1.0f);
  EXPECT_FLOAT_EQ(gauges[2].FloodFlow, -1.0f);
}

TEST_F(ExtrasTest, ReadsPlacesWithTheirClassesHeldInRange) {
  // Three rows give no place: the one with four fields and no name, the one whose x overflows, and
  // the blank one. One problem is reported for them.
  Write("map_places.csv", "class,x,y,weight,name\n"
                          "0,10.5,-20,3,San Jose;CA\n"
                          "1,5,5,2\n"
                          "9,1,2,3,Far class\n"
                          "-3,1,2,3,Negative class\n"
                          "2,abc,-4,99999999999,Big weight\n"
                          "2,1e999,0,1,Too far\n"
                          "\r\n"
                          "3,7,-8,1,Trailing CR\r\n");
  LoadPlaces(Folder, FQVKMapPointToWorld(), Extras);
  ASSERT_EQ(Extras.Places.size(), 5u);
  // Commas separate the fields, so a comma within a name is written as a semicolon and turned back
  // on reading.
  EXPECT_EQ(Extras.Places[0].Name, "San Jose,CA");
  EXPECT_EQ(Extras.Places[0].Location, (FQVKVector{10.5, -20.0, 0.0}));
  EXPECT_EQ(Extras.Places[0].Weight, 3);
  // Classes are held to 0 to 4: 9 becomes 4, and -3 becomes 0 in the next place.
  EXPECT_EQ(Extras.Places[1].Class, 4);
  EXPECT_EQ(Extras.Places[2].Class, 0);
  // A weight too large for 32 bits stops at the largest value instead of wrapping round.
  EXPECT_EQ(Extras.Places[3].Weight, std::numeric_limits<int32_t>::max());
  // Text in place of a number reads as 0 and the place is kept, unlike the number that overflows.
  EXPECT_EQ(Extras.Places[3].Location, (FQVKVector{0.0, -4.0, 0.0}));
  EXPECT_EQ(Extras.Places[4].Name, "Trailing CR");
  EXPECT_EQ(Extras.Places[4].Class, 3);
  ASSERT_EQ(Extras.Problems.size(), 1u);
  EXPECT_EQ(Extras.Problems[0].rfind("A place of ", 0), 0u) << Extras.Problems[0];
}

// map_roads.bin: magic, four free bytes, the road and name counts, the names, then the roads.
struct FRoad {
  uint8_t Kind = 0;
  std::vector<FQVKVec2f> Points;
  uint32_t Count = 0xFFFFFFFFu; // as written; all-ones: the number of points
};
// Builds the file's bytes field by field without padding, in the machine's own byte order.
// All-ones asks for the true count; another value is written as it stands, which is how the tests
// make files that claim more than they hold.
std::vector<uint8_t> RoadFile(const std::vector<std::string>& names,
                              const std::vector<FRoad>& roads, uint32_t roadCount = 0xFFFFFFFFu,
                              const char* magic = "QVKR") {
  std::vector<uint8_t> b;
  auto put = [&](const void* p, size_t n) {
    const auto* bytes = static_cast<const uint8_t*>(p);
    b.insert(b.end(), bytes, bytes + n);
  };
  auto put32 = [&](uint32_t v) { put(&v, 4); };
  put(magic, 4);
  put32(7);
  put32(roadCount == 0xFFFFFFFFu ? static_cast<uint32_t>(roads.size()) : roadCount);
  put32(static_cast<uint32_t>(names.size()));
  for (const std::string& name : names) {
    // Names carry a two-byte length and no end mark, so the length matches for names below 65536
    // bytes.
    const uint16_t length = static_cast<uint16_t>(name.size());
    put(&length, 2);
    put(name.data(), name.size());
  }
  for (const FRoad& road : roads) {
    put(&road.Kind, 1);
    // Eight filler bytes that a reader has to step over. A road thus takes 1 + 8 + 4 = 13 bytes
    // and 8 more for each point; one with two points takes 29.
    put("12345678", 8);
    put32(road.Count == 0xFFFFFFFFu ? static_cast<uint32_t>(road.Points.size()) : road.Count);
    for (const FQVKVec2f& p : road.Points) {
      put(&p.X, 4);
      put(&p.Y, 4);
    }
  }
  return b;
}

TEST_F(ExtrasTest, ReadsRoadsByClass) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  WriteBytes("map_roads.bin",
             RoadFile({"Main St", "Bee"}, {{0, {{0, 0}, {1, 0}, {1, -1}}},
                                           {2, {{5, 5}, {6, 6}}},
                                           {7, {{9, 9}}},
                                           {5, {{2, 2}, {nan, 1}, {3, 3}, {4, 4}}}}));
  LoadRoads(Folder, Extras);
  EXPECT_TRUE(Extras.bHasRoads);
  // Kinds 0 and 5 share class 0. The point that is not a number breaks both segments touching it,
  // so of the last road's three segments only (3, 3) to (4, 4) is left.
  EXPECT_EQ(Extras.RoadClassLines[0],
            (std::vector<FQVKMapSegment>{{{0, 0}, {1, 0}}, {{1, 0}, {1, -1}}, {{3, 3}, {4, 4}}}));
  EXPECT_EQ(Extras.RoadClassLines[1], (std::vector<FQVKMapSegment>{{{5, 5}, {6, 6}}}));
  EXPECT_TRUE(Extras.RoadClassLines[2].empty()) << "a road of one point draws nothing";
  EXPECT_TRUE(Extras.Problems.empty());
}

TEST_F(ExtrasTest, RoadsStopAtWhatTheFileHolds) {
  struct FCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    bool bHasRoads;
    size_t Class0Lines;
    const char* Problem;
  };
  // With no roads, the name is the last thing in the file. Cutting two bytes leaves a stated
  // length of 7 with 5 bytes behind it.
  std::vector<uint8_t> pastNames = RoadFile({"Main St"}, {});
  pastNames.resize(pastNames.size() - 2);
  std::vector<uint8_t> truncated =
      RoadFile({}, {{0, {{0, 0}, {1, 0}}}, {0, {{2, 0}, {3, 0}, {4, 0}}}});
  // Takes away the last point of the second road. That road is dropped whole and not drawn with
  // two points, so one segment from the first road is left.
  truncated.resize(truncated.size() - 8);
  // Damage before the first road means no roads at all; damage later keeps the roads already read.
  // A count of 0xFFFFFFF0 points would need about 34 GB, so it has to be measured against the
  // bytes left before anything is read or reserved.
  const FCase cases[] = {
      {"wrong magic", RoadFile({}, {{0, {{0, 0}, {1, 0}}}}, 0xFFFFFFFFu, "QVKX"), false, 0,
       "is not a road file"},
      {"shorter than 16 bytes", std::vector<uint8_t>{'Q', 'V', 'K', 'R', 0, 0, 0, 0}, false, 0,
       "is not a road file"},
      {"names past the end", pastNames, false, 0, "ends inside its road names"},
      {"a record cut short", truncated, true, 1, "ends inside road 2 of 2"},
      {"a point count near 2^32", RoadFile({}, {{0, {{0, 0}, {1, 0}}}, {0, {{2, 0}}, 0xFFFFFFF0u}}),
       true, 1, "ends inside road 2 of 2"},
      {"more roads counted than written", RoadFile({}, {{0, {{0, 0}, {1, 0}}}}, 0xFFFFFFF0u), true,
       1, "ends inside road 2 of 4294967280"},
  };
  for (const FCase& c : cases) {
    WriteBytes("map_roads.bin", c.Bytes);
    // An old line that would raise each expected count by one if the loader did not clear the
    // list.
    Extras.RoadClassLines[0].push_back({});
    Extras.Problems.clear();
    LoadRoads(Folder, Extras);
    EXPECT_EQ(Extras.bHasRoads, c.bHasRoads) << c.Name;
    EXPECT_EQ(Extras.RoadClassLines[0].size(), c.Class0Lines) << c.Name;
    ASSERT_EQ(Extras.Problems.size(), 1u) << c.Name;
    EXPECT_NE(Extras.Problems[0].find(c.Problem), std::string::npos) << Extras.Problems[0];
  }
}

TEST(RoadClassTest, KindsMapToThreeClasses) {
  // The class does not rise with the kind: 4 and 5 go back to class 0, while 6 and 255 show that
  // high kinds end up in class 2.
  const std::pair<uint8_t, int32_t> cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2},
                                               {4, 0}, {5, 0}, {6, 2}, {255, 2}};
  for (const auto& [kind, cls] : cases) {
    EXPECT_EQ(RoadClassOfKind(kind), cls) << static_cast<int>(kind);
  }
}

// A way to make a fixture site and the number of extras expected from it. Make must also write the
// files, since the test reads the returned folder straight afterwards.
struct FFixtureCase {
  const char* Name;
  std::function<FFixtureSite(const std::string&)> Make;
  size_t LeveeSets;
  size_t Reservoirs;
  size_t Places;
  bool bPixelClasses;
  size_t CreekGauges = 0; // from the site's gauges.json
};

TEST(SiteExtrasLoadTest, EveryFixtureSiteLoadsItsExtras) {
  FQVKTempProject project;
  const FFixtureCase cases[] = {
      {"flat basin", [](const std::string& f) { return MakeFlatBasin(f); }, 0, 0, 0, false},
      {"tilted plane", [](const std::string& f) { return MakeTiltedPlane(f); }, 0, 0, 0, false},
      {"two basins", [](const std::string& f) { return MakeTwoBasins(f); }, 0, 0, 0, false},
      {"bay", [](const std::string& f) { return MakeBay(f); }, 0, 0, 0, false},
      {"creek and culvert", [](const std::string& f) { return MakeCreekCulvert(f); }, 0, 0, 0,
       false},
      {"levee", [](const std::string& f) { return MakeLevee(f); }, 1, 0, 0, false},
      {"default bay", [](const std::string& f) { return MakeDefaultBay(f); }, 1, 1, 5, true, 2},
  };
  for (const FFixtureCase& c : cases) {
    const FFixtureSite fixture = c.Make(NewTestFolder("fixture_extras"));
    ASSERT_TRUE(fixture.Ok) << c.Name << ": " << fixture.Error;
    FQVKSiteNetwork site;
    std::string error;
    ASSERT_TRUE(ReadSiteFolder(site, fixture.Folder, error)) << c.Name << ": " << error;
    FQVKSiteExtras extras;
    FQVKUserGaugeList users;
    int spillwayCalls = 0;
    // A count that none of the fixtures has, so an expected 0 is met only if the callback really
    // ran.
    size_t reservoirsAtSpillways = 99;
    bool bBulletinAsked = false;
    FQVKSiteExtrasContext context{site, extras, &users, fixture.Folder};
    // The spillway step and the bulletin request are passed in as callbacks. The first records how
    // many reservoirs it is given, which shows whether they were loaded before it; the second
    // merely sets a flag.
    context.ApplySpillways = [&](FQVKSiteNetwork&, std::vector<FQVKReservoir>& r,
                                 const std::string& folder) {
      ++spillwayCalls;
      reservoirsAtSpillways = r.size();
      EXPECT_EQ(folder, fixture.Folder);
    };
    context.RequestReservoirBulletin = [&] { bBulletinAsked = true; };
    LoadSiteExtras(context);

    EXPECT_EQ(extras.LeveeSets.size(), c.LeveeSets) << c.Name;
    EXPECT_EQ(extras.Reservoirs.size(), c.Reservoirs) << c.Name;
    EXPECT_EQ(extras.Places.size(), c.Places) << c.Name;
    // The classes cover every pixel of the raster or are absent altogether.
    EXPECT_EQ(site.PixClass.size(), c.bPixelClasses ? site.PixNode.size() : 0u) << c.Name;
    EXPECT_EQ(spillwayCalls, 1) << c.Name;
    EXPECT_EQ(reservoirsAtSpillways, c.Reservoirs) << c.Name << ": spillways follow the reservoirs";
    EXPECT_TRUE(bBulletinAsked) << c.Name;
    EXPECT_EQ(extras.CreekGauges.size(), c.CreekGauges) << c.Name;
    // Sites without gauges still get the table's single leading entry.
    EXPECT_EQ(site.GaugeLinkPtr.size(), c.CreekGauges + 1) << c.Name;
    EXPECT_FALSE(extras.bHasRoads) << c.Name;
    EXPECT_TRUE(extras.Problems.empty()) << c.Name;
    for (const FQVKLeveeSet& set : extras.LeveeSets) {
      // The lookup throws if the fixture has no such link set, but the loop body is reached only
      // for sites with levee sets.
      EXPECT_EQ(set.Links, fixture.LinkSets.at("levee")) << c.Name;
    }
  }
}

TEST(SiteExtrasLoadTest, TheDefaultBaysLandClassesSeparateLowlandAndHills) {
  FQVKTempProject project;
  const FFixtureSite fixture = MakeDefaultBay(NewTestFolder("default_bay_classes"));
  ASSERT_TRUE(fixture.Ok) << fixture.Error;
  FQVKSiteNetwork site;
  std::string error;
  ASSERT_TRUE(ReadSiteFolder(site, fixture.Folder, error)) << error;
  FQVKSiteExtras extras;
  BuildPixelClasses(site, fixture.Folder, extras);
  size_t counts[5] = {};
  for (const uint8_t c : site.PixClass) {
    // Fatal, because the class is the index into the five counters.
    ASSERT_LT(c, 5);
    ++counts[c];
  }
  EXPECT_GT(counts[1], 0u) << "open water";
  EXPECT_GT(counts[2], 0u) << "hills";
  EXPECT_GT(counts[3], 0u) << "lowland";
  EXPECT_FALSE(extras.DetailLimitLines.empty());
  const float width = static_cast<float>(site.PixW) * site.PixelSize;
  const float height = static_cast<float>(site.PixH) * site.PixelSize;
  for (const FQVKMapSegment& s : extras.DetailLimitLines) {
    const float length = std::hypot(s.B.X - s.A.X, s.B.Y - s.A.Y);
    // Blocks are five pixels wide here, and the edges of neighbouring blocks are not joined into
    // longer lines. Segments run along an axis, so this length is a plain difference.
    EXPECT_FLOAT_EQ(length, 5.0f * site.PixelSize) << "each border is one block edge";
    // These bounds rely on A being the western or northern end of a segment and B the eastern or
    // southern one; y runs from 0 at the top down to -height.
    EXPECT_GE(s.A.X, 0.0f);
    EXPECT_LE(s.B.X, width);
    EXPECT_LE(s.A.Y, 0.0f);
    EXPECT_GE(s.B.Y, -height);
  }
}

} // namespace
