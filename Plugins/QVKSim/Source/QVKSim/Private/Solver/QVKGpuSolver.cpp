/*
 * Caller's side of the flood solver: checks arguments and passes the work to a shared state object
 * that the render thread runs. Init builds that state from the site and queues its upload; until
 * then, and after Release, the other methods do nothing or return empty values. Most changes
 * travel as render commands and so take effect in call order, each command holding its own
 * reference to the state. Scales and the flood switch are atomics written directly, while the
 * probe, snapshots, gauge flows and error texts are exchanged under the state's lock. Results are
 * polled: a getter returns what the render thread last left.
 */
#include "Solver/QVKGpuSolver.h"

#include "Solver/QVKSolverKernels.h"

#include "Platform/Compute/QVKRenderThread.h"

#include <algorithm>
#include <cmath>
#include <limits>

FQVKGpuSolver::~FQVKGpuSolver() {
  Release();
}

void FQVKGpuSolver::Init(std::shared_ptr<const FQVKSiteNetwork> site, int32_t numRecords,
                         qvk::FComputeDeviceRef device) {
  RegisterSolverKernels();
  Site = std::move(site);
  // Commands still queued for an earlier state hold their own reference to it. With a null site
  // the solver stays without a state.
  State.reset();
  if (!Site) {
    return;
  }
  // The fields below are filled without the lock, because no other thread knows this state until
  // the upload command is queued.
  auto state = std::make_shared<FQVKGpuSolverState>(std::move(device));
  FQVKGpuSolverState& s = *state;
  const FQVKSiteNetwork& n = *Site;
  s.NumNodes = n.NumNodes;
  s.NumLinks = n.NumLinks;
  s.NumLevels = n.NumLevels;
  s.PixW = n.PixW;
  s.PixH = n.PixH;
  s.StripWidth = n.StripWidth;
  s.Manning = n.Manning;
  s.Alpha = n.Alpha;
  s.SoilQuick = n.SoilQuick;
  s.SoilSlow = n.SoilSlow;
  s.SoilSlowFlat = n.SoilSlowFlat;
  s.SoilHours = n.SoilHours;
  s.DtMin = n.DtMin;
  s.DtMax = n.DtMax;
  s.TEnd = n.TEnd;
  s.RecordEvery = n.RecordEvery;
  s.TideDt = n.TideDt;
  s.NumForce = static_cast<uint32_t>(std::max(n.NumForce, 0));
  s.NumForceT = static_cast<uint32_t>(std::max(n.NumForceT, 0));
  s.ForceDt = n.ForceDt;
  s.PixelSize = n.PixelSize;
  s.StormVel = {n.StormVel.X, n.StormVel.Y};

  // At least one column, so the division below cannot be by zero. NumTide counts rows: 12 values
  // in 3 columns make 4.
  s.NumTideCols = n.NumTideCols < 1 ? 1 : n.NumTideCols;
  s.NumTide = static_cast<int32_t>(n.Tide.size() / static_cast<size_t>(s.NumTideCols));
  // The kernels index the records with 32 bits: never more blocks than that reaches.
  const int64_t maxRecords =
      n.NumNodes > 0 ? std::numeric_limits<uint32_t>::max() / n.NumNodes : 1 << 30;
  // With 100000 nodes the 32-bit limit allows 4294967295 / 100000 = 42949 records. The 1 << 30 cap
  // keeps the result within int32_t for very small sites, and at least one record is kept.
  s.NumRecords = static_cast<int32_t>(
      std::min<int64_t>(std::max(numRecords, 1), std::min<int64_t>(maxRecords, 1 << 30)));

  // Optional arrays count only when their length fits the site exactly; otherwise the feature is
  // switched off here, so that no kernel is told to use an array of the wrong length.
  const size_t count = static_cast<size_t>(std::max(n.NumNodes, 0));
  s.HillHours = n.NodeHill.size() == count ? n.HillHours : 0.0f;
  if (n.NodeXY.size() == count) {
    // Both columns must lie in 1..NumForce-1, or both become 0, a value that no accepted column
    // has. With NumForce 3, columns 1 and 2 pass and 3 does not.
    const bool bWind = n.WindColU >= 1 && n.WindColU <= n.NumForce - 1 && n.WindColV >= 1 &&
                       n.WindColV <= n.NumForce - 1;
    s.WindColU = bWind ? static_cast<uint32_t>(n.WindColU) : 0;
    s.WindColV = bWind ? static_cast<uint32_t>(n.WindColV) : 0;
    s.RainSweep = std::max(n.RainSweep, 0.0f);
    s.RainCells = std::clamp(n.RainCells, 0.0f, 1.0f);
  } else {
    s.WindColU = 0;
    s.WindColV = 0;
    s.RainSweep = 0.0f;
    s.RainCells = 0.0f;
  }
  s.MapHeight = std::max(static_cast<float>(n.PixH) * n.PixelSize, 1.0f);
  s.RainHill = std::max(n.RainHill, 1.0f);
  // Without a usable grid the size becomes 1 x 1 rather than 0. The product is taken in size_t so
  // that it cannot overflow int32_t.
  if (n.OroW > 1 && n.OroH > 1 && n.Oro.size() == static_cast<size_t>(n.OroW) * n.OroH) {
    s.OroW = static_cast<uint32_t>(n.OroW);
    s.OroH = static_cast<uint32_t>(n.OroH);
    s.OroCell = n.OroCell;
  } else {
    s.OroW = 1;
    s.OroH = 1;
    s.OroCell = 1e9f;
  }
  const size_t pixels = static_cast<size_t>(std::max(n.PixW, 0)) * std::max(n.PixH, 0);
  // All three arrays are needed together; one of the wrong length turns the whole feature off.
  s.HasSub = n.PixNode2.size() == pixels && n.PixSubA.size() == pixels && n.PixSubB.size() == pixels
                 ? 1u
                 : 0u;
  s.HasClass = n.PixClass.size() == pixels ? 1u : 0u;
  s.HasObsRain = n.NodeRain.size() == count ? 1u : 0u;
  // A gauge on a compartment the site lacks is refused by itself; the others still measure.
  s.NumGauges = static_cast<int32_t>(n.GaugeNodes.size());
  for (size_t g = 0; g < n.GaugeNodes.size(); ++g) {
    // The cast turns a negative node into a huge number (-1 becomes 4294967295), so one comparison
    // catches both ends of the range.
    if (static_cast<uint32_t>(n.GaugeNodes[g]) >= static_cast<uint32_t>(std::max(n.NumNodes, 0))) {
      s.RefusedGauges.push_back(static_cast<int32_t>(g));
    }
  }
  // Refused gauges keep their slot, so an index into the flows is the same as in the site's gauge
  // list.
  s.GaugeFlows.assign(static_cast<size_t>(s.NumGauges), 0.0f);

  s.BuffersAhead = std::move(BuffersAhead);
  State = state;
  // The command holds the state and the site, so both outlive a Release that is called before the
  // upload has run.
  qvk::EnqueueRenderCommand("QVKInit", [state, site = Site] { state->UploadStatic(site); });
}

