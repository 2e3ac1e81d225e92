// A comparison's measurements fetched over the network client from the local fixture server, and
// the comparison's charts built from them.

#include "Run/QVKCompareFetch.h"

#include "Web/QVKServiceAddresses.h"

#include "Fixtures/QVKFixtureServer.h"
#include "Fixtures/QVKFixtureSites.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Http/QVKCurlHttp.h"
#include "Platform/Json/QVKJsonConverter.h"
#include "Platform/Tasks/QVKTasks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

// Sends a tide station request through the real HTTP client to a local server that answers from
// files, then builds charts from the parsed answer and a small recorded run. The service address,
// the transport and the saved folder are process-wide settings, so they are set before the fetch
// starts and put back afterwards. The answer arrives through a callback while the client is
// ticked, and only then can the comparison be built.
constexpr int64_t Hour = 3600 * qvk::FDateTime::TicksPerSecond;

TEST(CompareFetchOverTheNetwork, ChartsTheStationLevelsTheServerMeasured) {
  qvk::GameThread::SetCurrentAsGameThread();
  qvk::test::FScopedFolder temp("compare_fetch");
  qvk::Paths::SetSavedDir(temp / "Saved");
  // Richmond's observed levels from 08:00 to 10:00 UTC, rising a metre an hour.
  qvk::FJson rows = qvk::FJson::array();
  // Gives 21 rows, six minutes apart. Integer division splits m into hour and minute: m = 66
  // becomes 09:06 with the value 1.100.
  for (int m = 0; m <= 120; m += 6) {
    rows.push_back({{"t", qvk::FDateTime(2025, 1, 10, 8 + m / 60, m % 60).Format("%Y-%m-%d %H:%M")},
                    {"v", qvk::Printf("%.3f", m / 60.0)}});
  }
  ASSERT_TRUE(qvk::WriteTextFile(
      temp / "answers/api/prod/datagetter/product=water_level&station=9414863.json",
      qvk::FJson{{"data", rows}}.dump()));
  qvk::test::FFixtureServer server;
  std::string reason;
  ASSERT_TRUE(server.Start(temp / "answers", &reason)) << reason;
  SetServiceBaseOverride(server.BaseUrl());
  const auto client = std::make_shared<qvk::FCurlHttpTransport>();
  qvk::Http::SetTransport(client);

  FQVKWebCompareFetchService service;
  // A fixed clock, 88 hours after the window opens, keeps the request independent of the day on
  // which the test runs.
  service.Clock = [] { return qvk::FDateTime(2025, 1, 14); };
  FQVKCompareRequest request;
  request.Start = qvk::FDateTime(2025, 1, 10, 8, 0);
  request.Hours = 2.0f;
  request.TideStationIds = {"9414863"};
  std::optional<FQVKCompareMeasurements> answer;
  service.Start(request, [&](FQVKCompareMeasurements m) { answer = std::move(m); });
  const double until = qvk::PlatformSeconds() + 20.0;
  // The callback fills answer by reference from within Tick, so the loop has to keep ticking. The
  // 20 s limit turns a lost reply into a failed assertion instead of a hang.
  while (!answer && qvk::PlatformSeconds() < until) {
    client->Tick(20);
  }
  // Both overrides are put back before the assertions, since a failed ASSERT leaves the test at
  // once and would pass the local address and client on to later tests.
  SetServiceBaseOverride("");
  qvk::Http::SetTransport(nullptr);
  ASSERT_TRUE(answer);
  ASSERT_NE(answer->FindMeasuredSeries("9414863"), nullptr);

  // A run recorded at 0, 1 and 2 h with the station on compartment 0.
  FQVKCompareJob job;
  job.History = std::make_shared<FQVKHistory>();
  ASSERT_TRUE(job.History->Begin(temp / "run", {0.0f}, 0));
  for (int f = 0; f < 3; ++f) {
    job.History->AddFrame(3600.0f * static_cast<float>(f), {0.5f}, {});
  }
  job.History->Flush();
  job.RunStartTicks = request.Start.Ticks;
  job.PlannedEndTicks = request.Start.Ticks + 2 * Hour;
  // Now lies well past the planned end, so the present moment doesn't cut the comparison short.
  job.NowTicks = request.Start.Ticks + 100 * Hour;
  // One entry per tide station, with -1 for a station that has no compartment on this site.
  job.StationNodes = {0, -1, -1};
  job.bSameLand = true;
  FQVKSiteNetwork site;
  site.NumNodes = 1;
  site.NumLevels = 2;
  site.NodeLev = {0.0f, 5.0f};
  const FQVKCompareResult result = BuildCompareEntries(job, *answer, &site);
  ASSERT_FALSE(result.Charts.empty());
  EXPECT_EQ(result.Charts[0].Title, "Water level at Richmond (NOAA 9414863)");
  // The six-minute samples are reduced to the times of the frames, 0, 1 and 2 h, where a rise of
  // one metre an hour gives 0, 1 and 2 m.
  EXPECT_THAT(result.Charts[0].Measured,
              ::testing::Pointwise(::testing::FloatNear(1e-3f), std::vector<float>{0, 1, 2}));
  qvk::Paths::SetSavedDir("");
}

} // namespace
