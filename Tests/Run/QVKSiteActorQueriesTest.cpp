/*
 * Checks the read-only questions the site actor answers for its display: forcing, tide, inflow,
 * rain and wind at a time, places on the map in several coordinate systems, the probe readout and
 * the run snapshot. The fixture fills a tiny site whose tables are small enough to work out by
 * hand, and the actor shares that object, so a test changes the site's fields and simply asks
 * again. Map points are in metres from the north-west corner with y negative to the south, while
 * world points are in centimetres with y growing southwards. A derived fixture adds ground heights
 * for the questions that depend on the terrain mesh.
 */
#include "QVKSiteActorTestWorld.h"

#include "Run/QVKHistory.h"
#include "Site/QVKProjection.h"
#include "Solver/QVKGpuSolver.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// A 4 x 3 pixel map of 10 m pixels whose forcing table holds rain (m/s), one creek inflow and
// the two wind columns in three hourly rows, and whose tide table holds two columns.
class SiteActorQueriesTest : public FQVKSiteActorTest {
protected:
  void SetUp() override {
    // The base fixture has to be set up first, since GiveSite works on the actor it provides.
    FQVKSiteActorTest::SetUp();
    Site = GiveSite("Queries");
    Site->PixW = 4;
    Site->PixH = 3;
    Site->PixelSize = 10.0f;
    // Easting and northing in metres of the north-west corner. Map point (15, -25) is therefore at
    // 590015, 4144975.
    Site->OriginX = 590000.0;
    Site->OriginY = 4145000.0;
    Site->TEnd = 7200.0f;
    Site->NumForce = 4;
    Site->NumForceT = 3;
    Site->ForceDt = 3600.0f;
    // Stored row by row, so column c of row r is at r * 4 + c. The creek column reads 2, 4, 8 at
    // 0, 3600 and 7200 s.
    Site->Forcing = {1e-6f, 2.0f, 0.0f, -3.0f, //
                     3e-6f, 4.0f, 4.0f, 0.0f,  //
                     0.0f,  8.0f, 0.0f, 5.0f};
    Site->ForceNames = {"rain_mm_h", "coyote", "wind_u", "wind_v"};
    Site->NumTideCols = 2;
    Site->TideDt = 600.0f;
    // Six values in two columns give three rows, at 0, 600 and 1200 s. No row count is stored for
    // the tide; it follows from the size of the table.
    Site->Tide = {0.0f, 10.0f, //
                  1.0f, 20.0f, //
                  3.0f, 40.0f};
    Site->TideNames = {"golden_gate", "carquinez"};
  }

  // The same object the actor reads, so changes made here show in the next query without handing
  // the site over again.
  std::shared_ptr<FQVKSiteNetwork> Site;
};

// Time is clamped to the table but the column is not. At 1800 s the creek is halfway between 2 and
// 4, hence 3, while column -1 or 4 gives 0 instead of a neighbour's value.
TEST_F(SiteActorQueriesTest, ForcingIsLinearBetweenRowsAndHeldOutside) {
  struct FCase {
    const char* Name;
    int32_t Column;
    float Seconds;
    float Expected;
  };
  const FCase cases[] = {
      {"first row", 1, 0.0f, 2.0f},
      {"between rows", 1, 1800.0f, 3.0f},
      {"negative time reads the first row", 1, -500.0f, 2.0f},
      {"past the last row holds it", 1, 1e9f, 8.0f},
      {"column below the table", -1, 1800.0f, 0.0f},
      {"column beyond the table", 4, 1800.0f, 0.0f},
  };
  for (const FCase& c : cases) {
    EXPECT_FLOAT_EQ(Actor->ForcingAt(c.Column, c.Seconds), c.Expected) << c.Name;
  }
  // One row leaves no interval to interpolate over, so the answer is 0 and not the 2 stored in
  // that row.
  Site->NumForceT = 1;
  Site->Forcing.resize(4);
  EXPECT_EQ(Actor->ForcingAt(1, 0.0f), 0.0f) << "a single row";
}

