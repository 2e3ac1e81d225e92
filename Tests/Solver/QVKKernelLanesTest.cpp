// The flood kernels that the CPU device runs in vector lanes (a first sweep without branches, the
// items it leaves finished in a second) give the bits that running each item once gives.
#include "QVKSolverHarness.h"

#include "Platform/Compute/QVKKernelTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qvk::test {
namespace {

std::vector<uint32_t> Bits(const std::vector<float>& values) {
  std::vector<uint32_t> bits(values.size());
  for (size_t k = 0; k < values.size(); ++k) {
    bits[k] = std::bit_cast<uint32_t>(values[k]);
  }
  return bits;
}

struct FLanesCase {
  const char* Name;
  std::function<std::shared_ptr<FQVKSiteNetwork>(FScopedFolder&)> Make;
  int32_t Frames;
  int32_t Levels = 0; // local time stepping with these levels; 0 for plain steps
  // What the run's host does before the frame of this index (crest changes), on both runs.
  std::function<void(FSolverHarness&, int32_t)> BeforeFrame = nullptr;
};

class KernelLanesCases : public ::testing::TestWithParam<FLanesCase> {
protected:
  void TearDown() override { kernel::SetKernelLanes(true); }
};

TEST_P(KernelLanesCases, StepLikeItemByItemToTheBit) {
  const FLanesCase& c = GetParam();
  FScopedFolder folder("kernel_lanes");
  auto site = c.Make(folder);
  ASSERT_TRUE(site);
  // Both with passes cut into chunks of a few items and with whole blocks of lanes.
  for (const bool bSplit : {true, false}) {
    auto device = [bSplit] {
      return bSplit ? MakeSplitDevice(3)
                    : FComputeDeviceRef(std::make_shared<FCpuComputeDevice>(2));
    };
    FSolverHarness lanes(site, device());
    FSolverHarness items(site, device());
    if (c.Levels > 0) {
      lanes.Solver.SetSolver(true, c.Levels);
      items.Solver.SetSolver(true, c.Levels);
    }
    for (int32_t frame = 0; frame < c.Frames; ++frame) {
      if (c.BeforeFrame) {
        c.BeforeFrame(lanes, frame);
        c.BeforeFrame(items, frame);
      }
      kernel::SetKernelLanes(true);
      lanes.Frame(20);
      kernel::SetKernelLanes(false);
      items.Frame(20);
    }
    kernel::SetKernelLanes(true);
    const std::string what = std::string(c.Name) + (bSplit ? " in small chunks" : "");
    EXPECT_GT(lanes.ClockSlot(0), 0.0f) << what;
    EXPECT_EQ(lanes.ClockSlot(0), items.ClockSlot(0)) << what;
    const FQVKGpuSolverState& a = lanes.State();
    const FQVKGpuSolverState& b = items.State();
    EXPECT_EQ(Bits(lanes.Floats(a.Eta)), Bits(items.Floats(b.Eta))) << what;
    EXPECT_EQ(Bits(lanes.Floats(a.V)), Bits(items.Floats(b.V))) << what;
    EXPECT_EQ(Bits(lanes.Floats(a.VLow)), Bits(items.Floats(b.VLow))) << what;
    EXPECT_EQ(Bits(lanes.Floats(a.EtaPeak)), Bits(items.Floats(b.EtaPeak))) << what;
    EXPECT_EQ(Bits(lanes.Floats(a.Q)), Bits(items.Floats(b.Q))) << what;
    EXPECT_EQ(Bits(lanes.Floats(a.Soil)), Bits(items.Floats(b.Soil))) << what;
    EXPECT_EQ(Bits(lanes.Floats(a.HillStore)), Bits(items.Floats(b.HillStore))) << what;
    EXPECT_EQ(Bits(lanes.Floats(a.LossLeft)), Bits(items.Floats(b.LossLeft))) << what;
    EXPECT_EQ(Bits(lanes.Floats(a.NodeOpen)), Bits(items.Floats(b.NodeOpen))) << what;
    // Sections too: a local link not due at the last sub-step keeps the one its step began with.
    EXPECT_EQ(Bits(lanes.Floats(a.LinkArea)), Bits(items.Floats(b.LinkArea))) << what;
    EXPECT_EQ(Bits(lanes.Floats(a.LinkDepth)), Bits(items.Floats(b.LinkDepth))) << what;
    // A case whose water stands still would pass whatever the lanes did.
    const std::vector<float> flows = lanes.Floats(a.Q);
    EXPECT_TRUE(std::any_of(flows.begin(), flows.end(), [](float q) { return q != 0.0f; }))
        << what << ": no water moves";
    if (c.Levels > 0) {
      EXPECT_EQ(Bits(lanes.Floats(a.QMean)), Bits(items.Floats(b.QMean))) << what;
      EXPECT_EQ(Bits(lanes.Floats(a.LinkVol)), Bits(items.Floats(b.LinkVol))) << what;
      // The levels and stable steps the last cycle's start gave, which the water may not show.
      EXPECT_EQ(Bits(lanes.Floats(a.NodeDtOut)), Bits(items.Floats(b.NodeDtOut))) << what;
      lanes.Flush();
      items.Flush();
      for (const auto& [mine, theirs] :
           {std::pair{a.NodeLvl, b.NodeLvl}, std::pair{a.LinkLvl, b.LinkLvl},
            std::pair{a.NodeEdge, b.NodeEdge}}) {
        const std::span<const uint32_t> x = mine->Span<uint32_t>();
        const std::span<const uint32_t> y = theirs->Span<uint32_t>();
        EXPECT_TRUE(std::equal(x.begin(), x.end(), y.begin(), y.end())) << what;
      }
    }
  }
}

// Rain on every compartment of slopes: every link wet, stage rows crossed as the sheet fills.
std::shared_ptr<FQVKSiteNetwork> RainOnSlopes(FScopedFolder& folder) {
  const FFixtureSite fixture = BuildRainValley(folder / "valley", 24);
  std::string error;
  EXPECT_TRUE(fixture.Ok && WriteFixtureSite(fixture, error)) << fixture.Error << error;
  return LoadFixture(fixture);
}

// The same slopes with ground that soaks the rain up in its own ways: compartments still filling an
// initial loss (some fill it during the run), paved ones, a band of hill land whose store lets its
// water go slowly, and a row of open edges that the rain falls on too.
std::shared_ptr<FQVKSiteNetwork> RainSoaksIn(FScopedFolder& folder) {
  auto site = RainOnSlopes(folder);
  if (site) {
    const size_t n = static_cast<size_t>(site->NumNodes);
    const size_t row = 24; // the slopes' width
    site->NodeInitLoss.assign(n, 0.0f);
    site->NodeImpervious.assign(n, 0.0f);
    site->NodeHill.assign(n, 0.0f);
    site->HillHours = 2.0f;
    site->NodeBC.assign(n, 0u);
    std::fill(site->NodeBC.begin(), site->NodeBC.begin() + row, 1u);
    for (size_t i = 0; i < n; ++i) {
      site->NodeInitLoss[i] = i % 3 == 0 ? 2.0e-4f * static_cast<float>(i % 7) : 0.0f;
      site->NodeImpervious[i] = i % 5 == 0 ? 0.6f : 0.0f;
      site->NodeHill[i] = i / row % 6 == 1 ? 1.0f : 0.0f;
    }
  }
  return site;
}

// An open edge on a tide beside dry land: boundary compartments and dry links.
std::shared_ptr<FQVKSiteNetwork> TideOnABay(FScopedFolder& folder) {
  FBayOptions o;
  o.TideAmplitude = 1.5f;
  o.TidePeriod = 3600.0f;
  return LoadFixture(MakeBay(folder / "bay", o));
}

// A full basin spilling over strips at several heights: flows at their weir cap.
std::shared_ptr<FQVKSiteNetwork> SpillOverAWeir(FScopedFolder& folder) {
  FTwoBasinsOptions o;
  o.CrestStrips = {0.2f, 0.6f, 0.4f, 1.0f};
  o.StartLevelA = 1.5f;
  return LoadFixture(MakeTwoBasins(folder / "weir", o));
}

// Each link's strips spread over a few tenths of a metre, a different spread on each link.
void SpreadTheStrips(FQVKSiteNetwork& site, float rise) {
  for (int32_t l = 0; l < site.NumLinks; ++l) {
    std::vector<float> heights = site.GetLinkCrests(l);
    for (size_t k = 0; k < heights.size(); ++k) {
      heights[k] += rise * static_cast<float>((static_cast<size_t>(l) + 3 * k) % 4);
    }
    site.SetLinkCrests(l, heights);
  }
}

// A rising tide over a shore whose links have four strips at different heights: the water's
// depth on them climbs past one strip after another, and between them stays among the same two.
std::shared_ptr<FQVKSiteNetwork> TideOverStrips(FScopedFolder& folder) {
  FBayOptions o;
  o.BlockPixels = 4;
  o.TideAmplitude = 1.5f;
  o.TidePeriod = 3600.0f;
  auto site = LoadFixture(MakeBay(folder / "strips", o));
  if (site) {
    SpreadTheStrips(*site, 0.1f);
  }
  return site;
}

// The strips raised again during the run: what the links' searches found before holds for the
// old strips only.
void RaiseTheStrips(FSolverHarness& run, int32_t frame) {
  if (frame != 3) {
    return;
  }
  FQVKSiteNetwork crests = *run.Site;
  SpreadTheStrips(crests, 0.05f);
  run.Solver.SetCrests(crests.Crest, crests.CrestPrefix, crests.LinkCMin, crests.LinkCSum);
}

// A thin sheet draining into a dry basin: outflows cut to the water held.
std::shared_ptr<FQVKSiteNetwork> ThinSheetDrains(FScopedFolder& folder) {
  FTwoBasinsOptions o;
  o.Crest = 0.0f;
  o.FloorB = -1.0f;
  o.StartLevelA = 0.002f;
  return LoadFixture(MakeTwoBasins(folder / "sheet", o));
}

// Rain on a film over a low crest that runs off into a lake: the film's outflow is cut to what
// it holds on every step, while the lake beside it stays in its stage row.
std::shared_ptr<FQVKSiteNetwork> FilmRunsOffIntoALake(FScopedFolder& folder) {
  FTwoBasinsOptions o;
  o.Crest = 0.0f;
  o.BasinPixels = 2;
  o.FloorB = -30.0f;
  o.StartLevelA = 0.02f;
  o.StartLevelB = -20.0f;
  auto site = LoadFixture(MakeTwoBasins(folder / "lake", o));
  if (site) {
    SetConstantForcing(*site, {2.0e-5f});
    site->DtMin = 120.0f;
    site->DtMax = 120.0f;
  }
  return site;
}

// Wind over a basin, which the flux reads from the forcing table.
std::shared_ptr<FQVKSiteNetwork> WindOverABasin(FScopedFolder& folder) {
  FFlatBasinOptions o;
  o.BlocksX = 8;
  o.BlocksY = 2;
  o.PixelSize = 50.0f;
  o.StartLevel = 2.0f;
  auto site = LoadFixture(MakeFlatBasin(folder / "basin", o));
  if (site) {
    SetConstantForcing(*site, {0.0f, 20.0f, 5.0f});
    site->WindColU = 1;
    site->WindColV = 2;
  }
  return site;
}

// Compartments of one pixel around one of four, which has eight links, and beyond a strip of no
// compartment one that has none, on a slope draining to an open edge: the level passes run
// those of more links than their lanes take, or of none, one at a time.
std::shared_ptr<FQVKSiteNetwork> HubAndLone(FScopedFolder& folder) {
  FRasterSite r;
  r.PixW = 8;
  r.PixH = 6;
  r.PixelSize = 10.0f;
  r.PixNode.assign(static_cast<size_t>(r.PixW * r.PixH), NoNode);
  r.Ground.assign(r.PixNode.size(), 0.0f);
  uint32_t node = 0;
  uint32_t hub = NoNode;
  for (int32_t y = 0; y < r.PixH; ++y) {
    for (int32_t x = 0; x < 6; ++x) {
      const size_t p = static_cast<size_t>(y * r.PixW + x);
      const bool bHub = x >= 2 && x < 4 && y >= 2 && y < 4;
      if (bHub && hub == NoNode) {
        hub = node++;
      }
      r.PixNode[p] = bHub ? hub : node++;
      r.Ground[p] =
          -1.5f + 0.3f * static_cast<float>(x) + 0.1f * static_cast<float>((7 * x + 3 * y) % 4);
    }
  }
  r.PixNode[7] = node++;
  r.NumNodes = static_cast<int32_t>(node);
  r.NodeBC.assign(node, 0u);
  r.NodeBC[0] = 1;
  FFixtureSite fixture = BuildRasterSite(folder / "hub", r);
  fixture.Site.NodeEta0.assign(node, 0.6f);
  std::string error;
  EXPECT_TRUE(fixture.Ok && WriteFixtureSite(fixture, error)) << fixture.Error << error;
  return LoadFixture(fixture);
}

INSTANTIATE_TEST_SUITE_P(Sites, KernelLanesCases,
                         ::testing::Values(FLanesCase{"RainOnSlopes", RainOnSlopes, 6},
                                           FLanesCase{"RainSoaksIn", RainSoaksIn, 6},
                                           FLanesCase{"TideOnABay", TideOnABay, 6},
                                           FLanesCase{"SpillOverAWeir", SpillOverAWeir, 6},
                                           FLanesCase{"ThinSheetDrains", ThinSheetDrains, 6},
                                           FLanesCase{"FilmRunsOffIntoALake", FilmRunsOffIntoALake,
                                                      6},
                                           FLanesCase{"WindOverABasin", WindOverABasin, 4},
                                           FLanesCase{"LocalRainOnSlopes", RainOnSlopes, 6, 3},
                                           FLanesCase{"LocalTideOnABay", TideOnABay, 6, 3},
                                           FLanesCase{"LocalSpillOverAWeir", SpillOverAWeir, 6, 2},
                                           FLanesCase{"LocalThinSheetDrains", ThinSheetDrains, 6,
                                                      2},
                                           FLanesCase{"LocalFilmRunsOffIntoALake",
                                                      FilmRunsOffIntoALake, 6, 2},
                                           FLanesCase{"TideOverStrips", TideOverStrips, 6},
                                           FLanesCase{"TideOverRaisedStrips", TideOverStrips, 6,
                                                      0, RaiseTheStrips},
                                           FLanesCase{"LocalTideOverStrips", TideOverStrips, 6,
                                                      3},
                                           FLanesCase{"LocalHubAndLone", HubAndLone, 6, 3}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace qvk::test
