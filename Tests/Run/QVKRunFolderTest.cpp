/*
 * Checks a run's folder from its name to its reading back. StartRunRecord claims a new folder,
 * writes run.json and state.bin and returns a recorder for the frames; its variant whose files
 * follow returns at once with a handle that must be waited on before those files are read.
 * ReadRunFolder, ReadRunJsonFields and ListSavedRuns then take in what was written. The last tests
 * cover the map hash, which decides whether a recorded run belongs to a site. The fixture points
 * the saved folder, which the whole process shares, at a folder of its own.
 */
#include "Run/QVKRunFolder.h"
#include "Run/QVKSavedRuns.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKHash.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Json/QVKJsonConverter.h"

#include "Fixtures/QVKFixtureSites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

const qvk::FDateTime Start(2026, 2, 3, 14, 5, 9, 0);

// Letters of ASCII, digits, dashes and blanks stay, and any other character becomes one
// underscore, however many bytes it has in UTF-8. The name is cut at 60 characters first and loses
// its trailing blanks after that: 59 letters and a blank come out as 59 letters. Leading blanks
// stay. The accented literal is split in two because the "d" would otherwise be read as part of
// the hex escape.
TEST(RunFolderName, MakesTheScenarioNameSafe) {
  const struct {
    const char* Name;
    std::string Scenario;
    std::string Safe;
  } cases[] = {
      {"the example", "Storm 1/2", "Storm 1_2"},
      {"blanks and signs", "  a:b#c/d  ", "  a_b_c_d"},
      {"eighty letters", std::string(80, 'x'), std::string(60, 'x')},
      {"blank at the cut", std::string(59, 'y') + "  z", std::string(59, 'y')},
      {"dashes and digits stay", "Run-2 of 3", "Run-2 of 3"},
      {"dots and tabs", "v1.2\tfinal", "v1_2_final"},
      {"beyond ASCII, one mark per character",
       "S\xC3\xBC"
       "d \xE2\x86\x92 Bay",
       "S_d _ Bay"},
      {"nothing left", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeSafeRunName(c.Scenario), c.Safe) << c.Name;
  }
}

// The time is written with dots because Windows does not allow colons in file names. With the date
// in front, names sort by start time. The three blanks before "Two" are the separator and the
// name's own two.
TEST(RunFolderName, BeginsWithTheLocalStart) {
  EXPECT_EQ(RunFolderName(Start, "Storm 1/2"), "2026-02-03 14.05.09 Storm 1_2");
  EXPECT_EQ(RunFolderName(Start, "  Two"), "2026-02-03 14.05.09   Two");
  EXPECT_EQ(RunFolderName(Start, ""), "2026-02-03 14.05.09");
}

class RunFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The saved folder is a setting of the whole process, so it has to be set before QVKRunsDir is
    // called and set back in TearDown, or later tests would write below a deleted folder.
    qvk::Paths::SetSavedDir(Root + "/Saved");
    Inputs.Title = "Storm 1/2: two days  [measured tide]";
    Inputs.SiteFolder = "Data/alviso_west";
    Inputs.Version.Version = "1.0.0";
    Inputs.Version.Commit = "abc123";
    Inputs.Scenario.Name = "Storm 1/2";
    Inputs.Scenario.DurationHours = 72.0f;
    // The second gauge has no measurements, to show that it still gets a column but no observed
    // series.
    Inputs.CreekGauges = {{"Coyote Creek", {1.0f, -1.0f, 3.5f}}, {"Guadalupe", {}}};
    // -9999 marks a missing tide level, so the second gauge has entries but no measurement.
    Inputs.TideGauges = {{"9414523", {-9999.0f, 1.25f}}, {"SCVWD-1", {-9999.0f, -9999.0f}}};
    Inputs.Warnings = {"reservoirs.json is not a JSON object."};
    Site.NumNodes = 3;
    Site.NumLevels = 2;
    // Two levels per compartment, one compartment after the other, so the bottoms are entries 0, 2
    // and 4: 0.5, -2 and 7.
    Site.NodeLev = {0.5f, 1.5f, -2.0f, 0.0f, 7.0f, 9.0f};
    // The smallest tables that the state reader accepts with the default column and row counts.
    State.Tide = {0.0f};
    State.Forcing = {0.0f, 0.0f};
    State.TEnd = 259200.0f;
  }
  void TearDown() override {
    qvk::Paths::SetSavedDir("");
    qvk::DeleteDirectoryTree(Root);
  }

  std::string Root = qvk::test::NewTestFolder("run_folder");
  FQVKRunRecordInputs Inputs;
  FQVKSiteNetwork Site;
  FQVKRunState State;
};

