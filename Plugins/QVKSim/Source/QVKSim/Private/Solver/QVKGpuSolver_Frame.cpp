#include "Solver/QVKGpuSolverState.h"

#include "Solver/QVKSolverKernels.h"

#include "Platform/Core/QVKDateTime.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

namespace {

using qvk::EQVKKernel;
using qvk::EReadbackPoll;
using qvk::FComputeGraph;
using qvk::FDispatchSize;

uint64_t Items(int32_t count) {
  return static_cast<uint64_t>(std::max(count, 0));
}

// What a local cycle gains over plain steps, from its wet links at each level or finer
// (`wet[c]`, c up to maxLevel): plain steps move every wet link at each of the cycle's
// 2^maxLevel base steps, the cycle moves those of level c 2^(maxLevel - c) times, and its level
// passes cost about one plain step more. 0 with no wet link: nothing to gain.
double LtsGain(const uint32_t* wet, int32_t maxLevel) {
  const int32_t top = std::clamp(maxLevel, 0, 8);
  const double all = wet[top];
  double local = all;
  for (int32_t c = 0; c <= top; ++c) {
    const double atLevel = static_cast<double>(wet[c]) - (c > 0 ? wet[c - 1] : 0u);
    local += atLevel * std::ldexp(1.0, top - c);
  }
  return all > 0.0 ? all * std::ldexp(1.0, top) / local : 0.0;
}

// Whether a sub-step at which `due` of `items` links (or compartments) are due passes over the
// cycle's list of them rather than over every one.
bool TakesList(uint32_t due, int32_t items, float share) {
  return due <= share * static_cast<float>(items);
}

// How much of a list (of `items`, `due[c]` of them at level c or finer) the sub-steps' passes
// take: the most due at any sub-step that takes the list. A sub-step's finest due level lies below
// the top one, which only the cycle's start takes, over every item.
uint32_t ListedItems(const uint32_t* due, int32_t top, int32_t items, float share) {
  uint32_t listed = 0;
  for (int32_t c = 0; c < top; ++c) {
    if (TakesList(due[c], items, share)) {
      listed = due[c];
    }
  }
  return listed;
}

float FirstFloat(const qvk::FReadback& readback) {
  float value = 0.0f;
  const std::span<const std::byte> data = readback.Data();
  if (data.size() >= sizeof(float)) {
    std::memcpy(&value, data.data(), sizeof(float));
  }
  return value;
}

std::vector<float> Floats(const qvk::FReadback& readback) {
  const std::span<const std::byte> data = readback.Data();
  std::vector<float> values(data.size() / sizeof(float));
  if (!values.empty()) {
    std::memcpy(values.data(), data.data(), values.size() * sizeof(float));
  }
  return values;
}

// A pair of readbacks that deliver together; either one dropped drops both.
EReadbackPoll PollPair(qvk::FReadback& a, qvk::FReadback& b, uint64_t generation) {
  const EReadbackPoll pa = a.Poll(generation);
  const EReadbackPoll pb = b.Poll(generation);
  if (pa == EReadbackPoll::Dropped || pb == EReadbackPoll::Dropped) {
    a.Release();
    b.Release();
    return EReadbackPoll::Dropped;
  }
  if (pa == EReadbackPoll::Ready && pb == EReadbackPoll::Ready) {
    return EReadbackPoll::Ready;
  }
  return EReadbackPoll::InFlight;
}

} // namespace

void FQVKGpuSolverState::TakeRunStatus(std::span<const uint32_t> words, float clock) {
  if (words.size() < 2 || ResetsQueued.load() != ResetsDone.load()) {
    return;
  }
  MinSteps.store(words[1]);
  if (words[0] != 0xFFFFFFFFu && !bRunStopped) {
    bRunStopped = true;
    qvk::FScopeLock lock(Lock);
    RunError = "The water of compartment " + std::to_string(words[0]) +
               " is no longer a finite number (found by sim t = " +
               std::to_string(static_cast<int64_t>(std::floor(clock))) + " s).";
  }
}

