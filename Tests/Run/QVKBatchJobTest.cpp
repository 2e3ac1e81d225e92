// Batch jobs end to end: a job file, a saved scenario and a fixture site run headless, as the
// program runs them, to the result file, the run folder and the recorded levels.

#include "Run/QVKHistory.h"
#include "Run/QVKRunFolder.h"
#include "Run/QVKServices.h"
#include "Run/QVKSiteActor.h"

#include "Site/QVKProjection.h"
#include "Site/QVKSiteReader.h"

#include "Fixtures/QVKFixtureSites.h"

#include "Platform/Core/QVKCommandLine.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Game/QVKGame.h"
#include "Platform/Json/QVKJsonConverter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace qvk::test;
using qvk::FJson;
using ::testing::HasSubstr;

// What one job left behind.
struct FJobOutcome {
  int ExitCode = -1;
  bool bHasResult = false;
  FJson Result;
  std::string RunFolder;
  std::vector<float> Times;               // recorded frame times
  std::vector<std::vector<float>> Levels; // recorded levels, one array per frame

  std::string Text(const char* key) const {
    const auto it = Result.find(key);
    return it != Result.end() && it->is_string() ? it->get<std::string>() : std::string();
  }
  // The last frame recorded before `seconds` (the first frame when none is).
  size_t FrameBefore(float seconds) const {
    size_t pick = 0;
    for (size_t i = 0; i < Times.size(); ++i) {
      if (Times[i] < seconds) {
        pick = i;
      }
    }
    return pick;
  }
};

enum class ESite {
  Bay,
  Levee,
  Drains,
  EndlessBay,
  DenseRecordsBay,
  MinimumStepBay,
  OverflowingCreek,
  Missing
};

// The water of the bay (the first `bayBlocks` of each row of ten) starts at a level, which the
// run sets to the tide's; the land starts dry.
std::vector<float> BayStartLevels(const FQVKSiteNetwork& site, int32_t bayBlocks) {
  std::vector<float> eta(static_cast<size_t>(site.NumNodes), -9999.0f);
  for (int32_t n = 0; n < site.NumNodes; ++n) {
    if (n % 10 < bayBlocks) {
      eta[static_cast<size_t>(n)] = 0.0f;
    }
  }
  return eta;
}

// The table's cases reach the fixture's helpers, so they are public.
class BatchJobTest : public ::testing::Test {
public:
  void SetUp() override {
    qvk::Paths::SetSavedDir(Temp / "Saved");
    qvk::Paths::SetMapsDirOverride(Temp / "Maps");
    ASSERT_TRUE(qvk::MakeDirectories(ScenarioFolder()));
  }
  void TearDown() override {
    qvk::CommandLine::SetFromArgs({});
    qvk::Paths::SetSavedDir("");
    qvk::Paths::SetMapsDirOverride("");
  }

  std::string ScenarioFolder() const { return Temp / "Saved/QVK/Scenarios"; }

  void WriteScenario(const std::string& name, FJson scenario) {
    scenario["name"] = name;
    ASSERT_TRUE(qvk::WriteTextFile(ScenarioFolder() + "/" + name + ".json", scenario.dump(2)));
  }

  std::string WriteJob(const std::string& name, const FJson& job) {
    const std::string path = Temp / (name + ".json");
    EXPECT_TRUE(qvk::WriteTextFile(path, job.dump(2)));
    return path;
  }