TEST_F(RunFolderTest, TwoRunsInTheSameSecondGetTheirOwnFolders) {
  const qvk::FDateTime utc(2026, 2, 3, 22, 5, 9, 0);
  const FQVKRunRecord first = StartRunRecord(Inputs, Site, State, QVKRunsDir(), Start, utc);
  ASSERT_TRUE(first.Recorder) << first.Problem;
  // The first run gets a frame before the second starts, so its history has content that a shared
  // folder would put at risk.
  first.Recorder->AddFrame(0.0f, {1.0f, 1.0f, 8.0f}, std::vector<float>{2.0f, 3.0f});
  first.Recorder->Flush();
  const int64_t firstBytes = qvk::FileSize(first.Folder + "/history.bin");

  // Both runs start in the same second with the same scenario, so the title is what tells them
  // apart in the list.
  Inputs.Title = "second";
  const FQVKRunRecord second = StartRunRecord(Inputs, Site, State, QVKRunsDir(), Start, utc);
  ASSERT_TRUE(second.Recorder) << second.Problem;
  EXPECT_EQ(first.Folder, QVKRunsDir() + "/2026-02-03 14.05.09 Storm 1_2");
  EXPECT_EQ(second.Folder, QVKRunsDir() + "/2026-02-03 14.05.09 Storm 1_2 (2)");
  EXPECT_EQ(qvk::FileSize(first.Folder + "/history.bin"), firstBytes);
  EXPECT_EQ(first.Recorder->NumFrames(), 1);

  const std::vector<FQVKSavedRun> runs = ListSavedRuns();
  ASSERT_EQ(runs.size(), 2u);
  // With equal start times the run in the folder marked (2) is listed first, so the later of the
  // two is on top.
  EXPECT_EQ(runs[0].Title, "second");
  EXPECT_EQ(runs[1].Title, "Storm 1/2: two days  [measured tide]");
}

// The number goes up until a name is free: the plain name and (2) are taken, which leaves (3).
TEST_F(RunFolderTest, ClaimingNeverTakesAnExistingFolder) {
  const std::string runs = QVKRunsDir();
  ASSERT_TRUE(qvk::MakeDirectories(runs + "/2026-02-03 14.05.09 A"));
  ASSERT_TRUE(qvk::MakeDirectories(runs + "/2026-02-03 14.05.09 A (2)"));
  std::string folder;
  ASSERT_TRUE(ClaimRunFolder(runs, Start, "A", folder));
  EXPECT_EQ(folder, runs + "/2026-02-03 14.05.09 A (3)");
  // Claiming also makes the folder, so the next claim finds the name taken.
  EXPECT_TRUE(qvk::DirectoryExists(folder));
}

