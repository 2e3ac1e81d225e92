// The body of every frame after the engine's tick, as one sequence of steps: reload, job
// watch, validation countdown, rain band, the frame's steps, recording, the solver's steps, the
// terrain material, the clock, the timed flood actions, the gauges, the speed and the end of the
// run.

#include "Run/QVKSiteActor.h"

#include "Run/QVKHistory.h"
#include "Run/QVKRainBand.h"
#include "Run/QVKRecordStep.h"

#include "Site/QVKGaugeValues.h"
#include "Site/QVKStormProfiles.h"
#include "Solver/QVKGpuSolver.h"
#include "Solver/QVKSolverKernels.h"
#include "Web/QVKRightNowFetch.h"

#include "Platform/Compute/QVKRenderThread.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr const char* RunFinishedBanner =
    "Run finished: the whole run is recorded. Click the graph to replay it, R to run it again, N "
    "for a new scenario.";

// A job's level files need a run folder to go into; without one none is ever due.
double LevelFilesEveryH(const AQVKSiteActor& actor) {
  return !actor.Record.GetFolder().empty() ? actor.Job.GetLevelsEveryH() : 0.0;
}

// The time the solver's clock may run to before the host has something to do: the next record
// (or level file), the next timed action and the end of the run. Only marks this actor handles
// once the clock stands on them count, so the clock never waits for nothing.
float NextStopTime(const AQVKSiteActor& actor) {
  float stop = actor.Site ? actor.Site->TEnd : std::numeric_limits<float>::infinity();
  const auto earlier = [&stop](float t) {
    if (t < stop) {
      stop = t;
    }
  };
  if (actor.Record.GetRecorder() && !actor.Replay.IsSavedRun()) {
    earlier(NextSnapshotTime(actor.Record.GetNextRecordTime(), LevelFilesEveryH(actor),
                             actor.Job.GetNextLevelsTime()));
  }
  if (!actor.Replay.IsSavedRun() && actor.Replay.GetFrame() == -1 && actor.Site &&
      actor.NextTimedAction < static_cast<int32_t>(actor.TimedActions.size())) {
    earlier(FloodActionClockTime(actor.TimedActions[static_cast<size_t>(actor.NextTimedAction)],
                                 EffectiveWarmupHours(actor.Scenario)));
  }
  return stop;
}

// The last part of a site folder, the id of its map.
std::string MapIdOf(std::string folder) {
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) {
    folder.pop_back();
  }
  const size_t cut = folder.find_last_of("/\\");
  return cut == std::string::npos ? folder : folder.substr(cut + 1);
}

// A live run of Right Now data refreshes its rain gauges this often (wall seconds).
constexpr double RainGaugeRefreshSeconds = 3600.0;
constexpr double TideRefetchSeconds = 900.0;
// The solver's time-step statistics are asked for once every simulated hour.
constexpr float DtSnapshotEverySeconds = 3600.0f;
// The run counts as ended within a second of its end, and as going again once its clock is a
// minute before the end (a reset or a replay from the start).
constexpr float RunEndSlackSeconds = 1.0f;
constexpr float RunEndRearmSeconds = 60.0f;
// The shown simulation speed follows the measured rate with this weight per wall second (at most
// the whole rate in one frame).
constexpr float SimSpeedFollowPerSecond = 2.0f;
// A clock more than this far behind the last frame's was reset.
constexpr float ClockJumpBackSeconds = 1.0f;

// A site that was missing when play began but is installed now: the level is reopened, which
// loads it. True when the frame ends here.
bool ReopenForInstalledMap(AQVKSiteActor& actor) {
  const FQVKServices& services = actor.Services;
  if (actor.Site || actor.bReloadRequested ||
      (services.Maps && services.Maps->IsMapDownloadBusy())) {
    return false;
  }
  const std::string version =
      services.Maps ? services.Maps->GetInstalledMapVersion(MapIdOf(actor.SiteFolder)) : "";
  if (version.empty()) {
    return false;
  }
  // Reopening the level begins play again, which loads the map just installed.
  actor.bReloadRequested = true;
  if (qvk::UWorld* world = actor.GetWorld()) {
    world->RequestReopenLevel();
  }
  return true;
}

