#pragma once
// The rules of the start page without its widgets: the page's copy of its arguments, page
// switching and keys, the saved-scenario row and its need-map prompt with the download-and-run,
// the past runs list, the maps page and the data accounts page. The widgets read these at every
// draw and call the handlers; nothing here draws. Held by a shared pointer so that catalogue
// answers and token tests reach it through a weak one and are dropped when the page is gone.

#include "Start/QVKStartServices.h"

#include "Run/QVKServices.h"
#include "Site/QVKScenario.h"
#include "Site/QVKVersionInfo.h"

#include "Platform/Core/QVKDateTime.h"
#include "Platform/Core/QVKText.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Pages of the switcher.
enum class EQVKStartSubPage : int32_t {
  Main = 0,
  Credits = 1,
  HowItWorks = 2,
  DataAccounts = 3,
  Maps = 4,
  Controls = 5
};

// The base map that every detailed map builds on; without it the page opens on the Maps page.
inline constexpr const char* BaseMapId = "sfbay";

// A key press that reached the page: its name ("N", "Escape") and the modifiers that matter.
struct FQVKStartKey {
  std::string Name;
  bool bControl = false;
  bool bAlt = false;
};

// What the page needs besides the site actor's arguments. Null services do nothing.
struct FQVKStartPageServices {
  std::shared_ptr<IQVKStartRuns> Runs;
  std::shared_ptr<IQVKStartMaps> Maps;
  std::shared_ptr<IQVKStartTokens> Tokens;
  std::function<qvk::FDateTime()> UtcNow = [] { return qvk::FDateTime::UtcNow(); };
  // The build stamp under the title (version and commit); read once when the page is made.
  std::function<std::string()> BuildStamp = [] { return MakeVersionInfo("").Display; };
};

// One row of the past runs list, as fixed when the list is built.
struct FQVKRunRow {
  std::string Folder; // the run's id
  std::string Title;  // cut to 110 characters
  std::string Info;   // "run 2026-12-24 20:00   12.5 h recorded   340 MB"
  bool bReplayEnabled = false;
  bool bContinueEnabled = false;
  bool bCompareShown = false;
  bool bCompareEnabled = false;
  qvk::FText CompareTip;
  qvk::FText DeleteLabel;
  bool bDeleteEnabled = true;
  qvk::FText DeleteTip; // why Delete is off, else empty
};

struct FQVKRunListView {
  uint64_t Generation = 0;
  std::vector<FQVKRunRow> Rows;
  std::optional<qvk::FText> EmptyNote; // only without rows
};

// One row of the maps page, as fixed when the catalogue was read.
struct FQVKMapRow {
  std::string Id;
  std::string Title;   // "Name   (tag)"
  std::string Details; // "Description  Download 1 MB, 3 MB on disk. Version 2."
};

// The bytes a download of the map transfers: packed sizes where files are sent packed.
int64_t MapDownloadBytes(const FQVKCatalogueMap& map);
// "%.1f GB" from 2^30 bytes, "%.0f KB" below 2^20, otherwise "%.0f MB".
std::string FormatMapBytes(int64_t bytes);
// The history size of a run row: decimal "%.0f MB" below 10^9 bytes, "%.1f GB" from there.
std::string FormatHistorySize(int64_t bytes);
// A folder as the page shows it: made full against the project folder, "/" between names and
// "." and ".." resolved.
std::string FullFolderPath(const std::string& path);
// The last component of a path, trailing separators ignored.
std::string LastPathComponent(const std::string& path);

class FQVKStartPageModel : public std::enable_shared_from_this<FQVKStartPageModel> {
public:
  // Builds the page's state: its copy of the arguments, the saved scenarios (the first one
  // selected), the past runs, the token lines, and the Maps page when the base map is missing.
  static std::shared_ptr<FQVKStartPageModel> Make(FQVKStartPageArgs args,
                                                  FQVKStartPageServices services);
  FQVKStartPageModel(const FQVKStartPageModel&) = delete;
  FQVKStartPageModel& operator=(const FQVKStartPageModel&) = delete;

