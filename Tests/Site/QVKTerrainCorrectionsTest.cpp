/*
 * Checks how corrections.json changes a site while it is read: channels lower the links along a
 * path and raise its banks, and catchments add plan area to a compartment. Each loading test
 * builds a small walled field in a scratch folder, writes it together with a corrections file and
 * reads it back. Link crests and plan areas are then compared with the fixture's own values, or
 * the error text is checked where the reader must refuse. Positions are chosen in pixels and
 * converted to latitude and longitude, as the corrections file expects.
 */
#include "Site/QVKTerrainCorrections.h"

#include "Site/QVKProjection.h"
#include "Site/QVKSiteReader.h"

#include "Platform/Core/QVKFiles.h"

#include "Fixtures/QVKFixtureSites.h"
#include "QVKSiteFolderEdits.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace qvk::test;
using Json = nlohmann::ordered_json;

// The field is 84 x 54 pixels of 2 m. Each block is 12 m on a side, and row 4 covers pixel rows 24
// to 29.
constexpr int32_t BlocksX = 14;
constexpr int32_t BlocksY = 9;
constexpr int32_t Block = 6;
constexpr float Pixel = 2.0f;
constexpr int32_t ChannelRow = 4;

// Numbers blocks row by row from the north-west corner, so block 0 of row 4 is compartment 56.
int32_t NodeAt(int32_t bx, int32_t by) {
  return by * BlocksX + bx;
}

// Walls of 3 m between all blocks of 6 x 6 pixels; the blocks of row 4 lie 10 cm lower.
FFixtureSite BuildWalledField(const std::string& folder,
                              std::function<float(size_t, size_t)> crest = nullptr) {
  FRasterSite r;
  r.PixW = BlocksX * Block;
  r.PixH = BlocksY * Block;
  r.PixelSize = Pixel;
  r.NumNodes = BlocksX * BlocksY;
  r.NumLevels = 6;
  r.PixNode = BlockNodes(r.PixW, r.PixH, Block);
  r.Ground.resize(static_cast<size_t>(r.PixW * r.PixH));
  for (int32_t y = 0; y < r.PixH; ++y) {
    for (int32_t x = 0; x < r.PixW; ++x) {
      r.Ground[static_cast<size_t>(y * r.PixW + x)] = y / Block == ChannelRow ? 0.9f : 1.0f;
    }
  }
  // Without a crest function all edges are 3 m walls. A given function receives the indices of the
  // two pixels an edge separates, from which it can work out the block rows.
  r.EdgeCrest = [crest](size_t a, size_t b, float) { return crest ? crest(a, b) : 3.0f; };
  return BuildRasterSite(folder, r);
}

Json LatLonOfPixel(const FFixtureSite& f, double column, double row) {
  double lat = 0.0;
  double lon = 0.0;
  // Rows count southwards from the origin, so northing falls as the row grows. Halves address
  // pixel centres: column 16.5 is the middle of pixel 16.
  Utm10ToLatLon(f.Site.OriginX + column * f.Site.PixelSize, f.Site.OriginY - row * f.Site.PixelSize,
                lat, lon);
  return Json::array({lat, lon});
}

Json Channel(const FFixtureSite& f, double fromColumn, double toColumn, double row) {
  Json c;
  c["name"] = "test channel";
  c["corridor_m"] = 20.0;
  c["bank_m"] = 3.0;
  c["width_m"] = 8.0;
  c["points"] = Json::array({LatLonOfPixel(f, fromColumn, row), LatLonOfPixel(f, toColumn, row)});
  return c;
}

Json Catchment(const FFixtureSite& f, double column, double row, double km2) {
  const Json point = LatLonOfPixel(f, column, row);
  Json c;
  c["name"] = "beyond the map";
  c["km2"] = km2;
  c["lat"] = point[0];
  c["lon"] = point[1];
  return c;
}

// Writes the site below a parent holding corrections.json and reads it back.
FQVKSiteNetwork LoadCorrected(const FScopedFolder& dir, FFixtureSite& f, const Json& corrections) {
  // The reader looks for corrections.json beside the site folder, so the site goes one level down,
  // and both must be on disk before the read. EXPECT is used because gtest's ASSERT cannot return
  // from a function with a result.
  f.Folder = dir / "site";
  std::string error;
  EXPECT_TRUE(WriteFixtureSite(f, error)) << error;
  WriteFileText(dir / "corrections.json", corrections.dump(2));
  FQVKSiteNetwork s;
  EXPECT_TRUE(ReadSiteFolder(s, f.Folder, error)) << error;
  return s;
}