  // Writes the site and returns its folder (a folder that does not exist for Missing).
  std::string MakeSite(ESite kind) {
    FFixtureSite f;
    switch (kind) {
    case ESite::Bay:
      f = BuildBay(Temp / "bay");
      f.Site.NodeEta0 = BayStartLevels(f.Site, 3);
      break;
    case ESite::Levee: {
      FLeveeOptions o;
      o.BreachRow = 1; // a gap in the levee at land height, in the second block row
      f = BuildLevee(Temp / "levee", o);
      f.Site.NodeEta0 = BayStartLevels(f.Site, o.BayBlocks);
      break;
    }
    case ESite::Drains: {
      FTwoBasinsOptions o;
      o.Crest = 3.0f;
      o.StartLevelA = 1.0f;
      o.StartLevelB = 1.0f;
      f = BuildTwoBasins(Temp / "drains", o);
      SetTide(f, {"still"}, 600.0f, {1.0f, 1.0f});
      // Basin a drains 100 m^2 into basin b.
      std::string record(12, '\0');
      const int32_t from = 0;
      const int32_t to = 1;
      const float area = 100.0f;
      std::memcpy(&record[0], &from, 4);
      std::memcpy(&record[4], &to, 4);
      std::memcpy(&record[8], &area, 4);
      f.ExtraFiles["storm_drains.bin"] = record;
      break;
    }
    case ESite::EndlessBay:
      f = BuildBay(Temp / "endless");
      f.Site.TEnd = 1.0e9f;
      break;
    case ESite::DenseRecordsBay:
      // A year-long run recorded every second would need gigabytes of records.
      f = BuildBay(Temp / "dense");
      f.Site.TEnd = 8000.0f * 3600.0f;
      f.Site.RecordEvery = 1.0f;
      break;
    case ESite::MinimumStepBay:
      // Steps of at least 2.5 s, where the deep bay at high water needs about 2.1 s.
      f = BuildBay(Temp / "short_steps");
      f.Site.NodeEta0 = BayStartLevels(f.Site, 3);
      f.Site.DtMin = 2.5f;
      break;
    case ESite::OverflowingCreek: {
      // A creek inflow whose volume over a step is beyond any float.
      FCreekOptions o;
      o.InflowM3s = 3.0e38f;
      f = BuildCreekCulvert(Temp / "overflow", o);
      break;
    }
    case ESite::Missing:
      return Temp / "no_such_site";
    }
    std::string error;
    EXPECT_TRUE(WriteFixtureSite(f, error)) << error;
    EXPECT_TRUE(ReadSiteFolder(Site, f.Folder, error)) << error;
    Fixture = f;
    return f.Folder;
  }

  // Runs the job as the program does: a world with one site actor and no viewport.
  FJobOutcome RunJob(const std::string& siteFolder, const std::string& jobPath) {
    qvk::CommandLine::SetFromArgs({"QVKSite=" + siteFolder, "QVKJob=" + jobPath});
    FJobOutcome out;
    {
      qvk::UWorld world;
      const auto actor = world.SpawnActor<AQVKSiteActor>("SiteActor");
      auto pages = std::make_shared<FQVKHeadlessPageHost>();
      pages->bHasViewport = false;
      actor->Services.Pages = pages;
      if (Clock) {
        actor->Services.Now = Clock;
      }
      out.ExitCode = actor->RunJobHeadless(5000);
    }
    const std::string result =
        qvk::JoinPath(qvk::ParentPath(jobPath), qvk::BaseName(jobPath) + ".result.json");
    std::string text;
    out.bHasResult = qvk::ReadTextFile(result, text) && qvk::ParseJson(text, out.Result) &&
                     out.Result.is_object();
    out.RunFolder = out.Text("run_folder");
    if (!out.RunFolder.empty() && Site.NumNodes > 0) {
      FQVKHistory history;
      if (history.ReadFramesCsv(out.RunFolder, CompartmentBottoms(Site))) {
        for (int32_t i = 0; i < history.NumFrames(); ++i) {
          std::vector<float> levels;
          EXPECT_TRUE(history.ReadFrame(i, levels)) << "frame " << i;
          out.Times.push_back(history.GetFrameTime(i));
          out.Levels.push_back(std::move(levels));
        }
      }
    }
    return out;
  }

