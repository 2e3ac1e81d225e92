// Running a saved scenario: the check for its detailed map, the need-map prompt and the
// download-and-run that fetches the map first.
#include "Start/QVKStartPageModel.h"

#include "Start/QVKStartPageText.h"

#include "Site/QVKScenarioFiles.h"
#include "Site/QVKScenarioText.h"

#include "Platform/Core/QVKText.h"

#include <algorithm>

void FQVKStartPageModel::RunNow(const std::string& name) {
  // Whatever download-and-run was under way is dropped, so that its map arriving later never
  // starts the scenario it was for on top of this one.
  DropDownloadAndRun();
  NeedMapPrompt = {};
  if (OnRunScenario) {
    OnRunScenario(name);
  }
}

void FQVKStartPageModel::DropDownloadAndRun() {
  bDownloadAndRunPending = false;
  bDownloadPollStartQueued = false;
  ++DownloadFlow;
}

void FQVKStartPageModel::RunSavedScenario(const std::string& name) {
  ScenarioProblem.clear();
  FQVKScenarioSpec spec;
  std::string reason;
  if (!LoadScenarioFile(name, spec, &reason)) {
    // The site actor would load it again and start nothing; the user hears why here.
    ScenarioProblem = FormatStartPageText("SavedBad", {name, reason}).ToString();
    return;
  }
  if (MapId.empty() || spec.Detail == EQVKDetail::Standard || HasDetailMap(MapId, spec.Detail)) {
    RunNow(name);
    return;
  }
  if (bDownloadAndRunPending) {
    return; // a download-and-run under way is not replaced
  }
  PendingScenarioName = name;
  NeededMapId = LastPathComponent(DetailFolderName(MapId, spec.Detail));
  std::string sizePart;
  if (Services.Maps) {
    std::vector<FQVKCatalogueMap> list = Services.Maps->GetMapList();
    if (const FQVKCatalogueMap* entry = FindMap(NeededMapId, list)) {
      sizePart = ", a " + FormatMapBytes(MapDownloadBytes(*entry)) + " download";
    }
  }
  NeedMapPrompt = FormatStartPageText("NeedMap", {name, DetailDisplayName(spec.Detail), sizePart});
}

void FQVKStartPageModel::StartDownloadAndRun() {
  if (bDownloadAndRunPending || NeededMapId.empty() || !Services.Maps) {
    return;
  }
  bDownloadAndRunPending = true;
  NeedMapPrompt = StartPageText("DlList");
  const uint64_t flow = ++DownloadFlow;
  const std::weak_ptr<FQVKStartPageModel> weak = Weak();
  Services.Maps->FetchMapList(
      [weak, flow](const std::vector<FQVKCatalogueMap>& list, const std::string& error) {
        if (const std::shared_ptr<FQVKStartPageModel> page = weak.lock()) {
          page->OnCatalogueForDownload(flow, list, error);
        }
      });
}

void FQVKStartPageModel::OnCatalogueForDownload(uint64_t flow,
                                                const std::vector<FQVKCatalogueMap>& list,
                                                const std::string& error) {
  if (flow != DownloadFlow || !bDownloadAndRunPending) {
    return;
  }
  std::vector<FQVKCatalogueMap> copy = list;
  const FQVKCatalogueMap* entry = FindMap(NeededMapId, copy);
  if (!error.empty() || !entry) {
    DropDownloadAndRun();
    NeedMapPrompt =
        FormatStartPageText("DlNoList", {error.empty() ? "it is not on the map server" : error});
    return;
  }
  if (!Services.Maps->StartMapDownload(*entry)) {
    DropDownloadAndRun();
    NeedMapPrompt = StartPageText("DlBusy");
    return;
  }
  bStorageStale = true;
  NeedMapPrompt =
      FormatStartPageText("DlGoing", {entry->Name, FormatMapBytes(MapDownloadBytes(*entry))});
  bDownloadPollStartQueued = true;
}

bool FQVKStartPageModel::TakeDownloadPollStart() {
  const bool bStart = bDownloadPollStartQueued;
  bDownloadPollStartQueued = false;
  return bStart;
}

bool FQVKStartPageModel::PollDownloadAndRun() {
  if (!bDownloadAndRunPending || !Services.Maps) {
    return false; // dropped meanwhile: the timer ends without starting anything
  }
  if (Services.Maps->IsDownloadingMap(NeededMapId)) {
    return true;
  }
  DropDownloadAndRun();
  if (!Services.Maps->GetInstalledMapVersion(NeededMapId).empty()) {
    NeedMapPrompt = {};
    if (OnRunScenario) {
      OnRunScenario(PendingScenarioName);
    }
    return false;
  }
  const std::string error = Services.Maps->GetMapDownloadError(NeededMapId);
  NeedMapPrompt = FormatStartPageText("DlFail", {error.empty() ? "" : ": " + error});
  return false;
}

void FQVKStartPageModel::RunOnStandardLand() {
  // Only while the prompt's buttons are shown; a stale press during a download does nothing.
  if (bDownloadAndRunPending || NeedMapPrompt.IsEmpty() || !OnRunOnStandardLand) {
    return;
  }
  NeedMapPrompt = {};
  OnRunOnStandardLand(PendingScenarioName);
}

void FQVKStartPageModel::CancelNeedMapPrompt() {
  if (!bDownloadAndRunPending) {
    NeedMapPrompt = {};
  }
}

void FQVKStartPageModel::StopDownload() {
  if (Services.Maps) {
    Services.Maps->CancelMapDownload();
  }
}

float FQVKStartPageModel::GetDownloadFraction() const {
  return Services.Maps ? std::clamp(Services.Maps->GetMapDownloadProgress(nullptr), 0.f, 1.f) : 0.f;
}

std::string FQVKStartPageModel::GetDownloadProgressText() const {
  std::string status;
  const float fraction =
      Services.Maps ? std::clamp(Services.Maps->GetMapDownloadProgress(&status), 0.f, 1.f) : 0.f;
  return qvk::Printf("%.0f%%  %s", fraction * 100.0, status.c_str());
}
