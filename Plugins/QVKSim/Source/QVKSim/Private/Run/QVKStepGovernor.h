#pragma once
// How many solver steps each frame sends: the adaptive step count that holds the target frame
// rate, the single step an idle site makes before any run is launched, and the smoothed frame
// rate the HUD shows. It knows nothing of the solver; the main loop asks it and sends the steps.

#include <cstdint>

class FQVKStepGovernor {
public:
  // A frame this much longer than the target shrinks the step count, this much shorter grows it.
  static constexpr float SlowFrameFactor = 1.1f;
  static constexpr float FastFrameFactor = 0.9f;
  // A slow frame scales the count by target / frame time, at most by the first and at least by
  // the second factor, so one hitch never stops the run.
  static constexpr float MaxShrinkFactor = 0.95f;
  static constexpr float MinShrinkFactor = 0.5f;
  // A fast frame grows the count by a share and a half step, so it climbs out of 1 as well.
  static constexpr float GrowFactor = 1.06f;
  static constexpr float GrowStep = 0.5f;
  // The weight of a new frame in the smoothed rate, and the span of the frame-rate window.
  static constexpr float FpsSmoothing = 0.1f;
  static constexpr float FpsWindowSeconds = 10.0f;

  // The frame's step count before the stepping rule: `stepsPerFrame` as it is, or, when the
  // frame rate is kept and the run is not paused, the adapted count (StepScale moves with
  // `frameSeconds` and is bounded by 1 and `stepsPerFrame`), rounded halves up.
  int32_t AdaptSteps(float frameSeconds, int32_t stepsPerFrame, bool bKeepFrameRate, bool bPaused,
                     float targetFrameRate);
  // The steps actually sent: `steps` while stepping, else 0; before a run is launched the first
  // frame makes exactly one step, paused or not. Returns StepsThisFrame.
  int32_t DecideSteps(bool bSteppingAsked, bool bRunStarted, int32_t steps);
  // Folds a frame of `frameSeconds` into the smoothed rate and the window; frames of no length
  // are left out.
  void CountFrame(float frameSeconds);
  // A new run (or site) makes its single idle step again.
  void ResetFirstStep() { bFirstStepDone = false; }

  float GetStepScale() const { return StepScale; }
  // Tests and a reset put the adaptive count where they need it.
  void SetStepScale(float scale) { StepScale = scale; }
  int32_t GetStepsThisFrame() const { return StepsThisFrame; }
  // The last decided frame steps (its count may still be 0).
  bool IsStepping() const { return bStepping; }
  float GetSmoothedFps() const { return SmoothedFps; }
  float GetFpsWindow() const { return FpsWindow; }
  bool IsFirstStepDone() const { return bFirstStepDone; }

private:
  float StepScale = 1.0f; // the adaptive step count, not yet a whole number
  int32_t StepsThisFrame = 0;
  bool bStepping = false;
  float SmoothedFps = 0.0f;
  float FpsWindow = 0.0f; // wall seconds, back to 0 on reaching FpsWindowSeconds
  bool bFirstStepDone = false;
};
