/*
 * These tests drive the scenario page model as its tabs would: each opens a page on a chosen
 * scenario, calls the handler behind a control, and checks the scenario, the status text or which
 * rows are enabled. Fetches started by a button go to the fake web layer, where the test plays the
 * answer, sometimes late or after the page is gone. Tests that loop over cases make a new page for
 * each, but the web layer and the project folder last for the whole test, so a loop that counts
 * requests or leaves files has to clear them.
 */
#include "Scenario/QVKScenarioPageModel.h"

#include "QVKFakeScenarioWeb.h"
#include "Site/QVKTempProject.h"

#include "Site/QVKPacificTime.h"
#include "Site/QVKStormProfiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using Tab = EQVKScenarioTab;

class QVKScenarioPage : public ::testing::Test {
protected:
  FQVKTempProject Project;
  std::shared_ptr<FQVKFakeScenarioWeb> Web = std::make_shared<FQVKFakeScenarioWeb>();

  std::shared_ptr<FQVKScenarioPageModel> Open(FQVKScenarioSpec spec = {},
                                              FQVKScenarioPageArgs args = {}) {
    // Replaces whatever args.Spec holds, so a scenario has to be passed as the first argument.
    args.Spec = std::move(spec);
    return FQVKScenarioPageModel::Make(std::move(args), Web);
  }
};

TEST_F(QVKScenarioPage, OpensOnLoadOnlyWhenASavedScenarioExists) {
  EXPECT_EQ(Open()->GetCurrentTab(), static_cast<int32_t>(Tab::Tide));
  Project.Write("Data/scenarios/Shipped.json", R"({"name": "Shipped"})");
  // The opening tab is settled when a page is made, so the file has to exist before this second
  // Open.
  EXPECT_EQ(Open()->GetCurrentTab(), static_cast<int32_t>(Tab::Load));
}

TEST_F(QVKScenarioPage, NextStopsOnTheLastTabAndHidesThere) {
  const auto page = Open();
  page->SelectTab(6);
  EXPECT_TRUE(page->IsNextVisible());
  page->Next();
  EXPECT_EQ(page->GetCurrentTab(), 7);
  EXPECT_FALSE(page->IsNextVisible());
  // Called where the button is hidden: the index has to stay at 7 instead of running past the last
  // tab.
  page->Next();
  EXPECT_EQ(page->GetCurrentTab(), 7);
  EXPECT_EQ(FQVKScenarioPageModel::TabButtonLabel(0), "1  Load a scenario");
  // Tabs are indexed from 0 but numbered from 1 on their buttons.
  EXPECT_EQ(FQVKScenarioPageModel::TabButtonLabel(7), "8  Event list");
}

TEST_F(QVKScenarioPage, ArgumentsFallBackToTheirDefaults) {
  int backs = 0;
  FQVKScenarioPageArgs args;
  args.bShowBack = false;
  args.OnBack = [&] { ++backs; };
  const auto page = Open({}, args);
  // The arguments set neither a station nor a label for the button.
  EXPECT_EQ(page->GetTideStation(), "9414290");
  EXPECT_EQ(page->BackButtonLabel().ToString(), "Back to current run");
  // Escape goes back even without a Back button; other keys are the text boxes' own.
  EXPECT_TRUE(page->HandleKey("Escape"));
  EXPECT_FALSE(page->HandleKey("P"));
  EXPECT_EQ(backs, 1);
}

TEST_F(QVKScenarioPage, SaveNeedsANameAndADescriptionThatAreNotBlank) {
  struct FCase {
    const char* Name;
    const char* Description;
    bool bEnabled;
  };
  // White space alone counts as blank, line breaks and tabs included, and one blank field is
  // enough to disable saving.
  for (const FCase& c : std::vector<FCase>{
           {"a", "b", true}, {"   ", "b", false}, {"a", " \n\t", false}, {"", "", false}}) {
    FQVKScenarioSpec spec;
    spec.Name = c.Name;
    spec.Description = c.Description;
    EXPECT_EQ(FQVKScenarioPageModel::IsSaveEnabled(spec), c.bEnabled)
        << "'" << c.Name << "' '" << c.Description << "'";
  }
}