// A link may hold its two ends in either order, so both are tried. -1 means no link; the tests ask
// for neighbouring blocks and use the result directly as an index.
int32_t LinkBetween(const FQVKSiteNetwork& s, int32_t a, int32_t b) {
  for (int32_t l = 0; l < s.NumLinks; ++l) {
    if ((s.LinkA[l] == static_cast<uint32_t>(a) && s.LinkB[l] == static_cast<uint32_t>(b)) ||
        (s.LinkA[l] == static_cast<uint32_t>(b) && s.LinkB[l] == static_cast<uint32_t>(a))) {
      return l;
    }
  }
  return -1;
}

// The reference is the set of crests the fixture expects after loading, matched exactly. ASSERT
// ends this helper at the first differing link, not the test that called it.
void ExpectUnchanged(const FQVKSiteNetwork& s, const FFixtureSite& f) {
  for (int32_t l = 0; l < s.NumLinks; ++l) {
    ASSERT_EQ(s.GetLinkCrests(l), f.LoadedCrests(l)) << "link " << l;
  }
  EXPECT_EQ(s.NodePlan, f.Site.NodePlan);
}

// The channel's ends lie in blocks 2 and 10 (16 / 6 and 64 / 6), but the 20 m corridor reaches 10
// pixels further west, to columns 6 and 54, where blocks 1 and 9 begin. The blocks of the low row
// are equally deep, so the first one found wins.
TEST(ChannelTest, OpensThePathAndRaisesItsBanks) {
  const FScopedFolder dir("channel");
  FFixtureSite f = BuildWalledField(dir / "site");
  // The ends' windows find blocks 1 and 9 of the low row first.
  const FQVKSiteNetwork s =
      LoadCorrected(dir, f, Json{{"channels", Json::array({Channel(f, 16.5, 64.5, 27.5)})}});

  // A channel 8 m wide takes two thirds of a 12 m block edge, so four of the six crest levels drop
  // to the path's bottom and two keep the wall.
  const std::vector<float> opened = {0.9f, 0.9f, 0.9f, 0.9f, 3.0f, 3.0f};
  const std::vector<float> bank(6, 3.0f + 0.9f); // bank height above the path's bottom
  const std::vector<float> untouched(6, 3.0f);
  // The nine blocks of the path share eight links, hence < 9 here and <= 9 for the banks on both
  // sides.
  for (int32_t bx = 1; bx < 9; ++bx) {
    EXPECT_EQ(s.GetLinkCrests(LinkBetween(s, NodeAt(bx, ChannelRow), NodeAt(bx + 1, ChannelRow))),
              opened)
        << "path link east of block " << bx;
  }
  for (int32_t bx = 1; bx <= 9; ++bx) {
    EXPECT_EQ(s.GetLinkCrests(LinkBetween(s, NodeAt(bx, ChannelRow), NodeAt(bx, ChannelRow - 1))),
              bank);
    EXPECT_EQ(s.GetLinkCrests(LinkBetween(s, NodeAt(bx, ChannelRow), NodeAt(bx, ChannelRow + 1))),
              bank);
  }
  EXPECT_EQ(s.GetLinkCrests(LinkBetween(s, NodeAt(0, ChannelRow), NodeAt(1, ChannelRow))), bank);
  EXPECT_EQ(s.GetLinkCrests(LinkBetween(s, NodeAt(9, ChannelRow), NodeAt(10, ChannelRow))), bank);
  EXPECT_EQ(s.GetLinkCrests(LinkBetween(s, NodeAt(11, ChannelRow), NodeAt(12, ChannelRow))),
            untouched);
  EXPECT_EQ(s.GetLinkCrests(LinkBetween(s, NodeAt(3, 1), NodeAt(3, 2))), untouched);
}

struct FNoChannelCase {
  const char* Name;
  friend void PrintTo(const FNoChannelCase& c, std::ostream* os) { *os << c.Name; }
  double FromColumn;
  double ToColumn;
};

class ChannelLeftAloneTest : public ::testing::TestWithParam<FNoChannelCase> {};

