#include "Run/QVKSiteActor.h"

#include "Solver/QVKGpuSolver.h"

#include "Platform/Core/QVKText.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float MinTargetFrameRate = 10.0f;
constexpr float MaxTargetFrameRate = 60.0f;
constexpr int32_t MinStepsPerFrame = 1;
constexpr int32_t MaxStepsPerFrame = 2000;
constexpr double RestartPromptSeconds = 4.0;
} // namespace

void AQVKSiteActor::ScaleSimSpeed(float factor) {
  // A factor that is not a positive number would leave the frame rate or the step count
  // undefined; the keys only ever send 1.5 and 2/3.
  if (!(factor > 0.0f) || !std::isfinite(factor)) {
    return;
  }
  if (bKeepFrameRate) {
    // A lower frame rate to hold lets the adaptive step count grow.
    TargetFrameRate = std::clamp(TargetFrameRate / factor, MinTargetFrameRate, MaxTargetFrameRate);
    StepsPerFrame = std::max(StepsPerFrame, MaxStepsPerFrame);
    return;
  }
  const int32_t old = StepsPerFrame;
  const double scaled = std::floor(static_cast<double>(old) * factor + 0.5);
  int64_t n = static_cast<int64_t>(std::clamp(scaled, -1.0e9, 1.0e9));
  if (n == old) {
    // Every press changes the count.
    n = factor > 1.0f ? static_cast<int64_t>(old) + 1 : static_cast<int64_t>(old) - 1;
  }
  StepsPerFrame = static_cast<int32_t>(std::clamp<int64_t>(n, MinStepsPerFrame, MaxStepsPerFrame));
}

void AQVKSiteActor::ResetSimulation() {
  if (!Solver) {
    return;
  }
  Solver->Reset();
  SimTime = Site ? Site->StartClock : 0.0f;
  // SimTime is already back at the start, so the main loop never sees the clock go back: the
  // timed changes are undone and the actions lined up again here.
  if (!Replay.IsSavedRun()) {
    PushCrests();
  }
  if (Record.GetRecorder() && !Replay.IsSavedRun()) {
    StartRunRecord();
  }
}

void AQVKSiteActor::ArmRestartPrompt() {
  if (Solver && !Replay.IsSavedRun()) {
    RestartPromptTime = Now();
  }
}

bool AQVKSiteActor::IsRestartPromptActive() const {
  return RestartPromptTime >= 0.0 && Now() - RestartPromptTime < RestartPromptSeconds;
}

std::string AQVKSiteActor::GetRestartPrompt() const {
  if (!IsRestartPromptActive()) {
    return {};
  }
  const float startClock = Site ? Site->StartClock : 0.0f;
  if (startClock > 0.0f) {
    return qvk::Printf("Restart this run from %.1f h, where it was continued?  Press R again to "
                       "restart; wait to cancel.",
                       static_cast<double>(startClock) / 3600.0);
  }
  return "Restart this run from the beginning?  Press R again to restart; wait to cancel.";
}

void AQVKSiteActor::RestartRun() {
  RestartPromptTime = -1.0;
  EndNewlyFloodedView();
  if (Replay.LeaveToLive()) {
    if (Solver) {
      Solver->ClearShow();
    }
  }
  ResetSimulation();
}

void AQVKSiteActor::LeaveReplay() {
  EndNewlyFloodedView();
  // On a saved run the replayed frame stays: there is no live run to go back to.
  if (Replay.LeaveToLive()) {
    if (Solver) {
      Solver->ClearShow();
    }
  }
}
