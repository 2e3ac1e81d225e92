// Every pass writes only its own items, so however a pass is shared out over threads not a single
// bit of a run may change: each scheme and each kind of pass, on one thread and on six threads a
// few items at a time.
#include "QVKSolverHarness.h"

#include "Platform/Compute/QVKRenderTarget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qvk::test {
namespace {

// What a run leaves behind, as raw bytes by name.
struct FRunBits {
  // Names and Bytes run side by side in the order of the Add calls: entry b of one belongs to
  // entry b of the other. Bytes are compared instead of floats because == on floats takes 0 and -0
  // as equal and a NaN as unlike itself.
  std::vector<std::string> Names;
  std::vector<std::vector<std::byte>> Bytes;

  void Add(const std::string& name, const std::byte* data, size_t size) {
    // The data is copied, so the bits outlive the run and its buffers.
    Names.push_back(name);
    Bytes.emplace_back(data, data + size);
  }
  template <class T> void Add(const std::string& name, const std::vector<T>& values) {
    Add(name, reinterpret_cast<const std::byte*>(values.data()), values.size() * sizeof(T));
  }
};

// Targets for the picture passes; all three stay null in a case that draws no views.
struct FViews {
  FRenderTargetRef Depth;
  FRenderTargetRef Radar;
  FRenderTargetRef Rain;
};

// One way of running the solver. The names in Moving must be spelled as RunOn adds them, since the
// check for zeros looks only at names it finds there.
struct FThreadCase {
  const char* Name;
  std::function<std::shared_ptr<FQVKSiteNetwork>(FScopedFolder&)> Site;
  // Runs the frames, with the views when the case draws them.
  std::function<void(FSolverHarness&, const FViews&)> Frames;
  // What the case moves: none of these may be all zeros.
  std::vector<std::string> Moving;
  // Tells RunOn to create the targets that Frames receives.
  bool bViews = false;
};

std::shared_ptr<FQVKSiteNetwork> RainyBay(FScopedFolder& folder) {
  FBayOptions o;
  o.BlocksX = 14;
  o.BlocksY = 6;
  o.TideStep = 600.0f;
  auto site = LoadFixture(MakeBay(folder / "bay", o));
  if (site) {
    // Steady rain on top of the tide, so that the soil passes have water to work on.
    SetConstantForcing(*site, {2.0e-5f});
    // A short longest step for the plain case; the local stepping case raises it to 30.
    site->DtMax = 3.0f;
  }
  return site;
}

// A creek valley in a storm that moves and rains in cells, over ground with initial losses,
// paved shares, hill land, storm drains (gravity and pumped) and losing reaches.
std::shared_ptr<FQVKSiteNetwork> StormyCreek(FScopedFolder& folder) {
  FCreekOptions o;
  o.RainMmPerHour = 30.0f;
  auto site = LoadFixture(MakeCreekCulvert(folder / "creek", o));
  if (!site) {
    return site;
  }
  const size_t n = static_cast<size_t>(site->NumNodes);
  site->HillHours = 1.0f;
  site->SoilHours = 2.0f;
  site->RainSweep = 1800.0f;
  site->RainCells = 0.5f;
  site->StormVel = {4.0f, -3.0f};
  site->NodeInitLoss.assign(n, 0.0f);
  site->NodeImpervious.assign(n, 0.0f);
  site->NodeHill.assign(n, 0.0f);
  site->NodeDrainTo.assign(n, -1);
  site->NodeDrainCap.assign(n, 0.0f);
  site->NodeRecharge.assign(n, 0.0f);
  // The repeat lengths 3, 4, 5 and 7 differ, so the compartments get many mixes of loss, paving,
  // hill land and recharge.
  for (size_t i = 0; i < n; ++i) {
    site->NodeInitLoss[i] = 0.002f * static_cast<float>(i % 3);
    site->NodeImpervious[i] = 0.1f * static_cast<float>(i % 4);
    site->NodeHill[i] = i % 5 == 0 ? 1.0f : 0.0f;
    // Every third compartment from 1 on drains to the one before it, with both signs of capacity:
    // compartment 1 gets -0.02 towards 0, and compartment 4 gets 0.05 towards 3.
    if (i % 3 == 1 && i > 0) {
      site->NodeDrainTo[i] = static_cast<int32_t>(i - 1);
      site->NodeDrainCap[i] = i % 2 == 0 ? 0.05f : -0.02f;
    }
    site->NodeRecharge[i] = i % 7 == 0 ? 2.0e-6f : 0.0f;
  }
  // The first gauge moves on to compartment 1 when compartment 0 is a boundary.
  site->GaugeNodes = {site->NodeBC[0] == 0 ? 0 : 1, site->NumNodes / 2, site->NumNodes - 1};
  return site;
}

const FThreadCase ThreadCases[] = {
    {"PlainSteps",
     RainyBay,
     [](FSolverHarness& run, const FViews&) {
       for (int f = 0; f < 6; ++f) {
         run.Frame(40);
       }
     },
     {"Q", "Soil"}},
    {"LocalTimeSteps",
     [](FScopedFolder& folder) {
       // Long enough a longest step for the shallow land to step at higher levels.
       auto site = RainyBay(folder);
       if (site) {
         site->DtMax = 30.0f;
       }
       return site;
     },
     [](FSolverHarness& run, const FViews&) {
       // Set before the first frame, so every step of the case uses local stepping.
       run.Solver.SetSolver(true, 3);
       for (int f = 0; f < 6; ++f) {
         run.Frame(24);
       }
     },
     {"QMean", "NodeLvl"}},
    {"SoilDrainsAndRecharge",
     StormyCreek,
     [](FSolverHarness& run, const FViews&) {
       for (int f = 0; f < 8; ++f) {
         run.Frame(30);
       }
     },
     {"Soil", "HillStore", "DrainOut"}},
    {"ViewsGaugesAndProbe",
     StormyCreek,
     [](FSolverHarness& run, const FViews& views) {
       run.Solver.SetProbe(true, {30.0f, -20.0f}, 3, 4);
       run.Solver.SetRainShape({200.0f, -30.0f}, {0.574f, -0.819f}, 80.0f, 0.7f, 0.6f);
       for (int f = 0; f < 6; ++f) {
         // Frame has no way to pass targets, so the steps are queued on the solver directly and
         // the flush is done here.
         run.Solver.Steps(25, views.Depth, views.Radar, views.Rain);
         run.Flush();
       }
     },
     {"gauge flows", "probe", "depth", "radar", "rain"},
     true},
};

// Runs one case on one device and collects everything it leaves behind. The site is shared by both
// runs of a case, while solver, buffers and targets are made anew, so a difference can only come
// from the device.
FRunBits RunOn(const FThreadCase& c, const std::shared_ptr<FQVKSiteNetwork>& site,
               FComputeDeviceRef device) {
  FViews views;
  if (c.bViews) {
    views.Depth =
        FRenderTarget::Create("depth", ERenderTargetFormat::RG32F,
                              static_cast<uint32_t>(site->PixW), static_cast<uint32_t>(site->PixH));
    views.Radar = FRenderTarget::Create("radar", ERenderTargetFormat::RGBA16F, 9, 5);
    views.Rain = FRenderTarget::Create("rain", ERenderTargetFormat::RGBA16F, 9, 5);
  }
  FSolverHarness run(site, std::move(device), 16);
  c.Frames(run, views);
  run.Frame(0); // the readbacks of the last frame arrive
  FRunBits bits;
  const FQVKGpuSolverState& s = run.State();
  // The names serve as labels in failure messages and as keys for Moving.
  const std::pair<const char*, FComputeBufferRef> buffers[] = {{"V", s.V},
                                                               {"VLow", s.VLow},
                                                               {"Eta", s.Eta},
                                                               {"EtaPeak", s.EtaPeak},
                                                               {"Q", s.Q},
                                                               {"QMean", s.QMean},
                                                               {"Clock", s.Clock},
                                                               {"RunStatus", s.RunStatus},
                                                               {"Record", s.Record},
                                                               {"Soil", s.Soil},
                                                               {"HillStore", s.HillStore},
                                                               {"LossLeft", s.LossLeft},
                                                               {"NodeOpen", s.NodeOpen},
                                                               {"DrainOut", s.DrainOut},
                                                               {"NodeLvl", s.NodeLvl},
                                                               {"LinkLvl", s.LinkLvl},
                                                               {"NodeDtOut", s.NodeDtOut}};
  for (const auto& [name, buffer] : buffers) {
    // A plain run makes none of local stepping's buffers.
    if (buffer) {
      // Raw memory is read without a further wait, which relies on the flush in the frame of 0
      // steps above.
      bits.Add(name, buffer->RawData(), buffer->Bytes());
    }
  }
  std::vector<float> flows;
  run.Solver.CopyGaugeFlows(flows);
  bits.Add("gauge flows", flows);
  // Starts as zeros, so the entry has defined bytes even when the probe is off.
  std::vector<float> probe(3, 0.0f);
  run.Solver.GetProbe(probe[0], probe[1], probe[2]);
  bits.Add("probe", probe);
  for (const FRenderTargetRef& target : {views.Depth, views.Radar, views.Rain}) {
    if (target) {
      bits.Add(target->Name(), target->Front()->Texels);
    }
  }
  return bits;
}

TEST(ThreadCount, ChangesNotOneBitOfAnyPass) {
  for (const FThreadCase& c : ThreadCases) {
    FScopedFolder folder("threads");
    auto site = c.Site(folder);
    ASSERT_TRUE(site) << c.Name;
    // The single thread gives the reference; the other device has six threads and cuts passes into
    // chunks of 3 items.
    const FRunBits one = RunOn(c, site, std::make_shared<FCpuComputeDevice>(1));
    const FRunBits many = RunOn(c, site, MakeSplitDevice(6));
    // Must stop the test on a mismatch, because the loop below uses one index for both runs.
    ASSERT_EQ(one.Names, many.Names) << c.Name;
    for (size_t b = 0; b < one.Bytes.size(); ++b) {
      // Compared inside EXPECT_TRUE so that a failure prints the buffer's name and not its whole
      // contents.
      EXPECT_TRUE(one.Bytes[b] == many.Bytes[b]) << c.Name << ": " << one.Names[b];
      // Guards against a case that proves nothing because its passes never ran. Looking at one run
      // is enough, as the other has just been compared with it.
      if (std::find(c.Moving.begin(), c.Moving.end(), one.Names[b]) != c.Moving.end()) {
        EXPECT_TRUE(std::any_of(one.Bytes[b].begin(), one.Bytes[b].end(),
                                [](std::byte x) { return x != std::byte{0}; }))
            << c.Name << ": " << one.Names[b] << " stayed at zero";
      }
    }
  }
}

} // namespace
} // namespace qvk::test
