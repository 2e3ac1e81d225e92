#pragma once
// Saved runs to replay, continue and compare: a levee site with a gap, whose runs a batch job
// records (to the end, or stopped after some frames as if the program had been closed), and a
// headless world with one site actor on the same site that opens them again.

#include "Run/QVKHistory.h"
#include "Run/QVKRunFolder.h"
#include "Run/QVKSavedRuns.h"
#include "Run/QVKServices.h"
#include "Run/QVKSiteActor.h"

#include "Site/QVKProjection.h"
#include "Solver/QVKGpuSolver.h"

#include "Fixtures/QVKFixtureSites.h"

#include "Platform/Compute/QVKRenderThread.h"
#include "Platform/Core/QVKCommandLine.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Game/QVKGame.h"
#include "Platform/Json/QVKJsonConverter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Public, so that tables of cases reach the fixture.
class FQVKSavedRunTest : public ::testing::Test {
public:
  void SetUp() override {
    qvk::Paths::SetSavedDir(Temp / "Saved");
    qvk::Paths::SetMapsDirOverride(Temp / "Maps");
    ASSERT_TRUE(qvk::MakeDirectories(Temp / "Saved/QVK/Scenarios"));
    qvk::test::FLeveeOptions o;
    o.BreachRow = 1;
    // Land high enough that its first frame is its reference, which the high tide floods
    // through the gap.
    o.LandGround = 3.5f;
    o.LeveeCrest = 6.0f;
    o.TideMean = 3.0f;
    Fixture = qvk::test::BuildLevee(Temp / "levee", o);
    // The bay starts at the tide's mean level, the land dry.
    const float bayStart = o.TideMean;
    Fixture.Site.NodeEta0.assign(static_cast<size_t>(Fixture.Site.NumNodes), -9999.0f);
    for (int32_t n = 0; n < Fixture.Site.NumNodes; ++n) {
      if (n % o.BlocksX < o.BayBlocks) {
        Fixture.Site.NodeEta0[static_cast<size_t>(n)] = bayStart;
      }
    }
    std::string error;
    ASSERT_TRUE(qvk::test::WriteFixtureSite(Fixture, error)) << error;
    qvk::CommandLine::SetFromArgs({"QVKSite=" + Fixture.Folder});
  }
  void TearDown() override {
    Actor.reset();
    qvk::CommandLine::SetFromArgs({});
    qvk::Paths::SetSavedDir("");
    qvk::Paths::SetMapsDirOverride("");
  }

  static FQVKScenarioSpec SiteScenario(const std::string& name = "Saved") {
    FQVKScenarioSpec s;
    s.Name = name;
    s.Base = EQVKTideSource::SiteFiles;
    s.Levees = EQVKLevees::AsSurveyed;
    return s;
  }

  // A timed action on the midpoint of the levee link of block row `row`.
  FQVKFloodAction ActionAt(EQVKActionType type, int32_t row, float hour, float elevation) const {
    int32_t link = -1;
    for (const int32_t l : Fixture.LinkSets.at("levee")) {
      if (static_cast<int32_t>(Fixture.Site.LinkA[static_cast<size_t>(l)]) / 10 == row) {
        link = l;
      }
    }
    const FQVKVec2f a = Fixture.Site.NodeXY[Fixture.Site.LinkA[static_cast<size_t>(link)]];
    const FQVKVec2f b = Fixture.Site.NodeXY[Fixture.Site.LinkB[static_cast<size_t>(link)]];
    FQVKFloodAction action;
    action.Type = type;
    action.Hour = hour;
    action.Elevation = elevation;
    action.RadiusM = 4.0f;
    Utm10ToLatLon(Fixture.Site.OriginX + 0.5 * (a.X + b.X),
                  Fixture.Site.OriginY + 0.5 * (a.Y + b.Y), action.Lat, action.Lon);
    return action;
  }

