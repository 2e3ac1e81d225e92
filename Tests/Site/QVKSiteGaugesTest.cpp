/*
 * Checks how a site's gauges.json and the project's catalogue, Data/bay_gauges.json, are merged
 * into one gauge list. The fixture gives each test its own site folder and temporary project; a
 * test writes one or both files and then calls Read, which expects success. The site file is
 * required and its absence or bad JSON is an error, while a broken catalogue only costs its own
 * entries. Further tests cover default values, positions converted between UTM and latitude and
 * longitude, tide stations and lookup by id.
 */
#include "Site/QVKSiteGauges.h"

#include "Fixtures/QVKFixtureSites.h"
#include "QVKTempProject.h"
#include "Site/QVKProjection.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKText.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class SiteGaugesTest : public ::testing::Test {
protected:
  void WriteSite(const std::string& text) {
    // ASSERT leaves only this helper, not the test that called it; the test goes on and fails
    // again when it reads.
    ASSERT_TRUE(qvk::WriteTextFile(qvk::JoinPath(Folder, "gauges.json"), text));
  }
  void WriteCatalogue(const std::string& text) { Project.Write("Data/bay_gauges.json", text); }
  FQVKSiteGaugeList Read() {
    // A fresh list for each call, so a test can rewrite the files and read again without leftovers
    // from the first read.
    FQVKSiteGaugeList list;
    std::string error;
    EXPECT_TRUE(ReadSiteGauges(Folder, list, error)) << error;
    return list;
  }

  FQVKTempProject Project;
  std::string Folder = qvk::test::NewTestFolder("site_gauges");
};

TEST_F(SiteGaugesTest, RefusesASiteWithoutAUsableGaugeFile) {
  struct FCase {
    const char* Name;
    const char* File; // null: no file
    const char* Error;
  };
  const FCase cases[] = {
      {"no file", nullptr, "This site has no gauges.json, so it has no Right Now scenario"},
      {"not JSON", "{\"gauges\": [", "gauges.json is not valid JSON"},
      {"not an object", "[1, 2]", "gauges.json is not valid JSON"},
  };
  for (const FCase& c : cases) {
    // The folder is shared by all cases of the loop, so the file of the previous case has to go
    // before the next one.
    qvk::DeleteFile(qvk::JoinPath(Folder, "gauges.json"));
    if (c.File) {
      WriteSite(c.File);
    }
    FQVKSiteGaugeList list;
    // Puts one entry in each list beforehand: a failed read must leave both alone, not clear them
    // or fill them halfway.
    list.SiteGauges.push_back(FQVKSiteGauge{});
    list.TideStationOfBoundary.Set("bay", "1");
    std::string error;
    EXPECT_FALSE(ReadSiteGauges(Folder, list, error)) << c.Name;
    EXPECT_EQ(error, c.Error) << c.Name;
    EXPECT_EQ(list.SiteGauges.size(), 1u) << c.Name << ": the lists are left as they were";
    EXPECT_EQ(list.TideStationOfBoundary.Num(), 1u) << c.Name;
  }
}

