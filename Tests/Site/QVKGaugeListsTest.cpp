/*
 * Builds the level and rain gauge lists for a small synthetic map and checks which stations get
 * in, which compartment each one reads and how its time slots are filled. The fixture sets up the
 * site in memory, while the gauge catalogues are JSON files that a test writes into a temporary
 * project before it asks for a list. The rain tests reuse the same map but pass their stations in
 * directly. Slots are 600 s apart throughout, so the site's end time decides the length of the
 * arrays.
 */
#include "Site/QVKGauges.h"

#include "Site/QVKExtrasFixtures.h"
#include "Site/QVKFetchRecords.h"
#include "Site/QVKSiteExtras.h"
#include "Site/QVKTempProject.h"

#include "Platform/Core/QVKText.h"

#include <gtest/gtest.h>

namespace {

using namespace qvk::test;

// A part interval counts as a whole one: 601 s needs two intervals and so three slots, and 44712 s
// is 74.52 intervals, rounded up to 75, plus one. A negative end time still gives one slot.
TEST(GaugeSlotsTest, OneSlotPer600SecondsPlusOne) {
  const std::pair<float, int32_t> cases[] = {
      {0.0f, 1}, {600.0f, 2}, {601.0f, 3}, {44712.0f, 76}, {-5.0f, 1}};
  for (const auto& [tEnd, slots] : cases) {
    EXPECT_EQ(GaugeSlotCount(tEnd), slots) << tEnd;
  }
}

// 50 x 50 pixels of 10 m in 5 x 5 compartments, the Alameda tide station in pixel (25, 25).
class GaugeListTest : public ::testing::Test {
protected:
  GaugeListTest() {
    double e = 0.0;
    double n = 0.0;
    LatLonToUtm10(37.771954, -122.30026, e, n);
    Site.PixW = 50;
    Site.PixH = 50;
    Site.PixelSize = 10.0f;
    // The origin is the north-west corner and rows count southwards, so the easting is reduced and
    // the northing raised. 255 m is 25.5 pixels, which puts the station in the middle of pixel
    // (25, 25), away from rounding at a pixel border.
    Site.OriginX = e - 255.0;
    Site.OriginY = n + 255.0;
    Site.NumNodes = 100;
    Site.NumLevels = 1;
    Site.NodeLev.assign(100, 0.0f);
    Site.NodeBC.assign(100, 0);
    Site.PixNode = BlockNodes(50, 50, 5);
    Site.PixZ.assign(2500, 5.0f);
    // Two intervals of 600 s, so gauge arrays on this site have three slots unless a test changes
    // the end time first.
    Site.TEnd = 1200.0f;
  }
  std::string LatLon(int32_t column, int32_t row) const {
    double lat = 0.0;
    double lon = 0.0;
    PixelToLatLon(Site, column, row, lat, lon);
    return qvk::Printf("\"lat\": %.9f, \"lon\": %.9f", lat, lon);
  }
  // Builds a fresh list from the present state of the site, the reservoirs and the project's
  // files, so a test must make its changes before the call.
  std::vector<FQVKTideGauge> Build() const {
    std::vector<FQVKTideGauge> gauges;
    BuildGaugeList(&Site, Reservoirs, gauges);
    return gauges;
  }

