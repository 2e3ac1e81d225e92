// Batch jobs: one saved scenario run unattended from a job file, watched every frame, and
// reported in a result file beside the job file before the program exits.

#include "Run/QVKSiteActor.h"

#include "Run/QVKHistory.h"
#include "Run/QVKJobFile.h"
#include "Site/QVKScenarioFiles.h"

#include "Platform/Core/QVKCommandLine.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Core/QVKProcess.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Json/QVKJsonConverter.h"

#include <cmath>
#include <cstdio>

namespace {

// Wall seconds a job may wait for its run to be launched.
constexpr double JobStartLimitSeconds = 1800.0;

// The frame time a headless job's frames count as: well under the job's target of a quarter of a
// second, so the adaptive step count grows to its bound of 2000 steps a frame.
constexpr float JobFrameSeconds = 0.1f;

// Job files are a few lines; anything far larger is not one, and is not read into memory.
constexpr int64_t MaxJobFileBytes = 1 << 20;

// A saved scenario's name names a file of the user's scenario folder and nothing else.
bool IsPlainScenarioName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") {
    return false;
  }
  for (const char c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) {
      return false;
    }
  }
  return true;
}

// The job path made absolute; relative paths count from the project folder, like site folders.
std::string AbsoluteJobPath(const std::string& path) {
  const bool bAbsolute = !path.empty() && (path.front() == '/' || path.front() == '\\');
  return qvk::AbsolutePath(bAbsolute ? path : qvk::JoinPath(qvk::Paths::ProjectDir(), path));
}

std::string JobSibling(const std::string& jobPath, const std::string& suffix) {
  return qvk::JoinPath(qvk::ParentPath(jobPath), qvk::BaseName(jobPath) + suffix);
}

std::string JobResultPath(const std::string& jobPath) {
  return JobSibling(jobPath, ".result.json");
}

// Each job has its own stop file beside it, so stopping one job never stops another.
std::string JobStopPath(const std::string& jobPath) {
  return JobSibling(jobPath, ".abort.request");
}

std::string JobLockPath(const std::string& jobPath) {
  return JobSibling(jobPath, ".lock");
}

// Takes the job file's lock. A run of the same job file that holds it is left alone: this job
// is then refused and must not write a result, which would replace that run's.
bool TakeJobLock(AQVKSiteActor& actor, std::string& reason) {
  std::string why;
  switch (actor.JobLock.Acquire(JobLockPath(actor.JobPath), &why)) {
  case qvk::ELockResult::Acquired:
    return true;
  case qvk::ELockResult::HeldElsewhere:
    actor.bJobLockRefused = true;
    reason = "The job " + actor.JobPath + " is not run: another run of it is under way. " + why +
             " Its result file is left to that run.";
    return false;
  case qvk::ELockResult::Failed:
    break;
  }
  reason = "The job " + actor.JobPath + " is not run, since it cannot be locked. " + why;
  return false;
}

void PrintJobProgress(const std::string& text) {
  if (!text.empty()) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  }
}

// Why a finished run's record is not whole; empty when its folder and every frame were written.
std::string RecordProblem(const FQVKHistory* recorder) {
  if (recorder == nullptr || recorder->GetFolder().empty()) {
    return "no run folder was written";
  }
  const std::string folder = recorder->GetFolder();
  for (const char* file : {"run.json", "state.bin", "frames.csv", "history.bin"}) {
    if (!qvk::FileExists(qvk::JoinPath(folder, file))) {
      return qvk::Printf("its run folder %s has no %s", folder.c_str(), file);
    }
  }
  const int32_t frames = recorder->NumFrames();
  if (frames < 1) {
    return "no frame of it was recorded";
  }
  int32_t missing = 0;
  for (int32_t i = 0; i < frames; ++i) {
    missing += recorder->IsFrameMissing(i) ? 1 : 0;
  }
  if (missing > 0) {
    return qvk::Printf("%d of its %d recorded frames could not be written", missing, frames);
  }
  return {};
}

} // namespace

bool AQVKSiteActor::RunJobFile(std::string& outReason) {
  JobStartSeconds = Now();
  JobPath = AbsoluteJobPath(JobPath);

  std::string text;
  std::string why;
  const int64_t bytes = qvk::FileSize(JobPath);
  if (bytes > MaxJobFileBytes) {
    outReason = qvk::Printf("The job file %s is %lld bytes long; a job file holds at most %lld.",
                            JobPath.c_str(), static_cast<long long>(bytes),
                            static_cast<long long>(MaxJobFileBytes));
    return false;
  }
  if (!qvk::ReadTextFile(JobPath, text, &why)) {
    outReason = "The job file can't be read. " + why;
    return false;
  }
  if (!TakeJobLock(*this, outReason)) {
    return false;
  }
  JobProgress = FQVKJobProgress(qvk::IsErrorOutputTerminal());
  FQVKJobFile job;
  if (!ReadJobFile(text, JobPath, job, outReason)) {
    return false;
  }
  JobMaxHours = job.MaxHours;
  JobLevelsEveryH = job.LevelsEveryH;
  JobNextLevelsTime = 0.0;

  // Only the user's scenario folder is searched, and the name cannot lead out of it.
  const std::string& name = job.Scenario;
  const std::string folder = ScenariosUserDir();
  const std::string file = qvk::JoinPath(folder, name + ".json");
  if (!IsPlainScenarioName(name) || !qvk::IsInsideFolder(file, folder) || !qvk::FileExists(file)) {
    outReason = "There is no saved scenario named " + name + " (no file " + file + ").";
    return false;
  }
  FQVKScenarioSpec spec;
  if (!ReadScenarioFile(file, spec, &outReason) || !ApplyJobSettings(job, spec, outReason) ||
      !CheckScenarioLengths(spec, outReason)) {
    return false;
  }
  // Without a "set" of its own the site's tables give a site-files run its length, as in the
  // window.
  JobRunHours = job.bSetsDuration && spec.Base == EQVKTideSource::SiteFiles
                    ? static_cast<double>(spec.DurationHours)
                    : 0.0;
  if (!job.Id.empty()) {
    spec.Name += " job " + job.Id;
  }

  bKeepFrameRate = true;
  TargetFrameRate = 4.0f;
  StepsPerFrame = 2000;
  bShowRadar = false;
  bDrapeRain = false;
  bPaused = false;
  StartScenario(spec);
  return true;
}

