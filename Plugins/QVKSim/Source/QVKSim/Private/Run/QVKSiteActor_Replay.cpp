// Recorded frames back on screen: stepping and seeking through the frames of a live or saved run,
// the newly-flooded scan and its classification, the display of the picked frame, and the
// opening of a saved run for viewing.

#include "Run/QVKSiteActor.h"

#include "Run/QVKHistory.h"
#include "Run/QVKNewlyFlooded.h"
#include "Run/QVKSavedRunGauges.h"
#include "Run/QVKSavedRunOpen.h"

#include "Solver/QVKGpuSolver.h"

#include "Platform/Core/QVKText.h"

#include <algorithm>

namespace {

// A live run seeked this far past its newest frame goes back to the live water.
constexpr float SeekLiveSeconds = 300.0f;

// The recorder to step through, or null when there is nothing to show.
FQVKHistory* ReplayableRecorder(const AQVKSiteActor& actor) {
  FQVKHistory* recorder = actor.Record.GetRecorder().get();
  return actor.Solver && recorder && recorder->NumFrames() > 0 ? recorder : nullptr;
}

void GoLive(AQVKSiteActor& actor) {
  if (actor.Replay.LeaveToLive() && actor.Solver) {
    actor.Solver->ClearShow();
  }
}

// The shared folder reading says "its run.json ..."; a replay says "the run's run.json ...".
std::string ReplayReason(const std::string& reason) {
  return reason.starts_with("its ") ? "the run's " + reason.substr(4) : reason;
}

} // namespace

void AQVKSiteActor::StepReplay(int32_t frames) {
  EndNewlyFloodedView();
  const FQVKHistory* recorder = ReplayableRecorder(*this);
  if (!recorder) {
    return;
  }
  const int64_t count = recorder->NumFrames();
  const int64_t from = Replay.GetFrame() >= 0 ? Replay.GetFrame() : count;
  const int64_t target = from + frames;
  if (target < count || Replay.IsSavedRun()) {
    const auto frame = static_cast<int32_t>(std::clamp<int64_t>(target, 0, count - 1));
    Replay.SelectFrame(frame, recorder->GetFrameTime(frame));
    return;
  }
  GoLive(*this);
}

void AQVKSiteActor::SeekReplay(float seconds) {
  EndNewlyFloodedView();
  const FQVKHistory* recorder = ReplayableRecorder(*this);
  if (!recorder) {
    return;
  }
  const float newest = recorder->GetFrameTime(recorder->NumFrames() - 1);
  if (!Replay.IsSavedRun() && seconds > newest + SeekLiveSeconds) {
    GoLive(*this);
    return;
  }
  const int32_t frame = recorder->FindFrame(seconds);
  Replay.SelectFrame(frame, recorder->GetFrameTime(frame));
}

void AQVKSiteActor::ToggleNewlyFloodedView() {
  if (Peaks.IsViewOn()) {
    EndNewlyFloodedView();
    return;
  }
  const FQVKHistory* recorder = ReplayableRecorder(*this);
  if (!recorder) {
    return;
  }
  const int32_t count = recorder->NumFrames();
  Peaks.BeginScan(count, recorder->GetFrameTime(count - 1));
}

void AQVKSiteActor::RecordStep() {
  const std::shared_ptr<FQVKHistory> recorder = Record.GetRecorder();
  if (!Solver || !recorder) {
    return;
  }
  if (Peaks.IsViewOn() && Peaks.GetScanFrame() >= 0 &&
      Peaks.ContinueScan(
          *recorder, [this] { return Now(); }, PeakScanBudgetSeconds)) {
    const FQVKNewlyFlooded found =
        Site ? ClassifyNewlyFlooded(*Site, Peaks.GetPeakLevels(), Peaks.GetStartLevels(),
                                    Peaks.GetEarlyLevels())
             : FQVKNewlyFlooded{};
    Peaks.SetNewlyFloodedCount(found.Count);
    // Copies: the view may rebuild what the peaks hold while it reads them.
    const std::vector<float> peaks = Peaks.GetPeakLevels();
    BuildFloodedAreas(found.Flags, peaks);
    BuildFloodMask(peaks);
    if (Site && found.Shown.size() == static_cast<size_t>(Site->NumNodes)) {
      Solver->ShowFrame(found.Shown, Peaks.GetPeakFrameTime());
    }
  }
  const int32_t frame = Replay.GetFrame();
  if (Peaks.IsViewOn() || frame < 0 || frame == Replay.GetShownFrame()) {
    return;
  }
  std::vector<float> levels;
  if (recorder->ReadFrame(frame, levels)) {
    Solver->ShowFrame(std::move(levels), Replay.GetTime());
    SetFrameGaugeFlows(CreekGauges, Record.GetGaugeColumns(), recorder->GetFrameGauges(frame));
  }
  // A frame that cannot be read is not tried again every frame.
  Replay.MarkShown();
}

