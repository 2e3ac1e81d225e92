// Batch jobs end to end: a job file, a saved scenario and a fixture site run headless, as the
// program runs them, to the result file, the run folder and the recorded levels.

#include "Run/QVKHistory.h"
#include "Run/QVKRunFolder.h"
#include "Run/QVKServices.h"
#include "Run/QVKSiteActor.h"

#include "Site/QVKGauges.h"
#include "Site/QVKProjection.h"
#include "Site/QVKSiteReader.h"
#include "Site/QVKVersionInfo.h"

#include "Fixtures/QVKFixtureSites.h"

#include "Platform/Core/QVKCommandLine.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Game/QVKGame.h"
#include "Platform/Json/QVKJsonConverter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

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
  LeveeAtTideStation,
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
    case ESite::Levee:
    case ESite::LeveeAtTideStation: {
      FLeveeOptions o;
      o.BreachRow = 1; // a gap in the levee at land height, in the second block row
      f = BuildLevee(Temp / "levee", o);
      f.Site.NodeEta0 = BayStartLevels(f.Site, o.BayBlocks);
      if (kind == ESite::LeveeAtTideStation) {
        // The first built-in tide station stands in the bay's second block of its second row,
        // so the run writes "tides.csv".
        const FQVKBuiltInTideStation& station = BuiltInTideStations().front();
        double easting = 0.0;
        double northing = 0.0;
        LatLonToUtm10(station.Lat, station.Lon, easting, northing);
        const double centre = 2.5 * f.Site.PixelSize;
        f.Site.OriginX = easting - centre;
        f.Site.OriginY = northing + centre;
      }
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
    // "QVKSite=" fixes the land; the actor's site folder lets a scenario's detail area switch it.
    qvk::CommandLine::SetFromArgs(
        bSiteFromActor ? std::vector<std::string>{"QVKJob=" + jobPath}
                       : std::vector<std::string>{"QVKSite=" + siteFolder, "QVKJob=" + jobPath});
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
      if (bSiteFromActor) {
        actor->SiteFolder = siteFolder;
      }
      if (Prepare) {
        Prepare(*actor);
      }
      out.ExitCode = actor->RunJobHeadless(5000);
      if (Inspect) {
        Inspect(*actor);
      }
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

  // The run.json of the job's run folder (null when there is none).
  static FJson RunJson(const FJobOutcome& out) {
    std::string text;
    FJson json;
    if (out.RunFolder.empty() ||
        !qvk::ReadTextFile(qvk::JoinPath(out.RunFolder, "run.json"), text) ||
        !qvk::ParseJson(text, json)) {
      return nullptr;
    }
    return json;
  }

  FScopedFolder Temp{"batch_job"};
  FQVKSiteNetwork Site;
  FFixtureSite Fixture;
  std::function<double()> Clock;
  bool bSiteFromActor = false;
  // Looks at the actor once its job has ended, before the world goes.
  std::function<void(const AQVKSiteActor&)> Inspect;
  // Sets the actor up before its play begins.
  std::function<void(AQVKSiteActor&)> Prepare;
};

