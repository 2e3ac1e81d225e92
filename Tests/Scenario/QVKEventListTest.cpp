/*
 * Opens the scenario page's model without any widgets and checks its queue of storms and timed
 * changes. A test fills a scenario, opens a page on it, builds the event list and then acts on
 * rows the way clicks would. Each list carries a generation number that goes back with a click, so
 * the model can refuse rows that no longer match the queue. Editing takes an entry out of the
 * queue and into a form, from where it can be added again.
 */
#include "Scenario/QVKScenarioPageModel.h"

#include "Site/QVKTempProject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The defaults give the AR3 storm of 60 mm over 48 h that the expected texts below spell out.
FQVKStormEvent Storm(float start, float total = 60.f, float length = 48.f, int32_t category = 3) {
  FQVKStormEvent storm;
  storm.ARCategory = category;
  storm.RainTotalMM = total;
  storm.RainDurationHours = length;
  storm.RainStartHour = start;
  return storm;
}

// Only the elevation and place are set here; the breach type and the 30 m radius in the expected
// texts are the action's own defaults.
FQVKFloodAction Change(float hour, const char* label = "") {
  FQVKFloodAction change;
  change.Hour = hour;
  change.Label = label;
  change.Elevation = 10.f;
  change.Lat = 37.0;
  change.Lon = -122.0;
  return change;
}

class QVKEventList : public ::testing::Test {
protected:
  FQVKTempProject Project; // no saved scenarios

  std::shared_ptr<FQVKScenarioPageModel> Open(FQVKScenarioSpec spec) {
    FQVKScenarioPageArgs args;
    args.Spec = std::move(spec);
    return FQVKScenarioPageModel::Make(std::move(args), nullptr);
  }
  static std::vector<std::string> Lines(const FQVKEventListView& view) {
    std::vector<std::string> lines;
    for (const FQVKEventRow& row : view.Rows) {
      lines.push_back(row.Text);
    }
    return lines;
  }
};

// Rows are sorted by hour, and a storm goes before a change at the same hour. With a start date of
// Jan 5 at midnight, -6 h reads Jan 4 18:00 and +30 h reads Jan 6 06:00. A storm's end is its
// start plus its length, so -6 + 48 gives +42 h. The summary adds up the queued storms only: 60 +
// 20 = 80 mm.
TEST_F(QVKEventList, LinesNotesAndSummaries) {
  struct FCase {
    const char* Name;
    std::function<void(FQVKScenarioSpec&)> Set;
    const char* NoteKey; // empty: no note
    std::vector<std::string> Lines;
    const char* Summary;
  };
  const std::vector<FCase> cases = {
      {"Empty", [](FQVKScenarioSpec&) {}, "EvEmpty", {}, ""},
      {"OneStormIsSingular",
       [](FQVKScenarioSpec& s) {
         s.Base = EQVKTideSource::SiteFiles;
         s.Events = {Storm(12.f)};
       },
       "",
       {"1.  +12.0 h  Storm AR3   60 mm on low ground over 48 h (to +60 h)"},
       "1 storm (60 mm in all on low ground), 0 timed changes"},
      {"StormBeforeChangeAtOneHourOnADate",
       [](FQVKScenarioSpec& s) {
         s.StartLocal = qvk::FDateTime(2024, 1, 5);
         s.Actions = {Change(30.f, "Cut")};
         s.Events = {Storm(30.f, 20.f, 10.f, 2), Storm(-6.f)};
       },
       "",
       {"1.  -6.0 h  Storm AR3   60 mm on low ground over 48 h (to +42 h),  Jan 4 2024 18:00",
        "2.  +30.0 h  Storm AR2   20 mm on low ground over 10 h (to +40 h),  Jan 6 2024 06:00",
        "3.  +30.0 h  Cut: breach down to 10.00 m, 30 m around 37.00000, -122.00000,  Jan 6 2024 "
        "06:00"},
       "2 storms (80 mm in all on low ground), 1 timed change"},
      {"ChangesWithoutStormsKeepTheNote",
       [](FQVKScenarioSpec& s) {
         s.Base = EQVKTideSource::RightNow;
         s.bAtmosphericRiver = true;
         s.RainTotalMM = 59.5f;
         s.RainDurationHours = 47.5f;
         s.Actions = {Change(-6.f)};
       },
       "EvTab",
       {"1.  -6.0 h  breach down to 10.00 m, 30 m around 37.00000, -122.00000"},
       "0 storms (0 mm in all on low ground), 1 timed change"},
  };
  for (const FCase& c : cases) {
    FQVKScenarioSpec spec;
    c.Set(spec);
    const FQVKEventListView view = Open(spec)->BuildEventList();
    EXPECT_EQ(view.Note ? view.Note->Key : "", c.NoteKey) << c.Name;
    EXPECT_EQ(Lines(view), c.Lines) << c.Name;
    EXPECT_EQ(view.Summary, c.Summary) << c.Name;
  }
  FQVKScenarioSpec spec;
  spec.bAtmosphericRiver = true;
  // Halves, to show that the note prints rounded figures: 60 mm and 48 h.
  spec.RainTotalMM = 59.5f;
  spec.RainDurationHours = 47.5f;
  EXPECT_EQ(Open(spec)->BuildEventList().Note->ToString(),
            "No storms queued: the Rainfall tab's AR3 storm (60 mm on low ground over 48 h) runs.");
}

