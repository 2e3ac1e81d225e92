/*
 * Checks on real files how saved runs are listed, read and deleted. The fixture points the saved
 * folder at a new test folder, the tests write run folders there by hand or through a recorder,
 * and the catalogue functions then work from the disk alone. Listing takes the title and start
 * from run.json, the recorded length from frames.csv and the dates from state.bin. Deleting must
 * stay inside the runs folder and must refuse a folder that a live recorder holds.
 */
#include "Run/QVKHistory.h"
#include "Run/QVKRunState.h"
#include "Run/QVKSavedRuns.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"

#include "Fixtures/QVKFixtureSites.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

class SavedRunsTest : public ::testing::Test {
protected:
  // Root is a member initialiser, so the folder is named before this runs. The saved folder
  // setting outlives the fixture, which is why TearDown resets it before deleting the tree.
  void SetUp() override { qvk::Paths::SetSavedDir(Root + "/Saved"); }
  void TearDown() override {
    qvk::Paths::SetSavedDir("");
    qvk::DeleteDirectoryTree(Root);
  }

  std::string Runs() const { return Root + "/Saved/QVK/Runs"; }
  // A run folder as the recorder and the run start leave it.
  std::string MakeRun(const std::string& name, const std::string& runJson,
                      const std::string& frames = "time_s,offset,bytes\n") const {
    // The checks here are EXPECT and not ASSERT because ASSERT returns without a value and cannot
    // be used in a function that returns a string. An empty runJson leaves run.json out.
    const std::string folder = Runs() + "/" + name;
    EXPECT_TRUE(qvk::MakeDirectories(folder));
    if (!runJson.empty()) {
      EXPECT_TRUE(qvk::WriteTextFile(folder + "/run.json", runJson));
    }
    EXPECT_TRUE(qvk::WriteTextFile(folder + "/frames.csv", frames));
    return folder;
  }

  std::string Root = qvk::test::NewTestFolder("saved_runs");
};

TEST_F(SavedRunsTest, RunsFolderLiesInTheSavedFolder) {
  EXPECT_EQ(QVKRunsDir(), Runs());
}

TEST_F(SavedRunsTest, ListsRunsNewestFirstWithTheirLabels) {
  // The runs are made in the order b, a, c, so neither creation order nor name order can pass for
  // newest first. Runs b and c start in the same second and differ only in milliseconds, 120
  // against 500.
  MakeRun("b", R"({"title": "Storm: two days  [fetched]", "started": "2026-02-03T22:05:09.120Z"})",
          "time_s,offset,bytes,gauge0_m3s\n0.0,0,10,1.00\n7200.0,10,10,2.00\n\n  \n");
  MakeRun("a", R"({"title": "Older", "started": "2025-12-24T08:00:00.000Z"})");
  MakeRun("c", R"({"title": "Newest", "started": "2026-02-03T22:05:09.500Z"})");
  // The next three folders have no run.json, one that is not an object and one that does not
  // parse. They are left out, so seven folders give four runs.
  MakeRun("no run.json", "");
  MakeRun("not an object", "[1, 2]");
  MakeRun("broken", "{\"title\": ");
  MakeRun("no date", R"({"title": "Undated", "started": "yesterday"})");
  ASSERT_TRUE(qvk::WriteTextFile(Runs() + "/b/history.bin", "0123456789abcdefghij"));
  FQVKRunState state;
  state.Tide = {0.5f};
  state.Forcing = {0.0f, 0.0f};
  state.TEnd = 172800.0f;
  state.RunStartTicks = 639000000000000000;
  state.bRealDates = true;
  ASSERT_TRUE(WriteRunStateFile(Runs() + "/b/state.bin", state));

  const std::vector<FQVKSavedRun> runs = ListSavedRuns();
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].Title, "Newest");
  EXPECT_EQ(runs[1].Title, "Storm: two days  [fetched]");
  EXPECT_EQ(runs[2].Title, "Older");
  EXPECT_EQ(runs[3].Title, "Undated");
  // A date that cannot be read does not drop the run: it gets 0 ticks and so sorts last.
  EXPECT_EQ(runs[3].Started.Ticks, 0);

  const FQVKSavedRun& b = runs[1];
  EXPECT_EQ(b.Folder, Runs() + "/b");
  EXPECT_EQ(b.Started, qvk::FDateTime(2026, 2, 3, 22, 5, 9, 120));
  EXPECT_FLOAT_EQ(b.HoursRecorded, 2.0f); // blank lines after the last row are skipped
  EXPECT_EQ(b.HistoryBytes, 20);
  EXPECT_TRUE(b.bRealDates);
  EXPECT_EQ(b.RunStartTicks, 639000000000000000);
  EXPECT_FLOAT_EQ(b.RunSeconds, 172800.0f);

  const FQVKSavedRun& a = runs[2];
  EXPECT_EQ(a.HoursRecorded, 0.0f); // header only
  // -1 means there is no history.bin, as opposed to an empty one.
  EXPECT_EQ(a.HistoryBytes, -1);
  EXPECT_FALSE(a.bRealDates);
  EXPECT_EQ(a.RunStartTicks, 0);
  EXPECT_EQ(a.RunSeconds, 0.0f);
}

