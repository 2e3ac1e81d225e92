// The order of a frame's passes as the recording device logs them: the steps of either scheme,
// the soil passes once, then probe, gauges and views, for a table of settings.
#include "QVKSolverHarness.h"

#include "Platform/Compute/QVKRecordingDevice.h"
#include "Platform/Compute/QVKRenderTarget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvk::test {
namespace {

using FNames = std::vector<std::string>;

void Append(FNames& to, std::initializer_list<const char*> names) {
  to.insert(to.end(), names.begin(), names.end());
}

// The passes a frame should run, written out from the scheme's rules. A plain step runs the
// step-length pass only when it starts on a record's time (the run's first step, at 0 s, in these
// short frames) or writes the step snapshot (the frame's last step); either scheme runs the link
// scale pass only when some compartment would give more than it holds (none does in these
// frames).
FNames ExpectedFrame(bool bLts, int32_t maxLevel, int32_t steps, bool bDtSnapshot, bool bDrains,
                     bool bRecharge, bool bProbe, bool bGauges, bool bDepth, bool bRadar) {
  FNames n;
  if (steps > 0) {
    if (!bLts) {
      for (int32_t s = 0; s < steps; ++s) {
        Append(n, {"LinkAreaCS"});
        if (s == 0 || (bDtSnapshot && s + 1 == steps)) {
          Append(n, {"NodeDtCS"});
        }
        Append(n, {"ClockCS", "LinkFluxCS", "NodeScaleCS", "NodeUpdateCS"});
      }
    } else {
      const int32_t cycle = 1 << maxLevel;
      const int32_t subSteps = (steps + cycle - 1) / cycle * cycle;
      for (int32_t s = 0; s < subSteps; ++s) {
        const int32_t sub = s % cycle;
        // A cycle's start has an area pass of its own before the clock, and records its levels
        // only when it starts on a record's time (the first, at 0 s); the other sub-steps' flux
        // takes the areas.
        if (sub == 0) {
          Append(n, {"LtsLinkAreaFirstCS"});
        }
        if (s == 0) {
          Append(n, {"LtsRecordCS"});
        }
        Append(n, {"LtsClockCS"});
        if (sub == 0) {
          Append(n, {"LtsNodeLevelCS", "LtsSmoothACS", "LtsSmoothBCS", "LtsNodeFinalCS",
                     "LtsCountCS"});
        }
        // Sites this small keep no lists of due items, so every limiter and update passes over
        // every compartment; the limiter takes the net inflows where levels meet, which a pass
        // of their own would take again only after a cut.
        Append(n, {sub == 0 ? "LtsLinkFluxCS" : "LtsLinkAreaFluxCS", "LtsNodeScaleAllCS",
                   "LtsNodeUpdateCS"});
        if (sub == cycle - 1) {
          Append(n, {"LtsLinkMeanCS"});
        }
      }
    }
    Append(n, {"SoilCS"});
    if (bDrains) {
      Append(n, {"DrainOutCS", "DrainInCS"});
    }
    if (bRecharge) {
      Append(n, {"RechargeCS"});
    }
    Append(n, {"SoilClockCS"});
  }
  if (bProbe) {
    Append(n, {"ProbeCS"});
  }
  if (bGauges) {
    Append(n, {"GaugeCS"});
  }
  if (bDepth) {
    Append(n, {"DepthCS"});
  }
  if (bRadar) {
    Append(n, {"RadarCS"});
  }
  return n;
}

struct FFrameCase {
  const char* Name;
  bool bLts;
  int32_t MaxLevel;
  int32_t Steps;
  bool bDtSnapshot;
  bool bDrains;
  bool bRecharge;
  bool bProbe;
  bool bDepth;
  bool bRadar;
  bool bRain; // a rain target beside the radar target
  // The clock stands at the frame's stop time, so the frame takes no step.
  bool bAtStop = false;
};

class FrameOrder : public ::testing::TestWithParam<FFrameCase> {};

TEST_P(FrameOrder, MatchesTheSchemesRules) {
  const FFrameCase& c = GetParam();
  FScopedFolder folder("order");
  FTwoBasinsOptions o;
  o.Crest = 0.0f;
  o.StartLevelA = 2.0f;
  auto site = LoadFixture(MakeTwoBasins(folder / "site", o));
  ASSERT_TRUE(site);
  site->GaugeNodes = {1};
  if (c.bDrains) {
    site->NodeDrainCap = {1.0e-5f, 0.0f};
    site->NodeDrainTo = {1, -1};
  }
  if (c.bRecharge) {
    site->NodeRecharge = {0.0f, 1.0e-6f};
  }
  auto recorder = std::make_shared<FRecordingComputeDevice>(std::make_shared<FCpuComputeDevice>(2));
  FSolverHarness run(site, recorder);
  run.Solver.SetSolver(c.bLts, c.MaxLevel);
  run.Solver.SetProbe(c.bProbe, {1.0f, -1.0f}, 0, 1);
  if (c.bDtSnapshot) {
    run.Solver.RequestDtSnapshot();
  }
  const FRenderTargetRef depth = c.bDepth
                                     ? FRenderTarget::Create("depth", ERenderTargetFormat::RG32F,
                                                             static_cast<uint32_t>(site->PixW),
                                                             static_cast<uint32_t>(site->PixH))
                                     : nullptr;
  const FRenderTargetRef radar =
      c.bRadar ? FRenderTarget::Create("radar", ERenderTargetFormat::RGBA16F, 2, 1) : nullptr;
  const FRenderTargetRef rain =
      c.bRain ? FRenderTarget::Create("rain", ERenderTargetFormat::RGBA16F, 2, 1) : nullptr;
  if (c.bAtStop) {
    run.Solver.SetStopTime(0.0f);
  }
  run.Flush();
  recorder->Clear();
  run.Solver.Steps(c.Steps, depth, radar, rain);
  run.Flush();
  // A frame at its stop runs neither steps nor soil passes: the soil has no time to take.
  const int32_t steps = c.bAtStop ? 0 : c.Steps;
  EXPECT_EQ(recorder->Names(),
            ExpectedFrame(c.bLts, c.MaxLevel, steps, c.bDtSnapshot, c.bDrains, c.bRecharge,
                          c.bProbe, true, c.bDepth, c.bRadar && c.bRain));
  // Only the last plain NodeDtCS of a frame that takes the step snapshot writes the steps.
  int32_t diag = 0;
  for (const FDispatchRecord& r : recorder->Records()) {
    if (const FQVKSimParameters* p = r.ParamsAs<FQVKSimParameters>()) {
      diag += p->DtDiag != 0 ? 1 : 0;
    }
  }
  EXPECT_EQ(diag, !c.bLts && c.bDtSnapshot && steps > 0 ? 1 : 0);
  EXPECT_EQ(run.State().SubIdx, 0);
  // The frame's readbacks: the snapshot of steps only in a frame that ran steps.
  EXPECT_EQ(run.State().bDtInFlight || run.State().bDtReady, c.bDtSnapshot && steps > 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameOrder,
    ::testing::Values(
        FFrameCase{"PausedDrawsOnly", false, 4, 0, true, false, false, true, true, true, true},
        FFrameCase{"PlainThreeSteps", false, 4, 3, false, false, false, false, false, false, false},
        FFrameCase{"PlainWithStepSnapshot", false, 4, 2, true, true, false, true, true, false,
                   false},
        FFrameCase{"PlainDrainsAndRecharge", false, 4, 1, false, true, true, false, false, true,
                   true},
        FFrameCase{"RadarWithoutRainDrawsNeither", false, 4, 1, false, false, false, false, false,
                   true, false},
        FFrameCase{"LtsLevelZero", true, 0, 3, true, false, false, false, false, false, false},
        FFrameCase{"LtsThreeLevelsTwentySteps", true, 3, 20, false, false, false, true, true, true,
                   true},
        FFrameCase{"LtsOneStepIsAWholeCycle", true, 2, 1, true, true, true, false, false, false,
                   false},
        FFrameCase{"PlainAtItsStopTakesNoSoilPass", false, 4, 3, true, true, true, true, false,
                   false, false, true},
        FFrameCase{"LtsAtItsStopTakesNoSoilPass", true, 2, 4, false, true, true, false, false,
                   false, false, true}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace qvk::test