void FQVKGpuSolverState::PollReadbacks() {
  const uint64_t gen = ResetGeneration;
  if (bClockInFlight) {
    const EReadbackPoll p = PollPair(*ClockAsync, *StatusAsync, gen);
    if (p == EReadbackPoll::Ready) {
      const float clock = FirstFloat(*ClockAsync);
      LastClock.store(clock);
      uint32_t words[2] = {0xFFFFFFFFu, 0u};
      StatusAsync->CopyTo(std::span<uint32_t>(words, 2));
      TakeRunStatus(words, clock);
    }
    if (p != EReadbackPoll::InFlight) {
      ClockAsync->Release();
      StatusAsync->Release();
      bClockInFlight = false;
    }
  }
  if (bGaugeInFlight) {
    const EReadbackPoll p = GaugeAsync->Poll(gen);
    if (p == EReadbackPoll::Ready) {
      std::vector<float> flows = Floats(*GaugeAsync);
      flows.resize(static_cast<size_t>(NumGauges), 0.0f);
      qvk::FScopeLock lock(Lock);
      GaugeFlows = std::move(flows);
    }
    if (p != EReadbackPoll::InFlight) {
      GaugeAsync->Release();
      bGaugeInFlight = false;
    }
  }
  if (bProbeInFlight) {
    const EReadbackPoll p = ProbeAsync->Poll(gen);
    if (p == EReadbackPoll::Ready) {
      std::vector<float> values = Floats(*ProbeAsync);
      values.resize(4, 0.0f);
      qvk::FScopeLock lock(Lock);
      std::copy(values.begin(), values.end(), ProbeResult);
      bProbeValid = true;
    }
    if (p != EReadbackPoll::InFlight) {
      ProbeAsync->Release();
      bProbeInFlight = false;
    }
  }
  if (bEtaInFlight) {
    const EReadbackPoll p = PollPair(*SnapEta, *SnapClock, gen);
    if (p == EReadbackPoll::Ready) {
      std::vector<float> levels = SnapEta->TakeFloats();
      levels.resize(static_cast<size_t>(NumNodes), 0.0f);
      const float clock = FirstFloat(*SnapClock);
      qvk::FScopeLock lock(Lock);
      EtaSnapshot = std::move(levels);
      EtaSnapshotClock = clock;
      bEtaReady = true;
    }
    if (p != EReadbackPoll::InFlight) {
      SnapEta->Release();
      SnapClock->Release();
      bEtaInFlight = false;
    }
  }
  if (bDtInFlight) {
    const EReadbackPoll p = PollPair(*DtNodes, *DtClock, gen);
    if (p == EReadbackPoll::Ready) {
      std::vector<float> steps = DtNodes->TakeFloats();
      steps.resize(static_cast<size_t>(NumNodes), 0.0f);
      const float clock = FirstFloat(*DtClock);
      qvk::FScopeLock lock(Lock);
      DtSnapshot = std::move(steps);
      DtSnapshotClock = clock;
      bDtReady = true;
    }
    if (p != EReadbackPoll::InFlight) {
      DtNodes->Release();
      DtClock->Release();
      bDtInFlight = false;
    }
  }
}

