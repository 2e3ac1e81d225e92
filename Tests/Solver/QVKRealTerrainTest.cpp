// Real terrain: the USGS elevation reader takes the quadrangles and turns away broken files,
// and a site built from the kept cut of the San Francisco waterfront keeps its water, follows its
// tide at the open edges and runs alike under both schemes.
#include "QVKSolverHarness.h"

#include "Fixtures/QVKFixtureUsgsDem.h"
#include "Solver/QVKSolverKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace qvk::test {
namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(UsgsDem, TheKeptCutReadsAsTheWaterfront) {
  FUsgsDem dem;
  std::string reason;
  ASSERT_TRUE(ReadUsgsDem(UsgsDemCutPath(), dem, &reason)) << reason;
  EXPECT_EQ(dem.Cols, UsgsCutSize);
  EXPECT_EQ(dem.Rows, UsgsCutSize);
  EXPECT_EQ(dem.Spacing, 30.0);
  EXPECT_EQ(dem.Zone, 10);
  int water = 0;
  for (const float z : dem.Metres) {
    ASSERT_FALSE(std::isnan(z));
    water += z <= 0.0f ? 1 : 0;
  }
  EXPECT_GT(water, 200);
  EXPECT_LT(water, UsgsCutSize * UsgsCutSize - 200);
}

// The cut in the source tree holds the quadrangle's own cells, where the quadrangles are at hand.
TEST(UsgsDem, TheKeptCutIsTheQuadranglesCells) {
  const std::string folder = UsgsDemFolder();
  if (folder.empty()) {
    GTEST_SKIP() << "The USGS elevation files are not on this machine (set QVK_USGS_DEM_DIR to "
                    "their folder); the kept cut is used alone.";
  }
  for (const char* name : {"san_francisco_north.dem", "san_francisco_south.dem"}) {
    FUsgsDem full;
    std::string reason;
    ASSERT_TRUE(ReadUsgsDem(folder + "/" + name, full, &reason)) << reason;
    EXPECT_EQ(full.Spacing, 30.0) << name;
    EXPECT_GT(full.Cols, 360) << name;
    EXPECT_GT(full.Rows, 460) << name;
  }
  FUsgsDem north, cut;
  std::string reason;
  ASSERT_TRUE(ReadUsgsDem(folder + "/san_francisco_north.dem", north, &reason)) << reason;
  ASSERT_TRUE(ReadUsgsDem(UsgsDemCutPath(), cut, &reason)) << reason;
  const FUsgsDem expected = north.Cut(UsgsCutCol0, UsgsCutRow0, UsgsCutSize, UsgsCutSize);
  EXPECT_EQ(cut.West, expected.West);
  EXPECT_EQ(cut.South, expected.South);
  EXPECT_EQ(cut.Metres, expected.Metres);
}

struct FBadDemCase {
  const char* Name;
  std::function<void(std::string&)> Break;
  const char* Reason; // part of the reason given
};

TEST(UsgsDem, BrokenFilesGetTheirReason) {
  const std::string good = FileBytes(UsgsDemCutPath());
  ASSERT_GT(good.size(), 2048u);
  auto field = [](size_t at, const std::string& text) {
    return [at, text](std::string& b) { b.replace(at, text.size(), text); };
  };
  const std::vector<FBadDemCase> cases = {
      {"Empty", [](std::string& b) { b.clear(); }, "whole number of 1024-byte records"},
      {"CutShort", [](std::string& b) { b.resize(b.size() - 100); }, "whole number"},
      {"LastProfileMissing", [](std::string& b) { b.resize(b.size() - 2048); }, "ends before"},
      {"NotUtm", field(156, "     3"), "not on a UTM grid"},
      {"ZoneOutOfRange", field(162, "    99"), "not on a UTM grid"},
      {"GroundInFeet", field(528, "     1"), "metres"},
      {"ElevationsInSeconds", field(534, "     3"), "neither feet nor metres"},
      {"UnreadableResolution", field(816, "  thirty    "), "x resolution"},
      {"UnequalCells", field(828, " 1.00000E+01"), "cell size"},
      {"ZeroElevationStep", field(840, " 0.00000E+00"), "cell size or elevation step"},
      {"NoProfiles", field(858, "     0"), "profiles"},
      {"HugeProfileCount", field(858, "999999"), "profiles"},
      {"ProfileOutOfOrder", field(1024 + 6, "     7"), "out of order"},
      {"HugeProfile", field(1024 + 12, "999999"), "profile 1 of 999999 cells"},
      {"ProfileOffTheGrid", field(2048 + 24, " 5.0e+005               "), "off the grid"},
      {"UnreadableElevation", field(1024 + 144 + 12, "  12x4"), "cell 3 of profile 1"},
      {"ExtraRecords", [](std::string& b) { b.append(4096, ' '); }, "accuracy record"},
  };
  for (const FBadDemCase& c : cases) {
    std::string bytes = good;
    c.Break(bytes);
    FUsgsDem dem;
    std::string reason;
    EXPECT_FALSE(ParseUsgsDem(bytes, "cut.dem", dem, &reason)) << c.Name;
    EXPECT_NE(reason.find("cut.dem"), std::string::npos) << c.Name << ": " << reason;
    EXPECT_NE(reason.find(c.Reason), std::string::npos) << c.Name << ": " << reason;
  }
}

