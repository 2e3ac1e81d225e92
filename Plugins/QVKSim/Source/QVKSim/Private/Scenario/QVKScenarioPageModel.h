#pragma once
// The rules of the Create Scenario page without its widgets: the working scenario that every tab
// and the preview edit in place, the tab switching, what each button and commit sets, which rows
// are enabled, the notes and status texts, the event list, the saved scenarios and the preview's
// data requests. The page's widgets read these every frame and call the handlers; nothing here
// draws. Held by a shared pointer so that web answers reach it through a weak one and are dropped
// when the page is gone.

#include "Scenario/QVKScenarioPreviewModel.h"
#include "Scenario/QVKScenarioWeb.h"

#include "Run/QVKServices.h"
#include "Site/QVKScenario.h"

#include "Platform/Core/QVKDateTime.h"
#include "Platform/Core/QVKText.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* ScenarioPageTextNamespace = "QVKScenarioPage";
inline constexpr const char* DefaultTideStation = "9414290";
inline constexpr int32_t ScenarioTabCount = 8;

// Tab indices.
enum class EQVKScenarioTab : int32_t {
  Load = 0,
  Tide = 1,
  Ocean = 2,
  Rainfall = 3,
  Wind = 4,
  Levees = 5,
  LandDetail = 6,
  EventList = 7
};

// The clocks the page reads: seconds of the toolkit's frame time for the preview's debounce, and
// the present UTC time for past-or-future decisions.
struct FQVKScenarioPageClock {
  std::function<qvk::FDateTime()> UtcNow = [] { return qvk::FDateTime::UtcNow(); };
};

// One line of the event list: a storm of Events or a change of Actions, by index. A row acts only
// while the list it was built from is current (its generation); see FQVKEventListView.
struct FQVKEventEntry {
  float Hour = 0.f;
  int32_t StormIndex = -1;
  int32_t ChangeIndex = -1;
};

struct FQVKEventRow {
  FQVKEventEntry Entry;
  std::string Text;
  bool IsStorm() const { return Entry.StormIndex >= 0; }
};

// The event list as built at one moment.
struct FQVKEventListView {
  uint64_t Generation = 0;
  std::optional<qvk::FText> Note; // above the rows, only while no storm is listed
  std::vector<FQVKEventRow> Rows;
  std::string Summary; // the footer, empty without rows
};

// One land detail as its row shows it, decided when the page is built.
struct FQVKLandDetailEntry {
  EQVKDetail Value = EQVKDetail::Standard;
  qvk::FText Label;
  qvk::FText Description;
  bool bAvailable = false;
  std::string SizeText; // "1.95 million compartments", the missing-map note, or empty
};

// The category buttons of the Rainfall tab.
struct FQVKCategoryInfo {
  const char* ButtonLabel;
  const char* Description;
};
const FQVKCategoryInfo& ARCategoryInfo(int32_t category); // clamped to 1..5

// The compass shortcuts of the Wind tab.
struct FQVKCompassButton {
  const char* Name;
  float FromDeg;
};
inline constexpr FQVKCompassButton CompassButtons[] = {{"N", 0.f},    {"NE", 45.f}, {"E", 90.f},
                                                       {"SE", 135.f}, {"S", 180.f}, {"SW", 225.f},
                                                       {"W", 270.f},  {"NW", 315.f}};

// Whether the date text "YYYY-MM-DD" or the time text "HH[:MM]" reads; the out values only then.
bool ParseStartDate(const std::string& text, int& outYear, int& outMonth, int& outDay);
bool ParseStartTime(const std::string& text, int& outHour, int& outMinute);

class FQVKScenarioPageModel : public std::enable_shared_from_this<FQVKScenarioPageModel> {
public:
  // Builds the page's state from its arguments: its own copy of the scenario, brought into range,
  // the saved scenarios listed, the land details looked up and the first tab chosen. `web` may be
  // null (no web layer): requests then answer nothing.
  static std::shared_ptr<FQVKScenarioPageModel> Make(FQVKScenarioPageArgs args,
                                                     std::shared_ptr<IQVKScenarioWeb> web,
                                                     FQVKScenarioPageClock clock = {});
  ~FQVKScenarioPageModel();
  FQVKScenarioPageModel(const FQVKScenarioPageModel&) = delete;
  FQVKScenarioPageModel& operator=(const FQVKScenarioPageModel&) = delete;