void FQVKGpuSolverState::RunFrame(int32_t numSteps, const qvk::FRenderTargetRef& depth,
                                  const qvk::FRenderTargetRef& radar,
                                  const qvk::FRenderTargetRef& rain) {
  if (bReady.load() != 1) {
    return;
  }
  PollReadbacks();
  const uint64_t gen = ResetGeneration;
  const uint64_t levelBytes = Items(NumNodes) * sizeof(float);
  FComputeGraph graph(*Device);
  if (numSteps > 0 && !bRunStopped) {
    bool bTakeDt = false;
    {
      qvk::FScopeLock lock(Lock);
      bTakeDt = bDtRequested && !bDtInFlight && !bDtReady;
      if (bTakeDt) {
        bDtRequested = false;
      }
    }
    const double stepsBegin = qvk::PlatformSeconds();
    const bool bDtWritten = AddSteps(graph, numSteps, bTakeDt);
    if (FirstStepAt.load() == 0.0) {
      FirstStepAt.store(stepsBegin);
    }
    StepSeconds.store(StepSeconds.load() + (qvk::PlatformSeconds() - stepsBegin));
    if (bTakeDt && bDtWritten) {
      graph.AddCopy(*DtNodes, *NodeDtOut, 0, levelBytes, gen);
      graph.AddCopy(*DtClock, *Clock, 0, sizeof(float), gen);
      bDtInFlight = true;
    } else if (bTakeDt) {
      // The frame stopped at the clock's end before its last step: a later frame takes it.
      qvk::FScopeLock lock(Lock);
      bDtRequested = true;
    }
  }
  {
    bool bTakeEta = false;
    {
      qvk::FScopeLock lock(Lock);
      bTakeEta = bEtaRequested && !bEtaInFlight && !bEtaReady;
      if (bTakeEta) {
        bEtaRequested = false;
      }
    }
    if (bTakeEta) {
      graph.AddCopy(*SnapEta, *Eta, 0, levelBytes, gen);
      graph.AddCopy(*SnapClock, *Clock, 0, sizeof(float), gen);
      bEtaInFlight = true;
    }
  }
  bool bProbe = false;
  {
    qvk::FScopeLock lock(Lock);
    bProbe = bProbeOn;
  }
  if (bProbe && !bProbeInFlight) {
    AddProbePass(graph);
  }
  if (NumGauges > 0 && !bGaugeInFlight) {
    AddGaugePass(graph);
  }
  if (depth) {
    AddDepthPass(graph, depth);
  }
  if (radar && rain) {
    AddRadarPass(graph, radar, rain);
  }
  if (!bClockInFlight) {
    graph.AddCopy(*ClockAsync, *Clock, 0, sizeof(float), gen);
    graph.AddCopy(*StatusAsync, *RunStatus, 0, 2 * sizeof(uint32_t), gen);
    bClockInFlight = true;
  }
  graph.Execute();
}

bool FQVKGpuSolverState::ClockAtEndNow(const FQVKSimParameters& p) const {
  float clock[3] = {};
  return Device->ReadBetweenPasses(*Clock, 0, sizeof(clock), clock) && ClockAtEnd(p, clock);
}