  // The lat/lon `dx`, `dy` metres from the midpoint of a link.
  FJson AtLink(int32_t link) const {
    const FQVKVec2f a = Site.NodeXY[Site.LinkA[static_cast<size_t>(link)]];
    const FQVKVec2f b = Site.NodeXY[Site.LinkB[static_cast<size_t>(link)]];
    double lat = 0.0;
    double lon = 0.0;
    Utm10ToLatLon(Site.OriginX + 0.5 * (a.X + b.X), Site.OriginY + 0.5 * (a.Y + b.Y), lat, lon);
    return FJson{{"lat", lat}, {"lon", lon}};
  }
  // The levee links of one block row.
  std::vector<int32_t> LeveeLinksOfRow(int32_t row) const {
    std::vector<int32_t> links;
    for (const int32_t l : Fixture.LinkSets.at("levee")) {
      if (static_cast<int32_t>(Site.LinkA[static_cast<size_t>(l)]) / 10 == row) {
        links.push_back(l);
      }
    }
    return links;
  }
  float Bottom(int32_t node) const {
    return Site.NodeLev[static_cast<size_t>(node * Site.NumLevels)];
  }

  FScopedFolder Temp{"batch_job"};
  FQVKSiteNetwork Site;
  FFixtureSite Fixture;
  std::function<double()> Clock;
};

// Cases print as their names in test failures.
template <class T>
requires requires(const T& t) {
  t.Name;
}
void PrintTo(const T& c, std::ostream* os) {
  *os << c.Name;
}

// ----- the table of end-to-end jobs -----

struct FJobCase {
  const char* Name;
  ESite Site;
  // The saved scenario (its name is "Scenario") and the job file; both get filled per case when
  // they need the site (link positions).
  std::function<FJson(BatchJobTest&)> Scenario;
  std::function<FJson(BatchJobTest&)> Job;
  const char* Status;
  const char* Message; // a part of the result's message
  // Checks of the recorded levels; empty for jobs that never ran.
  std::function<void(const BatchJobTest&, const FJobOutcome&)> Levels;
};

FJson SiteFiles(FJson extra = FJson::object()) {
  FJson s = {{"base", "SiteFiles"}, {"levees", "AsSurveyed"}};
  s.update(extra);
  return s;
}

FJson PlainJob(FJson extra = FJson::object()) {
  FJson j = {{"scenario", "Scenario"}};
  j.update(extra);
  return j;
}

void ExpectSaneLevels(const BatchJobTest&, const FJobOutcome& out) {
  ASSERT_GE(out.Levels.size(), 2u);
  for (size_t f = 0; f < out.Levels.size(); ++f) {
    for (const float level : out.Levels[f]) {
      ASSERT_TRUE(std::isfinite(level)) << "frame " << f;
    }
  }
}

class JobTableTest : public BatchJobTest, public ::testing::WithParamInterface<FJobCase> {};

