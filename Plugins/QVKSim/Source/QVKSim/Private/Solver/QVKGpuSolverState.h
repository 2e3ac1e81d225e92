#pragma once
// The render-side state of the flood solver: every device buffer, the settings of the run, the
// readback objects and the values that the game and render threads exchange. Only the render
// thread touches buffers, readbacks and in-flight flags; the values under Lock, and the atomics,
// are shared.

#include "Solver/QVKFloodKernels.h"
#include "Solver/QVKRunBuffersAhead.h"

#include "Site/QVKSiteNetwork.h"

#include "Platform/Compute/QVKComputeDevice.h"
#include "Platform/Tasks/QVKTasks.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

using FQVKSimParameters = qvk::kernel::FQVKSimParameters;
using FQVKDepthParameters = qvk::kernel::FQVKDepthParameters;
using FQVKGaugeParameters = qvk::kernel::FQVKGaugeParameters;
using FQVKRadarParameters = qvk::kernel::FQVKRadarParameters;
using FQVKSoilParameters = qvk::kernel::FQVKSoilParameters;
using FQVKLtsParameters = qvk::kernel::FQVKLtsParameters;

class FQVKGpuSolverState {
public:
  using FBuffer = qvk::FComputeBufferRef;
  using FReadbackPtr = std::unique_ptr<qvk::FReadback>;
  using float2 = qvk::kernel::float2;

  explicit FQVKGpuSolverState(qvk::FComputeDeviceRef device);
  ~FQVKGpuSolverState();
  FQVKGpuSolverState(const FQVKGpuSolverState&) = delete;
  FQVKGpuSolverState& operator=(const FQVKGpuSolverState&) = delete;

  // 1. Buffers of the network, the run and the map. VLow (beside V), LinkDepth and LinkSection
  // (beside LinkArea), LinkCTop (beside LinkCSum), NodeRow (beside EtaPeak), NodeNet and NodeMark
  // (beside Scale) are the low part of each volume, the mean flow depth of each link and what
  // its last search of its strips found, the height of its highest strip, the stage row each
  // compartment's volume lies in, its net inflow in the step and whether a cut flow makes that
  // sum stale.
  FBuffer NodeLev, NodeVol, NodeArea, NodeBC, NodeLinkPtr, NodeLinks, LinkInvN, LinkA, LinkB,
      LinkPtr, LinkLen, Crest, CrestPrefix, LinkCMin, LinkCSum, LinkCTop, Tide, V, VLow, Eta,
      EtaPeak, NodeRow, Scale, NodeNet, NodeMark, Q, LinkArea, LinkDepth, LinkSection, Clock,
      DtBits, Record, PixNode, PixZ, PixSpill, PixNode2, PixSubA, PixSubB;
  // Each per-link array held once when all its entries are the same: the kernels read entry
  // index & mask (0 for such an array, all ones for any other).
  uint32_t LinkInvNMask = 0xFFFFFFFFu;
  uint32_t CrestMask = 0xFFFFFFFFu;
  uint32_t CrestPrefixMask = 0xFFFFFFFFu;
  uint32_t LinkCSumMask = 0xFFFFFFFFu;
  uint32_t LinkCTopMask = 0xFFFFFFFFu;
  uint32_t HasSub = 0;
  FBuffer PixClass;
  uint32_t HasClass = 0;
  FBuffer GaugeNodes, GaugeQ, GaugeLinkPtr, GaugeLinks, GaugeSigns;
  int32_t NumGauges = 0;
  // Gauges refused for a compartment the site lacks (set by Init, read-only afterwards).
  std::vector<int32_t> RefusedGauges;
  FReadbackPtr GaugeAsync;
  bool bGaugeInFlight = false;

  qvk::FCriticalSection Lock{4000};
  std::vector<float> GaugeFlows;
  bool bProbeOn = false;
  float2 ProbeXY{0.0f, 0.0f};
  uint32_t ProbeNodeA = 0;
  uint32_t ProbeNodeB = 0;
  float ProbeResult[4] = {0.0f, 0.0f, 0.0f, -1.0f};
  bool bProbeValid = false;

  FBuffer ProbeOut;
  FReadbackPtr ProbeAsync;
  bool bProbeInFlight = false;

