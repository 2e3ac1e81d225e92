// A map downloaded from the local fixture server, checked and installed into the maps folder,
// and then a batch job run on it, its site named by the map's id alone.

#include "Run/QVKServices.h"
#include "Run/QVKSiteActor.h"

#include "Platform/Core/QVKCommandLine.h"
#include "Platform/Game/QVKGame.h"
#include "Platform/Http/QVKCurlHttp.h"

#include "Fixtures/QVKFixtureServer.h"
#include "Web/QVKMapTestRig.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qvk::test;

// The bay fixture whose bay starts wet, so the run has water to move.
FFixtureSite WetBay(const std::string& folder) {
  FFixtureSite f = BuildBay(folder);
  f.Site.NodeEta0.assign(static_cast<size_t>(f.Site.NumNodes), -9999.0f);
  // Works on the node's index modulo 10: node 12 gives 2 and starts at level 0, while node 13
  // gives 3 and keeps -9999.
  for (int32_t n = 0; n < f.Site.NumNodes; ++n) {
    if (n % 10 < 3) {
      f.Site.NodeEta0[static_cast<size_t>(n)] = 0.0f;
    }
  }
  std::string error;
  // The new start levels exist only in memory until the site is written out again; a failed write
  // is passed on through Ok and Error.
  f.Ok = WriteFixtureSite(f, error);
  f.Error = error;
  return f;
}

TEST(DownloadedMapJob, RunsOnTheMapJustInstalled) {
  FMapRig rig;
  FServeOptions packedInPieces;
  packedInPieces.bPacked = true;
  packedInPieces.Parts = 2;
  packedInPieces.Subfolder = "";
  rig.Serve("bay", "4", packedInPieces, WetBay);
  FFixtureServer server;
  std::string reason;
  ASSERT_TRUE(server.Start(rig.Server, &reason)) << reason;
  // Shared with the transport slot because the test itself has to tick the client to move its
  // requests along.
  const auto client = std::make_shared<qvk::FCurlHttpTransport>();
  qvk::Http::SetTransport(client);
  rig.UseCatalog(server.BaseUrl() + "/maps.json");

  bool bListed = false;
  FetchMapList([&](const std::vector<FQVKMapEntry>&, const std::string& error) {
    EXPECT_EQ(error, "");
    bListed = true;
  });
  // Bounded at 500 ticks, so a list that never arrives cannot hang the test.
  for (int i = 0; i < 500 && !bListed; ++i) {
    client->Tick(10);
  }
  ASSERT_EQ(GetMapList().size(), 1u);
  ASSERT_TRUE(StartMapDownload(GetMapList()[0]));
  ASSERT_TRUE(FMapRig::RunDownload([&] { client->Tick(5); }));
  // Checked before the job starts, so a failed install is not mistaken for a failed run.
  ASSERT_EQ(GetMapDownloadError("bay"), "");
  const std::string installed = qvk::JoinPath(rig.Maps, "bay");
  ASSERT_EQ(GetInstalledMapVersion("bay"), "4");

  ASSERT_TRUE(qvk::WriteTextFile(rig.Root + "/Saved/QVK/Scenarios/Scenario.json",
                                 R"({"name": "Scenario", "base": "SiteFiles"})"));
  const std::string job = rig.Other + "/job.json";
  ASSERT_TRUE(qvk::WriteTextFile(job, R"({"scenario": "Scenario"})"));
  // The site is given as an id and not a path, so the actor has to find the installed folder
  // itself.
  qvk::CommandLine::SetFromArgs({"QVKSite=bay", "QVKJob=" + job});
  int exitCode = -1;
  std::string loaded;
  {
    qvk::UWorld world;
    const auto actor = world.SpawnActor<AQVKSiteActor>("SiteActor");
    auto pages = std::make_shared<FQVKHeadlessPageHost>();
    pages->bHasViewport = false;
    actor->Services.Pages = pages;
    exitCode = actor->RunJobHeadless(5000);
    // Resolved while the actor still exists; the string outlives the block for the comparison with
    // the installed folder.
    loaded = actor->Services.Maps->ResolveSitePath(actor->LoadedSiteFolder);
  }
  // Cleared ahead of the assertions below, since a failing ASSERT returns at once and would leave
  // these arguments to later tests.
  qvk::CommandLine::SetFromArgs({});
  std::string text;
  qvk::FJson result;
  ASSERT_TRUE(qvk::ReadTextFile(rig.Other + "/job.result.json", text));
  ASSERT_TRUE(qvk::ParseJson(text, result));
  // A missing status reads as empty and fails here, with the whole result text printed.
  EXPECT_EQ(result.value("status", ""), "done") << text;
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(loaded, installed);
  EXPECT_FALSE(result.value("run_folder", "").empty());
}

} // namespace