// Once the clock stands at its end (the host's stop or TEnd) every further step would take no
// time, so the frame's remaining steps are not issued: the CPU device lets the render thread
// read the clock between two steps. A GPU device would learn the clock by a readback a frame
// later, or size the step passes by an indirect dispatch from the clock; where it issues every
// step, those past the end take no time and change no water, flow or level.
bool FQVKGpuSolverState::AddSteps(FComputeGraph& graph, int32_t numSteps, bool bTakeDtSnapshot) {
  if (numSteps < 1) {
    return false;
  }
  bool bDtWritten = bUseLts;
  if (bUseLts) {
    std::string reason;
    if (!EnsureLtsBuffers(&reason)) {
      qvk::FScopeLock lock(Lock);
      RunError = "The run was stopped: " + reason;
      bRunStopped = true;
      return false;
    }
    // Steps the local cycles leave to plain steps follow.
    numSteps = AddLtsSteps(graph, numSteps);
  }
  if (numSteps > 0) {
    const FQVKSimParameters plain = FillSimParameters();
    FQVKSimParameters diag = plain;
    diag.DtDiag = 1;
    const FDispatchSize links = FDispatchSize::ForItems(Items(NumLinks));
    const FDispatchSize nodes = FDispatchSize::ForItems(Items(NumNodes));
    for (int32_t s = 0; s < numSteps; ++s) {
      if (ClockAtEndNow(plain)) {
        break;
      }
      bool bLast = s + 1 == numSteps;
      graph.AddPass(EQVKKernel::LinkAreaCS, plain, links);
      if (bTakeDtSnapshot && !bLast) {
        // The step that lands on the end is the frame's last: it writes the step snapshot.
        float clock[3] = {};
        uint32_t bits = 0;
        bLast = Device->ReadBetweenPasses(*Clock, 0, sizeof(clock), clock) &&
                Device->ReadBetweenPasses(*DtBits, 0, sizeof(bits), &bits) &&
                PlainStepLandsAtEnd(plain, clock, bits);
      }
      bDtWritten = bDtWritten || (bLast && bTakeDtSnapshot);
      // The step-length pass writes only the levels of a due record and the step snapshot:
      // where the clock can be read between passes and neither is wanted, it is left out.
      float clock[4] = {};
      if ((bLast && bTakeDtSnapshot) ||
          !Device->ReadBetweenPasses(*Clock, 0, sizeof(clock), clock) || RecordDueAt(clock)) {
        graph.AddPass(EQVKKernel::NodeDtCS, bLast && bTakeDtSnapshot ? diag : plain, nodes);
      }
      graph.AddPass(EQVKKernel::ClockCS, plain, FDispatchSize::ForOnce());
      graph.AddPass(EQVKKernel::LinkFluxCS, plain, links);
      graph.AddPass(EQVKKernel::NodeScaleCS, plain, nodes);
      // Where the device lets the status be read, a step that cut no compartment's outflow
      // leaves the link scale pass out: it would change no flow. Its items are compartments.
      uint32_t status[4] = {};
      if (!Device->ReadBetweenPasses(*RunStatus, 0, sizeof(status), status) || status[3] == 0u) {
        graph.AddPass(EQVKKernel::LinkScaleCS, plain, nodes);
      }
      graph.AddPass(EQVKKernel::NodeUpdateCS, plain, nodes);
    }
  }
  AddSoilPasses(graph);
  return bDtWritten;
}