  FQVKTempProject Project;
  FQVKSiteNetwork Site;
  std::vector<FQVKReservoir> Reservoirs;
};

TEST_F(GaugeListTest, BuiltInStationsOnTheMapAreListed) {
  const std::vector<FQVKTideGauge> gauges = Build();
  ASSERT_EQ(gauges.size(), 1u) << "Richmond and Redwood City lie off this map";
  const FQVKTideGauge& alameda = gauges[0];
  EXPECT_EQ(alameda.Id, "9414750");
  EXPECT_EQ(alameda.Name, "Alameda");
  EXPECT_EQ(alameda.Source, "NOAA");
  EXPECT_FALSE(alameda.bRelative);
  EXPECT_TRUE(alameda.Ids.empty());
  EXPECT_EQ(alameda.Node, static_cast<int32_t>(Site.PixNode[25 * 50 + 25]));
  EXPECT_EQ(alameda.Simulated, std::vector<float>(3, -9999.0f));
  EXPECT_EQ(alameda.Measured, std::vector<float>(3, -9999.0f));

  Site.NodeBC[Site.PixNode[25 * 50 + 25]] = 1;
  EXPECT_TRUE(Build().empty()) << "a station over an open boundary is left out";
  // The list starts with one entry to show that a null site empties it and does not just leave it
  // alone.
  std::vector<FQVKTideGauge> gauges2{FQVKTideGauge{}};
  BuildGaugeList(nullptr, Reservoirs, gauges2);
  EXPECT_TRUE(gauges2.empty());
}

// The built-in station stays first, and two of the five sensors follow it. The Calero sensor lies
// far off this map but is placed through its reservoir, whose name is matched without regard to
// case: node 12 at 1 m beats node 7 at 3 m, and node 13 at 1 m does not displace it. The creek
// sensor has no reservoir, so it takes the low ground near its own position; its id is a JSON
// number and still works. An unknown reservoir without coordinates, an empty id list or a place
// off the map drops a sensor.
TEST_F(GaugeListTest, DistrictSensorsFindTheirReservoirOrTheirLowestLand) {
  Site.NodeLev[7] = 3.0f;
  Site.NodeLev[12] = 1.0f;
  Site.NodeLev[13] = 1.0f;
  Reservoirs.resize(2);
  Reservoirs[0].Name = "Calero Reservoir";
  Reservoirs[0].Nodes = {7, 12};
  Reservoirs[1].Name = "Lower Calero";
  Reservoirs[1].Nodes = {13};
  Site.PixZ[10 * 50 + 11] = 2.0f; // lowest land near pixel (12, 12)
  Project.Write("Data/scvwd_gauges.json",
                R"({"gauges": [
      {"name": "Calero level", "lat": 37.2, "lon": -121.8, "ids": ["5011", "5012"],
       "reservoir": "calero", "datum_to_navd88_m": 0.75},
      {"name": "Nowhere level", "ids": ["5013"], "reservoir": "Anderson"},
      {"name": "Creek level", )" +
                    LatLon(12, 12) + R"(, "ids": [5014], "datum_to_navd88_m": 2},
      {"name": "No ids", )" +
                    LatLon(12, 12) +
                    R"(, "ids": []},
      {"name": "Off the map", "lat": 30, "lon": -110, "ids": ["5015"]}]})");
  const std::vector<FQVKTideGauge> gauges = Build();
  ASSERT_EQ(gauges.size(), 3u);
  const FQVKTideGauge& calero = gauges[1];
  EXPECT_EQ(calero.Id, "SCVWD-5011");
  EXPECT_EQ(calero.Ids, (std::vector<std::string>{"5011", "5012"}));
  EXPECT_EQ(calero.Source, "SCVWD");
  EXPECT_TRUE(calero.bRelative);
  EXPECT_TRUE(calero.bHasDatum);
  EXPECT_FLOAT_EQ(calero.DatumToNavd88, 0.75f);
  EXPECT_EQ(calero.Node, 12) << "the lowest bottom; the first of equal bottoms stays";
  const FQVKTideGauge& creek = gauges[2];
  EXPECT_EQ(creek.Id, "SCVWD-5014");
  EXPECT_FALSE(creek.bHasDatum) << "a datum counts only for reservoir sensors";
  EXPECT_EQ(creek.Node, static_cast<int32_t>(Site.PixNode[10 * 50 + 11]));
}

// Only the first entry gets in: kinds compare without case, a flow gauge is no level gauge, and an
// entry without a source is dropped. The expected pixel is ten rows, or 100 m, north of the gauge,
// because all the ground is equal and the scan meets that row first.
TEST_F(GaugeListTest, BayLevelGaugesAreListedByTheirSourceAndId) {
  Project.Write("Data/bay_gauges.json", R"({"gauges": [
      {"source": "NOAA", "kind": "Level", "id": "9414575", "name": "Coyote Creek", )" +
                                            LatLon(40, 40) + R"(},
      {"source": "CDEC", "kind": "flow", "id": "CDEC-X", )" +
                                            LatLon(40, 40) +
                                            R"(},
      {"kind": "level", "id": "1", )" + LatLon(40, 40) +
                                            R"(}]})");
  const std::vector<FQVKTideGauge> gauges = Build();
  ASSERT_EQ(gauges.size(), 2u);
  EXPECT_EQ(gauges[1].Id, "NOAA-9414575");
  EXPECT_EQ(gauges[1].Ids, std::vector<std::string>{"NOAA-9414575"});
  EXPECT_EQ(gauges[1].Source, "NOAA");
  EXPECT_TRUE(gauges[1].bRelative);
  EXPECT_EQ(gauges[1].Node, static_cast<int32_t>(Site.PixNode[30 * 50 + 40]))
      << "the first of the equal ground within 100 m";
}

