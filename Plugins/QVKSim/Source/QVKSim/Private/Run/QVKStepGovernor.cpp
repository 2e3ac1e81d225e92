/*
 * Keeps a fractional step scale that follows the measured frame time, and gates the resulting
 * count by whether the run is stepping. The scale persists between frames, so small growth adds up
 * even when the rounded count stays the same.
 */
#include "Run/QVKStepGovernor.h"

#include <algorithm>
#include <cmath>

int32_t FQVKStepGovernor::AdaptSteps(float frameSeconds, int32_t stepsPerFrame, bool bKeepFrameRate,
                                     bool bPaused, float targetFrameRate) {
  if (!bKeepFrameRate || bPaused) {
    return stepsPerFrame;
  }
  const float dt = frameSeconds;
  const float target = 1.0f / std::max(targetFrameRate, 1.0f);
  // At a target of 30 frames per second, a 50 ms frame scales 12 steps by 0.667 to 8. Frames
  // within 10 percent of the target leave the scale alone.
  if (dt > SlowFrameFactor * target) {
    StepScale *= std::max(std::min(target / dt, MaxShrinkFactor), MinShrinkFactor);
  } else if (dt < FastFrameFactor * target) {
    StepScale = StepScale * GrowFactor + GrowStep;
  }
  StepScale = std::clamp(StepScale, 1.0f, static_cast<float>(std::max(stepsPerFrame, 1)));
  return static_cast<int32_t>(std::floor(StepScale + 0.5f));
}

int32_t FQVKStepGovernor::DecideSteps(bool bSteppingAsked, bool bRunStarted, int32_t steps) {
  bStepping = bSteppingAsked;
  if (!bRunStarted && !bFirstStepDone) {
    bFirstStepDone = true;
    bStepping = true;
    steps = 1;
  }
  StepsThisFrame = bStepping ? steps : 0;
  return StepsThisFrame;
}

void FQVKStepGovernor::CountFrame(float frameSeconds) {
  const float dt = frameSeconds;
  if (!(dt > 0.0f)) {
    return;
  }
  SmoothedFps =
      SmoothedFps > 0.0f ? SmoothedFps + FpsSmoothing * (1.0f / dt - SmoothedFps) : 1.0f / dt;
  FpsWindow += dt;
  if (FpsWindow >= FpsWindowSeconds) {
    FpsWindow = 0.0f;
  }
}
