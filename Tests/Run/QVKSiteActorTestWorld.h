#pragma once
// A headless world holding one site actor, the program's saved and maps folders in a temporary
// folder, a page host that shows nothing, and a wall clock that the test sets by hand.

#include "Run/QVKServices.h"
#include "Run/QVKSiteActor.h"

#include "Platform/Core/QVKCommandLine.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Game/QVKGame.h"

#include "Fixtures/QVKFixtureSites.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class FQVKSiteActorTest : public ::testing::Test {
protected:
  void SetUp() override {
    qvk::Paths::SetSavedDir(Temp / "Saved");
    qvk::Paths::SetMapsDirOverride(Temp / "Maps");
    qvk::CommandLine::SetFromArgs({});
    Actor = World.SpawnActor<AQVKSiteActor>("SiteActor");
    Actor->Services.Pages = Pages;
    Actor->Services.Now = [clock = Clock] { return *clock; };
  }
  void TearDown() override {
    qvk::CommandLine::SetFromArgs({});
    qvk::Paths::SetSavedDir("");
    qvk::Paths::SetMapsDirOverride("");
  }

  // Writes a small closed basin and names it as the actor's site folder.
  void UseBasinSite() {
    const qvk::test::FFixtureSite site = qvk::test::MakeFlatBasin(Temp / "basin");
    ASSERT_TRUE(site.Ok) << site.Error;
    Actor->SiteFolder = site.Folder;
  }
  // The basin loaded as at the start of play, without playing (a frame then only runs timers).
  void LoadBasinSite() {
    UseBasinSite();
    std::string error;
    ASSERT_TRUE(Actor->LoadSiteNetwork(error)) << error;
    Actor->LoadSiteExtras();
    CopySiteSettings(*Actor->Site, Actor->SiteSettingsBackup);
  }
  // A scenario that runs on the site's own tide, so that it starts without any download.
  static FQVKScenarioSpec SiteTideScenario(const std::string& name) {
    FQVKScenarioSpec spec;
    spec.Name = name;
    spec.Base = EQVKTideSource::SiteFiles;
    return spec;
  }
  // A site network made in place, without any file.
  std::shared_ptr<FQVKSiteNetwork> GiveSite(const std::string& name = "Test site") {
    Actor->Site = std::make_shared<FQVKSiteNetwork>();
    Actor->Site->Name = name;
    return Actor->Site;
  }
  void NextTick() { World.Tick(1.0f / 30.0f); }

  template <class TPage> TPage* Shown() const {
    return dynamic_cast<TPage*>(Actor->PageFlow.GetPage().get());
  }
  FQVKStartPageArgs* StartPage() const {
    auto* page = Shown<FQVKHeadlessStartPage>();
    return page ? &page->Args : nullptr;
  }
  FQVKScenarioPageArgs* ScenarioPage() const {
    auto* page = Shown<FQVKHeadlessScenarioPage>();
    return page ? &page->Args : nullptr;
  }

  void SetClock(double seconds) { *Clock = seconds; }

  std::shared_ptr<double> Clock = std::make_shared<double>(1000.0);
  qvk::test::FScopedFolder Temp{"site_actor"};
  qvk::UWorld World;
  std::shared_ptr<FQVKHeadlessPageHost> Pages = std::make_shared<FQVKHeadlessPageHost>();
  std::shared_ptr<AQVKSiteActor> Actor;
};