// Up to the end of 2019 only the first id of each district gauge is listed, here a and c; from
// 2020 on all its ids are, with the repeated a listed once. The two bay entries differ only in
// case and give one NOAA-123, and the flow gauge is left out.
TEST(GaugeFetchListTest, ListsDistrictIdsByDateAndBayLevelGaugesOnce) {
  FQVKTempProject project;
  project.Write("Data/scvwd_gauges.json", R"({"gauges": [
      {"ids": ["a", "b"]}, {"ids": ["c", "a"]}, {"name": "no ids"}]})");
  project.Write("Data/bay_gauges.json", R"({"gauges": [
      {"source": "NOAA", "kind": "level", "id": "123"},
      {"source": "noaa", "kind": "LEVEL", "id": "123"},
      {"source": "USGS", "kind": "flow", "id": "USGS-1"}]})");
  EXPECT_EQ(GaugeFetchList(qvk::FDateTime(2019, 12, 31, 23, 59)),
            (std::vector<std::string>{"a", "c", "NOAA-123"}));
  EXPECT_EQ(GaugeFetchList(qvk::FDateTime(2020, 1, 1)),
            (std::vector<std::string>{"a", "b", "c", "NOAA-123"}));
  project.Write("Data/scvwd_gauges.json", "{}");
  EXPECT_TRUE(GaugeFetchList(qvk::FDateTime(2024, 1, 1)).empty())
      << "without the district catalogue the bay catalogue is not read either";
}

class RainGaugeTest : public GaugeListTest {
protected:
  FQVKRainStation Station(const std::string& id, const std::string& name, int32_t column,
                          int32_t row) const {
    FQVKRainStation s;
    s.Id = id;
    s.Name = name;
    PixelToLatLon(Site, column, row, s.Lat, s.Lon);
    return s;
  }
  qvk::FDateTime Start = qvk::FDateTime(2025, 1, 9, 12);
  // Counts from the window start; a negative value gives a time before it.
  int64_t Seconds(double s) const {
    return Start.Ticks + static_cast<int64_t>(s * qvk::FDateTime::TicksPerSecond);
  }
};

// The id's prefix decides the kind, in either case: 1 for CDEC, 2 for SCVWD, 0 for others. The
// network's name is cut from the front of a station name, but a name that is nothing else stays
// whole, and a trailing state and country are cut too. The last station lies 200 m west of the
// map: it keeps its entry, but without a compartment, a location or any series.
TEST_F(RainGaugeTest, NamesKindsAndPlaces) {
  std::vector<FQVKRainStation> stations = {Station("CDEC-MDB", "CDEC Mount Diablo", 1, 1),
                                           Station("cdec-rsp", "CDEC", 2, 2),
                                           Station("SCVWD-6017", "SCVWD Coe Park", 3, 3),
                                           Station("USW00023230", "OAKLAND AIRPORT, ca us", 4, 4),
                                           Station("USC1", "FAR, CA US", -20, 4)};
  stations[0].Total = 12.5f;
  std::vector<FQVKRainGauge> gauges;
  const std::vector<std::string> used = {"scvwd-6017"};
  BuildRainGauges(&Site, stations, Start, &used, FQVKMapPointToWorld(), gauges);
  ASSERT_EQ(gauges.size(), 5u);
  EXPECT_EQ(gauges[0].Kind, 1);
  EXPECT_EQ(gauges[0].Name, "Mount Diablo");
  EXPECT_FLOAT_EQ(gauges[0].RecordTotal, 12.5f);
  EXPECT_EQ(gauges[1].Kind, 1);
  EXPECT_EQ(gauges[1].Name, "CDEC");
  EXPECT_EQ(gauges[2].Kind, 2);
  EXPECT_EQ(gauges[2].Name, "Coe Park");
  EXPECT_EQ(gauges[3].Kind, 0);
  EXPECT_EQ(gauges[3].Name, "OAKLAND AIRPORT");
  EXPECT_FALSE(gauges[0].bUsed);
  EXPECT_TRUE(gauges[2].bUsed);
  EXPECT_TRUE(gauges[3].bOnMap);
  EXPECT_EQ(gauges[3].Node, static_cast<int32_t>(Site.PixNode[4 * 50 + 4]));
  EXPECT_NEAR(gauges[3].Location.X, 45.0, 1e-3);
  EXPECT_FALSE(gauges[4].bOnMap);
  EXPECT_EQ(gauges[4].Node, -1);
  EXPECT_EQ(gauges[4].Location, FQVKVector{});
  EXPECT_TRUE(gauges[4].Rate.empty());
  EXPECT_TRUE(gauges[4].Total.empty());

  BuildRainGauges(&Site, stations, Start, nullptr, FQVKMapPointToWorld(), gauges);
  EXPECT_TRUE(gauges[0].bUsed) << "without a used set every station counts as used";
}