// How often `text` occurs in `output`.
size_t Occurrences(const std::string& output, const std::string& text) {
  size_t count = 0;
  for (size_t at = output.find(text); !text.empty() && at != std::string::npos;
       at = output.find(text, at + text.size())) {
    ++count;
  }
  return count;
}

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
  // Where the run ends when the job sets its length; 0 for the site's length.
  float RunSeconds = 0.0f;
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
  const std::vector<std::string> keys = {"status", "message",   "warnings", "run_folder",
                                         "wall_s", "sim_end_s", "label",    "min_steps"};
  std::vector<std::string> written;
  for (auto it = out.Result.begin(); it != out.Result.end(); ++it) {
    written.push_back(it.key());
  }
  EXPECT_EQ(written, keys);
  EXPECT_EQ(out.Result.value("warnings", FJson()), FJson::array())
      << "the fixture sites have no damaged file";
  EXPECT_FALSE(qvk::FileExists(Temp / "job.lock")); // released when the job ends

  if (!c.Levels) {
    EXPECT_EQ(out.RunFolder, "");
    EXPECT_TRUE(qvk::ListDirectories(Temp / "Saved/QVK/Runs").empty());
    return;
  }
  ASSERT_FALSE(out.RunFolder.empty());
  for (const char* file : {"run.json", "state.bin", "frames.csv", "history.bin"}) {
    EXPECT_TRUE(qvk::FileExists(qvk::JoinPath(out.RunFolder, file))) << file;
  }
  const float end = c.RunSeconds > 0.0f ? c.RunSeconds : Site.TEnd;
  EXPECT_NEAR(out.Result["sim_end_s"].get<double>(), end, 1.0);
  ASSERT_FALSE(out.Times.empty());
  EXPECT_NEAR(out.Times.back(), end, 1.0);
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
        FJobCase{"SavedScenarioCutShort", ESite::Bay,
                 [](BatchJobTest& t) {
                   EXPECT_TRUE(qvk::WriteTextFile(t.ScenarioFolder() + "/Broken.json",
                                                  "{\n  \"base\": \"SiteFiles\",\n  "
                                                  "\"levees\": \"AsSu"));
                   return SiteFiles();
                 },
                 [](BatchJobTest&) {
                   return FJson{{"scenario", "Broken"}};
                 },
                 "failed",
                 "Broken.json can't be read. The text is not valid JSON: parse error at line 3, "
                 "column 18",
                 nullptr},
        FJobCase{"JobFileFarTooLarge", ESite::Bay, [](BatchJobTest&) { return SiteFiles(); },
                 [](BatchJobTest&) {
                   return PlainJob({{"note", std::string(size_t{3} << 20, 'x')}});
                 },
                 "failed", "bytes long; a job file holds at most 1048576.", nullptr},
        FJobCase{"SettingOfTheWrongType", ESite::Bay, [](BatchJobTest&) { return SiteFiles(); },
                 [](BatchJobTest&) {
                   return PlainJob({{"set", {{"WindSpeed", "strong"}}}});
                 },
                 "failed", "The job's setting \"WindSpeed\" is a text; it must be a number.",
                 nullptr},
        FJobCase{"ShorterRunLength", ESite::Bay, [](BatchJobTest&) { return SiteFiles(); },
                 [](BatchJobTest&) {
                   return PlainJob({{"set", {{"durationHours", 6}}}});
                 },
                 "done", "ran to 21600 s", ExpectSaneLevels, 21600.0f},
        FJobCase{"RunLengthLongerThanTheSite", ESite::Bay,
                 [](BatchJobTest&) { return SiteFiles(); },
                 [](BatchJobTest&) {
                   return PlainJob({{"set", {{"durationHours", 20}}}});
                 },
                 "failed", "the run length of 20 hours is longer than the site's run of 12.5 hours",
                 nullptr},
        FJobCase{"SavedRunLengthKeepsTheSiteLength", ESite::Bay,
                 [](BatchJobTest&) {
                   // As in the window: only a job's own "set" shortens a run on the site tables.
                   return SiteFiles({{"durationHours", 6}});
                 },
                 [](BatchJobTest&) { return PlainJob(); }, "done", "ran to 45000 s",
                 ExpectSaneLevels},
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
        // Without the range check such a run went on with NaN levels and reported "done".
        FJobCase{"SetValueNotANumber", ESite::Bay, [](BatchJobTest&) { return SiteFiles(); },
                 [](BatchJobTest&) {
                   return PlainJob({{"set", {{"seaLevelOffset", "NaN"}}}});
                 },
                 "failed",
                 "The run wasn't started. The scenario's SeaLevelOffset is NaN; it must be "
                 "between -1 and 3 m.",
                 nullptr},
        FJobCase{"SetChangeAtAnEndlessHour", ESite::Bay, [](BatchJobTest&) { return SiteFiles(); },
                 [](BatchJobTest&) {
                   return PlainJob({{"set", {{"actions", {{{"hour", "Infinity"}}}}}}});
                 },
                 "failed", "The scenario's Actions[0].Hour is Infinity", nullptr},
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

// ----- damaged optional files -----

struct FDamagedFileCase {
  const char* Name;
  const char* File; // beside the site's own files; "../" for the corrections beside the sites
  std::string Content;
  const char* Problem; // a part of the warning
};