bool FQVKGpuSolver::IsReady() const {
  return State && State->bReady.load() == 1;
}

std::string FQVKGpuSolver::GetInitError() const {
  if (!State) {
    return {};
  }
  qvk::FScopeLock lock(State->Lock);
  return State->InitError;
}

// From a Reset call until the render thread has caught up, the two counts differ (say 2 queued, 1
// done) and no error is given, so that one from the old run is not taken for one from the new.
std::string FQVKGpuSolver::GetRunError() const {
  if (!State || State->ResetsQueued.load() != State->ResetsDone.load()) {
    return {};
  }
  qvk::FScopeLock lock(State->Lock);
  return State->RunError;
}

int64_t FQVKGpuSolver::GetMinSteps() const {
  return State ? static_cast<int64_t>(State->MinSteps.load()) : 0;
}

double FQVKGpuSolver::GetStepSeconds() const {
  return State ? State->StepSeconds.load() : 0.0;
}

double FQVKGpuSolver::GetFirstStepTime() const {
  return State ? State->FirstStepAt.load() : 0.0;
}

double FQVKGpuSolver::GetUploadBeganTime() const {
  return State ? State->UploadBeganAt.load() : 0.0;
}

double FQVKGpuSolver::GetUploadReadyTime() const {
  return State ? State->UploadReadyAt.load() : 0.0;
}

void FQVKGpuSolver::Reset() {
  if (!State || !Site) {
    return;
  }
  // Counted before the command is queued, so GetRunError goes quiet at once and not when the
  // render thread gets there.
  State->ResetsQueued.fetch_add(1);
  qvk::EnqueueRenderCommand("QVKReset", [state = State, site = Site] { state->ApplyReset(*site); });
}

