// A whole flood-history query over the libcurl client against the local fixture server: recorded
// news and claims answers, the recorded storm-file listing and packed yearly files.

#include "QVKFloodHistoryRig.h"

#include "Platform/Core/QVKDateTime.h"
#include "Platform/Http/QVKCurlHttp.h"

#include "Fixtures/QVKFixtureServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qvk::test {
namespace {

TEST_F(FFloodHistoryTest, AQueryOverTheNetworkGathersEverySource) {
  // The server's answers, laid out by request path.
  const std::string answers = Folder.Path("Answers");
  const std::string files = answers + "/pub/data/swdi/stormevents/csvfiles";
  ASSERT_TRUE(
      WriteTextFile(answers + "/api/v2/doc/doc/default.json", Recorded("gdelt_articles.json")));
  ASSERT_TRUE(WriteTextFile(answers + "/api/open/v2/FimaNfipClaims/default.json",
                            Recorded("fema_claims.json")));
  ASSERT_TRUE(WriteTextFile(files + "/default.html", Recorded("ncei_listing.html")));
  const auto writeBytes = [](const std::string& path, const std::string& bytes) {
    return WriteBinaryFile(path,
                           std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  };
  ASSERT_TRUE(writeBytes(files + "/StormEvents_details-ftp_v1.0_d2016_c20240120.csv.gz",
                         Gzipped("STATE,EVENT_TYPE\n")));
  ASSERT_TRUE(writeBytes(files + "/StormEvents_details-ftp_v1.0_d2017_c20230317.csv.gz",
                         Gzipped(Recorded("storm_events_2017.csv"))));
  FFixtureServer server;
  std::string reason;
  ASSERT_TRUE(server.Start(answers, &reason)) << reason;
  SetServiceBaseOverride(server.BaseUrl());
  const auto client = std::make_shared<FCurlHttpTransport>();
  Http::SetTransport(client);

  auto query = Query(37.33, -121.88, "San Jose");
  const double until = PlatformSeconds() + 20.0;
  while ((!query->StatusLines.empty() || bStormListBuilding) && PlatformSeconds() < until) {
    client->Tick(20);
    Tasks::WaitForLaunched();
    GameThread::RunPending();
  }
  EXPECT_TRUE(query->StatusLines.empty());
  EXPECT_EQ(RowsOf(*query, "News").size(), 3u);
  EXPECT_EQ(RowsOf(*query, "FEMA flood insurance").size(), 3u);
  ASSERT_EQ(RowsOf(*query, "NOAA storm report").size(), 1u);
  EXPECT_TRUE(FileExists(FQVKFloodHistory::StormListPath()));
  // News, claims, the listing and two yearly files, each with the program's agent.
  const auto log = server.Requests();
  ASSERT_EQ(log.size(), 5u);
  for (const FLoggedRequest& request : log) {
    EXPECT_EQ(request.Headers.at("user-agent"), "Quorvan/1.0 (Unreal Engine)") << request.Path;
  }
}

} // namespace
} // namespace qvk::test
