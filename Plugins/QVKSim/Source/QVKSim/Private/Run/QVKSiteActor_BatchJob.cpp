// Batch jobs: the actor's side of a job (see the batch job part): it starts the job's scenario,
// lets the job watch every frame and hands it the run's state for the result.

#include "Run/QVKSiteActor.h"

#include "Run/QVKHistory.h"
#include "Solver/QVKGpuSolver.h"

#include "Platform/Core/QVKCommandLine.h"

namespace {

// The frame time a headless job's frames count as: well under the job's target of a quarter of a
// second, so the adaptive step count grows to its bound of 2000 steps a frame.
constexpr float JobFrameSeconds = 0.1f;

} // namespace

bool AQVKSiteActor::RunJobFile(std::string* reason) {
  FQVKScenarioSpec spec;
  if (!Job.Open(Now(), spec, reason)) {
    return false;
  }
  bKeepFrameRate = true;
  TargetFrameRate = FQVKBatchJob::TargetFrameRate;
  StepsPerFrame = FQVKBatchJob::StepsPerFrame;
  bShowRadar = false;
  bDrapeRain = false;
  bPaused = false;
  StartScenario(spec);
  return true;
}

void AQVKSiteActor::CheckJob() {
  const FQVKJobCheck check = Job.Check(Now(), SimTime, bRunStarted, bRunEnded);
  if (check.bWriteResult) {
    WriteJobResult(check.Status, check.Message);
  } else if (check.bKeepRunning) {
    bPaused = false;
    if (bRunStarted) {
      Job.PrintProgress(Now(), SimTime, GetRunSeconds());
    }
  }
}

void AQVKSiteActor::WriteJobResult(const std::string& status, const std::string& message) {
  if (Job.IsResultWritten()) {
    return; // the result is written once
  }
  // The result names the run folder, whose run.json must be there; a run.json that could not be
  // written fails the job instead.
  FinishRunFiles(true);
  if (Job.IsResultWritten()) {
    return;
  }
  const std::shared_ptr<FQVKHistory>& recorder = Record.GetRecorder();
  if (recorder && !Job.IsLockRefused()) {
    recorder->Flush();
  }
  FQVKJobRunFacts facts;
  facts.Recorder = recorder.get();
  facts.SimTime = SimTime;
  facts.RunSeconds = GetRunSeconds();
  facts.Warnings = RunWarnings();
  facts.Label = StatusLabel;
  facts.MinSteps = Solver ? Solver->GetMinSteps() : 0;
  const int exitCode = Job.WriteResult(status, message, facts, [this] { return Now(); });
  if (qvk::UWorld* world = GetWorld()) {
    world->RequestQuit(exitCode);
  }
}

bool AQVKSiteActor::FailJobWithoutSite() {
  std::string job;
  if (Site || !qvk::CommandLine::Value("QVKJob", job) || job.empty()) {
    return false;
  }
  std::string reason;
  if (!Job.OpenWithoutRun(job, Now(), &reason)) {
    WriteJobResult("failed", reason);
    return true;
  }
  WriteJobResult("failed", "the site " + ResolveSiteFolder() +
                               " could not be loaded: " + LastValidationReport);
  return true;
}

int AQVKSiteActor::RunJobHeadless(uint64_t maxFrames) {
  qvk::UWorld* world = GetWorld();
  if (world == nullptr) {
    return 1;
  }
  if (!world->HasBegunPlay()) {
    world->BeginPlay();
  }
  FailJobWithoutSite();
  if (!world->IsQuitRequested() && !Job.IsActive()) {
    // Without a job there is nothing to run to an end.
    return 1;
  }
  qvk::FFrameLoopOptions options;
  options.FixedFrameSeconds = JobFrameSeconds;
  options.MaxFrames = maxFrames;
  qvk::RunFrameLoop(*world, options);
  return world->IsQuitRequested() ? world->ExitCode() : 1;
}
