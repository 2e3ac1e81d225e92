// Map downloads over the libcurl client from the local fixture server: a whole download with its
// progress, and servers that stall, trickle, drop the connection or refuse.

#include "QVKMapTestRig.h"

#include "Platform/Http/QVKCurlHttp.h"

#include "Fixtures/QVKFixtureServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace qvk::test;

// Drives the map downloader over real HTTP, once to a finished install and once for each server
// fault in the table. FMapRig writes the catalogue and files into its server folder,
// FFixtureServer serves that folder, and the curl client fetches from it. The tests tick the
// client themselves, and RunDownload runs the game-thread work between ticks until the download
// ends or its time is up. The transport and the catalogue address are global, so each test sets
// its own, and the rig's destructor clears the transport again.
TEST(QVKMapServer, DownloadsChecksAndInstallsWithProgress) {
  FMapRig rig;
  const FQVKMapEntry entry = rig.Serve("bay", "3", {true, 2, true});
  // Declared after the rig, so it is destroyed before the rig deletes the folder it serves.
  FFixtureServer server;
  std::string reason;
  ASSERT_TRUE(server.Start(rig.Server, &reason)) << reason;
  const auto client = std::make_shared<qvk::FCurlHttpTransport>();
  qvk::Http::SetTransport(client);
  // Replaces the plain file path set by the rig's constructor, so that the list also comes through
  // the client.
  rig.UseCatalog(server.BaseUrl() + "/maps.json");

  bool bListed = false;
  std::string listError = "none yet";
  FetchMapList([&](const std::vector<FQVKMapEntry>&, const std::string& error) {
    bListed = true;
    listError = error;
  });
  for (int i = 0; i < 500 && !bListed; ++i) {
    client->Tick(10);
  }
  ASSERT_TRUE(bListed);
  ASSERT_EQ(listError, "");
  ASSERT_EQ(GetMapList().size(), 1u);

  // Starts from the entry read out of the fetched list, not the one Serve returned, so the
  // catalogue's JSON is tested too.
  ASSERT_TRUE(StartMapDownload(GetMapList()[0]));
  std::set<std::string> statuses;
  std::vector<float> fractions;
  ASSERT_TRUE(FMapRig::RunDownload([&] {
    client->Tick(5);
    std::string status;
    fractions.push_back(GetMapDownloadProgress(&status));
    // Only the first word is kept, so changing text after it adds no entries; a status without a
    // space is kept whole.
    statuses.insert(status.substr(0, status.find(' ')));
  }));
  EXPECT_EQ(GetMapDownloadError("bay"), "");
  EXPECT_EQ(GetInstalledMapVersion("bay"), "3");
  EXPECT_EQ(GetMapState(entry), EQVKMapState::Installed);
  EXPECT_TRUE(statuses.count("Downloading") > 0 && statuses.count("Checking") > 0);
  // Equal neighbours pass and a step back fails. The check after it rules out progress that jumps
  // straight from 0 to 1.
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  EXPECT_TRUE(std::any_of(fractions.begin(), fractions.end(),
                          [](float f) { return f > 0.0f && f < 1.0f; }));
  // Every piece of every file, each asked for once, with no headers of the program's own.
  const auto log = server.Requests();
  EXPECT_EQ(log.size(), 1 + 2 * entry.Files.size());
  for (const FLoggedRequest& r : log) {
    EXPECT_FALSE(r.HasHeader("user-agent")) << r.Path;
  }
}

struct FServerFault {
  const char* Name;
  const char* MapId;    // the fault mode its files are asked for under
  const char* FilePath; // of its one file
  bool bLowSpeedAbort;  // else only the time-out ends a stall
  const char* Error;
};

// GoogleTest finds this function through the argument's namespace and prints the case's name
// instead of the struct's bytes.
void PrintTo(const FServerFault& c, std::ostream* os) {
  *os << c.Name;
}

class QVKMapServerFaults : public ::testing::TestWithParam<FServerFault> {};

TEST_P(QVKMapServerFaults, FailCleanlyAndKeepTheInstalledMap) {
  const FServerFault& c = GetParam();
  FMapRig rig;
  // An older copy is installed; the update must never take it away.
  const std::string installed = qvk::JoinPath(rig.Maps, c.MapId);
  ASSERT_TRUE(qvk::WriteTextFile(qvk::JoinPath(installed, "header.json"), "{}"));
  ASSERT_TRUE(qvk::WriteTextFile(qvk::JoinPath(installed, "map_version.json"),
                                 MapVersionJson(c.MapId, "1")));
  const auto before = FMapRig::Contents(installed);

  FQVKMapEntry entry;
  // Id and path form the end of the request address and so pick the fault: "status" and "503" ask
  // for status/503, the name in the expected error.
  entry.Id = c.MapId;
  entry.Version = "2";
  FQVKMapFile file;
  file.Path = c.FilePath;
  file.Size = 100;
  entry.Files = {file};
  rig.Catalog = {entry};
  rig.WriteCatalog();
  FFixtureServer server;
  std::string reason;
  ASSERT_TRUE(server.Start(rig.Server, &reason)) << reason;
  const auto client = std::make_shared<qvk::FCurlHttpTransport>();
  qvk::Http::SetTransport(client);
  rig.UseCatalog(server.BaseUrl() + "/fault/maps.json");
  FQVKMapDownloadLimits limits;
  // With the low-speed limit on, the time-out is at least 30 s, longer than the 20 s RunDownload
  // waits, so only the limit can end a stall in time. With it off, the 1.5 s time-out has to.
  limits.LowSpeedBytesPerSecond = c.bLowSpeedAbort ? 50 : 0;
  limits.LowSpeedSeconds = 1.0f;
  limits.MinTimeoutSeconds = c.bLowSpeedAbort ? 30.0f : 1.5f;
  SetMapDownloadLimits(limits);

  ASSERT_TRUE(StartMapDownload(entry));
  ASSERT_TRUE(FMapRig::RunDownload([&] { client->Tick(10); }));
  EXPECT_EQ(GetMapDownloadError(c.MapId), c.Error);
  EXPECT_EQ(GetMapState(entry), EQVKMapState::UpdateAvailable);
  EXPECT_EQ(FMapRig::Contents(installed), before);
  // Of the partial folder's files only the version mark may remain, with no piece of the failed
  // file beside it.
  EXPECT_EQ(qvk::ListFiles(GetPartialFolder(c.MapId)), std::vector<std::string>{".version"});
}

INSTANTIATE_TEST_SUITE_P(
    Modes, QVKMapServerFaults,
    ::testing::Values(FServerFault{"StallEndsAtTheLowSpeedLimit", "stall", "x", true,
                                   "no connection to the download server"},
                      FServerFault{"StallEndsAtTheTimeOut", "stall", "x", false,
                                   "no connection to the download server"},
                      FServerFault{"TrickleEndsAtTheLowSpeedLimit", "trickle", "x", true,
                                   "no connection to the download server"},
                      FServerFault{"DroppedConnection", "drop", "x", true,
                                   "no connection to the download server"},
                      FServerFault{"Refused", "status", "503", true,
                                   "server answered 503 for status/503"}),
    [](const ::testing::TestParamInfo<FServerFault>& info) { return info.param.Name; });

} // namespace
