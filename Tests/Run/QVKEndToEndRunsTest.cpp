// Runs of a site actor frame by frame, as the window runs them: run after run on one shared site
// network, the main loop's step counts, timed flood actions, restarts and the end of a run.

#include "Run/QVKHistory.h"
#include "Run/QVKServices.h"
#include "Run/QVKSiteActor.h"

#include "Site/QVKProjection.h"
#include "Solver/QVKGpuSolver.h"

#include "Fixtures/QVKFixtureSites.h"

#include "Platform/Compute/QVKRenderThread.h"
#include "Platform/Core/QVKCommandLine.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Game/QVKGame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace qvk::test;

// The levee site with a gap in its second block row, whose levee links are also the channel
// links, and a storm drain from the land into the bay side.
FFixtureSite LeveeSite(const std::string& folder) {
  FLeveeOptions o;
  o.BreachRow = 1;
  FFixtureSite f = BuildLevee(folder, o);
  f.Site.NodeEta0.assign(static_cast<size_t>(f.Site.NumNodes), -9999.0f);
  for (int32_t n = 0; n < f.Site.NumNodes; ++n) {
    if (n % o.BlocksX < o.BayBlocks) {
      f.Site.NodeEta0[static_cast<size_t>(n)] = 0.0f;
    }
  }
  nlohmann::ordered_json channels;
  channels["links"] = f.LinkSets["levee"];
  f.ExtraFiles["channel_links.json"] = channels.dump();
  std::string record(12, '\0');
  const int32_t from = 15;
  const int32_t to = 2;
  const float area = 200.0f;
  std::memcpy(&record[0], &from, 4);
  std::memcpy(&record[4], &to, 4);
  std::memcpy(&record[8], &area, 4);
  f.ExtraFiles["storm_drains.bin"] = record;
  std::string error;
  f.Ok = WriteFixtureSite(f, error);
  f.Error = error;
  return f;
}

class EndToEndRunsTest : public ::testing::Test {
protected:
  void SetUp() override {
    qvk::Paths::SetSavedDir(Temp / "Saved");
    qvk::Paths::SetMapsDirOverride(Temp / "Maps");
    qvk::CommandLine::SetFromArgs({});
    Fixture = LeveeSite(Temp / "levee");
    ASSERT_TRUE(Fixture.Ok) << Fixture.Error;
    Actor = MakeActor(World);
  }
  void TearDown() override {
    qvk::Paths::SetSavedDir("");
    qvk::Paths::SetMapsDirOverride("");
  }

  // An actor that starts nothing by itself, on the fixture site, with a fixed step count.
  std::shared_ptr<AQVKSiteActor> MakeActor(qvk::UWorld& world) {
    auto actor = world.SpawnActor<AQVKSiteActor>("SiteActor");
    actor->SiteFolder = Fixture.Folder;
    actor->bShowStartPageOnPlay = false;
    actor->bShowScenarioPageOnPlay = true; // the solver is prepared behind the page
    actor->bKeepFrameRate = false;
    actor->StepsPerFrame = 200;
    world.BeginPlay();
    actor->CloseScenarioPage();
    actor->bPaused = false;
    qvk::FlushRenderingCommands(); // the prepared solver is ready
    return actor;
  }