// Two Remove clicks in one frame: the second row still carries the indices of the list before
// the first removal, and must not take away a storm its user never clicked.
TEST_F(QVKEventList, RowsOfAnOldListChangeNothing) {
  struct FCase {
    const char* Name;
    std::function<void(FQVKScenarioPageModel&, const FQVKEventListView&)> SecondClick;
  };
  const std::vector<FCase> cases = {
      {"Remove", [](FQVKScenarioPageModel& p,
                    const FQVKEventListView& v) { p.RemoveEvent(v.Generation, v.Rows[1].Entry); }},
      {"EditStorm",
       [](FQVKScenarioPageModel& p, const FQVKEventListView& v) {
         p.EditStorm(v.Generation, v.Rows[1].Entry.StormIndex);
       }},
      {"EditChange",
       [](FQVKScenarioPageModel& p, const FQVKEventListView& v) {
         // Row 3 is the first change, after the three storms.
         p.EditChange(v.Generation, v.Rows[3].Entry.ChangeIndex);
       }},
  };
  for (const FCase& c : cases) {
    FQVKScenarioSpec spec;
    spec.Events = {Storm(0.f), Storm(10.f, 30.f), Storm(20.f, 40.f)};
    spec.Actions = {Change(30.f), Change(40.f)};
    const auto page = Open(spec);
    const FQVKEventListView shown = page->BuildEventList();
    // Leaves the storms of 30 and 40 mm. The old row 1 stood for the 30 mm storm, but its index 1
    // now points at the 40 mm one, so finding that storm still in place shows that the old index
    // was not used.
    page->RemoveEvent(shown.Generation, shown.Rows[0].Entry);
    // Read after the first removal, so the comparison shows that a refused click leaves the
    // message alone too.
    const std::string status = page->GetStatusText();
    c.SecondClick(*page, shown);
    ASSERT_EQ(page->Scenario().Events.size(), 2u) << c.Name;
    EXPECT_EQ(page->Scenario().Events[1].RainTotalMM, 40.f) << c.Name;
    EXPECT_EQ(page->Scenario().Actions.size(), 2u) << c.Name;
    EXPECT_EQ(page->GetStatusText(), status) << c.Name;
    // The rebuilt list acts again.
    const FQVKEventListView rebuilt = page->BuildEventList();
    page->RemoveEvent(rebuilt.Generation, rebuilt.Rows[1].Entry);
    ASSERT_EQ(page->Scenario().Events.size(), 1u) << c.Name;
    EXPECT_EQ(page->Scenario().Events[0].RainTotalMM, 30.f) << c.Name;
  }
}

