// Local time stepping against the plain step: the same water at the same times, no water lost
// or made where neighbours step at different levels, and the levels' rules.
#include "QVKSolverHarness.h"

#include "Solver/QVKSolverKernels.h"

#include "Platform/Compute/QVKRecordingDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>

namespace qvk::test {
namespace {

// Runs `site` to `seconds` in frames of `steps` steps and returns its levels.
std::vector<float> RunTo(const std::shared_ptr<FQVKSiteNetwork>& site, bool bLts, int32_t levels,
                         float seconds, double* volume = nullptr) {
  FSolverHarness run(site);
  run.Solver.SetSolver(bLts, levels);
  for (int32_t frame = 0; frame < 100000 && run.ClockSlot(0) < seconds; ++frame) {
    run.Frame(50);
  }
  EXPECT_EQ(run.ClockSlot(0), seconds);
  if (volume != nullptr) {
    *volume = run.InteriorVolume();
  }
  return run.Floats(run.State().Eta);
}

double WorstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  double worst = 0.0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    worst = std::max(worst, std::fabs(static_cast<double>(a[i]) - b[i]));
  }
  return worst;
}

struct FAgreeCase {
  const char* Name;
  int32_t Levels;
  double Tolerance; // m
};

class SchemesAgree : public ::testing::TestWithParam<FAgreeCase> {};

