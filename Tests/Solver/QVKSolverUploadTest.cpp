// What the initial upload and a reset make of a site network.
#include "QVKSolverHarness.h"
#include "Site/QVKSiteReader.h"

#include <gtest/gtest.h>

#include "Platform/Compute/QVKRenderThread.h"

#include <cmath>
#include <functional>

namespace qvk::test {
namespace {

// Null when the fixture could not be written or loaded, so a test asserts on the result before it
// edits the site.
std::shared_ptr<FQVKSiteNetwork> TwoBasins(FScopedFolder& folder, FTwoBasinsOptions o = {}) {
  return LoadFixture(MakeTwoBasins(folder / "site", o));
}

// What the clock block should hold for a start time, with a record every 900 s. Slot0 is the start
// time limited to the run, Slot3 the first record time not before it and Slot4 that record's
// number. A start at 1000 gives 1800 = 2 x 900, and a start exactly on 1800 keeps that record
// instead of moving on to 2700.
struct FStartClockCase {
  const char* Name;
  float StartClock;
  float Slot0;
  float Slot3;
  float Slot4;
};

class StartClocks : public ::testing::TestWithParam<FStartClockCase> {};

TEST_P(StartClocks, SetTheClockBlockAndTheHostsClock) {
  const FStartClockCase& c = GetParam();
  FScopedFolder folder("clock");
  auto site = TwoBasins(folder);
  ASSERT_TRUE(site);
  site->StartClock = c.StartClock;
  site->RecordEvery = 900.0f;
  FSolverHarness run(site);
  EXPECT_EQ(run.ClockSlot(0), c.Slot0) << c.Name;
  EXPECT_EQ(run.ClockSlot(3), c.Slot3) << c.Name;
  EXPECT_EQ(run.ClockSlot(4), c.Slot4) << c.Name;
  // The host's clock keeps the start time as it was given, even -50 or 1e8, while slot 0 and the
  // soil clock hold the limited one.
  EXPECT_EQ(run.Solver.GetClock(), c.StartClock) << c.Name;
  EXPECT_EQ(run.Floats(run.State().SoilClock)[0], c.Slot0) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartClocks,
    ::testing::Values(FStartClockCase{"AtZero", 0.0f, 0.0f, 0.0f, 0.0f},
                      FStartClockCase{"Negative", -50.0f, 0.0f, 0.0f, 0.0f},
                      FStartClockCase{"BetweenRecords", 1000.0f, 1000.0f, 1800.0f, 2.0f},
                      FStartClockCase{"OnARecord", 1800.0f, 1800.0f, 1800.0f, 2.0f},
                      FStartClockCase{"PastTheEnd", 1.0e8f, 44712.0f, 45000.0f, 50.0f}),
    [](const auto& info) { return std::string(info.param.Name); });

// A compartment starts at the higher of its floor and its NodeEta0. Compartment 0 rises from 0 to
// 1.25 and takes its volume from the stage table; compartment 1 asks for 0.1 under a floor of 0.5,
// so it stays at 0.5 with no water. The peaks start from these levels, not from zero.
TEST(SolverUpload, StartLevelsOnlyEverRaiseACompartment) {
  FScopedFolder folder("eta0");
  FTwoBasinsOptions o;
  o.FloorA = 0.0f;
  o.FloorB = 0.5f;
  auto site = TwoBasins(folder, o);
  ASSERT_TRUE(site);
  site->NodeEta0 = {1.25f, 0.1f}; // b's start level lies below its floor
  FSolverHarness run(site);
  const std::vector<float> eta = run.Floats(run.State().Eta);
  EXPECT_EQ(eta[0], 1.25f);
  EXPECT_EQ(eta[1], 0.5f);
  EXPECT_EQ(run.Floats(run.State().V)[0], site->VolumeAtLevel(0, 1.25f));
  EXPECT_EQ(run.Floats(run.State().V)[1], 0.0f);
  EXPECT_EQ(run.Floats(run.State().EtaPeak), eta);

  site->NodeEta0 = {1.25f}; // another count: every compartment starts empty
  FSolverHarness empty(site);
  // A list of the wrong length is dropped as a whole: even compartment 0, which has an entry, goes
  // back to its floor.
  EXPECT_EQ(empty.Floats(empty.State().Eta), (std::vector<float>{0.0f, 0.5f}));
}

struct FGroundCase {
  const char* Name;
  std::vector<float> InitLoss;
  std::vector<float> Impervious;
  float LossLeft;
  float Open;
};

class GroundStates : public ::testing::TestWithParam<FGroundCase> {};

TEST_P(GroundStates, StartFromTheInitialLossAndThePavedShare) {
  const FGroundCase& c = GetParam();
  auto site = MakeCellsSite(1, 10.0f);
  site->NodeInitLoss = c.InitLoss;
  site->NodeImpervious = c.Impervious;
  FSolverHarness run(site);
  EXPECT_FLOAT_EQ(run.Floats(run.State().LossLeft)[0], c.LossLeft) << c.Name;
  EXPECT_FLOAT_EQ(run.Floats(run.State().NodeOpen)[0], c.Open) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GroundStates,
    ::testing::Values(FGroundCase{"LossStillToFill", {0.01f}, {0.4f}, 0.01f, 0.4f},
                      FGroundCase{"NoLossOpenGround", {0.0f}, {0.4f}, 0.0f, 1.2f},
                      FGroundCase{"NegativeLossAndTooMuchPaving", {-1.0f}, {1.5f}, 0.0f, 1.5f},
                      FGroundCase{"NoPavedShares", {0.02f}, {}, 0.02f, 0.0f},
                      FGroundCase{"NoLosses", {}, {0.4f}, 0.0f, 1.0f}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SolverUpload, FillsWhatTheSiteLacksWithTheDocumentedFallbacks) {
  FScopedFolder folder("fallbacks");
  auto site = TwoBasins(folder);
  ASSERT_TRUE(site);
  // A column count of 0 is taken as 1, so the three tide values become three rows.
  site->NumTideCols = 0;
  site->Tide = {0.5f, 0.7f, 0.9f};
  // A roughness of 0 is raised to 0.001 before it is inverted, which gives 1000 instead of a
  // division by zero.
  site->Manning = 0.0f;
  site->LinkInvN = {1.0f, 2.0f}; // not one per link
  // A raster one cell wide is not used: its four cells of 0.5 give way to a single cell whose y is
  // 1, with a cell size of 1e9.
  site->OroW = 1;
  site->OroH = 4;
  site->Oro.assign(4, FQVKVec2f{0.5f, 0.5f});
  FSolverHarness run(site);
  EXPECT_EQ(run.State().NumTideCols, 1);
  EXPECT_EQ(run.State().NumTide, 3);
  // The two given values do not match the link count, so they are ignored and the inverse comes
  // from Manning.
  EXPECT_EQ(run.Floats(run.State().LinkInvN),
            std::vector<float>(site->LinkLen.size(), 1.0f / 0.001f));
  EXPECT_EQ(run.State().OroCell, 1e9f);
  ASSERT_EQ(run.State().Oro->Count(), 1u);
  EXPECT_EQ(run.State().Oro->Data<kernel::float2>()[0].y, 1.0f);
  EXPECT_EQ(run.State().NodeRain->Data<kernel::float4>()[0].w, 1.0f);
  EXPECT_EQ(run.State().HasObsRain, 0u);
}

TEST(SolverUpload, StormDrainsListEachOutfallsCompartmentsInOrder) {
  auto site = MakeCellsSite(5, 10.0f);
  site->NodeDrainCap.assign(5, 1.0e-5f);
  // Compartments 0 and 2 drain to 3, and 3 drains to 1; -1 and the out-of-range 77 name no
  // outfall. Grouped by outfall, entries ptr[i] to ptr[i + 1] of the source list belong to
  // compartment i: outfall 1 has entry 0, which is {3}, and outfall 3 has entries 1 and 2, which
  // are {0, 2} in rising order.
  site->NodeDrainTo = {3, -1, 3, 1, 77};
  FSolverHarness run(site);
  ASSERT_TRUE(run.State().bDrains);
  const auto ptr = run.State().DrainInPtr->Span<uint32_t>();
  EXPECT_EQ(std::vector<uint32_t>(ptr.begin(), ptr.end()),
            (std::vector<uint32_t>{0, 0, 1, 1, 3, 3}));
  const auto src = run.State().DrainInSrc->Span<uint32_t>();
  EXPECT_EQ(std::vector<uint32_t>(src.begin(), src.end()), (std::vector<uint32_t>{3, 0, 2}));

  // Capacities without an outfall still switch the drains on. The source buffer then keeps one
  // element although nothing is listed, and the closing offset of 0 keeps that element out of
  // every compartment's range.
  site->NodeDrainTo.assign(5, -1);
  FSolverHarness none(site);
  EXPECT_TRUE(none.State().bDrains);
  EXPECT_EQ(none.State().DrainInSrc->Count(), 1u);
  EXPECT_EQ(none.State().DrainInPtr->Span<uint32_t>()[5], 0u);
}

TEST(SolverUpload, DrainsMissingAtTheStartCannotBeSwitchedOn) {
  auto site = MakeCellsSite(2, 10.0f);
  FSolverHarness run(site);
  EXPECT_FALSE(run.State().bDrains);
  // The start made only a one-element capacity buffer, too short for two compartments, so the new
  // capacities must leave both the buffer and its zero as they were.
  run.Solver.SetDrains({1.0f, 1.0f});
  run.Flush();
  ASSERT_EQ(run.State().NodeDrainCap->Count(), 1u);
  EXPECT_EQ(run.State().NodeDrainCap->Data<float>()[0], 0.0f);
}

TEST(SolverUpload, GaugeSectionsAreKeptOnlyWhereTheyAreUsable) {
  FScopedFolder folder("gauges");
  auto site = TwoBasins(folder);
  ASSERT_TRUE(site);
  site->GaugeNodes = {0, 1, 0};
  site->GaugeLinkPtr = {0, 1, 2, 3};
  site->GaugeLinks = {0, 0, 0};
  site->GaugeSigns = {1.0f, -1.0f, 1.0f};
  site->NodeInflow = {0u, 0u};
  // A fed compartment makes its gauge's section unusable.
  site->NodeInflow[1] = 1; // gauge 1's compartment is fed a measured flow
  FSolverHarness run(site);
  EXPECT_EQ(run.State().NumGauges, 3);
  const auto ptr = run.State().GaugeLinkPtr->Span<uint32_t>();
  // Gauge 1 keeps its place with an empty range, 1 to 1, so gauge 2 is still found under its own
  // number.
  EXPECT_EQ(std::vector<uint32_t>(ptr.begin(), ptr.end()), (std::vector<uint32_t>{0, 1, 1, 2}));
  // Signs close up together with the links: entry 1 now belongs to gauge 2 and is 1, not the -1 of
  // the dropped section.
  EXPECT_EQ(run.State().GaugeSigns->Data<float>()[1], 1.0f);
}

TEST(SolverUpload, ArraysReadForEveryCompartmentAreSizedToTheCompartments) {
  auto site = MakeCellsSite(4, 10.0f);
  // One array is too short and the other empty; both must reach the device with four entries,
  // since passes index them by compartment.
  site->NodePlan = {10.0f};
  site->NodeInflow.clear();
  FSolverHarness run(site);
  EXPECT_EQ(run.State().NodePlan->Count(), 4u);
  EXPECT_EQ(run.State().NodeInflow->Count(), 4u);
  // Steps on the filled-up arrays, so that the passes really index them up to the last
  // compartment.
  run.Frame(3);
}

// A raster of one compartment a pixel on a slope, with water piled in its top corner: one crest
// strip a link, so that every link's offsets, sums and tops are 0.
std::shared_ptr<FQVKSiteNetwork> SlopedRaster(FScopedFolder& folder) {
  FRasterSite r;
  r.PixW = 5;
  r.PixH = 4;
  r.NumNodes = r.PixW * r.PixH;
  for (int32_t p = 0; p < r.NumNodes; ++p) {
    // The ground rises by 0.05 per column and 0.1 per row, from 1.0 at pixel 0 to 1 + 0.05 x (4 +
    // 2 x 3) = 1.5 at pixel 19.
    r.Ground.push_back(1.0f + 0.05f * static_cast<float>(p % r.PixW + 2 * (p / r.PixW)));
    r.PixNode.push_back(static_cast<uint32_t>(p));
  }
  const FFixtureSite fixture = BuildRasterSite(folder / "raster", r);
  std::string error;
  EXPECT_TRUE(fixture.Ok && WriteFixtureSite(fixture, error)) << fixture.Error << error;
  auto site = LoadFixture(fixture);
  if (site) {
    // A start level of 0 lies below all of the ground, so every compartment but the first starts
    // dry. The 2.5 in compartment 0 stands above even the highest pixel.
    site->NodeEta0.assign(static_cast<size_t>(r.NumNodes), 0.0f);
    site->NodeEta0[0] = 2.5f;
  }
  return site;
}

// Two basins over a weir of strips at several heights, the western one full.
std::shared_ptr<FQVKSiteNetwork> SpilledWeir(FScopedFolder& folder) {
  FTwoBasinsOptions o;
  // The strips differ in height, so the crest arrays cannot shrink to one value; the start level
  // of 1.5 stands above all four of them.
  o.CrestStrips = {0.2f, 0.6f, 0.4f, 1.0f};
  o.StartLevelA = 1.5f;
  return TwoBasins(folder, o);
}

// A site to run twice, and whether its crest arrays are expected to shrink to one entry.
struct FHeldOnceCase {
  const char* Name;
  std::function<std::shared_ptr<FQVKSiteNetwork>(FScopedFolder&)> Make;
  bool bCrestsHeldOnce; // the strip offsets and prefixes
};

// The same run with every folded array replaced by its whole copy, read at every index.
void UnfoldPerLinkArrays(FSolverHarness& run) {
  // The upload has to be finished before its buffers are read and replaced.
  run.Flush();
  FQVKGpuSolverState& s = run.State();
  const FQVKSiteNetwork& site = *run.Site;
  const size_t links = site.LinkLen.size();
  // The site has no value per link, so the one value worked out at upload is taken from the buffer
  // and repeated for each link.
  const float invN = s.LinkInvN->Data<float>()[0];
  s.LinkInvN = CreateBufferFilled<float>("LinkInvN", links, invN);
  s.Crest = CreateBufferFrom<float>("Crest", site.Crest);
  s.CrestPrefix = CreateBufferFrom<float>("CrestPrefix", site.CrestPrefix);
  s.LinkCSum = CreateBufferFrom<float>("LinkCSum", site.LinkCSum);
  std::vector<float> tops(links, 0.0f);
  for (size_t l = 0; l < links; ++l) {
    // The last strip in a link's range is taken as its top, so every link needs at least one
    // strip: an empty range would pick a strip of the link before it.
    tops[l] = site.Crest[site.LinkPtr[l + 1] - 1];
  }
  s.LinkCTop = CreateBufferFrom<float>("LinkCTop", tops);
  // A mask of 0 sends every link index to entry 0, and ~0u leaves the index as it is. Masks and
  // buffers must change together, because a full mask over a one-entry buffer would read past its
  // end.
  s.LinkInvNMask = s.CrestMask = s.CrestPrefixMask = s.LinkCSumMask = s.LinkCTopMask = ~0u;
}

class HeldOnceCases : public ::testing::TestWithParam<FHeldOnceCase> {};

TEST_P(HeldOnceCases, PerLinkArraysOfOneValueAreHeldOnceAndStepAsTheWholeArrays) {
  const FHeldOnceCase& c = GetParam();
  FScopedFolder folder("held_once");
  auto site = c.Make(folder);
  ASSERT_TRUE(site);
  FSolverHarness folded(site);
  // Both runs start from the same site and differ only in the arrays swapped below, before the
  // first step.
  FSolverHarness whole(site);
  // No roughness per link: the site's one value serves them all.
  EXPECT_EQ(folded.State().LinkInvN->Count(), 1u) << c.Name;
  EXPECT_EQ(folded.State().LinkInvNMask, 0u) << c.Name;
  // One strip per link lets the offsets and prefixes shrink to a single entry; several heights
  // keep them whole.
  const uint32_t crestMask = c.bCrestsHeldOnce ? 0u : ~0u;
  EXPECT_EQ(folded.State().CrestMask, crestMask) << c.Name;
  EXPECT_EQ(folded.State().CrestPrefixMask, crestMask) << c.Name;
  EXPECT_EQ(folded.State().Crest->Count(), c.bCrestsHeldOnce ? 1u : site->Crest.size()) << c.Name;
  UnfoldPerLinkArrays(whole);
  for (int32_t frame = 0; frame < 4; ++frame) {
    folded.Frame(25);
    whole.Frame(25);
  }
  // Without this, two runs that never moved would also compare equal.
  EXPECT_GT(folded.ClockSlot(0), 0.0f) << c.Name;
  // Compared exactly, without a tolerance: folding changes where a value is read, not the value,
  // so the results may not drift apart at all.
  EXPECT_EQ(folded.Floats(folded.State().Eta), whole.Floats(whole.State().Eta)) << c.Name;
  EXPECT_EQ(folded.Floats(folded.State().Q), whole.Floats(whole.State().Q)) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(Sites, HeldOnceCases,
                         ::testing::Values(FHeldOnceCase{"OneStripALink", SlopedRaster, true},
                                           FHeldOnceCase{"StripsOfSeveralHeights", SpilledWeir,
                                                         false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A per-link array is held once only when every entry is the same: on a large network, whose
// arrays are looked through in blocks side by side, one that differs in a single late entry is
// still held whole.
TEST(SolverUpload, APerLinkArrayThatDiffersInOneLateEntryIsHeldWhole) {
  FFixtureSite valley = BuildRainValley("", 200);
  ASSERT_TRUE(valley.Ok) << valley.Error;
  // The valley is used straight from memory and does not pass through the site reader, so its
  // crest statistics and link index are built here.
  BuildCrestStatistics(valley.Site);
  BuildNodeLinkIndex(valley.Site);
  const size_t links = valley.Site.LinkLen.size();
  // Keeps entry 40000 well inside the array, with many entries on both sides of it.
  ASSERT_GT(links, size_t(70000));
  const float invN = 1.0f / 0.035f;
  const struct {
    const char* Name;
    size_t Differs; // the one entry unlike the others; past the end for none
  } cases[] = {
      {"every entry alike", links},
      {"the last entry differs", links - 1},
      {"one entry in a middle block differs", 40000},
      {"the second entry differs", 1},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so the odd entry of one case does not carry over into the next.
    auto site = std::make_shared<FQVKSiteNetwork>(valley.Site);
    site->LinkInvN.assign(links, invN);
    // An index equal to the link count means that no entry is changed.
    if (c.Differs < links) {
      site->LinkInvN[c.Differs] = 2.0f * invN;
    }
    FSolverHarness run(site);
    const bool bWhole = c.Differs < links;
    EXPECT_EQ(run.State().LinkInvN->Count(), bWhole ? links : 1u) << c.Name;
    EXPECT_EQ(run.State().LinkInvNMask, bWhole ? ~0u : 0u) << c.Name;
  }
}

// One kind of damage to a good network, and a part of the message that must name it.
struct FBrokenCase {
  const char* Name;
  std::function<void(FQVKSiteNetwork&)> Break;
  const char* Says;
};

class BrokenNetworks : public ::testing::TestWithParam<FBrokenCase> {};

TEST_P(BrokenNetworks, AreRefusedInsteadOfReadOutOfRange) {
  const FBrokenCase& c = GetParam();
  FScopedFolder folder("broken");
  auto site = TwoBasins(folder);
  ASSERT_TRUE(site);
  c.Break(*site);
  FQVKGpuSolver solver;
  solver.Init(site, 8);
  // The result of Init is read only after the render thread has finished its work.
  FlushRenderingCommands();
  EXPECT_FALSE(solver.IsReady()) << c.Name;
  EXPECT_NE(solver.GetInitError().find(c.Says), std::string::npos) << solver.GetInitError();
  // Nothing reads the refused network again.
  solver.Steps(5);
  // Steps, Reset and RunBatch may all be called after a refusal; the batch reports 0 steps.
  solver.Reset();
  EXPECT_EQ(solver.RunBatch(10).Steps, 0);
  FlushRenderingCommands();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenNetworks,
    ::testing::Values(
        FBrokenCase{"LinkToNowhere", [](FQVKSiteNetwork& s) { s.LinkB[0] = 9; }, "link 0"},
        FBrokenCase{"ShortStageTable", [](FQVKSiteNetwork& s) { s.NodeVol.pop_back(); },
                    "stage tables"},
        FBrokenCase{"CrestsPastTheEnd", [](FQVKSiteNetwork& s) { s.LinkPtr.back() += 5; }, "crest"},
        FBrokenCase{"UnknownLinkOfACompartment", [](FQVKSiteNetwork& s) { s.NodeLinks[0] = 3; },
                    "link list"},
        // The pass that cuts outflow reads each link from one of its ends only.
        FBrokenCase{"LinkMissingAtOneEnd",
                    [](FQVKSiteNetwork& s) {
                      // The list and its closing offset shrink together, so the index still agrees
                      // with itself and only the check for both ends can notice the lost entry.
                      s.NodeLinks.pop_back();
                      s.NodeLinkPtr.back() -= 1;
                    },
                    "do not name every link at both of its ends"},
        FBrokenCase{"LinkTwiceAtOneEnd",
                    [](FQVKSiteNetwork& s) {
                      // Gives both list entries to compartment 0 and none to compartment 1. Both
                      // entries name link 0, so it appears twice in one list.
                      s.NodeLinkPtr = {0, 2, 2};
                    },
                    "link list of compartment 0 names a link twice"},
        FBrokenCase{"LinkListedWhereItDoesNotEnd",
                    [](FQVKSiteNetwork& s) { s.LinkB[0] = s.LinkA[0]; },
                    "link list of compartment 1 names a link twice or one that does not end"},
        FBrokenCase{"StageTableNotANumber",
                    [](FQVKSiteNetwork& s) { s.NodeLev[1] = std::nanf(""); },
                    "stage table of compartment 0 holds a value that is not a finite number"},
        // The kernels would read rows the table does not have.
        FBrokenCase{"ForcingShorterThanItsRows",
                    [](FQVKSiteNetwork& s) {
                      // 40 rows of 2 columns need 80 values, and only 10 are there.
                      s.NumForce = 2;
                      s.NumForceT = 40;
                      s.Forcing.assign(10, 0.0f);
                    },
                    "fewer than its 40 rows of 2 columns"},
        FBrokenCase{"ForcingNotANumber",
                    [](FQVKSiteNetwork& s) {
                      // Values are stored row by row, so with 2 columns index 3 is row 1, column
                      // 1, as the message says.
                      s.NumForce = 2;
                      s.NumForceT = 3;
                      s.Forcing = {0.0f, 1.0f, 0.0f, std::nanf(""), 0.0f, 1.0f};
                    },
                    "not a finite number in row 1, column 1"},
        FBrokenCase{"ForcingRowStepNotANumber",
                    [](FQVKSiteNetwork& s) { s.ForceDt = std::nanf(""); },
                    "forcing table's row step"},
        FBrokenCase{"TideOfPartRows",
                    [](FQVKSiteNetwork& s) {
                      // Three values fill one row of two columns and half of the next.
                      s.NumTideCols = 2;
                      s.Tide = {0.5f, 0.5f, 0.6f};
                    },
                    "does not hold whole rows of 2 columns"},
        FBrokenCase{"TideInfinite",
                    [](FQVKSiteNetwork& s) {
                      s.NumTideCols = 1;
                      s.Tide = {0.5f, INFINITY, 0.5f};
                    },
                    "tide table holds a level that is not a finite number in row 1"}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace qvk::test