TEST_F(RunFolderTest, WritesRunJsonForTheRunsReaders) {
  // The local start of 14:05:09 names the folder, while this UTC time goes into run.json with its
  // milliseconds. The two differ here so that a mix-up is seen.
  const qvk::FDateTime utc(2026, 2, 3, 22, 5, 9, 120);
  const FQVKRunRecord record = StartRunRecord(Inputs, Site, State, QVKRunsDir(), Start, utc);
  ASSERT_TRUE(record.Recorder) << record.Problem;
  EXPECT_EQ(record.Problem, "");

  qvk::FJson json;
  FQVKScenarioSpec scenario;
  std::vector<uint8_t> state;
  std::string reason;
  ASSERT_TRUE(ReadRunFolder(record.Folder, json, scenario, state, reason)) << reason;
  // The order of the keys is checked as well as their presence: they come back in the order they
  // were written, not sorted.
  std::vector<std::string> keys;
  for (const auto& item : json.items()) {
    keys.push_back(item.key());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"title", "started", "site_folder", "warnings", "nodes",
                                            "record_every_s", "version", "gauges", "observed",
                                            "observed_tide", "scenario", "site_hash"}));
  EXPECT_EQ(json["warnings"], qvk::FJson::array({"reservoirs.json is not a JSON object."}));
  // The "Z" means what it says: the UTC time of the start.
  EXPECT_EQ(json["started"], "2026-02-03T22:05:09.120Z");
  EXPECT_EQ(json["nodes"], 3);
  EXPECT_EQ(json["record_every_s"], 600);
  EXPECT_EQ(json["version"]["commit"], "abc123");
  EXPECT_EQ(scenario.Name, "Storm 1/2");
  EXPECT_EQ(scenario.DurationHours, 72.0f);

  const FQVKRunJsonFields fields = ReadRunJsonFields(json);
  EXPECT_EQ(fields.Title, Inputs.Title);
  EXPECT_EQ(fields.Started, utc);
  EXPECT_EQ(fields.SiteFolder, "Data/alviso_west");
  EXPECT_EQ(fields.Nodes, 3);
  EXPECT_EQ(fields.Gauges, (std::vector<std::string>{"Coyote Creek", "Guadalupe"}));
  // Gauge names are matched without regard to case, and a name that is not in the list gives -1.
  EXPECT_EQ(fields.GaugeColumn("GUADALUPE"), 1);
  EXPECT_EQ(fields.GaugeColumn("Alameda"), -1);
  // Only gauges with measurements are stored.
  ASSERT_NE(fields.FindObserved("Coyote Creek"), nullptr);
  EXPECT_EQ(*fields.FindObserved("Coyote Creek"), (std::vector<float>{1.0f, -1.0f, 3.5f}));
  // This gauge is in the column list but has no observed series, so a caller must be ready for a
  // null pointer.
  EXPECT_EQ(fields.FindObserved("Guadalupe"), nullptr);
  ASSERT_NE(fields.FindObservedTide("9414523"), nullptr);
  // A series that holds nothing but the missing mark counts as no measurement and is left out as
  // well.
  EXPECT_EQ(fields.FindObservedTide("SCVWD-1"), nullptr);

  FQVKRunState read;
  ASSERT_TRUE(ReadRunStateBytes(state, "state.bin", read, &reason)) << reason;
  EXPECT_EQ(read.Version, 3);
  EXPECT_EQ(read.TEnd, 259200.0f);

  const std::vector<FQVKSavedRun> runs = ListSavedRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].Started, utc);
  // The length of the run is the state's end time: 72 h * 3600 = 259200 s.
  EXPECT_EQ(runs[0].RunSeconds, 259200.0f);
}

TEST_F(RunFolderTest, LeavesOutObservedSeriesWithoutValues) {
  // With no measured value in any gauge, the keys themselves are left out of run.json instead of
  // holding empty objects.
  Inputs.CreekGauges = {{"Coyote Creek", {}}};
  Inputs.TideGauges = {{"9414523", {-9999.0f}}};
  const FQVKRunRecord record = StartRunRecord(Inputs, Site, State, QVKRunsDir(), Start, Start);
  ASSERT_TRUE(record.Recorder) << record.Problem;
  qvk::FJson json;
  FQVKScenarioSpec scenario;
  std::vector<uint8_t> state;
  std::string reason;
  ASSERT_TRUE(ReadRunFolder(record.Folder, json, scenario, state, reason)) << reason;
  EXPECT_FALSE(json.contains("observed"));
  EXPECT_FALSE(json.contains("observed_tide"));
}

TEST_F(RunFolderTest, RecordsWithTheBottomsAsBaseline) {
  EXPECT_EQ(CompartmentBottoms(Site), (std::vector<float>{0.5f, -2.0f, 7.0f}));
  const FQVKRunRecord record = StartRunRecord(Inputs, Site, State, QVKRunsDir(), Start, Start);
  ASSERT_TRUE(record.Recorder);
  // Levels are kept as steps of 0.01 above the bottom. 0.4 lies below the first bottom of 0.5 and
  // comes back as 0.5, -1.0 is exactly 1.0 above -2.0, and 7.123 comes back as 7.12.
  record.Recorder->AddFrame(600.0f, {0.4f, -1.0f, 7.123f}, std::vector<float>{5.0f, 6.0f});
  record.Recorder->Flush();
  std::vector<float> levels;
  ASSERT_TRUE(record.Recorder->ReadFrame(0, levels));
  EXPECT_NEAR(levels[0], 0.5f, 1e-5f);
  EXPECT_NEAR(levels[1], -1.0f, 1e-5f);
  EXPECT_NEAR(levels[2], 7.12f, 1e-5f);
  EXPECT_EQ(record.Recorder->GetFrameGauges(0), (std::vector<float>{5.0f, 6.0f}));
}

