// Rain records, forecast rain, soil wetness and the token tests over the libcurl client against
// the local fixture server's recorded answers, every service pointed at it by the one switch.

#include "Web/QVKAccounts.h"
#include "Web/QVKRightNowFetch.h"
#include "Web/QVKServiceAddresses.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Http/QVKCurlHttp.h"
#include "Platform/Tasks/QVKTasks.h"

#include "Core/QVKTestFolder.h"
#include "Fixtures/QVKFixtureServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using qvk::FDateTime;
using ::testing::Contains;
using ::testing::HasSubstr;

// Runs the rain, forecast, soil and token code over real HTTP against recorded answers. The
// fixture starts a server, points every service address at it and gives the accounts and jobs one
// shared client; a test then sets the wanted parts of a job, calls Run, and checks the job's
// results, its log and the server's request log. Token tests go through RunTokenTest instead. Both
// helpers tick the client until a callback comes or 20 seconds pass. These two tokens are made-up
// values that the tests search for in headers, log lines and cached files.
const char* const EarthdataToken = "fixture-earthdata-token-91c2";
const char* const CopernicusToken = "fixture-cds-token-5e7d";

// Holds what all the tests need. The service override, the saved folder and the accounts' store
// and transport are global, so SetUp and TearDown must stay a matching pair or one test's settings
// reach the next.
class OverTheNetwork : public ::testing::Test {
protected:
  void SetUp() override {
    qvk::GameThread::SetCurrentAsGameThread();
    std::string reason;
    ASSERT_TRUE(Server.Start("", &reason)) << reason;
    SetServiceBaseOverride(Server.BaseUrl());
    // Must come before the token store is chosen: the token file's path lies below the saved
    // folder, and would otherwise point outside the test's own folder.
    qvk::Paths::SetSavedDir(Folder.Path("Saved"));
    FQVKAccounts::UseStore(ChooseTokenStore(false, QVKTokenFilePath()));
    FQVKAccounts::UseTransport(Client);
  }
  void TearDown() override {
    FQVKAccounts::UseStore(nullptr);
    FQVKAccounts::UseTransport(nullptr);
    qvk::Paths::SetSavedDir("");
    SetServiceBaseOverride("");
  }

  // The job's clock stands still at `now`, so what counts as past or future doesn't depend on the
  // day the test runs. Jobs made in one test share a cache folder.
  std::shared_ptr<FQVKRightNowFetch> MakeJob(FDateTime now) {
    auto job = std::make_shared<FQVKRightNowFetch>();
    job->Transport = Client;
    job->Clock = [now] { return now; };
    job->CacheFolder = Folder.Path("Saved/QVK");
    job->Handlers = QVKBuiltInFetchHandlers();
    return job;
  }

  // Starts the job and ticks the client until it completes (at most 20 s).
  void Run(FQVKRightNowFetch& job, FDateTime start, float hours) {
    bool bDone = false;
    job.Start(
        start, hours, false, false, [&bDone] { bDone = true; }, false);
    const double until = qvk::PlatformSeconds() + 20.0;
    while (!bDone && qvk::PlatformSeconds() < until) {
      Client->Tick(20);
    }
    // A failed ASSERT leaves only this helper; the calling test goes on with whatever the job has
    // by then.
    ASSERT_TRUE(bDone);
  }

  struct FTestResult {
    bool bOk = false;
    std::string Text;
  };
  // Takes one of the accounts' static test functions. The optional stays empty until the callback
  // has come, which tells "no answer yet" from an answer that failed.
  FTestResult RunTokenTest(void (*test)(FQVKAccounts::FTestDone)) {
    std::optional<FTestResult> result;
    test([&result](bool bOk, const std::string& text) { result = FTestResult{bOk, text}; });
    const double until = qvk::PlatformSeconds() + 20.0;
    while (!result && qvk::PlatformSeconds() < until) {
      Client->Tick(20);
      // Run has no such step: here work queued for the game thread must be run as well as the
      // client ticked.
      qvk::GameThread::RunPending();
    }
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
    // Without an answer the caller gets a failed result with empty text.
    EXPECT_TRUE(result.has_value());
    return result.value_or(FTestResult());
  }

  // The pointer leads into the job's own list, so it holds only while that list is unchanged; null
  // means no such station.
  static const FQVKRainStation* Find(const FQVKRightNowFetch& job, const std::string& id) {
    for (const FQVKRainStation& s : job.RainSources) {
      if (s.Id == id) {
        return &s;
      }
    }
    return nullptr;
  }

  qvk::test::FTestFolder Folder;
  qvk::test::FFixtureServer Server;
  // Shared by the accounts and every job of the test, so ticking this one client moves all their
  // requests.
  std::shared_ptr<qvk::FCurlHttpTransport> Client = std::make_shared<qvk::FCurlHttpTransport>();
};