int32_t FQVKGpuSolverState::AddLtsSteps(FComputeGraph& graph, int32_t numSteps) {
  if (numSteps < 1) {
    return 0;
  }
  const int32_t cycle = 1 << std::clamp(MaxLevel, 0, 8);
  // Whole cycles only: the call ends on a cycle boundary.
  const int32_t subSteps = (SubIdx + numSteps + cycle - 1) / cycle * cycle - SubIdx;
  FQVKLtsParameters p = FillLtsParameters();
  const FDispatchSize links = FDispatchSize::ForItems(Items(NumLinks));
  const FDispatchSize nodes = FDispatchSize::ForItems(Items(NumNodes));
  const uint64_t blocks = LtsBlockCount(Items(NumNodes), Items(NumLinks));
  for (int32_t s = 0; s < subSteps; ++s) {
    // Whole cycles only; a cycle ends on the clock's end, so the next one would take no time.
    if (SubIdx == 0 && ClockAtEndNow(p.Sim)) {
      break;
    }
    // Once a cycle finds that its levels gain too little, the calls hand their steps to plain
    // steps until those come to LtsRest cycles' worth; then a local cycle judges the
    // levels afresh.
    if (SubIdx == 0 && LtsPlainSteps > 0) {
      const int32_t rest = subSteps - s;
      LtsPlainSteps = std::max(LtsPlainSteps - rest, 0);
      LtsCyclesToJudge = 0;
      bLtsResting = true;
      return rest;
    }
    bLtsResting = false;
    p.SubIdx = static_cast<uint32_t>(SubIdx);
    // The sub-step's passes over links and over compartments: every item, or the due ones from
    // the cycle's lists (none at all where none is due).
    FQVKLtsParameters linkP = p;
    FQVKLtsParameters nodeP = p;
    FDispatchSize linkItems = links;
    FDispatchSize nodeItems = nodes;
    bool bLinkPasses = true;
    bool bNodePasses = true;
    if (SubIdx != 0 && bLtsListsMade) {
      const int32_t finest = std::countr_zero(static_cast<uint32_t>(SubIdx));
      const uint32_t dueNodes = LtsDueCounts[finest];
      const uint32_t dueLinks = LtsDueCounts[LtsCountLevels + finest];
      if (TakesList(dueLinks, NumLinks, LtsListShare)) {
        linkP.DueLinks = dueLinks;
        linkItems = FDispatchSize::ForItems(dueLinks, LtsListItemWork);
        bLinkPasses = dueLinks > 0;
      }
      if (TakesList(dueNodes, NumNodes, LtsListShare)) {
        nodeP.DueNodes = dueNodes;
        nodeItems = FDispatchSize::ForItems(dueNodes, LtsListItemWork);
        bNodePasses = dueNodes > 0;
      }
    }
    // At a cycle's start every link takes its area and stable step before the clock, and the
    // pass takes the map's step; at the other sub-steps the flux takes the areas.
    if (SubIdx == 0) {
      graph.AddPass(EQVKKernel::LtsLinkAreaFirstCS, p, links);
      // The cycle's starting levels belong to a record once the clock has reached its time:
      // where the clock can be read between passes and none is due, the pass is left out.
      float clock[4] = {};
      if (!Device->ReadBetweenPasses(*Clock, 0, sizeof(clock), clock) || RecordDueAt(clock)) {
        graph.AddPass(EQVKKernel::LtsRecordCS, p, nodes);
      }
    }
    graph.AddPass(EQVKKernel::LtsClockCS, p, FDispatchSize::ForOnce());
    if (SubIdx == 0) {
      graph.AddPass(EQVKKernel::LtsNodeLevelCS, p, nodes);
      graph.AddPass(EQVKKernel::LtsSmoothACS, p, nodes);
      graph.AddPass(EQVKKernel::LtsSmoothBCS, p, nodes);
      graph.AddPass(EQVKKernel::LtsNodeFinalCS, p, nodes);
      // The final levels of links and compartments, counted by level in blocks for the lists.
      graph.AddPass(EQVKKernel::LtsCountCS, p, FDispatchSize::ForItems(blocks, LtsBlockItems));
      AddLtsLists(graph, p, blocks);
      // What the levels gain, where the run asks and the device lets the counts be read.
      if (LtsMinGain > 0.0f && LtsCyclesToJudge > 0) {
        --LtsCyclesToJudge;
      } else if (LtsMinGain > 0.0f) {
        LtsCyclesToJudge = LtsJudgeEvery - 1;
        const uint64_t linkBlocks = LtsLinkBlockCount(Items(NumLinks));
        graph.AddPass(EQVKKernel::LtsWetLinksCS, p,
                      FDispatchSize::ForItems(linkBlocks, LtsBlockItems));
        uint32_t wet[LtsCountLevels] = {};
        if (LtsWetLinks(linkBlocks, wet)) {
          if (LtsGain(wet, MaxLevel) < LtsMinGain) {
            LtsPlainSteps = LtsRest * cycle;
            LtsRest = std::min(2 * LtsRest, LtsMostRestCycles);
          } else {
            LtsRest = LtsRestCycles;
          }
        }
      }
    }
    if (bLinkPasses && SubIdx != 0 && linkP.DueLinks == 0) {
      graph.AddPass(EQVKKernel::LtsLinkAreaFluxCS, linkP, linkItems);
    } else if (bLinkPasses) {
      AddLtsDuePass(graph, EQVKKernel::LtsLinkFluxCS, linkP, linkItems, true);
    }
    if (bNodePasses) {
      // A limiter over every compartment takes blocks, each leaving those where levels meet to
      // its end.
      if (nodeP.DueNodes == 0) {
        graph.AddPass(EQVKKernel::LtsNodeScaleAllCS, nodeP,
                      FDispatchSize::ForItems(LtsNodeBlockCount(Items(NumNodes)), LtsBlockItems));
      } else {
        AddLtsDuePass(graph, EQVKKernel::LtsNodeScaleCS, nodeP, nodeItems, false);
      }
    }
    // As in the plain step: a sub-step that cut no outflow leaves the link scale pass out. An
    // update over every compartment takes the net inflows where levels meet from its limiter,
    // those whose flows were cut from a pass over the compartments where levels meet alone
    // (listed by block at the cycle's start), which such a sub-step leaves out too.
    const bool bEdgePass = bNodePasses && nodeP.DueNodes == 0;
    uint32_t status[4] = {};
    const bool bMayCut =
        (bLinkPasses || bEdgePass) &&
        (!Device->ReadBetweenPasses(*RunStatus, 0, sizeof(status), status) || status[3] == 0u);
    if (bLinkPasses && bMayCut) {
      AddLtsDuePass(graph, EQVKKernel::LtsLinkScaleCS, linkP, linkItems, true);
    }
    if (bNodePasses) {
      if (bEdgePass && bMayCut) {
        graph.AddPass(EQVKKernel::LtsEdgeNetCS, nodeP,
                      FDispatchSize::ForItems(LtsNodeBlockCount(Items(NumNodes)), LtsBlockItems));
      }
      AddLtsDuePass(graph, EQVKKernel::LtsNodeUpdateCS, nodeP, nodeItems, false);
    }
    if (SubIdx == cycle - 1) {
      graph.AddPass(EQVKKernel::LtsLinkMeanCS, p, links);
    }
    SubIdx = (SubIdx + 1) % cycle;
  }
  return 0;
}

