// Batch jobs: one saved scenario run unattended from a job file, watched every frame, and
// reported in a result file beside the job file before the program exits.

#include "Run/QVKSiteActor.h"

#include "Run/QVKHistory.h"
#include "Site/QVKScenarioFiles.h"
#include "Solver/QVKGpuSolver.h"

#include "Platform/Core/QVKCommandLine.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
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

// The value of `key` in a JSON object, the key matched without regard to case.
const qvk::FJson* FindIgnoringCase(const qvk::FJson& object, std::string_view key) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (qvk::EqualsIgnoreCase(it.key(), key)) {
      return &it.value();
    }
  }
  return nullptr;
}

qvk::FJson* FindIgnoringCase(qvk::FJson& object, std::string_view key) {
  return const_cast<qvk::FJson*>(FindIgnoringCase(static_cast<const qvk::FJson&>(object), key));
}

// A job's hours: missing keeps the default; otherwise a finite number up to `maxHours`, and
// above 0 when `bPositive`.
bool ReadJobHours(const qvk::FJson& job, const char* key, bool bPositive, double& inOut,
                  std::string& reason) {
  const qvk::FJson* value = FindIgnoringCase(job, key);
  if (value == nullptr) {
    return true;
  }
  double hours = 0.0;
  const bool bNumber = value->is_number() && qvk::JsonToDouble(*value, hours);
  if (!bNumber || !std::isfinite(hours) || hours > MaxRunHours || (bPositive && !(hours > 0.0))) {
    reason = qvk::Printf("the job's \"%s\" must be a number of hours %s and at most %g", key,
                         bPositive ? "above 0" : "(0 or less for none)", MaxRunHours);
    if (bNumber) {
      reason += qvk::Printf(", not %g", hours);
    }
    return false;
  }
  inOut = hours;
  return true;
}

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
  qvk::FJson job;
  if (!qvk::ReadTextFile(JobPath, text) || !qvk::ParseJson(text, job) || !job.is_object()) {
    outReason = "cannot read the job file " + JobPath;
    return false;
  }
  const qvk::FJson* scenarioValue = FindIgnoringCase(job, "scenario");
  const std::string name = scenarioValue != nullptr && scenarioValue->is_string()
                               ? scenarioValue->get<std::string>()
                               : std::string();
  JobMaxHours = 6.0;
  JobLevelsEveryH = 0.0;
  if (!ReadJobHours(job, "max_hours", true, JobMaxHours, outReason) ||
      !ReadJobHours(job, "levels_every_h", false, JobLevelsEveryH, outReason)) {
    return false;
  }
  JobNextLevelsTime = 0.0;

  // Only the user's scenario folder is searched, and the name cannot lead out of it.
  const std::string folder = ScenariosUserDir();
  const std::string file = qvk::JoinPath(folder, name + ".json");
  qvk::FJson saved;
  if (!IsPlainScenarioName(name) || !qvk::IsInsideFolder(file, folder) ||
      !qvk::ReadTextFile(file, text) || !qvk::ParseJson(text, saved) || !saved.is_object()) {
    outReason = "no saved scenario named " + name;
    return false;
  }

  // Keys of the file and of the overrides match the settings without regard to case, as the
  // converter reads them, so no setting can be given twice under two spellings.
  qvk::FJson merged = qvk::RecordToJson(FQVKScenarioSpec{});
  for (auto it = saved.begin(); it != saved.end(); ++it) {
    if (qvk::FJson* existing = FindIgnoringCase(merged, it.key())) {
      *existing = it.value();
    } else {
      merged[it.key()] = it.value();
    }
  }
  if (const qvk::FJson* set = FindIgnoringCase(job, "set")) {
    if (!set->is_object()) {
      outReason = "the job's \"set\" must be an object of scenario settings";
      return false;
    }
    for (auto it = set->begin(); it != set->end(); ++it) {
      qvk::FJson* existing = FindIgnoringCase(merged, it.key());
      if (existing == nullptr) {
        outReason = "the scenario has no setting named " + it.key();
        return false;
      }
      *existing = it.value();
    }
  }
  FQVKScenarioSpec spec;
  if (!qvk::JsonToRecord(merged, spec)) {
    outReason = "the scenario's settings don't convert";
    return false;
  }
  if (!CheckScenarioLengths(spec, outReason)) {
    return false;
  }
  if (const qvk::FJson* id = FindIgnoringCase(job, "id"); id != nullptr && id->is_string()) {
    const std::string idText = id->get<std::string>();
    if (!idText.empty()) {
      spec.Name += " job " + idText;
    }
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
  if (Recorder) {
    Recorder->Flush();
  }
  std::string finalStatus = status;
  std::string finalMessage = message;
  if (status == "done") {
    const std::string problem = RecordProblem(Recorder.get());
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
  result["run_folder"] =
      Recorder && !Recorder->GetFolder().empty() ? qvk::AbsolutePath(Recorder->GetFolder()) : "";
  result["wall_s"] = std::floor(Now() - JobStartSeconds + 0.5);
  result["sim_end_s"] = qvk::FloatToJson(SimTime);
  result["label"] = StatusLabel;
  // Steps held at the minimum length although the waves needed shorter ones: a run with many
  // may not be trustworthy.
  result["min_steps"] = Solver ? Solver->GetMinSteps() : 0;

  const std::string path = JobResultPath(JobPath);
  std::string reason = "its folder does not exist";
  // The result goes beside the job file only: a job file in no folder gets no new folder.
  const bool bWritten =
      qvk::DirectoryExists(qvk::ParentPath(path)) &&
      qvk::WriteTextFile(path, qvk::DumpJson(result, true), qvk::ETextEncoding::Utf8, &reason);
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
