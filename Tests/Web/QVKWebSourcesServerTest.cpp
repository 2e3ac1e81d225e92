// The recorded answers of the tide, flow, stage, reservoir and Delta outflow services, in their
// real formats, served by the local fixture server to a fetch job with the built-in handlers.

#include "Web/QVKReservoirSource.h"
#include "Web/QVKRightNowFetch.h"
#include "Web/QVKServiceAddresses.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Http/QVKCurlHttp.h"
#include "Platform/Tasks/QVKTasks.h"

#include "Core/QVKTestFolder.h"
#include "Fixtures/QVKFixtureServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qvk::FDateTime;
using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::Pointwise;

constexpr float Cfs = 0.028316846f;
constexpr float Foot = 0.3048f;

std::vector<int64_t> Times(std::initializer_list<FDateTime> times) {
  std::vector<int64_t> out;
  for (const FDateTime t : times) {
    out.push_back(t.Ticks);
  }
  return out;
}

class WebSourcesOverTheNetwork : public ::testing::Test {
protected:
  void SetUp() override {
    qvk::GameThread::SetCurrentAsGameThread();
    std::string reason;
    ASSERT_TRUE(
        Server.Start(qvk::JoinPath(qvk::test::FFixtureServer::AnswersFolder(), "tides"), &reason))
        << reason;
    SetServiceBaseOverride(Server.BaseUrl());
  }
  void TearDown() override { SetServiceBaseOverride(""); }

  void Pump(const bool& bDone) {
    const double until = qvk::PlatformSeconds() + 20.0;
    while (!bDone && qvk::PlatformSeconds() < until) {
      Client->Tick(20);
    }
  }

  qvk::test::FFixtureServer Server;
  qvk::test::FTestFolder Folder;
  std::shared_ptr<qvk::FCurlHttpTransport> Client = std::make_shared<qvk::FCurlHttpTransport>();
};

