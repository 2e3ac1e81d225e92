/*
 * These tests cover the life of saved scenarios on the page: listing, previewing, loading, saving
 * and deleting them as JSON files in a temporary project. Files the test needs are written before
 * the page is opened; the page is then driven through selection and the load, save or delete call,
 * and judged by its texts and its list. Two folders feed the same list, the user's own and the
 * shipped one, and only scenarios in the first can be deleted.
 */
#include "Scenario/QVKScenarioPageModel.h"

#include "Site/QVKTempProject.h"

#include "Platform/Core/QVKFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

class QVKSavedScenarios : public ::testing::Test {
protected:
  FQVKTempProject Project;

  void WriteUser(const std::string& name, const std::string& text) {
    Project.Write("Saved/QVK/Scenarios/" + name + ".json", text);
  }
  void WriteShipped(const std::string& name, const std::string& text) {
    Project.Write("Data/scenarios/" + name + ".json", text);
  }
  std::shared_ptr<FQVKScenarioPageModel> Open(FQVKScenarioSpec spec = {}) {
    FQVKScenarioPageArgs args;
    args.Spec = std::move(spec);
    // No web layer is needed, as these tests neither tick the page nor ask for a fetch.
    return FQVKScenarioPageModel::Make(std::move(args), nullptr);
  }
};

TEST_F(QVKSavedScenarios, WithoutFilesNothingCanBeLoaded) {
  const auto page = Open();
  EXPECT_EQ(page->GetLoadHint(),
            "No saved scenarios yet: set one up on the other tabs and press Save.");
  EXPECT_EQ(page->GetSelectedDescription(), "");
  EXPECT_FALSE(page->IsLoadEnabled());
  // Called although the button would be disabled: the method has to refuse by itself and say so in
  // the status.
  page->LoadSelectedScenario();
  EXPECT_EQ(page->GetStatusText(), "Could not load that scenario");
}

TEST_F(QVKSavedScenarios, SelectionShowsWhatTheFileHolds) {
  struct FCase {
    const char* Name;
    const char* Text; // nullptr: no such file
    bool bValid;
    const char* Hint;
    const char* Description; // prefix
  };
  // A description with any text in it is shown with its white space untouched, while one of white
  // space alone gets the placeholder. The two unreadable cases differ in the reason that follows
  // the common opening.
  const std::vector<FCase> cases = {
      {"Good", R"({"name": "Stored name", "description": "  Two\nlines "})", true, "Stored name",
       "  Two\nlines "},
      {"Blank", R"({"name": "B", "description": " \n\t "})", true, "B",
       "(No description was saved with this scenario.)"},
      {"NotJson", "{oops", false, "NotJson", "This file could not be read. The scenario file "},
      {"Gone", nullptr, false, "Gone", "This file could not be read. There is no scenario file"},
  };
  for (const FCase& c : cases) {
    if (c.Text != nullptr) {
      WriteUser(c.Name, c.Text);
    }
    const auto page = Open();
    // Selection goes by file name, but the hint shows the name stored inside: the file Good reads
    // "Stored name". Without a readable file the hint falls back to the file name.
    page->SelectSavedScenario(std::string(c.Name));
    EXPECT_EQ(page->IsLoadPreviewValid(), c.bValid) << c.Name;
    EXPECT_EQ(page->IsLoadEnabled(), c.bValid) << c.Name;
    EXPECT_EQ(page->GetLoadHint(), c.Hint) << c.Name;
    EXPECT_THAT(page->GetSelectedDescription(), ::testing::StartsWith(c.Description)) << c.Name;
  }
}