  // Runs `spec` as a batch job; `maxFrames` > 0 stops the program after that many frames, as if
  // it had been closed. Returns the run folder.
  std::string RecordWithJob(const FQVKScenarioSpec& spec, uint64_t maxFrames = 0) {
    EXPECT_TRUE(qvk::WriteTextFile(Temp / ("Saved/QVK/Scenarios/" + spec.Name + ".json"),
                                   qvk::RecordToJson(spec).dump(2)));
    const std::string job = Temp / (spec.Name + "_job.json");
    EXPECT_TRUE(qvk::WriteTextFile(job, qvk::FJson{{"scenario", spec.Name}}.dump()));
    qvk::CommandLine::SetFromArgs({"QVKSite=" + Fixture.Folder, "QVKJob=" + job});
    const std::vector<FQVKSavedRun> before = ListSavedRuns();
    {
      qvk::UWorld world;
      const auto actor = world.SpawnActor<AQVKSiteActor>("SiteActor");
      auto pages = std::make_shared<FQVKHeadlessPageHost>();
      pages->bHasViewport = false;
      actor->Services.Pages = pages;
      actor->RunJobHeadless(maxFrames > 0 ? maxFrames : 5000);
    }
    qvk::CommandLine::SetFromArgs({"QVKSite=" + Fixture.Folder});
    const std::vector<FQVKSavedRun> after = ListSavedRuns();
    EXPECT_EQ(after.size(), before.size() + 1);
    return after.empty() ? std::string() : after.front().Folder;
  }

  // Every recorded frame of a folder: times and levels.
  struct FFrames {
    std::vector<float> Times;
    std::vector<std::vector<float>> Levels;
  };
  FFrames ReadFrames(const std::string& folder) const {
    FFrames out;
    FQVKHistory history;
    EXPECT_TRUE(history.ReadFramesCsv(folder, CompartmentBottoms(Fixture.Site)));
    for (int32_t f = 0; f < history.NumFrames(); ++f) {
      std::vector<float> levels;
      EXPECT_TRUE(history.ReadFrame(f, levels)) << "frame " << f;
      out.Times.push_back(history.GetFrameTime(f));
      out.Levels.push_back(std::move(levels));
    }
    return out;
  }

  // The viewer: an actor on the same site, begun as the window begins it, its pages headless.
  void MakeViewer() {
    Actor = World.SpawnActor<AQVKSiteActor>("SiteActor");
    Actor->Services.Pages = Pages;
    Actor->Services.Now = [clock = Clock] { return *clock; };
    Actor->bShowStartPageOnPlay = false;
    Actor->bShowScenarioPageOnPlay = true;
    Actor->bKeepFrameRate = false;
    Actor->StepsPerFrame = 200;
    World.BeginPlay();
    Actor->CloseScenarioPage();
    Actor->bPaused = false;
    qvk::FlushRenderingCommands();
  }
  void Tick(int32_t frames = 1) {
    for (int32_t i = 0; i < frames; ++i) {
      World.Tick(0.1f);
    }
    qvk::FlushRenderingCommands();
  }
  // The levels the solver shows instead of the live water; empty when it shows the live water.
  std::vector<float> ShownLevels() const {
    qvk::FlushRenderingCommands();
    const FQVKGpuSolverState& state = *Actor->Solver->State;
    if (!state.bShowFrame || !state.ShowEta) {
      return {};
    }
    const float* data = state.ShowEta->Data<float>();
    return std::vector<float>(data, data + Actor->Site->NumNodes);
  }
  FQVKStartPageArgs* StartPage() const {
    auto* page = dynamic_cast<FQVKHeadlessStartPage*>(Actor->PageFlow.GetPage().get());
    return page ? &page->Args : nullptr;
  }

  qvk::test::FScopedFolder Temp{"saved_runs"};
  qvk::test::FFixtureSite Fixture;
  std::shared_ptr<double> Clock = std::make_shared<double>(1000.0);
  qvk::UWorld World;
  std::shared_ptr<FQVKHeadlessPageHost> Pages = std::make_shared<FQVKHeadlessPageHost>();
  std::shared_ptr<AQVKSiteActor> Actor;
};