TEST_F(QVKScenarioPage, StartHandsOverTheEditedScenarioInRange) {
  FQVKScenarioSpec handed;
  FQVKScenarioPageArgs args;
  args.OnStart = [&](const FQVKScenarioSpec& s) { handed = s; };
  FQVKScenarioSpec spec;
  // NaN compares false with every number, so a plain test against a lower and an upper limit would
  // let it through. The page reports it like any other value out of range, and the run gets 48 h.
  spec.DurationHours = std::nanf("");
  const auto page = Open(spec, args);
  EXPECT_EQ(page->GetStatusText(), "Some settings were outside their ranges and were set to the "
                                   "nearest allowed value: DurationHours.");
  page->Scenario().Name = "Never saved";
  // Start hands over the scenario as it stands after the edit, without a save in between.
  page->Start();
  EXPECT_EQ(handed.Name, "Never saved");
  EXPECT_EQ(handed.DurationHours, 48.f);
}

// ----- Tide and timing -----

TEST_F(QVKScenarioPage, StartDateAndTimeCommits) {
  struct FCase {
    const char* Text;
    bool bDate;
    const char* Status; // empty: accepted
    qvk::FDateTime Start;
  };
  // This is the start of a default scenario. A rejected text leaves it as it was, an accepted date
  // keeps its 20:00, and an accepted time keeps its day.
  const qvk::FDateTime before(2026, 12, 24, 20, 0);
  // Leading zeros may be left out, so "7:5" is 07:05 and a lone "7" is 07:00. The form alone is
  // not enough: 2017-02-30 is well formed, but there is no such day.
  const std::vector<FCase> cases = {
      {"2017-2-7", true, "", qvk::FDateTime(2017, 2, 7, 20, 0)},
      {"2017-02-30", true, "Date must be YYYY-MM-DD", before},
      {"2017/02/07", true, "Date must be YYYY-MM-DD", before},
      {"20170207", true, "Date must be YYYY-MM-DD", before},
      {"7", false, "", qvk::FDateTime(2026, 12, 24, 7, 0)},
      {"7:5", false, "", qvk::FDateTime(2026, 12, 24, 7, 5)},
      {"24:00", false, "Time must be HH:MM (24 hour)", before},
      {"12:60", false, "Time must be HH:MM (24 hour)", before},
      {"-1:00", false, "Time must be HH:MM (24 hour)", before},
      {"07:30:15", false, "Time must be HH:MM (24 hour)", before},
  };
  for (const FCase& c : cases) {
    const auto page = Open();
    // The conditional serves as a statement that picks the handler for this case.
    c.bDate ? page->OnDateCommitted(c.Text) : page->OnTimeCommitted(c.Text);
    EXPECT_EQ(page->GetStatusText(), c.Status) << c.Text;
    EXPECT_EQ(page->Scenario().StartLocal, c.Start) << c.Text;
  }
}

TEST_F(QVKScenarioPage, TideTabRowsFollowTheTideSource) {
  struct FCase {
    EQVKTideSource Base;
    bool bWarmupForDates;
    bool bDate, bWarmup, bDuration;
  };
  // The site's own files switch off all three, even with the warm-up flag set. A run from right
  // now has its warm-up enabled whatever the flag says, and only a run by date follows the flag.
  for (const FCase& c : std::vector<FCase>{
           {EQVKTideSource::SiteFiles, true, false, false, false},
           {EQVKTideSource::RightNow, false, false, true, true},
           {EQVKTideSource::DateTime, false, true, false, true},
           {EQVKTideSource::DateTime, true, true, true, true},
       }) {
    FQVKScenarioSpec spec;
    spec.Base = c.Base;
    spec.bWarmupForDates = c.bWarmupForDates;
    const auto page = Open(spec);
    EXPECT_EQ(page->IsDateRun(), c.bDate) << static_cast<int>(c.Base);
    EXPECT_EQ(page->IsWarmupEnabled(), c.bWarmup) << static_cast<int>(c.Base);
    EXPECT_EQ(page->IsDurationEnabled(), c.bDuration) << static_cast<int>(c.Base);
  }
}

