// The newly-flooded view's areas and mask: groups of linked newly flooded compartments, their
// order (ties kept in the order found), the marks of unlisted groups, the mask's blocks and
// colours, and a failed rebuild taking everything off the terrain.

#include "Run/QVKFloodedAreas.h"

#include "QVKSiteActorTestWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Compartments with a three-row stage table (bottom 0 m, half their area at 0.5 m, all of it at
// 1 m), chained by links between the given pairs, centres 100 m apart along the map's top.
FQVKSiteNetwork AreaSite(const std::vector<float>& areas,
                         const std::vector<std::pair<uint32_t, uint32_t>>& links) {
  // The stage tables are flat, with three entries per compartment, so the rows of compartment i
  // start at 3 * i in both NodeLev and NodeArea.
  FQVKSiteNetwork site;
  site.NumNodes = static_cast<int32_t>(areas.size());
  site.NumLevels = 3;
  for (size_t i = 0; i < areas.size(); ++i) {
    site.NodeLev.insert(site.NodeLev.end(), {0.0f, 0.5f, 1.0f});
    site.NodeArea.insert(site.NodeArea.end(), {0.0f, 0.5f * areas[i], areas[i]});
    // Compartment i has its centre at x = 100 * i + 50, so compartment 2 lies at (250, -50). Y is
    // negative because it runs down from the top edge.
    site.NodeXY.push_back({100.0f * static_cast<float>(i) + 50.0f, -50.0f});
  }
  // Each link is entered under both of its ends, so a group can be followed across it from either
  // side.
  std::vector<std::vector<uint32_t>> byNode(areas.size());
  for (size_t l = 0; l < links.size(); ++l) {
    site.LinkA.push_back(links[l].first);
    site.LinkB.push_back(links[l].second);
    byNode[links[l].first].push_back(static_cast<uint32_t>(l));
    byNode[links[l].second].push_back(static_cast<uint32_t>(l));
  }
  // The link lists are packed into one array: compartment n owns the entries from NodeLinkPtr[n]
  // up to, but not including, NodeLinkPtr[n + 1]. The leading 0 is needed for that and gives one
  // more pointer than compartments. Links {0,1}, {1,2}, {2,3}, {4,5} give the pointers 0, 1, 3, 5,
  // 6, 7, 8.
  site.NodeLinkPtr.push_back(0);
  for (const auto& list : byNode) {
    site.NodeLinks.insert(site.NodeLinks.end(), list.begin(), list.end());
    site.NodeLinkPtr.push_back(static_cast<uint32_t>(site.NodeLinks.size()));
  }
  return site;
}

// Every centre is on the map, at its latitude and longitude scaled.
bool PlainWorld(double lat, double lon, FQVKVector& out) {
  out = {lat * 1e5, lon * 1e5, 0.0};
  return true;
}

