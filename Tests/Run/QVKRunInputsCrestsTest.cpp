#include "Run/QVKRunInputs.h"

#include "Site/QVKProjection.h"
#include "Site/QVKSiteReader.h"

#include "Fixtures/QVKFixtureSites.h"

#include "Platform/Core/QVKFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace qvk::test;
using ::testing::ElementsAreArray;
using ::testing::FloatNear;
using ::testing::Pointwise;

constexpr float PerMmH = 2.777778e-7f; // m/s of 1 mm/h

// Two basins joined by link 0, whose four strips stand at 0.5, 0.6, 1.0 and 3.0 m; the basins'
// centres lie 8 m either side of the link's midpoint.
class CrestsTest : public ::testing::Test {
protected:
  CrestsTest() : Dir("crests") {
    FTwoBasinsOptions o;
    o.CrestStrips = {3.0f, 0.5f, 1.0f, 0.6f};
    Fixture = BuildTwoBasins(Dir / "basins", o);
    Fixture.ExtraFiles["channel_links.json"] = R"({"links": [0, 0, 5, -1, "x", 0.7]})";
    std::string error;
    EXPECT_TRUE(WriteFixtureSite(Fixture, error)) << error;
    EXPECT_TRUE(ReadSiteFolder(Site, Fixture.Folder, error)) << error;
    Loaded = Site.GetLinkCrests(0);
  }

  // A latitude/longitude `dx` m east of the weir's midpoint.
  void NearWeir(FQVKFloodAction& action, double dx) const {
    const double x = 0.5 * (Site.NodeXY[0].X + Site.NodeXY[1].X) + dx;
    const double y = 0.5 * (Site.NodeXY[0].Y + Site.NodeXY[1].Y);
    Utm10ToLatLon(Site.OriginX + x, Site.OriginY + y, action.Lat, action.Lon);
  }

  FQVKFloodAction Breach(float elevation, double dx = 0.0, float radius = 30.0f) const {
    FQVKFloodAction a;
    a.Type = EQVKActionType::LeveeBreach;
    a.Elevation = elevation;
    a.RadiusM = radius;
    NearWeir(a, dx);
    return a;
  }

  FScopedFolder Dir;
  FFixtureSite Fixture;
  FQVKSiteNetwork Site;
  std::vector<float> Loaded;
  FQVKCrestProfiles LeveeSaved;
  FQVKCrestProfiles Deepened;
  FQVKCrestProfiles ActionSaved;
};

// Cases print as their names in test failures.
template <class T>
requires requires(const T& t) {
  t.Name;
}
void PrintTo(const T& c, std::ostream* os) {
  *os << c.Name;
}

struct FLeveeCase {
  const char* Name;
  EQVKLevees Choice;
  int32_t Shown;
  std::vector<float> Weir;
};

class LeveeChoiceTest : public CrestsTest, public ::testing::WithParamInterface<FLeveeCase> {};