// The waterfront in compartments of `block` x `block` cells (60 m by default), with its storm and
// its tide.
struct FWaterfront {
  FFixtureSite Fixture;
  std::shared_ptr<FQVKSiteNetwork> Site;
};

FWaterfront Waterfront(const FScopedFolder& folder, float rainMmPerHour, float tideMean = 0.5f,
                       int32_t block = 2) {
  FWaterfront w;
  FUsgsDem dem;
  std::string reason;
  if (!ReadUsgsDem(UsgsDemCutPath(), dem, &reason)) {
    ADD_FAILURE() << reason;
    return w;
  }
  FDemSiteOptions o;
  o.Block = block;
  o.RainMmPerHour = rainMmPerHour;
  o.TideMean = tideMean;
  w.Fixture = BuildDemSite(folder / "site", dem, o);
  if (w.Fixture.Ok && !WriteFixtureSite(w.Fixture, w.Fixture.Error)) {
    w.Fixture.Ok = false;
  }
  w.Site = LoadFixture(w.Fixture);
  if (w.Site) {
    w.Site->DtMax = 10.0f;
  }
  return w;
}

// A heavy storm: step by step the interior's change is its rain plus what crossed the open edges.
TEST(RealTerrain, AStormOnTheWaterfrontKeepsItsWater) {
  FScopedFolder folder("storm");
  FWaterfront w = Waterfront(folder, 50.0f);
  ASSERT_TRUE(w.Site);
  FQVKSiteNetwork& site = *w.Site;
  site.SoilQuick = 1.0f;
  site.SoilSlow = 0.0f;
  int32_t open = 0;
  for (const uint32_t bc : site.NodeBC) {
    open += bc != 0 ? 1 : 0;
  }
  ASSERT_GT(open, 10);
  ASSERT_LT(open, site.NumNodes / 2);
  FSolverHarness run(w.Site);
  double expected = run.InteriorVolume();
  double rained = 0.0;
  double crossed = 0.0;
  for (int s = 0; s < 150; ++s) {
    run.Frame(1);
    const double dt = run.ClockSlot(1);
    const float mid = run.ClockSlot(0) - 0.5f * run.ClockSlot(1);
    const std::vector<float> q = run.Floats(run.State().Q);
    double edge = 0.0;
    for (size_t l = 0; l < q.size(); ++l) {
      const bool openA = site.NodeBC[site.LinkA[l]] != 0;
      const bool openB = site.NodeBC[site.LinkB[l]] != 0;
      if (openA != openB) {
        edge += openA ? q[l] : -q[l];
      }
    }
    double in = 0.0;
    const float rain = ForcingAt(site, 0, mid);
    for (size_t i = 0; i < site.NodeBC.size(); ++i) {
      if (site.NodeBC[i] == 0) {
        in += static_cast<double>(rain) * site.NodePlan[i];
      }
    }
    expected += dt * (edge + in);
    rained += dt * in;
    crossed += dt * std::fabs(edge);
  }
  ASSERT_GT(rained, 0.0);
  ASSERT_GT(crossed, 0.0);
  EXPECT_NEAR(run.InteriorVolume(), expected, 1e-5 * (rained + crossed));
}