TEST(FloodedAreas, GroupsListedAndUnlisted) {
  // 5 is linked to 4 but dry.
  const FQVKSiteNetwork site =
      AreaSite({15000, 15000, 10000, 20000, 19999, 50000}, {{0, 1}, {1, 2}, {2, 3}, {4, 5}});
  FQVKFloodedAreaList list;
  // Node 2 dry splits the chain: {0, 1} 30000, {3} 20000, {4} 19999.
  const std::vector<uint8_t> split{1, 1, 0, 1, 1, 0};
  ASSERT_TRUE(BuildFloodedAreaList(site, split, std::vector<float>(6, 1.0f), PlainWorld, {}, list));
  // Three groups are flooded, but the one of 19999 m2 falls just short of the 20000 m2 that a
  // listed group needs.
  ASSERT_EQ(list.Areas.size(), 2u);
  EXPECT_EQ(list.Areas[0].AreaM2, 30000.0f);
  EXPECT_EQ(list.Areas[1].AreaM2, 20000.0f) << "20000 m2 is listed";
  // 30000 + 20000 + 19999 = 69999 m2, which is 0.069999 km2. The listed groups alone would give
  // 0.05.
  EXPECT_NEAR(list.FloodedAreaKm2, 0.069999f, 1e-6) << "the unlisted group counts in the total";
  // A mark of 0 or more is an index into Areas, -1 is flooded in an unlisted group and -2 is not
  // flooded. Compartment 5 gets -2 despite its link and its level of 1 m, because its flag is 0.
  EXPECT_EQ(list.NodeFloodedArea, (std::vector<int32_t>{0, 0, -2, 1, -1, -2}));
  // Depth counts from the first table row that has a tenth of the area wet, here 0.5 m, so 1.0 -
  // 0.5 = 0.5. Interpolating between the rows would put that level at 0.1 m and give 0.9.
  EXPECT_FLOAT_EQ(list.Areas[0].MaxDepth, 0.5f) << "from the level where a tenth is wet";
  EXPECT_EQ(list.Areas[0].Label.find(", "), 7u) << "no places: latitude, longitude";

  // Five levels for six compartments make the build fail. The list still holds the result of the
  // first call, so this also checks that a failure empties it.
  EXPECT_FALSE(
      BuildFloodedAreaList(site, split, std::vector<float>(5, 1.0f), PlainWorld, {}, list));
  EXPECT_TRUE(list.Areas.empty());
  EXPECT_TRUE(list.NodeFloodedArea.empty());
}

struct FSortCase {
  const char* Name;
  std::vector<float> Areas; // one compartment per group, no links
  // Expected component numbers in listed order. Without links each compartment is its own group,
  // so these are also compartment indices.
  std::vector<int32_t> Components;
};

TEST(FloodedAreas, LargestFirstAndTiesInTheOrderFound) {
  // All areas reach 20000 m2, so none drops out and only the order is tested. In the last case the
  // two of 60000 (1 and 3) come first, then the two of 20000 (0 and 2), each pair in index order.
  const FSortCase cases[] = {
      {"LargerLaterGroupFirst", {30000, 50000, 40000}, {1, 2, 0}},
      {"EqualAreasKeepTheirOrder", {30000, 30000, 30000, 30000}, {0, 1, 2, 3}},
      {"TiesAmongOthers", {20000, 60000, 20000, 60000}, {1, 3, 0, 2}},
  };
  for (const FSortCase& c : cases) {
    const FQVKSiteNetwork site = AreaSite(c.Areas, {});
    const std::vector<uint8_t> flooded(c.Areas.size(), 1);
    FQVKFloodedAreaList list;
    ASSERT_TRUE(BuildFloodedAreaList(site, flooded, std::vector<float>(c.Areas.size(), 1.0f),
                                     PlainWorld, {}, list))
        << c.Name;
    std::vector<int32_t> components;
    for (size_t i = 0; i < list.Areas.size(); ++i) {
      components.push_back(list.Areas[i].Component);
      // The marks must follow the sorted position, not the order in which the groups were found:
      // in the first case compartment 1 is marked 0 and compartment 0 is marked 2.
      EXPECT_EQ(list.NodeFloodedArea[static_cast<size_t>(list.Areas[i].Component)],
                static_cast<int32_t>(i))
          << c.Name;
    }
    EXPECT_EQ(components, c.Components) << c.Name;
  }
}

