#pragma once
// The flood solver's game-thread handle. Every operation that needs the device is queued as a
// named render command that holds its own reference to the render-side state; the handle never
// touches a buffer. Values that flow back (clock, gauge flows, probe, snapshots) arrive
// asynchronously and are read under the state's lock. A handle without a state ignores every
// call.

#include "Solver/QVKGpuSolverState.h"

#include "Site/QVKSiteNetwork.h"

#include "Platform/Compute/QVKRenderTarget.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The gain over plain steps below which a local run takes plain steps for a while. The gain is
// counted in items moved, but a local item costs about twice a plain one (its due masks, the
// scattered items of the small sub-steps, its level passes): on the large site levels that
// promised 1.7-1.9 ran at 0.6-0.85 of plain steps, on the bay 3.8 ran at 1.5.
inline constexpr float LtsPaysFrom = 2.5f;

struct FQVKBatchResult {
  float SimTime = 0.0f;
  int32_t Steps = 0;
  double WallSeconds = 0.0;
  std::vector<float> Record; // NumNodes x NumRecords levels, record-major
  std::vector<float> EtaPeak;
  // The record blocks the run wrote, [RecordBegin, RecordEnd); the others hold zeros.
  int32_t RecordBegin = 0;
  int32_t RecordEnd = 0;
  // Why the run stopped early or its results could not be read; empty when it finished.
  std::string Error;
};

class FQVKGpuSolver {
public:
  FQVKGpuSolver() = default;
  ~FQVKGpuSolver();
  FQVKGpuSolver(const FQVKGpuSolver&) = delete;
  FQVKGpuSolver& operator=(const FQVKGpuSolver&) = delete;

  std::shared_ptr<FQVKGpuSolverState> State;
  std::shared_ptr<const FQVKSiteNetwork> Site;
  // Given to the state the next Init makes.
  std::shared_ptr<FQVKRunBuffersAhead> BuffersAhead;

  // Makes a new state from the site (replacing any earlier one) and queues "QVKInit". The
  // state runs on `device`, or on the process's compute device when none is given.
  void Init(std::shared_ptr<const FQVKSiteNetwork> site, int32_t numRecords,
            qvk::FComputeDeviceRef device = nullptr);
  bool IsReady() const;
  // Why the upload could not make the solver ready; empty while it is or may yet be.
  std::string GetInitError() const;
  // Why the run was stopped: water that stopped being a finite number in a step. The solver
  // takes no more steps until a reset; empty while the run is sound (and while a reset is
  // pending).
  std::string GetRunError() const;
  // Steps of the run so far that were held at the minimum step length although the waves needed
  // shorter ones (as of the last clock read); 0 again after a reset.
  int64_t GetMinSteps() const;
  // Wall seconds the frames' step passes have taken since Init, and the platform time (as
  // qvk::PlatformSeconds) the first of them began; 0 before any.
  double GetStepSeconds() const;
  double GetFirstStepTime() const;
  // The platform times the upload began and made the solver ready; 0 before each.
  double GetUploadBeganTime() const;
  double GetUploadReadyTime() const;
  void Reset();
  void Steps(int32_t numSteps, const qvk::FRenderTargetRef& depth = nullptr,
             const qvk::FRenderTargetRef& radar = nullptr,
             const qvk::FRenderTargetRef& rain = nullptr);
  // The time the clock may not pass until the host has handled what is due then (a record, a
  // timed action, a level file) and moves it on, for the steps queued after it: the step that
  // would pass it lands on it, and the frame's remaining steps wait. Not a finite number: no
  // stop but the run's end. A batch run ignores it.
  void SetStopTime(float seconds);
  // Runs to the end of the run, holding the calling thread.
  FQVKBatchResult RunBatch(int32_t stepsPerBatch);
  void ShowFrame(std::vector<float> levels, float clock);
  void ClearShow();
  void SetCrests(std::vector<float> crest, std::vector<float> crestPrefix,
                 std::vector<float> linkCMin, std::vector<float> linkCSum);
  void SetDrains(std::vector<float> drainCap);
  void SetRainShape(FQVKVec2f bandCenter, FQVKVec2f bandNormal, float halfWidth, float strength,
                    float cellMix);
  // The scheme: local time stepping with cycles of 2^levels base steps, or the plain step. With
  // `minGain` above 0 a local run takes plain steps for a while whenever a cycle's levels promise
  // less than that gain over them (LtsPaysFrom is the program's choice).
  void SetSolver(bool bLts, int32_t levels, float minGain = 0.0f);
  // The buffers of a run's start on `site` made ahead on a thread of their own, for a site large
  // enough that it pays (else null), with a look at its stage tables beside them; handed to the
  // next Init.
  static std::shared_ptr<FQVKRunBuffersAhead>
  MakeRunBuffersAhead(const std::shared_ptr<const FQVKSiteNetwork>& site);
  // Has `ahead` look at the stage tables of `site` (whose counts must fit them) on a thread of its
  // own; an upload of those very tables takes the look's outcome instead of looking again. Only a
  // site's reader writes stage tables.
  static void LookAheadAtStageTables(FQVKRunBuffersAhead& ahead,
                                     std::shared_ptr<const FQVKSiteNetwork> site);
  void UseBuffersAhead(std::shared_ptr<FQVKRunBuffersAhead> buffers) {
    BuffersAhead = std::move(buffers);
  }
  void SetRainAndInflowScale(float rainScale, float inflowScale);
  void SetShowFlood(bool bShow);
  void SetProbe(bool bOn, FQVKVec2f position, uint32_t nodeA, uint32_t nodeB);
  bool GetProbe(float& rainMmPerHour, float& levelA, float& levelB) const;
  void CopyGaugeFlows(std::vector<float>& out) const;
  // Gauges whose compartment the site lacks: refused one by one, they read 0.
  std::vector<int32_t> GetRefusedGauges() const;
  float GetClock() const;
  void RequestEtaSnapshot();
  void RequestDtSnapshot();
  bool TakeEtaSnapshot(std::vector<float>& levels, float& clock);
  bool TakeDtSnapshot(std::vector<float>& steps, float& clock);
  // Detaches the state and queues its release on the render thread.
  void Release();
};