TEST_P(ChannelLeftAloneTest, ChangesNothing) {
  const FScopedFolder dir("nochannel");
  FFixtureSite f = BuildWalledField(dir / "site");
  const FNoChannelCase& c = GetParam();
  const FQVKSiteNetwork s = LoadCorrected(
      dir, f, Json{{"channels", Json::array({Channel(f, c.FromColumn, c.ToColumn, 27.5)})}});
  ExpectUnchanged(s, f);
}

// In the first case 78.5 plus the corridor's 10 pixels is 88.5, past the field's 84 columns. In
// the second, pixels 16 and 17 lead to the same starting compartment, so there is no path to open.
INSTANTIATE_TEST_SUITE_P(Channels, ChannelLeftAloneTest,
                         ::testing::Values(FNoChannelCase{"CorridorTouchesTheEdge", 16.5, 78.5},
                                           FNoChannelCase{"BothEndsInOneCompartment", 16.5, 17.5}),
                         [](const auto& info) { return info.param.Name; });

TEST(ChannelTest, LinksAlreadyNearTheBottomStayAsTheyAre) {
  const FScopedFolder dir("shallow");
  const int32_t width = BlocksX * Block;
  // Links along the low row sit 4 cm above its bottom; all others are walls.
  FFixtureSite f = BuildWalledField(dir / "site", [width](size_t a, size_t b) {
    // Dividing a pixel index by the width gives the pixel row, and by Block the block row: 2352 /
    // 84 / 6 = 4. Both sides must lie in row 4, or the walls towards rows 3 and 5 would be lowered
    // too.
    const bool lowRow = static_cast<int32_t>(a) / width / Block == ChannelRow &&
                        static_cast<int32_t>(b) / width / Block == ChannelRow;
    return lowRow ? 0.94f : 3.0f;
  });
  const FQVKSiteNetwork s =
      LoadCorrected(dir, f, Json{{"channels", Json::array({Channel(f, 16.5, 64.5, 27.5)})}});
  for (int32_t bx = 1; bx < 9; ++bx) {
    const int32_t l = LinkBetween(s, NodeAt(bx, ChannelRow), NodeAt(bx + 1, ChannelRow));
    EXPECT_EQ(s.GetLinkCrests(l), f.LoadedCrests(l));
  }
}

struct FCatchmentCase {
  const char* Name;
  friend void PrintTo(const FCatchmentCase& c, std::ostream* os) { *os << c.Name; }
  double Column;
  bool bNoArea;
  int32_t Target; // -1: nothing changes
  float Share;
};

class CatchmentTest : public ::testing::TestWithParam<FCatchmentCase> {};

TEST_P(CatchmentTest, AddsItsAreaWhereItDrainsIn) {
  const FCatchmentCase& c = GetParam();
  const FScopedFolder dir("catchment");
  FFixtureSite f = BuildWalledField(dir / "site");
  if (c.bNoArea) {
    // With no areas nearby to work out a share from, a fixed 0.4 applies: 2 km2 then adds 0.8e6 m2
    // instead of 2.0e6.
    f.Site.NodeArea.assign(f.Site.NodeArea.size(), 0.0f);
  }
  const FQVKSiteNetwork s =
      LoadCorrected(dir, f, Json{{"catchments", Json::array({Catchment(f, c.Column, 27.5, 2.0)})}});
  std::vector<float> expected = f.Site.NodePlan;
  if (c.Target >= 0) {
    expected[static_cast<size_t>(c.Target)] += 2.0f * 1.0e6f * c.Share;
  }
  EXPECT_EQ(s.NodePlan, expected);
}

// At 2 m per pixel the two western points lie 79 m and 119 m outside the field; the first still
// drains in, the second is too far away.
INSTANTIATE_TEST_SUITE_P(
    Catchments, CatchmentTest,
    // The 300 m window covers the whole field; its first lowest compartment is block 0 of the
    // low row. Plan areas equal the compartments' areas, so the share is 1.
    ::testing::Values(FCatchmentCase{"FortyPixelsWest", -39.5, false, NodeAt(0, ChannelRow), 1.0f},
                      FCatchmentCase{"SixtyPixelsWest", -59.5, false, -1, 0.0f},
                      FCatchmentCase{"NeighbourhoodWithoutArea", 20.5, true, NodeAt(0, ChannelRow),
                                     0.4f}),
    [](const auto& info) { return info.param.Name; });

