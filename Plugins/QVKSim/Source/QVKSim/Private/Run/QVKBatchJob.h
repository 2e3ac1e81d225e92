#pragma once
// A batch job: one saved scenario run unattended from a job file. It reads the job and its
// scenario, holds the job file's lock, watches the wall clock and the stop file every frame,
// counts the frames after the run's end, prints the progress and writes the result file beside
// the job file, once. The actor runs the scenario and tells it how the run stands.

#include "Run/QVKHistory.h"
#include "Run/QVKJobProgress.h"

#include "Site/QVKScenario.h"

#include "Platform/Core/QVKLockFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What a job's result says beyond its status and message: the run as it stands at the end.
struct FQVKJobRunFacts {
  const FQVKHistory* Recorder = nullptr; // null: the run was not recorded
  float SimTime = 0.0f;
  float RunSeconds = 1.0f;
  std::vector<std::string> Warnings;
  std::string Label;
  // Steps held at the minimum length although the waves needed shorter ones.
  int64_t MinSteps = 0;
};

// What the watch of one frame found: the result to write now, or whether the run goes on.
struct FQVKJobCheck {
  bool bWriteResult = false;
  std::string Status;
  std::string Message;
  // The job keeps its run going (unpaused) this frame.
  bool bKeepRunning = false;
};

class FQVKBatchJob {
public:
  // Wall seconds a job may wait for its run to be launched.
  static constexpr double StartLimitSeconds = 1800.0;
  // Frames between the run's end and the "done" result, so the last records are written.
  static constexpr int32_t FinishFrames = 30;
  // A job runs as fast as it can: a low target frame rate and the largest step count.
  static constexpr float TargetFrameRate = 4.0f;
  static constexpr int32_t StepsPerFrame = 2000;
  // Job files are a few lines; anything far larger is not one, and is not read into memory.
  static constexpr int64_t MaxFileBytes = 1 << 20;

  // The job file as the command line names it; empty: no job.
  void SetPath(std::string path) { Path = std::move(path); }
  const std::string& GetPath() const { return Path; }
  bool IsActive() const { return !Path.empty(); }

  // Starts the job at wall time `now`: reads the job file, takes its lock and reads the saved
  // scenario with the job's settings over it into `outSpec`. False with a whole-sentence reason.
  bool Open(double now, FQVKScenarioSpec& outSpec, std::string* reason);
  // A job that cannot run (its site did not load): the path made absolute and the lock taken,
  // so that its failed result can be written. False with the reason when the lock is not taken.
  bool OpenWithoutRun(const std::string& path, double now, std::string* reason);

  // The watch of one frame at wall time `now`.
  FQVKJobCheck Check(double now, float simTime, bool bRunStarted, bool bRunEnded);
  // Prints the progress line when one is due.
  void PrintProgress(double now, float simTime, float runSeconds);

  // Writes the result file once (see IsResultWritten) and prints the closing line; a job that was
  // refused its lock only says why. Returns the program's exit code: 0 only for a written "done".
  // A "done" run whose record is not whole is reported as failed.
  int WriteResult(const std::string& status, const std::string& message,
                  const FQVKJobRunFacts& facts, const std::function<double()>& now);
  bool IsResultWritten() const { return FinishCountdown == 0; }
  // Another run of the same job file holds the lock: this run writes no result.
  bool IsLockRefused() const { return bLockRefused; }

  double GetMaxHours() const { return MaxHours; }
  int32_t GetFinishCountdown() const { return FinishCountdown; }
  // A job's own length of a run on the site's tables, hours; 0 for the site's length.
  double GetRunHours() const { return RunHours; }
  // Simulated hours between level files (0 = none) and the next file's time in seconds.
  double GetLevelsEveryH() const { return LevelsEveryH; }
  double GetNextLevelsTime() const { return NextLevelsTime; }
  void SetNextLevelsTime(double seconds) { NextLevelsTime = seconds; }

private:
  bool TakeLock(std::string* reason);

  std::string Path;
  double StartSeconds = 0.0;
  double MaxHours = 6.0;
  double LevelsEveryH = 0.0;
  double NextLevelsTime = 0.0;
  // Frames left before a finished job reports "done"; -1 = not counting; 0 = result written.
  int32_t FinishCountdown = -1;
  double RunHours = 0.0;
  // Held while the job runs, so that the same job file run again meanwhile is refused; such a
  // refused run leaves the running one's result alone.
  qvk::FLockFile Lock;
  bool bLockRefused = false;
  FQVKJobProgress Progress;
};