class DamagedFileJobTest : public BatchJobTest,
                           public ::testing::WithParamInterface<FDamagedFileCase> {};

TEST_P(DamagedFileJobTest, IsAWarningOfTheResultAndTheRecord) {
  const FDamagedFileCase& c = GetParam();
  const std::string site = MakeSite(ESite::Bay);
  ASSERT_TRUE(qvk::WriteTextFile(qvk::JoinPath(site, c.File), c.Content));
  WriteScenario("Scenario", SiteFiles());
  const std::string job = WriteJob("job", PlainJob());
  ::testing::internal::CaptureStderr();
  const FJobOutcome out = RunJob(site, job);
  const std::string printed = ::testing::internal::GetCapturedStderr();

  ASSERT_TRUE(out.bHasResult);
  EXPECT_EQ(out.Text("status"), "done") << "an optional file never stops the run";
  const FJson warnings = out.Result.value("warnings", FJson());
  ASSERT_TRUE(warnings.is_array());
  ASSERT_EQ(warnings.size(), 1u) << warnings.dump();
  const std::string warning = warnings[0].get<std::string>();
  EXPECT_THAT(warning, HasSubstr(qvk::FileName(c.File)));
  EXPECT_THAT(warning, HasSubstr(c.Problem));
  EXPECT_EQ(RunJson(out).value("warnings", FJson()), warnings);
  EXPECT_EQ(Occurrences(printed, warning), 1u) << printed;
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFileJobTest,
    ::testing::Values(
        FDamagedFileCase{"LeveesNotJson", "levee_alviso.json", "{\"height\": 3,",
                         "is not a JSON object"},
        FDamagedFileCase{"LeveesWithoutSets", "levee_alviso.json", R"({"height": 3})",
                         "has no \"sets\" array"},
        FDamagedFileCase{"LeveesWithoutCrest", "levee_alviso.json", R"({"sets": [{"links": [0]}]})",
                         "has no crest \"height\""},
        FDamagedFileCase{"ReservoirsNotJson", "reservoirs.json", "[1, 2]", "is not a JSON object"},
        FDamagedFileCase{"ReservoirsWithoutList", "reservoirs.json", R"({"as_of": "today"})",
                         "has no \"reservoirs\" array"},
        FDamagedFileCase{"ReservoirTableOfOneLevel", "reservoirs.json",
                         R"({"reservoirs": [{"name": "Calero", "nodes": [5], "levels": [1],
                             "volumes": [0]}]})",
                         "The reservoir \"Calero\""},
        FDamagedFileCase{"GaugesNotJson", "gauges.json", "gauges", "is not valid JSON"},
        FDamagedFileCase{"PlaceOffTheMap", "map_places.csv",
                         "class,x,y,weight,name\n0,1e999,0,1,Far\n",
                         "too large to be a map position"},
        FDamagedFileCase{"PlacesNotText", "map_places.csv", "\xFF\xFE\x41", "could not be read"},
        FDamagedFileCase{"RoadsNotARoadFile", "map_roads.bin", "junk", "is not a road file"},
        FDamagedFileCase{"CorrectionsNotJson", "../corrections.json", "{\"spillways\": [",
                         "none of its corrections are applied"}),
    [](const auto& info) { return std::string(info.param.Name); });

// ----- a land switch that fails -----

// The extras of a land, told apart by their names and counts.
struct FLandExtras {
  int32_t LeveeSets = 0;
  std::string Reservoir;
  std::string Gauge;
  int32_t Places = 0;
};