// True when the solver is there and ready to step; a solver that cannot be made fails the run.
bool SolverReady(AQVKSiteActor& actor) {
  if (!actor.Solver) {
    return false;
  }
  if (actor.Solver->IsReady()) {
    return true;
  }
  const std::string error = actor.Solver->GetInitError();
  if (!error.empty()) {
    // A solver that cannot be made never becomes ready: the run cannot start.
    actor.Solver->Release();
    actor.Solver.reset();
    actor.bRunStarted = false;
    actor.FailRunStart("The run wasn't started: " + error);
  }
  return false;
}

// Water that is no longer a finite number ends the run (the solver takes no more steps): a job
// fails with the reason, a window pauses and says why.
void StopOnRunError(AQVKSiteActor& actor) {
  const std::string error = actor.Solver->GetRunError();
  if (error.empty()) {
    return;
  }
  const std::string reason = "The run was stopped: " + error;
  if (actor.Job.IsActive()) {
    actor.WriteJobResult("failed", reason);
    return;
  }
  if (!actor.bPaused) {
    actor.bPaused = true;
    actor.Banner = reason;
    actor.BannerTime = actor.Now();
  }
}

void RefreshRainGaugesWhenDue(AQVKSiteActor& actor, double now) {
  if (actor.Scenario.Base == EQVKTideSource::RightNow && actor.bRunStarted &&
      !actor.Replay.IsSavedRun() && actor.bRainGaugesRefreshable && !actor.RainGaugeFetch &&
      now - actor.LastRainGaugeFetchTime > RainGaugeRefreshSeconds) {
    actor.RefreshRainGauges();
  }
}

void RefetchTideWhenDue(AQVKSiteActor& actor, double now) {
  if (actor.Scenario.Base == EQVKTideSource::RightNow && actor.bRunStarted &&
      !actor.Replay.IsSavedRun() && !actor.TideGauges.empty() && !actor.TideRefetch &&
      now - actor.LastTideRefetchTime > TideRefetchSeconds) {
    actor.RefetchTide();
  }
}

// The frames before a validation run count down; the last one validates. True when the frame
// ends here.
bool CountDownValidation(AQVKSiteActor& actor) {
  if (actor.ValidationCountdown > 0) {
    --actor.ValidationCountdown;
    return true;
  }
  if (actor.ValidationCountdown == 0) {
    actor.ValidationCountdown = -1;
    actor.RunValidation();
    return true;
  }
  return false;
}

void ShapeRain(AQVKSiteActor& actor, float viewTime) {
  if (!actor.Site) {
    return;
  }
  const FQVKSiteNetwork& site = *actor.Site;
  const FQVKRainBand band =
      RainBandAt(actor.Scenario, actor.ScenarioOffset, viewTime, site.RainCells >= 0.0f,
                 static_cast<float>(site.PixW) * site.PixelSize,
                 static_cast<float>(site.PixH) * site.PixelSize);
  actor.Solver->SetRainShape(band.Centre, band.Normal, band.HalfWidth, band.Weight, band.CellMix);
}

// Whether the site's forcing has any rain at all, which the rain views and the drape need.
bool IsRainPresent(const AQVKSiteActor& actor) {
  const FQVKSiteNetwork* site = actor.Site.get();
  if (!(actor.bShowRadar || actor.bDrapeRain) || !site || site->NumForceT < 1 ||
      site->NumForce < 1) {
    return false;
  }
  const size_t cols = static_cast<size_t>(site->NumForce);
  for (size_t r = 0; r * cols < site->Forcing.size(); ++r) {
    if (site->Forcing[r * cols] > 0.0f) {
      return true;
    }
  }
  return false;
}

// The solver's view switches, its time-step statistics, its stop time and the frame's steps.
void SendSteps(AQVKSiteActor& actor, int32_t stepsThisFrame, bool bStepping, bool bRainPresent) {
  FQVKGpuSolver& solver = *actor.Solver;
  solver.SetShowFlood(actor.bMiniFlood);
  {
    std::vector<float> stepLengths;
    float clock = 0.0f;
    if (solver.TakeDtSnapshot(stepLengths, clock)) {
      actor.DescribeLtsStats(stepLengths, clock);
    }
  }
  // A copy of every compartment's step length is taken only for a view that shows it.
  if (bStepping && actor.NextDtSnapshotTime <= actor.SimTime && actor.Services.View &&
      actor.Services.View->ShowsLtsStats()) {
    solver.RequestDtSnapshot();
    actor.NextDtSnapshotTime =
        (std::floor(actor.SimTime / DtSnapshotEverySeconds) + 1.0f) * DtSnapshotEverySeconds;
  }
  const bool bViews = actor.bShowRadar || bRainPresent;
  // The clock waits at the next mark until this actor has handled it, however many steps the
  // frame asks for and however late the clock is read back.
  solver.SetStopTime(NextStopTime(actor));
  solver.Steps(stepsThisFrame, actor.DepthTexture, bViews ? actor.RadarTexture : nullptr,
               bViews ? actor.RainTexture : nullptr);
}