// A tide at 09:42 local with a lead of 12 h: the start moves to 21:00 the day before.
TEST_F(QVKScenarioPage, HighestTideMovesTheStartAndLinesTheFrontUpWithIt) {
  struct FCase {
    const char* Name;
    float Duration;
    bool bLineUp;
    float DurationAfter;
  };
  // Twelve hours before 09:42 is 21:42 on January 4, cut to the full hour 21:00, which puts the
  // tide at hour 12.7 of the run. The 10 h run would end before it, so it grows to 12.7 + 12 =
  // 24.7 h; the 48 h run already reaches beyond that and stays.
  const qvk::FDateTime tideLocal(2026, 1, 5, 9, 42);
  for (const FCase& c : std::vector<FCase>{{"ShortRunGrows", 10.f, true, 24.7f},
                                           {"LongRunStays", 48.f, false, 48.f}}) {
    FQVKScenarioSpec spec;
    spec.DurationHours = c.Duration;
    spec.RainDurationHours = 48.f;
    spec.WindDurationHours = 10.f;
    spec.RainStartHour = 1.f;
    const auto page = Open(spec);
    page->bLineUp = c.bLineUp;
    page->FindHighestTide();
    ASSERT_EQ(Web->Requests.size(), 1u) << c.Name;
    EXPECT_EQ(Web->Requests[0]->Span, 30) << c.Name;
    Web->Requests[0]->HiLo(true, PacificToUtc(tideLocal), 2.1f);
    // The next case expects its own request at index 0.
    Web->Requests.clear();
    const FQVKScenarioSpec& s = page->Scenario();
    EXPECT_EQ(s.StartLocal, qvk::FDateTime(2026, 1, 4, 21, 0)) << c.Name;
    EXPECT_NEAR(s.DurationHours, c.DurationAfter, 1e-4) << c.Name;
    EXPECT_NEAR(page->GetPreviewData().HighTideHour, 12.7f, 1e-4) << c.Name;
    if (c.bLineUp) {
      // The cold front, as the preview and the Rainfall tab place it, comes with the tide.
      EXPECT_NEAR(s.RainStartHour + ColdFrontShare * s.RainDurationHours, 12.7f, 1e-4);
      // The wind is centred on the tide: 12.7 less half of its 10 h is 7.7.
      EXPECT_NEAR(s.WindStartHour, 7.7f, 1e-4);
      EXPECT_NEAR(s.KelvinPeakHour, 12.7f, 1e-4);
      EXPECT_EQ(page->GetStatusText(),
                "Highest tide: Mon Jan 5 09:42 PST, 2.10 m NAVD88 at San Francisco. Start set to "
                "Jan 4 21:00. Storm, wind and wave lined up with it.");
    } else {
      // Without lining up, only the run's start moves and the storm keeps its hour.
      EXPECT_EQ(s.RainStartHour, 1.f);
    }
  }
}

// Two clicks on the button: only the second search moves the start, whichever answers last.
TEST_F(QVKScenarioPage, OnlyTheLatestHighestTideSearchApplies) {
  const auto page = Open();
  page->FindHighestTide();
  page->FindHighestTide();
  const auto requests = Web->OfKind("HiLo");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0]->bCancelled);
  requests[1]->HiLo(true, PacificToUtc(qvk::FDateTime(2026, 2, 1, 12, 0)), 2.f);
  // A copy, so the comparison after the stale answer is against the value from before it.
  const qvk::FDateTime start = page->Scenario().StartLocal;
  // The stale answer reports the higher tide, 2.5 against 2, so it is dropped for belonging to the
  // older search and not for its height.
  requests[0]->HiLo(true, PacificToUtc(qvk::FDateTime(2026, 3, 1, 12, 0)), 2.5f);
  EXPECT_EQ(page->Scenario().StartLocal, start);
  EXPECT_EQ(start, qvk::FDateTime(2026, 2, 1, 0, 0));
}

TEST_F(QVKScenarioPage, AnswersAfterThePageIsGoneAreDropped) {
  auto page = Open();
  page->FindHighestTide();
  page->FetchOceanAnomaly();
  // The web layer still holds both requests with their callbacks, so answering them below shows
  // that the callbacks neither keep the page alive nor need it.
  page.reset();
  for (const auto& r : Web->Requests) {
    // Compares two truths: the tide search is cancelled when the page goes, and the water level
    // request is not.
    EXPECT_EQ(r->Kind == "HiLo", r->bCancelled) << r->Kind;
    // The filled slot tells which callback this request has.
    if (r->HiLo) {
      r->HiLo(true, qvk::FDateTime(2026, 1, 1), 1.f);
    } else {
      r->Levels(true, 0.1f, 0.1f, qvk::FDateTime(2026, 1, 1));
    }
  }
}

// ----- Ocean conditions -----