// Returns before the steps are done; the command keeps its own references to the three targets.
void FQVKGpuSolver::Steps(int32_t numSteps, const qvk::FRenderTargetRef& depth,
                          const qvk::FRenderTargetRef& radar, const qvk::FRenderTargetRef& rain) {
  if (!State) {
    return;
  }
  qvk::EnqueueRenderCommand("QVKSteps", [state = State, numSteps, depth, radar, rain] {
    state->RunFrame(numSteps, depth, radar, rain);
  });
}

void FQVKGpuSolver::SetStopTime(float seconds) {
  if (!State) {
    return;
  }
  // NaN or infinity means no stop time. The value is set on the render thread, so Steps calls
  // queued earlier still run with the former one.
  const float stop = std::isfinite(seconds) ? seconds : FQVKGpuSolverState::NoStopTime;
  qvk::EnqueueRenderCommand("QVKStop", [state = State, stop] { state->StopTime = stop; });
}

void FQVKGpuSolver::ShowFrame(std::vector<float> levels, float clock) {
  // Exactly one level per node is required; a frame of another size is dropped without a message
  // and the display stays as it was.
  if (!State || levels.size() != static_cast<size_t>(std::max(State->NumNodes, 0))) {
    return;
  }
  qvk::EnqueueRenderCommand("QVKShowFrame",
                            [state = State, levels = std::move(levels), clock]() mutable {
                              state->ApplyShowFrame(std::move(levels), clock);
                            });
}

void FQVKGpuSolver::ClearShow() {
  if (!State) {
    return;
  }
  qvk::EnqueueRenderCommand("QVKClearShow", [state = State] { state->ApplyClearShow(); });
}

void FQVKGpuSolver::SetCrests(std::vector<float> crest, std::vector<float> crestPrefix,
                              std::vector<float> linkCMin, std::vector<float> linkCSum) {
  if (!State) {
    return;
  }
  const auto links = static_cast<size_t>(std::max(State->NumLinks, 0));
  // Checked as a set: one wrong length drops all four arrays, so new link values are never
  // combined with old crests. The length of crest itself is compared only with its prefix array.
  if (linkCMin.size() != links || linkCSum.size() != links || crestPrefix.size() != crest.size()) {
    return;
  }
  qvk::EnqueueRenderCommand(
      "QVKCrests", [state = State, crest = std::move(crest), prefix = std::move(crestPrefix),
                    cmin = std::move(linkCMin), csum = std::move(linkCSum)]() mutable {
        state->ApplyCrests(std::move(crest), std::move(prefix), std::move(cmin), std::move(csum));
      });
}

void FQVKGpuSolver::SetDrains(std::vector<float> drainCap) {
  // One capacity per node, or the call is ignored and the former drains stay.
  if (!State || drainCap.size() != static_cast<size_t>(std::max(State->NumNodes, 0))) {
    return;
  }
  qvk::EnqueueRenderCommand("QVKDrains", [state = State, cap = std::move(drainCap)]() mutable {
    state->ApplyDrains(std::move(cap));
  });
}

void FQVKGpuSolver::SetRainShape(FQVKVec2f bandCenter, FQVKVec2f bandNormal, float halfWidth,
                                 float strength, float cellMix) {
  if (!State) {
    return;
  }
  // One command sets all five values, so no frame runs with half of a new band.
  qvk::EnqueueRenderCommand("QVKRainShape",
                            [state = State, bandCenter, bandNormal, halfWidth, strength, cellMix] {
                              state->BandCenter = {bandCenter.X, bandCenter.Y};
                              state->BandNormal = {bandNormal.X, bandNormal.Y};
                              state->BandHalfW = halfWidth;
                              state->BandOn = strength;
                              state->CellMix = cellMix;
                            });
}

void FQVKGpuSolver::SetSolver(bool bLts, int32_t levels, float minGain) {
  if (!State) {
    return;
  }
  // Levels are held to 0..8, so 12 becomes 8; a negative or non-finite gain becomes 0.
  const int32_t maxLevel = std::clamp(levels, 0, 8);
  const float gain = std::isfinite(minGain) ? std::max(minGain, 0.0f) : 0.0f;
  qvk::EnqueueRenderCommand("QVKSetSolver", [state = State, bLts, maxLevel, gain] {
    state->bUseLts = bLts;
    state->MaxLevel = maxLevel;
    // Each call restarts the counters, even with unchanged settings, so that counts from the
    // former settings do not carry over.
    state->SubIdx = 0;
    state->LtsMinGain = gain;
    state->LtsPlainSteps = 0;
    state->LtsCyclesToJudge = 0;
    state->LtsRest = FQVKGpuSolverState::LtsRestCycles;
    state->bLtsResting = false;
  });
}