TEST(CorrectionsTest, UnparsableFileChangesNothing) {
  const FScopedFolder dir("badcorrections");
  FFixtureSite f = BuildWalledField(dir / "site");
  f.Folder = dir / "site";
  std::string error;
  ASSERT_TRUE(WriteFixtureSite(f, error)) << error;
  // Text that does not parse as JSON is passed over and the site still loads, unlike a parsable
  // file with a bad value, which refuses the site.
  WriteFileText(dir / "corrections.json", "{\"channels\": [");
  FQVKSiteNetwork s;
  ASSERT_TRUE(ReadSiteFolder(s, f.Folder, error)) << error;
  ExpectUnchanged(s, f);
}

// ----- values no site file could hold -----

struct FBadCorrectionCase {
  const char* Name;
  friend void PrintTo(const FBadCorrectionCase& c, std::ostream* os) { *os << c.Name; }
  // Edits a file of one good channel and one good catchment.
  std::function<void(Json&)> Edit;
  const char* Reason; // a part of the reason, after the file's path
};

class BadCorrectionTest : public ::testing::TestWithParam<FBadCorrectionCase> {};

// Corrections change the hydraulics, so a bad one refuses the site as a bad site file does.
TEST_P(BadCorrectionTest, RefusesTheSiteNamingTheFileTheEntryAndTheValue) {
  const FBadCorrectionCase& c = GetParam();
  const FScopedFolder dir("badcorrection");
  FFixtureSite f = BuildWalledField(dir / "site");
  f.Folder = dir / "site";
  std::string error;
  ASSERT_TRUE(WriteFixtureSite(f, error)) << error;
  // Both entries match ones that apply in the tests above, so a refusal comes from the single edit
  // made next.
  Json corrections = {{"channels", Json::array({Channel(f, 16.5, 64.5, 27.5)})},
                      {"catchments", Json::array({Catchment(f, -39.5, 27.5, 2.0)})}};
  c.Edit(corrections);
  WriteFileText(dir / "corrections.json", corrections.dump(2));
  FQVKSiteNetwork s;
  EXPECT_FALSE(ReadSiteFolder(s, f.Folder, error));
  EXPECT_THAT(error, ::testing::StartsWith(qvk::AbsolutePath(dir / "corrections.json") + ": "));
  EXPECT_THAT(error, ::testing::HasSubstr(c.Reason));
}