TEST_F(QVKScenarioPage, OceanAnomalyIsRoundedAndNotedFromTheUnroundedValue) {
  struct FCase {
    const char* Name;
    qvk::FDateTime StartLocal;
    float Anomaly;
    float Stored;
    const char* Note;
  };
  const qvk::FDateTime now(2026, 1, 10, 12, 0);
  // The inches come from the value before rounding: 0.127 m is 5.0 in, while the stored 0.13 would
  // give 5.1. In the same way -0.125 m is -4.9 in, where -0.12 would give -4.7. The value -0.125
  // lies exactly halfway and ends as -0.12.
  const std::vector<FCase> cases = {
      {"PastStart", qvk::FDateTime(2025, 12, 1), 0.127f, 0.13f,
       "30 days to Jan 5 2026: +0.13 m (+5.0 in); last 7 days +0.20 m."},
      {"WeekAhead", qvk::FDateTime(2026, 1, 17), -0.125f, -0.12f,
       "30 days to Jan 5 2026: -0.12 m (-4.9 in); last 7 days +0.20 m. Assumes it persists to the "
       "run date."},
  };
  for (const FCase& c : cases) {
    FQVKScenarioSpec spec;
    spec.StartLocal = c.StartLocal;
    FQVKScenarioPageArgs args;
    args.Spec = spec;
    // Made directly rather than through Open, because the result depends on the present and needs
    // a fixed clock.
    const auto page = FQVKScenarioPageModel::Make(args, Web, {[now] { return now; }});
    page->FetchOceanAnomaly();
    EXPECT_TRUE(page->IsOceanFetchBusy());
    page->FetchOceanAnomaly(); // no second request while the first is out
    const auto requests = Web->OfKind("WaterLevels");
    ASSERT_EQ(requests.size(), 1u) << c.Name;
    // Water levels are measured, so the request can't end later than now: a past start ends it at
    // the start, a start a week ahead ends it at the present.
    EXPECT_EQ(requests[0]->Time, std::min(PacificToUtc(c.StartLocal), now)) << c.Name;
    requests[0]->Levels(true, c.Anomaly, 0.2f, qvk::FDateTime(2026, 1, 5, 20, 0));
    Web->Requests.clear();
    EXPECT_FALSE(page->IsOceanFetchBusy());
    EXPECT_TRUE(page->Scenario().bOceanAnomaly);
    EXPECT_NEAR(page->Scenario().OceanAnomaly, c.Stored, 1e-6) << c.Name;
    EXPECT_EQ(page->Scenario().OceanAnomalyNote, c.Note) << c.Name;
  }
}

// ----- Rainfall -----

TEST_F(QVKScenarioPage, CategoryButtonsPlaceTheFrontAtSixtyPercentOfTheRun) {
  struct FCase {
    float Run;
    int32_t Category;
    float Total, Length, Start;
  };
  for (const FCase& c :
       std::vector<FCase>{{48.f, 3, 60.f, 48.f, -9.f}, {168.f, 1, 15.f, 24.f, 82.f}}) {
    FQVKScenarioSpec spec;
    spec.DurationHours = c.Run;
    const auto page = Open(spec);
    page->SelectCategory(c.Category);
    EXPECT_EQ(page->Scenario().RainTotalMM, c.Total);
    EXPECT_EQ(page->Scenario().RainDurationHours, c.Length);
    EXPECT_EQ(page->Scenario().RainStartHour, c.Start);
  }
}

TEST_F(QVKScenarioPage, StormLengthKeepsTheFrontInPlace) {
  const auto page = Open();
  page->SetStormLength(60.f);
  // The front sits at a fixed share of the storm's length, so a longer storm has to start earlier
  // to hold it in place. Unlike the category buttons, this leaves the start unrounded.
  EXPECT_NEAR(page->Scenario().RainStartHour, -9.36f, 1e-4);
  EXPECT_EQ(page->Scenario().RainDurationHours, 60.f);
}

TEST_F(QVKScenarioPage, AddingStormsEnablesTheRowsAndCountsThemInTheNote) {
  const auto page = Open();
  EXPECT_FALSE(page->AreStormRowsEnabled());
  EXPECT_EQ(page->GetEventListNote().Key, "EvNone");
  page->AddStorm();
  EXPECT_TRUE(page->AreStormRowsEnabled());
  EXPECT_EQ(page->GetStatusText(), "Storm added: 1 in the event list");
  EXPECT_EQ(page->GetEventListNote().ToString(),
            "1 storm in the event list (last tab): the list runs instead of the storm above.");
  page->AddStorm();
  page->AddStorm();
  EXPECT_EQ(page->GetEventListNote().ToString(),
            "3 storms in the event list (last tab): the list runs instead of the storm above.");
  // Taking the flag clears it, so three added storms ask for one rebuild and the second call finds
  // nothing to do.
  EXPECT_TRUE(page->TakeEventListRebuild());
  EXPECT_FALSE(page->TakeEventListRebuild());
}

