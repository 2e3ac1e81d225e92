// A saved run that stopped before its end goes on from its last recorded frame, recording into
// the same folder: its inputs are put back as its launch made them, the timed actions whose hour
// has passed are applied again, and only the remaining ones fire.

#include "Run/QVKSiteActor.h"

#include "Run/QVKHistory.h"
#include "Run/QVKRecordStep.h"
#include "Run/QVKSavedRunGauges.h"
#include "Run/QVKSavedRunOpen.h"

#include "Site/QVKStormProfiles.h"
#include "Solver/QVKGpuSolver.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKText.h"

namespace {

// A run this close to its planned end has nothing left to run.
constexpr float EndSlackSeconds = 60.0f;

// The first int32 of "state.bin"; 0 when it is too short to hold one.
int32_t StateVersion(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 4) {
    return 0;
  }
  return static_cast<int32_t>(
      static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
      (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
}

// The recording reopened for appending, with its last frame and that frame's time; checked
// before anything changes. The reopened recorder is given back only when every check passed.
struct FReopenedRecording {
  std::shared_ptr<FQVKHistory> Recorder;
  std::vector<float> LastLevels;
  float LastTime = 0.0f;
};

bool ReopenRecording(AQVKSiteActor& actor, const std::string& folder, float plannedEnd,
                     FReopenedRecording& out, std::string& reason) {
  const FQVKSiteNetwork& site = *actor.Site;
  // The run on screen may be recording into this very folder: it stops, so that one recorder
  // appends.
  if (actor.Record.GetRecorder() &&
      qvk::CanonicalPath(actor.Record.GetFolder()) == qvk::CanonicalPath(folder)) {
    actor.Record.GetRecorder()->Flush();
    actor.Record.SetRecorder(nullptr);
  } else if (IsRunFolderRecording(folder)) {
    reason = "it is being recorded right now";
    return false;
  }
  auto recorder = std::make_shared<FQVKHistory>();
  if (!recorder->Resume(folder, CompartmentBottoms(site)) || recorder->NumFrames() < 1) {
    reason = "its recording could not be opened";
    return false;
  }
  const int32_t last = recorder->NumFrames() - 1;
  const float lastTime = recorder->GetFrameTime(last);
  if (lastTime >= plannedEnd - EndSlackSeconds) {
    reason = qvk::Printf("it already reached the end of its %.0f hours",
                         static_cast<double>(plannedEnd) / 3600.0);
    return false;
  }
  if (!recorder->ReadFrame(last, out.LastLevels) ||
      out.LastLevels.size() != static_cast<size_t>(site.NumNodes)) {
    reason = "its last recorded moment could not be read";
    return false;
  }
  out.LastTime = lastTime;
  out.Recorder = std::move(recorder);
  return true;
}

// The timed actions due by `clock` are applied again (the solver is made afterwards from the
// network); the main loop fires only the later ones.
void ApplyPassedActions(AQVKSiteActor& actor, float clock) {
  const float warmup = EffectiveWarmupHours(actor.Scenario);
  const auto count = static_cast<int32_t>(actor.TimedActions.size());
  while (actor.NextTimedAction < count &&
         FloodActionClockTime(actor.TimedActions[static_cast<size_t>(actor.NextTimedAction)],
                              warmup) <= clock) {
    actor.ApplyFloodAction(actor.TimedActions[static_cast<size_t>(actor.NextTimedAction)]);
    ++actor.NextTimedAction;
  }
}

} // namespace

bool AQVKSiteActor::ContinueRun(const std::string& runFolder, std::string& reason) {
  qvk::FJson runJson;
  FQVKScenarioSpec scenario;
  std::vector<uint8_t> bytes;
  if (!ReadRunFolder(runFolder, runJson, scenario, bytes, reason)) {
    return false;
  }
  if (StateVersion(bytes) < 3) {
    if (scenario.Base == EQVKTideSource::RightNow) {
      reason = "it is a Right Now run recorded before runs saved enough to continue them";
      return false;
    }
    // The inputs it lacks are made again by a fresh start of its scenario, which then continues.
    ContinueFolder = runFolder;
    bPaused = false;
    StartScenario(scenario);
    if (!bDownloading) {
      // A start that failed has said why; a later launch must not take up this folder.
      ContinueFolder.clear();
    }
    return true;
  }
  FQVKOpenedRun run;
  if (!OpenSavedRun(runFolder, run, reason)) {
    return false;
  }
  const std::string otherLand = NoLongerInstalledReason(run);
  // The recording is checked before the network takes the run's inputs; the continuation opens
  // it again.
  const auto checkRecording = [&] {
    FReopenedRecording recording;
    return ReopenRecording(*this, runFolder, run.State.TEnd, recording, reason);
  };
  // On the land already loaded everything is checked before the current run is dropped.
  const bool bSwitch = NeedsLandSwitch(*this, run);
  if (!bSwitch && (!CheckRunOnLand(run, Site.get(), otherLand, reason) || !checkRecording())) {
    return false;
  }
  DropCurrentRun(*this);
  Replay.StartLive();
  if (bSwitch && (!SwitchToRunLand(*this, run, reason) ||
                  !CheckRunOnLand(run, Site.get(), otherLand, reason) || !checkRecording())) {
    return false;
  }
  ApplySavedRunInputs(*this, run);
  return ContinueRunFrom(runFolder, reason);
}

bool AQVKSiteActor::ContinueRunFrom(const std::string& runFolder, std::string& reason) {
  FQVKOpenedRun run;
  if (!OpenSavedRun(runFolder, run, reason)) {
    return false;
  }
  if (!Site || !IsRunOfSite(run.Fields, *Site)) {
    reason = "it was run on other land data";
    return false;
  }
  FReopenedRecording recording;
  if (!ReopenRecording(*this, runFolder, Site->TEnd, recording, reason)) {
    return false;
  }
  const float c = recording.LastTime;
  FQVKSiteNetwork& site = *Site;
  ApplyPassedActions(*this, c);
  site.NodeEta0 = std::move(recording.LastLevels);
  site.StartClock = c;

  PrepareRun();
  if (!Solver) {
    reason = "its run could not be prepared";
    return false;
  }
  SimTime = c;
  const std::shared_ptr<FQVKHistory> recorder = recording.Recorder;
  Record.Resume(recorder, c);
  Replay.StartLive();
  bRunStarted = true;
  bRunEnded = false;

  // New frames keep the gauge columns the folder's frames already have.
  const std::vector<int32_t> columns = RecordedGaugeColumnsOf(CreekGauges, run.Fields);
  Record.SetGaugeColumns(
      columns, run.Fields.bHasGauges ? static_cast<int32_t>(run.Fields.Gauges.size()) : 0);
  NextCreekSampleTime = Record.GetNextRecordTime();
  RestoreSavedRunGauges(run.Fields, recorder->NumFrames() - 1);
  const auto levels = std::make_shared<const FQVKHistoryLevels>(recorder);
  for (const FQVKUserGauge& gauge : std::vector<FQVKUserGauge>(UserGauges.Gauges)) {
    BuildUserGaugeSeries(UserGauges, gauge.Number, levels, AsWeak());
  }
  RestoreCreekGauges(CreekGauges, columns, *recorder, run.Fields, EQVKGaugeRestore::Continue);

  // A run continued once carries every input from now on.
  const FQVKRunState state =
      CaptureRunState(site, RunStartTicks, ScenarioOffset, bRealDates, bRightNowInputs);
  std::string why;
  if (!WriteRunStateFile(qvk::JoinPath(runFolder, "state.bin"), state, &why)) {
    Banner = why;
    BannerTime = Now();
  }
  StatusLabel =
      run.Fields.Title + qvk::Printf("  [continued from %.1f h]", static_cast<double>(c) / 3600.0);
  bPaused = false;
  return true;
}

void AQVKSiteActor::ContinueFromStartPage(const std::string& runFolder) {
  CloseScenarioPage();
  std::string reason;
  if (!ContinueRun(runFolder, reason)) {
    OpenStartPage("That run can't be continued: " + reason + ".", false);
  }
}
