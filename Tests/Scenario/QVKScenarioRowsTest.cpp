/*
 * Checks the rows that describe each tab's settings, without building widgets, along with the
 * number formatter used for display. The fixture opens a page model, asks for a tab's rows and
 * looks them up by key; the tests then call a row's functions and read the scenario or the action
 * form. Rows act on the live page, so a row fetched earlier answers with the current state, and
 * the page has to be kept while its rows are in use.
 */
#include "Scenario/QVKScenarioRows.h"

#include "Scenario/QVKScenarioPageText.h"
#include "Site/QVKTempProject.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The last case is the smallest long long, whose positive counterpart does not fit the type, so
// simply negating it would overflow. It is written as a subtraction because the literal itself
// would not fit either.
TEST(GroupedNumber, GroupsDigitsInThreesWithTheSignInFront) {
  const std::vector<std::pair<long long, std::string>> cases = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {-12345, "-12,345"},
      {123456, "123,456"},
      {-9223372036854775807LL - 1, "-9,223,372,036,854,775,808"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(GroupedNumber(value), text) << value;
  }
}

class QVKScenarioRows : public ::testing::Test {
protected:
  FQVKTempProject Project;

  // The model gets no web here, so these tests have to stay with rows and fields and not save or
  // load.
  std::shared_ptr<FQVKScenarioPageModel> Open(FQVKScenarioSpec spec = {}) {
    FQVKScenarioPageArgs args;
    args.Spec = std::move(spec);
    return FQVKScenarioPageModel::Make(std::move(args), nullptr);
  }
  // Takes the rows by value so they can be moved into the map. If two rows had the same key, the
  // first would be kept.
  static std::map<std::string, FQVKSettingRow> ByKey(std::vector<FQVKSettingRow> rows) {
    std::map<std::string, FQVKSettingRow> byKey;
    for (FQVKSettingRow& row : rows) {
      // The map's pair builds its key before its value, so the key is copied before the row is
      // moved from.
      byKey.emplace(row.Key, std::move(row));
    }
    return byKey;
  }
  // Keeps the order of the rows, so the expected lists check that order as well as which rows are
  // enabled.
  static std::vector<std::string> Enabled(const std::vector<FQVKSettingRow>& rows) {
    std::vector<std::string> keys;
    for (const FQVKSettingRow& row : rows) {
      if (row.IsEnabled()) {
        keys.push_back(row.Key);
      }
    }
    return keys;
  }
};

TEST_F(QVKScenarioRows, EveryRowHasItsTextsAndItsField) {
  const auto page = Open();
  // Starts at 1, so tab 0 is not asked for rows.
  for (int32_t tab = 1; tab < ScenarioTabCount; ++tab) {
    for (const FQVKSettingRow& row : ScenarioTabRows(*page, static_cast<EQVKScenarioTab>(tab))) {
      // Only the wind mode's options start at the left edge, without a label.
      EXPECT_EQ(row.Label.IsEmpty(), row.Key == "WMode") << row.Key;
      EXPECT_FALSE(row.Tip.IsEmpty()) << row.Key;
      EXPECT_EQ(row.Tip.Key, row.Key + "_Tip");
      // Each kind of row needs its own link to the data: a spin row a number or degrees, a check
      // row a flag, and the rest a choice with at least one option.
      const bool bField = row.Kind == EQVKRowKind::Spin    ? row.Number || row.Degrees
                          : row.Kind == EQVKRowKind::Check ? row.Flag != nullptr
                                                           : row.Choice && !row.Options.empty();
      EXPECT_TRUE(bField) << row.Key;
    }
  }
}

