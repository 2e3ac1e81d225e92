#include "Programs/qvksim/Batch/QVKBatchProgram.h"

#include "Module/QVKGameMode.h"
#include "Run/QVKServices.h"
#include "Run/QVKSiteActor.h"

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

} // namespace