TEST_F(OverTheNetwork, RainRecordsOfEveryKindOfGauge) {
  auto job = MakeJob(FDateTime(2025, 1, 20, 12));
  job->bWantRainRecords = true;
  job->MinLat = 37.3;
  job->MaxLat = 37.9;
  job->MinLon = -122.6;
  job->MaxLon = -121.7;
  job->CdecRainGauges = {{"MDB", "Mount Diablo", 37.8817, -121.9142, 2, "H"}};
  job->ScvwdRainGauges = {{"6158", "Alamitos", 37.35, -121.95, true}};
  // 07:00 PST on 20 February 2017 for 23 hours: one rain day.
  Run(*job, FDateTime(2017, 2, 20, 15), 23.0f);

  // The 23 hours end at 14:00 UTC on the 21st, and the rain window runs on to 15:00 to complete
  // the rain day.
  EXPECT_EQ(job->RainStart, FDateTime(2017, 2, 20, 15));
  EXPECT_EQ(job->RainEnd, FDateTime(2017, 2, 21, 15));
  EXPECT_EQ(job->RainDays, 1);
  struct FExpect {
    const char* Id;
    const char* Name;
    bool bHourly;
    size_t Samples;
    float Total;
  };
  // Totals are in millimetres. The last two gauges report inches: 24 hours of 0.05 inch make 1.2
  // inches or 30.48 mm, and 24 hours of 0.02 inch make 12.19 mm.
  const std::vector<FExpect> expected = {
      {"72494023293", "SAN JOSE, CA US", true, 24, 23.0f},
      {"72494023234", "SAN FRANCISCO INTERNATIONAL AIRPORT, CA US", true, 12, 24.0f},
      {"USC00047821", "SAN JOSE, CA US", false, 1, 31.2f},
      {"USC00046646", "PALO ALTO, CA US", false, 1, 40.6f},
      {"CDEC-MDB", "CDEC Mount Diablo", true, 24, 24 * 0.05f * 25.4f},
      {"SCVWD-6158", "SCVWD Alamitos", true, 24, 24 * 0.02f * 25.4f},
  };
  EXPECT_EQ(job->RainSources.size(), expected.size());
  // Looked up by id, so the order in which the answers arrived doesn't matter; the size check
  // before it catches stations too many.
  for (const FExpect& e : expected) {
    const FQVKRainStation* s = Find(*job, e.Id);
    ASSERT_NE(s, nullptr) << e.Id;
    EXPECT_EQ(s->Name, e.Name) << e.Id;
    EXPECT_EQ(s->bHourly, e.bHourly) << e.Id;
    // The expected kind picks the series to count, so a station that filled the wrong one shows up
    // here as well.
    EXPECT_EQ((e.bHourly ? s->Hourly : s->Daily).Times.size(), e.Samples) << e.Id;
    EXPECT_NEAR(s->Total, e.Total, 0.01f) << e.Id;
  }
  // Counted over every hourly station of the job when the hourly data come, gauges included.
  EXPECT_THAT(job->Log, Contains(HasSubstr(" hourly weather stations")));
  EXPECT_THAT(job->Log, Contains("rain records: 2 daily rain gauges"));
  EXPECT_THAT(job->Log, Contains("rain records: 1 CDEC rain gauges"));
  EXPECT_THAT(job->Log, Contains(HasSubstr("rain records: 1 SCVWD rain gauges asked")));
  // The district answer was cached as the rows of its range only.
  std::string kept;
  // The cache name carries the gauge, the window's start (2017-02-20 15:00 UTC) and its length in
  // hours.
  ASSERT_TRUE(qvk::ReadTextFile(job->CachePath("rain_scvwd_6158_201702201500_23h"), kept));
  // A search from the end limited to position 0 is a "starts with" test. The first row kept is
  // from 07:00 on the 19th, one day before the rain window, and the header line is gone.
  EXPECT_EQ(kept.rfind("6158,2017-02-19 07:00:00,", 0), 0u);
  EXPECT_EQ(kept.find("Sensor,DateTime"), std::string::npos);
}