// Every compartment's bottom is its table's first level, in many blocks as in one; one past
// the tables the site holds is 0.
TEST(CompartmentBottomsOf, ALargeSiteIsEveryTablesFirstLevel) {
  // 100003 is a prime number, so no block size above 1 divides it and the last block is a partial
  // one. The second case has tables for 40000 of 70001 compartments, and the last has no levels at
  // all, where there is no first entry to read.
  const struct {
    const char* Name;
    int32_t Nodes;
    int32_t Levels;
    size_t TabledNodes;
  } cases[] = {
      {"many blocks", 100'003, 3, 100'003},
      {"tables for part of the site", 70'001, 2, 40'000},
      {"one table", 5, 4, 1},
      {"no levels", 10, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FQVKSiteNetwork site;
    site.NumNodes = c.Nodes;
    site.NumLevels = c.Levels;
    site.NodeLev.resize(c.TabledNodes * static_cast<size_t>(c.Levels));
    for (size_t k = 0; k < site.NodeLev.size(); ++k) {
      // Each entry has its own value, so a bottom taken from the wrong index shows up. Quarters of
      // numbers this small are exact in a float, which lets the result be compared for equality.
      site.NodeLev[k] = static_cast<float>(k) * 0.25f;
    }
    std::vector<float> expected(static_cast<size_t>(c.Nodes), 0.0f);
    for (size_t n = 0; n < c.TabledNodes && c.Levels > 0; ++n) {
      expected[n] = site.NodeLev[n * static_cast<size_t>(c.Levels)];
    }
    EXPECT_EQ(CompartmentBottoms(site), expected);
  }
}

TEST_F(RunFolderTest, AFixtureRunReadsBackFrameForFrame) {
  const qvk::test::FFixtureSite bay = qvk::test::BuildBay(Root + "/bay");
  const FQVKSiteNetwork& site = bay.Site;
  // The fixture must have a fair number of compartments, or the comparison below would say little.
  ASSERT_GT(site.NumNodes, 10);
  const std::vector<float> bottoms = CompartmentBottoms(site);
  Inputs.CreekGauges = {{"Outlet", {}}};
  const FQVKRunRecord record = StartRunRecord(Inputs, site, State, QVKRunsDir(), Start, Start);
  ASSERT_TRUE(record.Recorder) << record.Problem;

  // A rising and falling tide over the bay: wet compartments follow it, dry ones stay dry.
  const auto levelsAt = [&](int frame) {
    std::vector<float> levels(bottoms);
    const float tide = 0.5f + std::sin(static_cast<float>(frame) * 0.7f);
    for (float& level : levels) {
      // The tide runs between -0.5 and 1.5. A compartment whose bottom is higher keeps its bottom
      // as its level, which is how a dry one is recorded.
      level = std::max(level, tide);
    }
    return levels;
  };
  constexpr int Frames = 12;
  for (int f = 0; f < Frames; ++f) {
    record.Recorder->AddFrame(600.0f * static_cast<float>(f), levelsAt(f),
                              std::vector<float>{0.1f * static_cast<float>(f)});
  }
  // The frames must be on disk before a second reader opens the folder.
  record.Recorder->Flush();

  // A new history reads the files, so nothing can come from what the recorder still holds in
  // memory. It needs the same bottoms, because the levels were recorded against them.
  FQVKHistory reader;
  ASSERT_TRUE(reader.ReadFramesCsv(record.Folder, bottoms));
  ASSERT_EQ(reader.NumFrames(), Frames);
  for (int f = 0; f < Frames; ++f) {
    SCOPED_TRACE(f);
    EXPECT_FLOAT_EQ(reader.GetFrameTime(f), 600.0f * static_cast<float>(f));
    EXPECT_NEAR(reader.GetFrameGauges(f)[0], 0.1f * static_cast<float>(f), 1e-5f);
    std::vector<float> levels;
    ASSERT_TRUE(reader.ReadFrame(f, levels));
    const std::vector<float> expected = levelsAt(f);
    ASSERT_EQ(levels.size(), expected.size());
    for (size_t n = 0; n < levels.size(); ++n) {
      // Rounding to steps of 0.01 is off by at most 0.005; the rest of the tolerance is for float
      // arithmetic.
      ASSERT_NEAR(levels[n], expected[n], 0.0051f) << "compartment " << n;
    }
  }
}

TEST_F(RunFolderTest, FilesThatFollowAreThoseWrittenAtOnce) {
  const qvk::test::FFixtureSite bay = qvk::test::BuildBay(Root + "/bay");
  const struct {
    const char* Name;
    FQVKSiteNetwork Site;
  } cases[] = {{"three compartments", Site}, {"the fixture bay", bay.Site}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both records have the same start and name, so they get separate folders, and the files in
    // them must still be equal byte for byte.
    const FQVKRunRecord now = StartRunRecord(Inputs, c.Site, State, QVKRunsDir(), Start, Start);
    // The site is handed over in shared ownership, so it can outlive this call for as long as the
    // files are being made from it.
    const FQVKRunRecord later = StartRunRecordFilesToFollow(
        Inputs, std::make_shared<const FQVKSiteNetwork>(c.Site), State, QVKRunsDir(), Start, Start);
    ASSERT_TRUE(now.Recorder && later.Recorder && later.Files) << later.Problem;
    EXPECT_EQ(later.Problem, "");
    // The files may not be complete until Wait returns, so this has to come before they are read.
    EXPECT_EQ(later.Files->Wait(), "");
    EXPECT_TRUE(later.Files->IsDone());
    for (const char* file : {"run.json", "state.bin"}) {
      std::vector<uint8_t> written;
      std::vector<uint8_t> followed;
      ASSERT_TRUE(qvk::ReadBinaryFile(now.Folder + "/" + file, written)) << file;
      ASSERT_TRUE(qvk::ReadBinaryFile(later.Folder + "/" + file, followed)) << file;
      EXPECT_EQ(followed, written) << file;
    }
  }
}

// A state without its plan areas and inflow columns, which the write takes from the site, makes
// the same state.bin as the whole state.
TEST_F(RunFolderTest, FilesThatFollowTakeThePlanAndInflowFromTheSite) {
  Site.Tide = {0.5f};
  Site.Forcing = {0.0f, 0.0f};
  // The values differ from one another and from zero, so a state.bin written without them, or with
  // defaults, would not match.
  Site.NodePlan = {10.0f, 20.0f, 30.0f};
  Site.NodeInflow = {0u, 1u, 0u};
  const FQVKRunState whole = CaptureRunState(Site, 7, 0.0f, false, false);
  // The last argument leaves out the plan areas and inflow columns. Such a state belongs with the
  // last argument of StartRunRecordFilesToFollow below, which has the write fetch them from the
  // site.
  const FQVKRunState lean = CaptureRunState(Site, 7, 0.0f, false, false, false);
  const FQVKRunRecord now = StartRunRecord(Inputs, Site, whole, QVKRunsDir(), Start, Start);
  const FQVKRunRecord later =
      StartRunRecordFilesToFollow(Inputs, std::make_shared<const FQVKSiteNetwork>(Site), lean,
                                  QVKRunsDir(), Start, Start, true);
  ASSERT_TRUE(now.Recorder && later.Files) << later.Problem;
  EXPECT_EQ(later.Files->Wait(), "");
  std::vector<uint8_t> written;
  std::vector<uint8_t> followed;
  ASSERT_TRUE(qvk::ReadBinaryFile(now.Folder + "/state.bin", written));
  ASSERT_TRUE(qvk::ReadBinaryFile(later.Folder + "/state.bin", followed));
  EXPECT_EQ(followed, written);
}

TEST_F(RunFolderTest, AFolderThatCannotBeMadeLeavesTheRunUnrecorded) {
  // A file where the runs folder should be.
  ASSERT_TRUE(qvk::MakeDirectories(Root + "/Saved/QVK"));
  // With a plain file at that path no folder can be made below it, which makes the claim fail on
  // any platform.
  ASSERT_TRUE(qvk::WriteTextFile(QVKRunsDir(), "not a folder"));
  const FQVKRunRecord record = StartRunRecord(Inputs, Site, State, QVKRunsDir(), Start, Start);
  // A failed start is told by three things together: no recorder, no folder and a problem text. A
  // caller has to test the recorder before adding frames.
  EXPECT_FALSE(record.Recorder);
  EXPECT_TRUE(record.Folder.empty());
  EXPECT_NE(record.Problem.find("not recorded"), std::string::npos) << record.Problem;
}

TEST_F(RunFolderTest, ReadingAFolderNamesWhatIsWrong) {
  // The cases follow the order of the checks: run.json, then its scenario, then state.bin. All but
  // one of the failing cases have a state file, so the reason can come only from the part that is
  // damaged.
  const struct {
    const char* Name;
    const char* RunJson; // null: no file
    bool bState;
    const char* Reason;
  } cases[] = {
      {"no run.json", nullptr, true, "its run.json is missing or unreadable"},
      {"run.json not JSON", "{\"title\": ", true, "its run.json is missing or unreadable"},
      {"run.json not an object", "[]", true, "its run.json is missing or unreadable"},
      {"no scenario", R"({"title": "x"})", true, "its scenario could not be read"},
      {"a scenario that is not an object", R"({"scenario": 3})", true,
       "its scenario could not be read"},
      {"a scenario of the wrong kinds", R"({"scenario": {"durationHours": "long"}})", true,
       "its scenario could not be read"},
      {"no state.bin", R"({"scenario": {}})", false, "its state.bin is missing"},
      {"all there", R"({"scenario": {"name": "Kept"}})", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The case's name serves as the folder's name, so the cases do not see one another's files.
    const std::string folder = Root + "/" + c.Name;
    ASSERT_TRUE(qvk::MakeDirectories(folder));
    if (c.RunJson) {
      ASSERT_TRUE(qvk::WriteTextFile(folder + "/run.json", c.RunJson));
    }
    if (c.bState) {
      ASSERT_TRUE(qvk::WriteBinaryFile(folder + "/state.bin", WriteRunStateBytes(State)));
    }
    qvk::FJson json;
    FQVKScenarioSpec scenario;
    std::vector<uint8_t> state;
    std::string reason;
    EXPECT_EQ(ReadRunFolder(folder, json, scenario, state, reason), c.Reason[0] == '\0');
    EXPECT_EQ(reason, c.Reason);
    if (c.Reason[0] == '\0') {
      EXPECT_EQ(scenario.Name, "Kept");
      EXPECT_EQ(scenario.DurationHours, FQVKScenarioSpec().DurationHours); // defaults fill in
      EXPECT_FALSE(state.empty());
    }
  }
}

// One bad value does not spoil the rest. The title and node count fall back to their defaults, and
// a gauge that is not a text keeps its place as an empty name, so that "c" is still column 2 and
// matches the recorded columns. Text, null and numbers too large for a float, such as 1e300,
// become the missing mark of their series: -1 for flows and -9999 for tides. A series that is not
// an array is dropped.
TEST(RunJsonFields, ReadDamagedValuesAsMissing) {
  qvk::FJson json;
  ASSERT_TRUE(qvk::ParseJson(R"({"title": 5, "nodes": "many", "gauges": ["a", 3, "c"],
      "observed": {"a": [1, "NaN", null, 2, 1e300], "b": 7},
      "observed_tide": {"t": [0.5, "x", -1e39]}})",
                             json));
  const FQVKRunJsonFields fields = ReadRunJsonFields(json);
  EXPECT_EQ(fields.Title, "");
  EXPECT_EQ(fields.Nodes, -1);
  EXPECT_EQ(fields.Gauges, (std::vector<std::string>{"a", "", "c"}));
  EXPECT_EQ(fields.GaugeColumn("c"), 2);
  ASSERT_NE(fields.FindObserved("a"), nullptr);
  EXPECT_EQ(*fields.FindObserved("a"), (std::vector<float>{1.0f, -1.0f, -1.0f, 2.0f, -1.0f}));
  EXPECT_EQ(fields.FindObserved("b"), nullptr);
  ASSERT_NE(fields.FindObservedTide("t"), nullptr);
  EXPECT_EQ(*fields.FindObservedTide("t"), (std::vector<float>{0.5f, -9999.0f, -9999.0f}));
}

