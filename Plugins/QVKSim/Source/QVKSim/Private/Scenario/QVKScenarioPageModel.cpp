/*
 * Builds the state of the Create Scenario page and answers its tab bar, its Back and Start buttons
 * and its key presses. Make copies the scenario out of the arguments, creates the page and then
 * runs Construct, which brings that scenario into range, lists the saved scenarios and land
 * details and picks the tab to open on. After that the handlers here move CurrentTab or pass
 * control out through OnBack and OnStart, and Start hands over the working scenario that the tabs
 * have edited in place.
 */
#include "Scenario/QVKScenarioPageModel.h"

#include "Scenario/QVKScenarioPageText.h"

#include "Site/QVKScenarioCheck.h"

#include <algorithm>

namespace {

struct FTabInfo {
  const char* Key;
  const char* Title;
};

// The order must match EQVKScenarioTab, since TabTitle looks a tab up by its number alone. An
// entry too few would still compile and leave null pointers at the end.
constexpr FTabInfo Tabs[ScenarioTabCount] = {
    {"Tab0", "Load a scenario"},
    {"Tab1", "Time and timing"},
    {"Tab2", "Ocean conditions"},
    {"Tab3", "Rainfall"},
    {"Tab4", "Wind"},
    {"Tab5", "Levees and reservoirs"},
    {"Tab6", "Land detail"},
    {"Tab7", "Event list"},
};

} // namespace

std::shared_ptr<FQVKScenarioPageModel>
FQVKScenarioPageModel::Make(FQVKScenarioPageArgs args, std::shared_ptr<IQVKScenarioWeb> web,
                            FQVKScenarioPageClock clock) {
  // Copied before args is moved from. The constructor does not keep the scenario, so Construct
  // gets it from here.
  const FQVKScenarioSpec spec = args.Spec;
  // Plain new, because the constructor is private and std::make_shared could not call it.
  std::shared_ptr<FQVKScenarioPageModel> page(
      new FQVKScenarioPageModel(std::move(args), std::move(web), std::move(clock)));
  // Runs once the shared pointer owns the page: inside the constructor weak_from_this would still
  // be empty.
  page->Construct(spec);
  return page;
}

FQVKScenarioPageModel::FQVKScenarioPageModel(FQVKScenarioPageArgs args,
                                             std::shared_ptr<IQVKScenarioWeb> web,
                                             FQVKScenarioPageClock clock)
    : TideStation(args.TideStation.empty() ? DefaultTideStation : args.TideStation),
      SiteFolder(std::move(args.SiteFolder)), bShowBack(args.bShowBack),
      BackLabel(std::move(args.BackLabel)), OnStart(std::move(args.OnStart)),
      OnBack(std::move(args.OnBack)), Web(std::move(web)), Clock(std::move(clock)) {}

FQVKScenarioPageModel::~FQVKScenarioPageModel() {
  // Nothing answers a page that is gone.
  for (const std::shared_ptr<IQVKWebRequest>& request :
       {HighTideInFlight, PreviewTideInFlight, PreviewRecordsInFlight}) {
    if (request) {
      request->Cancel();
    }
  }
}

void FQVKScenarioPageModel::Construct(const FQVKScenarioSpec& spec) {
  Spec = std::make_shared<FQVKScenarioSpec>(spec);
  // A scenario with lists too long to show is kept as it came: the run refuses it with its reason.
  std::vector<std::string> changed;
  std::string reason;
  if (ClampScenario(*Spec, &changed, &reason) && !changed.empty()) {
    SetStatus("Some settings were outside their ranges and were set to the nearest allowed "
              "value: " +
              qvk::Join(changed, ", ") + ".");
  }
  RefreshSavedList();
  ListLandDetails();
  // A blank form gets its own starting values.
  if (ActionForm.Label.empty() && ActionForm.Hour == 0.f) {
    ActionForm.Hour = 24.f;
    ActionForm.RadiusM = 30.f;
    ActionForm.Elevation = 10.f;
    ActionForm.DrainMMH = 10.f;
  }
  TabCount = ScenarioTabCount;
  // Reads SavedNames, so the saved list has to be refreshed first.
  CurrentTab = SavedNames.empty() ? static_cast<int32_t>(EQVKScenarioTab::Tide)
                                  : static_cast<int32_t>(EQVKScenarioTab::Load);
}

qvk::FText FQVKScenarioPageModel::TabTitle(int32_t index) {
  // Out-of-range indices take the nearest tab: -1 gives the first title and 9 the last.
  const FTabInfo& tab = Tabs[std::clamp(index, 0, ScenarioTabCount - 1)];
  return PageText(tab.Key, tab.Title);
}

std::string FQVKScenarioPageModel::TabButtonLabel(int32_t index) {
  return qvk::Printf("%d  %s", index + 1, TabTitle(index).ToString().c_str());
}

void FQVKScenarioPageModel::SelectTab(int32_t index) {
  if (index >= 0 && index < TabCount) {
    CurrentTab = index;
  }
}

bool FQVKScenarioPageModel::IsNextVisible() const {
  return CurrentTab < TabCount - 1;
}

void FQVKScenarioPageModel::Next() {
  CurrentTab = std::min(CurrentTab + 1, TabCount - 1);
}

qvk::FText FQVKScenarioPageModel::BackButtonLabel() const {
  return BackLabel.IsEmpty() ? PageText("Back", "Back to current run") : BackLabel;
}

void FQVKScenarioPageModel::Back() {
  if (OnBack) {
    OnBack();
  }
}

void FQVKScenarioPageModel::Start() {
  if (OnStart) {
    OnStart(*Spec);
  }
}

bool FQVKScenarioPageModel::HandleKey(const std::string& keyName) {
  if (keyName == "Escape") {
    Back();
    return true;
  }
  return false;
}

bool FQVKScenarioPageModel::IsSaveEnabled(const FQVKScenarioSpec& spec) {
  return !qvk::Trim(spec.Name).empty() && !qvk::Trim(spec.Description).empty();
}