// A sub-step's pass over its links (`bLinks`) or compartments: as it is over every item; over the
// due ones, cut into each level's stretch of the list. The items of these passes do not read
// each other's writes, so the cut changes nothing; a device shares each stretch out on its own,
// which keeps each level's items with the same thread at every sub-step that takes them, rather
// than shifting them to another at the sub-steps where a coarser level is due too, so their
// memory stays in that thread's cache.
void FQVKGpuSolverState::AddLtsDuePass(FComputeGraph& graph, EQVKKernel kernel,
                                       const FQVKLtsParameters& p, const FDispatchSize& items,
                                       bool bLinks) {
  const uint32_t due = bLinks ? p.DueLinks : p.DueNodes;
  if (due == 0u) {
    graph.AddPass(kernel, p, items);
    return;
  }
  const uint32_t* counts = LtsDueCounts + (bLinks ? LtsCountLevels : 0);
  FDispatchSize stretches = FDispatchSize::ForItems(due, items.ItemWork);
  for (uint32_t level = 0; level < LtsCountLevels && counts[level] < due; ++level) {
    stretches.CutAt(counts[level]);
  }
  graph.AddPass(kernel, p, stretches);
}

// The cycle's lists by level, on a map large enough for them to pay and a device that lets the
// counts be read; the lists themselves only where some sub-step will use them.
void FQVKGpuSolverState::AddLtsLists(FComputeGraph& graph, const FQVKLtsParameters& p,
                                     uint64_t blocks) {
  bLtsListsMade = false;
  if (NumLinks < LtsListFrom || MaxLevel < 1) {
    return;
  }
  graph.AddPass(EQVKKernel::LtsOffsetsCS, p, FDispatchSize::ForOnce());
  const int32_t top = std::clamp(MaxLevel, 0, 8);
  if (!Device->ReadBetweenPasses(*LtsDue, 0, sizeof(LtsDueCounts), LtsDueCounts) ||
      LtsDueCounts[top] != Items(NumNodes) ||
      LtsDueCounts[LtsCountLevels + top] != Items(NumLinks)) {
    return;
  }
  // The finest sub-steps have the fewest due: if they take every-item passes, all do.
  if (!TakesList(LtsDueCounts[0], NumNodes, LtsListShare) &&
      !TakesList(LtsDueCounts[LtsCountLevels], NumLinks, LtsListShare)) {
    return;
  }
  // Only the heads of the lists that sub-steps take are written.
  FQVKLtsParameters scatter = p;
  scatter.DueNodes = ListedItems(LtsDueCounts, top, NumNodes, LtsListShare);
  scatter.DueLinks = ListedItems(LtsDueCounts + LtsCountLevels, top, NumLinks, LtsListShare);
  graph.AddPass(EQVKKernel::LtsScatterCS, scatter, FDispatchSize::ForItems(blocks, LtsBlockItems));
  bLtsListsMade = true;
}

