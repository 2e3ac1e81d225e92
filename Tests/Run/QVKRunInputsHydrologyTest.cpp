/*
 * Checks what ApplyHydrology writes into a site network and what ReservoirStartLevels makes of
 * stored water, on a small site of two basins written to disk and read back. A test gets that site
 * anew, sets fields of Scenario, Land, Soil or Site, calls Apply or StartLevel, and compares the
 * arrays of Site with expected values. The settings have to come before the call, because the
 * passes read them at that moment. Tests outside the fixture look up station names, split a list
 * of names and run the roughness pass on a larger valley.
 */
#include "Run/QVKRunInputs.h"

#include "Site/QVKProjection.h"
#include "Site/QVKSiteReader.h"

#include "Fixtures/QVKFixtureSites.h"

#include "Platform/Core/QVKFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace qvk::test;
using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::Pointwise;

constexpr float PerMmH = 2.777778e-7f; // m/s of 1 mm/h

// Cases print as their names in test failures.
template <class T>
requires requires(const T& t) {
  t.Name;
}
void PrintTo(const T& c, std::ostream* os) {
  *os << c.Name;
}

struct FDrainRecord {
  int32_t Drained;
  int32_t Outfall;
  float Area;
};

// Packs the records back to back without a header, 12 bytes for one, in the byte order of the
// machine: record 1 starts at byte 12 and its Area at byte 20.
std::string DrainFile(const std::vector<FDrainRecord>& records) {
  std::string bytes(records.size() * 12, '\0');
  for (size_t i = 0; i < records.size(); ++i) {
    std::memcpy(&bytes[i * 12], &records[i].Drained, 4);
    std::memcpy(&bytes[i * 12 + 4], &records[i].Outfall, 4);
    std::memcpy(&bytes[i * 12 + 8], &records[i].Area, 4);
  }
  return bytes;
}

std::string RechargeFile(const std::vector<std::pair<int32_t, float>>& records) {
  std::string bytes(records.size() * 8, '\0');
  for (size_t i = 0; i < records.size(); ++i) {
    std::memcpy(&bytes[i * 8], &records[i].first, 4);
    std::memcpy(&bytes[i * 8 + 4], &records[i].second, 4);
  }
  return bytes;
}

// Two basins on land (floors 1 m) joined by link 0, whose strips stand 0, 0.1, 0.5 and 2.5 m
// above its lowest point, with the site files of the hydrology beside them.
class HydrologyTest : public ::testing::Test {
protected:
  // gtest's ASSERT macros return from the function and cannot stand in a constructor, hence the
  // EXPECT checks below; when one fails the test body still runs.
  HydrologyTest() : Dir("hydrology") {
    FTwoBasinsOptions o;
    o.FloorA = 1.0f;
    o.FloorB = 1.0f;
    o.CrestStrips = {1.0f, 1.1f, 1.5f, 3.5f};
    FFixtureSite f = BuildTwoBasins(Dir / "basins", o);
    f.ExtraFiles["storm_drains.bin"] =
        DrainFile({{0, 1, 100.0f}, {1, 1, 50.0f}, {5, 0, 10.0f}, {1, 0, -40.0f}});
    f.ExtraFiles["short_drains.bin"] = DrainFile({{0, 1, 100.0f}, {1, 0, 5.0f}}) + "x";
    f.ExtraFiles["recharge.bin"] = RechargeFile({{0, 0.5f}, {1, 0.0f}, {7, 1.0f}});
    // The three reach files differ in form: a part with its own n, a part without one that also
    // lists link 9, and a single part without a list whose link 0.4 has to end up as link 0.
    f.ExtraFiles["reach.json"] = R"({"parts": [{"name": "upper", "n": 0.05, "links": [0]}]})";
    f.ExtraFiles["reach_default_n.json"] = R"({"parts": [{"name": "upper", "links": [0, 9]}]})";
    f.ExtraFiles["reach_single.json"] = R"({"name": "one", "n": 0.2, "links": [0.4]})";
    Folder = f.Folder;
    std::string error;
    EXPECT_TRUE(WriteFixtureSite(f, error)) << error;
    EXPECT_TRUE(ReadSiteFolder(Site, Folder, error)) << error;
  }

  void Apply() { ApplyHydrology(Site, Scenario, Folder, Land, Soil, Drains); }