// Each case changes a default scenario and lists every enabled row of one tab. The outflow value,
// for example, needs its switch on and a tide that is not the site's own. A storm in the list
// enables the rainfall rows even though bAtmosphericRiver is not set.
TEST_F(QVKScenarioRows, EnabledRowsFollowTheirRules) {
  struct FCase {
    const char* Name;
    EQVKScenarioTab Tab;
    std::function<void(FQVKScenarioSpec&)> Set;
    std::vector<std::string> Enabled;
  };
  const std::vector<FCase> cases = {
      {"SiteFilesRun",
       EQVKScenarioTab::Tide,
       [](FQVKScenarioSpec& s) { s.Base = EQVKTideSource::SiteFiles; },
       {"Base", "Slr"}},
      {"RightNowRun",
       EQVKScenarioTab::Tide,
       [](FQVKScenarioSpec& s) { s.Base = EQVKTideSource::RightNow; },
       {"Base", "FcRain", "Warm", "Dur", "Slr"}},
      {"OceanOff",
       EQVKScenarioTab::Ocean,
       [](FQVKScenarioSpec& s) { s.bSetDeltaOutflow = true; },
       {"OOn", "KOn", "DOn", "DQ"}},
      {"OutflowNotWithTheSitesTide",
       EQVKScenarioTab::Ocean,
       [](FQVKScenarioSpec& s) {
         s.bSetDeltaOutflow = true;
         s.Base = EQVKTideSource::SiteFiles;
       },
       {"OOn", "KOn", "DOn"}},
      {"NoStorm", EQVKScenarioTab::Rainfall, [](FQVKScenarioSpec&) {}, {"ArOn"}},
      {"StormInTheList",
       EQVKScenarioTab::Rainfall,
       [](FQVKScenarioSpec& s) { s.Events = {FQVKStormEvent{}}; },
       {"ArOn", "Tot", "RDur", "RSt", "Hill", "Inflow", "Shadow", "Sweep", "Cells", "Wet"}},
      {"StormShiftWithRain",
       EQVKScenarioTab::Wind,
       [](FQVKScenarioSpec& s) {
         s.WindMode = EQVKWindMode::StormShift;
         s.bAtmosphericRiver = true;
       },
       {"WMode", "WSp"}},
      {"NoLocalSteps",
       EQVKScenarioTab::LandDetail,
       [](FQVKScenarioSpec&) {},
       {"Lts", "Rough", "SoilQ", "SoilS", "SoilSF", "LandC", "LandN", "ChanW", "BayN", "HillH",
        "ILoss", "ILossH", "Imperv", "Rch", "SoilN", "SoilF", "SoilLS", "SoilH"}},
  };
  for (const FCase& c : cases) {
    FQVKScenarioSpec spec;
    c.Set(spec);
    const auto page = Open(spec);
    EXPECT_EQ(Enabled(ScenarioTabRows(*page, c.Tab)), c.Enabled) << c.Name;
  }
  // The form's elevation and drain rows swap with its type.
  const auto page = Open();
  auto form = ByKey(ScenarioTabRows(*page, EQVKScenarioTab::EventList));
  EXPECT_TRUE(form.at("ActZ").IsEnabled());
  EXPECT_FALSE(form.at("ActD").IsEnabled());
  // The third option is StormDrains. The same row objects are asked again without being rebuilt,
  // so their rules have to read the form each time.
  form.at("ActT").PickOption(2);
  EXPECT_EQ(page->ActionForm.Type, EQVKActionType::StormDrains);
  EXPECT_FALSE(form.at("ActZ").IsEnabled());
  EXPECT_TRUE(form.at("ActD").IsEnabled());
}

// Numbers outside a row's range are brought to its nearest limit, not refused: 500 h becomes 168
// and -7 becomes -1.
TEST_F(QVKScenarioRows, RowsWriteTheirFieldWithinTheirLimits) {
  const auto page = Open();
  auto tide = ByKey(ScenarioTabRows(*page, EQVKScenarioTab::Tide));
  tide.at("Dur").SetNumber(500.0);
  EXPECT_EQ(page->Scenario().DurationHours, 168.f);
  tide.at("Slr").SetNumber(-7.0);
  EXPECT_EQ(page->Scenario().SeaLevelOffset, -1.f);
  // The storm length goes through its handler, which keeps the front in place.
  auto rain = ByKey(ScenarioTabRows(*page, EQVKScenarioTab::Rainfall));
  rain.at("RDur").SetNumber(60.0);
  EXPECT_EQ(page->Scenario().RainDurationHours, 60.f);
  // The front comes at 0.78 of the length, so 60 h puts it 46.8 h after the start. Starting at
  // -9.36 leaves it at hour 37.44.
  EXPECT_NEAR(page->Scenario().RainStartHour, -9.36f, 1e-4);
  // Degrees keep their double precision.
  auto form = ByKey(ScenarioTabRows(*page, EQVKScenarioTab::EventList));
  form.at("ActLat").SetNumber(37.123456789012);
  // Exact equality, because a float on the way would keep only about seven digits.
  EXPECT_EQ(page->ActionFormLat, 37.123456789012);
}

TEST_F(QVKScenarioRows, RadioOptionsTickOnlyTheValueTheFieldHolds) {
  FQVKScenarioSpec spec;
  spec.Wetness = static_cast<EQVKWetness>(9); // brought back into range when the page opens
  const auto page = Open(spec);
  auto rain = ByKey(ScenarioTabRows(*page, EQVKScenarioTab::Rainfall));
  const FQVKSettingRow& wet = rain.at("Wet");
  // The value 9 given to the page was replaced on opening by the one that option 1 stands for.
  EXPECT_TRUE(wet.IsOptionTicked(1));
  // Written straight into the scenario, past the correction made on opening. No option may then
  // claim the value.
  page->Scenario().Wetness = static_cast<EQVKWetness>(9);
  EXPECT_FALSE(wet.IsOptionTicked(0) || wet.IsOptionTicked(1) || wet.IsOptionTicked(2));
  // Picking the same option twice must leave it chosen and not switch it off.
  wet.PickOption(2);
  wet.PickOption(2);
  EXPECT_EQ(page->Scenario().Wetness, EQVKWetness::Saturated);
  EXPECT_TRUE(wet.IsOptionTicked(2));
}

} // namespace