// Unlike the forcing, the tide clamps its column too. At 900 s, halfway between the second and
// third rows, column 7 reads the last one, (20 + 40) / 2 = 30, and column -3 reads the first, (1 +
// 3) / 2 = 2.
TEST_F(SiteActorQueriesTest, TideClampsItsColumnAndTime) {
  struct FCase {
    const char* Name;
    float Seconds;
    int32_t Column;
    float Expected;
  };
  const FCase cases[] = {
      {"first column", 300.0f, 0, 0.5f},
      {"second column", 900.0f, 1, 30.0f},
      {"column beyond the table reads the last", 900.0f, 7, 30.0f},
      {"negative column reads the first", 900.0f, -3, 2.0f},
      {"negative time", -100.0f, 0, 0.0f},
      {"past the last row", 1e6f, 0, 3.0f},
  };
  for (const FCase& c : cases) {
    EXPECT_FLOAT_EQ(Actor->TideAt(c.Seconds, c.Column), c.Expected) << c.Name;
  }
  EXPECT_EQ(Actor->GetTideColumnCount(), 2);
  EXPECT_EQ(Actor->GetTideColumnName(1), "carquinez");
  EXPECT_EQ(Actor->GetTideColumnName(2), "Tide");
  EXPECT_EQ(Actor->GetTideColumnName(-1), "Tide");

  // A column count that the table does not fill gives no row at all.
  Site->NumTideCols = 8;
  // Eight columns need eight values for one row, and the table has six, so the answer must be 0
  // instead of a read past the end.
  EXPECT_EQ(Actor->TideAt(0.0f, 0), 0.0f);
}

TEST_F(SiteActorQueriesTest, InflowsReadTheirForcingColumnsScaled) {
  // An inflow index selects an entry here, and the entry is the forcing column. Index 0 reads
  // column 1, 3 at 1800 s, times the scale 0.5, hence 1.5. Index 1 is valid but names column 9,
  // which does not exist, and index 2 is itself out of range; both give 0.
  Actor->InflowColumns = {1, 9};
  Actor->InflowScale = 0.5f;
  EXPECT_EQ(Actor->GetInflowCount(), 2);
  EXPECT_FLOAT_EQ(Actor->GetInflowAt(0, 1800.0f), 1.5f);
  EXPECT_EQ(Actor->GetInflowName(0), "coyote");
  EXPECT_EQ(Actor->GetInflowAt(1, 1800.0f), 0.0f) << "column outside the table";
  EXPECT_EQ(Actor->GetInflowName(1), "");
  EXPECT_EQ(Actor->GetInflowAt(2, 1800.0f), 0.0f);
  EXPECT_EQ(Actor->GetInflowName(-1), "");
}

TEST_F(SiteActorQueriesTest, RainIsReadInMillimetresPerHour) {
  Actor->RainScale = 2.0f;
  // The table is in m/s and a factor of 3600000 turns that into mm/h. Halfway between 1e-6 and
  // 3e-6 is 2e-6 m/s, which is 7.2 mm/h, doubled to 14.4 by RainScale.
  EXPECT_NEAR(Actor->GetMapRainMmPerHour(1800.0f), 2e-6 * 3600000.0 * 2.0, 1e-4);
  EXPECT_TRUE(Actor->HasRainForcing());

  // Compartment 0 mixes the inflow column (weight 0.25) and the rain column; its storm scale 2.
  Site->NodeRain = {{2.0f, 0.25f, 1.9f, 0.0f}};
  const double mixed = 0.25 * 3.0 + 0.75 * 2e-6;
  // The rain column adds only 0.75 * 2e-6 * 4 * 3600000 = 21.6 to a result of about 10.8 million.
  // The tolerance of 20 allows for float rounding at that size and still fails if this share is
  // left out.
  EXPECT_NEAR(Actor->GetStationRainMmPerHour(0, 1800.0f), mixed * 2.0 * 2.0 * 3600000.0, 20.0);
  // NodeRain has one entry, so stations 1 and -1 have no mix of their own and get the rain of the
  // whole map.
  EXPECT_FLOAT_EQ(Actor->GetStationRainMmPerHour(1, 1800.0f), Actor->GetMapRainMmPerHour(1800.0f));
  EXPECT_FLOAT_EQ(Actor->GetStationRainMmPerHour(-1, 0.0f), Actor->GetMapRainMmPerHour(0.0f));

  // Column numbers that are not numbers read as no column.
  Site->NodeRain = {{1.0f, 1.0f, NaN, 1e20f}};
  EXPECT_EQ(Actor->GetStationRainMmPerHour(0, 0.0f), 0.0f);

  // Clears the rain column in all three rows. The other columns keep their values, so the answer
  // has to depend on the rain column alone.
  for (size_t r = 0; r < 3; ++r) {
    Site->Forcing[r * 4] = 0.0f;
  }
  EXPECT_FALSE(Actor->HasRainForcing());
}