bool FQVKGpuSolverState::LtsWetLinks(uint64_t linkBlocks, uint32_t* wet) {
  LtsWetBlocks.resize(linkBlocks * LtsCountLevels);
  if (!Device->ReadBetweenPasses(*WetCount, 0, LtsWetBlocks.size() * sizeof(uint32_t),
                                 LtsWetBlocks.data())) {
    return false;
  }
  uint32_t total = 0;
  for (uint32_t c = 0; c < LtsCountLevels; ++c) {
    for (uint64_t b = 0; b < linkBlocks; ++b) {
      total += LtsWetBlocks[b * LtsCountLevels + c];
    }
    wet[c] = total;
  }
  return true;
}

void FQVKGpuSolverState::AddSoilPasses(FComputeGraph& graph) {
  if (!Soil || !SoilClock || !HillStore || !LossLeft || !NodeOpen) {
    return;
  }
  // A frame whose steps did not move the clock (it stood at a stop) leaves every soil pass
  // nothing to do: each returns on an empty interval. Where the device lets both clocks be read,
  // they are left out.
  float clock = 0.0f;
  float soilClock = 0.0f;
  if (Device->ReadBetweenPasses(*Clock, 0, sizeof(clock), &clock) &&
      Device->ReadBetweenPasses(*SoilClock, 0, sizeof(soilClock), &soilClock) &&
      clock == soilClock) {
    return;
  }
  const FQVKSoilParameters p = FillSoilParameters();
  const FDispatchSize nodes = FDispatchSize::ForItems(Items(NumNodes));
  graph.AddPass(EQVKKernel::SoilCS, p, nodes);
  if (bDrains && NodeDrainCap && NodeDrainTo && DrainInPtr && DrainInSrc && DrainOut) {
    graph.AddPass(EQVKKernel::DrainOutCS, p, nodes);
    graph.AddPass(EQVKKernel::DrainInCS, p, nodes);
  }
  if (bRecharge && NodeRecharge) {
    graph.AddPass(EQVKKernel::RechargeCS, p, nodes);
  }
  graph.AddPass(EQVKKernel::SoilClockCS, p, FDispatchSize::ForOnce());
}

void FQVKGpuSolverState::AddProbePass(FComputeGraph& graph) {
  // The pass and its copy wait for a device that has the probe kernel.
  if (!Device->HasKernel(EQVKKernel::ProbeCS)) {
    return;
  }
  FQVKRadarParameters p = FillRadarParameters(1, 1);
  {
    qvk::FScopeLock lock(Lock);
    p.ProbeXY = ProbeXY;
    p.ProbeNodeA = ProbeNodeA;
    p.ProbeNodeB = ProbeNodeB;
  }
  p.ProbeOut = ProbeOut->Data<float>();
  p.ShowFlood = ShowFlood.load();
  graph.AddPass(EQVKKernel::ProbeCS, p, FDispatchSize::ForOnce());
  graph.AddCopy(*ProbeAsync, *ProbeOut, 0, 4 * sizeof(float), ResetGeneration);
  bProbeInFlight = true;
}