void AQVKSiteActor::CheckJob() {
  if (JobPath.empty() || JobFinishCountdown == 0) {
    return;
  }
  const double elapsed = Now() - JobStartSeconds;
  const std::string stop = JobStopPath(JobPath);
  if (qvk::FileExists(stop)) {
    qvk::DeleteFile(stop);
    WriteJobResult("aborted", qvk::Printf("stopped on request at sim t = %.0f s",
                                          static_cast<double>(SimTime)));
  } else if (elapsed > JobMaxHours * 3600.0) {
    WriteJobResult("timeout", qvk::Printf("stopped at sim t = %.0f s after %.1f h",
                                          static_cast<double>(SimTime), elapsed / 3600.0));
  } else if (!bRunStarted && elapsed > JobStartLimitSeconds) {
    WriteJobResult("failed", "the scenario did not start within 30 minutes (data fetch?)");
  } else if (!bRunEnded) {
    bPaused = false;
    if (bRunStarted) {
      PrintJobProgress(JobProgress.Update(Now(), SimTime, GetRunSeconds()));
    }
  } else {
    if (JobFinishCountdown == -1) {
      JobFinishCountdown = 30;
    }
    // The frame that counts down to 0 writes the result, which sets the count to 0 itself.
    if (JobFinishCountdown == 1) {
      WriteJobResult("done", qvk::Printf("ran to %.0f s", static_cast<double>(SimTime)));
    } else {
      --JobFinishCountdown;
    }
  }
}

void AQVKSiteActor::WriteJobResult(const std::string& status, const std::string& message) {
  if (JobFinishCountdown == 0) {
    return; // the result is written once
  }
  JobFinishCountdown = 0;
  if (bJobLockRefused) {
    // The result file belongs to the run that holds the lock; this run only says why it stops.
    std::fprintf(stderr, "qvksim: %s\n", message.c_str());
    if (qvk::UWorld* world = GetWorld()) {
      world->RequestQuit(1);
    }
    return;
  }
  const std::shared_ptr<FQVKHistory>& recorder = Record.GetRecorder();
  if (recorder) {
    recorder->Flush();
  }
  std::string finalStatus = status;
  std::string finalMessage = message;
  if (status == "done") {
    const std::string problem = RecordProblem(recorder.get());
    if (!problem.empty()) {
      finalStatus = "failed";
      finalMessage =
          qvk::Printf("the run ended at sim t = %.0f s, but ", static_cast<double>(SimTime)) +
          problem;
    }
  }
  qvk::FJson result = qvk::FJson::object();
  result["status"] = finalStatus;
  result["message"] = finalMessage;
  result["warnings"] = RunWarnings();
  result["run_folder"] =
      recorder && !recorder->GetFolder().empty() ? qvk::AbsolutePath(recorder->GetFolder()) : "";
  result["wall_s"] = std::floor(Now() - JobStartSeconds + 0.5);
  result["sim_end_s"] = qvk::FloatToJson(SimTime);
  result["label"] = StatusLabel;

  const std::string path = JobResultPath(JobPath);
  std::string reason = "its folder does not exist";
  // The result goes beside the job file only: a job file in no folder gets no new folder.
  const bool bWritten =
      qvk::DirectoryExists(qvk::ParentPath(path)) &&
      qvk::WriteTextFile(path, qvk::DumpJson(result, true), qvk::ETextEncoding::Utf8, &reason);
  PrintJobProgress(JobProgress.Finish(Now(), SimTime, GetRunSeconds(), finalStatus));
  if (!bWritten) {
    // Nothing else can carry the outcome now; the exit status says it failed.
    std::fprintf(stderr, "qvksim: the job's result file %s could not be written: %s\n",
                 path.c_str(), reason.c_str());
  }
  if (qvk::UWorld* world = GetWorld()) {
    world->RequestQuit(bWritten && finalStatus == "done" ? 0 : 1);
  }
}

bool AQVKSiteActor::FailJobWithoutSite() {
  std::string job;
  if (Site || !qvk::CommandLine::Value("QVKJob", job) || job.empty()) {
    return false;
  }
  JobStartSeconds = Now();
  JobPath = AbsoluteJobPath(job);
  std::string reason;
  if (!TakeJobLock(*this, reason)) {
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
  if (!world->IsQuitRequested() && JobPath.empty()) {
    // Without a job there is nothing to run to an end.
    return 1;
  }
  qvk::FFrameLoopOptions options;
  options.FixedFrameSeconds = JobFrameSeconds;
  options.MaxFrames = maxFrames;
  qvk::RunFrameLoop(*world, options);
  return world->IsQuitRequested() ? world->ExitCode() : 1;
}