// A slot takes the rate of the record that covers its middle, 300 s after the slot's start. Slot 5
// has its middle at 3300 s and reads 2; slot 6, at 3900 s, is past the record ending at 3600 s and
// reads 4.
TEST_F(RainGaugeTest, HourlyRatesCoverTheHourEndingAtTheirTime) {
  Site.TEnd = 4200.0f; // 8 slots
  FQVKRainStation s = Station("USW1", "Hourly", 1, 1);
  s.bHourly = true;
  s.Hourly.Times = {Seconds(300), Seconds(3600), Seconds(7200)};
  s.Hourly.Values = {9.0f, 2.0f, 4.0f};
  std::vector<FQVKRainGauge> gauges;
  BuildRainGauges(&Site, std::vector<FQVKRainStation>{s}, Start, nullptr, FQVKMapPointToWorld(),
                  gauges);
  ASSERT_EQ(gauges.size(), 1u);
  // Slot 0's middle (300 s) is the first record's end, which that record does not cover.
  EXPECT_EQ(gauges[0].Rate, (std::vector<float>{2, 2, 2, 2, 2, 2, 4, 4}));
  // Each slot adds a sixth of its hourly rate to the next total: six slots at 2 make 2, and slot 6
  // at 4 adds 4/6, which gives 16/6.
  const std::vector<float> total = {0, 2 / 6.f, 4 / 6.f, 1, 8 / 6.f, 10 / 6.f, 2, 16 / 6.f};
  ASSERT_EQ(gauges[0].Total.size(), total.size());
  for (size_t i = 0; i < total.size(); ++i) {
    EXPECT_NEAR(gauges[0].Total[i], total[i], 1e-5) << i;
  }
}

// The readings are out of order on purpose. Those at or before the window start (7 and 5) and the
// one beyond its end (8) do not count. The reading at 620 s goes to slot 1 with a total of 1, and
// the one at 1800 s to slot 3 with 1 + 3 = 4. Slots without a reading hold -1, apart from slot 0,
// which starts at 0.
TEST_F(RainGaugeTest, AccumulationsRunFromTheWindowStart) {
  Site.TEnd = 3000.0f; // 6 slots
  FQVKRainStation s = Station("CDEC-X", "CDEC X", 1, 1);
  s.Daily.Times = {Seconds(1800), Seconds(0), Seconds(-600), Seconds(620), Seconds(90000)};
  s.Daily.Values = {3.0f, 7.0f, 5.0f, 1.0f, 8.0f};
  std::vector<FQVKRainGauge> gauges;
  BuildRainGauges(&Site, std::vector<FQVKRainStation>{s}, Start, nullptr, FQVKMapPointToWorld(),
                  gauges);
  ASSERT_EQ(gauges.size(), 1u);
  EXPECT_TRUE(gauges[0].Rate.empty());
  EXPECT_EQ(gauges[0].Total, (std::vector<float>{0, 1, -1, 4, -1, -1}));
}

} // namespace