TEST_F(OverTheNetwork, ForecastRainFromTheGridCellsOfTheBox) {
  auto job = MakeJob(FDateTime(2025, 1, 20, 12));
  job->bWantForecast = true;
  job->MinLat = 37.5;
  job->MaxLat = 37.7;
  job->MinLon = -122.2;
  job->MaxLon = -121.5;
  // The window starts at the job's own "now", so all of it lies ahead and is a matter for the
  // forecast.
  Run(*job, FDateTime(2025, 1, 20, 12), 24.0f);

  ASSERT_EQ(job->RainSources.size(), 2u);
  const FQVKRainStation* west = Find(*job, "NWS MTR 97,96");
  const FQVKRainStation* east = Find(*job, "NWS MTR 105,95");
  ASSERT_NE(west, nullptr);
  ASSERT_NE(east, nullptr);
  EXPECT_EQ(west->Name, "forecast NWS MTR 97,96");
  EXPECT_NEAR(west->Lat, 37.59, 1e-9);
  EXPECT_NEAR(west->Lon, -122.085, 1e-9);
  // All 30 forecast hours are kept in the series, though the window is 24 hours long; only the
  // total is limited to the window.
  EXPECT_EQ(west->Hourly.Times.size(), 30u);
  EXPECT_NEAR(west->Hourly.Values[0], 1.27f, 1e-4);
  EXPECT_NEAR(west->Total, 10.16f, 1e-3); // the last six hours lie after the window
  EXPECT_NEAR(east->Total, 12.7f, 1e-3);
  // The third point's link leads to another host: never asked.
  EXPECT_THAT(job->Log, Contains(HasSubstr("forecast point 37.5900,-121.6250")));
  // The server's own log shows which grid cells were asked for, whatever the job says of itself.
  std::vector<std::string> paths;
  for (const auto& r : Server.Requests()) {
    paths.push_back(r.Path);
  }
  EXPECT_THAT(paths, Contains("/gridpoints/MTR/97,96"));
  EXPECT_THAT(paths, Contains("/gridpoints/MTR/105,95"));
  EXPECT_THAT(paths, ::testing::Not(Contains("/gridpoints/MTR/113,94")));
}

TEST_F(OverTheNetwork, SoilWetnessWithTheTokenOnlyOnTheDataRequests) {
  ASSERT_TRUE(FQVKAccounts::SetEarthdataToken(EarthdataToken));
  auto job = MakeJob(FDateTime(2025, 1, 20, 12));
  job->bWantSoil = true;
  Run(*job, FDateTime(2017, 2, 19, 14, 37), 1.0f);

  EXPECT_EQ(job->SoilNote, "soil wetness: NASA NLDAS-2 Noah, 264 land cells");
  // 288 cells less the 264 on land leave 24 without a value, which hold -1 as cell 0 does.
  ASSERT_EQ(job->SoilGrid.size(), 288u);
  EXPECT_FLOAT_EQ(job->SoilGrid[0], -1.0f); // ocean
  EXPECT_FLOAT_EQ(job->SoilGrid[3], 83.0f);
  // Rows are 18 cells wide, so column 17 of row 15 is index 287, the last cell of the grid.
  EXPECT_FLOAT_EQ(job->SoilGrid[17 + 15 * 18], 127.0f);
  int carried = 0;
  for (const auto& r : Server.Requests()) {
    const bool bData = r.Path.rfind("/collections/", 0) == 0;
    // Compares both ways: a data request without the token fails, and so does any other request
    // with it.
    EXPECT_EQ(r.HasHeader("authorization"), bData) << r.Path;
    if (bData) {
      // EXPECT_TRUE on a comparison reports just true or false, so a failure doesn't print the
      // header's value as EXPECT_EQ would.
      EXPECT_TRUE(r.Headers.at("authorization") == std::string("Bearer ") + EarthdataToken);
      ++carried;
    }
  }
  EXPECT_EQ(carried, 2);
  // The token must not get into the job's log lines or, in the loop after this one, into the files
  // it caches.
  for (const std::string& line : job->Log) {
    EXPECT_EQ(line.find(EarthdataToken), std::string::npos);
  }
  for (const std::string& name : qvk::ListFiles(job->CacheFolder)) {
    std::string text;
    qvk::ReadTextFile(qvk::JoinPath(job->CacheFolder, name), text);
    EXPECT_EQ(text.find(EarthdataToken), std::string::npos) << name;
  }
}

TEST_F(OverTheNetwork, TokenTestsAnswerFromTheirServices) {
  ASSERT_TRUE(FQVKAccounts::SetEarthdataToken(EarthdataToken));
  ASSERT_TRUE(FQVKAccounts::SetCopernicusToken(CopernicusToken));
  // Saved in the private file of the user settings folder, created only the user's.
  struct stat st {};
  ASSERT_EQ(::stat(QVKTokenFilePath().c_str(), &st), 0);
  // The mask drops the file-type bits; 0600 means that the owner may read and write and nobody
  // else may do either.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_THAT(QVKTokenFilePath(), HasSubstr(Folder.Path("Saved")));

  const FTestResult earthdata = RunTokenTest(&FQVKAccounts::TestEarthdata);
  EXPECT_TRUE(earthdata.bOk);
  EXPECT_EQ(earthdata.Text,
            "Works: NASA Earthdata answered with the NLDAS soil-moisture file description.");
  const FTestResult cds = RunTokenTest(&FQVKAccounts::TestCopernicus);
  EXPECT_TRUE(cds.bOk);
  const auto log = Server.Requests();
  // Exactly one request per token test, in the order they were run; saving the tokens sent none.
  // ASSERT, because the lines below index both entries.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0].Headers.at("authorization") == std::string("Bearer ") + EarthdataToken);
  EXPECT_EQ(log[0].Headers.at("user-agent"), "Quorvan/1.0 (Unreal Engine)");
  EXPECT_EQ(log[1].Path, "/api/retrieve/v1/jobs");
  EXPECT_EQ(log[1].Query, "limit=1");
  EXPECT_TRUE(log[1].Headers.at("private-token") == CopernicusToken);
  // The two services take their tokens in different headers, and this one must not get the bearer
  // form too.
  EXPECT_FALSE(log[1].HasHeader("authorization"));
}