// The columns hold the direction the air moves to, u to the east and v to the north, and the
// answer is the opposite bearing. At 0 s the wind is (0, -3), moving south, so it comes from 0
// degrees; at 3600 s it is (4, 0), moving east, so it comes from 270.
TEST_F(SiteActorQueriesTest, WindComesFromTheDirectionItBlowsFrom) {
  Site->WindColU = 2;
  Site->WindColV = 3;
  struct FCase {
    const char* Name;
    float Seconds;
    float Speed;
    float FromDeg;
  };
  const FCase cases[] = {
      {"from the north", 0.0f, 3.0f, 0.0f},
      {"from the west", 3600.0f, 4.0f, 270.0f},
      {"from the south", 7200.0f, 5.0f, 180.0f},
  };
  for (const FCase& c : cases) {
    float speed = -1.0f;
    float from = -1.0f;
    EXPECT_TRUE(Actor->GetWindAt(c.Seconds, speed, from)) << c.Name;
    EXPECT_NEAR(speed, c.Speed, 1e-5) << c.Name;
    EXPECT_NEAR(from, c.FromDeg, 1e-4) << c.Name;
  }
  // Column 0 does not count as a wind column. The query then fails and sets both outputs to 0, so
  // a caller that ignores the result does not show the -1 left from before.
  Site->WindColU = 0;
  float speed = -1.0f;
  float from = -1.0f;
  EXPECT_FALSE(Actor->GetWindAt(0.0f, speed, from));
  EXPECT_EQ(speed, 0.0f);
  EXPECT_EQ(from, 0.0f);
}

TEST_F(SiteActorQueriesTest, WithoutASiteEveryQueryFallsBack) {
  Actor->Site = nullptr;
  // The inflow list and the probe point are filled in on purpose, so that the fallbacks below come
  // from the missing site and not from an empty list or an invalid probe.
  Actor->InflowColumns = {1};
  float speed = -1.0f;
  float from = -1.0f;
  FQVKVector world;
  FQVKVector2D fraction;
  FQVKProbeInfo probe;
  Actor->Probe.SetPoint(0.0f, 0.0f, 0.0f);
  EXPECT_EQ(Actor->ForcingAt(1, 0.0f), 0.0f);
  EXPECT_EQ(Actor->TideAt(0.0f, 0), 0.0f);
  EXPECT_EQ(Actor->GetTideColumnName(0), "Tide");
  EXPECT_EQ(Actor->GetTideColumnCount(), 1);
  EXPECT_EQ(Actor->GetInflowAt(0, 0.0f), 0.0f);
  EXPECT_EQ(Actor->GetInflowName(0), "");
  EXPECT_EQ(Actor->GetRunSeconds(), 1.0f) << "ratios over the run length stay finite";
  EXPECT_EQ(Actor->GetMapRainMmPerHour(0.0f), 0.0f);
  EXPECT_FALSE(Actor->HasRainForcing());
  EXPECT_FALSE(Actor->GetWindAt(0.0f, speed, from));
  EXPECT_FALSE(Actor->IsSimulatorReady());
  EXPECT_EQ(Actor->GetSiteName(), "");
  EXPECT_FALSE(Actor->GetProbeInfo(probe));
  EXPECT_FALSE(Actor->GetCursorMapFraction(fraction));
  EXPECT_EQ(Actor->GetMapSizeMeters().X, 0.0);
  EXPECT_FALSE(Actor->GetMapWorldBounds().bIsValid);
  EXPECT_FALSE(Actor->MapToWorld(1.0f, -1.0f, 0.0f, world));
  EXPECT_FALSE(Actor->MapFractionToWorld({0.5, 0.5, 0.0}, world));
  EXPECT_FALSE(Actor->LatLonToWorld(37.4, -121.9, world));
  EXPECT_TRUE(Actor->MakeNodeArray().empty());
}