// The terrain material's rain layer, wind, waves and photo, and the close-up imagery.
void SetTerrainMaterial(AQVKSiteActor& actor, float viewTime, bool bRainPresent) {
  if (FQVKMaterialInstance* material = actor.TerrainMID.get()) {
    float rainOpacity = 0.0f;
    if (actor.Peaks.IsMaskOnTerrain()) {
      rainOpacity = 1.0f;
    } else if (actor.bDrapeRain && bRainPresent) {
      rainOpacity = actor.DrapeOpacity;
    }
    material->SetScalarParameterValue("RainOpacity", rainOpacity);
    FQVKLinearColor wind{0.0f, 0.0f, 0.0f, 0.0f};
    const FQVKSiteNetwork* site = actor.Site.get();
    if (site && site->WindColU > 0) {
      const float u = actor.ForcingAt(site->WindColU, viewTime);
      const float v = actor.ForcingAt(site->WindColV, viewTime);
      const float speed = std::sqrt(u * u + v * v);
      float from = std::atan2(-u, -v) * 180.0f / std::numbers::pi_v<float>;
      if (from < 0.0f) {
        from += 360.0f;
      }
      const FQVKVector2D vector = WindVector(speed, from);
      wind.R = static_cast<float>(vector.X);
      wind.G = static_cast<float>(vector.Y);
    }
    material->SetVectorParameterValue("Wind", wind);
    material->SetScalarParameterValue("WaveSize", actor.WaveSize);
    material->SetScalarParameterValue("PhotoBlend",
                                      actor.PhotoTexture && actor.bShowPhoto ? 1.0f : 0.0f);
  }
  if (actor.DetailImagery && actor.Services.Imagery) {
    actor.Services.Imagery->SetEnabled(*actor.DetailImagery,
                                       actor.bShowPhoto && actor.bDetailImagery);
  }
}

// Reads the solver's clock. A clock that went back (a reset by the solver) starts a new record
// of a live run; on a saved run it takes no timed actions this frame. False when the actions are
// skipped.
bool ReadClock(AQVKSiteActor& actor, float old) {
  actor.SimTime = actor.Solver->GetClock();
  if (actor.SimTime + ClockJumpBackSeconds < old) {
    if (actor.Replay.IsSavedRun()) {
      return false;
    }
    if (actor.Replay.GetFrame() == -1) {
      actor.StartRunRecord();
      actor.PushCrests();
    }
  }
  return true;
}

void ApplyDueTimedActions(AQVKSiteActor& actor) {
  if (actor.Replay.IsSavedRun() || actor.Replay.GetFrame() != -1 || !actor.Site) {
    return;
  }
  const float warmup = EffectiveWarmupHours(actor.Scenario);
  const auto count = static_cast<int32_t>(actor.TimedActions.size());
  // The clock waits at an action's time until it has been applied, so the steps after that
  // time run with it.
  while (actor.NextTimedAction < count &&
         actor.SimTime >=
             FloodActionClockTime(actor.TimedActions[static_cast<size_t>(actor.NextTimedAction)],
                                  warmup)) {
    const FQVKFloodAction action = actor.TimedActions[static_cast<size_t>(actor.NextTimedAction)];
    actor.ApplyFloodAction(action);
    ++actor.NextTimedAction;
  }
}

void SampleCreekGauges(AQVKSiteActor& actor, float old) {
  if (actor.Replay.GetFrame() != -1) {
    return;
  }
  FQVKGpuSolver* solver = actor.Solver.get();
  UpdateCreekGauges(actor.CreekGauges, actor.NextCreekSampleTime, old, actor.SimTime,
                    [solver](std::vector<float>& flows) {
                      flows.clear();
                      solver->CopyGaugeFlows(flows);
                      return !flows.empty();
                    });
}

void FollowSimSpeed(AQVKSiteActor& actor, float dt, float old) {
  if (!(dt > 0.0f && actor.SimTime >= old)) {
    return;
  }
  const float rate = (actor.SimTime - old) / dt;
  const float speed = actor.SimSpeed;
  actor.SimSpeed =
      speed > 0.0f ? speed + std::min(SimSpeedFollowPerSecond * dt, 1.0f) * (rate - speed) : rate;
}

