// The view's side of the run: the snapshot it reads each frame and the commands it sends back.

#include "Run/QVKSiteActor.h"

#include "Platform/Compute/QVKRenderTarget.h"

FQVKRunSnapshot AQVKSiteActor::MakeRunSnapshot() const {
  FQVKRunSnapshot snapshot;
  snapshot.SimTime = SimTime;
  snapshot.ViewTime = Replay.ViewTime(SimTime);
  snapshot.RunSeconds = GetRunSeconds();
  snapshot.LevelsVersion = DepthTexture ? DepthTexture->Version() : 0;
  snapshot.ReplayFrame = Replay.GetFrame();
  snapshot.bSavedRun = Replay.IsSavedRun();
  snapshot.bRunStarted = bRunStarted;
  snapshot.bRunEnded = bRunEnded;
  snapshot.bPaused = bPaused;
  snapshot.bDownloading = bDownloading;
  snapshot.SimSpeed = SimSpeed;
  snapshot.StepsThisFrame = StepGovernor.GetStepsThisFrame();
  snapshot.SmoothedFps = StepGovernor.GetSmoothedFps();
  snapshot.SiteName = GetSiteName();
  snapshot.StatusLabel = StatusLabel;
  snapshot.Banner = Banner;
  snapshot.BannerAge = Now() - BannerTime;
  snapshot.RestartPrompt = GetRestartPrompt();
  snapshot.bProbe = GetProbeInfo(snapshot.Probe);
  snapshot.CreekGauges.reserve(CreekGauges.size());
  for (const FQVKCreekGauge& gauge : CreekGauges) {
    snapshot.CreekGauges.push_back({gauge.Name, gauge.Flow, gauge.PeakFlow});
  }
  for (const FQVKUserGauge& gauge : UserGauges.Gauges) {
    snapshot.UserGauges.push_back(gauge.Name);
  }
  snapshot.bNewlyFloodedView = Peaks.IsViewOn();
  snapshot.FloodedAreaCount = static_cast<int32_t>(Peaks.GetFloodedAreas().size());
  snapshot.SelectedFloodedArea = Peaks.GetSelectedArea();
  snapshot.bPeakScanRunning = Peaks.GetScanFrame() >= 0;
  snapshot.NewlyFloodedCount = Peaks.GetNewlyFloodedCount();
  return snapshot;
}

void AQVKSiteActor::CommandPause(bool bPause) {
  SetPaused(bPause);
}

void AQVKSiteActor::CommandScaleSpeed(float factor) {
  ScaleSimSpeed(factor);
}

void AQVKSiteActor::CommandRestart() {
  if (IsRestartPromptActive()) {
    RestartRun();
  } else {
    ArmRestartPrompt();
  }
}

void AQVKSiteActor::CommandLeaveReplay() {
  LeaveReplay();
}

void AQVKSiteActor::CommandSelectFloodedArea(int32_t area) {
  Peaks.SelectArea(area);
}

void AQVKSiteActor::CommandStepReplay(int32_t frames) {
  StepReplay(frames);
}

void AQVKSiteActor::CommandSeekReplay(float seconds) {
  SeekReplay(seconds);
}

void AQVKSiteActor::CommandToggleNewlyFloodedView() {
  ToggleNewlyFloodedView();
}