TEST_F(SiteActorQueriesTest, RunLengthNameAndReadiness) {
  EXPECT_EQ(Actor->GetRunSeconds(), 7200.0f);
  EXPECT_EQ(Actor->GetSiteName(), "Queries");
  Actor->Solver = std::make_unique<FQVKGpuSolver>();
  // Having a solver is not enough; its data must also have been uploaded, which does not happen in
  // this test.
  EXPECT_FALSE(Actor->IsSimulatorReady()) << "a solver whose upload has not run";
}

TEST_F(SiteActorQueriesTest, LastRecordedTimeIsTheNewestFrame) {
  // -1 stands for nothing recorded, both without a recorder and with one that has begun but holds
  // no frame. 0 could not serve, because a first frame at time 0 is valid.
  EXPECT_EQ(Actor->GetLastRecordedTime(), -1.0f);
  Actor->Record.SetRecorder(std::make_shared<FQVKHistory>());
  ASSERT_TRUE(Actor->Record.GetRecorder()->Begin(Temp / "run", {0.0f, 0.0f}, 0));
  EXPECT_EQ(Actor->GetLastRecordedTime(), -1.0f) << "no frame yet";
  for (const float t : {0.0f, 600.0f, 1200.0f}) {
    Actor->Record.GetRecorder()->AddFrame(t, {0.5f, 0.25f}, {});
  }
  Actor->Record.GetRecorder()->Flush();
  EXPECT_EQ(Actor->GetLastRecordedTime(), 1200.0f);
}

TEST_F(SiteActorQueriesTest, ProbeReadoutNeedsTheCrossAValidProbeAndASite) {
  Actor->Probe.SetPoint(15.0f, -25.0f, 1.5f);
  Actor->Probe.SetAnswer(
      {.Depth = 0.3f, .FloodedShare = 0.75f, .Level = 1.8f, .RainMmPerHour = 12.0f});
  // Clear makes the probe invalid but keeps its last answer: after the next SetPoint the depth and
  // level set above are read again without a new SetAnswer.
  Actor->Probe.Clear();
  FQVKProbeInfo probe;
  EXPECT_FALSE(Actor->GetProbeInfo(probe)) << "probe not valid";
  Actor->Probe.SetPoint(15.0f, -25.0f, 1.5f);
  Actor->bShowCross = false;
  EXPECT_FALSE(Actor->GetProbeInfo(probe)) << "cross hidden";
  Actor->bShowCross = true;
  ASSERT_TRUE(Actor->GetProbeInfo(probe));
  double lat = 0.0;
  double lon = 0.0;
  // The origin plus the probe's map point: 590000 + 15 and 4145000 - 25.
  Utm10ToLatLon(590015.0, 4144975.0, lat, lon);
  EXPECT_DOUBLE_EQ(probe.Lat, lat);
  EXPECT_DOUBLE_EQ(probe.Lon, lon);
  EXPECT_EQ(probe.Ground, 1.5f);
  EXPECT_EQ(probe.Depth, 0.3f);
  EXPECT_EQ(probe.Level, 1.8f);
  EXPECT_EQ(probe.FloodedShare, 0.75f);
  EXPECT_EQ(probe.RainMmPerHour, 12.0f);
  EXPECT_TRUE(probe.bAnswered);
}