void AQVKSiteActor::RefillTideGaugesFromHistory(int32_t lastFrame) {
  if (const std::shared_ptr<FQVKHistory>& recorder = Record.GetRecorder()) {
    RefillTideGaugesFromFrames(TideGauges, *recorder, lastFrame);
  }
}

bool AQVKSiteActor::ReplaySavedRun(const std::string& runFolder, std::string& reason) {
  FQVKOpenedRun run;
  if (!OpenSavedRun(runFolder, run, reason)) {
    reason = ReplayReason(reason);
    return false;
  }
  const std::string otherLand = NoLongerInstalledReason(run);
  const auto openFrames = [&](std::shared_ptr<FQVKHistory>& out) {
    out = std::make_shared<FQVKHistory>();
    if (!out->ReadFramesCsv(runFolder, CompartmentBottoms(*Site))) {
      reason = "it has no recorded frames";
      return false;
    }
    return true;
  };
  // On the land already loaded everything is checked before the current run is dropped.
  std::shared_ptr<FQVKHistory> recorder;
  const bool bSwitch = NeedsLandSwitch(*this, run);
  if (!bSwitch && (!CheckRunOnLand(run, Site.get(), otherLand, reason) || !openFrames(recorder))) {
    return false;
  }
  DropCurrentRun(*this);
  if (bSwitch && (!SwitchToRunLand(*this, run, reason) ||
                  !CheckRunOnLand(run, Site.get(), otherLand, reason) || !openFrames(recorder))) {
    return false;
  }
  ApplySavedRunInputs(*this, run);
  StatusLabel = run.Fields.Title + "  [saved run]";

  PrepareRun();
  if (!Solver) {
    reason = "its run could not be prepared";
    return false;
  }
  Record.Begin(recorder);
  Replay.SetSavedRun(true);
  Replay.GoLive();
  Replay.SelectFrame(0, recorder->GetFrameTime(0));
  bRunStarted = true;
  bRunEnded = false;

  // The gauges as the recording has them.
  const std::vector<int32_t> columns = RecordedGaugeColumnsOf(CreekGauges, run.Fields);
  Record.SetGaugeColumns(columns, Record.GetGaugeCount());
  RestoreCreekGauges(CreekGauges, columns, *recorder, run.Fields, EQVKGaugeRestore::Replay);
  RestoreSavedRunGauges(run.Fields, recorder->NumFrames() - 1);
  ResetUserGaugeSeries(UserGauges, Site.get());
  const auto levels = std::make_shared<const FQVKHistoryLevels>(recorder);
  for (const FQVKUserGauge& gauge : std::vector<FQVKUserGauge>(UserGauges.Gauges)) {
    BuildUserGaugeSeries(UserGauges, gauge.Number, levels, AsWeak());
  }
  bPaused = false;
  return true;
}

void AQVKSiteActor::ReplayFromStartPage(const std::string& runFolder) {
  CloseScenarioPage();
  std::string reason;
  if (!ReplaySavedRun(runFolder, reason)) {
    OpenStartPage("That run can't be replayed: " + reason + ".", false);
  }
}

void AQVKSiteActor::RestoreSavedRunGauges(const FQVKRunJsonFields& fields, int32_t lastFrame) {
  TideGauges.clear();
  BuildGaugeList(Site.get(), Reservoirs, TideGauges);
  CopyObservedTide(TideGauges, fields);
  RefillTideGaugesFromHistory(lastFrame);
  RainGauges.clear();
  RainGaugeFetch.reset();
  bRainGaugesRefreshable = false;
  RefreshRainGauges();
  FetchObservedTide();
}
