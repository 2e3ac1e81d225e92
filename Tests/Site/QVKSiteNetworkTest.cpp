/*
 * Checks the two tables of a site network on tiny hand-made examples. The first is a compartment's
 * stage table, read from level to volume and back by interpolation. The second is the crest
 * heights of a link, kept as a lowest height plus sorted offsets with running sums. OneCompartment
 * and TwoLinks build a new network for each use, so a test can change its own freely. The numbers
 * are chosen so that floats hold them exactly, which lets many checks use plain equality.
 */
#include "Site/QVKSiteNetwork.h"

#include <gtest/gtest.h>

#include <ostream>

#include <limits>
#include <vector>

namespace {

// One compartment whose stage table has a flat stretch between rows 1 and 2.
FQVKSiteNetwork OneCompartment() {
  FQVKSiteNetwork s;
  s.NumNodes = 1;
  s.NumLevels = 4;
  s.NodeLev = {0.0f, 1.0f, 2.0f, 3.0f};
  s.NodeVol = {0.0f, 1.0f, 1.0f, 4.0f};
  s.NodeArea = {1.0f, 1.0f, 2.0f, 3.0f};
  return s;
}

// One pair of level and volume serves both directions: the first suite feeds Level and expects
// Volume, the second does the opposite.
struct FLevelCase {
  const char* Name;
  // Makes GoogleTest print the case name instead of the raw bytes of the struct.
  friend void PrintTo(const FLevelCase& c, std::ostream* os) { *os << c.Name; }
  float Level;
  float Volume;
};

class VolumeAtLevelTest : public ::testing::TestWithParam<FLevelCase> {};

TEST_P(VolumeAtLevelTest, FollowsTheStageTable) {
  const FLevelCase& c = GetParam();
  EXPECT_FLOAT_EQ(OneCompartment().VolumeAtLevel(0, c.Level), c.Volume);
}

// At 2.5 the volume lies halfway between 1 and 4, so 2.5. Above the table the top area of 3
// carries on: 4 + (5 - 3) * 3 = 10. Below the bottom the volume stays 0.
INSTANTIATE_TEST_SUITE_P(Rows, VolumeAtLevelTest,
                         ::testing::Values(FLevelCase{"BelowTheBottom", -5.0f, 0.0f},
                                           FLevelCase{"AtTheFirstLevel", 0.0f, 0.0f},
                                           FLevelCase{"HalfWayUpTheFirstRow", 0.5f, 0.5f},
                                           FLevelCase{"BetweenEqualVolumes", 1.5f, 1.0f},
                                           FLevelCase{"BetweenRowsTwoAndThree", 2.5f, 2.5f},
                                           FLevelCase{"AtTheLastLevel", 3.0f, 4.0f},
                                           FLevelCase{"AboveTheLastLevel", 5.0f, 10.0f}),
                         [](const auto& info) { return info.param.Name; });

class LevelAtVolumeTest : public ::testing::TestWithParam<FLevelCase> {};

TEST_P(LevelAtVolumeTest, InvertsTheStageTable) {
  const FLevelCase& c = GetParam();
  EXPECT_FLOAT_EQ(OneCompartment().LevelAtVolume(0, c.Volume), c.Level);
}

// Above the table the top area is divided out again: 3 + (10 - 4) / 3 = 5. The two directions do
// not undo each other on the flat stretch: level 1.5 gives volume 1, but volume 1 gives level 2.
INSTANTIATE_TEST_SUITE_P(
    Rows, LevelAtVolumeTest,
    ::testing::Values(FLevelCase{"NegativeVolume", 0.0f, -1.0f}, FLevelCase{"Empty", 0.0f, 0.0f},
                      FLevelCase{"HalfTheFirstRow", 0.5f, 0.5f},
                      // The volume of a flat stretch is first exceeded above its top.
                      FLevelCase{"VolumeOfTheFlatStretch", 2.0f, 1.0f},
                      FLevelCase{"BetweenRowsTwoAndThree", 2.5f, 2.5f},
                      FLevelCase{"LastVolume", 3.0f, 4.0f},
                      FLevelCase{"AboveTheLastVolume", 5.0f, 10.0f}),
    [](const auto& info) { return info.param.Name; });

TEST(StageTableTest, OutOfRangeCompartmentsHoldNothing) {
  // Only compartment 0 exists, so -1, 1 and 7 lie on both sides of the valid range.
  const FQVKSiteNetwork s = OneCompartment();
  EXPECT_EQ(s.VolumeAtLevel(-1, 2.0f), 0.0f);
  EXPECT_EQ(s.VolumeAtLevel(1, 2.0f), 0.0f);
  EXPECT_EQ(s.LevelAtVolume(7, 2.0f), 0.0f);
}

TEST(StageTableTest, TopRowWithoutAreaDoesNotDivideByZero) {
  FQVKSiteNetwork s = OneCompartment();
  s.NodeArea = {0.0f, 0.0f, 0.0f, 0.0f};
  // The extra volume, 9 - 4 = 5, has no area to spread over, so the level stays at the top of the
  // table.
  EXPECT_EQ(s.LevelAtVolume(0, 9.0f), 3.0f);
}

// Two links: link 0 with four points, link 1 with none.
FQVKSiteNetwork TwoLinks(std::vector<float> crest) {
  FQVKSiteNetwork s;
  s.NumNodes = 2;
  s.NumLinks = 2;
  // Link i owns the points from LinkPtr[i] up to but not including LinkPtr[i + 1]; two equal
  // values at the end leave link 1 empty. This has to be filled before the move below, which takes
  // the points out of crest.
  s.LinkPtr = {0, static_cast<uint32_t>(crest.size()), static_cast<uint32_t>(crest.size())};
  s.Crest = std::move(crest);
  // The arrays are given their sizes here because normalising fills in values per link and per
  // point.
  s.LinkCMin.assign(2, 0.0f);
  s.LinkCSum.assign(2, 0.0f);
  s.CrestPrefix.assign(s.Crest.size(), 0.0f);
  s.NormaliseLinkCrests(0);
  s.NormaliseLinkCrests(1);
  return s;
}

TEST(LinkCrestTest, NormalisationStoresSortedOffsetsAndPrefixSums) {
  // Sorted, the heights are 1, 1.5, 2.5 and 3. Taking off the lowest, 1, leaves 0, 0.5, 1.5 and 2
  // with the sum 4. Each prefix value adds the offsets before its own point: 0, 0, 0.5, 2.
  const FQVKSiteNetwork s = TwoLinks({3.0f, 1.0f, 2.5f, 1.5f});
  EXPECT_EQ(s.Crest, (std::vector<float>{0.0f, 0.5f, 1.5f, 2.0f}));
  EXPECT_EQ(s.CrestPrefix, (std::vector<float>{0.0f, 0.0f, 0.5f, 2.0f}));
  EXPECT_EQ(s.LinkCMin[0], 1.0f);
  EXPECT_EQ(s.LinkCSum[0], 4.0f);
  EXPECT_EQ(s.LinkCMin[1], 0.0f);
  EXPECT_EQ(s.LinkCSum[1], 0.0f);
}

TEST(LinkCrestTest, EqualPointsGiveZeroOffsets) {
  const FQVKSiteNetwork s = TwoLinks({2.0f, 2.0f, 2.0f});
  EXPECT_EQ(s.Crest, (std::vector<float>{0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(s.CrestPrefix, (std::vector<float>{0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(s.LinkCSum[0], 0.0f);
  EXPECT_EQ(s.LinkCMin[0], 2.0f);
}

TEST(LinkCrestTest, GetGivesHeightsAndSetOfTheSameChangesNothing) {
  FQVKSiteNetwork s = TwoLinks({3.0f, 1.0f, 2.5f, 1.5f});
  // The heights come back as offset plus lowest height, in rising order and not in the order first
  // given.
  const std::vector<float> heights = s.GetLinkCrests(0);
  EXPECT_EQ(heights, (std::vector<float>{1.0f, 1.5f, 2.5f, 3.0f}));
  const FQVKSiteNetwork before = s;
  s.SetLinkCrests(0, heights);
  EXPECT_EQ(s.Crest, before.Crest);
  EXPECT_EQ(s.CrestPrefix, before.CrestPrefix);
  EXPECT_EQ(s.LinkCMin, before.LinkCMin);
  EXPECT_EQ(s.LinkCSum, before.LinkCSum);
}

TEST(LinkCrestTest, SetSortsAnyOrder) {
  FQVKSiteNetwork s = TwoLinks({3.0f, 1.0f, 2.5f, 1.5f});
  s.SetLinkCrests(0, {4.0f, 0.5f, 2.0f, 1.0f});
  EXPECT_EQ(s.GetLinkCrests(0), (std::vector<float>{0.5f, 1.0f, 2.0f, 4.0f}));
  EXPECT_EQ(s.Crest.front(), 0.0f);
  EXPECT_EQ(s.LinkCMin[0], 0.5f);
  // The offsets from the new lowest height, 0.5, which together make 5.5.
  EXPECT_EQ(s.LinkCSum[0], 0.0f + 0.5f + 1.5f + 3.5f);
}

struct FWrongSet {
  const char* Name;
  friend void PrintTo(const FWrongSet& c, std::ostream* os) { *os << c.Name; }
  int32_t Link;
  std::vector<float> Heights;
};

class SetLinkCrestsRefusesTest : public ::testing::TestWithParam<FWrongSet> {};

TEST_P(SetLinkCrestsRefusesTest, ChangesNothing) {
  FQVKSiteNetwork s = TwoLinks({3.0f, 1.0f, 2.5f, 1.5f});
  const FQVKSiteNetwork before = s;
  // The call gives no result to check, so a refusal shows only in the arrays staying as they were.
  s.SetLinkCrests(GetParam().Link, GetParam().Heights);
  EXPECT_EQ(s.Crest, before.Crest);
  EXPECT_EQ(s.LinkCMin, before.LinkCMin);
  EXPECT_EQ(s.LinkCSum, before.LinkCSum);
}

// Link 0 has four points, and the number of heights must match exactly. For link 1 the empty list
// does match, and still nothing may change. With two links, -1 and 2 are just outside the range.
INSTANTIATE_TEST_SUITE_P(Counts, SetLinkCrestsRefusesTest,
                         ::testing::Values(FWrongSet{"OneTooMany", 0, {1, 2, 3, 4, 5}},
                                           FWrongSet{"OneTooFew", 0, {1, 2, 3}},
                                           FWrongSet{"LinkWithoutPoints", 1, {}},
                                           FWrongSet{"NegativeLink", -1, {1, 2, 3, 4}},
                                           FWrongSet{"LinkPastTheEnd", 2, {1, 2, 3, 4}}),
                         [](const auto& info) { return info.param.Name; });

TEST(LinkCrestTest, LinkWithoutPointsHasNoCrests) {
  const FQVKSiteNetwork s = TwoLinks({1.0f});
  EXPECT_TRUE(s.GetLinkCrests(1).empty());
  // An index past the last link gives an empty list, just like a link without points.
  EXPECT_TRUE(s.GetLinkCrests(5).empty());
}

} // namespace
