// A whole fetch job over the libcurl client against the local fixture server, every service
// pointed at it by the one switch.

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

namespace {

TEST(FetchJobOverTheNetwork, AsksTheLocalServerAndKeepsItsAnswers) {
  qvk::GameThread::SetCurrentAsGameThread();
  qvk::test::FFixtureServer server;
  std::string reason;
  ASSERT_TRUE(server.Start("", &reason)) << reason;
  // Has to be set before Start, so that the job's requests go to the fixture server.
  SetServiceBaseOverride(server.BaseUrl());
  qvk::test::FTestFolder folder;
  // The job sends through this client and the loop below ticks the same one; without those ticks
  // no answer would be delivered and bDone would stay false.
  const auto client = std::make_shared<qvk::FCurlHttpTransport>();

  auto job = std::make_shared<FQVKRightNowFetch>();
  job->Transport = client;
  // A fixed clock keeps the run independent of the day on which it is executed.
  job->Clock = [] { return qvk::FDateTime(2025, 1, 10, 12, 0); };
  job->CacheFolder = folder.Path("QVK");
  job->TideStations = {"9414290"};
  job->LevelGaugeIds = {"SF10"}; // the server has no district answers
  std::string observed;
  job->Handlers.ObservedTide = [&](FQVKRightNowFetch&, const std::string& answer,
                                   const FQVKPlanAnswer&) { observed = answer; };
  bool bDone = false;
  job->Start(
      qvk::FDateTime(2025, 1, 9, 12, 0), 48.0f, false, true, [&] { bDone = true; }, false);
  const double until = qvk::PlatformSeconds() + 20.0;
  while (!bDone && qvk::PlatformSeconds() < until) {
    client->Tick(20);
  }
  // Restored before the first assertion that can leave the test, so a job that never finishes does
  // not leave the override set for later tests.
  SetServiceBaseOverride("");
  ASSERT_TRUE(bDone);

  // The key suffix is the start time and length passed to Start: 2025-01-09 12:00 and 48 hours.
  const std::string tag = "202501091200_48h";
  // One source without an answer is listed as missing, yet the job still finishes and keeps the
  // others.
  EXPECT_THAT(job->MissingKeys, ::testing::ElementsAre("scvwd_SF10_" + tag));
  EXPECT_THAT(observed, ::testing::HasSubstr("\"data\""));
  std::string kept;
  ASSERT_TRUE(qvk::ReadTextFile(job->CachePath("pred_9414290_" + tag), kept));
  EXPECT_THAT(kept, ::testing::HasSubstr("\"predictions\""));
  // Four requests (district sensor, Delta outflow, observed tide, predictions), each with the
  // program's headers.
  const auto log = server.Requests();
  ASSERT_EQ(log.size(), 4u);
  for (const auto& r : log) {
    EXPECT_EQ(r.Headers.at("user-agent"), "Quorvan/1.0 (Unreal Engine)") << r.Path;
    EXPECT_EQ(r.Headers.at("accept"), "application/json") << r.Path;
  }
  // Relies on the order of sending: the district sensor is entry 0 and Delta outflow entry 1.
  EXPECT_EQ(log[1].Path, "/dynamicapp/req/JSONDataServlet");
  EXPECT_THAT(log[1].Query, ::testing::HasSubstr("Stations=DTO&SensorNums=23&dur_code=D"));
}

} // namespace