// Runs recorded earlier carry the hash of their map's bytes laid end to end, each array after
// its count: hashed in place, a map still gives the hash they carry.
TEST(SiteMapHash, IsTheDigestOfTheMapsArraysLaidEndToEnd) {
  const FQVKSiteNetwork map = qvk::test::BuildLevee("unused").Site;
  std::vector<uint8_t> bytes;
  const auto append = [&bytes](const void* data, size_t count, size_t size) {
    // The count is widened to 64 bits before its bytes are added, so its width does not change
    // with the platform's size_t. It keeps the end of one array from being taken for the start of
    // the next.
    const uint64_t n = count;
    const auto* c = reinterpret_cast<const uint8_t*>(&n);
    bytes.insert(bytes.end(), c, c + sizeof(n));
    const auto* d = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), d, d + count * size);
  };
  // The five counts go in as one array of 4-byte integers, with a single length in front.
  const int32_t counts[] = {map.NumNodes, map.NumLinks, map.NumLevels, map.PixW, map.PixH};
  append(counts, 5, 4);
  // The pixel size is widened to a double so that the three values make one array of 8-byte
  // numbers.
  const double place[] = {map.OriginX, map.OriginY, static_cast<double>(map.PixelSize)};
  append(place, 3, 8);
  // The order of these arrays is part of the hash: the same arrays in another order give another
  // digest, and recorded runs would no longer match their map.
  append(map.NodeLev.data(), map.NodeLev.size(), 4);
  append(map.NodeArea.data(), map.NodeArea.size(), 4);
  append(map.NodeBC.data(), map.NodeBC.size(), 4);
  append(map.LinkA.data(), map.LinkA.size(), 4);
  append(map.LinkB.data(), map.LinkB.size(), 4);
  append(map.PixNode.data(), map.PixNode.size(), 4);
  // The first 16 hex digits of the SHA-1 digest are kept, which is 8 of its 20 bytes.
  EXPECT_EQ(SiteMapHash(map), qvk::Sha1Hex(bytes).substr(0, 16));
}

