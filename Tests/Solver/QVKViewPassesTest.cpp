// What the user sees and the host learns: gauge flows, the probe, the depth view and its point
// readout on the processor, the radar and rain views, and a stored frame shown in their place.
#include "QVKSolverHarness.h"

#include "Solver/QVKSolverKernels.h"

#include "Platform/Compute/QVKRenderTarget.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qvk::test {
namespace {

std::shared_ptr<FQVKSiteNetwork> TwoBasins(const FScopedFolder& folder, float levelA,
                                           float levelB) {
  FTwoBasinsOptions o;
  o.Crest = 0.0f;
  o.StartLevelA = levelA;
  o.StartLevelB = levelB;
  return LoadFixture(MakeTwoBasins(folder / "site", o));
}

// One gauge with a bad compartment is refused by itself; the others still measure.
TEST(GaugePass, ABadGaugeIsRefusedAlone) {
  FScopedFolder folder("gauges");
  auto site = TwoBasins(folder, 2.0f, 1.0f);
  ASSERT_TRUE(site);
  site->GaugeNodes = {0, 7, 1, -1};
  FSolverHarness run(site);
  EXPECT_EQ(run.Solver.GetRefusedGauges(), (std::vector<int32_t>{1, 3}));
  run.Frame(3);
  run.Frame(0);
  std::vector<float> flows;
  run.Solver.CopyGaugeFlows(flows);
  ASSERT_EQ(flows.size(), 4u);
  // The flow out of the western basin, whichever way the link is numbered.
  const float q = run.Floats(run.State().Q)[0] * (site->LinkA[0] == 0 ? 1.0f : -1.0f);
  EXPECT_NE(q, 0.0f);
  EXPECT_EQ(flows[0], q);
  EXPECT_EQ(flows[1], 0.0f);
  EXPECT_EQ(flows[2], -q);
  EXPECT_EQ(flows[3], 0.0f);
}

TEST(GaugePass, ASectionSumsItsSignedLinks) {
  FScopedFolder folder("section");
  auto site = TwoBasins(folder, 2.0f, 1.0f);
  ASSERT_TRUE(site);
  site->GaugeNodes = {0, 1};
  site->GaugeLinkPtr = {0, 1, 1};
  site->GaugeLinks = {0};
  site->GaugeSigns = {-2.0f};
  FSolverHarness run(site);
  run.Frame(2);
  run.Frame(0);
  std::vector<float> flows;
  run.Solver.CopyGaugeFlows(flows);
  ASSERT_EQ(flows.size(), 2u);
  const float q = run.Floats(run.State().Q)[0];
  EXPECT_EQ(flows[0], -2.0f * q);
  EXPECT_EQ(flows[1], -q);
}

TEST(ProbePass, ReadsBothLevelsAndTheRainOfTheLiveOrShownFrame) {
  FScopedFolder folder("probe");
  auto site = TwoBasins(folder, 2.0f, 1.5f);
  ASSERT_TRUE(site);
  SetConstantForcing(*site, {2.0e-6f}); // 7.2 mm/h
  FSolverHarness run(site);
  run.Solver.SetProbe(true, {1.0f, -1.0f}, 0, 1);
  run.Frame(0);
  run.Frame(0);
  float rain = 0.0f;
  float a = 0.0f;
  float b = 0.0f;
  ASSERT_TRUE(run.Solver.GetProbe(rain, a, b));
  EXPECT_NEAR(rain, 7.2f, 1e-4f);
  EXPECT_EQ(a, 2.0f);
  EXPECT_EQ(b, 1.5f);
  run.Solver.ShowFrame({0.25f, 0.75f}, 100.0f);
  run.Frame(0);
  run.Frame(0);
  ASSERT_TRUE(run.Solver.GetProbe(rain, a, b));
  EXPECT_EQ(a, 0.25f);
  EXPECT_EQ(b, 0.75f);
}

// The depth view and the processor's point readout follow one rule; the cases cover open
// water, dry land, spill levels and both parts of a pixel's ground.
struct FPixelCase {
  const char* Name;
  uint8_t Class; // 255: no class raster
  bool bSub;
  float Level; // of both compartments
  float Spill;
  bool bWet;
};

class DepthRule : public ::testing::TestWithParam<FPixelCase> {};

TEST_P(DepthRule, TheViewAndTheReadoutAgree) {
  const FPixelCase& c = GetParam();
  auto site = MakeCellsSite(2, 10.0f, 0.0f, 10.0f);
  site->NodeEta0 = {c.Level, c.Level};
  site->PixW = 2;
  site->PixH = 1;
  site->PixNode = {0, 1};
  site->PixZ = {1.0f, 1.0f};
  site->PixSpill = {c.Spill, c.Spill};
  if (c.Class != 255) {
    site->PixClass = {c.Class, c.Class};
  }
  if (c.bSub) {
    // Height unit 5 cm; the middle part from -4 to +8 units, the low part from -8 to +2.
    auto word = [](uint8_t b0, int8_t b1, int8_t b2, int8_t b3) {
      return uint32_t(b0) | uint32_t(uint8_t(b1)) << 8 | uint32_t(uint8_t(b2)) << 16 |
             uint32_t(uint8_t(b3)) << 24;
    };
    site->PixNode2 = {1, 0};
    site->PixSubA = {word(5, -4, 2, 8), word(5, -4, 2, 8)};
    site->PixSubB = {word(100, -8, -3, 2), word(100, -8, -3, 2)};
  }
  FSolverHarness run(site);
  const FRenderTargetRef depth = FRenderTarget::Create("depth", ERenderTargetFormat::RG32F, 2, 1);
  run.Solver.Steps(0, depth);
  run.Flush();
  const std::shared_ptr<const FRenderTarget::FImage> image = depth->Front();
  ASSERT_TRUE(image);
  const std::vector<float> eta = run.Floats(run.State().Eta);
  for (uint32_t x = 0; x < 2; ++x) {
    const FQVKPixelWater readout = PixelWaterAt(*site, eta, static_cast<int32_t>(x));
    const qvk::kernel::float2 texel = image->ReadRG(x, 0);
    EXPECT_EQ(texel.x, readout.Depth) << c.Name;
    EXPECT_EQ(texel.y, readout.WetShare) << c.Name;
    EXPECT_EQ(readout.WetShare > 0.0f, c.bWet) << c.Name;
    EXPECT_GE(readout.Depth, 0.0f) << c.Name;
    EXPECT_EQ(readout.Depth > 0.0f, readout.WetShare > 0.0f) << c.Name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DepthRule,
    ::testing::Values(FPixelCase{"OpenWaterBelowItsSpill", 1, false, 1.5f, 3.0f, true},
                      FPixelCase{"ClassZeroIsDry", 0, false, 5.0f, 0.0f, false},
                      FPixelCase{"AboveTheSpill", 255, false, 1.5f, 1.2f, true},
                      FPixelCase{"AtTheSpillIsDry", 255, false, 1.2f, 1.2f, false},
                      FPixelCase{"HillClassFollowsTheGround", 2, false, 2.0f, 1.0f, true},
                      FPixelCase{"SubPixelPartlyWet", 255, true, 1.0f, 0.5f, true},
                      FPixelCase{"SubPixelDeep", 255, true, 3.0f, 0.5f, true},
                      FPixelCase{"SubPixelLowPartBelowSpill", 255, true, 0.95f, 2.0f, true},
                      FPixelCase{"SubPixelDry", 255, true, 0.5f, 0.0f, false},
                      // No depth, no wet share: water exactly at or below the ground shows dry.
                      FPixelCase{"OpenWaterAtItsGroundIsDry", 1, false, 1.0f, 3.0f, false},
                      FPixelCase{"AboveTheSpillBelowTheGroundIsDry", 255, false, 0.8f, 0.5f, false},
                      FPixelCase{"HillClassAtItsGroundIsDry", 2, false, 1.0f, 0.5f, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// The radar and rain views show the rain of the frame's time; a stored frame brings its own.
TEST(RadarPass, DrawsTheRainAtTheShownTime) {
  auto site = MakeCellsSite(1, 10.0f);
  site->PixW = 4;
  site->PixH = 4;
  site->PixelSize = 20.0f;
  site->PixNode.assign(16, 0u);
  site->PixZ.assign(16, 0.0f);
  site->PixSpill.assign(16, 0.0f);
  site->NumForce = 1;
  site->NumForceT = 3;
  site->ForceDt = 3600.0f;
  site->Forcing = {0.0f, 1.0e-5f, 1.0e-5f}; // none at 0 h, 36 mm/h from 1 h
  FSolverHarness run(site);
  const FRenderTargetRef radar = FRenderTarget::Create("radar", ERenderTargetFormat::RGBA16F, 2, 2);
  const FRenderTargetRef rain = FRenderTarget::Create("rain", ERenderTargetFormat::RGBA16F, 2, 2);
  run.Solver.Steps(0, nullptr, radar, rain);
  run.Flush();
  EXPECT_EQ(rain->Front()->ReadRGBA(1, 1).x, 0.0f);
  EXPECT_EQ(radar->Front()->ReadRGBA(1, 1).w, 0.0f);
  run.Solver.ShowFrame({0.0f}, 7200.0f);
  run.Solver.Steps(0, nullptr, radar, rain);
  run.Flush();
  EXPECT_NEAR(rain->Front()->ReadRGBA(1, 1).x, 36.0f, 0.05f);
  EXPECT_GT(radar->Front()->ReadRGBA(1, 1).w, 0.0f);
}

} // namespace
} // namespace qvk::test