  // The levee link of a block row and an action placed on its midpoint.
  int32_t LeveeLink(int32_t row) const {
    for (const int32_t l : Fixture.LinkSets.at("levee")) {
      if (static_cast<int32_t>(Fixture.Site.LinkA[static_cast<size_t>(l)]) / 10 == row) {
        return l;
      }
    }
    return -1;
  }
  FQVKFloodAction ActionAt(EQVKActionType type, int32_t row, float hour, float elevation) const {
    const int32_t link = LeveeLink(row);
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

  static FQVKScenarioSpec SiteScenario() {
    FQVKScenarioSpec s;
    s.Name = "Plain";
    s.Base = EQVKTideSource::SiteFiles;
    s.Levees = EQVKLevees::AsSurveyed;
    return s;
  }

  // A scenario that changes everything a run can change in the shared network.
  FQVKScenarioSpec BusyScenario() const {
    FQVKScenarioSpec s = SiteScenario();
    s.Name = "Busy";
    s.Levees = EQVKLevees::Built2025;
    s.ChannelDeepen = 1.5f;
    s.ChannelWidth = 10.0f;
    s.StormDrainMMH = 20.0f;
    s.InitialLossMM = 5.0f;
    s.SeaLevelOffset = 0.3f;
    s.bAtmosphericRiver = true;
    s.WindMode = EQVKWindMode::Steady;
    s.Actions = {ActionAt(EQVKActionType::LeveeBreach, 3, 1.0f, 0.2f),
                 ActionAt(EQVKActionType::Berm, 0, 0.5f, 4.0f)};
    FQVKFloodAction drains;
    drains.Type = EQVKActionType::StormDrains;
    drains.Hour = 2.0f;
    drains.RadiusM = 0.0f;
    drains.DrainMMH = 80.0f;
    s.Actions.push_back(drains);
    return s;
  }

  void RunToEnd(AQVKSiteActor& actor, qvk::UWorld& world, int32_t maxFrames = 5000) {
    for (int32_t i = 0; i < maxFrames && !actor.bRunEnded; ++i) {
      world.Tick(0.1f);
    }
    ASSERT_TRUE(actor.bRunEnded);
  }

  FScopedFolder Temp{"end_to_end_runs"};
  FFixtureSite Fixture;
  qvk::UWorld World;
  std::shared_ptr<AQVKSiteActor> Actor;
};

// What a launch leaves in the shared network.
struct FNetworkInputs {
  std::vector<float> Crest, CrestPrefix, LinkCMin, LinkCSum;
  TQVKSiteArray<float> LinkInvN;
  std::vector<float> NodeDrainCap, NodeEta0, NodePlan, Forcing, Tide, NodeInitLoss;
  std::vector<int32_t> NodeDrainTo;
  int32_t NumForce = 0;
  bool operator==(const FNetworkInputs&) const = default;
};

FNetworkInputs Inputs(const FQVKSiteNetwork& s) {
  return {s.Crest,        s.CrestPrefix, s.LinkCMin, s.LinkCSum, s.LinkInvN,
          s.NodeDrainCap, s.NodeEta0,    s.NodePlan, s.Forcing,  s.Tide,
          s.NodeInitLoss, s.NodeDrainTo, s.NumForce};
}

TEST_F(EndToEndRunsTest, SecondRunMatchesTheSameScenarioRunFirst) {
  // First: the busy scenario to its end, every timed action fired, then the plain one.
  Actor->StartScenario(BusyScenario());
  RunToEnd(*Actor, World);
  EXPECT_EQ(Actor->NextTimedAction, 3);
  Actor->StartScenario(SiteScenario());
  ASSERT_TRUE(Actor->Solver);
  const FNetworkInputs second = Inputs(*Actor->Site);
  const FQVKBatchResult secondRun = Actor->Solver->RunBatch(500);

  // The plain scenario in a world of its own, on the site as loaded.
  qvk::UWorld fresh;
  const std::shared_ptr<AQVKSiteActor> first = MakeActor(fresh);
  first->StartScenario(SiteScenario());
  ASSERT_TRUE(first->Solver);
  EXPECT_TRUE(Inputs(*first->Site) == second);
  const FQVKBatchResult firstRun = first->Solver->RunBatch(500);
  ASSERT_FALSE(firstRun.Record.empty());
  EXPECT_EQ(secondRun.Record, firstRun.Record);
  EXPECT_EQ(secondRun.EtaPeak, firstRun.EtaPeak);
}

TEST_F(EndToEndRunsTest, LaunchLabelsTheRunAndRecordsIt) {
  Actor->StartScenario(SiteScenario());
  EXPECT_TRUE(Actor->bRunStarted);
  EXPECT_THAT(Actor->StatusLabel, ::testing::StartsWith("Plain: "));
  ASSERT_TRUE(Actor->Record.GetRecorder());
  RunToEnd(*Actor, World);
  Actor->Record.GetRecorder()->Flush();
  EXPECT_GE(Actor->Record.GetRecorder()->NumFrames(), 2);
  EXPECT_TRUE(Actor->bPaused);
  EXPECT_THAT(Actor->Banner, ::testing::StartsWith("Run finished"));
}

TEST_F(EndToEndRunsTest, UnpausedFramesMakeTheirStepsAndAPausedIdleSiteOneStep) {
  // Prepared at begin play, not launched: one step even while paused, then none.
  Actor->bPaused = true;
  World.Tick(0.1f);
  EXPECT_EQ(Actor->StepGovernor.GetStepsThisFrame(), 1);
  World.Tick(0.1f);
  EXPECT_EQ(Actor->StepGovernor.GetStepsThisFrame(), 0);

  Actor->StartScenario(SiteScenario());
  Actor->bPaused = false;
  qvk::FlushRenderingCommands();
  for (int32_t i = 0; i < 5; ++i) {
    World.Tick(0.1f);
    EXPECT_EQ(Actor->StepGovernor.GetStepsThisFrame(), 200) << "frame " << i;
  }
  Actor->Replay.ShowFrame(0, 0.0f);
  World.Tick(0.1f);
  EXPECT_EQ(Actor->StepGovernor.GetStepsThisFrame(), 0);
}

// Cases print as their names in test failures.
template <class T>
requires requires(const T& t) {
  t.Name;
}
void PrintTo(const T& c, std::ostream* os) {
  *os << c.Name;
}

struct FStepScaleCase {
  const char* Name;
  float FrameSeconds; // the target frame time is 0.1 s
  float StartScale;
  float Scale;
  int32_t Steps;
};

class StepScaleTest : public EndToEndRunsTest,
                      public ::testing::WithParamInterface<FStepScaleCase> {};

TEST_P(StepScaleTest, AdaptsToTheFrameTime) {
  const FStepScaleCase& c = GetParam();
  Actor->StartScenario(SiteScenario());
  qvk::FlushRenderingCommands(); // the solver is ready
  Actor->bKeepFrameRate = true;
  Actor->TargetFrameRate = 10.0f;
  Actor->StepGovernor.SetStepScale(c.StartScale);
  World.Tick(c.FrameSeconds);
  EXPECT_NEAR(Actor->StepGovernor.GetStepScale(), c.Scale, 1e-4f);
  EXPECT_EQ(Actor->StepGovernor.GetStepsThisFrame(), c.Steps);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StepScaleTest,
    ::testing::Values(FStepScaleCase{"FarTooSlowHalves", 0.4f, 100.0f, 50.0f, 50},
                      FStepScaleCase{"TooSlowShrinks", 0.12f, 100.0f, 100.0f / 1.2f, 83},
                      FStepScaleCase{"InTheBandStays", 0.1f, 100.5f, 100.5f, 101},
                      FStepScaleCase{"TooFastGrows", 0.05f, 90.0f, 95.9f, 96},
                      FStepScaleCase{"NeverAboveStepsPerFrame", 0.05f, 199.0f, 200.0f, 200},
                      FStepScaleCase{"NeverBelowOne", 0.4f, 1.5f, 1.0f, 1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(EndToEndRunsTest, ActionsOfOneHourFireTogetherInListOrder) {
  FQVKScenarioSpec s = SiteScenario();
  // A breach then a berm on the same link: in list order the berm has the last word.
  s.Actions = {ActionAt(EQVKActionType::Berm, 0, 0.0f, 3.5f),
               ActionAt(EQVKActionType::LeveeBreach, 2, 1.0f, 0.0f),
               ActionAt(EQVKActionType::Berm, 2, 1.0f, 1.0f)};
  Actor->StartScenario(s);
  const int32_t link = LeveeLink(2);
  int32_t before = 0;
  for (int32_t i = 0; i < 2000 && Actor->NextTimedAction < 3; ++i) {
    before = Actor->NextTimedAction;
    World.Tick(0.1f);
  }
  EXPECT_EQ(before, 1);
  EXPECT_EQ(Actor->NextTimedAction, 3);
  for (const float h : Actor->Site->GetLinkCrests(link)) {
    EXPECT_FLOAT_EQ(h, 1.0f);
  }
}

struct FExactTimesCase {
  const char* Name;
  bool bLts;
};

class ExactTimesTest : public EndToEndRunsTest,
                       public ::testing::WithParamInterface<FExactTimesCase> {};

// Frames of 2000 steps, the clock read back a frame or two late: the steps still wait at each
// timed action's hour until it has been applied, and at each 600 s mark until it is recorded.
TEST_P(ExactTimesTest, ActionsApplyAtTheirHourAndFramesRecordTheirMark) {
  FQVKScenarioSpec s = SiteScenario();
  s.bLocalTimeSteps = GetParam().bLts;
  s.Actions = {ActionAt(EQVKActionType::Berm, 0, 0.75f, 3.5f),
               ActionAt(EQVKActionType::LeveeBreach, 2, 1.25f, 0.0f),
               ActionAt(EQVKActionType::LeveeBreach, 3, 3.0f, 0.0f)};
  Actor->StepsPerFrame = 2000;
  Actor->StartScenario(s);
  ASSERT_TRUE(Actor->Solver);
  std::vector<float> applied;
  for (int32_t i = 0; i < 5000 && !Actor->bRunEnded; ++i) {
    const int32_t before = Actor->NextTimedAction;
    World.Tick(0.1f);
    if (Actor->NextTimedAction != before) {
      qvk::FlushRenderingCommands();
      EXPECT_EQ(Actor->SimTime, Actor->Solver->State->Clock->Data<float>()[0]);
      applied.push_back(Actor->SimTime);
    }
  }
  ASSERT_TRUE(Actor->bRunEnded);
  EXPECT_EQ(applied, (std::vector<float>{2700.0f, 4500.0f, 10800.0f}));

  // The last frame arrives a frame or two after the end.
  for (int32_t i = 0; i < 10; ++i) {
    World.Tick(0.1f);
  }
  Actor->Record.GetRecorder()->Flush();
  std::vector<float> times;
  for (int32_t f = 0; f < Actor->Record.GetRecorder()->NumFrames(); ++f) {
    times.push_back(Actor->Record.GetRecorder()->GetFrameTime(f));
  }
  std::vector<float> marks;
  for (float t = 0.0f; t < Actor->Site->TEnd; t += 600.0f) {
    marks.push_back(t);
  }
  marks.push_back(Actor->Site->TEnd);
  EXPECT_EQ(times, marks);
}

INSTANTIATE_TEST_SUITE_P(Schemes, ExactTimesTest,
                         ::testing::Values(FExactTimesCase{"Plain", false},
                                           FExactTimesCase{"LocalTimeSteps", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(EndToEndRunsTest, RestartUndoesTheTimedChangesAndRecordsAfresh) {
  FQVKScenarioSpec s = SiteScenario();
  s.Actions = {ActionAt(EQVKActionType::LeveeBreach, 2, 0.0f, 0.0f)};
  Actor->StartScenario(s);
  const int32_t link = LeveeLink(2);
  const std::vector<float> loaded = Actor->Site->GetLinkCrests(link);
  for (int32_t i = 0; i < 50; ++i) {
    World.Tick(0.1f);
  }
  ASSERT_EQ(Actor->NextTimedAction, 1);
  ASSERT_NE(Actor->Site->GetLinkCrests(link), loaded);
  const std::string folder = Actor->Record.GetRecorder()->GetFolder();

  Actor->ResetSimulation();
  EXPECT_EQ(Actor->Site->GetLinkCrests(link), loaded);
  EXPECT_EQ(Actor->NextTimedAction, 0);
  ASSERT_TRUE(Actor->Record.GetRecorder());
  EXPECT_NE(Actor->Record.GetRecorder()->GetFolder(), folder);
  for (int32_t i = 0; i < 3; ++i) {
    World.Tick(0.1f);
  }
  EXPECT_EQ(Actor->NextTimedAction, 1); // fired again in the new run
}

TEST_F(EndToEndRunsTest, LoopingRunStartsAgainWithoutBanner) {
  Actor->bLoop = true;
  Actor->StartScenario(SiteScenario());
  RunToEnd(*Actor, World);
  EXPECT_FALSE(Actor->bPaused);
  EXPECT_EQ(Actor->Banner, "");
  World.Tick(0.1f);
  World.Tick(0.1f);
  EXPECT_LT(Actor->SimTime, Actor->Site->TEnd - 60.0f);
  EXPECT_FALSE(Actor->bRunEnded);
}

TEST_F(EndToEndRunsTest, DateRunStopsAtOnceWithAMessage) {
  FQVKScenarioSpec s = SiteScenario();
  s.Base = EQVKTideSource::RightNow;
  Actor->StartScenario(s);
  EXPECT_FALSE(Actor->bRunStarted);
  EXPECT_FALSE(Actor->bDownloading);
  EXPECT_FALSE(Actor->Solver);
  EXPECT_THAT(Actor->Banner, ::testing::HasSubstr("web services"));
}

} // namespace