TEST_P(JobTableTest, RunsToItsResult) {
  const FJobCase& c = GetParam();
  const std::string site = MakeSite(c.Site);
  WriteScenario("Scenario", c.Scenario(*this));
  const std::string job = WriteJob("job", c.Job(*this));
  const FJobOutcome out = RunJob(site, job);

  ASSERT_TRUE(out.bHasResult);
  EXPECT_EQ(out.Text("status"), c.Status);
  EXPECT_THAT(out.Text("message"), HasSubstr(c.Message));
  EXPECT_EQ(out.ExitCode, std::string(c.Status) == "done" ? 0 : 1);
  const std::vector<std::string> keys = {"status",    "message", "run_folder", "wall_s",
                                         "sim_end_s", "label",   "min_steps"};
  std::vector<std::string> written;
  for (auto it = out.Result.begin(); it != out.Result.end(); ++it) {
    written.push_back(it.key());
  }
  EXPECT_EQ(written, keys);

  if (!c.Levels) {
    EXPECT_EQ(out.RunFolder, "");
    EXPECT_TRUE(qvk::ListDirectories(Temp / "Saved/QVK/Runs").empty());
    return;
  }
  ASSERT_FALSE(out.RunFolder.empty());
  for (const char* file : {"run.json", "state.bin", "frames.csv", "history.bin"}) {
    EXPECT_TRUE(qvk::FileExists(qvk::JoinPath(out.RunFolder, file))) << file;
  }
  EXPECT_NEAR(out.Result["sim_end_s"].get<double>(), Site.TEnd, 1.0);
  ASSERT_FALSE(out.Times.empty());
  EXPECT_NEAR(out.Times.back(), Site.TEnd, 1.0);
  c.Levels(*this, out);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, JobTableTest,
    ::testing::Values(
        FJobCase{"PlainRun", ESite::Bay, [](BatchJobTest&) { return SiteFiles(); },
                 [](BatchJobTest&) {
                   // Override keys match the settings whatever their letter case.
                   return PlainJob({{"levels_every_h", 6}, {"set", {{"SEALEVELOFFSET", 0.25}}}});
                 },
                 "done", "ran to 45000 s",
                 [](const BatchJobTest& t, const FJobOutcome& out) {
                   ExpectSaneLevels(t, out);
                   const std::string name = qvk::JoinPath(out.RunFolder, "eta_000h.f32");
                   EXPECT_EQ(qvk::FileSize(name), 4 * t.Site.NumNodes);
                   // The open edge follows the site tide raised by the override.
                   const int32_t edge = t.Fixture.Nodes.at("edge");
                   const float tide =
                       0.5f + std::sin(2.0f * 3.14159265f * out.Times.back() / 44712.0f);
                   EXPECT_NEAR(out.Levels.back()[static_cast<size_t>(edge)], tide + 0.25f, 0.05f);
                 }},
        FJobCase{"LocalTimeStepping", ESite::Bay,
                 [](BatchJobTest&) {
                   return SiteFiles({{"bLocalTimeSteps", true}});
                 },
                 [](BatchJobTest&) { return PlainJob(); }, "done", "ran to 45000 s",
                 ExpectSaneLevels},
        FJobCase{"LeveeBreachAndBermAtSetHours", ESite::Levee,
                 [](BatchJobTest& t) {
                   // A berm closes the gap at once; a breach opens the levee at hour 3.
                   FJson berm = t.AtLink(t.LeveeLinksOfRow(1).front());
                   berm.update({{"type", "Berm"}, {"hour", 0}, {"radiusM", 4}, {"elevation", 3}});
                   FJson breach = t.AtLink(t.LeveeLinksOfRow(3).front());
                   breach.update(
                       {{"type", "LeveeBreach"}, {"hour", 3}, {"radiusM", 4}, {"elevation", 0}});
                   return SiteFiles({{"actions", {berm, breach}}});
                 },
                 [](BatchJobTest&) { return PlainJob(); }, "done", "ran to",
                 [](const BatchJobTest& t, const FJobOutcome& out) {
                   ExpectSaneLevels(t, out);
                   const int32_t land = t.Fixture.Nodes.at("inland");
                   const float ground = t.Bottom(land);
                   const size_t before = out.FrameBefore(3.0f * 3600.0f);
                   EXPECT_GT(out.Times[before], 2.0f * 3600.0f); // high water stood outside
                   EXPECT_LT(out.Levels[before][static_cast<size_t>(land)], ground + 0.02f);
                   EXPECT_GT(out.Levels.back()[static_cast<size_t>(land)], ground + 0.05f);
                 }},
        FJobCase{"StormDrainsShutAtAnHour", ESite::Drains,
                 [](BatchJobTest&) {
                   const FJson shut = {
                       {"type", "StormDrains"}, {"hour", 2}, {"radiusM", 0}, {"drainMMH", 0}};
                   return SiteFiles(
                       {{"stormDrainMMH", 36}, {"bStormDrainGravity", false}, {"actions", {shut}}});
                 },
                 [](BatchJobTest&) { return PlainJob(); }, "done", "ran to",
                 [](const BatchJobTest& t, const FJobOutcome& out) {
                   ExpectSaneLevels(t, out);
                   // The weir stands above both basins: only the drains move water.
                   EXPECT_LT(out.Levels.back()[0], 1.0f - 0.05f);
                   EXPECT_GT(out.Levels.back()[1], 1.0f + 0.05f);
                   const size_t shut = out.FrameBefore(3.0f * 3600.0f);
                   EXPECT_GT(out.Times[shut], 2.0f * 3600.0f);
                   EXPECT_NEAR(out.Levels.back()[0], out.Levels[shut][0], 0.011f);
                   (void)t;
                 }},
        FJobCase{"MissingScenario", ESite::Bay, [](BatchJobTest&) { return SiteFiles(); },
                 [](BatchJobTest&) {
                   return FJson{{"scenario", "No such scenario"}};
                 },
                 "failed", "no saved scenario named No such scenario", nullptr},
        FJobCase{"ScenarioNameLeavingItsFolder", ESite::Bay,
                 [](BatchJobTest& t) {
                   EXPECT_TRUE(
                       qvk::WriteTextFile(t.Temp / "Saved/outside.json", SiteFiles().dump()));
                   return SiteFiles();
                 },
                 [](BatchJobTest&) {
                   return FJson{{"scenario", "../outside"}};
                 },
                 "failed", "no saved scenario named ../outside", nullptr},
        FJobCase{"UnknownSetKey", ESite::Bay, [](BatchJobTest&) { return SiteFiles(); },
                 [](BatchJobTest&) {
                   return PlainJob({{"set", {{"noSuchSetting", 1}}}});
                 },
                 "failed", "the scenario has no setting named noSuchSetting", nullptr},
        FJobCase{"RunLengthOutOfRange", ESite::Bay, [](BatchJobTest&) { return SiteFiles(); },
                 [](BatchJobTest&) {
                   return PlainJob({{"set", {{"durationHours", 1e9}}}});
                 },
                 "failed", "out of range", nullptr},
        FJobCase{"WallClockLimitOutOfRange", ESite::Bay, [](BatchJobTest&) { return SiteFiles(); },
                 [](BatchJobTest&) {
                   return PlainJob({{"max_hours", -1}});
                 },
                 "failed", "\"max_hours\" must be a number of hours above 0", nullptr},
        FJobCase{"LevelIntervalOutOfRange", ESite::Bay, [](BatchJobTest&) { return SiteFiles(); },
                 [](BatchJobTest&) {
                   return PlainJob({{"levels_every_h", 1e7}});
                 },
                 "failed", "\"levels_every_h\" must be a number of hours", nullptr},
        FJobCase{"SiteRunLengthOutOfRange", ESite::EndlessBay,
                 [](BatchJobTest&) { return SiteFiles(); },
                 [](BatchJobTest&) { return PlainJob(); }, "failed",
                 "the site's run length of 1e+09 s is out of range", nullptr},
        FJobCase{"SiteRecordIntervalTooDense", ESite::DenseRecordsBay,
                 [](BatchJobTest&) { return SiteFiles(); },
                 [](BatchJobTest&) { return PlainJob(); }, "failed",
                 "more than the solver can hold", nullptr},
        FJobCase{"DateRunStopsAtOnce", ESite::Bay,
                 [](BatchJobTest&) {
                   return FJson{{"base", "DateTime"}};
                 },
                 [](BatchJobTest&) { return PlainJob(); }, "failed", "web services", nullptr},
        FJobCase{"MissingSite", ESite::Missing, [](BatchJobTest&) { return SiteFiles(); },
                 [](BatchJobTest&) { return PlainJob(); }, "failed", "could not be loaded",
                 nullptr}),
    [](const auto& info) { return std::string(info.param.Name); });