// The tide table at t, read as the solver reads it: linear between rows.
float TideAt(const FQVKSiteNetwork& site, float t) {
  const float row = t / site.TideDt;
  const auto k = static_cast<size_t>(row);
  const float f = row - static_cast<float>(k);
  return site.Tide[k] + f * (site.Tide[k + 1] - site.Tide[k]);
}

struct FSchemeCase {
  const char* Name;
  bool bLts;
  int32_t Levels;
};

// Every open edge holds the tide at every stop, under both schemes.
TEST(RealTerrain, TheOpenEdgesFollowTheirTide) {
  FScopedFolder folder("tide");
  FWaterfront w = Waterfront(folder, 0.0f);
  ASSERT_TRUE(w.Site);
  for (const FSchemeCase& c : {FSchemeCase{"Plain", false, 0}, FSchemeCase{"Local", true, 3}}) {
    FSolverHarness run(w.Site);
    run.Solver.SetSolver(c.bLts, c.Levels);
    for (int32_t k = 1; k <= 6; ++k) {
      const float stop = 600.0f * static_cast<float>(k);
      run.Solver.SetStopTime(stop);
      run.Frame(1000);
      ASSERT_EQ(run.ClockSlot(0), stop) << c.Name;
      const std::vector<float> eta = run.Floats(run.State().Eta);
      const float tide = TideAt(*w.Site, stop);
      for (size_t i = 0; i < eta.size(); ++i) {
        if (w.Site->NodeBC[i] != 0) {
          ASSERT_NEAR(eta[i], tide, 1e-5f) << c.Name << " at " << stop << " s, compartment " << i;
        }
      }
    }
  }
}

// Stops every two minutes for half an hour of a rising tide and a storm: at every stop the
// local scheme's levels lie within `Tolerance` of the plain step's.
TEST(RealTerrain, PlainAndLocalStepsAgreeAtEveryStop) {
  FScopedFolder folder("agree");
  FWaterfront w = Waterfront(folder, 30.0f);
  ASSERT_TRUE(w.Site);
  const double tolerance = 0.02; // m
  FSolverHarness plain(w.Site);
  FSolverHarness local(w.Site);
  plain.Solver.SetSolver(false, 0);
  local.Solver.SetSolver(true, 3);
  for (int32_t k = 1; k <= 15; ++k) {
    const float stop = 120.0f * static_cast<float>(k);
    for (FSolverHarness* run : {&plain, &local}) {
      run->Solver.SetStopTime(stop);
      run->Frame(1000);
      ASSERT_EQ(run->ClockSlot(0), stop);
    }
    const std::vector<float> a = plain.Floats(plain.State().Eta);
    const std::vector<float> b = local.Floats(local.State().Eta);
    double worst = 0.0;
    size_t where = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      const double d = std::fabs(static_cast<double>(a[i]) - b[i]);
      if (d > worst) {
        worst = d;
        where = i;
      }
    }
    EXPECT_LT(worst, tolerance) << "at " << stop << " s, compartment " << where;
  }
}

// How far, at stops `every` seconds apart over the first `stops` of them (two minutes by
// default), a compartment's falling level went below that of every wet neighbour and, next to an
// open edge, of the tide: worst inland and worst by the edge.
struct FDips {
  double Inland = 0.0;
  double ByEdge = 0.0;
};

FDips WorstDips(const std::shared_ptr<FQVKSiteNetwork>& site, const FSchemeCase& c,
                float every = 5.0f, int32_t stops = 24) {
  const size_t n = static_cast<size_t>(site->NumNodes);
  std::vector<float> floor(n);
  for (size_t i = 0; i < n; ++i) {
    floor[i] = site->NodeLev[i * static_cast<size_t>(site->NumLevels)];
  }
  std::vector<std::vector<size_t>> neighbours(n);
  for (size_t l = 0; l < site->LinkA.size(); ++l) {
    neighbours[site->LinkA[l]].push_back(site->LinkB[l]);
    neighbours[site->LinkB[l]].push_back(site->LinkA[l]);
  }
  const float wet = 1e-3f;
  FDips dips;
  FSolverHarness run(site);
  run.Solver.SetSolver(c.bLts, c.Levels);
  std::vector<float> before = run.Floats(run.State().Eta);
  for (int32_t k = 1; k <= stops; ++k) {
    const float stop = every * static_cast<float>(k);
    run.Solver.SetStopTime(stop);
    run.Frame(1000);
    const std::vector<float> eta = run.Floats(run.State().Eta);
    const float tide = TideAt(*site, stop);
    for (size_t i = 0; i < n; ++i) {
      // A level may lag below its neighbours while they rise; only a falling one counts.
      if (site->NodeBC[i] != 0 || eta[i] - floor[i] < wet || eta[i] >= before[i]) {
        continue;
      }
      float lowest = std::numeric_limits<float>::infinity();
      bool bByEdge = false;
      for (const size_t j : neighbours[i]) {
        bByEdge = bByEdge || site->NodeBC[j] != 0;
        if (eta[j] - floor[j] >= wet) {
          lowest = std::min(lowest, eta[j]);
        }
      }
      if (bByEdge) {
        lowest = std::min(lowest, tide);
      }
      double& worst = bByEdge ? dips.ByEdge : dips.Inland;
      worst = std::max(worst, static_cast<double>(lowest) - eta[i]);
    }
    before = eta;
  }
  return dips;
}