  // Marks every pixel of compartment 1 as hill land.
  void HillOnB() {
    Site.PixClass.assign(Site.PixNode.size(), 0);
    for (size_t p = 0; p < Site.PixNode.size(); ++p) {
      Site.PixClass[p] = Site.PixNode[p] == 1 ? 2 : 0;
    }
  }

  FScopedFolder Dir;
  std::string Folder;
  FQVKSiteNetwork Site;
  FQVKScenarioSpec Scenario;
  FQVKLandCoverArrays Land;
  FQVKSoilGridView Soil;
  FQVKStormDrainBase Drains;
};

// Values out of range come back at the nearest bound: 2 becomes 1, -1 becomes 0, 0 hours become 1
// and 30 hours become 24. SoilSlowFlat differs, as -0.5 comes back as -1 and not as 0.
TEST_F(HydrologyTest, SoilConstantsAreClamped) {
  Scenario.SoilQuick = 2.0f;
  Scenario.SoilSlow = -1.0f;
  Scenario.SoilSlowFlat = -0.5f;
  Scenario.SoilHours = 0.0f;
  Scenario.HillHours = 30.0f;
  Apply();
  EXPECT_FLOAT_EQ(Site.SoilQuick, 1.0f);
  EXPECT_FLOAT_EQ(Site.SoilSlow, 0.0f);
  EXPECT_FLOAT_EQ(Site.SoilSlowFlat, -1.0f);
  EXPECT_FLOAT_EQ(Site.SoilHours, 1.0f);
  EXPECT_FLOAT_EQ(Site.HillHours, 24.0f);
}

struct FSoilCase {
  const char* Name;
  std::vector<float> Grid; // 5 x 5, the compartments in the middle cell
  float Expected;          // initial loss of compartment 0, m
};

class SoilGridTest : public HydrologyTest, public ::testing::WithParamInterface<FSoilCase> {};

TEST_P(SoilGridTest, InitialLossFromTheNearestCellWithData) {
  const FSoilCase& c = GetParam();
  double lat = 0.0;
  double lon = 0.0;
  Utm10ToLatLon(Site.OriginX + Site.NodeXY[0].X, Site.OriginY + Site.NodeXY[0].Y, lat, lon);
  Soil.Values = c.Grid;
  Soil.Rows = 5;
  Soil.Cols = 5;
  // Going back two cells of an eighth of a degree, 0.25 degrees, puts compartment 0 at row 2 and
  // column 2, which is index 2 * 5 + 2 = 12.
  Soil.OriginLat = lat - 2.0 / 8.0;
  Soil.OriginLon = lon - 2.0 / 8.0;
  Scenario.bSoilFromNLDAS = true;
  Scenario.InitialLossMM = 5.0f;
  Site.NodeBC[1] = 1;
  Apply();
  ASSERT_EQ(Site.NodeInitLoss.size(), 2u);
  EXPECT_NEAR(Site.NodeInitLoss[0], c.Expected, 1e-6f);
  EXPECT_FLOAT_EQ(Site.NodeInitLoss[1], 0.0f); // the open edge never holds water back
}

std::vector<float> Grid(float fill, std::initializer_list<std::pair<int, float>> cells) {
  std::vector<float> g(25, fill);
  for (const auto& [index, value] : cells) {
    g[static_cast<size_t>(index)] = value;
  }
  return g;
}