// ----- what the table does not show -----

TEST_F(BatchJobTest, TheResultCountsTheStepsHeldAtTheMinimum) {
  struct FCase {
    const char* Name;
    ESite Site;
    bool bCounted;
  };
  const FCase cases[] = {{"StepsFollowTheWaves", ESite::Bay, false},
                         {"StepsHeldAtHighWater", ESite::MinimumStepBay, true}};
  for (const FCase& c : cases) {
    const std::string site = MakeSite(c.Site);
    WriteScenario("Scenario", SiteFiles());
    const FJobOutcome out = RunJob(site, WriteJob(std::string("job_") + c.Name, PlainJob()));
    ASSERT_TRUE(out.bHasResult) << c.Name;
    EXPECT_EQ(out.Text("status"), "done") << c.Name;
    ASSERT_TRUE(out.Result["min_steps"].is_number_integer()) << c.Name;
    const int64_t counted = out.Result["min_steps"].get<int64_t>();
    if (c.bCounted) {
      // Some of the run's steps, not all: the deep water stands high only around the tide's top.
      EXPECT_GT(counted, 100) << c.Name;
      EXPECT_LT(counted, static_cast<int64_t>(Site.TEnd / 2.5f)) << c.Name;
    } else {
      EXPECT_EQ(counted, 0) << c.Name;
    }
  }
}

