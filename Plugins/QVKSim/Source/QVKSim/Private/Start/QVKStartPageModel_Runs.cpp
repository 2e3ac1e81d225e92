// The past runs list: its rows, the Compare label and the two-press delete.
#include "Start/QVKStartPageModel.h"

#include "Start/QVKStartPageText.h"

#include "Platform/Core/QVKText.h"

#include <algorithm>

namespace {
constexpr size_t RunTitleChars = 110;
}

// Uses decimal units, unlike FormatMapBytes: 250000000 bytes give "250 MB" and 1500000000 give
// "1.5 GB". Negative counts show as "0 MB".
std::string FormatHistorySize(int64_t bytes) {
  const double b = static_cast<double>(std::max<int64_t>(bytes, 0));
  return b < 1e9 ? qvk::Printf("%.0f MB", b * 1e-6) : qvk::Printf("%.1f GB", b * 1e-9);
}

// Takes a new copy of the runs and numbers it. The row actions must hand that number back, so a
// click on a row of an older list finds nothing in FindListedRun.
FQVKRunListView FQVKStartPageModel::BuildRunList() {
  ListedRuns = Services.Runs ? Services.Runs->List() : std::vector<FQVKSavedRun>{};
  ++RunListGeneration;
  FQVKRunListView view;
  view.Generation = RunListGeneration;
  // The clock can be supplied through Services; the system's UTC time is the fallback.
  const qvk::FDateTime now = Services.UtcNow ? Services.UtcNow() : qvk::FDateTime::UtcNow();
  for (const FQVKSavedRun& run : ListedRuns) {
    FQVKRunRow row;
    row.Folder = run.Folder;
    row.Title = run.Title.substr(0, std::min(run.Title.size(), RunTitleChars));
    row.Info =
        qvk::Printf("run %s   %.1f h recorded   %s", run.Started.Format("%Y-%m-%d %H:%M").c_str(),
                    run.HoursRecorded, FormatHistorySize(run.HistoryBytes).c_str());
    const bool bRecorded = run.HoursRecorded > 0.f;
    // A run whose start still lies ahead of now cannot be compared yet: its Compare button is
    // shown but disabled, with the waiting tip.
    const bool bStarted = run.RunStartTicks < now.Ticks;
    row.bReplayEnabled = bRecorded;
    row.bContinueEnabled = bRecorded;
    row.bCompareShown = run.bRealDates;
    row.bCompareEnabled = run.bRealDates && bRecorded && bStarted;
    row.CompareTip = StartPageText(bStarted ? "Cmp_Tip" : "Cmp_Wait");
    // The armed folder is kept outside the rows, so the question survives the rebuild that follows
    // the first press.
    row.DeleteLabel =
        StartPageText(qvk::EqualsIgnoreCase(DeleteArmedRunId, run.Folder) ? "Sure" : "Del");
    // The recorder writes into the run of the paused run behind this page.
    if (Services.Runs && Services.Runs->IsRecording(run.Folder)) {
      row.bDeleteEnabled = false;
      row.DeleteTip = StartPageText("Del_Live");
    }
    view.Rows.push_back(std::move(row));
  }
  if (view.Rows.empty()) {
    view.EmptyNote = StartPageText("NoRuns");
  }
  return view;
}

// Reads and clears the request in one step, so several presses before a tick lead to a single
// rebuild.
bool FQVKStartPageModel::TakeRunListRebuild() {
  const bool bRebuild = bRunListRebuildQueued;
  bRunListRebuildQueued = false;
  return bRebuild;
}

qvk::FText FQVKStartPageModel::GetCompareButtonText(const std::string& runId) const {
  return StartPageText(
      !ComparingRunId.empty() && qvk::EqualsIgnoreCase(ComparingRunId, runId) ? "Cmping" : "Cmp");
}

// The pointer leads into ListedRuns and holds only until the next BuildRunList replaces that list.
// A stale generation or an empty id gives null.
const FQVKSavedRun* FQVKStartPageModel::FindListedRun(uint64_t generation,
                                                      const std::string& runId) const {
  if (generation != RunListGeneration || runId.empty()) {
    return nullptr;
  }
  for (const FQVKSavedRun& run : ListedRuns) {
    if (qvk::EqualsIgnoreCase(run.Folder, runId)) {
      return &run;
    }
  }
  return nullptr;
}

void FQVKStartPageModel::ReplayRun(uint64_t generation, const std::string& runId) {
  const FQVKSavedRun* run = FindListedRun(generation, runId);
  // The recorded hours are checked again here, so a press that gets past the disabled button still
  // does not replay an empty run.
  if (run && run->HoursRecorded > 0.f && OnReplayRun) {
    OnReplayRun(run->Folder);
  }
}

void FQVKStartPageModel::ContinueRun(uint64_t generation, const std::string& runId) {
  const FQVKSavedRun* run = FindListedRun(generation, runId);
  if (run && run->HoursRecorded > 0.f && OnContinueRun) {
    OnContinueRun(run->Folder);
  }
}

void FQVKStartPageModel::CompareRun(uint64_t generation, const std::string& runId) {
  const FQVKSavedRun* run = FindListedRun(generation, runId);
  if (!run) {
    return;
  }
  // Set before the callback, so GetCompareButtonText already gives the busy label while the
  // callback runs.
  ComparingRunId = run->Folder;
  if (OnCompareRun) {
    OnCompareRun(run->Folder);
  }
}

void FQVKStartPageModel::DeleteRun(uint64_t generation, const std::string& runId) {
  // Only a run of the list on screen can be deleted: its folder came from the runs folder.
  const FQVKSavedRun* run = FindListedRun(generation, runId);
  if (!run || !Services.Runs) {
    return;
  }
  // A copy, so the steps below do not depend on the entry in ListedRuns staying in place.
  const std::string folder = run->Folder;
  RunsNote.clear();
  // Comes before the armed check, so a run that began recording after the first press is disarmed
  // instead of deleted.
  if (Services.Runs->IsRecording(folder)) {
    DeleteArmedRunId.clear();
    RunsNote = StartPageText("Del_Live").ToString();
  } else if (qvk::EqualsIgnoreCase(DeleteArmedRunId, folder)) {
    DeleteArmedRunId.clear();
    std::string reason;
    if (!Services.Runs->Delete(folder, &reason)) {
      RunsNote = FormatStartPageText("DelFailed", {reason}).ToString();
    }
  } else {
    // Only one run is armed at a time: pressing A, then B, moves the question to B, and A needs
    // two presses again.
    DeleteArmedRunId = folder;
  }
  // The rows are rebuilt on the next tick, never inside the click of a row the rebuild destroys.
  bRunListRebuildQueued = true;
}