  FBuffer NodePlan, NodeInflow, Forcing, NodeXY, Oro, NodeRain;

  // Settings: the values that fill the kernel parameters.
  uint32_t HasObsRain = 0;
  uint32_t OroW = 1;
  uint32_t OroH = 1;
  float OroCell = 1e9f;
  uint32_t NumForce = 1;
  uint32_t NumForceT = 2;
  uint32_t WindColU = 0;
  uint32_t WindColV = 0;
  float RainSweep = 0.0f;
  float MapHeight = 1.0f;
  float RainCells = 0.0f;
  float RainHill = 1.0f;
  float PixelSize = 20.0f;
  float2 StormVel{0.0f, 0.0f};
  float2 BandCenter{0.0f, 0.0f};
  float2 BandNormal{0.574f, -0.819f};
  float BandHalfW = 45000.0f;
  float BandOn = 0.0f;
  float CellMix = 1.0f;
  float ForceDt = 3600.0f;
  std::atomic<float> RainScale{1.0f};
  std::atomic<float> InflowScale{1.0f};
  std::atomic<uint32_t> ShowFlood{1};
  int32_t NumNodes = 0;
  int32_t NumLinks = 0;
  int32_t NumLevels = 0;
  int32_t NumTide = 0;
  int32_t NumTideCols = 1;
  int32_t NumRecords = 0;
  int32_t PixW = 0;
  int32_t PixH = 0;
  float SoilQuick = 0.45f;
  float SoilSlow = 0.85f;
  float SoilSlowFlat = -1.0f;
  float SoilHours = 48.0f;
  float HillHours = 0.0f;
  float StripWidth = 2.0f;
  float Manning = 0.035f;
  float Alpha = 0.7f;
  float DtMin = 0.05f;
  float DtMax = 60.0f;
  float TEnd = 44712.0f;
  float RecordEvery = 900.0f;
  float TideDt = 60.0f;
  // No stop: the clock runs to TEnd.
  static constexpr float NoStopTime = std::numeric_limits<float>::max();
  // The time the clock may not pass until the host moves it on ("QVKStop"); the steps that
  // would pass it are cut to land on it.
  float StopTime = NoStopTime;

  FReadbackPtr ClockAsync;
  bool bClockInFlight = false;
  // The run's status words (the kernels' RunStatus) arrive with the clock.
  FBuffer RunStatus;
  FReadbackPtr StatusAsync;
  // Why the run was stopped (under Lock): water that is no longer a finite number. Once set,
  // no more steps run until a reset.
  std::string RunError;
  bool bRunStopped = false;
  // Steps of the run held at the minimum length although the waves needed shorter ones.
  std::atomic<uint32_t> MinSteps{0};
  // Resets asked for by the handle and done here: while one is pending, what arrives belongs to
  // the run it ends.
  std::atomic<uint64_t> ResetsQueued{0};
  std::atomic<uint64_t> ResetsDone{0};

  FReadbackPtr SnapEta, SnapClock;
  bool bEtaRequested = false;
  bool bEtaInFlight = false;
  bool bEtaReady = false;
  std::vector<float> EtaSnapshot;
  float EtaSnapshotClock = 0.0f;

  FBuffer NodeDtOut;
  FReadbackPtr DtNodes, DtClock;
  bool bDtRequested = false;
  bool bDtInFlight = false;
  bool bDtReady = false;
  std::vector<float> DtSnapshot;
  float DtSnapshotClock = 0.0f;

  FBuffer ShowEta, ShowClock;
  bool bShowFrame = false;

  std::atomic<int32_t> bReady{0};
  std::atomic<float> LastClock{0.0f};
  // Wall seconds the frames' step passes took, and the platform time the first of them began
  // (0 before any): where a job's time went, apart from its start-up and its records.
  std::atomic<double> StepSeconds{0.0};
  std::atomic<double> FirstStepAt{0.0};
  // The platform times the upload began and made the solver ready (0 before).
  std::atomic<double> UploadBeganAt{0.0};
  std::atomic<double> UploadReadyAt{0.0};