// The list prints places to five decimals, so a place that went through such text would come back
// as 37.42346. The exact comparison below shows that the full value survives the trip through the
// form.
TEST_F(QVKEventList, EditedChangeComesBackWhereItWasToTheLastDigit) {
  FQVKScenarioSpec spec;
  FQVKFloodAction precise = Change(5.f, "Gap");
  precise.Lat = 37.4234567891234;
  precise.Lon = -121.9876543210987;
  spec.Actions = {precise, Change(5.f, "other")};
  const auto page = Open(spec);
  const FQVKEventListView view = page->BuildEventList();
  // Takes the change out of the queue; AddChange then puts it in as a new entry, which is why it
  // lands behind the other one at 5 h.
  page->EditChange(view.Generation, 0);
  EXPECT_EQ(page->GetStatusText(), "Change moved to the form below for editing");
  EXPECT_EQ(page->ActionForm.Label, "Gap");
  page->AddChange();
  const auto& actions = page->Scenario().Actions;
  ASSERT_EQ(actions.size(), 2u);
  // After the change already at that hour, with its exact place.
  EXPECT_EQ(actions[0].Label, "other");
  EXPECT_EQ(actions[1].Label, "Gap");
  EXPECT_EQ(actions[1].Lat, precise.Lat);
  EXPECT_EQ(actions[1].Lon, precise.Lon);
  EXPECT_EQ(page->ActionForm.Label, "");
}

// A fresh form stands for a breach, so it offers an elevation and no drain rate. After adding, it
// holds hour 24 and the drain rate of 10 for the next entry.
TEST_F(QVKEventList, NewFormAddsABreachAtHourTwentyFour) {
  const auto page = Open({});
  EXPECT_TRUE(page->IsFormElevationEnabled());
  EXPECT_FALSE(page->IsFormDrainEnabled());
  page->AddChange();
  EXPECT_EQ(page->GetStatusText(),
            "Added at +24.0 h: breach down to 10.00 m, 30 m around 37.00000, -122.00000");
  EXPECT_EQ(page->ActionForm.Hour, 24.f);
  EXPECT_EQ(page->ActionForm.DrainMMH, 10.f);
}

// The Rainfall tab holds a single storm in the scenario's own fields. Editing writes the queued
// storm over them, switches that storm on and removes the queued one, so the rain is not counted
// twice.
TEST_F(QVKEventList, EditOfAStormMovesItToTheRainfallTab) {
  FQVKScenarioSpec spec;
  spec.Events = {Storm(6.f, 25.f, 12.f, 2)};
  const auto page = Open(spec);
  page->EditStorm(page->GetEventListGeneration(), 0);
  const FQVKScenarioSpec& s = page->Scenario();
  EXPECT_TRUE(s.Events.empty());
  EXPECT_TRUE(s.bAtmosphericRiver);
  EXPECT_EQ(s.ARCategory, 2);
  EXPECT_EQ(s.RainTotalMM, 25.f);
  EXPECT_EQ(s.RainDurationHours, 12.f);
  EXPECT_EQ(s.RainStartHour, 6.f);
  EXPECT_EQ(page->GetCurrentTab(), static_cast<int32_t>(EQVKScenarioTab::Rainfall));
  // Taking the rebuild request also clears it, so the second check below can tell whether a new
  // one was made.
  EXPECT_TRUE(page->TakeEventListRebuild());
  // An index out of range does nothing at all.
  page->EditStorm(page->GetEventListGeneration(), 3);
  EXPECT_FALSE(page->TakeEventListRebuild());
  EXPECT_EQ(page->GetStatusText(), "Storm moved to the Rainfall tab for editing");
}

// Clearing empties the storms and changes of the queue only. The tab's own storm stays on, and the
// rebuilt list says so with its note.
TEST_F(QVKEventList, RemoveAllKeepsTheRainfallTabsStorm) {
  FQVKScenarioSpec spec;
  spec.bAtmosphericRiver = true;
  spec.Events = {Storm(0.f)};
  spec.Actions = {Change(1.f)};
  const auto page = Open(spec);
  page->ClearEvents();
  EXPECT_TRUE(page->Scenario().Events.empty());
  EXPECT_TRUE(page->Scenario().Actions.empty());
  EXPECT_TRUE(page->Scenario().bAtmosphericRiver);
  EXPECT_EQ(page->BuildEventList().Note->Key, "EvTab");
}

} // namespace