void WriteLandExtras(const BatchJobTest& t, const std::string& folder, const FLandExtras& e) {
  FJson sets = FJson::array();
  for (int32_t i = 0; i < e.LeveeSets; ++i) {
    sets.push_back({{"links", {i}}, {"lines", FJson::array()}});
  }
  ASSERT_TRUE(qvk::WriteTextFile(folder + "/levee_alviso.json",
                                 FJson{{"height", 3.0}, {"sets", sets}}.dump()));
  const FJson reservoir = {
      {"name", e.Reservoir}, {"nodes", {9}}, {"levels", {0.5, 4.0}}, {"volumes", {0.0, 1000.0}}};
  ASSERT_TRUE(
      qvk::WriteTextFile(folder + "/reservoirs.json", FJson{{"reservoirs", {reservoir}}}.dump()));
  // A gauge of the site's own file, in the middle of the land.
  const FJson gauge = {{"id", e.Gauge},
                       {"name", e.Gauge},
                       {"node", 15},
                       {"x", t.Site.OriginX + 150.0},
                       {"y", t.Site.OriginY - 40.0}};
  ASSERT_TRUE(qvk::WriteTextFile(folder + "/gauges.json", FJson{{"gauges", {gauge}}}.dump()));
  std::string places = "class,x,y,weight,name\n";
  for (int32_t i = 0; i < e.Places; ++i) {
    places += qvk::Printf("0,%d,-10,1,Place %d\n", 10 * (i + 1), i);
  }
  ASSERT_TRUE(qvk::WriteTextFile(folder + "/map_places.csv", places));
}

struct FBrokenLandCase {
  const char* Name;
  // Breaks the copy of the site in `folder`.
  std::function<void(const std::string& folder)> Break;
  const char* Reason; // a part of the loader's reason
};

class FailedLandSwitchJobTest : public BatchJobTest,
                                public ::testing::WithParamInterface<FBrokenLandCase> {};

