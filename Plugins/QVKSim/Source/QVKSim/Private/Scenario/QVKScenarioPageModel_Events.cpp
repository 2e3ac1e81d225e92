// The Event list tab: the storms and timed changes in the order they start, and the form that adds
// changes.
#include "Scenario/QVKScenarioPageModel.h"

#include "Scenario/QVKScenarioPageText.h"

#include "Run/QVKRunInputs.h"
#include "Site/QVKPacificTime.h"
#include "Site/QVKScenarioText.h"

#include <algorithm>
#include <cmath>

namespace {

// ",  Jan 6 2024 06:00" on a date run, else empty.
std::string DateSuffix(const FQVKScenarioSpec& spec, float hour) {
  if (spec.Base != EQVKTideSource::DateTime) {
    return {};
  }
  // There are 36,000,000,000 ticks to the hour, so 1.5 h becomes 54,000,000,000. The product is
  // taken in double because a float cannot hold that many digits exactly.
  const int64_t ticks =
      static_cast<int64_t>(std::floor(static_cast<double>(hour) * 36'000'000'000.0 + 0.5));
  return ",  " + FormatDateText(spec.StartLocal + ticks, false, true, true);
}

// The nearest whole number, halves upward, with its digits grouped.
std::string Nearest(float value) {
  return GroupedNumber(static_cast<long long>(std::floor(static_cast<double>(value) + 0.5)));
}

template <class T> bool IndexIn(const std::vector<T>& list, int32_t index) {
  // The sign is tested before the cast, as -1 would turn into a huge size_t. Event entries use -1
  // for the list they do not belong to, so a false result here is ordinary.
  return index >= 0 && static_cast<size_t>(index) < list.size();
}

} // namespace

bool FQVKScenarioPageModel::IsFormElevationEnabled() const {
  // Complements IsFormDrainEnabled: whatever the type, one of the two fields is enabled and the
  // other is not.
  return ActionForm.Type != EQVKActionType::StormDrains;
}

bool FQVKScenarioPageModel::IsFormDrainEnabled() const {
  return ActionForm.Type == EQVKActionType::StormDrains;
}

void FQVKScenarioPageModel::ChangeEventList() {
  // Rows built before this carry the old number, and the row handlers turn them away. An edit that
  // skipped this call would leave old indices pointing at shifted items.
  ++EventListGeneration;
  bEventListRebuildQueued = true;
}

bool FQVKScenarioPageModel::TakeEventListRebuild() {
  // Reading clears the flag, so several edits between two calls lead to a single rebuild.
  const bool bQueued = bEventListRebuildQueued;
  bEventListRebuildQueued = false;
  return bQueued;
}

void FQVKScenarioPageModel::SortStorms() {
  // Neither the generation nor the rebuild flag changes here. The sort is not stable, so storms
  // with equal start hours may come out in either order.
  std::sort(Spec->Events.begin(), Spec->Events.end(),
            [](const FQVKStormEvent& a, const FQVKStormEvent& b) {
              return a.RainStartHour < b.RainStartHour;
            });
}

FQVKEventListView FQVKScenarioPageModel::BuildEventList() const {
  const FQVKScenarioSpec& spec = *Spec;
  FQVKEventListView view;
  view.Generation = EventListGeneration;
  // Tests the storms alone, so the note can stand above rows that are all timed changes.
  if (spec.Events.empty()) {
    view.Note =
        spec.bAtmosphericRiver
            ? PageText("EvTab",
                       qvk::Printf("No storms queued: the Rainfall tab's AR%s storm (%s mm "
                                   "on low ground over %s h) runs.",
                                   GroupedNumber(spec.ARCategory).c_str(),
                                   Nearest(spec.RainTotalMM).c_str(),
                                   Nearest(spec.RainDurationHours).c_str()))
            : PageText("EvEmpty", "No storms: this scenario has no rain from atmospheric rivers.");
  }
  // Both lists are merged as indices, leaving the scenario's own order alone. Storms at 6 h and 30
  // h with a change at 12 h give storm 0, change 0, storm 1.
  std::vector<FQVKEventEntry> entries;
  for (size_t i = 0; i < spec.Events.size(); ++i) {
    entries.push_back({spec.Events[i].RainStartHour, static_cast<int32_t>(i), -1});
  }
  for (size_t j = 0; j < spec.Actions.size(); ++j) {
    entries.push_back({spec.Actions[j].Hour, -1, static_cast<int32_t>(j)});
  }
  // Stable: at one hour storms come before changes, each in list order.
  std::stable_sort(
      entries.begin(), entries.end(),
      [](const FQVKEventEntry& a, const FQVKEventEntry& b) { return a.Hour < b.Hour; });
  int line = 0;
  for (const FQVKEventEntry& entry : entries) {
    ++line;
    FQVKEventRow row;
    row.Entry = entry;
    if (entry.StormIndex >= 0) {
      const FQVKStormEvent& storm = spec.Events[static_cast<size_t>(entry.StormIndex)];
      // The end hour is start plus duration: a storm from 6 h lasting 24 h shows "+6.0 h" and "(to
      // +30 h)".
      row.Text = qvk::Printf(
          "%d.  %+.1f h  Storm AR%d   %.0f mm on low ground over %.0f h (to %+.0f h)%s", line,
          static_cast<double>(storm.RainStartHour), storm.ARCategory,
          static_cast<double>(storm.RainTotalMM), static_cast<double>(storm.RainDurationHours),
          static_cast<double>(storm.RainStartHour + storm.RainDurationHours),
          DateSuffix(spec, entry.Hour).c_str());
    } else {
      const FQVKFloodAction& action = spec.Actions[static_cast<size_t>(entry.ChangeIndex)];
      row.Text =
          qvk::Printf("%d.  %+.1f h  %s%s", line, static_cast<double>(action.Hour),
                      DescribeFloodAction(action).c_str(), DateSuffix(spec, entry.Hour).c_str());
    }
    view.Rows.push_back(std::move(row));
  }
  // Changes alone also get a summary, with a total of 0 mm. One storm of 150 mm and two changes
  // read "1 storm (150 mm in all on low ground), 2 timed changes".
  if (!view.Rows.empty()) {
    float total = 0.f;
    for (const FQVKStormEvent& storm : spec.Events) {
      total += storm.RainTotalMM;
    }
    const size_t storms = spec.Events.size(), changes = spec.Actions.size();
    view.Summary = qvk::Printf("%zu %s (%.0f mm in all on low ground), %zu timed %s", storms,
                               storms == 1 ? "storm" : "storms", static_cast<double>(total),
                               changes, changes == 1 ? "change" : "changes");
  }
  return view;
}

void FQVKScenarioPageModel::AddChange() {
  FQVKFloodAction change = ActionForm;
  // The form's position lives in the page's two doubles, so it replaces whatever Lat and Lon the
  // copied action held.
  change.Lat = ActionFormLat;
  change.Lon = ActionFormLon;
  Spec->Actions.push_back(change);
  SortFloodActionsByHour(Spec->Actions.data(), static_cast<int32_t>(Spec->Actions.size()));
  SetStatus(qvk::Printf("Added at %+.1f h: %s", static_cast<double>(change.Hour),
                        DescribeFloodAction(change).c_str()));
  // The other fields stay as they are, so the next change can start from this one.
  ActionForm.Label.clear();
  ChangeEventList();
}

void FQVKScenarioPageModel::EditStorm(uint64_t generation, int32_t stormIndex) {
  // The index test alone is not enough: after a removal an old index can still be in range but
  // name a different storm.
  if (generation != EventListGeneration || !IndexIn(Spec->Events, stormIndex)) {
    return;
  }
  const FQVKStormEvent storm = Spec->Events[static_cast<size_t>(stormIndex)];
  Spec->ARCategory = storm.ARCategory;
  Spec->RainTotalMM = storm.RainTotalMM;
  Spec->RainDurationHours = storm.RainDurationHours;
  Spec->RainStartHour = storm.RainStartHour;
  // Switched on so that the moved storm stays part of the scenario. If it was the last one listed,
  // the note from BuildEventList now describes it as the storm that runs.
  Spec->bAtmosphericRiver = true;
  Spec->Events.erase(Spec->Events.begin() + stormIndex);
  CurrentTab = static_cast<int32_t>(EQVKScenarioTab::Rainfall);
  SetStatus("Storm moved to the Rainfall tab for editing");
  ChangeEventList();
}

void FQVKScenarioPageModel::EditChange(uint64_t generation, int32_t changeIndex) {
  if (generation != EventListGeneration || !IndexIn(Spec->Actions, changeIndex)) {
    return;
  }
  // Overwrites anything typed in the form. The change leaves the list until AddChange puts it
  // back, so adding it again makes no duplicate.
  ActionForm = Spec->Actions[static_cast<size_t>(changeIndex)];
  ActionFormLat = ActionForm.Lat;
  ActionFormLon = ActionForm.Lon;
  Spec->Actions.erase(Spec->Actions.begin() + changeIndex);
  SetStatus("Change moved to the form below for editing");
  ChangeEventList();
}

void FQVKScenarioPageModel::RemoveEvent(uint64_t generation, const FQVKEventEntry& entry) {
  if (generation != EventListGeneration) {
    return;
  }
  // An entry from BuildEventList has -1 in one of its two indices, so one of these blocks acts and
  // the other is skipped.
  if (IndexIn(Spec->Events, entry.StormIndex)) {
    Spec->Events.erase(Spec->Events.begin() + entry.StormIndex);
  }
  if (IndexIn(Spec->Actions, entry.ChangeIndex)) {
    Spec->Actions.erase(Spec->Actions.begin() + entry.ChangeIndex);
  }
  SetStatus("Removed from the event list");
  ChangeEventList();
}

void FQVKScenarioPageModel::ClearEvents() {
  // The Rainfall tab's own storm and the form's contents are not touched, so with
  // bAtmosphericRiver set the scenario still has that storm.
  Spec->Events.clear();
  Spec->Actions.clear();
  SetStatus("Event list cleared");
  ChangeEventList();
}