// A tide running into a deep bay and onto its shore for an hour: the two schemes end at the same
// levels at the same time. The bay's friction damps its sloshing, so that the plain step itself
// agrees with a run of half its step to about 1.5 cm; the tolerances allow for the coarser
// steps of the higher levels.
TEST_P(SchemesAgree, OnATidalBay) {
  const FAgreeCase& c = GetParam();
  FScopedFolder folder("bay");
  FBayOptions o;
  o.TideAmplitude = 0.5f;
  o.BlocksX = 16;
  o.BlocksY = 6;
  o.BayBlocks = 6;
  o.PixelSize = 50.0f;
  o.BayFloor = -8.0f;
  auto site = LoadFixture(MakeBay(folder / "site", o));
  ASSERT_TRUE(site);
  site->TEnd = 3600.0f;
  site->DtMax = 30.0f;
  site->Manning = 0.12f;
  const std::vector<float> plain = RunTo(site, false, 0, 3600.0f);
  const std::vector<float> lts = RunTo(site, true, c.Levels, 3600.0f);
  EXPECT_LT(WorstDifference(plain, lts), c.Tolerance) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(Levels, SchemesAgree,
                         ::testing::Values(FAgreeCase{"OneLevelIsThePlainStep", 0, 1e-4},
                                           FAgreeCase{"Ratio2", 1, 0.03},
                                           FAgreeCase{"Ratio4", 2, 0.05},
                                           FAgreeCase{"Ratio16", 4, 0.15}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Deep water in a small compartment beside shallow ones: levels differ from one compartment to
// the next, and the closed basin keeps every cubic metre.
TEST(LocalTimeSteps, AClosedBasinKeepsItsVolumeAcrossLevels) {
  FScopedFolder folder("closed");
  FFlatBasinOptions o;
  o.BlocksX = 6;
  o.BlocksY = 4;
  o.StartLevel = 1.5f;
  o.Headroom = 8.0f;
  auto site = LoadFixture(MakeFlatBasin(folder / "site", o));
  ASSERT_TRUE(site);
  for (size_t i = 0; i < site->NodeEta0.size(); ++i) {
    site->NodeEta0[i] = 1.05f + 0.8f * static_cast<float>((i * 7) % 5) * (i % 3 == 0 ? 4.0f : 0.1f);
  }
  site->DtMax = 20.0f;
  FSolverHarness run(site);
  run.Solver.SetSolver(true, 4);
  const double start = run.InteriorVolume();
  bool bMixed = false;
  for (int f = 0; f < 40; ++f) {
    run.Frame(16);
    const std::span<const uint32_t> lvl = run.State().NodeLvl->Span<uint32_t>();
    bMixed = bMixed || std::any_of(lvl.begin(), lvl.end(), [&](uint32_t k) { return k != lvl[0]; });
  }
  EXPECT_TRUE(bMixed);
  EXPECT_NEAR(run.InteriorVolume(), start, 1e-6 * start);
}

struct FGroundCase {
  const char* Name;
  float Ground; // m, the basin's floor
};

// A wetting and drying front keeps the finest step: on a closed basin a thin sheet lies beside
// deeper water and one deep compartment sets the finest step. Every compartment still under a
// centimetre of water above its floor is at level 0, and some deeper water steps coarser, wherever
// the floor lies against the datum.
TEST(LocalTimeSteps, ShallowSheetsKeepTheFinestLevelOverAnyFloor) {
  const FGroundCase cases[] = {
      {"floor above the datum", 6.0f},
      {"floor below the datum", -3.0f},
  };
  for (const FGroundCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FScopedFolder folder("sheet");
    FFlatBasinOptions o;
    o.BlocksX = 8;
    o.BlocksY = 4;
    o.Ground = c.Ground;
    o.StartLevel = c.Ground + 0.005f;
    o.Headroom = 40.0f;
    o.NumLevels = 16;
    auto site = LoadFixture(MakeFlatBasin(folder / "site", o));
    ASSERT_TRUE(site);
    // The western half a sheet of 5 mm, the eastern half 1 m deep, one compartment 30 m deep.
    for (int32_t i = 0; i < site->NumNodes; ++i) {
      const float depth = i % o.BlocksX < o.BlocksX / 2 ? 0.005f : 1.0f;
      site->NodeEta0[static_cast<size_t>(i)] = c.Ground + (i == site->NumNodes - 1 ? 30.0f : depth);
    }
    site->DtMax = 60.0f;
    FSolverHarness run(site);
    run.Solver.SetSolver(true, 3);
    const size_t rows = static_cast<size_t>(site->NumLevels);
    int32_t sheets = 0;
    bool bCoarser = false;
    for (int f = 0; f < 12; ++f) {
      run.Frame(8);
      run.Flush();
      const std::vector<float> eta = run.Floats(run.State().Eta);
      const std::span<const uint32_t> lvl = run.State().NodeLvl->Span<uint32_t>();
      for (size_t i = 0; i < eta.size(); ++i) {
        if (eta[i] - site->NodeLev[i * rows] < 0.01f) {
          ++sheets;
          ASSERT_EQ(lvl[i], 0u) << "compartment " << i << " after frame " << f;
        }
        bCoarser = bCoarser || lvl[i] > 0u;
      }
    }
    EXPECT_GT(sheets, 0);
    EXPECT_TRUE(bCoarser);
  }
}

// Rain on a closed basin whose compartments step at different levels: every drop arrives.
TEST(LocalTimeSteps, RainArrivesWhole) {
  FScopedFolder folder("rain");
  FFlatBasinOptions o;
  o.BlocksX = 5;
  o.BlocksY = 4;
  o.StartLevel = 1.2f;
  auto site = LoadFixture(MakeFlatBasin(folder / "site", o));
  ASSERT_TRUE(site);
  for (size_t i = 0; i < site->NodeEta0.size(); i += 3) {
    site->NodeEta0[i] = 3.5f;
  }
  const float rate = 20.0e-3f / 3600.0f;
  SetConstantForcing(*site, {rate});
  site->SoilQuick = 1.0f;
  site->SoilSlow = 0.0f;
  site->DtMax = 20.0f;
  site->TEnd = 1800.0f;
  FSolverHarness run(site);
  run.Solver.SetSolver(true, 3);
  const double start = run.InteriorVolume();
  double plan = 0.0;
  for (const float p : site->NodePlan) {
    plan += p;
  }
  ASSERT_GT(plan, 0.0);
  while (run.ClockSlot(0) < site->TEnd) {
    run.Frame(8);
  }
  const double rained = static_cast<double>(rate) * plan * site->TEnd;
  EXPECT_NEAR(run.InteriorVolume() - start, rained, 1e-4 * rained);
}

// After the level passes no compartment steps longer than any of its links, a link steps as its
// finer end, neighbours differ by at most one level, and nothing exceeds MaxLevel.
TEST(LocalTimeSteps, LevelsKeepTheirOrder) {
  FScopedFolder folder("levels");
  FBayOptions o;
  o.TidePeriod = 3600.0f;
  o.TideStep = 60.0f;
  o.TideRows = 80;
  auto site = LoadFixture(MakeBay(folder / "site", o));
  ASSERT_TRUE(site);
  site->DtMax = 30.0f;
  FSolverHarness run(site);
  run.Solver.SetSolver(true, 3);
  for (int f = 0; f < 20; ++f) {
    run.Frame(8);
    run.Flush();
    const std::span<const uint32_t> node = run.State().NodeLvl->Span<uint32_t>();
    const std::span<const uint32_t> link = run.State().LinkLvl->Span<uint32_t>();
    for (int32_t l = 0; l < site->NumLinks; ++l) {
      const uint32_t a = node[site->LinkA[static_cast<size_t>(l)]];
      const uint32_t b = node[site->LinkB[static_cast<size_t>(l)]];
      ASSERT_LE(a, link[static_cast<size_t>(l)]);
      ASSERT_LE(b, link[static_cast<size_t>(l)]);
      ASSERT_LE(link[static_cast<size_t>(l)], 3u);
    }
    for (int32_t i = 0; i < site->NumNodes; ++i) {
      if (site->NodeBC[static_cast<size_t>(i)] != 0) {
        ASSERT_EQ(node[static_cast<size_t>(i)], 0u); // the tide is imposed at the finest step
      }
    }
  }
}

struct FDueListCase {
  const char* Name;
  std::function<std::shared_ptr<FQVKSiteNetwork>(FScopedFolder&)> Site;
  int32_t Levels;
  float Share; // the largest share of items due at which a sub-step passes over a list
};

std::shared_ptr<FQVKSiteNetwork> ChannelBesideFlats(FScopedFolder& folder);

// A tide rising over a shore with a raised block of water inland: open edges at the finest
// level, deep water and shallow land at coarser ones.
std::shared_ptr<FQVKSiteNetwork> TidalShore(FScopedFolder& folder) {
  FBayOptions o;
  o.TidePeriod = 3600.0f;
  o.TideStep = 60.0f;
  o.TideRows = 80;
  auto site = LoadFixture(MakeBay(folder / "shore", o));
  if (site) {
    site->DtMax = 30.0f;
  }
  return site;
}

// Rain on a closed basin whose compartments hold very different depths: many compartments take
// shares of coarser links.
std::shared_ptr<FQVKSiteNetwork> RainOnMixedDepths(FScopedFolder& folder) {
  FFlatBasinOptions o;
  o.BlocksX = 6;
  o.BlocksY = 4;
  o.StartLevel = 1.5f;
  o.Headroom = 8.0f;
  auto site = LoadFixture(MakeFlatBasin(folder / "basin", o));
  if (site) {
    for (size_t i = 0; i < site->NodeEta0.size(); ++i) {
      site->NodeEta0[i] =
          1.05f + 0.8f * static_cast<float>((i * 7) % 5) * (i % 3 == 0 ? 4.0f : 0.1f);
    }
    SetConstantForcing(*site, {20.0e-3f / 3600.0f});
    site->SoilQuick = 1.0f;
    site->DtMax = 20.0f;
  }
  return site;
}

// A closed basin whose western half holds a sheet of 5 mm, its eastern half 1 m and one
// compartment 30 m: sheet compartments where levels meet give more than they hold, so their
// outflow is cut.
std::shared_ptr<FQVKSiteNetwork> SheetBesideDeepWater(FScopedFolder& folder) {
  FFlatBasinOptions o;
  o.BlocksX = 8;
  o.BlocksY = 4;
  o.Ground = 6.0f;
  o.StartLevel = 6.005f;
  o.Headroom = 40.0f;
  o.NumLevels = 16;
  auto site = LoadFixture(MakeFlatBasin(folder / "sheet", o));
  if (site) {
    for (int32_t i = 0; i < site->NumNodes; ++i) {
      const float depth = i % o.BlocksX < o.BlocksX / 2 ? 0.005f : 1.0f;
      site->NodeEta0[static_cast<size_t>(i)] =
          o.Ground + (i == site->NumNodes - 1 ? 30.0f : depth);
    }
    site->DtMax = 60.0f;
  }
  return site;
}

// A sub-step at which few items are due may pass over the cycle's lists of due links and
// compartments instead of over every item: the water, flows, levels and peaks are the same to the
// bit either way, cycle after cycle as the levels change.
TEST(LocalTimeSteps, PassesOverTheDueItemsAloneChangeNothing) {
  const std::vector<FDueListCase> cases = {
      {"ShoreEverySparseSubStep", TidalShore, 3, 1.0f},
      {"FlatsFewDue", ChannelBesideFlats, 4, 0.25f},
      {"ChannelBesideFlats", ChannelBesideFlats, 4, 1.0f},
      {"RainOnMixedDepths", RainOnMixedDepths, 4, 1.0f},
      {"SheetBesideDeepWater", SheetBesideDeepWater, 3, 1.0f},
  };
  for (const FDueListCase& c : cases) {
    FScopedFolder folder("lists");
    const std::shared_ptr<FQVKSiteNetwork> site = c.Site(folder);
    ASSERT_TRUE(site) << c.Name;
    std::vector<std::vector<float>> ends[2];
    bool bListed = false;
    for (int32_t withLists = 0; withLists < 2; ++withLists) {
      FSolverHarness run(site);
      run.Solver.SetSolver(true, c.Levels);
      run.Flush();
      run.State().LtsListFrom = withLists != 0 ? 0 : std::numeric_limits<int32_t>::max();
      run.State().LtsListShare = c.Share;
      for (int32_t f = 0; f < 30; ++f) {
        run.Frame(16);
        run.Flush();
        bListed = bListed || (withLists != 0 && run.State().bLtsListsMade);
      }
      const FQVKGpuSolverState& s = run.State();
      for (const FComputeBufferRef& b : {s.Eta, s.V, s.VLow, s.Q, s.QMean, s.EtaPeak}) {
        ends[withLists].push_back(run.Floats(b));
      }
    }
    EXPECT_TRUE(bListed) << c.Name;
    for (size_t b = 0; b < ends[0].size(); ++b) {
      ASSERT_EQ(ends[0][b].size(), ends[1][b].size()) << c.Name;
      for (size_t k = 0; k < ends[0][b].size(); ++k) {
        ASSERT_EQ(std::bit_cast<uint32_t>(ends[0][b][k]), std::bit_cast<uint32_t>(ends[1][b][k]))
            << c.Name << ": array " << b << ", item " << k;
      }
    }
  }
}

struct FGainCase {
  const char* Name;
  std::function<std::shared_ptr<FQVKSiteNetwork>(FScopedFolder&)> Site;
  int32_t Levels;
  bool bBlind;   // a device that cannot read the wet links' counts between passes
  bool bResting; // whether plain steps take the place of local cycles
};

// A lake of one depth everywhere, rocking from a raised corner: every compartment's stable step
// is about the same, so every one steps at the finest level and local cycles gain nothing.
std::shared_ptr<FQVKSiteNetwork> RockingLake(FScopedFolder& folder) {
  FFlatBasinOptions o;
  o.BlocksX = 6;
  o.BlocksY = 4;
  o.StartLevel = 2.0f;
  auto site = LoadFixture(MakeFlatBasin(folder / "lake", o));
  if (site) {
    site->NodeEta0[0] += 0.2f;
    site->DtMax = 60.0f;
  }
  return site;
}

// A narrow deep channel at the open edge beside wide flats a metre under water: the channel
// sets the base step, the flats step at a coarser level.
std::shared_ptr<FQVKSiteNetwork> ChannelBesideFlats(FScopedFolder& folder) {
  FBayOptions o;
  o.BlocksX = 16;
  o.BlocksY = 4;
  o.PixelSize = 50.0f;
  o.BayBlocks = 2;
  o.BayFloor = -30.0f;
  o.LandLow = -0.6f;
  o.LandHigh = -0.2f;
  o.TideAmplitude = 0.2f;
  auto site = LoadFixture(MakeBay(folder / "flats", o));
  if (site) {
    site->DtMax = 30.0f;
    // Everything under the tide's water from the start.
    site->NodeEta0.resize(static_cast<size_t>(site->NumNodes));
    for (size_t i = 0; i < site->NodeEta0.size(); ++i) {
      site->NodeEta0[i] = std::max(site->NodeLev[i * static_cast<size_t>(site->NumLevels)], 0.5f);
    }
  }
  return site;
}

// A local run asked to pay for itself: where a cycle's levels promise less than a gain of 1.25 over
// plain steps, plain steps take the place of the cycles for LtsRestCycles cycles' worth (twice as
// many after each judgement that finds the same again), then a local cycle judges the levels
// again (a local run judges them at one cycle in LtsJudgeEvery);
// where they pay, or the device cannot count the wet links between passes, every step is local. The
// water is the same either way: not a cubic metre of the closed lake is lost across the changes of
// scheme.
TEST(LocalTimeSteps, CyclesThatGainTooLittleGiveWayToPlainSteps) {
  const FGainCase cases[] = {
      {"NoGainOnALakeOfOneDepth", RockingLake, 3, false, true},
      {"LevelsThatPay", ChannelBesideFlats, 4, false, false},
      {"ABlindDeviceKeepsLocalSteps", RockingLake, 3, true, false},
  };
  for (const FGainCase& c : cases) {
    FScopedFolder folder("gain");
    auto site = c.Site(folder);
    ASSERT_TRUE(site) << c.Name;
    auto recorder = std::make_shared<FRecordingComputeDevice>(
        c.bBlind ? MakeBlindDevice(2) : std::make_shared<FCpuComputeDevice>(2));
    FSolverHarness run(site, recorder);
    // The mechanism at a gain these fixtures fall either side of; the program's own threshold
    // (LtsPaysFrom) is set from measured runs.
    run.Solver.SetSolver(true, c.Levels, 1.25f);
    const int32_t cycle = 1 << c.Levels;
    const double start = run.InteriorVolume();
    // Frames of one cycle's steps: the first local, then (when the levels do not pay) the plain
    // steps owed, then a local one again, which finds the same and hands over for twice as long.
    const int32_t rest = FQVKGpuSolverState::LtsRestCycles;
    const int32_t secondJudged = rest + 1;
    const int32_t thirdJudged = secondJudged + 2 * rest + 1;
    for (int32_t f = 0; f < thirdJudged + 2; ++f) {
      recorder->Clear();
      run.Frame(cycle);
      const std::vector<std::string> names = recorder->Names();
      const auto plain = std::count(names.begin(), names.end(), "ClockCS");
      const auto local = std::count(names.begin(), names.end(), "LtsClockCS");
      const bool bPlainFrame = c.bResting && f != 0 && f != secondJudged && f != thirdJudged;
      // The wet links are counted at one cycle in LtsJudgeEvery, and at the first after plain
      // steps.
      const bool bJudged = c.bResting ? !bPlainFrame : f % FQVKGpuSolverState::LtsJudgeEvery == 0;
      EXPECT_EQ(std::count(names.begin(), names.end(), "LtsWetLinksCS"), bJudged ? 1 : 0)
          << c.Name << ", frame " << f;
      EXPECT_EQ(plain, bPlainFrame ? cycle : 0) << c.Name << ", frame " << f;
      EXPECT_EQ(local, bPlainFrame ? 0 : cycle) << c.Name << ", frame " << f;
      EXPECT_EQ(run.State().bLtsResting, bPlainFrame) << c.Name << ", frame " << f;
    }
    if (site->NodeBC[0] == 0) {
      EXPECT_NEAR(run.InteriorVolume(), start, 1e-6 * start) << c.Name;
    }
  }
}

// The wet links that a cycle's start counts for the judgement, block by block and level by level,
// are those its links' sections and levels show, links above the cycle's top level counted at it:
// on the flats beside a channel, all under water, the links of two levels lie at the top one and
// below it.
TEST(LocalTimeSteps, TheJudgementCountsEachWetLinkAtItsLevel) {
  FScopedFolder folder("wet");
  auto site = ChannelBesideFlats(folder);
  ASSERT_TRUE(site);
  constexpr int32_t Levels = 1;
  FSolverHarness run(site);
  run.Solver.SetSolver(true, Levels, 1.25f);
  // The first cycle judges, and one in LtsJudgeEvery after it: the last of these frames, whose
  // sections stay wet through it.
  for (int32_t f = 0; f <= FQVKGpuSolverState::LtsJudgeEvery; ++f) {
    run.Frame(1 << Levels);
  }
  run.Flush();
  const FQVKGpuSolverState& s = run.State();
  const std::vector<float> area = run.Floats(s.LinkArea);
  const std::span<const uint32_t> level = s.LinkLvl->Span<uint32_t>();
  const std::span<const uint32_t> counted = s.WetCount->Span<uint32_t>();
  const size_t blocks = LtsLinkBlockCount(area.size());
  ASSERT_EQ(counted.size(), blocks * LtsCountLevels);
  std::vector<uint32_t> expected(counted.size(), 0u);
  std::vector<uint32_t> atLevel(LtsCountLevels, 0u);
  for (size_t l = 0; l < area.size(); ++l) {
    if (area[l] > 0.0f) {
      const uint32_t c = std::min<uint32_t>(level[l], Levels);
      ++expected[l / LtsBlockItems * LtsCountLevels + c];
      ++atLevel[c];
    }
  }
  EXPECT_GT(atLevel[Levels], 0u);
  EXPECT_GT(std::count_if(atLevel.begin(), atLevel.end(), [](uint32_t n) { return n > 0; }), 1);
  EXPECT_EQ(std::vector<uint32_t>(counted.begin(), counted.end()), expected);
}

// The end of the run falls inside the second cycle of 56 s: the two cycles share the time left
// (100 s in two cycles of eight 6.25 s sub-steps, not one whole cycle and eight of 5.5 s), so
// the clock ends exactly at the end.
TEST(LocalTimeSteps, TheClockStopsExactlyAtTheEnd) {
  auto site = MakeCellsSite(3, 10.0f);
  site->TEnd = 100.0f;
  site->DtMax = 7.0f;
  FSolverHarness run(site);
  run.Solver.SetSolver(true, 3);
  run.Frame(1);
  EXPECT_EQ(run.ClockSlot(1), 6.25f);
  run.Frame(20);
  EXPECT_EQ(run.ClockSlot(0), 100.0f);
  EXPECT_EQ(run.ClockSlot(1), 6.25f);
  EXPECT_EQ(run.State().SubIdx, 0);
}

// Gauges report a link's flow averaged over the last cycle: on a steady weir that is the flow.
TEST(LocalTimeSteps, GaugesReadTheCycleMeanFlow) {
  FScopedFolder folder("mean");
  FTwoBasinsOptions o;
  o.Crest = 0.0f;
  o.StartLevelA = 2.0f;
  o.StartLevelB = 1.0f;
  auto site = LoadFixture(MakeTwoBasins(folder / "site", o));
  ASSERT_TRUE(site);
  site->GaugeNodes = {0};
  FSolverHarness run(site);
  run.Solver.SetSolver(true, 2);
  run.Frame(4);
  run.Frame(0);
  const std::vector<float> mean = run.Floats(run.State().QMean);
  std::vector<float> flows;
  run.Solver.CopyGaugeFlows(flows);
  ASSERT_EQ(flows.size(), 1u);
  EXPECT_GT(mean[0], 0.0f);
  EXPECT_EQ(flows[0], mean[0]);
}

} // namespace
} // namespace qvk::test