TEST_F(BatchJobTest, WaterThatIsNoLongerANumberFailsTheJob) {
  const std::string site = MakeSite(ESite::OverflowingCreek);
  WriteScenario("Scenario", SiteFiles());
  const FJobOutcome out = RunJob(site, WriteJob("job", PlainJob()));
  ASSERT_TRUE(out.bHasResult);
  EXPECT_EQ(out.Text("status"), "failed");
  EXPECT_THAT(out.Text("message"), HasSubstr("The run was stopped: The water of compartment " +
                                             std::to_string(Fixture.Nodes.at("upstream")) +
                                             " is no longer a finite number"));
  EXPECT_EQ(out.ExitCode, 1);
  EXPECT_LT(out.Result["sim_end_s"].get<double>(), 3600.0);
}

TEST_F(BatchJobTest, SameJobTwiceRecordsTheSameLevels) {
  const std::string site = MakeSite(ESite::Levee);
  FJson breach = AtLink(LeveeLinksOfRow(3).front());
  breach.update({{"type", "LeveeBreach"}, {"hour", 2}, {"radiusM", 4}, {"elevation", 0}});
  WriteScenario("Scenario", SiteFiles({{"actions", {breach}}}));
  const FJobOutcome first = RunJob(site, WriteJob("first", PlainJob()));
  const FJobOutcome second = RunJob(site, WriteJob("second", PlainJob()));
  ASSERT_EQ(first.Text("status"), "done");
  ASSERT_EQ(second.Text("status"), "done");
  EXPECT_NE(first.RunFolder, second.RunFolder);
  EXPECT_EQ(first.Times, second.Times);
  EXPECT_EQ(first.Levels, second.Levels);
}

TEST_F(BatchJobTest, LocalTimeSteppingAgreesWithThePlainScheme) {
  const std::string site = MakeSite(ESite::Bay);
  WriteScenario("Plain", SiteFiles());
  WriteScenario("Lts", SiteFiles({{"bLocalTimeSteps", true}}));
  const FJobOutcome plain = RunJob(site, WriteJob("plain", {{"scenario", "Plain"}}));
  const FJobOutcome lts = RunJob(site, WriteJob("lts", {{"scenario", "Lts"}}));
  ASSERT_FALSE(plain.Levels.empty());
  ASSERT_FALSE(lts.Levels.empty());
  for (size_t i = 0; i < plain.Levels.back().size(); ++i) {
    EXPECT_NEAR(lts.Levels.back()[i], plain.Levels.back()[i], 0.05f) << "compartment " << i;
  }
}

TEST_F(BatchJobTest, StopFileStopsOnlyItsOwnJob) {
  const std::string site = MakeSite(ESite::Bay);
  WriteScenario("Scenario", SiteFiles());
  const std::string other = WriteJob("other", PlainJob());
  const std::string job = WriteJob("job", PlainJob());
  // Another job's stop file, and the one every job once shared, are no concern of this job.
  ASSERT_TRUE(qvk::WriteTextFile(Temp / "other.abort.request", ""));
  ASSERT_TRUE(qvk::MakeDirectories(Temp / "Saved/QVK/Jobs"));
  ASSERT_TRUE(qvk::WriteTextFile(Temp / "Saved/QVK/Jobs/abort.request", ""));
  EXPECT_EQ(RunJob(site, job).Text("status"), "done");

  const FJobOutcome stopped = RunJob(site, other);
  EXPECT_EQ(stopped.Text("status"), "aborted");
  EXPECT_THAT(stopped.Text("message"), HasSubstr("stopped on request at sim t = "));
  EXPECT_EQ(stopped.ExitCode, 1);
  EXPECT_FALSE(qvk::FileExists(Temp / "other.abort.request"));
}