// The end of a live run pauses it with the finished banner, or starts it again when it loops.
void CheckRunEnd(AQVKSiteActor& actor) {
  const float end = actor.Site ? actor.Site->TEnd : 0.0f;
  if (actor.Replay.GetFrame() == -1 && actor.SimTime >= end - RunEndSlackSeconds &&
      !actor.bRunEnded) {
    actor.bRunEnded = true;
    if (actor.bLoop) {
      actor.ResetSimulation();
    } else {
      actor.bPaused = true;
      actor.Banner = RunFinishedBanner;
      actor.BannerTime = actor.Now();
    }
  } else if (actor.SimTime < end - RunEndRearmSeconds) {
    actor.bRunEnded = false;
  }
}

} // namespace

void AQVKSiteActor::RecordLiveStep() {
  if (!Solver || !Record.GetRecorder() || Replay.IsSavedRun()) {
    return;
  }
  std::vector<float> levels;
  float time = 0.0f;
  if (!Solver->TakeEtaSnapshot(levels, time)) {
    const float due = NextSnapshotTime(Record.GetNextRecordTime(), LevelFilesEveryH(*this),
                                       Job.GetNextLevelsTime());
    if (Record.RequestSnapshotIfDue(Replay.GetFrame(), SimTime, due)) {
      Solver->RequestEtaSnapshot();
    }
    return;
  }
  double nextLevelsTime = Job.GetNextLevelsTime();
  Record.RecordSnapshot(time, std::move(levels), TideGauges, UserGauges.Gauges, CreekGauges,
                        Job.GetLevelsEveryH(), nextLevelsTime);
  Job.SetNextLevelsTime(nextLevelsTime);
  // A run that ends between two marks records its end as well.
  if (Site && time < Site->TEnd) {
    Record.RecordEndAt(Site->TEnd);
  }
}

void AQVKSiteActor::MainLoopTick(float deltaSeconds) {
  const float dt = deltaSeconds;
  const double now = Now();
  // At most one frame of solver work stays in flight, so a frame's length includes the steps it
  // asked for and the adaptive step count sees real frame times.
  qvk::FRenderCommandQueue::Get().BeginFrame();

  UpdateContoursAndRoads();
  if (ReopenForInstalledMap(*this)) {
    return;
  }
  FinishRunFiles(false);
  if (Job.IsActive()) {
    CheckJob();
    if (bDownloading && Fetch) {
      // A job's frames take no wall time: waiting for its answers must not spin a core.
      Fetch->WaitForAnswers(10);
    }
  }
  if (!SolverReady(*this)) {
    return;
  }
  StopOnRunError(*this);
  RefreshRainGaugesWhenDue(*this, now);
  RefetchTideWhenDue(*this, now);
  if (CountDownValidation(*this)) {
    return;
  }

  Solver->SetRainAndInflowScale(RainScale, InflowScale);
  const float viewTime = Replay.ViewTime(SimTime);
  ShapeRain(*this, viewTime);
  const bool bRainPresent = IsRainPresent(*this);

  const int32_t steps =
      StepGovernor.AdaptSteps(dt, StepsPerFrame, bKeepFrameRate, bPaused, TargetFrameRate);
  RecordLiveStep();
  RecordStep();
  const int32_t stepsThisFrame =
      StepGovernor.DecideSteps(!bPaused && Replay.GetFrame() < 0, bRunStarted, steps);
  StepGovernor.CountFrame(dt);
  SendSteps(*this, stepsThisFrame, StepGovernor.IsStepping(), bRainPresent);

  SetTerrainMaterial(*this, viewTime, bRainPresent);
  if (Job.IsActive()) {
    // A job waits for its frame's steps, so that its clock, timed actions and records follow
    // the steps alone and a job run twice records the same levels.
    qvk::FlushRenderingCommands();
  }
  const float old = SimTime;
  const bool bActions = ReadClock(*this, old);
  if (!Solver) {
    return; // a job whose new record could not be opened has ended
  }
  if (bActions) {
    ApplyDueTimedActions(*this);
  }
  SampleCreekGauges(*this, old);
  UpdateCursorProbe();
  FollowSimSpeed(*this, dt, old);
  CheckRunEnd(*this);
}