// After an earlier run raised set 0 to 2.5 m, set 0 raises the weir to 2 m and set 1 to 0.8 m.
TEST_P(LeveeChoiceTest, RaisesOnlyTheChosenSet) {
  const FLeveeCase& c = GetParam();
  const std::vector<FQVKLeveeSet> sets = {FQVKLeveeSet{{0}, {}}, FQVKLeveeSet{{0}, {}}};
  ApplyLevees(Site, EQVKLevees::Built2025, sets, 2.5f, LeveeSaved); // an earlier run's raise
  const float crest = c.Choice == EQVKLevees::FullPhase1 ? 0.8f : 2.0f;
  EXPECT_EQ(ApplyLevees(Site, c.Choice, sets, crest, LeveeSaved), c.Shown);
  EXPECT_THAT(Site.GetLinkCrests(0), Pointwise(FloatNear(1e-5f), c.Weir));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeveeChoiceTest,
    ::testing::Values(
        FLeveeCase{"AsSurveyedRestores", EQVKLevees::AsSurveyed, -1, {0.5f, 0.6f, 1.0f, 3.0f}},
        FLeveeCase{"Built2025", EQVKLevees::Built2025, 0, {2.0f, 2.0f, 2.0f, 3.0f}},
        FLeveeCase{
            "FullPhase1FromTheLoadedCrests", EQVKLevees::FullPhase1, 1, {0.8f, 0.8f, 1.0f, 3.0f}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CrestsTest, LeveeSetMissingFromTheSiteRaisesNothing) {
  const std::vector<FQVKLeveeSet> sets = {FQVKLeveeSet{{0}, {}}};
  EXPECT_EQ(ApplyLevees(Site, EQVKLevees::FullPhase1, sets, 5.0f, LeveeSaved), 1);
  EXPECT_EQ(Site.GetLinkCrests(0), Loaded);
}

TEST_F(CrestsTest, LinkListedTwiceInASetIsRestoredToItsLoadedCrests) {
  const std::vector<FQVKLeveeSet> sets = {FQVKLeveeSet{{0, 0}, {}}};
  ApplyLevees(Site, EQVKLevees::Built2025, sets, 2.0f, LeveeSaved);
  ApplyLevees(Site, EQVKLevees::AsSurveyed, sets, 2.0f, LeveeSaved);
  EXPECT_EQ(Site.GetLinkCrests(0), Loaded);
}

struct FDeepenCase {
  const char* Name;
  float Deepen;
  float Width;
  std::vector<float> Weir;
};

class DeepenTest : public CrestsTest, public ::testing::WithParamInterface<FDeepenCase> {};

// The file lists link 0 twice (once as 0.7) and three entries that are no link.
TEST_P(DeepenTest, LowersTheChannelStripsOnce) {
  const FDeepenCase& c = GetParam();
  FQVKScenarioSpec spec;
  spec.ChannelDeepen = 1.0f;
  DeepenChannels(Site, spec, Fixture.Folder, Deepened); // an earlier run's deepening
  spec.ChannelDeepen = c.Deepen;
  spec.ChannelWidth = c.Width;
  DeepenChannels(Site, spec, Fixture.Folder, Deepened);
  EXPECT_THAT(Site.GetLinkCrests(0), Pointwise(FloatNear(1e-5f), c.Weir));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeepenTest,
    ::testing::Values(FDeepenCase{"StopsBelowTheBank", 2.0f, 0.0f, {-1.5f, -1.4f, -1.0f, 3.0f}},
                      FDeepenCase{"AtMostSixMetres", 10.0f, 0.0f, {-5.5f, -5.4f, -5.0f, 3.0f}},
                      FDeepenCase{
                          "NarrowChannelLowersTwoStrips", 2.0f, 4.0f, {-1.5f, -1.4f, 1.0f, 3.0f}},
                      FDeepenCase{"NegativeDepthRestores", -1.0f, 0.0f, {0.5f, 0.6f, 1.0f, 3.0f}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CrestsTest, ChannelFileIsReadFromTheSiteFolderOnly) {
  FQVKScenarioSpec spec;
  spec.ChannelDeepen = 2.0f;
  spec.ChannelDeepenFile = "../basins/../outside.json";
  // The same list beside the site folder is never reached through the name's path.
  ASSERT_TRUE(qvk::WriteTextFile(Dir / "outside.json", R"({"links": [0]})"));
  DeepenChannels(Site, spec, Fixture.Folder, Deepened);
  EXPECT_EQ(Site.GetLinkCrests(0), Loaded);
  EXPECT_TRUE(Deepened.empty());
}

// A levee raise, a deepening and a breach of the same link, undone together, leave the crests as
// loaded, whatever the next run then chooses.
TEST_F(CrestsTest, UndoingARunsChangesRestoresTheLoadedCrests) {
  const std::vector<FQVKLeveeSet> sets = {FQVKLeveeSet{{0}, {}}};
  ApplyLevees(Site, EQVKLevees::Built2025, sets, 2.0f, LeveeSaved);
  FQVKScenarioSpec spec;
  spec.ChannelDeepen = 1.0f;
  DeepenChannels(Site, spec, Fixture.Folder, Deepened);
  ApplyFloodAction(Site, Breach(0.2f), ActionSaved, {});
  ASSERT_NE(Site.GetLinkCrests(0), Loaded);

  EXPECT_TRUE(UndoCrestChanges(Site, ActionSaved, Deepened, LeveeSaved));
  EXPECT_EQ(Site.GetLinkCrests(0), Loaded);
  EXPECT_TRUE(ActionSaved.empty() && Deepened.empty() && LeveeSaved.empty());
  ApplyLevees(Site, EQVKLevees::AsSurveyed, sets, 2.0f, LeveeSaved);
  DeepenChannels(Site, FQVKScenarioSpec{}, Fixture.Folder, Deepened);
  EXPECT_EQ(Site.GetLinkCrests(0), Loaded);
}

struct FBreachCase {
  const char* Name;
  float Radius;
  double Offset;
  bool bChanges;
};

class BreachReachTest : public CrestsTest, public ::testing::WithParamInterface<FBreachCase> {};

TEST_P(BreachReachTest, ChangesTheLinksWithinItsRadius) {
  const FBreachCase& c = GetParam();
  const FQVKNetworkChange change =
      ApplyFloodAction(Site, Breach(0.0f, c.Offset, c.Radius), ActionSaved, {});
  EXPECT_EQ(change.bCrests, c.bChanges);
  EXPECT_EQ(Site.GetLinkCrests(0) != Loaded, c.bChanges);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BreachReachTest,
    ::testing::Values(FBreachCase{"ZeroRadiusReachesTenMetres", 0.0f, 9.0, true},
                      FBreachCase{"ZeroRadiusStopsAtTenMetres", 0.0f, 11.0, false},
                      FBreachCase{"WiderRadius", 30.0f, 25.0, true},
                      FBreachCase{"OutsideTheRadius", 30.0f, 31.0, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CrestsTest, TwoBreachesEndLowAndUndoGivesBackTheFirstProfile) {
  ApplyFloodAction(Site, Breach(0.55f), ActionSaved, {});
  ApplyFloodAction(Site, Breach(0.2f), ActionSaved, {});
  EXPECT_THAT(Site.GetLinkCrests(0), Pointwise(FloatNear(1e-5f), {0.2f, 0.2f, 0.2f, 0.2f}));
  const FQVKNetworkChange undo = UndoTimedChanges(Site, ActionSaved, {});
  EXPECT_TRUE(undo.bCrests);
  EXPECT_FALSE(undo.bDrains);
  EXPECT_EQ(Site.GetLinkCrests(0), Loaded);
}

TEST_F(CrestsTest, BermRaisesTheLowStrips) {
  FQVKFloodAction berm = Breach(1.2f);
  berm.Type = EQVKActionType::Berm;
  ApplyFloodAction(Site, berm, ActionSaved, {});
  EXPECT_THAT(Site.GetLinkCrests(0), Pointwise(FloatNear(1e-5f), {1.2f, 1.2f, 1.2f, 3.0f}));
}

TEST_F(CrestsTest, BreachNeedsAPositionPerCompartment) {
  Site.NodeXY.pop_back();
  EXPECT_FALSE(ApplyFloodAction(Site, Breach(0.0f), ActionSaved, {}).bCrests);
  EXPECT_EQ(Site.GetLinkCrests(0), Loaded);
}

struct FDrainCase {
  const char* Name;
  float Radius;
  double Offset; // from the weir, east towards basin b (4 m away)
  float DrainMMH;
  bool bGravity;
  std::vector<float> Capacity; // m^3/s
};

class DrainActionTest : public CrestsTest, public ::testing::WithParamInterface<FDrainCase> {};

// Basin a drains 100 m^2 by gravity, basin b 50 m^2 by pumps (a negative area).
TEST_P(DrainActionTest, SetsTheCapacityOfTheDrainedLand) {
  const FDrainCase& c = GetParam();
  const std::vector<float> area = {100.0f, -50.0f};
  const std::vector<float> base = {1.0f, -1.0f};
  Site.NodeDrainCap = base;
  FQVKFloodAction drains = Breach(0.0f, c.Offset, c.Radius);
  drains.Type = EQVKActionType::StormDrains;
  drains.DrainMMH = c.DrainMMH;
  drains.bDrainGravity = c.bGravity;
  EXPECT_TRUE(ApplyFloodAction(Site, drains, ActionSaved, area).bDrains);
  ASSERT_EQ(Site.NodeDrainCap.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_NEAR(Site.NodeDrainCap[i], c.Capacity[i], 1e-9f) << "compartment " << i;
  }
  EXPECT_TRUE(UndoTimedChanges(Site, ActionSaved, base).bDrains);
  EXPECT_EQ(Site.NodeDrainCap, base);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DrainActionTest,
    ::testing::Values(
        FDrainCase{"EverywhereWithoutRadius",
                   0.0f,
                   0.0,
                   36.0f,
                   true,
                   {3600.0f * PerMmH, -1800.0f * PerMmH}},
        FDrainCase{"PumpedDrains", 0.0f, 0.0, 36.0f, false, {-3600.0f * PerMmH, -1800.0f * PerMmH}},
        FDrainCase{"ZeroRateShutsThem", 0.0f, 0.0, 0.0f, true, {0.0f, 0.0f}},
        FDrainCase{"OnlyWithinTheRadius", 2.0f, 4.0, 36.0f, true, {1.0f, -1800.0f * PerMmH}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SortFloodActionsByHour, EqualHoursKeepTheirOrder) {
  std::vector<FQVKFloodAction> actions(4);
  const float hours[] = {5.0f, 1.0f, 5.0f, 0.0f};
  const char* labels[] = {"a", "b", "c", "d"};
  for (size_t i = 0; i < 4; ++i) {
    actions[i].Hour = hours[i];
    actions[i].Label = labels[i];
  }
  SortFloodActionsByHour(actions.data(), 1);
  EXPECT_EQ(actions[0].Label, "a");
  SortFloodActionsByHour(actions.data(), static_cast<int32_t>(actions.size()));
  std::vector<std::string> order;
  for (const FQVKFloodAction& a : actions) {
    order.push_back(a.Label);
  }
  EXPECT_THAT(order, ElementsAreArray({"d", "b", "a", "c"}));
}

} // namespace