TEST(FloodedAreas, NearestPlaceAndNearestAreaTakeTheFirstOfEquals) {
  const FQVKSiteNetwork site = AreaSite({30000}, {});
  FQVKFloodedAreaList list;
  ASSERT_TRUE(BuildFloodedAreaList(
      site, std::vector<uint8_t>{1}, std::vector<float>{1.0f},
      [](double, double, FQVKVector& out) {
        // Putting the centre at the origin leaves West and East exactly 10 away, so only their
        // order in the list can decide between them.
        out = {0.0, 0.0, 0.0};
        return true;
      },
      std::vector<FQVKPlace>{
          {"West", {-10, 0, 0}, 0, 0}, {"East", {10, 0, 0}, 0, 0}, {"Far", {50, 0, 0}, 0, 0}},
      list));
  ASSERT_EQ(list.Areas.size(), 1u);
  EXPECT_EQ(list.Areas[0].Label, "West");

  // Measured in plan, areas 1 and 2 are both 10 from the origin and area 0 is 100 away, so the
  // lower index of the tied pair is expected.
  std::vector<FQVKFloodedArea> areas(3);
  areas[0].Centre = {100, 0, 0};
  areas[1].Centre = {-10, 0, 0};
  areas[2].Centre = {10, 0, 500}; // height does not count
  EXPECT_EQ(NearestFloodedArea(areas, {0, 0, 0}), 1);
  EXPECT_EQ(NearestFloodedArea({}, {0, 0, 0}), -1);
}

struct FColorCase {
  const char* Name;
  // Takes the same values as the compartment marks: an area index, -1 for unlisted or -2 for not
  // flooded. Selected uses -1 for no selection.
  int32_t Cell;
  int32_t Selected;
  std::array<uint8_t, 4> Color;
};

TEST(FloodedAreas, OnlyTheSelectedListedAreaIsYellow) {
  constexpr std::array<uint8_t, 4> Clear{0, 0, 0, 0};
  constexpr std::array<uint8_t, 4> Yellow{255, 235, 40, 210};
  constexpr std::array<uint8_t, 4> Orange{255, 110, 20, 150};
  // In UnlistedWithoutSelection both numbers are -1, yet the cell must stay orange. A bare test of
  // Cell against Selected would paint every unlisted group yellow while nothing is selected.
  const FColorCase cases[] = {
      {"NotFlooded", -2, -1, Clear},
      {"UnlistedWithoutSelection", -1, -1, Orange},
      {"ListedWithoutSelection", 0, -1, Orange},
      {"SelectedArea", 1, 1, Yellow},
      {"AnotherArea", 0, 1, Orange},
      {"NotFloodedWhileSelected", -2, 0, Clear},
  };
  for (const FColorCase& c : cases) {
    EXPECT_EQ(FloodMaskColor(c.Cell, c.Selected), c.Color) << c.Name;
  }
}

TEST(FloodedAreas, MaskBlocksShowTheFirstListedArea) {
  // 3 x 2 pixels (a last mask column of one pixel), ground 0; compartments per pixel:
  //   0 1 3
  //   2 1 4
  // 0 and 1 listed (areas 1 and 0), 2 unlisted, 3 wet but below the margin, 4 not flooded but
  // its pixel's second compartment 2 is.
  FQVKSiteNetwork site;
  site.NumNodes = 5;
  site.PixW = 3;
  site.PixH = 2;
  site.PixNode = {0, 1, 3, 2, 1, 4};
  // 9 lies beyond the five compartments, so those pixels have no usable second compartment; only
  // the last pixel has one.
  site.PixNode2 = {9, 9, 9, 9, 9, 2};
  site.PixZ = std::vector<float>(6, 0.0f);
  const std::vector<int32_t> marks{1, 0, -1, 0, -2};
  const std::vector<float> levels{1.0f, 1.0f, 1.0f, 0.05f, 1.0f};
  FQVKFloodMask mask;
  ASSERT_TRUE(BuildFloodMaskCells(site, marks, levels, mask));
  // A mask cell covers 2 x 2 pixels and a partial block still gets a cell, so 3 pixels across give
  // 2 cells and 2 pixels down give 1.
  EXPECT_EQ(mask.Width, 2);
  // The left block reads areas 1, 0, -1, 0 in row order and keeps the 1, so the first listed pixel
  // wins and not the lowest index or the most frequent one.
  EXPECT_EQ(mask.Height, 1);
  EXPECT_EQ(mask.Cells, (std::vector<int32_t>{1, -1}))
      << "the first listed pixel wins its block; the narrow block shows the second compartment";

  EXPECT_FALSE(BuildFloodMaskCells(site, marks, std::vector<float>(4, 1.0f), mask));
  EXPECT_TRUE(mask.Cells.empty());
}

