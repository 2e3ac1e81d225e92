#include "Run/QVKBatchJob.h"

#include "Run/QVKJobFile.h"
#include "Run/QVKRunInputs.h"
#include "Site/QVKScenarioFiles.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Core/QVKProcess.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Json/QVKJsonConverter.h"

#include <cmath>
#include <cstdio>

namespace {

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

// Takes the job file's lock. A run of the same job file that holds it is left alone: this job
// is then refused and must not write a result, which would replace that run's.
bool FQVKBatchJob::TakeLock(std::string* reason) {
  std::string unused;
  std::string& outReason = reason != nullptr ? *reason : unused;
  std::string why;
  switch (Lock.Acquire(JobLockPath(Path), &why)) {
  case qvk::ELockResult::Acquired:
    return true;
  case qvk::ELockResult::HeldElsewhere:
    bLockRefused = true;
    outReason = "The job " + Path + " is not run: another run of it is under way. " + why +
                " Its result file is left to that run.";
    return false;
  case qvk::ELockResult::Failed:
    break;
  }
  outReason = "The job " + Path + " is not run, since it cannot be locked. " + why;
  return false;
}

bool FQVKBatchJob::Open(double now, FQVKScenarioSpec& outSpec, std::string* reason) {
  std::string unused;
  std::string& outReason = reason != nullptr ? *reason : unused;
  StartSeconds = now;
  Path = AbsoluteJobPath(Path);

  std::string text;
  std::string why;
  const int64_t bytes = qvk::FileSize(Path);
  if (bytes > MaxFileBytes) {
    outReason = qvk::Printf("The job file %s is %lld bytes long; a job file holds at most %lld.",
                            Path.c_str(), static_cast<long long>(bytes),
                            static_cast<long long>(MaxFileBytes));
    return false;
  }
  if (!qvk::ReadTextFile(Path, text, &why)) {
    outReason = "The job file can't be read. " + why;
    return false;
  }
  if (!TakeLock(&outReason)) {
    return false;
  }
  Progress = FQVKJobProgress(qvk::IsErrorOutputTerminal());
  FQVKJobFile job;
  if (!ReadJobFile(text, Path, job, &outReason)) {
    return false;
  }
  MaxHours = job.MaxHours;
  LevelsEveryH = job.LevelsEveryH;
  NextLevelsTime = 0.0;

  // Only the user's scenario folder is searched, and the name cannot lead out of it.
  const std::string& name = job.Scenario;
  const std::string folder = ScenariosUserDir();
  const std::string file = qvk::JoinPath(folder, name + ".json");
  if (!IsPlainScenarioName(name) || !qvk::IsInsideFolder(file, folder) || !qvk::FileExists(file)) {
    outReason = "There is no saved scenario named " + name + " (no file " + file + ").";
    return false;
  }
  FQVKScenarioSpec spec;
  if (!ReadScenarioFile(file, spec, &outReason) || !ApplyJobSettings(job, spec, &outReason) ||
      !CheckScenarioLengths(spec, outReason)) {
    return false;
  }
  // Without a "set" of its own the site's tables give a site-files run its length, as in the
  // window.
  RunHours = job.bSetsDuration && spec.Base == EQVKTideSource::SiteFiles
                 ? static_cast<double>(spec.DurationHours)
                 : 0.0;
  if (!job.Id.empty()) {
    spec.Name += " job " + job.Id;
  }
  outSpec = std::move(spec);
  return true;
}

bool FQVKBatchJob::OpenWithoutRun(const std::string& path, double now, std::string* reason) {
  StartSeconds = now;
  Path = AbsoluteJobPath(path);
  return TakeLock(reason);
}

FQVKJobCheck FQVKBatchJob::Check(double now, float simTime, bool bRunStarted, bool bRunEnded) {
  FQVKJobCheck check;
  if (Path.empty() || FinishCountdown == 0) {
    return check;
  }
  const auto result = [&check](const char* status, std::string message) {
    check.bWriteResult = true;
    check.Status = status;
    check.Message = std::move(message);
  };
  const double elapsed = now - StartSeconds;
  const std::string stop = JobStopPath(Path);
  if (qvk::FileExists(stop)) {
    qvk::DeleteFile(stop);
    result("aborted",
           qvk::Printf("stopped on request at sim t = %.0f s", static_cast<double>(simTime)));
  } else if (elapsed > MaxHours * 3600.0) {
    result("timeout", qvk::Printf("stopped at sim t = %.0f s after %.1f h",
                                  static_cast<double>(simTime), elapsed / 3600.0));
  } else if (!bRunStarted && elapsed > StartLimitSeconds) {
    result("failed", "the scenario did not start within 30 minutes (data fetch?)");
  } else if (!bRunEnded) {
    check.bKeepRunning = true;
  } else {
    if (FinishCountdown == -1) {
      FinishCountdown = FinishFrames;
    }
    // The frame that counts down to 0 writes the result, which sets the count to 0 itself.
    if (FinishCountdown == 1) {
      result("done", qvk::Printf("ran to %.0f s", static_cast<double>(simTime)));
    } else {
      --FinishCountdown;
    }
  }
  return check;
}

void FQVKBatchJob::PrintProgress(double now, float simTime, float runSeconds) {
  PrintJobProgress(Progress.Update(now, simTime, runSeconds));
}

int FQVKBatchJob::WriteResult(const std::string& status, const std::string& message,
                              const FQVKJobRunFacts& facts, const std::function<double()>& now) {
  FinishCountdown = 0;
  if (bLockRefused) {
    // The result file belongs to the run that holds the lock; this run only says why it stops.
    std::fprintf(stderr, "qvksim: %s\n", message.c_str());
    return 1;
  }
  const FQVKHistory* recorder = facts.Recorder;
  std::string finalStatus = status;
  std::string finalMessage = message;
  if (status == "done") {
    const std::string problem = RecordProblem(recorder);
    if (!problem.empty()) {
      finalStatus = "failed";
      finalMessage =
          qvk::Printf("the run ended at sim t = %.0f s, but ", static_cast<double>(facts.SimTime)) +
          problem;
    }
  }
  qvk::FJson result = qvk::FJson::object();
  result["status"] = finalStatus;
  result["message"] = finalMessage;
  result["warnings"] = facts.Warnings;
  result["run_folder"] =
      recorder && !recorder->GetFolder().empty() ? qvk::AbsolutePath(recorder->GetFolder()) : "";
  result["wall_s"] = std::floor(now() - StartSeconds + 0.5);
  result["sim_end_s"] = qvk::FloatToJson(facts.SimTime);
  result["label"] = facts.Label;
  // A run with many steps held at the minimum length may not be trustworthy.
  result["min_steps"] = facts.MinSteps;

  const std::string path = JobResultPath(Path);
  std::string reason = "its folder does not exist";
  // The result goes beside the job file only: a job file in no folder gets no new folder.
  const bool bWritten =
      qvk::DirectoryExists(qvk::ParentPath(path)) &&
      qvk::WriteTextFile(path, qvk::DumpJson(result, true), qvk::ETextEncoding::Utf8, &reason);
  PrintJobProgress(Progress.Finish(now(), facts.SimTime, facts.RunSeconds, finalStatus));
  if (!bWritten) {
    // Nothing else can carry the outcome now; the exit status says it failed.
    std::fprintf(stderr, "qvksim: the job's result file %s could not be written: %s\n",
                 path.c_str(), reason.c_str());
  }
  return bWritten && finalStatus == "done" ? 0 : 1;
}