TEST_F(SavedRunsTest, ListsNothingWithoutARunsFolder) {
  // SetUp only sets the path, so the runs folder does not exist here and must give an empty list,
  // not an error.
  EXPECT_TRUE(ListSavedRuns().empty());
}

TEST_F(SavedRunsTest, ReadsTheRunStateHeaderOfALargeState) {
  // A tide table larger than the part of the file read first.
  FQVKRunState state;
  state.NumTideCols = 2;
  // Three million floats take 12 MB, and the fields the header reader returns must still be found.
  state.Tide.assign(3'000'000, 0.25f);
  state.Forcing = {0.0f, 0.0f};
  state.TEnd = 3600.0f;
  state.RunStartTicks = 1234;
  const std::string folder = MakeRun("large", "{}");
  ASSERT_TRUE(WriteRunStateFile(folder + "/state.bin", state));
  int64_t ticks = 0;
  float seconds = 0.0f;
  // Starts as true so that the false expected below can only come from the call.
  bool bReal = true;
  ASSERT_TRUE(ReadRunStateHeader(folder, ticks, seconds, bReal));
  EXPECT_EQ(ticks, 1234);
  EXPECT_EQ(seconds, 3600.0f);
  EXPECT_FALSE(bReal);
}

TEST_F(SavedRunsTest, DeletesOnlyRunFoldersInsideTheRunsFolder) {
  const std::string outside = Root + "/Outside";
  ASSERT_TRUE(qvk::MakeDirectories(outside + "/keep"));
  ASSERT_TRUE(qvk::WriteTextFile(outside + "/keep/file.txt", "x"));
  const std::string run = MakeRun("2026-02-03 14.05.09 Storm", "{}");
  // The link's own path lies inside the runs folder but its target does not, so comparing path
  // text alone would let a delete reach the outside files.
  std::filesystem::create_directory_symlink(outside, Runs() + "/link");
  // On a file system that tells letter case apart, "runs" is another folder than "Runs".
  const std::string otherCase = Root + "/Saved/QVK/runs/x";
  ASSERT_TRUE(qvk::MakeDirectories(otherCase));

  // Survives is a path that must still exist after the call; empty means no such check. The ..
  // case climbs from Root/Saved/QVK/Runs three levels to Root and then enters Outside. A run that
  // is already gone counts as deleted, since the wanted state is reached.
  const struct {
    const char* Name;
    std::string Folder;
    bool bDeleted;
    std::string Survives;
  } cases[] = {
      {"nothing named", "", false, ""},
      {"the runs folder itself", Runs(), false, Runs()},
      {"the runs folder with a slash", Runs() + "/", false, Runs()},
      {"a folder outside", outside, false, outside},
      {"out through ..", Runs() + "/../../../Outside", false, outside},
      {"out through a link", Runs() + "/link", false, outside + "/keep/file.txt"},
      {"into the link's target", Runs() + "/link/keep", false, outside + "/keep/file.txt"},
      {"the runs folder in other letter case", otherCase, false, otherCase},
      {"a saved run", run, true, ""},
      {"a run already gone", Runs() + "/never there", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string reason;
    EXPECT_EQ(DeleteSavedRun(c.Folder, &reason), c.bDeleted) << reason;
    if (!c.bDeleted) {
      EXPECT_FALSE(reason.empty());
    }
    if (!c.Survives.empty()) {
      EXPECT_TRUE(std::filesystem::exists(c.Survives));
    }
  }
  EXPECT_FALSE(qvk::DirectoryExists(run));
  EXPECT_TRUE(qvk::DirectoryExists(Runs()));
}

TEST_F(SavedRunsTest, RefusesToDeleteTheRunBeingRecorded) {
  const std::string folder = Runs() + "/live";
  std::string reason;
  {
    // The inner scope ends the recorder's life, and with it the hold on the folder, before the
    // delete that must succeed.
    FQVKHistory recorder;
    ASSERT_TRUE(recorder.Begin(folder, {0.0f}, 0));
    EXPECT_FALSE(DeleteSavedRun(folder, &reason));
    EXPECT_NE(reason.find("being recorded"), std::string::npos) << reason;
    // Another spelling of the same folder must be recognised as held too.
    EXPECT_FALSE(DeleteSavedRun(Runs() + "/./live/", &reason));
    EXPECT_TRUE(qvk::DirectoryExists(folder));

    // Only a recorder that writes holds the folder; one that replays does not.
    recorder.AddFrame(0.0f, {0.5f}, {});
    // Puts the frame on disk so that the second object can read the folder while the first still
    // has it open.
    recorder.Flush();
    FQVKHistory viewer;
    ASSERT_TRUE(viewer.ReadFramesCsv(folder, {0.0f}));
    // The recorder is still alive, so reading the same folder with another object must not release
    // its hold.
    EXPECT_FALSE(DeleteSavedRun(folder, &reason));
  }
  EXPECT_TRUE(DeleteSavedRun(folder, &reason)) << reason;
  EXPECT_FALSE(qvk::DirectoryExists(folder));
}

} // namespace