class FloodMaskOnTerrain : public FQVKSiteActorTest {};

TEST_F(FloodMaskOnTerrain, AFailedRebuildTakesEverythingOff) {
  auto site = GiveSite();
  *site = AreaSite({30000, 40000}, {});
  // 2 x 2 pixels make a single mask cell, so the whole texture is one colour of four bytes.
  site->PixW = 2;
  site->PixH = 2;
  site->PixelSize = 100.0f;
  site->PixNode = {0, 1, 0, 1};
  site->PixZ = std::vector<float>(4, 0.0f);
  Actor->Services.View = std::make_shared<FQVKHeadlessView>();
  Actor->TerrainMID = std::make_shared<FQVKMaterialInstance>(nullptr);
  // The parameter starts with the rain texture, which is a different alternative of the variant
  // than a plain 2D texture. The checks below use that to tell which of the two is on the terrain.
  Actor->TerrainMID->SetTextureParameterValue("Rain", Actor->RainTexture);
  const std::vector<float> levels{1.0f, 1.0f};
  Actor->BuildFloodedAreas(std::vector<uint8_t>{1, 1}, levels);
  ASSERT_EQ(Actor->Peaks.GetFloodedAreas().size(), 2u);
  // The areas have to be built first, since the mask cells are made from their compartment marks.
  Actor->BuildFloodMask(levels);
  ASSERT_TRUE(Actor->Peaks.IsMaskOnTerrain());
  ASSERT_TRUE(Actor->FloodMaskTexture);
  const FQVKTextureRef* rain = Actor->TerrainMID->FindTextureParameter("Rain");
  ASSERT_TRUE(rain);
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const FQVKTexture2D>>(*rain));
  // One mask cell holding the first listed pixel's area: compartment 0, the smaller, is area 1.
  EXPECT_EQ(Actor->FloodMaskTexture->Image.Pixels, (std::vector<uint8_t>{255, 110, 20, 150}));
  Actor->SelectFloodedArea(Actor->Peaks.GetFloodedAreas()[1].Centre);
  EXPECT_EQ(Actor->Peaks.GetSelectedArea(), 1);
  EXPECT_EQ(Actor->FloodMaskTexture->Image.Pixels, (std::vector<uint8_t>{255, 235, 40, 210}));
  Actor->ClearFloodedAreaSelection();
  EXPECT_EQ(Actor->FloodMaskTexture->Image.Pixels, (std::vector<uint8_t>{255, 110, 20, 150}));
  // Selected again so that the failure below has a selection to clear.
  Actor->SelectFloodedArea(Actor->Peaks.GetFloodedAreas()[1].Centre);

  // One level for two compartments makes the mask build fail, which must drop the areas and the
  // selection along with the mask.
  Actor->BuildFloodMask(std::vector<float>{1.0f});
  EXPECT_TRUE(Actor->Peaks.GetFloodedAreas().empty());
  EXPECT_TRUE(Actor->Peaks.GetNodeFloodedArea().empty());
  EXPECT_TRUE(Actor->Peaks.GetFloodMask().empty());
  EXPECT_EQ(Actor->Peaks.GetSelectedArea(), -1);
  EXPECT_FALSE(Actor->Peaks.IsMaskOnTerrain());
  rain = Actor->TerrainMID->FindTextureParameter("Rain");
  ASSERT_TRUE(rain);
  EXPECT_FALSE(std::holds_alternative<std::shared_ptr<const FQVKTexture2D>>(*rain))
      << "the rain layer is the rain view again";
}

} // namespace
