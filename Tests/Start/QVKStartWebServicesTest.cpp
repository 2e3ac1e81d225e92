// The page's map and token services over the program's download manager and token store, against
// the local fixture server: the maps page downloads a map with its progress and removes it on a
// second press; the accounts page stores, empties its box and tests a token.

#include "Start/QVKStartPageModel.h"
#include "Start/QVKStartServices.h"

#include "Web/QVKAccounts.h"
#include "Web/QVKMapTestRig.h"
#include "Web/QVKTokenStore.h"

#include "Core/QVKTestFolder.h"
#include "Fixtures/QVKFixtureServer.h"

#include "Platform/Core/QVKDateTime.h"
#include "Platform/Http/QVKCurlHttp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace qvk::test;
using ::testing::HasSubstr;

// Builds the page's model without a widget, so the tests below call directly what a button press
// would call.
std::shared_ptr<FQVKStartPageModel> OpenPage(FQVKStartPageServices services) {
  FQVKStartPageArgs args;
  args.MapId = "sfbay";
  return FQVKStartPageModel::Make(std::move(args), std::move(services));
}

TEST(StartMapsFromWeb, TheMapsPageDownloadsWithProgressAndRemovesOnTheSecondPress) {
  FMapRig rig;
  rig.Serve("bay", "3", {true, 2, true});
  FFixtureServer server;
  std::string reason;
  ASSERT_TRUE(server.Start(rig.Server, &reason)) << reason;
  const auto client = std::make_shared<qvk::FCurlHttpTransport>();
  qvk::Http::SetTransport(client);
  rig.UseCatalog(server.BaseUrl() + "/maps.json");

  FQVKStartPageServices services;
  services.Maps = std::make_shared<FQVKStartMapsFromWeb>();
  // A copy of services goes in, and the test keeps its own to ask the same map service about
  // progress and versions.
  const std::shared_ptr<FQVKStartPageModel> page = OpenPage(services);
  page->OpenMapsPage();
  // The list needs both calls to arrive: Tick moves the transfer and RunPending runs the work
  // posted to this thread. If no row appears in 500 rounds, the check below prints the list's
  // status as the reason.
  for (int i = 0; i < 500 && page->GetMapRows().empty(); ++i) {
    client->Tick(10);
    qvk::GameThread::RunPending();
  }
  ASSERT_EQ(page->GetMapRows().size(), 1u) << page->GetMapsListStatus().ToString();
  EXPECT_EQ(page->GetMapRows()[0].Id, "bay");
  EXPECT_EQ(page->GetMapsFolderStatus().ToString(), "") << "the folder is the rig's";

  // One button does it all, depending on the map's state: here it starts the download, and once
  // the map is installed the first press asks and the second removes.
  page->PressMapButton("bay");
  EXPECT_TRUE(page->IsMapProgressVisible("bay"));
  bool bSawPart = false;
  ASSERT_TRUE(FMapRig::RunDownload([&] {
    client->Tick(5);
    const float fraction = services.Maps->GetMapDownloadProgress(nullptr);
    // Only a fraction strictly between 0 and 1 counts, because a download that reported just its
    // start and its end would give those two.
    bSawPart = bSawPart || (fraction > 0.0f && fraction < 1.0f);
  }));
  EXPECT_TRUE(bSawPart) << "the progress bar moves";
  EXPECT_FALSE(page->IsMapProgressVisible("bay"));
  EXPECT_EQ(services.Maps->GetInstalledMapVersion("bay"), "3");
  EXPECT_EQ(page->GetMapStatusText("bay"), "Downloaded");

  page->PressMapButton("bay");
  EXPECT_EQ(services.Maps->GetInstalledMapVersion("bay"), "3") << "the first press only asks";
  page->PressMapButton("bay");
  // An empty version means the map is not installed.
  EXPECT_EQ(services.Maps->GetInstalledMapVersion("bay"), "");
  qvk::Http::SetTransport(nullptr);
}

TEST(StartMapsFromWeb, AFailedRemovalSaysWhy) {
  FMapRig rig;
  FQVKStartMapsFromWeb maps;
  std::string reason;
  // The rig serves nothing here and no download has run, so "bay" is not installed. RemoveMap
  // returns false and puts the text for the user in reason.
  EXPECT_FALSE(maps.RemoveMap("bay", &reason));
  EXPECT_EQ(reason, "It is not installed.");
}

TEST(StartTokensFromWeb, SavingEmptiesTheBoxAndTestsTheTokenAgainstItsService) {
  // Posted work runs only on the thread marked here, which is the one that calls RunPending below.
  qvk::GameThread::SetCurrentAsGameThread();
  FTestFolder folder;
  FFixtureServer server;
  std::string reason;
  ASSERT_TRUE(server.Start("", &reason)) << reason;
  SetServiceBaseOverride(server.BaseUrl());
  qvk::Paths::SetSavedDir(folder.Path("Saved"));
  FQVKAccounts::UseStore(ChooseTokenStore(false, QVKTokenFilePath()));
  const auto client = std::make_shared<qvk::FCurlHttpTransport>();
  FQVKAccounts::UseTransport(client);

  FQVKStartPageServices services;
  services.Tokens = std::make_shared<FQVKStartTokensFromWeb>();
  const std::shared_ptr<FQVKStartPageModel> page = OpenPage(services);
  EXPECT_EQ(page->GetEarthdataStatus().ToString(), "No token saved.");
  // Two spaces before and one after stand for a careless paste; they must not reach the store.
  page->EarthdataBoxText = "  fixture-earthdata-token-91c2 ";
  page->SaveAndTestEarthdata();
  EXPECT_EQ(page->EarthdataBoxText, "") << "the box never keeps a token";
  // EXPECT_TRUE keeps the token out of the failure output, which EXPECT_EQ would print.
  EXPECT_TRUE(FQVKAccounts::GetEarthdataToken() == "fixture-earthdata-token-91c2")
      << "stored trimmed";
  // The status ends with the last six characters of the trimmed token, "n-91c2". Had the trailing
  // space been kept, they would be "-91c2 ".
  EXPECT_THAT(page->GetEarthdataStatus().ToString(), HasSubstr("...n-91c2"));
  // Up to 20 seconds for the answer, which arrives only through the Tick and RunPending calls in
  // the loop.
  const double until = qvk::PlatformSeconds() + 20.0;
  while (qvk::PlatformSeconds() < until &&
         page->GetEarthdataStatus().ToString().find("Works") == std::string::npos) {
    client->Tick(20);
    qvk::GameThread::RunPending();
  }
  EXPECT_THAT(page->GetEarthdataStatus().ToString(), HasSubstr("Works: NASA Earthdata"));

  // Process-wide settings, put back while the server and the folder still exist.
  FQVKAccounts::UseStore(nullptr);
  FQVKAccounts::UseTransport(nullptr);
  qvk::Paths::SetSavedDir("");
  SetServiceBaseOverride("");
}

} // namespace