// The expected losses equal 160 mm less the value of the chosen cell, but at least 0: 100 gives 60
// mm, 60 gives 100 mm and 200 gives 0. Cells 6 and 8 of the inner ring are equally near; 0.04 m is
// 160 - 120, so cell 6 wins by its place in the grid although the case lists cell 8 first.
INSTANTIATE_TEST_SUITE_P(
    Cases, SoilGridTest,
    ::testing::Values(FSoilCase{"OwnCell", Grid(-1.0f, {{12, 100.0f}}), 0.06f},
                      FSoilCase{"FirstOfTheInnerRing", Grid(-1.0f, {{8, 150.0f}, {6, 120.0f}}),
                                0.04f},
                      FSoilCase{"OuterRing", Grid(-1.0f, {{24, 60.0f}}), 0.1f},
                      FSoilCase{"NoDataKeepsTheFixedLoss", Grid(-1.0f, {}), 0.005f},
                      FSoilCase{"WetterThanFull", Grid(-1.0f, {{12, 200.0f}}), 0.0f}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(HydrologyTest, HillLossOnTheHillCompartments) {
  HillOnB();
  Scenario.InitialLossHillsMM = 20.0f;
  Apply();
  EXPECT_THAT(Site.NodeInitLoss, Pointwise(FloatNear(1e-7f), {0.0f, 0.02f}));
}

// The paved share is the built share times ImperviousBuiltShare, 0.4 * 0.5 = 0.2 and 1.0 * 0.5 =
// 0.5. The array stays empty until InitialLossMM is set.
TEST_F(HydrologyTest, PavedShareNeedsAnInitialLoss) {
  const std::vector<float> built = {0.4f, 1.0f};
  Land.BuiltShare = built;
  Scenario.ImperviousBuiltShare = 0.5f;
  Apply();
  EXPECT_TRUE(Site.NodeImpervious.empty());
  Scenario.InitialLossMM = 1.0f;
  Apply();
  EXPECT_THAT(Site.NodeImpervious, Pointwise(FloatNear(1e-7f), {0.2f, 0.5f}));
}

TEST_F(HydrologyTest, HillRoutingMarksTheHillCompartments) {
  HillOnB();
  Apply();
  EXPECT_TRUE(Site.NodeHill.empty());
  Scenario.HillHours = 3.0f;
  Apply();
  EXPECT_THAT(Site.NodeHill, ElementsAre(0.0f, 1.0f));
}

struct FDrainFileCase {
  const char* Name;
  const char* File;
  float MMH;
  bool bGravity;
  bool bDrainAction;
  std::vector<float> Capacity; // empty: no drains
};

class StormDrainFileTest : public HydrologyTest,
                           public ::testing::WithParamInterface<FDrainFileCase> {};

// The file holds a valid record, one draining into itself, one from no compartment and a pumped
// one (negative area).
TEST_P(StormDrainFileTest, ReadsTheDrainRecords) {
  const FDrainFileCase& c = GetParam();
  Scenario.StormDrainFile = c.File;
  Scenario.StormDrainMMH = c.MMH;
  Scenario.bStormDrainGravity = c.bGravity;
  // A StormDrains action asks for the drains even at a rate of 0: the outfalls are then loaded
  // with capacities of 0.
  if (c.bDrainAction) {
    FQVKFloodAction drains;
    drains.Type = EQVKActionType::StormDrains;
    Scenario.Actions.push_back(drains);
  }
  Apply();
  EXPECT_THAT(Site.NodeDrainCap, Pointwise(FloatNear(1e-9f), c.Capacity));
  EXPECT_EQ(Drains.BaseCapacity, Site.NodeDrainCap);
  // Compartment 1 has two records. The one that drains into itself is dropped, so its outfall is 0
  // and its area -40 from the last record, not 1 and 50.
  if (!c.Capacity.empty()) {
    EXPECT_THAT(Site.NodeDrainTo, ElementsAre(1, 0));
    EXPECT_THAT(Drains.DrainedArea, ElementsAre(100.0f, -40.0f));
  }
  EXPECT_EQ(Site.bDrainGravity, c.bGravity);
}

// At 36 mm/h an area of 100 m2 gives 3600 * PerMmH, about 0.001 m3/s. A negative capacity is a
// pumped drain: without bGravity the first drain changes sign, while the one of area -40 is
// negative either way. The short file yields nothing although its first two records are whole, 25
// bytes being no multiple of 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, StormDrainFileTest,
    ::testing::Values(
        FDrainFileCase{"Gravity",
                       "storm_drains.bin",
                       36.0f,
                       true,
                       false,
                       {3600.0f * PerMmH, -1440.0f * PerMmH}},
        FDrainFileCase{"Pumped",
                       "storm_drains.bin",
                       36.0f,
                       false,
                       false,
                       {-3600.0f * PerMmH, -1440.0f * PerMmH}},
        FDrainFileCase{
            "ActionAloneGivesTheOutfalls", "storm_drains.bin", 0.0f, true, true, {0.0f, 0.0f}},
        FDrainFileCase{"NoDrainsWanted", "storm_drains.bin", 0.0f, true, false, {}},
        FDrainFileCase{"BrokenRecordSizeIgnoredWhole", "short_drains.bin", 36.0f, true, false, {}},
        FDrainFileCase{"PathPartsAreCutOff",
                       "../../basins/storm_drains.bin",
                       36.0f,
                       true,
                       false,
                       {3600.0f * PerMmH, -1440.0f * PerMmH}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The scenario sets the rate and recharge.bin a factor for a compartment: 0.5 * 2 mm/h leaves 1
// mm/h for compartment 0. The record of compartment 7, outside this site, is passed over.
TEST_F(HydrologyTest, RechargeOfTheListedCompartments) {
  Apply();
  EXPECT_TRUE(Site.NodeRecharge.empty());
  Scenario.RechargeMMH = 2.0f;
  Apply();
  EXPECT_THAT(Site.NodeRecharge, Pointwise(FloatNear(1e-12f), {1.0f * PerMmH, 0.0f}));
}

// A floor of 0 m for compartment 0 makes link 0 a bay link and a floor of 1 m a land link; with
// bBoundaryA set, the open edge gives the land link the bay n as well.
struct FRoughnessCase {
  const char* Name;
  float FloorA;
  bool bBoundaryA;
  bool bLandCover;
  float ChannelWidth;
  float BayManning;
  const char* ReachFile;
  float Expected; // Manning's n of link 0; 0 for the site's own n
};

class RoughnessTest : public HydrologyTest, public ::testing::WithParamInterface<FRoughnessCase> {};

// Land cover gives both compartments n = 0.12, which makes the land n 0.07 beside the creek n
// 0.035.
TEST_P(RoughnessTest, ManningOfTheLink) {
  const FRoughnessCase& c = GetParam();
  Site.NodeLev[0] = c.FloorA;
  Site.RefreshBottoms();
  Site.NodeBC[0] = c.bBoundaryA ? 1 : 0;
  const std::vector<float> manning = {0.12f, 0.12f};
  Land.ManningN = manning;
  Scenario.bLandCoverRoughness = c.bLandCover;
  Scenario.LandManning = 0.035f;
  Scenario.ChannelWidth = c.ChannelWidth;
  Scenario.BayManning = c.BayManning;
  // ReachManning is the n of a listed part that gives none, hence 0.04 for reach_default_n.json.
  // It needs a file that exists: with none.json the link keeps the bay n of 0.025.
  if (c.ReachFile != nullptr) {
    Scenario.ReachManning = 0.04f;
    Scenario.ReachManningFile = c.ReachFile;
  }
  Apply();
  ASSERT_EQ(Site.LinkInvN.size(), static_cast<size_t>(Site.NumLinks));
  const float expected = c.Expected > 0.0f ? c.Expected : Site.Manning;
  EXPECT_NEAR(1.0f / Site.LinkInvN[0], expected, 1e-5f);
}

// The two conveyance cases fit water 3 m above the link's lowest point. The strips are then 3,
// 2.9, 2.5 and 0.5 m deep, and depth to the power 5/3 gives 6.24, 5.90, 4.61 and 0.32, in all
// 17.06. A width of 4 m puts two strips at n 0.035 and two at 0.07: 12.14 / 0.035 + 4.92 / 0.07 =
// 417.1, and 17.06 / 417.1 = 0.0409. A width of 2 m leaves one channel strip and 17.06 / 332.8 =
// 0.0513.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoughnessTest,
    ::testing::Values(
        FRoughnessCase{"BayLink", 0.0f, false, true, 4.0f, 0.025f, nullptr, 0.025f},
        FRoughnessCase{"BayLinkWithTheSitesN", 0.0f, false, false, 0.0f, 0.0004f, nullptr, 0.0f},
        FRoughnessCase{"LandLinkAtTheOpenEdge", 1.0f, true, true, 4.0f, 0.025f, nullptr, 0.025f},
        FRoughnessCase{"CreekN", 1.0f, false, false, 4.0f, 0.025f, nullptr, 0.035f},
        FRoughnessCase{"LandNWithoutAChannel", 1.0f, false, true, 0.0f, 0.025f, nullptr, 0.07f},
        FRoughnessCase{"ConveyanceMeanOfTwoChannelStrips", 1.0f, false, true, 4.0f, 0.025f, nullptr,
                       0.0408982f},
        FRoughnessCase{"ConveyanceMeanOfOneChannelStrip", 1.0f, false, true, 2.0f, 0.025f, nullptr,
                       0.0512508f},
        FRoughnessCase{"ReachFileOverrides", 1.0f, false, true, 4.0f, 0.025f, "reach.json", 0.05f},
        FRoughnessCase{"ReachFileWithoutN", 0.0f, false, false, 0.0f, 0.025f,
                       "reach_default_n.json", 0.04f},
        FRoughnessCase{"ReachFileOfOnePart", 0.0f, false, false, 0.0f, 0.025f, "reach_single.json",
                       0.2f},
        FRoughnessCase{"MissingReachFile", 0.0f, false, false, 0.0f, 0.025f, "none.json", 0.025f}),
    [](const auto& info) { return std::string(info.param.Name); });

// ----- reservoirs -----

// One reservoir over both basins (basin b's floor lies at 1 m), 1 thousand acre-feet when full
// at 2 m; half of it below 1 m.
class ReservoirStartTest : public HydrologyTest {
protected:
  // The level rises evenly with the volume in this table: 0.75 of capacity is 925110 m3, halfway
  // between the upper two entries, so 1.5 m. Compartment 7 is not in the site and has to be passed
  // over.
  ReservoirStartTest() {
    Site.NodeLev[0] = 0.0f;
    Site.RefreshBottoms();
    FQVKReservoir r;
    r.Name = "Lake Test";
    r.CapacityKaf = 1.0f;
    r.Nodes = {0, 1, 7};
    r.Levels = {0.0f, 1.0f, 2.0f};
    r.Volumes = {0.0f, 616740.0f, 1233480.0f};
    Reservoirs.push_back(r);
    Scenario.bReservoirsAtStorage = false;
  }

  // Returns the start level of compartment 0. The -9999 stands for no level, whether the array was
  // left empty or the entry holds that value.
  float StartLevel() {
    ReservoirStartLevels(Site, Scenario, Reservoirs, Storage, bApplied, Gauges);
    return Site.NodeEta0.empty() ? -9999.0f : Site.NodeEta0[0];
  }

  std::vector<FQVKReservoir> Reservoirs;
  TQVKTextMap<float> Storage;
  bool bApplied = false;
  std::vector<FQVKTideGauge> Gauges;
};

TEST_F(ReservoirStartTest, NothingWithoutAStartRule) {
  EXPECT_FLOAT_EQ(StartLevel(), -9999.0f);
}

TEST_F(ReservoirStartTest, UnknownStorageStartsAtAThirdAndAHalf) {
  Scenario.bReservoirsAtStorage = true;
  Reservoirs[0].StorageKaf = -1.0f;
  EXPECT_NEAR(StartLevel(), 0.7f, 1e-5f);
  EXPECT_FLOAT_EQ(Site.NodeEta0[1], -9999.0f); // its floor lies above the start level
}

TEST_F(ReservoirStartTest, StorageOfTheSiteFile) {
  Scenario.bReservoirsAtStorage = true;
  Reservoirs[0].StorageKaf = 0.75f;
  EXPECT_NEAR(StartLevel(), 1.5f, 1e-5f);
  EXPECT_NEAR(Site.NodeEta0[1], 1.5f, 1e-5f);
}

TEST_F(ReservoirStartTest, FetchedStorageAboveCapacityStartsFullNotAbove) {
  Scenario.bReservoirsAtStorage = true;
  // The key differs from the reservoir's name in case and must still match; 5 against a capacity
  // of 1 is cut to the top of the table, 2 m.
  Storage.Set("lake test", 5.0f);
  bApplied = true;
  EXPECT_NEAR(StartLevel(), 2.0f, 1e-5f);
}

// Once bApplied is set, a reservoir missing from Storage gets no level; the 0.75 of the site file
// is not used in its place.
TEST_F(ReservoirStartTest, FetchedStorageWithoutAValueSkipsTheReservoir) {
  Scenario.bReservoirsAtStorage = true;
  Reservoirs[0].StorageKaf = 0.75f;
  bApplied = true;
  EXPECT_FLOAT_EQ(StartLevel(), -9999.0f);
}

TEST_F(ReservoirStartTest, LevelGaugeWinsOverFetchedStorage) {
  Scenario.bReservoirsAtStorage = true;
  Storage.Set("Lake Test", 0.1f);
  bApplied = true;
  FQVKTideGauge g;
  // The gauge matches as a part of "Lake Test" whatever the case. Its first measured value plus
  // the datum shift, 1.0 + 0.25 = 1.25 m, wins; the fetched 0.1 would have given 0.2 m.
  g.Reservoir = "TEST";
  g.bHasDatum = true;
  g.DatumToNavd88 = 0.25f;
  g.Measured = {1.0f, -9999.0f};
  Gauges.push_back(g);
  EXPECT_NEAR(StartLevel(), 1.25f, 1e-5f);
}

TEST_F(ReservoirStartTest, NamedFullReservoirs) {
  Scenario.FullReservoirs = " Other , ,Lake Test ";
  EXPECT_NEAR(StartLevel(), 2.0f, 1e-5f);
}

// The storage rule alone would give 0.7 m, so the higher 1.8 m already set has to stay.
TEST_F(ReservoirStartTest, StartLevelNeverLowersAStartingLevel) {
  Scenario.bReservoirsAtStorage = true;
  Reservoirs[0].StorageKaf = -1.0f;
  Site.NodeEta0 = {1.8f, -9999.0f};
  EXPECT_NEAR(StartLevel(), 1.8f, 1e-6f);
}

TEST(ReservoirStations, FirstMatchingNamePartIgnoringCase) {
  EXPECT_EQ(ReservoirStationId("Coyote Lake"), "CYC");
  EXPECT_EQ(ReservoirStationId("ANDERSON reservoir"), "LRA");
  EXPECT_EQ(ReservoirStationId("Upper San Leandro Reservoir"), "USL");
  EXPECT_EQ(ReservoirStationId("Lake Nowhere"), "");
}

// The roughness pass writes every link's entry, whatever room an earlier run left: on a valley of
// bay and land links in several blocks, fresh room, room of the same size holding another run's
// values and room too small all end with the same finite n on every link. (Builds with assertions
// write a pattern over the entries' fresh room, which no n takes.)
TEST(RoughnessOfEveryLink, IsSetWhateverTheRoomHeld) {
  struct FCase {
    const char* Name;
    std::vector<float> Before;
  };
  const FScopedFolder dir("roughness_every_link");
  const FFixtureSite f = BuildRainValley(dir / "valley", 150);
  ASSERT_TRUE(f.Ok) << f.Error;
  const size_t links = static_cast<size_t>(f.Site.NumLinks);
  ASSERT_GT(links, size_t(1) << 15);
  const std::vector<FCase> cases = {
      {"fresh room", {}},
      {"room of an earlier run", std::vector<float>(links, 7.0f)},
      {"room too small", {7.0f, 7.0f, 7.0f}},
  };
  // An open edge at every seventh compartment: its links take the bay n, the others the creek n.
  FQVKSiteNetwork edged = f.Site;
  for (size_t n = 0; n < edged.NodeBC.size(); n += 7) {
    edged.NodeBC[n] = 1;
  }
  FQVKScenarioSpec scenario;
  scenario.LandManning = 0.035f;
  const FQVKLandCoverArrays land{{}, {}, {}};
  std::vector<float> first;
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from a new copy of the same network, so what LinkInvN held before is the
    // one difference between the runs.
    FQVKSiteNetwork site = edged;
    site.LinkInvN.assign(c.Before.begin(), c.Before.end());
    FQVKStormDrainBase drains;
    ApplyHydrology(site, scenario, f.Folder, land, FQVKSoilGridView{}, drains);
    ASSERT_EQ(site.LinkInvN.size(), links);
    const std::vector<float> invN(site.LinkInvN.begin(), site.LinkInvN.end());
    for (size_t l = 0; l < links; ++l) {
      ASSERT_TRUE(std::isfinite(invN[l]) && invN[l] > 0.0f) << "link " << l << ": " << invN[l];
    }
    if (first.empty()) {
      first = invN;
      // If the links shared one n, an entry written for the wrong link could go unseen, so the
      // first result must hold more than one value.
      ASSERT_NE(std::count(invN.begin(), invN.end(), invN.front()), static_cast<long>(links));
    }
    EXPECT_EQ(invN, first);
  }
}

TEST(ReservoirStations, FullReservoirNamesAreTrimmedAndNonEmpty) {
  EXPECT_THAT(FullReservoirNames(" Calero , ,Anderson,"), ElementsAre("Calero", "Anderson"));
}

} // namespace