// The tide starts 2.5 m up, above the land behind the waterfront, so the first minutes are a dam
// break onto it. The water it sets sloshing takes levels some 15 cm below their neighbours, as
// far at steps 16 times shorter: the flow's own swing, which friction damps. Local stepping, on
// steps up to 16 times longer, sinks no level more than a tenth (and 2 mm) deeper below its
// neighbours and the tide than the plain step does.
TEST(RealTerrain, LocalStepsSinkNoLevelBelowItsNeighboursAndTheTide) {
  FScopedFolder folder("sink");
  FWaterfront w = Waterfront(folder, 0.0f, 2.5f);
  ASSERT_TRUE(w.Site);
  const FDips plain = WorstDips(w.Site, {"Plain", false, 0});
  ASSERT_GT(plain.Inland, 0.05); // the dam break is there to be compared
  for (const FSchemeCase& c : {FSchemeCase{"Local2", true, 2}, FSchemeCase{"Local4", true, 4}}) {
    const FDips local = WorstDips(w.Site, c);
    EXPECT_LE(local.ByEdge, 1.1 * plain.ByEdge + 2e-3) << c.Name;
    EXPECT_LE(local.Inland, 1.1 * plain.Inland + 2e-3) << c.Name;
  }
}

// The same dam break over compartments of one 30 m cell, stopped every 5 s for two minutes and
// every minute for half an hour. A swing that is the flow's own stays as the step shrinks; one
// that the stepping makes does not. Under both schemes no level sinks more than a quarter (and
// 5 mm) deeper below its neighbours and the tide than in the first two minutes at plain steps 16
// times shorter, where the flow's swing is at its deepest. (Steps, or cycles, that each stop cut
// into whole ones and a sliver let the fastest waves grow until levels swung metres below their
// neighbours.)
struct FStopsCase {
  FSchemeCase Scheme;
  float Every;
  int32_t Stops;
};

TEST(RealTerrain, NoLevelSinksDeeperThanAtMuchShorterSteps) {
  FScopedFolder folder("short");
  FWaterfront w = Waterfront(folder, 0.0f, 2.5f, 1);
  ASSERT_TRUE(w.Site);
  auto shorter = std::make_shared<FQVKSiteNetwork>(*w.Site);
  shorter->Alpha = w.Site->Alpha / 16.0f;
  const FDips reference = WorstDips(shorter, {"Shorter", false, 0});
  ASSERT_GT(reference.Inland, 0.05); // the swing is there to be compared
  const FStopsCase cases[] = {
      {{"PlainEvery5s", false, 0}, 5.0f, 24},      {{"Local2Every5s", true, 2}, 5.0f, 24},
      {{"Local4Every5s", true, 4}, 5.0f, 24},      {{"PlainEveryMinute", false, 0}, 60.0f, 30},
      {{"Local2EveryMinute", true, 2}, 60.0f, 30},
  };
  for (const FStopsCase& c : cases) {
    const FDips dips = WorstDips(w.Site, c.Scheme, c.Every, c.Stops);
    EXPECT_LE(dips.Inland, 1.25 * reference.Inland + 5e-3) << c.Scheme.Name;
    EXPECT_LE(dips.ByEdge, 1.25 * reference.ByEdge + 5e-3) << c.Scheme.Name;
  }
}

} // namespace
} // namespace qvk::test