TEST_F(WebSourcesOverTheNetwork, RecordedAnswersGiveLevelsFlowsStagesStorageAndOutflow) {
  auto job = MakeSharedRightNowFetch();
  job->Transport = Client;
  job->Clock = [] { return FDateTime(2025, 1, 10, 12, 0); };
  job->CacheFolder = Folder.Path("QVK");
  FQVKSiteGauge usgs;
  usgs.Id = "USGS-11169025";
  usgs.Name = "Guadalupe";
  FQVKSiteGauge cdec;
  cdec.Id = "CDEC-COY";
  cdec.Name = "Coyote";
  job->SiteGauges = {usgs, cdec};
  job->TideStationOfBoundary.Set("GoldenGate", "9414290");
  job->LevelGaugeIds = {"NOAA-9414750", "CDEC-ALV", "5011"};
  job->ReservoirIds = {"AND", "CYC"};
  bool bDone = false;
  job->Start(
      FDateTime(2025, 1, 9, 12, 0), 48.0f, true, true, [&] { bDone = true; }, true);
  Pump(bDone);
  ASSERT_TRUE(bDone);
  EXPECT_THAT(job->MissingKeys, ::testing::IsEmpty()) << ::testing::PrintToString(job->Log);

  // Tide: the observed level without its empty reading, and the predictions.
  const FQVKStationSeries* tide = job->Series.Find("9414290");
  ASSERT_NE(tide, nullptr);
  EXPECT_EQ(tide->Measured.Times,
            Times({FDateTime(2025, 1, 10, 10, 0), FDateTime(2025, 1, 10, 10, 6),
                   FDateTime(2025, 1, 10, 10, 18)}));
  EXPECT_THAT(tide->Measured.Values, Pointwise(FloatNear(1e-5f), {1.2f, 1.23f, 1.29f}));
  EXPECT_EQ(tide->Predicted.Times.size(), 5u);
  EXPECT_NEAR(job->TideLevelAt("GoldenGate", FDateTime(2025, 1, 10, 10, 3)), 1.215f, 1e-5f);

  // Water levels on MLLW, the state stage in metres, the district sensor in metres without its
  // "no value" reading and the reading before the window.
  const FQVKTimeSeries* mllw = job->LevelSeries.Find("NOAA-9414750");
  ASSERT_NE(mllw, nullptr);
  EXPECT_THAT(mllw->Values, Pointwise(FloatNear(1e-5f), {2.01f, 2.04f, 2.07f}));
  const FQVKTimeSeries* stage = job->LevelSeries.Find("CDEC-ALV");
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(stage->Times, Times({FDateTime(2025, 1, 10, 10, 0), FDateTime(2025, 1, 10, 10, 15)}));
  EXPECT_THAT(stage->Values, Pointwise(FloatNear(1e-5f), {10 * Foot, 11 * Foot}));
  const FQVKTimeSeries* sensor = job->LevelSeries.Find("5011");
  ASSERT_NE(sensor, nullptr);
  EXPECT_EQ(sensor->Times, Times({FDateTime(2025, 1, 10, 8, 0), FDateTime(2025, 1, 10, 8, 30)}));
  EXPECT_THAT(sensor->Values, Pointwise(FloatNear(1e-5f), {4 * Foot, 5 * Foot}));

  // Flows: the USGS series from both pages, the latest USGS flow, the state flows without the
  // "no value" record.
  const FQVKSiteGauge& g0 = job->SiteGauges[0];
  EXPECT_EQ(g0.Measured.Times, Times({FDateTime(2025, 1, 9, 11, 0), FDateTime(2025, 1, 9, 11, 15),
                                      FDateTime(2025, 1, 9, 11, 30)}));
  EXPECT_THAT(g0.Measured.Values, Pointwise(FloatNear(1e-4f), {100 * Cfs, 110 * Cfs, 120 * Cfs}));
  EXPECT_NEAR(g0.LatestFlow, 353.1f * Cfs, 1e-4f);
  EXPECT_EQ(g0.LatestTime, FDateTime(2025, 1, 10, 11, 45));
  const FQVKSiteGauge& g1 = job->SiteGauges[1];
  EXPECT_EQ(g1.Measured.Times,
            Times({FDateTime(2025, 1, 10, 9, 0), FDateTime(2025, 1, 10, 9, 30)}));
  EXPECT_THAT(g1.Measured.Values, Pointwise(FloatNear(1e-4f), {100 * Cfs, 200 * Cfs}));
  EXPECT_NEAR(g1.LatestFlow, 200 * Cfs, 1e-4f);

  // Storage: the daily reading of the day before, the monthly figures between their month ends.
  EXPECT_EQ(job->ReservoirValueAt("AND", FDateTime(2025, 1, 10, 6, 0)), 20500.0f);
  EXPECT_EQ(job->ReservoirValueAt("and", FDateTime(2025, 1, 9, 6, 0)), 20000.0f);
  EXPECT_NEAR(job->ReservoirValueAt("CYC", FDateTime(2025, 1, 16, 8, 0)), 10500.0f, 0.5f);

  // The Delta outflow at noon of each Pacific standard date, without the "no value" day.
  EXPECT_EQ(job->DeltaOutflow.Times,
            Times({FDateTime(2025, 1, 7, 20, 0), FDateTime(2025, 1, 9, 20, 0)}));
  EXPECT_THAT(job->DeltaOutflow.Values, ElementsAre(15000.0f, 28000.0f));
}

TEST_F(WebSourcesOverTheNetwork, TheReservoirBulletinComesOverTheWeb) {
  FQVKWebReservoirBulletinService service(Client);
  bool bDone = false;
  bool bAny = false;
  TQVKTextMap<float> storage;
  std::string asOf;
  service.Request([&](bool any, const TQVKTextMap<float>& s, const std::string& text) {
    bAny = any;
    storage = s;
    asOf = text;
    bDone = true;
  });
  Pump(bDone);
  ASSERT_TRUE(bDone);
  EXPECT_TRUE(bAny);
  EXPECT_EQ(asOf, "MIDNIGHT JAN 31 2025");
  ASSERT_NE(storage.Find("Shasta"), nullptr);
  EXPECT_FLOAT_EQ(*storage.Find("Shasta"), 3200.5f);
  const auto log = Server.Requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Path, ReservoirBulletinPath);
  EXPECT_EQ(log[0].Headers.at("user-agent"), QVKUserAgent);
  EXPECT_FALSE(log[0].HasHeader("accept") && log[0].Headers.at("accept") == "application/json");
}

} // namespace