// The map is 40 m by 30 m and v grows southwards, so (60, -15) gives u = 60 / 40 = 1.5 and y = 3
// gives v = -3 / 30 = -0.1. The result says whether the point is on the map, edges included, and
// the fraction is written either way.
TEST_F(SiteActorQueriesTest, CursorFractionIsWrittenEvenOffTheMap) {
  struct FCase {
    const char* Name;
    float X;
    float Y;
    bool bOnMap;
    double U;
    double V;
  };
  const FCase cases[] = {
      {"middle", 20.0f, -15.0f, true, 0.5, 0.5},
      {"corner", 40.0f, -30.0f, true, 1.0, 1.0},
      {"east of the map", 60.0f, -15.0f, false, 1.5, 0.5},
      {"north of the map", 20.0f, 3.0f, false, 0.5, -0.1},
  };
  for (const FCase& c : cases) {
    Actor->Probe.SetPoint(c.X, c.Y, 0.0f);
    // Starts from values no case expects, so a fraction left unwritten would be noticed.
    FQVKVector2D uv{-7.0, -7.0};
    EXPECT_EQ(Actor->GetCursorMapFraction(uv), c.bOnMap) << c.Name;
    EXPECT_NEAR(uv.X, c.U, 1e-6) << c.Name;
    EXPECT_NEAR(uv.Y, c.V, 1e-6) << c.Name;
  }
}

TEST_F(SiteActorQueriesTest, MapBoundsFollowTheActorsPlacement) {
  EXPECT_DOUBLE_EQ(Actor->GetMapSizeMeters().X, 40.0);
  EXPECT_DOUBLE_EQ(Actor->GetMapSizeMeters().Y, 30.0);
  Actor->Terrain->Transform.Translation = {100.0, 200.0, 300.0};
  const FQVKBox box = Actor->GetMapWorldBounds();
  ASSERT_TRUE(box.bIsValid);
  EXPECT_DOUBLE_EQ(box.Min.X, 100.0);
  EXPECT_DOUBLE_EQ(box.Min.Y, 200.0);
  // World units are centimetres and heights carry the vertical exaggeration, here 4. The box
  // reaches from 12 m below the terrain's origin to 20 m above it, each times 4.
  EXPECT_DOUBLE_EQ(box.Min.Z, 300.0 - 1200.0 * 4.0);
  EXPECT_DOUBLE_EQ(box.Max.X, 100.0 + 4000.0);
  EXPECT_DOUBLE_EQ(box.Max.Y, 200.0 + 3000.0);
  EXPECT_DOUBLE_EQ(box.Max.Z, 300.0 + 2000.0 * 4.0);

  FQVKVector world;
  // x becomes 10 * 100, y = -20 turns into +2000 because the world's y axis points south, and the
  // height of 2 m becomes 2 * 100 * 4 = 800.
  ASSERT_TRUE(Actor->MapToWorld(10.0f, -20.0f, 2.0f, world));
  EXPECT_DOUBLE_EQ(world.X, 100.0 + 1000.0);
  EXPECT_DOUBLE_EQ(world.Y, 200.0 + 2000.0);
  EXPECT_DOUBLE_EQ(world.Z, 300.0 + 800.0);

  double minLat = 0.0;
  double maxLat = 0.0;
  double minLon = 0.0;
  double maxLon = 0.0;
  Actor->GetMapLatLonBounds(minLat, maxLat, minLon, maxLon);
  // The north-west and south-east corners in projected metres. The grid is not exactly aligned
  // with latitude and longitude, so the test asks that the bounds contain them, not that they
  // equal them.
  for (const auto& corner : {std::pair{590000.0, 4145000.0}, std::pair{590040.0, 4144970.0}}) {
    double lat = 0.0;
    double lon = 0.0;
    Utm10ToLatLon(corner.first, corner.second, lat, lon);
    EXPECT_GE(lat, minLat);
    EXPECT_LE(lat, maxLat);
    EXPECT_GE(lon, minLon);
    EXPECT_LE(lon, maxLon);
  }
  EXPECT_LT(minLat, maxLat);
  EXPECT_LT(minLon, maxLon);
}

