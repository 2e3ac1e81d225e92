/*
 * Checks the list of recorded runs: what each row shows and allows, and what deleting, replaying,
 * continuing and comparing lead to. A press names a run by its folder and carries the Generation
 * of the list it was made on, so a test must pass the current number for the press to count.
 * Results are read from the Runs fake, from the shared Calls list and from the page's note and
 * armed run. One test puts a service working on real folders in place of the fake.
 */
#include "QVKStartPageFixture.h"

#include "Run/QVKSavedRuns.h"

#include "Platform/Core/QVKFiles.h"

#include <gmock/gmock.h>

namespace {

using ::testing::HasSubstr;

// The defaults describe a run with something recorded and no real dates, so a case passes only the
// values it is about. The folder also serves as the run's id.
FQVKSavedRun SavedRun(const std::string& folder, float hours = 2.f, bool bRealDates = false,
                      int64_t startTicks = 0) {
  FQVKSavedRun run;
  run.Folder = folder;
  run.Title = "Run in " + folder;
  run.Started = qvk::FDateTime(2026, 12, 24, 20, 5, 0);
  run.HoursRecorded = hours;
  run.HistoryBytes = 340'000'000;
  run.bRealDates = bRealDates;
  run.RunStartTicks = startTicks;
  return run;
}

class QVKPastRuns : public QVKStartPageTestBase {
protected:
  // Presses Delete on the rows named, each on the list as rebuilt after the press before.
  void PressDelete(FQVKStartPageModel& page, const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
      // Each build of the list gets a new generation, so the number is fetched again for every
      // press; one kept from an earlier build would make the press do nothing.
      page.DeleteRun(page.BuildRunList().Generation, id);
    }
  }
};

TEST_F(QVKPastRuns, DeleteTakesTwoPressesOnTheSameRun) {
  struct FCase {
    const char* Name;
    std::vector<std::string> Presses;
    std::vector<std::string> Deleted;
    // The run waiting for its second press, empty when there is none.
    const char* Armed;
  };
  // Ids match without regard to case, so "/RUNS/a" confirms "/runs/A", and Deleted holds the
  // listed spelling. With A, B, B the press on B takes the question away from A, and the third
  // press deletes B alone.
  const std::vector<FCase> cases = {
      {"one press only asks", {"/runs/A"}, {}, "/runs/A"},
      {"the second press deletes", {"/runs/A", "/RUNS/a"}, {"/runs/A"}, ""},
      {"arming moves to the other run", {"/runs/A", "/runs/B"}, {}, "/runs/B"},
      {"then B goes, A stays", {"/runs/A", "/runs/B", "/runs/B"}, {"/runs/B"}, ""},
      {"a run not listed is never deleted", {"/elsewhere", "/elsewhere"}, {}, ""},
  };
  for (const FCase& c : cases) {
    // All cases share one fake, so the runs and the record of deletions are set afresh for each.
    Runs->Runs = {SavedRun("/runs/A"), SavedRun("/runs/B")};
    Runs->Deleted.clear();
    const auto page = Open();
    PressDelete(*page, c.Presses);
    EXPECT_EQ(Runs->Deleted, c.Deleted) << c.Name;
    EXPECT_EQ(page->GetDeleteArmedRunId(), c.Armed) << c.Name;
    // Arming and deleting both change what the rows show, so the page must ask for a rebuild. A
    // press on an unlisted run changes no row and is excused.
    EXPECT_TRUE(page->TakeRunListRebuild() || c.Presses.front() == "/elsewhere") << c.Name;
  }
}