  // ----- main page, switching and keys -----
  const std::string& GetMessage() const { return Message; }
  const std::string& GetBuildStamp() const { return BuildStampText; }
  bool IsResumeShown() const { return static_cast<bool>(OnResume); }
  int32_t GetActivePage() const { return ActivePage; }
  void ShowPage(EQVKStartSubPage page);
  // The top bar's Maps button: the page, and a new catalogue fetch on every press.
  void OpenMapsPage();
  void Resume();
  void CreateScenario();
  void RightNow();
  void Quit();
  // True when the page acted on the key; other keys go to the toolkit.
  bool HandleKey(const FQVKStartKey& key);

  // ----- saved scenarios -----
  const std::vector<std::string>& GetSavedScenarios() const { return SavedScenarios; }
  const std::optional<std::string>& GetSelectedScenario() const { return SelectedScenario; }
  void SelectScenario(const std::optional<std::string>& name);
  qvk::FText GetSelectedScenarioText() const;
  bool IsSavedRowEnabled() const { return !SavedScenarios.empty(); }
  qvk::FText GetSavedNote() const;
  // "Run a saved scenario" with the selection; nothing without one.
  void RunSelectedScenario();
  void RunSavedScenario(const std::string& name);
  // Why the last scenario asked for could not be run; empty otherwise.
  const std::string& GetScenarioProblem() const { return ScenarioProblem; }

  // ----- need-map prompt and download-and-run -----
  const qvk::FText& GetNeedMapPrompt() const { return NeedMapPrompt; }
  bool IsNeedMapPromptVisible() const { return !NeedMapPrompt.IsEmpty(); }
  bool IsDownloadStripVisible() const { return bDownloadAndRunPending; }
  bool ArePromptButtonsVisible() const { return !bDownloadAndRunPending; }
  // The site actor may have no way to run on the standard land; the button is left out then.
  bool IsRunOnStandardLandOffered() const { return static_cast<bool>(OnRunOnStandardLand); }
  bool IsDownloadAndRunPending() const { return bDownloadAndRunPending; }
  const std::string& GetPendingScenarioName() const { return PendingScenarioName; }
  const std::string& GetNeededMapId() const { return NeededMapId; }
  float GetDownloadFraction() const;
  std::string GetDownloadProgressText() const;
  void StartDownloadAndRun();
  void RunOnStandardLand();
  void CancelNeedMapPrompt();
  void StopDownload();
  // True once after a download started for a download-and-run: the widget then calls
  // PollDownloadAndRun every 0.5 s for as long as it returns true.
  bool TakeDownloadPollStart();
  bool PollDownloadAndRun();

  // ----- past runs -----
  FQVKRunListView BuildRunList();
  uint64_t GetRunListGeneration() const { return RunListGeneration; }
  // True once after a handler changed the list: the widget rebuilds it on the next tick.
  bool TakeRunListRebuild();
  qvk::FText GetCompareButtonText(const std::string& runId) const;
  // The row handlers act only on rows of the list as built last (`generation`), so a row left
  // on screen after a rebuild changes nothing.
  void ReplayRun(uint64_t generation, const std::string& runId);
  void ContinueRun(uint64_t generation, const std::string& runId);
  void CompareRun(uint64_t generation, const std::string& runId);
  void DeleteRun(uint64_t generation, const std::string& runId);
  const std::string& GetDeleteArmedRunId() const { return DeleteArmedRunId; }
  // What the last refused delete said; empty otherwise.
  const std::string& GetRunsNote() const { return RunsNote; }