void FQVKGpuSolver::SetRainAndInflowScale(float rainScale, float inflowScale) {
  if (!State) {
    return;
  }
  // Stored at once rather than queued, so a new scale can reach steps that were queued earlier but
  // have not run yet.
  State->RainScale.store(rainScale);
  State->InflowScale.store(inflowScale);
}

void FQVKGpuSolver::SetShowFlood(bool bShow) {
  if (State) {
    State->ShowFlood.store(bShow ? 1u : 0u);
  }
}

void FQVKGpuSolver::SetProbe(bool bOn, FQVKVec2f position, uint32_t nodeA, uint32_t nodeB) {
  if (!State) {
    return;
  }
  FQVKGpuSolverState& s = *State;
  qvk::FScopeLock lock(s.Lock);
  const auto count = static_cast<uint32_t>(std::max(s.NumNodes, 0));
  // A node outside the site switches the probe off instead of being clamped to another
  // compartment.
  if (nodeA >= count || nodeB >= count) {
    bOn = false;
  }
  // Levels measured for another pair of nodes must not pass for the new pair's. A change of
  // position alone keeps the last result valid.
  if (nodeA != s.ProbeNodeA || nodeB != s.ProbeNodeB) {
    s.bProbeValid = false;
  }
  s.bProbeOn = bOn;
  s.ProbeXY = {position.X, position.Y};
  s.ProbeNodeA = nodeA;
  s.ProbeNodeB = nodeB;
}

bool FQVKGpuSolver::GetProbe(float& rainMmPerHour, float& levelA, float& levelB) const {
  if (!State) {
    return false;
  }
  // The three values are copied under one lock, so they belong to the same measurement. They are
  // written even when false is returned, so the caller must check the result.
  qvk::FScopeLock lock(State->Lock);
  rainMmPerHour = State->ProbeResult[0];
  levelA = State->ProbeResult[1];
  levelB = State->ProbeResult[2];
  return State->bProbeOn && State->bProbeValid;
}

void FQVKGpuSolver::CopyGaugeFlows(std::vector<float>& out) const {
  out.clear();
  if (!State) {
    return;
  }
  qvk::FScopeLock lock(State->Lock);
  out = State->GaugeFlows;
}

std::vector<int32_t> FQVKGpuSolver::GetRefusedGauges() const {
  return State ? State->RefusedGauges : std::vector<int32_t>{};
}

float FQVKGpuSolver::GetClock() const {
  return State ? State->LastClock.load() : 0.0f;
}

// Only raises a flag; the levels are fetched later with TakeEtaSnapshot, and asking again before
// that adds no second snapshot.
void FQVKGpuSolver::RequestEtaSnapshot() {
  if (State) {
    qvk::FScopeLock lock(State->Lock);
    State->bEtaRequested = true;
  }
}

void FQVKGpuSolver::RequestDtSnapshot() {
  if (State) {
    qvk::FScopeLock lock(State->Lock);
    State->bDtRequested = true;
  }
}

bool FQVKGpuSolver::TakeEtaSnapshot(std::vector<float>& levels, float& clock) {
  if (!State) {
    return false;
  }
  qvk::FScopeLock lock(State->Lock);
  if (!State->bEtaReady) {
    return false;
  }
  // Moved out, so each snapshot is handed over once. The clear gives the moved-from vector a
  // definite empty state, and the next call returns false until another snapshot is ready.
  levels = std::move(State->EtaSnapshot);
  State->EtaSnapshot.clear();
  clock = State->EtaSnapshotClock;
  State->bEtaReady = false;
  return true;
}

// Works like TakeEtaSnapshot, with its own flags and buffer, so the two kinds can be requested and
// taken independently.
bool FQVKGpuSolver::TakeDtSnapshot(std::vector<float>& steps, float& clock) {
  if (!State) {
    return false;
  }
  qvk::FScopeLock lock(State->Lock);
  if (!State->bDtReady) {
    return false;
  }
  steps = std::move(State->DtSnapshot);
  State->DtSnapshot.clear();
  clock = State->DtSnapshotClock;
  State->bDtReady = false;
  return true;
}

// Can be called again: the second call finds no state and just drops the site, as happens when the
// destructor follows an explicit Release.
void FQVKGpuSolver::Release() {
  if (!State) {
    Site.reset();
    return;
  }
  std::shared_ptr<FQVKGpuSolverState> state = std::move(State);
  State.reset();
  Site.reset();
  // The state goes on the render thread, after every command queued before.
  qvk::EnqueueRenderCommand("QVKRelease", [state = std::move(state)]() mutable { state.reset(); });
}