  bool bUseLts = false;
  int32_t MaxLevel = 4;
  int32_t SubIdx = 0;
  // A local run whose cycle promises less than LtsMinGain times the plain step's pace takes
  // plain steps for the next LtsRestCycles cycles' worth instead (0: local steps always). Each
  // judgement that finds the same again doubles the rest, up to LtsMostRestCycles: a judging
  // cycle is a local one, dearer than the plain steps it stands for.
  float LtsMinGain = 0.0f;
  static constexpr int32_t LtsRestCycles = 32;
  static constexpr int32_t LtsMostRestCycles = 256;
  int32_t LtsRest = LtsRestCycles;
  int32_t LtsPlainSteps = 0; // plain steps still owed
  // The count of wet links is a serial pass over the links: one cycle in LtsJudgeEvery takes it
  // (and the first after plain steps).
  static constexpr int32_t LtsJudgeEvery = 8;
  int32_t LtsCyclesToJudge = 0;
  // Whether the local run's last steps were such plain steps: its gauges then read the flows.
  bool bLtsResting = false;
  // A sub-step at which no more than LtsListShare of the links (or of the compartments) are due
  // passes over the due ones alone, from the cycle's lists by level, on a map of at least
  // LtsListFrom links whose device lets the counts be read (skipping an item costs little, but
  // the passes over the many sub-steps at which few are due add up). The lists give the same
  // results as passes over every item.
  float LtsListShare = 0.25f;
  int32_t LtsListFrom = 16384;
  // The work an item of a pass over a list stands for, for the CPU device to share such passes
  // out: its links and compartments lie scattered, so most of its reads miss the cache (several
  // times an in-order item's cost), and the sub-steps of such passes are many and short, so they
  // are cut finer still (chunks of one group up to about 7,000 items on 14 threads: the threads
  // whose own chunks are done take over the others' in smaller pieces). Sized on the generated
  // bay: counted as plain items, a sub-step of 2 % due ran on three threads; in chunks of two
  // groups the slowest thread took half as long again as the mean.
  static constexpr uint32_t LtsListItemWork = 128;
  // The cycle's compartments, then links, of each level or finer, when its lists are made.
  uint32_t LtsDueCounts[2 * 9] = {};
  bool bLtsListsMade = false;
  // The link blocks' wet links at each level, as last read.
  std::vector<uint32_t> LtsWetBlocks;

  FBuffer NodeLvl, NodeLvlB, LinkLvl, Owed, LinkVol, QMean, Soil, SoilClock, HillStore,
      NodeHill, LossLeft, NodeOpen, NodeDrainCap, NodeDrainTo, DrainInPtr, DrainInSrc, DrainOut;
  // Local stepping: whether a compartment has a link on a coarser level than its own, and each
  // level's step (then the map's rain at its middle) for the sub-step under way.
  FBuffer NodeEdge, LtsStep;
  // Local stepping: each link's squared stable step at a cycle's start (negative where dry).
  FBuffer LinkStable;
  // Local stepping's lists by level and the sort's block counts and totals.
  FBuffer NodeList, LinkList, LtsBlocks, LtsDue;
  // Local stepping's wet links at each level or finer, counted where the run asks what its levels
  // gain.
  FBuffer WetCount;
  // Local stepping: the compartments where levels meet, listed by block of the sort at a
  // cycle's start, and how many each block has.
  FBuffer EdgeList, EdgeCount;
  // Local stepping: the least level of each stretch of the sort's blocks, for its scatter.
  FBuffer StretchLevels;
  // Local stepping's level rule and smoothing: each compartment's floor (its stage table's lowest
  // level), and the other end of each entry of the compartments' link lists.
  FBuffer NodeFloor, NodeLinkOther;

  bool bDrains = false;
  uint32_t DrainGravity = 1;
  FBuffer NodeRecharge;
  bool bRecharge = false;

  // The device the buffers live on and the kernels run on.
  qvk::FComputeDeviceRef Device;
  // How long a blocking read waits for the device before it reports a failure.
  double ReadTimeoutSeconds = 60.0;
  // Raised by every reset: readbacks queued under an older generation are dropped.
  uint64_t ResetGeneration = 0;
  // NodeXY holds a position for every compartment (the rain band and the wind need them).
  bool bHasNodeXY = false;
  // Why the upload could not make the solver ready; empty when it did (under Lock).
  std::string InitError;