  // ----- maps page -----
  const std::vector<FQVKMapRow>& GetMapRows() const { return MapRows; }
  uint64_t GetMapRowsGeneration() const { return MapRowsGeneration; }
  const qvk::FText& GetMapsListStatus() const { return MapsListStatus; }
  const qvk::FText& GetMapsFolderStatus() const { return MapsFolderStatus; }
  void RefreshMapList();
  void RebuildMapList(const std::vector<FQVKCatalogueMap>& list, const std::string& error);
  std::string GetMapStatusText(const std::string& id) const;
  qvk::FText GetMapButtonText(const std::string& id) const;
  bool IsMapProgressVisible(const std::string& id) const;
  bool IsMapButtonEnabled(const std::string& id) const;
  void PressMapButton(const std::string& id);
  // Computed only when something on this page or the download changed, never every frame.
  qvk::FText GetMapsStorageText();
  // The folder box; the widget writes what the user types.
  std::string MapsFolderBoxText;
  void UseMapsFolder();
  void UseStandardMapsFolder();
  // The folder to open in the file browser, made when missing.
  std::string PrepareMapsFolderToOpen();

  // ----- data accounts -----
  // The two masked boxes; the widget writes what the user types, and the page empties a box as
  // soon as its token is stored.
  std::string EarthdataBoxText;
  std::string CdsBoxText;
  const qvk::FText& GetEarthdataStatus() const { return EarthdataStatus; }
  const qvk::FText& GetCdsStatus() const { return CdsStatus; }
  void SaveAndTestEarthdata();
  void RemoveEarthdataToken();
  void SaveAndTestCds();
  void RemoveCdsToken();

private:
  FQVKStartPageModel(FQVKStartPageArgs args, FQVKStartPageServices services);
  void Construct();
  std::weak_ptr<FQVKStartPageModel> Weak() { return weak_from_this(); }
  void RunNow(const std::string& name);
  void DropDownloadAndRun();
  void OnCatalogueForDownload(uint64_t flow, const std::vector<FQVKCatalogueMap>& list,
                              const std::string& error);
  const FQVKSavedRun* FindListedRun(uint64_t generation, const std::string& runId) const;
  const FQVKCatalogueMap* FindMap(const std::string& id, std::vector<FQVKCatalogueMap>& list) const;
  bool IsMapInUse(const std::string& id) const;
  void SetMapNote(const std::string& id, std::string note);
  std::string MapNote(const std::string& id) const;
  void UpdateTokenLines();

  std::string Message;
  std::string MapId;
  std::function<void()> OnCreateScenario;
  std::function<void()> OnRightNow;
  std::function<void(const std::string&)> OnRunScenario;
  std::function<void(const std::string&)> OnRunOnStandardLand;
  std::function<void(const std::string&)> OnReplayRun;
  std::function<void(const std::string&)> OnContinueRun;
  std::function<void(const std::string&)> OnCompareRun;
  std::function<void()> OnQuit;
  std::function<void()> OnResume;
  FQVKStartPageServices Services;
  std::string BuildStampText;
  int32_t ActivePage = 0;

  std::vector<std::string> SavedScenarios;
  std::optional<std::string> SelectedScenario;
  std::string ScenarioProblem;

  std::string PendingScenarioName;
  qvk::FText NeedMapPrompt;
  std::string NeededMapId;
  bool bDownloadAndRunPending = false;
  // Each download-and-run has its own number; a catalogue answer or a poll of one that has been
  // dropped does nothing.
  uint64_t DownloadFlow = 0;
  bool bDownloadPollStartQueued = false;

  std::vector<FQVKSavedRun> ListedRuns;
  uint64_t RunListGeneration = 0;
  bool bRunListRebuildQueued = false;
  std::string ComparingRunId;
  std::string DeleteArmedRunId;
  std::string RunsNote;

  std::vector<FQVKMapRow> MapRows;
  uint64_t MapRowsGeneration = 0;
  qvk::FText MapsListStatus;
  qvk::FText MapsFolderStatus;
  std::string RemoveArmedMapId;
  std::map<std::string, std::string> MapNotes; // by lower-case id
  qvk::FText StorageText;
  bool bStorageStale = true;
  bool bStorageSeenBusy = false;

  qvk::FText EarthdataStatus;
  qvk::FText CdsStatus;
};
