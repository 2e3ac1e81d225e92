// Batch jobs on a date and Right Now against the local fixture server: the fetched tide at the
// open edge, the measured creek flow at the fed compartment, the rain of the stations' records,
// and the runs that cannot start because a source did not answer.

#include "Run/QVKHistory.h"
#include "Run/QVKRunFolder.h"
#include "Run/QVKRunState.h"
#include "Run/QVKServices.h"
#include "Run/QVKSiteActor.h"

#include "Site/QVKProjection.h"
#include "Site/QVKSiteReader.h"
#include "Web/QVKServiceAddresses.h"

#include "Fixtures/QVKFixtureServer.h"
#include "Fixtures/QVKFixtureSites.h"

#include "Platform/Core/QVKCommandLine.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Game/QVKGame.h"
#include "Platform/Http/QVKCurlHttp.h"
#include "Platform/Json/QVKJsonConverter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qvk::test;
using qvk::FJson;
using ::testing::HasSubstr;

// Answers of the tide station and the creek gauge from 09:00 to 12:00 UTC on 10 January 2025.
struct FAnswers {
  // The missing source cases fill this struct by position, as {predictions, flows}, so the order
  // of the fields matters. A false leaves the answer file unwritten, and the request for it then
  // fails.
  bool bPredictions = true;
  bool bFlows = true;
  std::vector<std::string> Gauges = {"USGS-1"};
};

void WriteAnswers(const std::string& folder, const FAnswers& a) {
  if (a.bPredictions) {
    FJson rows = FJson::array();
    // Every six minutes from 09:00 to 12:00 gives 31 rows. The span begins an hour before the
    // runs, which start at 10:00, and ends an hour after they do.
    for (int m = 0; m <= 180; m += 6) {
      rows.push_back({{"t", qvk::FDateTime(2025, 1, 10, 9 + m / 60, m % 60).Format("%Y-%m-%d %H:%M")},
                      {"v", "2.000"}});
    }
    EXPECT_TRUE(qvk::WriteTextFile(
        folder + "/api/prod/datagetter/product=predictions&station=9414290.json",
        FJson{{"predictions", rows}}.dump()));
  }
  for (const std::string& gauge : a.Gauges) {
    if (!a.bFlows) {
      break;
    }
    FJson features = FJson::array();
    // Readings every 15 minutes over the same three hours. The value is in cubic feet a second:
    // 353.1 * 0.0283168 is about 10 cubic metres a second, the flow the tests reckon with.
    for (int m = 0; m <= 180; m += 15) {
      const std::string time =
          qvk::FDateTime(2025, 1, 10, 9 + m / 60, m % 60).Format("%Y-%m-%dT%H:%M:00+00:00");
      features.push_back({{"type", "Feature"},
                          {"properties",
                           {{"monitoring_location_id", gauge},
                            {"time", time},
                            {"value", "353.1"},
                            {"unit_of_measure", "ft^3/s"}}}});
    }
    const FJson answer = {{"type", "FeatureCollection"},
                          {"features", features},
                          {"numberReturned", features.size()}};
    EXPECT_TRUE(qvk::WriteTextFile(
        folder + "/ogcapi/v1/collections/continuous/items/monitoring_location_id=" + gauge +
            ".json",
        answer.dump()));
    // The latest flows answer has one file for all gauges, so each pass overwrites it and the last
    // gauge in the list remains. It holds that gauge's final reading, of 12:00.
    FJson latest = answer;
    latest["features"] = FJson::array({features.back()});
    latest["numberReturned"] = 1;
    EXPECT_TRUE(qvk::WriteTextFile(
        folder + "/ogcapi/v1/collections/latest-continuous/items/default.json", latest.dump()));
  }
}

// An hourly weather station `east` metres east of the map origin and its amounts (mm) of the
// hours ending 16:00 UTC on 9 January 2025 to 15:00 UTC the next day: one rain day.
struct FRainStation {
  std::string Name;
  double East = 0.0;
  std::vector<std::pair<int, float>> Wet; // hours (UTC on 10 January) ending then, and their mm
};