TEST_P(FailedLandSwitchJobTest, RunsOnTheOldLandWithItsExtrasAndProvenance) {
  const FBrokenLandCase& c = GetParam();
  const std::string site = MakeSite(ESite::Bay);
  const FLandExtras old{1, "Old pool", "Old creek", 1};
  WriteLandExtras(*this, site, old);
  // A damaged file of the old land, which the failed switch reads a second time.
  ASSERT_TRUE(qvk::WriteTextFile(site + "/map_roads.bin", "junk"));

  // The scenario's detail area: a copy of the site with extras of its own, then broken.
  const std::string detail = site + "_south_bay";
  FFixtureSite copy = Fixture;
  copy.Folder = detail;
  std::string error;
  ASSERT_TRUE(WriteFixtureSite(copy, error)) << error;
  WriteLandExtras(*this, detail, FLandExtras{2, "New pool", "New creek", 3});
  c.Break(detail);

  WriteScenario("Scenario", SiteFiles({{"detail", "SouthBay"}}));
  bSiteFromActor = true;
  FLandExtras loaded;
  std::vector<std::string> reservoirs;
  std::vector<std::string> gauges;
  Inspect = [&](const AQVKSiteActor& actor) {
    loaded.LeveeSets = static_cast<int32_t>(actor.LeveeSets.size());
    loaded.Places = static_cast<int32_t>(actor.Places.size());
    for (const FQVKReservoir& r : actor.Reservoirs) {
      reservoirs.push_back(r.Name);
    }
    for (const FQVKCreekGauge& g : actor.CreekGauges) {
      gauges.push_back(g.Name);
    }
  };
  ::testing::internal::CaptureStderr();
  const FJobOutcome out = RunJob(site, WriteJob("job", PlainJob()));
  const std::string printed = ::testing::internal::GetCapturedStderr();

  ASSERT_TRUE(out.bHasResult);
  EXPECT_EQ(out.Text("status"), "done") << "the run goes on with the old land";
  EXPECT_THAT(out.Text("label"), HasSubstr("could not load " + detail + ", kept " + site));
  EXPECT_EQ(loaded.LeveeSets, old.LeveeSets);
  EXPECT_EQ(loaded.Places, old.Places);
  EXPECT_EQ(reservoirs, std::vector<std::string>{old.Reservoir});
  EXPECT_EQ(gauges, std::vector<std::string>{old.Gauge});

  const FJson warnings = out.Result.value("warnings", FJson());
  ASSERT_TRUE(warnings.is_array());
  ASSERT_EQ(warnings.size(), 2u) << warnings.dump();
  const std::string switchWarning = warnings[0].get<std::string>();
  EXPECT_THAT(switchWarning, HasSubstr("The land data of " + detail + " could not be loaded ("));
  EXPECT_THAT(switchWarning, HasSubstr(c.Reason));
  EXPECT_THAT(switchWarning, HasSubstr("so the run uses the land data of " + site + "."));
  const std::string roadsWarning = warnings[1].get<std::string>();
  EXPECT_THAT(roadsWarning, HasSubstr(site + "/map_roads.bin"));
  EXPECT_EQ(Occurrences(printed, switchWarning), 1u) << printed;
  EXPECT_EQ(Occurrences(printed, roadsWarning), 1u) << printed;

  // Indexing inserts a null for a missing key, which then fails the comparison.
  FJson run = RunJson(out);
  ASSERT_TRUE(run.is_object());
  EXPECT_EQ(run["site_folder"], site);
  EXPECT_EQ(run["warnings"], warnings);
  EXPECT_EQ(run["gauges"], FJson::array({old.Gauge}));
  FJson& hashes = run["version"]["dataHashes"];
  EXPECT_EQ(hashes["bay/reservoirs.json"], ShortFileHash(site + "/reservoirs.json"));
  EXPECT_EQ(hashes["bay/gauges.json"], ShortFileHash(site + "/gauges.json"));
  for (auto it = hashes.begin(); it != hashes.end(); ++it) {
    EXPECT_THAT(it.key(), ::testing::Not(::testing::StartsWith("bay_south_bay/")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, FailedLandSwitchJobTest,
    ::testing::Values(
        FBrokenLandCase{"HeaderNotJson",
                        [](const std::string& folder) {
                          ASSERT_TRUE(qvk::WriteTextFile(folder + "/header.json", "{\"name\":"));
                        },
                        "header.json is not valid JSON"},
        FBrokenLandCase{"LinkFileMissing",
                        [](const std::string& folder) {
                          ASSERT_TRUE(qvk::DeleteFile(folder + "/links_a.u32"));
                        },
                        "links_a.u32"},
        FBrokenLandCase{"StageTableCutShort",
                        [](const std::string& folder) {
                          std::vector<uint8_t> bytes;
                          ASSERT_TRUE(qvk::ReadBinaryFile(folder + "/nodes_vol.f32", bytes));
                          bytes.resize(bytes.size() - 4);
                          ASSERT_TRUE(qvk::WriteBinaryFile(folder + "/nodes_vol.f32", bytes));
                        },
                        "nodes_vol.f32"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(BatchJobTest, FailedLandSwitchTakesTheRunsSiteFilesFromTheLandKept) {
  // Only the detail area has the storm drains that would empty basin a into basin b.
  const std::string site = MakeSite(ESite::Drains);
  ASSERT_TRUE(qvk::DeleteFile(site + "/storm_drains.bin"));
  FFixtureSite copy = Fixture;
  copy.Folder = site + "_south_bay";
  std::string error;
  ASSERT_TRUE(WriteFixtureSite(copy, error)) << error;
  ASSERT_TRUE(qvk::WriteTextFile(copy.Folder + "/header.json", "{"));

  WriteScenario(
      "Scenario",
      SiteFiles({{"detail", "SouthBay"}, {"stormDrainMMH", 36}, {"bStormDrainGravity", false}}));
  bSiteFromActor = true;
  const FJobOutcome out = RunJob(site, WriteJob("job", PlainJob()));
  ASSERT_EQ(out.Text("status"), "done");
  ASSERT_FALSE(out.Levels.empty());
  EXPECT_NEAR(out.Levels.back()[0], 1.0f, 0.01f);
  EXPECT_NEAR(out.Levels.back()[1], 1.0f, 0.01f);
}

// ----- records at their own times -----

// The times a run of `end` seconds records: every 600 s mark and the end.
std::vector<float> MarksOfARun(float end) {
  std::vector<float> marks;
  for (int32_t k = 0; 600.0f * static_cast<float>(k) < end; ++k) {
    marks.push_back(600.0f * static_cast<float>(k));
  }
  marks.push_back(end);
  return marks;
}

// A level file's time from its name ("eta_012h.f32", "eta_003h30m.f32"); -1 for another name.
float LevelFileSeconds(const std::string& name) {
  int hours = 0;
  int minutes = 0;
  char tail[8] = {};
  if (std::sscanf(name.c_str(), "eta_%dh%dm%7s", &hours, &minutes, tail) == 3 ||
      std::sscanf(name.c_str(), "eta_%dh%7s", &hours, tail) == 2) {
    return 3600.0f * static_cast<float>(hours) + 60.0f * static_cast<float>(minutes);
  }
  return -1.0f;
}

struct FMarksCase {
  const char* Name;
  bool bLts;
  double LevelsEveryH;
  float LevelFileSeconds; // between two level files
};

class RecordMarksTest : public BatchJobTest, public ::testing::WithParamInterface<FMarksCase> {};

// Frames of up to 2000 steps pass several 600 s marks and hours: each record and each level
// file still holds the levels of its own mark, and a breach applies at its hour.
TEST_P(RecordMarksTest, EachRecordHoldsTheLevelsOfItsTime) {
  const FMarksCase& c = GetParam();
  const std::string site = MakeSite(ESite::LeveeAtTideStation);
  FJson breach = AtLink(LeveeLinksOfRow(3).front());
  breach.update({{"type", "LeveeBreach"}, {"hour", 3}, {"radiusM", 4}, {"elevation", 0}});
  WriteScenario("Scenario", SiteFiles({{"bLocalTimeSteps", c.bLts}, {"actions", {breach}}}));
  const FJobOutcome out =
      RunJob(site, WriteJob("job", PlainJob({{"levels_every_h", c.LevelsEveryH}})));
  ASSERT_EQ(out.Text("status"), "done") << out.Text("message");

  const std::vector<float> marks = MarksOfARun(Site.TEnd);
  EXPECT_EQ(out.Times, marks);

  // Every level file, and no other, of the marks the spacing names; each holds its frame.
  std::vector<std::string> expected;
  for (float t = 0.0f; t <= Site.TEnd; t += c.LevelFileSeconds) {
    const int minutes = static_cast<int>(t / 60.0f);
    expected.push_back(c.LevelsEveryH >= 1.0
                           ? qvk::Printf("eta_%03dh.f32", minutes / 60)
                           : qvk::Printf("eta_%03dh%02dm.f32", minutes / 60, minutes % 60));
  }
  const std::vector<std::string> files = qvk::ListFiles(out.RunFolder, ".f32");
  EXPECT_EQ(files, expected);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const auto frame = std::find(out.Times.begin(), out.Times.end(), LevelFileSeconds(file));
    if (frame == out.Times.end()) {
      continue; // a file between two frames
    }
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(qvk::ReadBinaryFile(qvk::JoinPath(out.RunFolder, file), bytes));
    ASSERT_EQ(bytes.size(), 4u * static_cast<size_t>(Site.NumNodes));
    const std::vector<float>& recorded = out.Levels[static_cast<size_t>(frame - out.Times.begin())];
    for (int32_t n = 0; n < Site.NumNodes; ++n) {
      float level = 0.0f;
      std::memcpy(&level, bytes.data() + 4 * n, 4);
      // Frames keep whole centimetres.
      ASSERT_NEAR(level, recorded[static_cast<size_t>(n)], 0.0051f) << "compartment " << n;
    }
  }

  // The rows of "tides.csv" are the frames' times.
  std::string tides;
  ASSERT_TRUE(qvk::ReadTextFile(qvk::JoinPath(out.RunFolder, "tides.csv"), tides));
  std::vector<float> rows;
  for (size_t at = tides.find("\r\n"); at != std::string::npos && at + 2 < tides.size();
       at = tides.find("\r\n", at + 2)) {
    rows.push_back(std::stof(tides.substr(at + 2)));
  }
  EXPECT_EQ(rows, marks);
}

INSTANTIATE_TEST_SUITE_P(Schemes, RecordMarksTest,
                         ::testing::Values(FMarksCase{"PlainHourlyFiles", false, 1.0, 3600.0f},
                                           FMarksCase{"PlainHalfHourlyFiles", false, 0.5, 1800.0f},
                                           FMarksCase{"LocalHourlyFiles", true, 1.0, 3600.0f},
                                           FMarksCase{"LocalQuarterHourlyFiles", true, 0.25,
                                                      900.0f}),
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

// The two schemes record the same times, and the same water at each of them.
TEST_F(BatchJobTest, LocalTimeSteppingAgreesWithThePlainScheme) {
  const std::string site = MakeSite(ESite::Bay);
  WriteScenario("Plain", SiteFiles());
  WriteScenario("Lts", SiteFiles({{"bLocalTimeSteps", true}}));
  const FJobOutcome plain = RunJob(site, WriteJob("plain", {{"scenario", "Plain"}}));
  const FJobOutcome lts = RunJob(site, WriteJob("lts", {{"scenario", "Lts"}}));
  ASSERT_FALSE(plain.Levels.empty());
  ASSERT_EQ(lts.Times, plain.Times);
  ASSERT_EQ(lts.Levels.size(), plain.Levels.size());
  for (size_t f = 0; f < plain.Levels.size(); ++f) {
    for (size_t i = 0; i < plain.Levels[f].size(); ++i) {
      EXPECT_NEAR(lts.Levels[f][i], plain.Levels[f][i], 0.05f)
          << "compartment " << i << " at " << plain.Times[f] << " s";
    }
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

TEST_F(BatchJobTest, RunFilesWrittenBesideTheStepsAreThoseWrittenAtOnce) {
  const std::string site = MakeSite(ESite::Bay);
  WriteScenario("Scenario", SiteFiles());
  const struct {
    const char* Name;
    const char* Job;
    int64_t FollowFromBytes;
  } cases[] = {{"written at once", "at_once", INT64_MAX},
               {"written beside the steps", "beside", 0}};
  std::vector<std::string> runJsons;
  std::vector<std::vector<uint8_t>> states;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Prepare = [&c](AQVKSiteActor& actor) { actor.RunFilesToFollowFromBytes = c.FollowFromBytes; };
    const FJobOutcome out = RunJob(site, WriteJob(c.Job, PlainJob()));
    ASSERT_EQ(out.Text("status"), "done") << out.Text("message");
    std::string text;
    FJson json;
    ASSERT_TRUE(qvk::ReadTextFile(out.RunFolder + "/run.json", text) && qvk::ParseJson(text, json));
    EXPECT_EQ(json["site_hash"], SiteMapHash(Site));
    json.erase("started"); // the wall-clock start
    runJsons.push_back(qvk::DumpJson(json, true));
    std::vector<uint8_t> state;
    ASSERT_TRUE(qvk::ReadBinaryFile(out.RunFolder + "/state.bin", state));
    states.push_back(std::move(state));
  }
  EXPECT_EQ(runJsons[1], runJsons[0]);
  EXPECT_EQ(states[1], states[0]);
}

TEST_F(BatchJobTest, DoneNeedsTheWholeRunFolder) {
  // A recorder whose folder lacks the run's files: the end of the run is not enough.
  qvk::UWorld world;
  const auto actor = world.SpawnActor<AQVKSiteActor>("SiteActor");
  actor->Job.SetPath(Temp / "job.json");
  actor->Record.SetRecorder(std::make_shared<FQVKHistory>());
  ASSERT_TRUE(actor->Record.GetRecorder()->Begin(Temp / "run", {0.0f, 0.0f}, 0));
  actor->Record.GetRecorder()->AddFrame(0.0f, {0.5f, 0.5f}, {});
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

TEST_F(BatchJobTest, PrintsItsProgressAndAClosingLine) {
  const std::string site = MakeSite(ESite::Bay);
  WriteScenario("Scenario", SiteFiles());
  // Every look at the clock is five seconds later than the one before.
  auto now = std::make_shared<double>(0.0);
  Clock = [now] { return *now += 5.0; };
  ::testing::internal::CaptureStderr();
  const FJobOutcome out = RunJob(site, WriteJob("job", PlainJob({{"max_hours", 1000}})));
  const std::string printed = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(out.Text("status"), "done");

  // Captured output is no terminal: plain lines, none rewritten.
  EXPECT_EQ(printed.find('\r'), std::string::npos) << printed;
  // A line before the clock has moved cannot know the pace yet; the later ones do.
  int32_t pacedLines = 0;
  for (const std::string& line : qvk::Split(printed, '\n')) {
    if (line.starts_with("qvksim: sim ")) {
      EXPECT_THAT(line, HasSubstr(" of 12.5 h (")) << line;
      if (line.find(" sim h per wall min, ends ") != std::string::npos) {
        ++pacedLines;
      } else {
        EXPECT_THAT(line, HasSubstr("pace not known yet")) << line;
      }
    }
  }
  EXPECT_GE(pacedLines, 2) << printed;
  EXPECT_THAT(printed, HasSubstr("\nqvksim: job done: sim 12.5 of 12.5 h (100%) in ")) << printed;
}

// ----- one run of a job file at a time -----

// The id of a process that has run and is gone.
int64_t GoneProcessId() {
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// What lies where the job's lock file goes when the job starts.
struct FLockCase {
  const char* Name;
  ESite Site;
  std::function<void(const std::string& lockPath)> Before;
  bool bRefused;
  const char* Status;  // of a job that is not refused
  const char* Message; // a part of its result's message
};

std::function<void(const std::string&)> LockOf(std::function<int64_t()> owner) {
  return [owner](const std::string& lockPath) {
    ASSERT_TRUE(qvk::WriteTextFile(lockPath, std::to_string(owner()) + "\n"));
  };
}

int64_t ParentProcessId() {
  return ::getppid();
}

class JobLockTest : public BatchJobTest, public ::testing::WithParamInterface<FLockCase> {};

TEST_P(JobLockTest, RunsOnlyWhenNoRunningProcessHoldsTheJob) {
  const FLockCase& c = GetParam();
  const std::string site = MakeSite(c.Site);
  WriteScenario("Scenario", SiteFiles());
  const std::string job = WriteJob("job", PlainJob());
  const std::string lock = Temp / "job.lock";
  c.Before(lock);
  std::string before;
  const bool bLockFile = qvk::ReadTextFile(lock, before);
  // The result the other run has written (or will overwrite itself).
  const std::string earlier = R"({"status": "done", "message": "the other run's"})";
  ASSERT_TRUE(qvk::WriteTextFile(Temp / "job.result.json", earlier));

  const FJobOutcome out = RunJob(site, job);
  std::string result;
  ASSERT_TRUE(qvk::ReadTextFile(Temp / "job.result.json", result));
  if (c.bRefused) {
    EXPECT_EQ(out.ExitCode, 1);
    EXPECT_EQ(result, earlier);
    std::string held;
    EXPECT_EQ(qvk::ReadTextFile(lock, held), bLockFile);
    EXPECT_EQ(held, before);
    EXPECT_TRUE(qvk::ListDirectories(Temp / "Saved/QVK/Runs").empty());
  } else {
    EXPECT_EQ(out.Text("status"), c.Status);
    EXPECT_THAT(out.Text("message"), HasSubstr(c.Message));
    EXPECT_FALSE(qvk::FileExists(lock));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Locks, JobLockTest,
    ::testing::Values(
        FLockCase{"HeldByARunningProcess", ESite::Bay, LockOf(ParentProcessId), true, "", ""},
        FLockCase{"HeldByARunningProcessWithoutItsSite", ESite::Missing, LockOf(ParentProcessId),
                  true, "", ""},
        FLockCase{
            "HoldingNoProcessId", ESite::Bay,
            [](const std::string& lockPath) { ASSERT_TRUE(qvk::WriteTextFile(lockPath, "busy")); },
            true, "", ""},
        FLockCase{"LeftByAProcessThatIsGone", ESite::Bay, LockOf(GoneProcessId), false, "done",
                  "ran to"},
        FLockCase{"LeftByAProcessThatIsGoneWithoutItsSite", ESite::Missing, LockOf(GoneProcessId),
                  false, "failed", "could not be loaded"},
        FLockCase{"AFolderInTheLocksPlace", ESite::Bay,
                  [](const std::string& lockPath) { ASSERT_TRUE(qvk::MakeDirectories(lockPath)); },
                  false, "failed", "is not run, since it cannot be locked"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(BatchJobTest, IdNamesTheRunAndItsFolder) {
  const std::string site = MakeSite(ESite::Bay);
  WriteScenario("Scenario", SiteFiles());
  const FJobOutcome out = RunJob(site, WriteJob("job", PlainJob({{"id", "7"}})));
  EXPECT_THAT(out.Text("label"), ::testing::StartsWith("Scenario job 7"));
  EXPECT_THAT(qvk::FileName(out.RunFolder), ::testing::EndsWith("Scenario job 7"));
}

} // namespace
