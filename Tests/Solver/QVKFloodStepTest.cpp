// The plain flood step on fixture sites: still water, weirs, draining, step lengths, the clock,
// records, open edges and thread-count independence.
#include "QVKSolverHarness.h"

#include "Solver/QVKSolverKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

namespace qvk::test {
namespace {

constexpr float G = 9.81f;

TEST(FloodStep, StillWaterStaysStill) {
  FScopedFolder folder("still");
  FFlatBasinOptions o;
  o.StartLevel = 2.5f;
  auto site = LoadFixture(MakeFlatBasin(folder / "site", o));
  ASSERT_TRUE(site);
  FSolverHarness run(site);
  for (int f = 0; f < 20; ++f) {
    run.Frame(50);
  }
  const std::vector<float> eta = run.Floats(run.State().Eta);
  const std::vector<float> q = run.Floats(run.State().Q);
  for (float e : eta) {
    EXPECT_EQ(e, 2.5f);
  }
  for (float x : q) {
    EXPECT_EQ(x, 0.0f);
  }
  EXPECT_GT(run.ClockSlot(0), 0.0f);
}

TEST(FloodStep, CompartmentsAtTheSameLevelExchangeNothingWhateverTheirCrests) {
  FScopedFolder folder("same-level");
  FTwoBasinsOptions o;
  o.FloorA = 0.0f;
  o.FloorB = -1.0f;
  o.CrestStrips = {0.2f, 0.9f, 1.4f, 0.5f};
  o.StartLevelA = 1.2f;
  o.StartLevelB = 1.2f;
  auto site = LoadFixture(MakeTwoBasins(folder / "site", o));
  ASSERT_TRUE(site);
  FSolverHarness run(site);
  run.Frame(200);
  EXPECT_EQ(run.Floats(run.State().Q)[0], 0.0f);
  EXPECT_EQ(run.Floats(run.State().Eta)[0], 1.2f);
  EXPECT_EQ(run.Floats(run.State().Eta)[1], 1.2f);
}

// Basin a well above a sharp crest, basin b far below it: the flow settles on the weir formula.
struct FWeirCase {
  const char* Name;
  std::vector<float> Strips; // crest of each 2 m strip
  float LevelA;
  float Expected; // 1.7 x 2 m x sum of (level - strip)^1.5 over the strips below the level
};

class WeirCases : public ::testing::TestWithParam<FWeirCase> {};

TEST_P(WeirCases, FlowOverASharpCrestIsTheBroadCrestedWeirFlow) {
  const FWeirCase& c = GetParam();
  FScopedFolder folder("weir");
  FTwoBasinsOptions o;
  o.BasinPixels = 4;
  o.PixelSize = 2.0f;
  o.FloorA = 0.0f;
  o.FloorB = -20.0f;
  o.CrestStrips = c.Strips;
  o.StartLevelA = c.LevelA;
  o.Headroom = 4.0f;
  auto site = LoadFixture(MakeTwoBasins(folder / "site", o));
  ASSERT_TRUE(site);
  // A very large basin a keeps its level while the flow builds up over short steps.
  const size_t rows = static_cast<size_t>(site->NumLevels);
  for (size_t r = 0; r < rows; ++r) {
    site->NodeVol[r] *= 1.0e6f;
    site->NodeArea[r] *= 1.0e6f;
  }
  site->DtMax = 0.05f;
  site->DtMin = 0.05f;
  FSolverHarness run(site);
  run.Frame(400);
  const float q = run.Floats(run.State().Q)[0];
  EXPECT_NEAR(q, c.Expected, 2e-4f * c.Expected) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Crests, WeirCases,
    ::testing::Values(
        FWeirCase{"FlatCrest", {1.0f, 1.0f, 1.0f, 1.0f}, 1.5f, 1.7f * 8.0f * 0.35355339f},
        FWeirCase{
            "OnlyTheLowestStripWet", {1.4f, 1.0f, 1.2f, 2.0f}, 1.1f, 1.7f * 2.0f * 0.031622777f},
        FWeirCase{"SomeStripsWet",
                  {1.4f, 1.0f, 1.2f, 2.0f},
                  1.5f,
                  1.7f * 2.0f * (0.35355339f + 0.16431677f + 0.031622777f)}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(FloodStep, WaterJustAboveTheLowestStripPassesOnlyThroughIt) {
  FScopedFolder folder("lowest-strip");
  FTwoBasinsOptions o;
  o.CrestStrips = {1.4f, 1.0f, 1.2f, 2.0f};
  o.StartLevelA = 1.1f;
  o.FloorB = -5.0f;
  auto site = LoadFixture(MakeTwoBasins(folder / "site", o));
  ASSERT_TRUE(site);
  FSolverHarness run(site);
  run.Frame(1);
  EXPECT_NEAR(run.Floats(run.State().LinkArea)[0], 2.0f * 0.1f, 1e-6f);
  EXPECT_NEAR(run.Floats(run.State().LinkDepth)[0], 0.1f, 1e-6f);
}

// A basin draining over a free weir: A dh/dt = -1.7 W (h - z)^1.5, so
// h(t) - z = ((h0 - z)^-1/2 + 1.7 W t / (2 A))^-2.
TEST(FloodStep, ABasinDrainingOverAWeirFollowsTheWeirCurve) {
  FScopedFolder folder("drain");
  FTwoBasinsOptions o;
  o.BasinPixels = 20;
  o.PixelSize = 10.0f;
  o.FloorA = 0.0f;
  o.FloorB = -10.0f;
  o.Crest = 1.0f;
  o.StartLevelA = 1.5f;
  o.NumLevels = 12;
  auto site = LoadFixture(MakeTwoBasins(folder / "site", o));
  ASSERT_TRUE(site);
  site->DtMax = 0.5f;
  FSolverHarness run(site);
  const double area = 200.0 * 200.0;
  const double width = 200.0;
  for (int frame = 1; frame <= 6; ++frame) {
    run.Frame(400);
    const double t = run.ClockSlot(0);
    const double head = std::pow(std::pow(0.5, -0.5) + 1.7 * width * t / (2.0 * area), -2.0);
    const double level = run.Floats(run.State().Eta)[0];
    EXPECT_NEAR(level - 1.0, head, 0.01 * head + 1e-4) << "t = " << t;
  }
}

struct FStepCase {
  const char* Name;
  float DtMin;
  float DtMax;
  float Depth; // of the water over the basins' floor and the link's flat crest
};

class StepLengthCases : public ::testing::TestWithParam<FStepCase> {};

TEST_P(StepLengthCases, FollowsTheWaveSpeedWithinItsLimits) {
  const FStepCase& c = GetParam();
  FScopedFolder folder("step");
  FTwoBasinsOptions o;
  o.Crest = 0.0f;
  o.StartLevelA = c.Depth;
  o.StartLevelB = c.Depth;
  auto site = LoadFixture(MakeTwoBasins(folder / "site", o));
  ASSERT_TRUE(site);
  site->DtMin = c.DtMin;
  site->DtMax = c.DtMax;
  FSolverHarness run(site);
  run.Frame(1);
  const float len = site->LinkLen[0];
  const float expected = std::clamp(site->Alpha * len / std::sqrt(G * c.Depth), c.DtMin, c.DtMax);
  EXPECT_NEAR(run.ClockSlot(1), expected, 1e-5f * expected) << c.Name;
  EXPECT_EQ(run.State().DtBits->Data<uint32_t>()[0], std::bit_cast<uint32_t>(c.DtMax));
}

INSTANTIATE_TEST_SUITE_P(Limits, StepLengthCases,
                         ::testing::Values(FStepCase{"WaveSpeed", 0.05f, 60.0f, 2.0f},
                                           FStepCase{"NeverShorterThanDtMin", 5.0f, 60.0f, 50.0f},
                                           FStepCase{"NeverLongerThanDtMax", 0.05f, 0.5f, 0.1f}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Dry land takes the longest step, and the clock stops exactly at the end. Once the end is fewer
// than 16 steps away the steps share the time left (111 s in 16 steps of 6.9375 s after 127 of
// 7 s), rather than 15 whole steps and a sliver of 6 s; unless that takes them below DtMin.
struct FEndCase {
  const char* Name;
  float DtMin;
  int32_t WholeSteps;
  int32_t SharedSteps;
  float Shared;
};

TEST(FloodStep, DryLandTakesTheLongestStepAndTheClockStopsExactlyAtTheEnd) {
  for (const FEndCase& c : {FEndCase{"StepsNearTheEndShareTheTimeLeft", 0.05f, 127, 16, 6.9375f},
                            FEndCase{"NeverBelowDtMin", 7.0f, 142, 1, 6.0f}}) {
    auto site = MakeCellsSite(3, 100.0f);
    site->DtMin = c.DtMin;
    site->DtMax = 7.0f;
    site->TEnd = 1000.0f;
    FSolverHarness run(site);
    std::vector<float> steps;
    while (run.ClockSlot(0) < 1000.0f && steps.size() < 200) {
      run.Frame(1);
      steps.push_back(run.ClockSlot(1));
    }
    std::vector<float> expected(static_cast<size_t>(c.WholeSteps), 7.0f);
    expected.insert(expected.end(), static_cast<size_t>(c.SharedSteps), c.Shared);
    EXPECT_EQ(steps, expected) << c.Name;
    run.Frame(3); // at the end no step runs: the clock rests there, its last step kept
    EXPECT_EQ(run.ClockSlot(0), 1000.0f) << c.Name;
    EXPECT_EQ(run.ClockSlot(1), c.Shared) << c.Name;
  }
}

// The clock of 60 simulated hours of 0.1 s steps, against the exact sum of those steps.
TEST(FloodStep, TheClockKeepsTimeOverALongRunOfShortSteps) {
  RegisterSolverKernels();
  FCpuComputeDevice device(1);
  FComputeBufferRef clock = FComputeBuffer::Create("QVK.Clock", EBufferElement::Float, 8);
  FComputeBufferRef bits =
      CreateBufferFilled<uint32_t>("QVK.DtBits", 1, std::bit_cast<uint32_t>(0.1f));
  FComputeBufferRef status = CreateBufferFilled<uint32_t>("QVK.RunStatus", 4, 0u);
  FQVKSimParameters p;
  p.RunStatus = status->Data<uint32_t>();
  p.DtMin = 0.1f;
  p.DtMax = 0.1f;
  p.TEnd = 1.0e9f;
  p.RecordEvery = 0.0f;
  p.Clock = clock->Data<float>();
  p.DtBits = bits->Data<uint32_t>();
  p.Clock[3] = 1.0e30f; // no records
  const int64_t steps = 60LL * 3600 * 10;
  double exact = 0.0;
  for (int64_t s = 0; s < steps; ++s) {
    ASSERT_TRUE(device.Dispatch(EQVKKernel::ClockCS, p, FDispatchSize::ForOnce()));
    exact += static_cast<double>(p.Clock[1]);
  }
  EXPECT_LT(std::fabs(static_cast<double>(p.Clock[0]) - exact), 1.0);
  EXPECT_LT(std::fabs(static_cast<double>(p.Clock[0]) + p.Clock[2] - exact), 1e-3);
}

TEST(FloodStep, LevelRecordsHoldTheLevelsAtTheFirstStepBoundaryOfTheirTime) {
  FScopedFolder folder("records");
  FTwoBasinsOptions o;
  o.Crest = 0.5f;
  o.StartLevelA = 2.0f;
  auto site = LoadFixture(MakeTwoBasins(folder / "site", o));
  ASSERT_TRUE(site);
  site->RecordEvery = 900.0f;
  site->DtMax = 7.0f;
  FSolverHarness run(site, nullptr, 8);
  const int32_t n = site->NumNodes;
  // Block 0: the start levels; block 4: the levels at the first boundary at or after 3600 s.
  std::vector<float> levelsAt3605;
  float clockBefore = 0.0f;
  while (run.ClockSlot(0) < 3600.0f) {
    clockBefore = run.ClockSlot(0);
    run.Frame(1);
  }
  ASSERT_LT(clockBefore, 3600.0f);
  levelsAt3605 = run.Floats(run.State().Eta);
  run.Frame(1);
  const std::vector<float> record = run.Floats(run.State().Record);
  EXPECT_EQ(record[0], 2.0f);
  EXPECT_EQ(record[4 * n + 0], levelsAt3605[0]);
  EXPECT_EQ(record[4 * n + 1], levelsAt3605[1]);
  EXPECT_EQ(run.ClockSlot(4), 5.0f);
  EXPECT_EQ(run.ClockSlot(3), 4500.0f);
}

TEST(FloodStep, AnOpenEdgeFollowsItsTideAndHoldsTheLastRow) {
  FScopedFolder folder("edge");
  FBayOptions o;
  o.TideStep = 600.0f;
  o.TideRows = 4;
  auto site = LoadFixture(MakeBay(folder / "site", o));
  ASSERT_TRUE(site);
  site->DtMax = 5.0f;
  site->TEnd = 1.0e6f;
  FSolverHarness run(site);
  int32_t edge = -1;
  for (int32_t i = 0; i < site->NumNodes; ++i) {
    if (site->NodeBC[static_cast<size_t>(i)] == 1) {
      edge = i;
      break;
    }
  }
  ASSERT_GE(edge, 0);
  const size_t cols = static_cast<size_t>(site->NumTideCols);
  for (int f = 0; f < 5; ++f) {
    run.Frame(97);
    const float t = run.ClockSlot(0);
    const float s = std::min(t / 600.0f, 3.0f);
    const size_t r = std::min<size_t>(static_cast<size_t>(s), 2);
    const float a = site->Tide[r * cols];
    const float b = site->Tide[(r + 1) * cols];
    EXPECT_NEAR(run.Floats(run.State().Eta)[static_cast<size_t>(edge)],
                a + (b - a) * std::min(s - static_cast<float>(r), 1.0f), 1e-5f);
  }
  run.Frame(1000); // well past the table's end
  EXPECT_EQ(run.Floats(run.State().Eta)[static_cast<size_t>(edge)], site->Tide[3 * cols]);
}

TEST(FloodStep, ACompartmentThatWouldGiveMoreThanItHoldsEndsEmptyNotNegative) {
  FScopedFolder folder("empty");
  FTwoBasinsOptions o;
  o.BasinPixels = 2;
  o.FloorA = 0.0f;
  o.FloorB = -30.0f;
  o.Crest = 0.0f;
  o.StartLevelA = 0.02f; // a film of water over a wide, low crest
  auto site = LoadFixture(MakeTwoBasins(folder / "site", o));
  ASSERT_TRUE(site);
  site->DtMin = 30.0f;
  site->DtMax = 30.0f;
  FSolverHarness run(site);
  const double held = run.NodeVolume(0);
  ASSERT_GT(held, 0.0);
  double total = run.InteriorVolume();
  for (int i = 0; i < 20; ++i) {
    run.Frame(1);
    EXPECT_GE(run.NodeVolume(0), 0.0);
    EXPECT_NEAR(run.InteriorVolume(), total, 1e-6 * total);
  }
  EXPECT_LT(run.NodeVolume(0), 1e-6 * held);
}

// Three compartments in a chain, each a film of water over the crest down to the next, the last a
// deep sink: in the first step the first two would both give more than they hold, so the link
// between them has both ends cut. Each link is numbered from either end.
std::shared_ptr<FQVKSiteNetwork> CutChain(bool bFirstFromUpstream, bool bSecondFromUpstream) {
  auto s = MakeCellsSite(3, 4.0f);
  const float floors[3] = {0.0f, -0.5f, -30.0f};
  for (size_t i = 0; i < 3; ++i) {
    s->NodeLev[2 * i] = floors[i];
    s->NodeVol[2 * i + 1] = (s->NodeLev[2 * i + 1] - floors[i]) * 4.0f;
  }
  s->NodeEta0 = {0.02f, -0.46f, -30.0f};
  auto link = [&](uint32_t up, uint32_t down, bool bFromUpstream, float crest) {
    s->LinkA.push_back(bFromUpstream ? up : down);
    s->LinkB.push_back(bFromUpstream ? down : up);
    s->LinkLen.push_back(2.0f);
    s->LinkCMin.push_back(crest);
    s->LinkCSum.push_back(0.0f);
    s->Crest.push_back(0.0f);
    s->CrestPrefix.push_back(0.0f);
    s->LinkPtr.push_back(static_cast<uint32_t>(s->Crest.size()));
  };
  link(0, 1, bFirstFromUpstream, 0.0f);
  link(1, 2, bSecondFromUpstream, -0.5f);
  s->NumLinks = 2;
  s->NodeLinkPtr = {0, 1, 3, 4};
  s->NodeLinks = {0, 0, 1, 1};
  s->DtMin = 30.0f;
  s->DtMax = 30.0f;
  return s;
}

// The share a cut compartment gives is taken once from each of its flows, whichever end of a link
// cuts it, so it gives exactly what it holds.
TEST(FloodStep, CompartmentsCutOnBothEndsOfALinkEachGiveWhatTheyHold) {
  struct FCase {
    const char* Name;
    bool bFirstFromUpstream;
    bool bSecondFromUpstream;
  };
  const std::vector<FCase> cases = {{"BothFromUpstream", true, true},
                                    {"FirstFromDownstream", false, true},
                                    {"SecondFromDownstream", true, false},
                                    {"BothFromDownstream", false, false}};
  for (const FCase& c : cases) {
    FSolverHarness run(CutChain(c.bFirstFromUpstream, c.bSecondFromUpstream));
    const double held[2] = {run.NodeVolume(0), run.NodeVolume(1)};
    ASSERT_GT(held[0], 0.0) << c.Name;
    const double total = run.InteriorVolume();
    run.Frame(1);
    // Both gave more than they hold before the cut.
    const std::vector<float> scale = run.Floats(run.State().Scale);
    EXPECT_LT(scale[0], 1.0f) << c.Name;
    EXPECT_LT(scale[1], 1.0f) << c.Name;
    EXPECT_LT(run.NodeVolume(0), 1e-6 * held[0]) << c.Name;
    EXPECT_GE(run.NodeVolume(1), 0.0) << c.Name;
    EXPECT_NEAR(run.InteriorVolume(), total, 1e-6 * total) << c.Name;
  }
}

// Every pass writes only its own items, so the thread count cannot change a single bit.
TEST(FloodStep, ResultsDoNotDependOnTheNumberOfThreads) {
  FScopedFolder folder("threads");
  FBayOptions o;
  o.BlocksX = 40;
  o.BlocksY = 24;
  o.TideStep = 600.0f;
  auto site = LoadFixture(MakeBay(folder / "site", o));
  ASSERT_TRUE(site);
  SetConstantForcing(*site, {2.0e-5f});
  site->DtMax = 3.0f;
  auto runOn = [&](int32_t threads) {
    FSolverHarness run(site, std::make_shared<FCpuComputeDevice>(threads, 64));
    for (int f = 0; f < 6; ++f) {
      run.Frame(50);
    }
    return std::vector<std::vector<float>>{
        run.Floats(run.State().V), run.Floats(run.State().VLow), run.Floats(run.State().Eta),
        run.Floats(run.State().Q), run.Floats(run.State().Soil), run.Floats(run.State().Clock)};
  };
  const auto one = runOn(1);
  const auto many = runOn(6);
  for (size_t b = 0; b < one.size(); ++b) {
    ASSERT_EQ(one[b].size(), many[b].size());
    for (size_t i = 0; i < one[b].size(); ++i) {
      ASSERT_EQ(std::bit_cast<uint32_t>(one[b][i]), std::bit_cast<uint32_t>(many[b][i]))
          << "buffer " << b << " element " << i;
    }
  }
  EXPECT_GT(one[3].end() -
                std::find_if(one[3].begin(), one[3].end(), [](float q) { return q != 0.0f; }),
            0);
}

TEST(FloodStep, WindPilesWaterAtTheDownwindEnd) {
  FScopedFolder folder("wind");
  FFlatBasinOptions o;
  o.BlocksX = 8;
  o.BlocksY = 1;
  o.BlockPixels = 2;
  o.PixelSize = 50.0f;
  o.StartLevel = 2.0f;
  auto site = LoadFixture(MakeFlatBasin(folder / "site", o));
  ASSERT_TRUE(site);
  SetConstantForcing(*site, {0.0f, 20.0f, 0.0f}); // a 20 m/s wind towards the east
  site->WindColU = 1;
  site->WindColV = 2;
  FSolverHarness run(site);
  const double before = run.InteriorVolume();
  run.Frame(3000);
  const std::vector<float> eta = run.Floats(run.State().Eta);
  EXPECT_GT(eta[7], 2.0f);
  EXPECT_LT(eta[0], 2.0f);
  EXPECT_NEAR(run.InteriorVolume(), before, 1e-6 * before);
}

} // namespace
} // namespace qvk::test