TEST_F(OverTheNetwork, ARedirectToAnotherServerNeverCarriesTheToken) {
  ASSERT_TRUE(FQVKAccounts::SetEarthdataToken(EarthdataToken));
  ASSERT_TRUE(FQVKAccounts::SetCopernicusToken(CopernicusToken));
  const std::string ddsPath = "/collections/C2069246977-GES_DISC/granules/"
                              "NLDAS_NOAH0125_H.2.0%3ANLDAS_NOAH0125_H.A20170219.2000.020.nc.dds";
  struct FCase {
    const char* Name;
    bool bSameServer;
  };
  // The second case is the control: it shows that the token does follow a redirect within one
  // server, so the first can't pass merely because redirected requests lose every header.
  for (const FCase& c : {FCase{"OtherServer", false}, FCase{"SameServer", true}}) {
    // The first server only redirects; the recorded answers stand on the second, or on itself
    // under other names.
    qvk::test::FFixtureServer first;
    qvk::test::FFixtureServer second;
    std::string reason;
    ASSERT_TRUE(second.Start("", &reason)) << reason;
    const std::string answers = Folder.Path(std::string("Redirecting") + c.Name);
    ASSERT_TRUE(first.Start(answers, &reason)) << reason;
    // Both requested paths are appended to this, so each redirect keeps its path and changes only
    // the server or the /moved prefix.
    const std::string target = c.bSameServer ? first.BaseUrl() + "/moved" : second.BaseUrl();
    // A file named like the request plus ".redirect" holds the address the first server sends the
    // client on to.
    ASSERT_TRUE(qvk::WriteTextFile(answers + ddsPath + ".redirect", target + ddsPath));
    ASSERT_TRUE(qvk::WriteTextFile(answers + "/api/retrieve/v1/jobs.redirect",
                                   target + "/api/retrieve/v1/jobs"));
    std::string dds, jobs;
    ASSERT_TRUE(qvk::ReadTextFile(qvk::test::FFixtureServer::AnswersFolder() + ddsPath, dds));
    ASSERT_TRUE(qvk::WriteTextFile(answers + "/moved" + ddsPath, dds));
    ASSERT_TRUE(qvk::WriteTextFile(answers + "/moved/api/retrieve/v1/jobs", "{\"jobs\":[]}"));
    // Replaces the address set in SetUp, so both token tests start at the redirecting server.
    SetServiceBaseOverride(first.BaseUrl());

    const FTestResult earthdata = RunTokenTest(&FQVKAccounts::TestEarthdata);
    const FTestResult cds = RunTokenTest(&FQVKAccounts::TestCopernicus);
    EXPECT_TRUE(earthdata.bOk) << c.Name << ": " << earthdata.Text;
    EXPECT_TRUE(cds.bOk) << c.Name << ": " << cds.Text;
    const auto landed = (c.bSameServer ? first : second).Requests();
    std::vector<qvk::test::FLoggedRequest> hops;
    for (const auto& r : landed) {
      // On one server the log also holds the first requests, which rightly carry tokens, so only
      // those under /moved count as hops. The second server sees nothing but hops.
      if (!c.bSameServer || r.Path.rfind("/moved", 0) == 0) {
        hops.push_back(r);
      }
    }
    ASSERT_EQ(hops.size(), 2u) << c.Name;
    for (const auto& r : hops) {
      EXPECT_EQ(r.HasHeader("authorization") || r.HasHeader("private-token"), c.bSameServer)
          << c.Name << " " << r.Path;
      // Looks through the values of all headers, so a token passed on under some other name is
      // found too.
      for (const auto& [name, value] : r.Headers) {
        const bool bCarries = value.find(EarthdataToken) != std::string::npos ||
                              value.find(CopernicusToken) != std::string::npos;
        EXPECT_TRUE(!bCarries || c.bSameServer) << c.Name << " header " << name;
      }
    }
  }
}

} // namespace