  // ----- the frame -----
  const std::shared_ptr<FQVKScenarioSpec>& GetSpec() const { return Spec; }
  FQVKScenarioSpec& Scenario() { return *Spec; }
  const std::string& GetTideStation() const { return TideStation; }
  const std::string& GetSiteFolder() const { return SiteFolder; }
  int32_t GetCurrentTab() const { return CurrentTab; }
  int32_t GetTabCount() const { return TabCount; }
  static qvk::FText TabTitle(int32_t index);
  static std::string TabButtonLabel(int32_t index); // "1  Load a scenario"
  void SelectTab(int32_t index);                    // a tab button
  bool IsNextVisible() const;
  void Next();
  bool IsBackShown() const { return bShowBack; }
  qvk::FText BackButtonLabel() const;
  void Back();  // the Back button and Escape
  void Start(); // Start Sim: hands the scenario over as it is
  // The page's key handling: true when the page acted on the key. Only Escape does anything.
  bool HandleKey(const std::string& keyName);
  static bool IsSaveEnabled(const FQVKScenarioSpec& spec);
  const std::string& GetStatusText() const { return StatusText; }

  // ----- Tide and timing -----
  bool IsDateRun() const;
  bool IsRightNowRun() const;
  bool IsWarmupEnabled() const; // Right Now, or a date run that warms up
  bool IsDurationEnabled() const;
  std::string StartDateText() const;
  std::string StartTimeText() const;
  std::string StartZoneText() const;
  void OnDateCommitted(const std::string& text);
  void OnTimeCommitted(const std::string& text);
  void FindHighestTide();
  bool bLineUp = true;
  float LeadHours = 12.f;

  // ----- Ocean conditions -----
  bool IsOceanFetchBusy() const { return bOceanFetchBusy; }
  bool IsAnomalyEnabled() const { return Spec->bOceanAnomaly; }
  bool IsKelvinEnabled() const { return Spec->bKelvinWave; }
  bool IsDeltaOutflowEnabled() const;
  void FetchOceanAnomaly();

  // ----- Rainfall -----
  bool AreStormRowsEnabled() const;
  void SelectCategory(int32_t category);
  void SetStormLength(float hours);
  void AddStorm();
  qvk::FText GetEventListNote() const;
  const char* SelectedCategoryDescription() const;

  // ----- Wind -----
  bool IsWindOn() const;
  bool IsWindSteady() const;
  bool IsOwnWindTiming() const;
  bool IsStormShiftNoteVisible() const;
  bool IsOffshoreWindNoteVisible() const;
  bool IsCompassHighlighted(const FQVKCompassButton& button) const;
  void PickCompass(const FQVKCompassButton& button);

  // ----- Levees and reservoirs -----
  qvk::FText GetDrainFileNote() const;

  // ----- Land detail -----
  const std::vector<FQVKLandDetailEntry>& GetLandDetails() const { return LandDetails; }
  bool IsLtsRatioEnabled() const { return Spec->bLocalTimeSteps; }
  void PickLandDetail(EQVKDetail detail); // only an available one can be picked

  // ----- Event list -----
  // The add-a-change form. Its position is kept in double precision, so a change taken back for
  // editing and added again keeps its place exactly.
  FQVKFloodAction ActionForm;
  double ActionFormLat = 37.0;
  double ActionFormLon = -122.0;
  bool IsFormElevationEnabled() const;
  bool IsFormDrainEnabled() const;
  // Changes with every edit of Events or Actions made through the page.
  uint64_t GetEventListGeneration() const { return EventListGeneration; }
  FQVKEventListView BuildEventList() const;
  // True once after a handler changed the list: the widget rebuilds its rows on the next tick.
  bool TakeEventListRebuild();
  void AddChange();
  // The row handlers act only when `generation` is the list's current one: a row left on screen
  // after an edit (two clicks in one frame) changes nothing.
  void EditStorm(uint64_t generation, int32_t stormIndex);
  void EditChange(uint64_t generation, int32_t changeIndex);
  void RemoveEvent(uint64_t generation, const FQVKEventEntry& entry);
  void ClearEvents();
  void SortStorms();