void WriteRainAnswers(const std::string& folder, double originX, double originY,
                      const std::vector<FRainStation>& stations) {
  FJson results = FJson::array();
  FJson rows = FJson::array();
  for (size_t i = 0; i < stations.size(); ++i) {
    const FRainStation& station = stations[i];
    double lat = 0.0, lon = 0.0;
    Utm10ToLatLon(originX + station.East, originY, lat, lon);
    const std::string id = qvk::Printf("USW0000000%zu", i);
    results.push_back({{"stations", {{{"id", id}, {"name", station.Name}}}},
                       {"boundingPoints", {{{"coordinates", {lon, lat}}}}}});
    // The hours are counted from midnight on the 9th, so 39 is 15:00 on the 10th. An entry in Wet
    // is counted from midnight on the 10th, hence the 24 added below: hour 11 is written at h =
    // 35. An hour outside -8 to 15 would be dropped without a word.
    for (int h = 16; h <= 39; ++h) {
      const qvk::FDateTime end =
          qvk::FDateTime(2025, 1, 9) + h * 3600 * qvk::FDateTime::TicksPerSecond;
      float mm = 0.0f;
      for (const auto& [hour, amount] : station.Wet) {
        mm = (h == hour + 24) ? amount : mm;
      }
      // Reports stand in local standard time.
      const qvk::FDateTime local = end + (-8 * 3600 * qvk::FDateTime::TicksPerSecond);
      rows.push_back({{"STATION", "7249" + id},
                      {"DATE", local.Format("%Y-%m-%dT%H:%M:00")},
                      {"REPORT_TYPE", "FM-15"},
                      {"HourlyPrecipitation", qvk::Printf("%.1f", mm)},
                      {"NAME", station.Name},
                      {"LATITUDE", qvk::Printf("%.5f", lat)},
                      {"LONGITUDE", qvk::Printf("%.5f", lon)}});
    }
  }
  const std::string search = folder + "/access/services/search/v1/data/";
  EXPECT_TRUE(qvk::WriteTextFile(search + "dataset=local-climatological-data.json",
                                 FJson{{"results", results}}.dump()));
  // An empty but valid answer. The search for daily stations succeeds and finds none, so the
  // hourly stations are the sole source of rain totals.
  EXPECT_TRUE(qvk::WriteTextFile(search + "dataset=daily-summaries.json",
                                 FJson{{"results", FJson::array()}}.dump()));
  EXPECT_TRUE(qvk::WriteTextFile(
      folder + "/access/services/data/v1/dataset=local-climatological-data.json", rows.dump()));
}

class FetchedRunJobTest : public ::testing::Test {
protected:
  void SetUp() override {
    UseSavedFolder("Saved");
    qvk::Paths::SetMapsDirOverride(Temp / "Maps");
    qvk::GameThread::SetCurrentAsGameThread();
    Transport = std::make_shared<qvk::FCurlHttpTransport>();
    qvk::Http::SetTransport(Transport);
  }
  // The transport, the service address, the command line and the folders are set for the whole
  // process. They are put back here so that a later test doesn't reach for this server or this
  // temporary folder.
  void TearDown() override {
    SetServiceBaseOverride("");
    qvk::Http::SetTransport(nullptr);
    qvk::CommandLine::SetFromArgs({});
    qvk::Paths::SetSavedDir("");
    qvk::Paths::SetMapsDirOverride("");
  }