TEST(SiteMapHash, TellsMapsApartButNotTheInputsOfTheirRuns) {
  const FQVKSiteNetwork map = qvk::test::BuildLevee("unused").Site;
  const std::string hash = SiteMapHash(map);
  struct FCase {
    const char* Name;
    std::function<void(FQVKSiteNetwork&)> Change;
    bool bSameMap;
  };
  // The hash covers the stage tables, links, pixels and place of a map. Start levels, forcing, end
  // time and link crests stay out of it, so a run with raised levees or other inputs still belongs
  // to the same map.
  const std::vector<FCase> cases = {
      {"start levels and tables of a run",
       [](FQVKSiteNetwork& s) {
         s.NodeEta0.assign(s.NodeEta0.size(), 2.0f);
         s.Forcing.push_back(1.0f);
         s.TEnd = 10.0f;
       },
       true},
      {"crests raised by levees", [](FQVKSiteNetwork& s) { s.Crest[0] += 1.0f; }, true},
      {"a compartment's stage table", [](FQVKSiteNetwork& s) { s.NodeLev[1] += 0.01f; }, false},
      {"a pixel in another compartment", [](FQVKSiteNetwork& s) { s.PixNode[0] = 5; }, false},
      {"a link between other compartments", [](FQVKSiteNetwork& s) { s.LinkB[0] += 1; }, false},
      {"the map moved", [](FQVKSiteNetwork& s) { s.OriginX += 10.0; }, false},
  };
  for (const FCase& c : cases) {
    // The change is made on a copy, so that each case starts from the unchanged map.
    FQVKSiteNetwork changed = map;
    c.Change(changed);
    EXPECT_EQ(SiteMapHash(changed) == hash, c.bSameMap) << c.Name;
    FQVKRunJsonFields fields;
    fields.Nodes = map.NumNodes;
    fields.SiteHash = hash;
    EXPECT_EQ(IsRunOfSite(fields, changed), c.bSameMap) << c.Name;
    // Without a stored hash the number of compartments decides alone. None of the changes touches
    // that number, so even the cases that are a different map are accepted here.
    fields.SiteHash.clear();
    EXPECT_TRUE(IsRunOfSite(fields, changed))
        << c.Name << ": an older record is taken by its count";
  }
}

} // namespace
