/*
 * Sets up the start page's state and handles page switching, keys and the choice of a saved
 * scenario. Make creates the page in two steps: the constructor only moves the arguments in, and
 * Construct then fills the state once a shared pointer owns the object. Actions leave the page
 * through callbacks that may be empty, so each is tested before it is called.
 */
#include "Start/QVKStartPageModel.h"

#include "Start/QVKStartPageText.h"

#include "Site/QVKScenarioFiles.h"

#include <algorithm>

std::string LastPathComponent(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && (path[end - 1] == '/' || path[end - 1] == '\\')) {
    --end;
  }
  // With "maps/sfbay//" the loop has cut end from 12 to 10; the search from index 9 finds the
  // slash at 4, and the result is the 5 characters from index 5, "sfbay". A path of separators
  // only leaves end at 0, where end - 1 would wrap around, so that case is handled apart and gives
  // an empty name.
  const size_t slash = path.find_last_of("/\\", end == 0 ? 0 : end - 1);
  const size_t begin = slash == std::string::npos || end == 0 ? 0 : slash + 1;
  return path.substr(begin, end - begin);
}

std::shared_ptr<FQVKStartPageModel> FQVKStartPageModel::Make(FQVKStartPageArgs args,
                                                             FQVKStartPageServices services) {
  // The constructor is private, which std::make_shared cannot reach, so the object is made with
  // new.
  std::shared_ptr<FQVKStartPageModel> page(
      new FQVKStartPageModel(std::move(args), std::move(services)));
  // This cannot move into the constructor: weak_from_this gives an empty pointer until a shared
  // pointer owns the object.
  page->Construct();
  return page;
}

FQVKStartPageModel::FQVKStartPageModel(FQVKStartPageArgs args, FQVKStartPageServices services)
    : Message(std::move(args.Message)), MapId(std::move(args.MapId)),
      OnCreateScenario(std::move(args.OnCreateScenario)), OnRightNow(std::move(args.OnRightNow)),
      OnRunScenario(std::move(args.OnRunScenario)),
      OnRunOnStandardLand(std::move(args.OnRunOnStandardLand)),
      OnReplayRun(std::move(args.OnReplayRun)), OnContinueRun(std::move(args.OnContinueRun)),
      OnCompareRun(std::move(args.OnCompareRun)), OnQuit(std::move(args.OnQuit)),
      OnResume(std::move(args.OnResume)), Services(std::move(services)) {}

void FQVKStartPageModel::Construct() {
  if (Services.BuildStamp) {
    BuildStampText = Services.BuildStamp();
  }
  SavedScenarios = ListScenarioFiles();
  if (!SavedScenarios.empty()) {
    SelectedScenario = SavedScenarios.front();
  }
  MapsListStatus = StartPageText("MapsLoading");
  if (Services.Maps) {
    MapsFolderBoxText = FullFolderPath(Services.Maps->GetMapsFolder());
  }
  UpdateTokenLines();
  BuildRunList();
  // A user without the base map starts on the Maps page, the catalogue already on its way.
  if (!Services.Maps || !Services.Maps->IsAnyMapInstalled() ||
      Services.Maps->GetInstalledMapVersion(BaseMapId).empty()) {
    // Reached also when other maps are installed but the base map is not. Without a maps service
    // the first test already decides, so the null pointer is not used.
    OpenMapsPage();
  }
}

// ----- switching and keys -----

void FQVKStartPageModel::ShowPage(EQVKStartSubPage page) {
  ActivePage = static_cast<int32_t>(page);
}

void FQVKStartPageModel::OpenMapsPage() {
  ShowPage(EQVKStartSubPage::Maps);
  RefreshMapList();
}

void FQVKStartPageModel::Resume() {
  if (OnResume) {
    OnResume();
  }
}

void FQVKStartPageModel::CreateScenario() {
  if (OnCreateScenario) {
    OnCreateScenario();
  }
}

void FQVKStartPageModel::RightNow() {
  if (OnRightNow) {
    OnRightNow();
  }
}

void FQVKStartPageModel::Quit() {
  if (OnQuit) {
    OnQuit();
  }
}

bool FQVKStartPageModel::HandleKey(const FQVKStartKey& key) {
  // Control and Alt combinations are left to the toolkit. The key counts as handled even when no
  // create callback is set.
  if ((key.Name == "N" || key.Name == "n") && !key.bControl && !key.bAlt) {
    CreateScenario();
    return true;
  }
  if (key.Name == "Escape") {
    // Escape goes back one level at a time: from a sub-page to the main page, and only from there
    // to the run. On the main page without a run to resume it returns false.
    if (ActivePage != static_cast<int32_t>(EQVKStartSubPage::Main)) {
      ShowPage(EQVKStartSubPage::Main);
      return true;
    }
    if (OnResume) {
      OnResume();
      return true;
    }
  }
  return false;
}

// ----- saved scenarios -----

void FQVKStartPageModel::SelectScenario(const std::optional<std::string>& name) {
  // The problem text belongs to the scenario asked for last, so a new selection clears it.
  SelectedScenario = name;
  ScenarioProblem.clear();
}

qvk::FText FQVKStartPageModel::GetSelectedScenarioText() const {
  return SelectedScenario ? qvk::FText::FromString(*SelectedScenario) : StartPageText("NoSaved");
}

qvk::FText FQVKStartPageModel::GetSavedNote() const {
  return StartPageText(SavedScenarios.empty() ? "SavedNone" : "SavedN");
}

void FQVKStartPageModel::RunSelectedScenario() {
  if (SelectedScenario) {
    RunSavedScenario(*SelectedScenario);
  }
}