void FQVKGpuSolverState::AddGaugePass(FComputeGraph& graph) {
  if (!Device->HasKernel(EQVKKernel::GaugeCS) || (bUseLts && !EnsureLtsBuffers(nullptr))) {
    return;
  }
  FQVKGaugeParameters p;
  p.NumGauges = static_cast<uint32_t>(NumGauges);
  p.GaugeNodes = GaugeNodes->Data<qvk::kernel::uint>();
  p.GaugeLinkPtr = GaugeLinkPtr->Data<qvk::kernel::uint>();
  p.GaugeLinks = GaugeLinks->Data<qvk::kernel::uint>();
  p.GaugeSigns = GaugeSigns->Data<float>();
  p.NodeLinkPtr = NodeLinkPtr->Data<qvk::kernel::uint>();
  p.NodeLinks = NodeLinks->Data<qvk::kernel::uint>();
  p.LinkA = LinkA->Data<qvk::kernel::uint>();
  // With local time stepping the gauges read each link's flow over the last cycle (the flows
  // themselves after plain steps in its place).
  p.Q = (bUseLts && !bLtsResting ? QMean : Q)->Data<float>();
  p.GaugeQ = GaugeQ->Data<float>();
  graph.AddPass(EQVKKernel::GaugeCS, p, FDispatchSize::ForItems(Items(NumGauges)));
  graph.AddCopy(*GaugeAsync, *GaugeQ, 0, Items(NumGauges) * sizeof(float), ResetGeneration);
  bGaugeInFlight = true;
}

void FQVKGpuSolverState::AddDepthPass(FComputeGraph& graph, const qvk::FRenderTargetRef& depth) {
  if (!Device->HasKernel(EQVKKernel::DepthCS)) {
    return;
  }
  FQVKDepthParameters p;
  p.PixW = static_cast<uint32_t>(std::max(PixW, 0));
  p.PixH = static_cast<uint32_t>(std::max(PixH, 0));
  p.PixNode = PixNode->Data<qvk::kernel::uint>();
  p.PixZ = PixZ->Data<float>();
  p.PixSpill = PixSpill->Data<float>();
  p.EtaRead = (bShowFrame && ShowEta ? ShowEta : Eta)->Data<float>();
  p.HasSub = HasSub;
  p.PixNode2 = PixNode2->Data<qvk::kernel::uint>();
  p.PixSubA = PixSubA->Data<qvk::kernel::uint>();
  p.PixSubB = PixSubB->Data<qvk::kernel::uint>();
  p.NodeBC = NodeBC->Data<qvk::kernel::uint>();
  p.HasClass = HasClass;
  p.PixClass = PixClass->Data<qvk::kernel::uint>();
  p.DepthTex = graph.UseRenderTarget(depth);
  graph.AddPass(EQVKKernel::DepthCS, p, FDispatchSize::ForPixels(p.PixW, p.PixH));
}

void FQVKGpuSolverState::AddRadarPass(FComputeGraph& graph, const qvk::FRenderTargetRef& radar,
                                      const qvk::FRenderTargetRef& rain) {
  if (!Device->HasKernel(EQVKKernel::RadarCS)) {
    return;
  }
  FQVKRadarParameters p = FillRadarParameters(radar->Width(), radar->Height());
  p.ShowFlood = ShowFlood.load();
  p.RadarTex = graph.UseRenderTarget(radar);
  p.RainTex = graph.UseRenderTarget(rain);
  graph.AddPass(EQVKKernel::RadarCS, p, FDispatchSize::ForPixels(radar->Width(), radar->Height()));
}

void FQVKGpuSolverState::ApplyShowFrame(std::vector<float> levels, float clock) {
  if (bReady.load() != 1) {
    return;
  }
  const float block[8] = {clock, 0, 0, 0, 0, 0, 0, 0};
  qvk::FComputeBufferRef eta = qvk::CreateBufferFrom<float>("QVK.ShowEta", levels);
  qvk::FComputeBufferRef clk =
      qvk::CreateBufferFrom<float>("QVK.ShowClock", std::span<const float>(block, 8));
  if (eta && clk) {
    ShowEta = std::move(eta);
    ShowClock = std::move(clk);
    bShowFrame = true;
  }
}

void FQVKGpuSolverState::ApplyClearShow() {
  bShowFrame = false;
}