TEST_F(QVKScenarioPage, CategoryDescriptionIsThatOfTheNearestCategory) {
  FQVKScenarioSpec spec;
  // 0 lies below the lowest category described, so the page shows the text of AR1 instead of
  // reading outside the table.
  spec.ARCategory = 0;
  EXPECT_EQ(std::string(Open(spec)->SelectedCategoryDescription()).substr(0, 8), "AR1 weak");
  spec.ARCategory = 5;
  EXPECT_EQ(std::string(Open(spec)->SelectedCategoryDescription()).substr(0, 16),
            "AR5 exceptional:");
}

// ----- Wind -----

TEST_F(QVKScenarioPage, WindRowsAndNotesFollowTheModeAndTheRain) {
  struct FCase {
    const char* Name;
    EQVKWindMode Mode;
    bool bStorm;
    float From;
    bool bOn, bSteady, bOwnTiming, bShiftNote, bOffshoreNote;
  };
  // A storm shift takes its timing from the rain and gets rows of its own only when there is no
  // rain. The offshore note needs steady wind and rain together. Its directions wrap around north:
  // -20 is the same as 340 and counts with 335, 0 and 90, while 330 and 112 fall outside, so the
  // limits lie between 330 and 335 and between 90 and 112.
  const std::vector<FCase> cases = {
      {"Off", EQVKWindMode::Off, true, 0.f, false, false, false, false, false},
      {"ShiftWithRain", EQVKWindMode::StormShift, true, 0.f, true, false, false, true, false},
      {"ShiftWithoutRain", EQVKWindMode::StormShift, false, 0.f, true, false, true, false, false},
      {"SteadyNorth", EQVKWindMode::Steady, true, 0.f, true, true, true, false, true},
      {"SteadyEast", EQVKWindMode::Steady, true, 90.f, true, true, true, false, true},
      {"Steady335", EQVKWindMode::Steady, true, 335.f, true, true, true, false, true},
      {"SteadyMinus20", EQVKWindMode::Steady, true, -20.f, true, true, true, false, true},
      {"Steady112", EQVKWindMode::Steady, true, 112.f, true, true, true, false, false},
      {"Steady330", EQVKWindMode::Steady, true, 330.f, true, true, true, false, false},
      {"SteadyNorthNoRain", EQVKWindMode::Steady, false, 0.f, true, true, true, false, false},
  };
  for (const FCase& c : cases) {
    FQVKScenarioSpec spec;
    spec.WindMode = c.Mode;
    spec.bAtmosphericRiver = c.bStorm;
    spec.WindFromDeg = c.From;
    const auto page = Open(spec);
    EXPECT_EQ(page->IsWindOn(), c.bOn) << c.Name;
    EXPECT_EQ(page->IsWindSteady(), c.bSteady) << c.Name;
    EXPECT_EQ(page->IsOwnWindTiming(), c.bOwnTiming) << c.Name;
    EXPECT_EQ(page->IsStormShiftNoteVisible(), c.bShiftNote) << c.Name;
    EXPECT_EQ(page->IsOffshoreWindNoteVisible(), c.bOffshoreNote) << c.Name;
  }
}

TEST_F(QVKScenarioPage, CompassHighlightComparesRawDirections) {
  struct FCase {
    float From;
    const char* Highlighted; // empty: none
  };
  // The difference is taken without wrapping: 360 is due north as well, but lies 360 away from the
  // N button's 0 and lights nothing. SW is 225, so 226 is near enough at 1 degree and 227 at 2
  // degrees is not.
  for (const FCase& c :
       std::vector<FCase>{{0.5f, "N"}, {360.f, ""}, {359.5f, ""}, {226.f, "SW"}, {227.f, ""}}) {
    FQVKScenarioSpec spec;
    spec.WindFromDeg = c.From;
    const auto page = Open(spec);
    // Gathers the names of all lit buttons, so two lit at once would fail as surely as none.
    std::string lit;
    for (const FQVKCompassButton& button : CompassButtons) {
      if (page->IsCompassHighlighted(button)) {
        lit += button.Name;
      }
    }
    EXPECT_EQ(lit, c.Highlighted) << c.From;
  }
}

// ----- Levees and reservoirs, Land detail -----