  // The bay with a creek gauge on its inland compartment and its edge tied to a tide station.
  void MakeSite() {
    Fixture = BuildBay(Temp / "bay");
    // All compartments but the edge start at -9999, far below their bottoms, which leaves them
    // dry. Water found later in the inland compartment must then have arrived during the run.
    Fixture.Site.NodeEta0.assign(static_cast<size_t>(Fixture.Site.NumNodes), -9999.0f);
    Fixture.Site.NodeEta0[static_cast<size_t>(Fixture.Nodes.at("edge"))] = 0.0f;
    Inland = Fixture.Nodes.at("inland");
    const FQVKVec2f at = Fixture.Site.NodeXY[static_cast<size_t>(Inland)];
    const FJson gauges = {
        {"gauges",
         {{{"id", "USGS-1"},
           {"name", "Test Creek"},
           {"node", Inland},
           {"x", Fixture.Site.OriginX + at.X},
           {"y", Fixture.Site.OriginY + at.Y}}}},
        {"tide_stations", {{{"boundary", "bay_edge"}, {"station", "9414290"}}}}};
    // The gauge and station ids in this file have to agree with those WriteAnswers uses, or the
    // server has no answer for them. The file must be added before the site is written.
    Fixture.ExtraFiles["gauges.json"] = gauges.dump();
    std::string error;
    ASSERT_TRUE(WriteFixtureSite(Fixture, error)) << error;
  }

  // A fresh saved folder: no answer cached by an earlier job.
  void UseSavedFolder(const std::string& name) {
    Saved = Temp / name;
    qvk::Paths::SetSavedDir(Saved);
    ASSERT_TRUE(qvk::MakeDirectories(Saved + "/QVK/Scenarios"));
  }
  // The scenario is taken by value, so adding the name leaves the caller's object alone. The name
  // and the file name are both "Scenario", the one RunJob puts into the job.
  void WriteScenario(FJson scenario) {
    scenario["name"] = "Scenario";
    ASSERT_TRUE(qvk::WriteTextFile(Saved + "/QVK/Scenarios/Scenario.json", scenario.dump()));
  }

