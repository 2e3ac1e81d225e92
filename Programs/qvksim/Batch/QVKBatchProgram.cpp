/*
 * Runs one job file to its end without a window, then reports on the console. RunBatchJob starts
 * the module, makes this thread the game thread, spawns the actors and lets the site actor run the
 * job. The solver's times are read while the world still exists, the total time only after it has
 * gone. The printed status comes from the result file, while the exit status is what the site
 * actor returned.
 */
#include "Programs/qvksim/Batch/QVKBatchProgram.h"

#include "Programs/qvksim/Batch/QVKLaunchOptions.h"

#include "Module/QVKGameMode.h"
#include "Module/QVKSimModule.h"
#include "Run/QVKCompareFetch.h"
#include "Run/QVKServices.h"
#include "Run/QVKSiteActor.h"
#include "Solver/QVKGpuSolver.h"

#include "Platform/Core/QVKDateTime.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Game/QVKGame.h"
#include "Platform/Json/QVKJsonConverter.h"
#include "Platform/Tasks/QVKTasks.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Says where the job's outcome is, from the result file the job wrote.
void PrintJobOutcome(const AQVKSiteActor& actor) {
  const std::string result = qvk::JoinPath(qvk::ParentPath(actor.Job.GetPath()),
                                           qvk::BaseName(actor.Job.GetPath()) + ".result.json");
  std::string text;
  qvk::FJson json;
  // Each test needs the one before it, and a file that is absent, does not parse or holds no
  // object ends in the same message.
  if (!qvk::ReadTextFile(result, text) || !qvk::ParseJson(text, json) || !json.is_object()) {
    std::fprintf(stderr, "qvksim: the job wrote no result file (%s).\n", result.c_str());
    return;
  }
  // A field that is absent or not a string gives empty text, which for the run folder is printed
  // as "(none)".
  const auto field = [&json](const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::printf("qvksim: job %s: %s\n", field("status").c_str(), field("message").c_str());
  std::printf("  result file: %s\n", result.c_str());
  const std::string folder = field("run_folder");
  std::printf("  run folder:  %s\n", folder.empty() ? "(none)" : folder.c_str());
}

} // namespace

std::shared_ptr<AQVKSiteActor> SpawnBatchActors(qvk::UWorld& world) {
  world.SpawnActor<AQVKGameMode>("GameMode");
  const auto actor = world.SpawnActor<AQVKSiteActor>("SiteActor");
  auto pages = std::make_shared<FQVKHeadlessPageHost>();
  pages->bHasViewport = false;
  actor->Services.Pages = pages;
  // A job on a date or Right Now fetches its inputs through the program's web layer.
  actor->Services.Fetches = std::make_shared<FQVKWebFetchService>();
  actor->Services.CompareFetches = std::make_shared<FQVKWebCompareFetchService>();
  return actor;
}

int RunBatchJob(const FQVKLaunchOptions& options, FQVKJobTimes* times) {
  const double start = qvk::PlatformSeconds();
  if (options.Job.empty()) {
    std::fprintf(stderr, "qvksim: no job file was given; name one with QVKJob=<job file>.\n");
    return 2;
  }
  FQVKSimModule module;
  std::string reason;
  if (!module.StartupModule(&reason)) {
    std::fprintf(stderr, "qvksim: %s\n", reason.c_str());
    return 1;
  }
  qvk::GameThread::SetCurrentAsGameThread();

  FQVKJobTimes measured;
  int exitCode = 1;
  bool bTimed = false;
  {
    qvk::UWorld world;
    const std::shared_ptr<AQVKSiteActor> actor = SpawnBatchActors(world);
    // The job runs to its end inside this call, so everything below sees its final state.
    exitCode = actor->RunJobHeadless();
    // A run refused because the job is already running has said why; the result is the other's.
    if (!actor->Job.IsLockRefused()) {
      PrintJobOutcome(*actor);
      bTimed = true;
    }
    // Without a first step the parts stay zero, and DescribeJobTimes then prints its short form.
    // Example: start 100, site loaded 102, upload from 103 to 104 and first step at 104.5 give
    // site 2, run start 1, upload 1 and start-up 4.5; the 0.5 left over is the wait for the first
    // step.
    if (actor->Solver && actor->Solver->GetFirstStepTime() > 0.0) {
      const FQVKGpuSolver& solver = *actor->Solver;
      measured.StartSeconds = solver.GetFirstStepTime() - start;
      measured.StepSeconds = solver.GetStepSeconds();
      measured.SiteSeconds = actor->SiteLoadedAt - start;
      measured.RunStartSeconds = solver.GetUploadBeganTime() - actor->SiteLoadedAt;
      measured.UploadSeconds = solver.GetUploadReadyTime() - solver.GetUploadBeganTime();
    }
  }
  // The world's end releases the solver and its buffers, which the job waits for too.
  measured.WallSeconds = qvk::PlatformSeconds() - start;
  if (bTimed) {
    std::printf("  %s\n", DescribeJobTimes(measured).c_str());
  }
  if (times != nullptr) {
    *times = measured;
  }
  return exitCode;
}

std::string DescribeJobTimes(const FQVKJobTimes& times) {
  // Written as a negation so that a NaN also takes this branch.
  if (!(times.StartSeconds > 0.0)) {
    return qvk::Printf("the job took %.1f s and took no solver step", times.WallSeconds);
  }
  // A wall time of zero would divide by zero, so the share is 0 then. With 20 s of wall time, 15 s
  // of steps and 3 s of start-up, the share is 75 % and the rest 2 s.
  const double share =
      times.WallSeconds > 0.0 ? 100.0 * times.StepSeconds / times.WallSeconds : 0.0;
  // Held at zero so that the line never shows a negative rest.
  const double rest = std::max(times.WallSeconds - times.StartSeconds - times.StepSeconds, 0.0);
  return qvk::Printf("time in solver steps %.1f s of %.1f s (%.0f %%); start-up %.1f s, frames "
                     "and records %.1f s",
                     times.StepSeconds, times.WallSeconds, share, times.StartSeconds, rest);
}