TEST_F(BatchJobTest, WallClockLimitEndsTheJob) {
  const std::string site = MakeSite(ESite::Bay);
  WriteScenario("Scenario", SiteFiles());
  // Every look at the clock is an hour later than the one before.
  auto now = std::make_shared<double>(0.0);
  Clock = [now] { return *now += 3600.0; };
  const FJobOutcome out = RunJob(site, WriteJob("job", PlainJob({{"max_hours", 2}})));
  EXPECT_EQ(out.Text("status"), "timeout");
  EXPECT_THAT(out.Text("message"), HasSubstr("stopped at sim t = "));
  EXPECT_EQ(out.ExitCode, 1);
}

TEST_F(BatchJobTest, RunThatCannotBeRecordedFailsAtOnce) {
  const std::string site = MakeSite(ESite::Bay);
  WriteScenario("Scenario", SiteFiles());
  // A file where the runs folder belongs: no run folder can be made.
  ASSERT_TRUE(qvk::WriteTextFile(Temp / "Saved/QVK/Runs", "in the way"));
  const FJobOutcome out = RunJob(site, WriteJob("job", PlainJob()));
  EXPECT_EQ(out.Text("status"), "failed");
  EXPECT_THAT(out.Text("message"), HasSubstr("could not be recorded"));
  EXPECT_EQ(out.RunFolder, "");
  EXPECT_LT(out.Result["sim_end_s"].get<double>(), 1.0);
}

TEST_F(BatchJobTest, DoneNeedsTheWholeRunFolder) {
  // A recorder whose folder lacks the run's files: the end of the run is not enough.
  qvk::UWorld world;
  const auto actor = world.SpawnActor<AQVKSiteActor>("SiteActor");
  actor->JobPath = Temp / "job.json";
  actor->Recorder = std::make_shared<FQVKHistory>();
  ASSERT_TRUE(actor->Recorder->Begin(Temp / "run", {0.0f, 0.0f}, 0));
  actor->Recorder->AddFrame(0.0f, {0.5f, 0.5f}, {});
  actor->WriteJobResult("done", "ran to 0 s");
  std::string text;
  FJson result;
  ASSERT_TRUE(qvk::ReadTextFile(Temp / "job.result.json", text) && qvk::ParseJson(text, result));
  EXPECT_EQ(result["status"], "failed");
  EXPECT_THAT(result["message"].get<std::string>(), HasSubstr("has no run.json"));
  EXPECT_EQ(world.ExitCode(), 1);
}

TEST_F(BatchJobTest, UnwritableResultFileGivesAFailingExit) {
  const std::string site = MakeSite(ESite::Bay);
  WriteScenario("Scenario", SiteFiles());
  const std::string job = WriteJob("job", PlainJob());
  // A folder where the result file belongs.
  ASSERT_TRUE(qvk::MakeDirectories(Temp / "job.result.json/x"));
  EXPECT_EQ(RunJob(site, job).ExitCode, 1);
}

TEST_F(BatchJobTest, IdNamesTheRunAndItsFolder) {
  const std::string site = MakeSite(ESite::Bay);
  WriteScenario("Scenario", SiteFiles());
  const FJobOutcome out = RunJob(site, WriteJob("job", PlainJob({{"id", "7"}})));
  EXPECT_THAT(out.Text("label"), ::testing::StartsWith("Scenario job 7"));
  EXPECT_THAT(qvk::FileName(out.RunFolder), ::testing::EndsWith("Scenario job 7"));
}

} // namespace