// A file with values beyond the rows' reach loads in range, and the page says which it moved.
TEST_F(QVKSavedScenarios, LoadBringsTheFileIntoRangeAndSaysWhat) {
  // Three ways to be out of range: 1e30 hours comes down to 8784, which is 366 days of 24 h, the
  // text "NaN" ends as a wind speed of 12, and the negative rain total rises to 0.
  WriteUser("Wild", R"({"name": "Wild one", "durationHours": 1e30, "windSpeed": "NaN",
                        "events": [{"rainTotalMM": -5}]})");
  const auto page = Open();
  // Stands for a tide found for the scenario being replaced; loading has to clear it, or the
  // preview would mark a tide hour that belongs to another run.
  page->PreviewData().HighTideHour = 12.f;
  page->SelectTab(4);
  // Lower case although the file is Wild: the list still finds it, at index 0.
  page->SelectSavedScenario(std::string("wild"));
  EXPECT_EQ(page->SelectedListIndex(), 0);
  ASSERT_TRUE(page->IsLoadEnabled());
  page->LoadSelectedScenario();
  const FQVKScenarioSpec& s = page->Scenario();
  EXPECT_EQ(s.Name, "Wild one");
  EXPECT_EQ(s.DurationHours, 8784.f);
  EXPECT_EQ(s.WindSpeed, 12.f);
  EXPECT_EQ(s.Events.at(0).RainTotalMM, 0.f);
  EXPECT_EQ(page->GetStatusText(),
            "Loaded \"Wild one\" (Outside their ranges, set to the nearest allowed value: "
            "DurationHours, WindSpeed, Events[0].RainTotalMM.)");
  // Loading leaves tab 4 for the Tide tab, where editing begins.
  EXPECT_EQ(page->GetCurrentTab(), static_cast<int32_t>(EQVKScenarioTab::Tide));
  EXPECT_EQ(page->GetPreviewData().HighTideHour, NoHighTideHour);
  EXPECT_TRUE(page->TakeEventListRebuild());
}

TEST_F(QVKSavedScenarios, FileWithTooManyStormsIsRefused) {
  std::string events;
  for (int i = 0; i < 1001; ++i) {
    events += i == 0 ? "{}" : ",{}";
  }
  // The loop puts no comma before the first entry, so this is valid JSON: the file is refused for
  // its count, not for its syntax. It is refused whole rather than cut to a shorter list.
  WriteUser("Flood of storms", R"({"events": [)" + events + "]}");
  const auto page = Open();
  page->SelectSavedScenario(std::string("Flood of storms"));
  EXPECT_FALSE(page->IsLoadEnabled());
  EXPECT_THAT(page->GetSelectedDescription(), HasSubstr("1001 storms"));
}

TEST_F(QVKSavedScenarios, SaveListsAndSelectsTheShortenedName) {
  WriteShipped("Shipped", R"({"name": "Shipped"})");
  FQVKScenarioSpec spec;
  spec.Name = "King tide: 2026?";
  spec.Description = "Highest tide of the winter";
  const auto page = Open(spec);
  page->SaveScenario();
  EXPECT_EQ(page->GetStatusText(), "Saved \"King tide: 2026?\"");
  // The colon and the question mark are dropped from the file name, which is what the list shows.
  // The full name is kept inside the file, so the status and the hint still show it.
  EXPECT_EQ(page->GetSavedNames(), (std::vector<std::string>{"King tide 2026", "Shipped"}));
  EXPECT_EQ(page->SelectedListIndex(), 0);
  EXPECT_EQ(page->GetLoadHint(), "King tide: 2026?");
  EXPECT_THAT(page->GetSettingsSummary(), ::testing::StartsWith("Settings: "));
}

TEST_F(QVKSavedScenarios, DeleteRemovesOnlyTheUsersOwnScenario) {
  WriteShipped("Shipped", R"({"name": "Shipped"})");
  WriteUser("Mine", R"({"name": "Mine"})");
  const auto page = Open();
  page->SelectSavedScenario(std::string("Shipped"));
  page->DeleteSelectedScenario();
  EXPECT_EQ(page->GetStatusText(),
            "Could not delete: The scenario \"Shipped\" ships with the program and can't be "
            "deleted.");
  page->SelectSavedScenario(std::string("Mine"));
  page->DeleteSelectedScenario();
  EXPECT_EQ(page->GetStatusText(), "Deleted \"Mine\"");
  EXPECT_EQ(page->GetSavedNames(), std::vector<std::string>{"Shipped"});
  // The deleted scenario was the selected one, so the selection is emptied instead of passing to
  // the next in the list.
  EXPECT_FALSE(page->GetSelectedSaved().has_value());
  EXPECT_FALSE(qvk::FileExists(Project.Path("Saved/QVK/Scenarios/Mine.json")));
}

} // namespace