// Ground rising 1 m per column eastwards and 10 m per row southwards; row 0 lies below the sea.
class SiteActorGroundTest : public SiteActorQueriesTest {
protected:
  void SetUp() override {
    SiteActorQueriesTest::SetUp();
    // With 5 by 3 pixels the last column and row are vertices at stride 1 and at stride 2.
    Site->PixW = 5;
    Site->PixH = 3;
    Site->PixZ.clear();
    for (int32_t row = 0; row < Site->PixH; ++row) {
      for (int32_t col = 0; col < Site->PixW; ++col) {
        // Row 0 runs from -20 to -16, row 1 from 10 to 14 and row 2 from 20 to 24.
        Site->PixZ.push_back(static_cast<float>(col + 10 * row) - (row == 0 ? 20.0f : 0.0f));
      }
    }
    // Without exaggeration, Height can divide by 100 and compare directly with the ground in
    // metres.
    Actor->VerticalExaggeration = 1.0f;
  }
  // Height in m of the world point of map point (x, y).
  double Height(float x, float y, float lift = 0.0f) const {
    return Actor->MapPointToWorld(x, y, lift).Z / 100.0;
  }
};

// Pixel centres are the vertices, so map point (25, -15) is column 2, row 1, height 12. At stride
// 2 the mesh has only rows 0 and 2 there, and the height is (-18 + 22) / 2 = 2. This also shows
// that the sea limit applies after interpolation; raising -18 to 0 first would give 11.
TEST_F(SiteActorGroundTest, MapPointsFollowTheMeshBetweenItsVertices) {
  struct FCase {
    const char* Name;
    int32_t Stride;
    float X;
    float Y;
    double Height;
  };
  const FCase cases[] = {
      {"pixel centre, every pixel a vertex", 1, 25.0f, -15.0f, 12.0},
      {"halfway between two vertices", 1, 30.0f, -15.0f, 12.5},
      {"stride 2 spans two pixel rows", 2, 25.0f, -15.0f, 2.0},
      {"stride 0 counts as 1", 0, 30.0f, -15.0f, 12.5},
      {"past the east edge holds the last column", 1, 80.0f, -25.0f, 24.0},
      {"ground below the sea is drawn at 0", 1, 5.0f, -5.0f, 0.0},
  };
  for (const FCase& c : cases) {
    Actor->MeshStride = c.Stride;
    EXPECT_NEAR(Height(c.X, c.Y), c.Height, 1e-4) << c.Name;
  }
  Actor->MeshStride = 1;
  // The lift is added to the ground in metres, 12 + 3.
  EXPECT_NEAR(Height(25.0f, -15.0f, 3.0f), 15.0, 1e-4) << "lift";
  // Positions sit at pixel coordinates, half a pixel west and north of map metres.
  const FQVKVector p = Actor->MapPointToWorld(25.0f, -15.0f, 0.0f);
  EXPECT_DOUBLE_EQ(p.X, 2000.0);
  EXPECT_DOUBLE_EQ(p.Y, 1000.0);
}

