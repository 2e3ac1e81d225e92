// The body of every frame after the engine's tick: reload, job watchdog, validation countdown,
// rain band, the frame's step count, recording, the solver's steps, the terrain material, the
// clock, the timed flood actions, the gauges, the speed and the end of the run.

#include "Run/QVKSiteActor.h"

#include "Run/QVKHistory.h"
#include "Run/QVKRecordStep.h"

#include "Site/QVKGaugeValues.h"
#include "Site/QVKStormProfiles.h"
#include "Solver/QVKGpuSolver.h"
#include "Solver/QVKSolverKernels.h"

#include "Platform/Compute/QVKRenderThread.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr const char* RunFinishedBanner =
    "Run finished: the whole run is recorded. Click the graph to replay it, R to run it again, N "
    "for a new scenario.";

// The last part of a site folder, the id of its map.
std::string MapIdOf(std::string folder) {
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) {
    folder.pop_back();
  }
  const size_t cut = folder.find_last_of("/\\");
  return cut == std::string::npos ? folder : folder.substr(cut + 1);
}

} // namespace

void AQVKSiteActor::RecordLiveStep() {
  if (!Solver || !Recorder || bSavedRun) {
    return;
  }
  const FQVKRecordMembers members{NextRecordTime,     bEtaSnapshotPending, RecordedGaugeColumns,
                                  RecordedGaugeCount, JobLevelsEveryH,     JobNextLevelsTime};
  std::vector<float> levels;
  float time = 0.0f;
  if (!Solver->TakeEtaSnapshot(levels, time)) {
    if (ShouldRequestSnapshot(bEtaSnapshotPending, ReplayFrame, SimTime, NextRecordTime)) {
      Solver->RequestEtaSnapshot();
      bEtaSnapshotPending = true;
    }
    return;
  }
  RecordSnapshot(time, std::move(levels), *Recorder, TideGauges, UserGauges.Gauges, CreekGauges,
                 members);
}