  // Runs the job as the program does, every service at the fixture server, "now" fixed.
  FJson RunJob(const FAnswers& answers, qvk::FDateTime now) {
    // The order matters: the answers are on disk before the server starts, and the services point
    // at the server before the actor is spawned. The checks are EXPECT and not ASSERT because the
    // function returns a value, so a failed step still lets the later ones run and report.
    const std::string folder = Temp / "answers";
    WriteAnswers(folder, answers);
    FFixtureServer server;
    std::string reason;
    EXPECT_TRUE(server.Start(folder, &reason)) << reason;
    SetServiceBaseOverride(server.BaseUrl());
    const std::string job = Temp / "job.json";
    EXPECT_TRUE(qvk::WriteTextFile(job, FJson{{"scenario", "Scenario"}}.dump()));
    qvk::CommandLine::SetFromArgs({"QVKSite=" + SiteFolder(), "QVKJob=" + job});
    {
      // The world lives in its own scope. It is gone before the result is read, and before the
      // server, declared outside, shuts down. The status label has to be copied out inside the
      // scope because the actor goes with the world.
      qvk::UWorld world;
      const auto actor = world.SpawnActor<AQVKSiteActor>("SiteActor");
      auto pages = std::make_shared<FQVKHeadlessPageHost>();
      pages->bHasViewport = false;
      actor->Services.Pages = pages;
      actor->Services.Fetches = std::make_shared<FQVKWebFetchService>();
      // A fixed clock makes the run's place in time repeatable: the same answers count as a past
      // date when "now" is the 12th and as Right Now at 10:00 on the 10th.
      actor->Services.UtcNow = [now] { return now; };
      // The job waits for its answers in its frames, so these are enough even on a loaded machine.
      actor->RunJobHeadless(200'000);
      Label = actor->StatusLabel;
    }
    std::string text;
    FJson result;
    EXPECT_TRUE(qvk::ReadTextFile(Temp / "job.result.json", text) && qvk::ParseJson(text, result));
    return result;
  }

  // The recorded levels of the run folder's last frame.
  std::vector<float> LastLevels(const FJson& result) const {
    // The site is read again from its folder, because the frames are read against the bottoms of
    // its compartments. This also works for the default site, which has no fixture behind it.
    FQVKSiteNetwork site;
    std::string error;
    EXPECT_TRUE(ReadSiteFolder(site, SiteFolder(), error)) << error;
    FQVKHistory history;
    std::vector<float> levels;
    const std::string run = result.value("run_folder", "");
    EXPECT_TRUE(history.ReadFramesCsv(run, CompartmentBottoms(site))) << run;
    EXPECT_GT(history.NumFrames(), 0);
    EXPECT_TRUE(history.ReadFrame(history.NumFrames() - 1, levels));
    return levels;
  }

  std::string SiteFolder() const { return DefaultSite.empty() ? Fixture.Folder : DefaultSite; }

  FScopedFolder Temp{"fetched_run_job"};
  std::string DefaultSite; // the program's own site instead of the fixture
  std::string Saved;
  std::shared_ptr<qvk::FCurlHttpTransport> Transport;
  FFixtureSite Fixture;
  int32_t Inland = -1;
  std::string Label;
};

TEST_F(FetchedRunJobTest, APastDateRunsOnTheFetchedTideAndTheMeasuredFlow) {
  MakeSite();
  WriteScenario({{"base", "DateTime"},
                 {"startLocal", "2025.01.10-02.00.00"}, // 10:00 UTC
                 {"durationHours", 1},
                 {"bMeasuredInflow", true},
                 {"bRainRecords", false},
                 {"bReservoirsAtStorage", false}});
  // The empty braces mean that every source answers. With "now" two days after the start, the run
  // is a past one and takes measured records.
  const FJson result = RunJob({}, qvk::FDateTime(2025, 1, 12));
  ASSERT_EQ(result.value("status", ""), "done") << result.dump();
  EXPECT_THAT(Label, HasSubstr("measured flow fed in at 1 gauges"));
  const std::vector<float> levels = LastLevels(result);
  ASSERT_EQ(levels.size(), static_cast<size_t>(Fixture.Site.NumNodes));
  // The site's tide stays below 1.5 m; the station holds 2 m.
  EXPECT_NEAR(levels[static_cast<size_t>(Fixture.Nodes.at("edge"))], 2.0f, 0.05f);
  // Ten cubic metres a second for an hour fill the dry inland compartment.
  EXPECT_GT(levels[static_cast<size_t>(Inland)], Fixture.Site.NodeLev[static_cast<size_t>(
                                                     Inland * Fixture.Site.NumLevels)] + 0.01f);
}

TEST_F(FetchedRunJobTest, APastDateRainsAsTheStationsRecordedIt) {
  MakeSite();
  // The wettest station stands on the inland compartment; the other two 10 km either side, one
  // wet in the run's first hour, one in its second (and before the run).
  const FQVKVec2f inland = Fixture.Site.NodeXY[static_cast<size_t>(Inland)];
  // The coordinates of the inland compartment are passed as the origin, so the stations' distances
  // count from there. The totals are 24, 6 and 6 mm, with the 3 mm that fell in the west before
  // the run included, and their mean is the 12 mm expected in the label.
  WriteRainAnswers(Temp / "answers", Fixture.Site.OriginX + inland.X,
                   Fixture.Site.OriginY + inland.Y,
                   {{"WET HILL, CA US", 0.0, {{11, 12.0f}, {12, 12.0f}}},
                    {"EAST, CA US", 10000.0, {{11, 6.0f}}},
                    {"WEST, CA US", -10000.0, {{9, 3.0f}, {12, 3.0f}}}});
  WriteScenario({{"base", "DateTime"},
                 {"startLocal", "2025.01.10-02.00.00"}, // 10:00 UTC
                 {"durationHours", 1},
                 {"warmupHours", 0},
                 {"bMeasuredInflow", false},
                 {"bRainRecords", true},
                 {"bReservoirsAtStorage", false}});
  const FJson result = RunJob({}, qvk::FDateTime(2025, 1, 12));
  ASSERT_EQ(result.value("status", ""), "done") << result.dump();
  EXPECT_THAT(Label, HasSubstr("rain from 3 gauges (3 hourly), map average 12 mm, most 24 mm at "
                               "WET HILL"));

  std::vector<uint8_t> bytes;
  const std::string run = result.value("run_folder", "");
  // The forcing is checked in the saved state, since the label shows no more than totals.
  ASSERT_TRUE(qvk::ReadBinaryFile(run + "/state.bin", bytes)) << run;
  FQVKRunState state;
  std::string reason;
  ASSERT_TRUE(ReadRunStateBytes(bytes, "state.bin", state, &reason)) << reason;
  const auto timing =
      std::find(state.ForceNames.begin(), state.ForceNames.end(), "rain timing WET HILL, CA US");
  ASSERT_NE(timing, state.ForceNames.end());
  const int32_t wetColumn = static_cast<int32_t>(timing - state.ForceNames.begin());
  // The three timing columns stand last and in station order: the wet one, then east, then west.
  // That is why wetColumn + 2 is the west, which has no rain in the hour that ends at 11:00.
  EXPECT_EQ(state.NumForce, wetColumn + 3);
  const auto at = [&](int32_t row, int32_t col) {
    return state.Forcing[static_cast<size_t>(row * state.NumForce + col)];
  };
  // The map average: the stations' mean hour, 6 mm in the first and 5 mm in the second.
  constexpr float mmPerHour = 1.0f / 3.6e6f;
  // Rows are 600 s apart, so row 0 lies in the hour ending at 11:00 and row 6 in the next one. The
  // stations' amounts give (12 + 6 + 0) / 3 = 6 mm and (12 + 0 + 3) / 3 = 5 mm.
  EXPECT_NEAR(at(0, 0), 6.0f * mmPerHour, 1e-9f);
  EXPECT_NEAR(at(6, 0), 5.0f * mmPerHour, 1e-9f);
  // Half of the wet station's storm falls in each hour of the run.
  EXPECT_NEAR(at(0, wetColumn), 0.5f / 3600.0f, 1e-7f);
  EXPECT_NEAR(at(6, wetColumn), 0.5f / 3600.0f, 1e-7f);
  EXPECT_NEAR(at(0, wetColumn + 2), 0.0f, 1e-9f);
  // The inland compartment gets nearly all of the station it stands on, timed by it.
  ASSERT_EQ(state.NodeRain.size(), static_cast<size_t>(Fixture.Site.NumNodes));
  const FQVKVec4f rain = state.NodeRain[static_cast<size_t>(Inland)];
  // The compartment's total is in metres. The station on the spot has 0.024, and the two others,
  // 10 km away with 0.006 each, pull the result slightly below it. The lower bound allows them
  // less than 3 percent of the weight together.
  EXPECT_GT(rain.X, 0.0235f);
  EXPECT_LT(rain.X, 0.024f);
  EXPECT_EQ(static_cast<int32_t>(rain.Z), wetColumn);
}

TEST_F(FetchedRunJobTest, RightNowRunsOnTheFetchedTideAndTheLiveGauge) {
  MakeSite();
  WriteScenario({{"base", "RightNow"},
                 {"durationHours", 1},
                 {"warmupHours", 0},
                 {"bForecastRain", false}});
  // "Now" falls inside the span of the answers, so predictions exist for the whole hour ahead.
  // Forecast rain is switched off because no forecast answer is written, and with it on the run
  // would lack a source.
  const FJson result = RunJob({}, qvk::FDateTime(2025, 1, 10, 10, 0));
  ASSERT_EQ(result.value("status", ""), "done") << result.dump();
  EXPECT_THAT(Label, HasSubstr("1 live gauges"));
  const std::vector<float> levels = LastLevels(result);
  ASSERT_EQ(levels.size(), static_cast<size_t>(Fixture.Site.NumNodes));
  EXPECT_NEAR(levels[static_cast<size_t>(Fixture.Nodes.at("edge"))], 2.0f, 0.05f);
  EXPECT_GT(levels[static_cast<size_t>(Inland)], Fixture.Site.NodeLev[static_cast<size_t>(
                                                     Inland * Fixture.Site.NumLevels)] + 0.01f);
}

TEST_F(FetchedRunJobTest, ThePastDateRunsOnTheDefaultSite) {
  // MakeSite isn't called: with DefaultSite set, SiteFolder gives this folder to both the command
  // line and the reader. The answers must then use gauge ids that this site knows.
  DefaultSite = std::string(QVK_SOURCE_DIR) + "/Data/DefaultBay";
  WriteScenario({{"base", "DateTime"},
                 {"startLocal", "2025.01.10-02.00.00"},
                 {"durationHours", 1},
                 {"bMeasuredInflow", true},
                 {"bRainRecords", false},
                 {"bReservoirsAtStorage", false}});
  FAnswers answers;
  answers.Gauges = {"USGS-11169025", "USGS-11172175"};
  const FJson result = RunJob(answers, qvk::FDateTime(2025, 1, 12));
  ASSERT_EQ(result.value("status", ""), "done") << result.dump();
  EXPECT_THAT(Label, HasSubstr("measured flow fed in at 2 gauges"));
  // "site tide" is part of the note written when the station's levels can't be used, so its
  // absence shows that the fetched tide reached the open edge.
  EXPECT_THAT(Label, ::testing::Not(HasSubstr("site tide")));
}

TEST_F(FetchedRunJobTest, RightNowRunsOnTheDefaultSite) {
  DefaultSite = std::string(QVK_SOURCE_DIR) + "/Data/DefaultBay";
  WriteScenario({{"base", "RightNow"},
                 {"durationHours", 1},
                 {"warmupHours", 0},
                 {"bForecastRain", false}});
  FAnswers answers;
  answers.Gauges = {"USGS-11169025"}; // the latest flows answer holds one gauge
  const FJson result = RunJob(answers, qvk::FDateTime(2025, 1, 10, 10, 0));
  ASSERT_EQ(result.value("status", ""), "done") << result.dump();
  EXPECT_THAT(Label, HasSubstr("1 live gauges"));
  EXPECT_THAT(Label, ::testing::Not(HasSubstr("site tide")));
}

TEST_F(FetchedRunJobTest, AMissingSourceFailsTheJobAtOnceNamingItsKeys) {
  struct FCase {
    const char* Name;
    const char* Base;
    FAnswers Answers;
    std::vector<const char*> Says;
  };
  // The keys are made of the source, the id, the start in UTC and the length. 02:00 local time on
  // the 10th is 10:00 UTC, hence 202501101000, and the run is one hour long, hence 1h. The Right
  // Now case gives just the start of its key.
  const std::vector<FCase> cases = {
      {"no tide prediction", "DateTime", {false, true},
       {"NOAA tides didn't download", "pred_9414290_202501101000_1h"}},
      {"no flow records", "DateTime", {true, false},
       {"USGS creek flow records didn't download", "hist_USGS-1_202501101000_1h"}},
      {"neither", "DateTime", {false, false},
       {"NOAA tides and USGS creek flow records didn't download"}},
      {"Right Now without latest flows", "RightNow", {true, false},
       {"USGS creek flows didn't download", "gauges_"}},
  };
  for (const FCase& c : cases) {
    MakeSite();
    // A fresh folder for each case, so that an answer cached by an earlier one can't stand in for
    // the source that is missing now. The answers are deleted next for the same reason:
    // WriteAnswers adds files but doesn't remove those of the case before.
    UseSavedFolder(std::string("Saved ") + c.Name);
    qvk::DeleteDirectoryTree(Temp / "answers");
    WriteScenario({{"base", c.Base},
                   {"startLocal", "2025.01.10-02.00.00"},
                   {"durationHours", 1},
                   {"warmupHours", 0},
                   {"bForecastRain", false},
                   {"bReservoirsAtStorage", false}});
    const bool bRightNow = std::string(c.Base) == "RightNow";
    const FJson result = RunJob(c.Answers, bRightNow ? qvk::FDateTime(2025, 1, 10, 10, 0)
                                                     : qvk::FDateTime(2025, 1, 12));
    EXPECT_EQ(result.value("status", ""), "failed") << c.Name;
    for (const char* part : c.Says) {
      EXPECT_THAT(result.value("message", ""), HasSubstr(part)) << c.Name;
    }
    // A job that merely waited until it was stopped would fail as well. Ruling out this word shows
    // that the missing source itself ended the job.
    EXPECT_THAT(result.value("message", ""), ::testing::Not(HasSubstr("watchdog"))) << c.Name;
  }
}

} // namespace