TEST_F(QVKPastRuns, TheRunBeingRecordedIsNeverDeleted) {
  Runs->Runs = {SavedRun("/runs/live"), SavedRun("/runs/old")};
  Runs->RecordingFolder = "/runs/live";
  const auto page = Open();
  const FQVKRunListView view = page->BuildRunList();
  EXPECT_FALSE(view.Rows.at(0).bDeleteEnabled);
  EXPECT_EQ(view.Rows.at(0).DeleteTip.Key, "Del_Live");
  EXPECT_TRUE(view.Rows.at(1).bDeleteEnabled);
  // The presses bypass the disabled button, so the model itself must refuse: the run is neither
  // armed nor deleted, and the note says why.
  PressDelete(*page, {"/runs/live", "/runs/live"});
  EXPECT_TRUE(Runs->Deleted.empty());
  EXPECT_EQ(page->GetDeleteArmedRunId(), "");
  EXPECT_THAT(page->GetRunsNote(), HasSubstr("being recorded"));
}

TEST_F(QVKPastRuns, ARowOfAnOlderListDoesNothing) {
  Runs->Runs = {SavedRun("/runs/A")};
  const auto page = Open();
  const uint64_t old = page->BuildRunList().Generation;
  // Building the list again is enough to make the first number stale, even though the run in it is
  // the same.
  page->BuildRunList();
  page->DeleteRun(old, "/runs/A");
  page->ReplayRun(old, "/runs/A");
  EXPECT_EQ(page->GetDeleteArmedRunId(), "");
  EXPECT_TRUE(Calls.empty());
}

TEST_F(QVKPastRuns, ARefusedDeleteSaysWhyAndKeepsTheRun) {
  Runs->Runs = {SavedRun("/runs/A")};
  Runs->RefuseReason = "The folder /runs/A could not be deleted: permission denied.";
  const auto page = Open();
  PressDelete(*page, {"/runs/A", "/runs/A"});
  EXPECT_EQ(page->GetRunsNote(),
            "Not deleted: The folder /runs/A could not be deleted: permission denied.");
  const FQVKRunListView view = page->BuildRunList();
  ASSERT_EQ(view.Rows.size(), 1u);
  // The refusal also disarms the run, so the next press asks again before another try.
  EXPECT_EQ(view.Rows[0].DeleteLabel.ToString(), "Delete");
}

// On disk: a listed folder that lies outside the runs folder is refused by the delete itself.
TEST_F(QVKPastRuns, OnlyFoldersInsideTheRunsFolderAreDeleted) {
  Project.Write("Saved/QVK/Runs/2026-12-24_2005/run.json", R"({"title": "Kept apart"})");
  Project.Write("Elsewhere/run.json", R"({"title": "Not a run"})");
  // Works on the real disk but also lists a folder outside the runs folder. The page therefore
  // takes that folder for a listed run, and both presses reach the delete.
  struct FListsElsewhere : FQVKStartRunsOnDisk {
    std::string Outside;
    std::vector<FQVKSavedRun> List() override {
      std::vector<FQVKSavedRun> runs = FQVKStartRunsOnDisk::List();
      runs.push_back(SavedRun(Outside));
      return runs;
    }
  };
  auto runs = std::make_shared<FListsElsewhere>();
  runs->Outside = Project.Path("Elsewhere");
  FQVKStartPageServices services;
  services.Runs = runs;
  services.Maps = Maps;
  const auto page = FQVKStartPageModel::Make(Args(), services);
  const std::string inside = QVKRunsDir() + "/2026-12-24_2005";
  // Both folders get the same two presses. That the inside one goes shows that deleting works, so
  // the other survives because of where it lies.
  PressDelete(*page, {runs->Outside, runs->Outside, inside, inside});
  EXPECT_TRUE(qvk::FileExists(Project.Path("Elsewhere/run.json")));
  EXPECT_FALSE(qvk::DirectoryExists(inside));
}