void AQVKSiteActor::MainLoopTick(float deltaSeconds) {
  const float dt = deltaSeconds;
  const double now = Now();
  // At most one frame of solver work stays in flight, so a frame's length includes the steps it
  // asked for and the adaptive step count sees real frame times.
  qvk::FRenderCommandQueue::Get().BeginFrame();

  UpdateContoursAndRoads();

  if (!Site && !bReloadRequested && !(Services.Maps && Services.Maps->IsMapDownloadBusy())) {
    const std::string version =
        Services.Maps ? Services.Maps->GetInstalledMapVersion(MapIdOf(SiteFolder)) : "";
    if (!version.empty()) {
      // Reopening the level begins play again, which loads the map just installed.
      bReloadRequested = true;
      if (qvk::UWorld* world = GetWorld()) {
        world->RequestReopenLevel();
      }
      return;
    }
  }

  if (!JobPath.empty()) {
    CheckJob();
  }

  if (!Solver) {
    return;
  }
  if (!Solver->IsReady()) {
    const std::string error = Solver->GetInitError();
    if (!error.empty()) {
      // A solver that cannot be made never becomes ready: the run cannot start.
      Solver->Release();
      Solver.reset();
      bRunStarted = false;
      FailRunStart("The run wasn't started: " + error);
    }
    return;
  }
  // Water that is no longer a finite number ends the run (the solver takes no more steps): a
  // job fails with the reason, a window pauses and says why.
  if (const std::string error = Solver->GetRunError(); !error.empty()) {
    const std::string reason = "The run was stopped: " + error;
    if (!JobPath.empty()) {
      WriteJobResult("failed", reason);
      return;
    }
    if (!bPaused) {
      bPaused = true;
      Banner = reason;
      BannerTime = Now();
    }
  }

  if (Scenario.Base == EQVKTideSource::RightNow && bRunStarted && !bSavedRun &&
      bRainGaugesRefreshable && !RainGaugeFetch && now - LastRainGaugeFetchTime > 3600.0) {
    RefreshRainGauges();
  }

  if (ValidationCountdown > 0) {
    --ValidationCountdown;
    return;
  }
  if (ValidationCountdown == 0) {
    ValidationCountdown = -1;
    RunValidation();
    return;
  }

  Solver->SetRainAndInflowScale(RainScale, InflowScale);

  const float viewTime = ReplayFrame == -1 ? SimTime : ReplayTime;
  FQVKVec2f normal{0.574f, -0.819f};
  float offset = 0.0f;
  float weight = 0.0f;
  if (Site && Site->RainCells >= 0.0f) {
    const float hour = (viewTime - ScenarioOffset) / 3600.0f;
    FQVKStormEvent storm;
    if (FindStormAt(Scenario, hour, storm)) {
      const float lead = 0.78f * std::max(storm.RainDurationHours, 1.0f);
      const float front = storm.RainStartHour + lead;
      float speed = 83.333336f / lead;
      weight = 1.0f;
      if (hour > front) {
        speed = std::max(speed, 8.0f);
        weight = std::clamp(1.0f - (hour - front) / 3.0f, 0.0f, 1.0f);
      }
      offset = (hour - front) * 3600.0f * speed;
    }
  }
  if (Site) {
    const float w = static_cast<float>(Site->PixW) * Site->PixelSize;
    const float h = static_cast<float>(Site->PixH) * Site->PixelSize;
    const FQVKVec2f centre{w / 2.0f + normal.X * offset, normal.Y * offset - h / 2.0f};
    Solver->SetRainShape(centre, normal, 45000.0f, weight, 1.0f - 0.5f * weight);
  }

  bool bRainPresent = false;
  if ((bShowRadar || bDrapeRain) && Site && Site->NumForceT >= 1 && Site->NumForce >= 1) {
    const size_t cols = static_cast<size_t>(Site->NumForce);
    for (size_t r = 0; r * cols < Site->Forcing.size(); ++r) {
      if (Site->Forcing[r * cols] > 0.0f) {
        bRainPresent = true;
        break;
      }
    }
  }

  int32_t steps = StepsPerFrame;
  if (bKeepFrameRate && !bPaused) {
    const float target = 1.0f / std::max(TargetFrameRate, 1.0f);
    if (dt > 1.1f * target) {
      StepScale *= std::max(std::min(target / dt, 0.95f), 0.5f);
    } else if (dt < 0.9f * target) {
      StepScale = StepScale * 1.06f + 0.5f;
    }
    StepScale = std::clamp(StepScale, 1.0f, static_cast<float>(std::max(StepsPerFrame, 1)));
    steps = static_cast<int32_t>(std::floor(StepScale + 0.5f));
  }

  RecordLiveStep();
  RecordStep();

  bool bStepping = !bPaused && ReplayFrame < 0;
  if (!bRunStarted && !bFirstStepDone) {
    bFirstStepDone = true;
    bStepping = true;
    steps = 1;
  }
  StepsThisFrame = bStepping ? steps : 0;

  if (dt > 0.0f) {
    SmoothedFps = SmoothedFps > 0.0f ? SmoothedFps + 0.1f * (1.0f / dt - SmoothedFps) : 1.0f / dt;
    FpsWindow += dt;
    if (FpsWindow >= 10.0f) {
      FpsWindow = 0.0f;
    }
  }

  Solver->SetShowFlood(bMiniFlood);
  {
    std::vector<float> stepLengths;
    float clock = 0.0f;
    if (Solver->TakeDtSnapshot(stepLengths, clock)) {
      DescribeLtsStats(stepLengths, clock);
    }
  }
  if (bStepping && NextDtSnapshotTime <= SimTime) {
    Solver->RequestDtSnapshot();
    NextDtSnapshotTime = (std::floor(SimTime / 3600.0f) + 1.0f) * 3600.0f;
  }
  const bool bViews = bShowRadar || bRainPresent;
  Solver->Steps(StepsThisFrame, DepthTexture, bViews ? RadarTexture : nullptr,
                bViews ? RainTexture : nullptr);

  if (TerrainMID) {
    float rainOpacity = 0.0f;
    if (bFloodMaskOnTerrain) {
      rainOpacity = 1.0f;
    } else if (bDrapeRain && bRainPresent) {
      rainOpacity = DrapeOpacity;
    }
    TerrainMID->SetScalarParameterValue("RainOpacity", rainOpacity);
    FQVKLinearColor wind{0.0f, 0.0f, 0.0f, 0.0f};
    if (Site && Site->WindColU > 0) {
      const float u = ForcingAt(Site->WindColU, viewTime);
      const float v = ForcingAt(Site->WindColV, viewTime);
      const float speed = std::sqrt(u * u + v * v);
      float from = std::atan2(-u, -v) * 180.0f / std::numbers::pi_v<float>;
      if (from < 0.0f) {
        from += 360.0f;
      }
      const FQVKVector2D vector = WindVector(speed, from);
      wind.R = static_cast<float>(vector.X);
      wind.G = static_cast<float>(vector.Y);
    }
    TerrainMID->SetVectorParameterValue("Wind", wind);
    TerrainMID->SetScalarParameterValue("WaveSize", WaveSize);
    TerrainMID->SetScalarParameterValue("PhotoBlend", PhotoTexture && bShowPhoto ? 1.0f : 0.0f);
  }
  if (DetailImagery && Services.Imagery) {
    Services.Imagery->SetEnabled(*DetailImagery, bShowPhoto && bDetailImagery);
  }

  if (!JobPath.empty()) {
    // A job waits for its frame's steps, so that its clock, timed actions and records follow
    // the steps alone and a job run twice records the same levels.
    qvk::FlushRenderingCommands();
  }
  const float old = SimTime;
  SimTime = Solver->GetClock();
  bool bActions = true;
  if (SimTime + 1.0f < old) {
    if (bSavedRun) {
      bActions = false;
    } else if (ReplayFrame == -1) {
      StartRunRecord();
      PushCrests();
    }
  }
  if (!Solver) {
    return; // a job whose new record could not be opened has ended
  }

  if (bActions && !bSavedRun && ReplayFrame == -1 && Site) {
    const float warmup = EffectiveWarmupHours(Scenario);
    while (NextTimedAction < static_cast<int32_t>(TimedActions.size()) &&
           (SimTime - warmup * 3600.0f) / 3600.0f >=
               TimedActions[static_cast<size_t>(NextTimedAction)].Hour) {
      const FQVKFloodAction action = TimedActions[static_cast<size_t>(NextTimedAction)];
      ApplyFloodAction(action);
      ++NextTimedAction;
    }
  }

  if (ReplayFrame == -1) {
    FQVKGpuSolver* solver = Solver.get();
    UpdateCreekGauges(CreekGauges, NextCreekSampleTime, old, SimTime,
                      [solver](std::vector<float>& flows) {
                        flows.clear();
                        solver->CopyGaugeFlows(flows);
                        return !flows.empty();
                      });
  }
  UpdateCursorProbe();

  if (dt > 0.0f && SimTime >= old) {
    const float rate = (SimTime - old) / dt;
    SimSpeed = SimSpeed > 0.0f ? SimSpeed + std::min(2.0f * dt, 1.0f) * (rate - SimSpeed) : rate;
  }

  const float end = Site ? Site->TEnd : 0.0f;
  if (ReplayFrame == -1 && SimTime >= end - 1.0f && !bRunEnded) {
    bRunEnded = true;
    if (bLoop) {
      ResetSimulation();
    } else {
      bPaused = true;
      Banner = RunFinishedBanner;
      BannerTime = Now();
    }
  } else if (SimTime < end - 60.0f) {
    bRunEnded = false;
  }
}
