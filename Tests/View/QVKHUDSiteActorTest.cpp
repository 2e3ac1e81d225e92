// The HUD over a real site actor: what the actor hands the HUD in its snapshot, and the HUD
// finding the actor of its world.

#include "QVKHUDTestRun.h"

#include "Run/QVKSiteActorTestWorld.h"

#include <gtest/gtest.h>

namespace {

// Loads the basin site into a site actor, reads back what its run snapshot gives the HUD, and lets
// a HUD look up that actor through the world they share. The tests call LoadBasinSite first and
// then change the actor's public fields directly, so the next snapshot or frame has to pick those
// changes up.
class HUDSiteActor : public FQVKSiteActorTest {};

TEST_F(HUDSiteActor, TheSnapshotCarriesTheLandsPixelAndTheGraphs) {
  LoadBasinSite();
  const FQVKHUDSnapshot hud = Actor->MakeRunSnapshot().HUD;
  EXPECT_TRUE(hud.bSiteLoaded);
  EXPECT_FLOAT_EQ(hud.PixelSizeMeters, 2.0f) << "the basin's land has 2 m pixels";
  EXPECT_DOUBLE_EQ(hud.MapWidthMeters, Actor->Site->PixW * 2.0);
  EXPECT_EQ(hud.TideSamples.size(), 241u);
  EXPECT_EQ(hud.RainSamples.size(), 241u);
  EXPECT_EQ(hud.InflowSamples.size(), 241u);
  EXPECT_GE(hud.TideColumnNames.size(), 1u);
  EXPECT_EQ(hud.TidesNow.size(), hud.TideColumnNames.size());
}

// The expected count is floor(SimTime / 600) + 1: one entry at time 0 and one more per full 600 s.
// The gauge with Node -1 keeps its place with an empty series, so indexes still match RainGauges.
TEST_F(HUDSiteActor, RainTotalsGrowWithTheShownTimeAndFollowAReplay) {
  LoadBasinSite();
  FQVKRainGauge withPoint;
  withPoint.Name = "Airport";
  withPoint.Node = 0;
  FQVKRainGauge without;
  without.Name = "Volunteer";
  without.Node = -1;
  Actor->RainGauges = {withPoint, without};
  struct FStep {
    const char* Name;
    float SimTime;
    size_t Entries;
  };
  // The last step goes back in time on the same actor: 1300 s must give 3 entries, not the 12 left
  // from 6650 s.
  const FStep steps[] = {{"Start", 0.0f, 1},
                         {"TenSlots", 6000.0f, 11},
                         {"NextSlot", 6650.0f, 12},
                         {"Earlier", 1300.0f, 3}};
  for (const FStep& step : steps) {
    Actor->SimTime = step.SimTime;
    const FQVKHUDSnapshot hud = Actor->MakeRunSnapshot().HUD;
    ASSERT_EQ(hud.RainModelTotals.size(), 2u) << step.Name;
    EXPECT_EQ(hud.RainModelTotals[0].size(), step.Entries) << step.Name;
    EXPECT_TRUE(hud.RainModelTotals[1].empty()) << step.Name;
  }
}

TEST_F(HUDSiteActor, TheHUDFindsTheSiteActorOfItsWorld) {
  LoadBasinSite();
  const auto hud = World.SpawnActor<AQVKHUD>("HUD");
  qvk::FRecordingCanvas canvas(1920.0f, 1080.0f);
  EXPECT_EQ(hud->FindSiteActor(), Actor);
  EXPECT_EQ(hud->CachedSiteActor.lock(), Actor);
  Actor->Banner = "Gauge 1 placed";
  Actor->BannerTime = 999.0;
  hud->DrawHUD(&canvas, {});
  EXPECT_NE(canvas.FindText("Gauge 1 placed"), nullptr) << "messages draw without a solver";
  EXPECT_EQ(hud->TimelineRect.Width, 0.0f) << "no panel before the simulator is ready";

  World.DestroyActor(Actor.get());
  EXPECT_EQ(hud->FindSiteActor(), nullptr);
  // The canvas keeps its records between frames, so without this the first frame's banner would
  // still be found.
  canvas.Clear();
  hud->DrawHUD(&canvas, {});
  EXPECT_TRUE(canvas.Records().empty());
}

} // namespace