TEST_F(QVKScenarioPage, DrainNoteCountsRecordsAndNamesTheChosenLandDetail) {
  struct FCase {
    const char* Name;
    EQVKDetail Detail;
    std::string DrainFile;
    int Bytes; // -1: no file
    const char* Note;
  };
  // The count is the number of whole 12-byte records: 1200 bytes make 100, and 11 bytes make 0. An
  // empty file is treated like a missing one, but the file of 11 bytes is reported as present with
  // nothing in it.
  const std::vector<FCase> cases = {
      {"NoFile", EQVKDetail::Standard, "storm_drains.bin", -1,
       "This land detail has no storm-drain file (storm_drains.bin), so drains do nothing here."},
      {"EmptyFile", EQVKDetail::Standard, "storm_drains.bin", 0,
       "This land detail has no storm-drain file (storm_drains.bin), so drains do nothing here."},
      {"ElevenBytes", EQVKDetail::Standard, "storm_drains.bin", 11,
       "Drain file storm_drains.bin: 0 drained compartments on the standard land, each emptying "
       "into the creek at the nearest point. Changes during a flood (a pump station failing, "
       "drains shut) go in the event list."},
      {"PathNamesItsLastPart", EQVKDetail::SouthBay, "old/drains.bin", 1200,
       "Drain file old/drains.bin: 100 drained compartments on the South Bay land, each emptying "
       "into the creek at the nearest point. Changes during a flood (a pump station failing, "
       "drains shut) go in the event list."},
  };
  for (const FCase& c : cases) {
    // The page is always opened on Data/site; another land detail is looked up in a sibling folder
    // whose name adds a suffix.
    const std::string detailFolder =
        c.Detail == EQVKDetail::Standard ? "Data/site" : "Data/site_south_bay";
    // Without a slash, find_last_of returns npos, and npos + 1 wraps to 0, so the whole name is
    // kept.
    const std::string file = c.DrainFile.substr(c.DrainFile.find_last_of('/') + 1);
    // Removes the file of the case before, which would otherwise be found under the same name.
    qvk::DeleteDirectoryTree(Project.Path(detailFolder));
    qvk::MakeDirectories(Project.Path(detailFolder));
    if (c.Bytes >= 0) {
      // The contents don't matter to the note, only the length.
      Project.Write(detailFolder + "/" + file, std::string(static_cast<size_t>(c.Bytes), 'x'));
    }
    FQVKScenarioSpec spec;
    spec.Detail = c.Detail;
    spec.StormDrainFile = c.DrainFile;
    FQVKScenarioPageArgs args;
    args.SiteFolder = "Data/site";
    EXPECT_EQ(Open(spec, args)->GetDrainFileNote().ToString(), c.Note) << c.Name;
  }
}

TEST_F(QVKScenarioPage, LandDetailsShowTheirSizeOnlyWhenInstalled) {
  // The node count is shown in millions with two decimals: 1954000 reads 1.95 and 700000 reads
  // 0.70. The third header can't be parsed, which costs that map its size text but not its
  // availability.
  Project.Write("Data/site/header.json", R"({"nodes": 1954000})");
  Project.Write("Data/site_south_bay/header.json", R"({"nodes": 700000})");
  Project.Write("Data/site_peninsula/header.json", "not json");
  FQVKScenarioSpec spec;
  spec.Detail = EQVKDetail::Guadalupe; // held, though its map is missing
  FQVKScenarioPageArgs args;
  args.SiteFolder = "Data/site";
  const auto page = Open(spec, args);
  const auto& details = page->GetLandDetails();
  ASSERT_EQ(details.size(), 11u);
  EXPECT_EQ(details[0].SizeText, "1.95 million compartments");
  EXPECT_EQ(details[1].SizeText, "0.70 million compartments");
  EXPECT_TRUE(details[2].bAvailable);
  EXPECT_EQ(details[2].SizeText, "");
  EXPECT_FALSE(details[10].bAvailable);
  EXPECT_EQ(details[10].SizeText, "not downloaded: get it on the Maps page");
  page->PickLandDetail(EQVKDetail::SouthBay);
  EXPECT_EQ(page->Scenario().Detail, EQVKDetail::SouthBay);
  page->PickLandDetail(EQVKDetail::Guadalupe);
  // Guadalupe could be held when the page opened, but once left it can't be picked again while its
  // map is missing; the pick changes nothing.
  EXPECT_EQ(page->Scenario().Detail, EQVKDetail::SouthBay);
}

} // namespace
