#include "Programs/qvksim/Batch/QVKBatchProgram.h"
#include "Programs/qvksim/Batch/QVKLaunchOptions.h"

#include "Module/QVKGameMode.h"
#include "Run/QVKServices.h"
#include "Run/QVKSiteActor.h"

#include "Fixtures/QVKFixtureSites.h"

#include "Platform/Core/QVKCommandLine.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Game/QVKGame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;

// Nobody watches a batch job: its world has no pawn and no HUD, and its pages no viewport.
TEST(QVKBatchProgram, SpawnsTheGameModeAndTheSiteActorOnly) {
  qvk::UWorld world;
  const std::shared_ptr<AQVKSiteActor> actor = SpawnBatchActors(world);
  ASSERT_NE(actor, nullptr);
  std::vector<std::string> names;
  for (const std::shared_ptr<qvk::AActor>& spawned : world.Actors()) {
    names.push_back(spawned->GetName());
  }
  ASSERT_THAT(names, ElementsAre("GameMode", "SiteActor"));
  EXPECT_NE(std::dynamic_pointer_cast<AQVKGameMode>(world.Actors()[0]), nullptr);
  EXPECT_EQ(world.Actors()[1], actor);
  ASSERT_NE(actor->Services.Pages, nullptr);
  EXPECT_FALSE(actor->Services.Pages->HasViewport());
}

// A whole job run as the program runs it says where its time went: the start-up ends when the
// first step begins, the steps take some of the rest, and the parts fit in the job's wall time.
TEST(QVKBatchProgram, AJobSaysWhereItsTimeWent) {
  qvk::test::FScopedFolder temp("batch_times");
  qvk::test::FFixtureSite site = qvk::test::BuildBay(temp / "bay");
  std::string error;
  ASSERT_TRUE(qvk::test::WriteFixtureSite(site, error)) << error;
  const std::string scenarios = temp / "Saved/QVK/Scenarios";
  ASSERT_TRUE(qvk::MakeDirectories(scenarios));
  ASSERT_TRUE(qvk::WriteTextFile(scenarios + "/Bay.json",
                                 R"({"name": "Bay", "base": "SiteFiles", "durationHours": 2})"));
  const std::string job = temp / "bay_job.json";
  ASSERT_TRUE(qvk::WriteTextFile(job, R"({"scenario": "Bay"})"));
  qvk::Paths::SetProjectDir(QVK_SOURCE_DIR);
  qvk::CommandLine::SetFromArgs({"QVKSite=" + site.Folder, "QVKJob=" + job});
  FQVKLaunchOptions options = ReadLaunchOptions();
  options.SavedDir = temp / "Saved";
  ApplyLaunchFolders(options);

  FQVKJobTimes times;
  EXPECT_EQ(RunBatchJob(options, &times), 0);
  qvk::CommandLine::SetFromArgs({});
  qvk::Paths::SetSavedDir("");
  qvk::Paths::SetProjectDir("");
  EXPECT_GT(times.StartSeconds, 0.0);
  EXPECT_GT(times.StepSeconds, 0.0);
  EXPECT_LE(times.StartSeconds + times.StepSeconds, times.WallSeconds);
  // The start-up's parts follow one another within it.
  EXPECT_GT(times.SiteSeconds, 0.0);
  EXPECT_GE(times.RunStartSeconds, 0.0);
  EXPECT_GT(times.UploadSeconds, 0.0);
  EXPECT_LE(times.SiteSeconds + times.RunStartSeconds + times.UploadSeconds, times.StartSeconds);
  EXPECT_THAT(DescribeJobTimes(times), ::testing::StartsWith("time in solver steps "));
}

} // namespace