// Messages count entries and points from 1 while the edits index from 0: catchments[0] is reported
// as catchment 1, points[1] as point 2.
INSTANTIATE_TEST_SUITE_P(
    Corrections, BadCorrectionTest,
    ::testing::Values(
        FBadCorrectionCase{"NegativeArea", [](Json& j) { j["catchments"][0]["km2"] = -1.0e6; },
                           "catchment 1 (\"beyond the map\") has \"km2\" -1e+06; it must be a "
                           "number above 0 and at most 10000 km2."},
        FBadCorrectionCase{"EndlessArea", [](Json& j) { j["catchments"][0]["km2"] = 1.0e300; },
                           "\"km2\" 1e+300;"},
        FBadCorrectionCase{"NoArea", [](Json& j) { j["catchments"][0]["km2"] = 0.0; },
                           "\"km2\" 0;"},
        FBadCorrectionCase{"AreaMissing", [](Json& j) { j["catchments"][0].erase("km2"); },
                           "catchment 1 (\"beyond the map\") has no \"km2\"."},
        FBadCorrectionCase{"AreaAsText", [](Json& j) { j["catchments"][0]["km2"] = "2"; },
                           "\"km2\" \"2\"; it must be a number"},
        FBadCorrectionCase{"DrainsInOffTheGlobe", [](Json& j) { j["catchments"][0]["lat"] = 91.0; },
                           "\"lat\" 91; it must be a number from -90 to 90 degrees."},
        FBadCorrectionCase{"BankAtTheLargestFloat",
                           [](Json& j) { j["channels"][0]["bank_m"] = 3.4e38; },
                           "channel 1 (\"test channel\") has \"bank_m\" 3.4e+38; it must be a "
                           "number from 0 to 50 m."},
        FBadCorrectionCase{"BankAtTheLowestFloat",
                           [](Json& j) { j["channels"][0]["bank_m"] = -3.4e38; },
                           "\"bank_m\" -3.4e+38;"},
        FBadCorrectionCase{"NoCorridor", [](Json& j) { j["channels"][0]["corridor_m"] = 0.0; },
                           "\"corridor_m\" 0; it must be a number above 0 and at most 500 m."},
        FBadCorrectionCase{"CorridorAcrossTheMap",
                           [](Json& j) { j["channels"][0]["corridor_m"] = 1.0e9; },
                           "\"corridor_m\" 1e+09;"},
        FBadCorrectionCase{"NegativeWidth", [](Json& j) { j["channels"][0]["width_m"] = -8.0; },
                           "\"width_m\" -8;"},
        FBadCorrectionCase{"PointOffTheGlobe",
                           [](Json& j) { j["channels"][0]["points"][1][0] = 1.0e300; },
                           "channel 1 (\"test channel\") has the point 2 at [1e+300, "},
        FBadCorrectionCase{"PointsNotAList", [](Json& j) { j["channels"][0]["points"] = "Alviso"; },
                           "\"points\" \"Alviso\"; it must be an array"},
        FBadCorrectionCase{"SecondChannelNamesItself",
                           [](Json& j) {
                             // Copying leaves channel 1 valid, so the reader has to get past it.
                             // With the name erased the message can identify the entry by number
                             // alone, and 51 is just over the limit of 50.
                             Json second = j["channels"][0];
                             second.erase("name");
                             second["bank_m"] = 51.0;
                             j["channels"].push_back(second);
                           },
                           "channel 2 has \"bank_m\" 51;"},
        FBadCorrectionCase{"ChannelsNotAList", [](Json& j) { j["channels"] = Json::object(); },
                           "\"channels\" is an object; it must be an array of objects."},
        FBadCorrectionCase{"CatchmentNotAnObject", [](Json& j) { j["catchments"][0] = 5; },
                           "catchment 1 of \"catchments\" is 5; it must be an object."}),
    [](const auto& info) { return info.param.Name; });

TEST(CorrectionsTest, ValuesAtTheEndsOfTheirRangesApply) {
  const FScopedFolder dir("edgecorrections");
  FFixtureSite f = BuildWalledField(dir / "site");
  Json channel = Channel(f, 16.5, 64.5, 27.5);
  // A bank of 0 m, a width of 500 m and an area of 10000 km2 sit exactly on their limits, so the
  // ranges include these ends. A refusal would already fail inside LoadCorrected.
  channel["bank_m"] = 0.0;
  channel["width_m"] = 500.0;
  Json catchment = Catchment(f, -39.5, 27.5, 10000.0);
  const FQVKSiteNetwork s = LoadCorrected(
      dir, f, Json{{"channels", Json::array({channel})}, {"catchments", Json::array({catchment})}});
  // 10000 km2 is 1.0e10 m2, and with a share of 1 the whole of it goes to the first block of the
  // low row.
  const float plan = f.Site.NodePlan[static_cast<size_t>(NodeAt(0, ChannelRow))];
  EXPECT_EQ(s.NodePlan[static_cast<size_t>(NodeAt(0, ChannelRow))], plan + 1.0e10f);
}

TEST(LowestCompartmentTest, PrefersTheFirstOfEqualBottomsAndSkipsBoundaries) {
  const FScopedFolder dir("lowest");
  FFixtureSite f = BuildWalledField(dir / "site");
  // A non-zero NodeBC takes block 1 (columns 6 to 11) out of the search, so the window around
  // column 10 yields block 2, which starts at column 12.
  f.Site.NodeBC[static_cast<size_t>(NodeAt(1, ChannelRow))] = 1;
  // Derived arrays are not needed for the search.
  EXPECT_EQ(LowestCompartmentNearPixel(f.Site, 10, 27, 4.0f), NodeAt(2, ChannelRow));
  EXPECT_EQ(LowestCompartmentNearPixel(f.Site, 8, 8, 2.0f), NodeAt(1, 1));
  // A position far off the map still gets an answer: the compartment at the nearest corner.
  EXPECT_EQ(LowestCompartmentNearPixel(f.Site, -500, -500, 2.0f), NodeAt(0, 0));
}

} // namespace