  // ----- Saved scenarios -----
  const std::vector<std::string>& GetSavedNames() const { return SavedNames; }
  const std::optional<std::string>& GetSelectedSaved() const { return SelectedSaved; }
  bool IsLoadPreviewValid() const { return bLoadPreviewValid; }
  const FQVKScenarioSpec& GetLoadPreviewSpec() const { return LoadPreviewSpec; }
  // The list entry to highlight for the selection, -1 for none.
  int32_t SelectedListIndex() const;
  void RefreshSavedList();
  void SelectSavedScenario(const std::optional<std::string>& name);
  void LoadSelectedScenario();
  void SaveScenario();
  void DeleteSelectedScenario();
  bool IsLoadEnabled() const { return SelectedSaved.has_value() && bLoadPreviewValid; }
  bool IsDeleteEnabled() const { return SelectedSaved.has_value(); }
  std::string GetLoadHint() const;
  std::string GetSelectedDescription() const;
  std::string GetSettingsSummary() const;

  // ----- Preview data -----
  const FQVKPreviewData& GetPreviewData() const { return Preview; }
  FQVKPreviewData& PreviewData() { return Preview; }
  // The page's per-frame tick; `nowSeconds` is the toolkit's current time.
  void Tick(double nowSeconds);
  std::string TideKey() const;
  std::string RecordsKey() const;

private:
  FQVKScenarioPageModel(FQVKScenarioPageArgs args, std::shared_ptr<IQVKScenarioWeb> web,
                        FQVKScenarioPageClock clock);
  void Construct(const FQVKScenarioSpec& spec);
  void ListLandDetails();
  void ChangeEventList(); // a handler changed Events or Actions
  void SetStatus(std::string text) { StatusText = std::move(text); }
  std::weak_ptr<FQVKScenarioPageModel> Weak() { return weak_from_this(); }

  void OnHighestTideFetched(uint64_t request, bool bOk, qvk::FDateTime tideTimeUtc, float heightM);
  void OnOceanAnomalyFetched(bool bOk, float anomaly30, float anomaly7,
                             qvk::FDateTime lastObservedUtc, bool bFuture);
  void FetchPreviewTide();
  void OnPreviewTideFetched(uint64_t request, qvk::FDateTime reference,
                            const FQVKTimeSeries& series);
  void FetchPreviewRecords();
  void OnPreviewRecordsFetched(uint64_t request, qvk::FDateTime windowStart, float hours,
                               float warmup, const FQVKRecordsAnswer& answer);
  void CancelPreviewTide();
  void CancelPreviewRecords();
  // Reads the selected file into the load preview, brought into range.
  bool ReadSaved(const std::string& name);

  std::shared_ptr<FQVKScenarioSpec> Spec;
  std::string TideStation;
  std::string SiteFolder;
  bool bShowBack = false;
  qvk::FText BackLabel;
  std::function<void(const FQVKScenarioSpec&)> OnStart;
  std::function<void()> OnBack;
  std::shared_ptr<IQVKScenarioWeb> Web;
  FQVKScenarioPageClock Clock;

  int32_t CurrentTab = 0;
  int32_t TabCount = 1;
  std::string StatusText;
  std::vector<FQVKLandDetailEntry> LandDetails;

  // Only the latest highest-tide search applies its answer.
  uint64_t HighTideRequest = 0;
  std::shared_ptr<IQVKWebRequest> HighTideInFlight;
  bool bOceanFetchBusy = false;

  uint64_t EventListGeneration = 1;
  bool bEventListRebuildQueued = false;

  std::vector<std::string> SavedNames;
  std::optional<std::string> SelectedSaved;
  FQVKScenarioSpec LoadPreviewSpec;
  bool bLoadPreviewValid = false;
  std::string LoadPreviewProblem; // why the selected file was not read, or what was mended in it

  FQVKPreviewData Preview;
  std::string TideKeyPending, TideKeyFetched;
  double TideKeyChangedAt = 0.0;
  std::string RecordsKeyPending, RecordsKeyFetched;
  double RecordsKeyChangedAt = 0.0;
  // Each answer applies only while its request is the latest of its kind; a superseded request
  // is cancelled.
  uint64_t PreviewTideRequest = 0, PreviewRecordsRequest = 0;
  std::shared_ptr<IQVKWebRequest> PreviewTideInFlight, PreviewRecordsInFlight;
};