  // ----- render-thread bodies -----
  // "QVKInit": every buffer and readback from the site, then ready. The arrays the site never
  // changes once loaded (stage tables, the link and compartment indices, link lengths) are read
  // where the site holds them, which the buffers keep alive.
  void UploadStatic(const std::shared_ptr<const FQVKSiteNetwork>& sitePtr);
  // Buffers of the run's start made ahead (or null): the upload's reset takes those that fit.
  std::shared_ptr<FQVKRunBuffersAhead> BuffersAhead;
  // The run's water from the site's start state (inside a graph's frame).
  bool ResetDynamic(const FQVKSiteNetwork& site, std::string* reason);
  // "QVKReset".
  void ApplyReset(const FQVKSiteNetwork& site);
  void ApplyResetWork(const FQVKSiteNetwork& site);
  // "QVKCrests" and "QVKDrains".
  void ApplyCrests(std::vector<float> crest, std::vector<float> crestPrefix,
                   std::vector<float> linkCMin, std::vector<float> linkCSum);
  void ApplyDrains(std::vector<float> drainCap);
  // "QVKSteps": readbacks in, the frame's steps, snapshots, probe, gauges, views, clock out.
  void RunFrame(int32_t numSteps, const qvk::FRenderTargetRef& depth,
                const qvk::FRenderTargetRef& radar, const qvk::FRenderTargetRef& rain);
  // The model steps of the scheme in force, then the soil passes once. Steps stop at the
  // clock's end (StopTime or TEnd) where the device lets the clock be read between passes.
  // False when the step snapshot was asked for but the plain step that writes it was not run.
  bool AddSteps(qvk::FComputeGraph& graph, int32_t numSteps, bool bTakeDtSnapshot);
  // Local cycles; returns the steps of `numSteps` it leaves to plain steps.
  int32_t AddLtsSteps(qvk::FComputeGraph& graph, int32_t numSteps);
  void AddLtsLists(qvk::FComputeGraph& graph, const FQVKLtsParameters& p, uint64_t blocks);
  // One of a sub-step's passes over its links or compartments, `items` of them.
  void AddLtsDuePass(qvk::FComputeGraph& graph, qvk::EQVKKernel kernel, const FQVKLtsParameters& p,
                     const qvk::FDispatchSize& items, bool bLinks);
  // The wet links at each level or finer (`wet`, LtsCountLevels of them) from the link blocks'
  // counts that LtsWetLinksCS wrote, read between passes; false where they cannot be read.
  bool LtsWetLinks(uint64_t linkBlocks, uint32_t* wet);
  // Makes the local stepping's buffers (all 0) when the run has none yet; false with the reason
  // when they do not fit in memory.
  bool EnsureLtsBuffers(std::string* reason);
  // Whether the clock stands at its end, read between passes; false where it cannot be read.
  bool ClockAtEndNow(const FQVKSimParameters& p) const;
  void AddSoilPasses(qvk::FComputeGraph& graph);
  void PollReadbacks();
  // Takes the status words read back at simulated time `clock`.
  void TakeRunStatus(std::span<const uint32_t> words, float clock);
  void AddProbePass(qvk::FComputeGraph& graph);
  void AddGaugePass(qvk::FComputeGraph& graph);
  void AddDepthPass(qvk::FComputeGraph& graph, const qvk::FRenderTargetRef& depth);
  void AddRadarPass(qvk::FComputeGraph& graph, const qvk::FRenderTargetRef& radar,
                    const qvk::FRenderTargetRef& rain);
  // "QVKShowFrame" and "QVKClearShow".
  void ApplyShowFrame(std::vector<float> levels, float clock);
  void ApplyClearShow();
  // "QVKBatch": one batch of steps and a blocking read of the clock block; false with the reason
  // when either fails.
  bool RunBatchSteps(int32_t stepsPerBatch, float* clockCopy, std::string* error);
  // "QVKReadResults"; false with the reason when a read fails.
  bool ReadResults(float* record, uint64_t recordBytes, float* peak, int32_t numNodes,
                   std::string* error);

  // Parameter blocks, filled from the settings and buffers of the same names.
  FQVKSimParameters FillSimParameters() const;
  FQVKSoilParameters FillSoilParameters() const;
  FQVKLtsParameters FillLtsParameters() const;
  FQVKRadarParameters FillRadarParameters(uint32_t width, uint32_t height) const;

private:
  void SetInitError(const std::string& reason);
};
