// The Load a scenario tab: the saved scenarios, the one selected, Load, Save and Delete.
#include "Scenario/QVKScenarioPageModel.h"

#include "Scenario/QVKScenarioPageText.h"

#include "Site/QVKScenarioCheck.h"
#include "Site/QVKScenarioFiles.h"
#include "Site/QVKScenarioText.h"

#include <string_view>

namespace {

// The scenario's name as its file is named: without the characters file names cannot hold.
std::string ListedName(const std::string& scenarioName) {
  // Relies on ScenarioFileName ending its result in ".json": five characters are cut, so
  // "Storm.json" gives "Storm". The result can be matched against the names in SavedNames.
  const std::string file = ScenarioFileName(scenarioName);
  return file.substr(0, file.size() - std::string_view(".json").size());
}

} // namespace

// The selection and its preview go with the old list, since the selected file may no longer exist.
// A caller that wants a selection afterwards has to make it after this call.
void FQVKScenarioPageModel::RefreshSavedList() {
  SavedNames = ListScenarioFiles();
  SelectedSaved.reset();
  bLoadPreviewValid = false;
  LoadPreviewProblem.clear();
}

// Works on a local spec, so a file that fails to load or to clamp leaves LoadPreviewSpec as it
// was. LoadPreviewProblem has two meanings: after false it is the reason for the failure, after
// true it is either empty or a note on the fields that were moved into range.
bool FQVKScenarioPageModel::ReadSaved(const std::string& name) {
  LoadPreviewProblem.clear();
  FQVKScenarioSpec loaded;
  std::string reason;
  if (!LoadScenarioFile(name, loaded, &reason)) {
    LoadPreviewProblem = reason;
    return false;
  }
  // What the page shows and a run may start from stays in range; the fields moved are named.
  std::vector<std::string> changed;
  if (!ClampScenario(loaded, &changed, &reason)) {
    LoadPreviewProblem = reason;
    return false;
  }
  if (!changed.empty()) {
    LoadPreviewProblem =
        "Outside their ranges, set to the nearest allowed value: " + qvk::Join(changed, ", ") + ".";
  }
  LoadPreviewSpec = std::move(loaded);
  return true;
}

void FQVKScenarioPageModel::SelectSavedScenario(const std::optional<std::string>& name) {
  SelectedSaved = name;
  // Without a name the right side is not evaluated, so no file is read.
  bLoadPreviewValid = name.has_value() && ReadSaved(*name);
  if (!name.has_value()) {
    LoadPreviewProblem.clear();
  }
}

int32_t FQVKScenarioPageModel::SelectedListIndex() const {
  if (!SelectedSaved) {
    return -1;
  }
  for (size_t i = 0; i < SavedNames.size(); ++i) {
    // Case is ignored, so a selection still finds its row when the listed file name differs from
    // it only in case.
    if (qvk::EqualsIgnoreCase(SavedNames[i], *SelectedSaved)) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

void FQVKScenarioPageModel::LoadSelectedScenario() {
  if (!SelectedSaved || !bLoadPreviewValid) {
    SetStatus("Could not load that scenario");
    return;
  }
  *Spec = LoadPreviewSpec;
  SetStatus("Loaded \"" + Spec->Name + "\"" +
            (LoadPreviewProblem.empty() ? std::string() : " (" + LoadPreviewProblem + ")"));
  // The events were replaced along with the rest of the spec, so the list on the last tab is out
  // of date. The high tide mark goes too, as it was measured from the previous start.
  ChangeEventList();
  Preview.HighTideHour = NoHighTideHour;
  CurrentTab = static_cast<int32_t>(EQVKScenarioTab::Tide);
}

void FQVKScenarioPageModel::SaveScenario() {
  if (!IsSaveEnabled(*Spec)) {
    return;
  }
  std::string reason;
  const bool bSaved = SaveScenarioFile(*Spec, &reason);
  SetStatus(bSaved ? "Saved \"" + Spec->Name + "\"" : "Could not save: " + reason);
  // The refresh clears the selection, so the saved scenario is selected after it. That selection
  // reads the file back, and the preview then shows what is on disk.
  RefreshSavedList();
  if (bSaved) {
    SelectSavedScenario(ListedName(Spec->Name));
  }
}

void FQVKScenarioPageModel::DeleteSelectedScenario() {
  if (!SelectedSaved) {
    return;
  }
  const std::string name = *SelectedSaved;
  std::string reason;
  const bool bDeleted = DeleteScenarioFile(name, &reason);
  SetStatus(bDeleted ? "Deleted \"" + name + "\"" : "Could not delete: " + reason);
  // After a failed delete the list and the selection stay, so the user can try again.
  if (bDeleted) {
    RefreshSavedList();
  }
}

std::string FQVKScenarioPageModel::GetLoadHint() const {
  if (SelectedSaved) {
    return bLoadPreviewValid ? LoadPreviewSpec.Name : *SelectedSaved;
  }
  return SavedNames.empty()
             ? PageText("NoneL",
                        "No saved scenarios yet: set one up on the other tabs and press Save.")
                   .ToString()
             : PageText("PickL", "Pick a scenario at left").ToString();
}

std::string FQVKScenarioPageModel::GetSelectedDescription() const {
  if (!SelectedSaved) {
    return {};
  }
  if (!bLoadPreviewValid) {
    // The reason names the file and what is wrong with it.
    return PageText("BadL", "This file could not be read.").ToString() +
           (LoadPreviewProblem.empty() ? std::string() : " " + LoadPreviewProblem);
  }
  const std::string& description = LoadPreviewSpec.Description;
  return qvk::Trim(description).empty()
             ? PageText("NoDescL", "(No description was saved with this scenario.)").ToString()
             : description;
}

std::string FQVKScenarioPageModel::GetSettingsSummary() const {
  std::string summary = "Settings: " + DescribeScenario(LoadPreviewSpec);
  if (!LoadPreviewProblem.empty()) {
    summary += " " + LoadPreviewProblem;
  }
  return summary;
}