TEST_F(SiteGaugesTest, ReadsSiteGaugesWithTheirDefaults) {
  // USGS-1 has everything, and the others each lack something. The plain string is skipped without
  // a log line, while USGS-4, with x but neither y nor lat/lon, is dropped with one.
  WriteSite(R"({"gauges": [
      {"id": "USGS-1", "name": "With all", "node": 12.9, "recession_days": 3, "x": 590100.5,
       "y": 4144900.25, "lat": 37.1, "lon": -122.2},
      {"id": "USGS-2", "name": "No node", "recession_days": 0.2, "lat": 37.45, "lon": -122.05},
      {"id": "USGS-3", "name": "Only x", "x": 590000, "lat": 37.4, "lon": -122.0},
      "not an object",
      {"id": "USGS-4", "name": "Nowhere", "node": 3, "x": 590000}
    ]})");
  const FQVKSiteGaugeList list = Read();
  ASSERT_EQ(list.SiteGauges.size(), 3u);
  const FQVKSiteGauge& all = list.SiteGauges[0];
  // A fractional node is cut, not rounded: 12.9 becomes 12.
  EXPECT_EQ(all.Node, 12);
  EXPECT_FLOAT_EQ(all.RecessionDays, 3.0f);
  EXPECT_DOUBLE_EQ(all.X, 590100.5);
  EXPECT_DOUBLE_EQ(all.Y, 4144900.25);
  EXPECT_DOUBLE_EQ(all.Lat, 37.1);
  EXPECT_TRUE(all.bInflow);
  // -1 marks that no flow has been read yet, which keeps it apart from a measured flow of 0.
  EXPECT_FLOAT_EQ(all.LatestFlow, -1.0f);

  const FQVKSiteGauge& noNode = list.SiteGauges[1];
  EXPECT_EQ(noNode.Node, -1) << "a gauge without a compartment must not feed compartment 0";
  // The file says 0.2 days, which is raised to the lower limit of 0.5.
  EXPECT_FLOAT_EQ(noNode.RecessionDays, 0.5f);
  double x = 0.0;
  double y = 0.0;
  LatLonToUtm10(37.45, -122.05, x, y);
  EXPECT_DOUBLE_EQ(noNode.X, x) << "the position comes from lat/lon when x and y are missing";
  EXPECT_DOUBLE_EQ(noNode.Y, y);

  EXPECT_EQ(list.SiteGauges[2].Id, "USGS-3");
  // A gauge that gives no recession time gets 7 days.
  EXPECT_FLOAT_EQ(list.SiteGauges[2].RecessionDays, 7.0f);
  LatLonToUtm10(37.4, -122.0, x, y);
  EXPECT_DOUBLE_EQ(list.SiteGauges[2].X, x) << "x without y is no position";

  ASSERT_EQ(list.Log.size(), 1u);
  EXPECT_NE(list.Log[0].find("USGS-4"), std::string::npos);
  EXPECT_NE(list.Log[0].find("no position"), std::string::npos);
}

TEST_F(SiteGaugesTest, GaugeGivenInUtmGetsItsLatitudeAndLongitude) {
  double x = 0.0;
  double y = 0.0;
  LatLonToUtm10(37.42, -121.93, x, y);
  // Three decimals round to half a millimetre at most, roughly 5e-9 degrees, well inside the 1e-7
  // allowed below.
  WriteSite(qvk::Printf(R"({"gauges": [{"id": "USGS-5", "x": %.3f, "y": %.3f}]})", x, y));
  const FQVKSiteGaugeList list = Read();
  ASSERT_EQ(list.SiteGauges.size(), 1u);
  EXPECT_NEAR(list.SiteGauges[0].Lat, 37.42, 1e-7);
  EXPECT_NEAR(list.SiteGauges[0].Lon, -121.93, 1e-7);
}