TEST_F(QVKPastRuns, RowsShowWhatEachRunAllows) {
  // Both dates are measured against the fixture's Now, 27 December 2026: the first has already
  // come, the second has not.
  const int64_t past = qvk::FDateTime(2026, 12, 20).Ticks;
  const int64_t future = qvk::FDateTime(2027, 1, 5).Ticks;
  struct FCase {
    const char* Name;
    FQVKSavedRun Run;
    bool bReplay, bCompareShown, bCompareEnabled;
    const char* CompareTip;
  };
  // Compare is shown for runs on real dates, and enabled once the start has passed and something
  // was recorded. Zero hours switches off replay, continue and compare but leaves the usual tip;
  // only a start still to come changes it to Cmp_Wait.
  const std::vector<FCase> cases = {
      {"site tide run", SavedRun("/r/1", 2.f, false, 0), true, false, false, "Cmp_Tip"},
      {"dated run", SavedRun("/r/2", 2.f, true, past), true, true, true, "Cmp_Tip"},
      {"dated run starting later", SavedRun("/r/3", 2.f, true, future), true, true, false,
       "Cmp_Wait"},
      {"nothing recorded", SavedRun("/r/4", 0.f, true, past), false, true, false, "Cmp_Tip"},
  };
  for (const FCase& c : cases) {
    Runs->Runs = {c.Run};
    const FQVKRunRow row = Open()->BuildRunList().Rows.at(0);
    EXPECT_EQ(row.bReplayEnabled, c.bReplay) << c.Name;
    EXPECT_EQ(row.bContinueEnabled, c.bReplay) << c.Name;
    EXPECT_EQ(row.bCompareShown, c.bCompareShown) << c.Name;
    EXPECT_EQ(row.bCompareEnabled, c.bCompareEnabled) << c.Name;
    EXPECT_EQ(row.CompareTip.Key, c.CompareTip) << c.Name;
  }
}

TEST_F(QVKPastRuns, RowTextsCutTheTitleAndCountBytesInDecimalUnits) {
  struct FCase {
    int64_t Bytes;
    const char* Size;
  };
  // The unit is picked before rounding, here in steps of 1000: 999,999,999 bytes stays in MB and
  // rounds to 1000, one byte more is 1.0 GB. A negative size is shown as 0 MB.
  for (const FCase& c :
       std::vector<FCase>{{999'999'999, "1000 MB"}, {1'000'000'000, "1.0 GB"}, {-1, "0 MB"}}) {
    EXPECT_EQ(FormatHistorySize(c.Bytes), c.Size) << c.Bytes;
  }
  FQVKSavedRun run = SavedRun("/r/1", 12.46f);
  // Longer than a row takes: 150 characters are cut to the first 110, with no dots added.
  run.Title = std::string(150, 't');
  Runs->Runs = {run};
  const FQVKRunRow row = Open()->BuildRunList().Rows.at(0);
  EXPECT_EQ(row.Title, std::string(110, 't'));
  EXPECT_EQ(row.Info, "run 2026-12-24 20:05   12.5 h recorded   340 MB");
  Runs->Runs.clear();
  EXPECT_EQ(Open()->BuildRunList().EmptyNote->Key, "NoRuns");
}

TEST_F(QVKPastRuns, CompareMarksOnlyThePressedRun) {
  const int64_t past = qvk::FDateTime(2026, 12, 20).Ticks;
  Runs->Runs = {SavedRun("/runs/A", 2.f, true, past), SavedRun("/runs/B", 2.f, true, past)};
  const auto page = Open();
  page->CompareRun(page->BuildRunList().Generation, "/RUNS/a");
  EXPECT_EQ(Calls, std::vector<std::string>{"compare:/runs/A"});
  // The label belongs to the pressed run alone and is found in any letter case.
  EXPECT_EQ(page->GetCompareButtonText("/runs/a").ToString(), "Fetching...");
  EXPECT_EQ(page->GetCompareButtonText("/runs/B").ToString(), "Compare historical");
  // Reads the current number without building a new list, so these presses still count as made on
  // the list built above.
  page->ReplayRun(page->GetRunListGeneration(), "/runs/B");
  page->ContinueRun(page->GetRunListGeneration(), "/runs/B");
  EXPECT_EQ(Calls,
            (std::vector<std::string>{"compare:/runs/A", "replay:/runs/B", "continue:/runs/B"}));
}

} // namespace