TEST_F(SiteActorGroundTest, FractionsAndLatLonLandOnTheMap) {
  Actor->MeshStride = 1;
  FQVKVector out;
  ASSERT_TRUE(Actor->MapFractionToWorld({0.5, 0.5, 0.0}, out));
  EXPECT_NEAR(out.Z / 100.0, Height(25.0f, -15.0f), 1e-6);
  // The fractions 3 and -2 are clamped to 1 and 0, the north-east corner at (50, 0). Unlike
  // GetCursorMapFraction, this query does not refuse points outside the map.
  ASSERT_TRUE(Actor->MapFractionToWorld({3.0, -2.0, 0.0}, out)) << "clamped into the map";
  EXPECT_NEAR(out.Z / 100.0, Height(50.0f, 0.0f), 1e-6);

  double lat = 0.0;
  double lon = 0.0;
  Utm10ToLatLon(590025.0, 4144985.0, lat, lon);
  ASSERT_TRUE(Actor->LatLonToWorld(lat, lon, out));
  // The tolerance is wider than above because the point goes to latitude and longitude and back,
  // which does not return exactly the same metres.
  EXPECT_NEAR(out.Z / 100.0, Height(25.0f, -15.0f), 1e-3);
  Utm10ToLatLon(590060.0, 4144985.0, lat, lon);
  EXPECT_FALSE(Actor->LatLonToWorld(lat, lon, out)) << "east of the map";
  // Comparisons with NaN are false, so a test that only looks for values beyond the edges would
  // let it through.
  EXPECT_FALSE(Actor->LatLonToWorld(NaN, lon, out));

  // The corners of the map are on it.
  for (const auto& corner : {std::pair{590000.0, 4145000.0}, std::pair{590050.0, 4144970.0}}) {
    Utm10ToLatLon(corner.first, corner.second, lat, lon);
    EXPECT_TRUE(Actor->LatLonToWorld(lat, lon, out)) << corner.first << " " << corner.second;
  }
}

TEST_F(SiteActorQueriesTest, NodeArrayHoldsEachCompartmentsBottom) {
  Site->NumNodes = 2;
  Site->NumLevels = 3;
  // The levels of one compartment lie together, lowest first: three values for compartment 0, then
  // three for compartment 1. The bottoms are at index 0 and 3, hence -1 and 2.5.
  Site->NodeLev = {-1.0f, 0.0f, 1.0f, 2.5f, 3.0f, 4.0f};
  EXPECT_EQ(Actor->MakeNodeArray(), (std::vector<float>{-1.0f, 2.5f}));
}

} // namespace

namespace {

TEST_F(SiteActorQueriesTest, TheRunSnapshotIsWhatTheQueriesSay) {
  Actor->SimTime = 1800.0f;
  // Shows frame 2 of a replay at 1200 s while the simulation stands at 1800 s, so the snapshot has
  // to keep the time on view apart from the simulated time.
  Actor->Replay.ShowFrame(2, 1200.0f);
  Actor->Probe.SetPoint(15.0f, -25.0f, 1.5f);
  Actor->Banner = "Run finished";
  // Set 1.5 s before the test clock's current time, so the banner's age comes out exactly and does
  // not depend on how long the test takes.
  Actor->BannerTime = *Clock - 1.5;
  Actor->StatusLabel = "Plain";
  const FQVKRunSnapshot snapshot = Actor->MakeRunSnapshot();
  EXPECT_EQ(snapshot.SimTime, 1800.0f);
  EXPECT_EQ(snapshot.ViewTime, 1200.0f) << "the replayed frame's time";
  EXPECT_EQ(snapshot.ReplayFrame, 2);
  EXPECT_EQ(snapshot.RunSeconds, 7200.0f);
  EXPECT_EQ(snapshot.SiteName, "Queries");
  EXPECT_EQ(snapshot.StatusLabel, "Plain");
  EXPECT_EQ(snapshot.Banner, "Run finished");
  EXPECT_DOUBLE_EQ(snapshot.BannerAge, 1.5);
  FQVKProbeInfo probe;
  ASSERT_TRUE(Actor->GetProbeInfo(probe));
  EXPECT_TRUE(snapshot.bProbe);
  EXPECT_EQ(snapshot.Probe.Lat, probe.Lat);
  EXPECT_EQ(snapshot.Probe.Ground, 1.5f);
}

TEST_F(SiteActorQueriesTest, CommandsReachTheRun) {
  Actor->CommandPause(true);
  EXPECT_TRUE(Actor->IsPaused());
  Actor->CommandPause(false);
  EXPECT_FALSE(Actor->IsPaused());
  Actor->CommandSelectFloodedArea(3);
  // An index that matches no flooded area must leave the selection at -1, so that later readers do
  // not index an area that does not exist.
  EXPECT_EQ(Actor->Peaks.GetSelectedArea(), -1) << "no such area";
}

} // namespace