TEST_F(SiteGaugesTest, AddsTheCataloguesFlowAndRainGauges) {
  WriteSite(R"({"gauges": [{"id": "USGS-11169025", "name": "Site copy", "node": 1,
                             "lat": 37.4, "lon": -121.9}]})");
  // The first entry repeats the site's gauge in lower case and must not be added again. Sources
  // and kinds also match in any case, as "cdec" and "Rain" show. An entry without a source and the
  // kinds "level" and "stage" are passed over. Rain gauges are kept without a position, flow
  // gauges are not.
  WriteCatalogue(R"({"gauges": [
      {"source": "USGS", "kind": "flow", "id": "usgs-11169025", "name": "Duplicate",
       "lat": 37.4, "lon": -121.9},
      {"source": "CDEC", "kind": "flow", "id": "CDEC-GAE", "name": "Guadalupe",
       "lat": 37.25, "lon": -121.88},
      {"source": "USGS", "kind": "flow", "id": "USGS-9", "name": "No place"},
      {"source": "cdec", "kind": "Rain", "id": "MDB", "name": "Mount Diablo", "lat": 37.88,
       "lon": -121.91, "sensor": 16.9},
      {"source": "CDEC", "kind": "rain", "id": "RSP", "dur": "E"},
      {"source": "SCVWD", "kind": "rain", "id": "6017", "name": "Coe Park", "deep": true},
      {"source": "NOAA", "kind": "level", "id": "9414575"},
      {"kind": "flow", "id": "USGS-8"},
      {"source": "USGS", "kind": "stage", "id": "USGS-7"}
    ]})");
  const FQVKSiteGaugeList list = Read();
  ASSERT_EQ(list.SiteGauges.size(), 2u);
  EXPECT_EQ(list.SiteGauges[0].Name, "Site copy");
  const FQVKSiteGauge& cdec = list.SiteGauges[1];
  EXPECT_EQ(cdec.Id, "CDEC-GAE");
  // Flow gauges from the catalogue are not tied to a compartment, so they do not count as inflow
  // and their node is -1.
  EXPECT_FALSE(cdec.bInflow);
  EXPECT_EQ(cdec.Node, -1);
  double x = 0.0;
  double y = 0.0;
  LatLonToUtm10(37.25, -121.88, x, y);
  EXPECT_DOUBLE_EQ(cdec.X, x);
  EXPECT_DOUBLE_EQ(cdec.Y, y);
  ASSERT_EQ(list.Log.size(), 1u) << "the flow gauge without a position is left out";

  ASSERT_EQ(list.CdecRainGauges.size(), 2u);
  // 16.9 is cut to 16. Where the catalogue says nothing, the sensor is 2 and the duration "H", as
  // the checks around this one show.
  EXPECT_EQ(list.CdecRainGauges[0].Sensor, 16);
  EXPECT_EQ(list.CdecRainGauges[0].Duration, "H");
  EXPECT_EQ(list.CdecRainGauges[1].Sensor, 2);
  EXPECT_EQ(list.CdecRainGauges[1].Duration, "E");
  ASSERT_EQ(list.ScvwdRainGauges.size(), 1u);
  EXPECT_TRUE(list.ScvwdRainGauges[0].bDeep);
}

TEST_F(SiteGaugesTest, ABrokenCatalogueOnlyLeavesItsListsEmpty) {
  WriteSite(R"({"gauges": [{"id": "USGS-1", "lat": 37.4, "lon": -121.9}]})");
  // In turn: an empty file, cut-off JSON, a gauges value that is no array, and a top level that is
  // no object. Read itself checks that none of them makes the call fail.
  for (const char* catalogue : {"", "{", "{\"gauges\": 3}", "[]"}) {
    WriteCatalogue(catalogue);
    const FQVKSiteGaugeList list = Read();
    EXPECT_EQ(list.SiteGauges.size(), 1u) << catalogue;
    EXPECT_TRUE(list.CdecRainGauges.empty()) << catalogue;
  }
}

TEST_F(SiteGaugesTest, MapsTideBoundariesToStations) {
  // The station given as a number is skipped. Boundary names match in any case, so the third entry
  // replaces the station of the first and one entry remains.
  WriteSite(R"({"tide_stations": [
      {"boundary": "south_bay", "station": "9414523"},
      {"boundary": "north", "station": 9414863},
      {"boundary": "SOUTH_BAY", "station": "9414750"}]})");
  const FQVKSiteGaugeList list = Read();
  ASSERT_EQ(list.TideStationOfBoundary.Num(), 1u);
  EXPECT_EQ(*list.TideStationOfBoundary.Find("south_bay"), "9414750");

  WriteSite("{}");
  EXPECT_TRUE(Read().TideStationOfBoundary.IsEmpty());
}

TEST(FindGaugeTest, FindsTheFirstGaugeOfAnIdInAnyCase) {
  std::vector<FQVKSiteGauge> gauges(3);
  gauges[0].Id = "USGS-1";
  gauges[1].Id = "CDEC-ABC";
  gauges[2].Id = "cdec-abc";
  // Both gauges[1] and gauges[2] match when case is ignored. Comparing addresses proves that the
  // earlier one is returned, and that it is the element itself and not a copy.
  EXPECT_EQ(FindGauge(gauges, "Cdec-Abc"), &gauges[1]);
  EXPECT_EQ(FindGauge(gauges, "USGS-2"), nullptr);
}

} // namespace
