/*
 * Maps one run snapshot to the values the HUD shows, keeping no state, and replaces unusable
 * numbers and hidden parts with neutral values.
 */
#include "Run/QVKHUDModel.h"

#include <algorithm>
#include <cmath>

FQVKHUDModel BuildHUDModel(const FQVKRunSnapshot& snapshot) {
  FQVKHUDModel model;
  model.Title = snapshot.SiteName;
  if (!snapshot.StatusLabel.empty()) {
    model.Title += model.Title.empty() ? snapshot.StatusLabel : " - " + snapshot.StatusLabel;
  }
  // Shown from age 0 up to, but not including, 4 seconds; a negative or NaN age hides it.
  model.bShowBanner = !snapshot.Banner.empty() && snapshot.BannerAge >= 0.0 &&
                      snapshot.BannerAge < HUDBannerSeconds;
  if (model.bShowBanner) {
    model.Banner = snapshot.Banner;
  }
  model.bShowPrompt = !snapshot.RestartPrompt.empty();
  model.Prompt = snapshot.RestartPrompt;
  // A run length that is zero, negative or NaN becomes 1, so the division never has a zero
  // divisor. The isfinite test is needed as well, because clamp would let a NaN through.
  const float length = snapshot.RunSeconds > 0.0f ? snapshot.RunSeconds : 1.0f;
  const float progress = snapshot.ViewTime / length;
  model.Progress = std::isfinite(progress) ? std::clamp(progress, 0.0f, 1.0f) : 0.0f;
  model.bReplay = snapshot.ReplayFrame >= 0;
  model.bPaused = snapshot.bPaused;
  model.bDownloading = snapshot.bDownloading;
  model.SimHours = snapshot.ViewTime / 3600.0f;
  model.SpeedRatio = snapshot.SimSpeed;
  model.Steps = snapshot.StepsThisFrame;
  // Capped before rounding so the result fits 32 bits; 59.6 shows as 60.
  model.FramesPerSecond =
      snapshot.SmoothedFps > 0.0f && std::isfinite(snapshot.SmoothedFps)
          ? static_cast<int32_t>(std::lround(std::min(snapshot.SmoothedFps, 100000.0f)))
          : 0;
  model.bShowProbe = snapshot.bProbe;
  if (model.bShowProbe) {
    model.Probe = snapshot.Probe;
  }
  model.CreekGauges = snapshot.CreekGauges;
  model.UserGauges = snapshot.UserGauges;
  model.bShowFloodedAreas = snapshot.bNewlyFloodedView;
  model.FloodedAreaCount = snapshot.bNewlyFloodedView ? snapshot.FloodedAreaCount : 0;
  model.SelectedFloodedArea = snapshot.bNewlyFloodedView ? snapshot.SelectedFloodedArea : -1;
  return model;
}
