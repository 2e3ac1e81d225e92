/*
 * Writes site folders to disk, damages some of them on purpose, reads them back and checks either
 * the arrays or the wording of the refusal. The folder tests share one path: a Make or Build
 * function gives an FFixtureSite that keeps the expected arrays in memory, WriteFixtureSite puts a
 * built one on disk, optional edits change its files, and Load runs the reader. Changes to the
 * in-memory site must come before the writing and changes to files after it. The table parsers,
 * the link index and the crest statistics are also called directly on sites filled by hand.
 * Parameter structs hold an input beside its expected result, so a new case is a new entry in a
 * table.
 */
#include "Site/QVKSiteReader.h"

#include "Fixtures/QVKFixtureSites.h"
#include "QVKSiteFolderEdits.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace qvk::test;
using ::testing::HasSubstr;

// Starts from a new site on each call, because several tests load twice into the same variable.
// Without the reset, arrays of the first load could remain and hide that the second load left them
// out.
bool Load(const std::string& folder, FQVKSiteNetwork& site, std::string& error) {
  site = FQVKSiteNetwork{};
  return ReadSiteFolder(site, folder, error);
}

// ----- every fixture reads back as written -----

struct FFixtureCase {
  // Becomes the last part of the test's name through the generator lambda of the instantiation.
  // GoogleTest accepts only letters, digits and underscores there, and two cases of one suite may
  // not share a name.
  const char* Name;
  // GoogleTest finds this function by the argument's type and uses it to print the parameter.
  // Without it the bytes of the struct would be printed.
  friend void PrintTo(const FFixtureCase& c, std::ostream* os) { *os << c.Name; }
  // Takes the folder to fill and returns the fixture with the arrays it wrote. A function rather
  // than a ready fixture, so the files are made inside the running test and in that test's own
  // folder.
  std::function<FFixtureSite(const std::string&)> Make;
};

// The three tests of this suite run once for each fixture of the instantiation below, so a fixture
// added there is checked for its arrays, its indexes and its stage tables alike.
class FixtureReadBackTest : public ::testing::TestWithParam<FFixtureCase> {};

// Compares the loaded site with the arrays the fixture kept in memory. Equality is exact for
// floats too: the values must survive the header's text and the binary files without any change.
TEST_P(FixtureReadBackTest, ArraysMatchWhatWasWritten) {
  const FScopedFolder dir("readback");
  const FFixtureSite f = GetParam().Make(dir / "site");
  ASSERT_TRUE(f.Ok) << f.Error;
  FQVKSiteNetwork s;
  std::string error;
  ASSERT_TRUE(Load(f.Folder, s, error)) << error;
  // The site as it was before writing, the reference for everything below.
  const FQVKSiteNetwork& w = f.Site;

  EXPECT_EQ(s.Name, w.Name);
  EXPECT_EQ(s.NumNodes, w.NumNodes);
  EXPECT_EQ(s.NumLinks, w.NumLinks);
  EXPECT_EQ(s.NumLevels, w.NumLevels);
  EXPECT_EQ(s.PixW, w.PixW);
  EXPECT_EQ(s.PixH, w.PixH);
  EXPECT_EQ(s.PixelSize, w.PixelSize);
  EXPECT_EQ(s.StripWidth, w.StripWidth);
  EXPECT_EQ(s.Manning, w.Manning);
  EXPECT_EQ(s.TEnd, w.TEnd);
  EXPECT_EQ(s.OriginX, w.OriginX);
  EXPECT_EQ(s.OriginY, w.OriginY);
  EXPECT_EQ(s.NodeLev, w.NodeLev);
  EXPECT_EQ(s.NodeVol, w.NodeVol);
  EXPECT_EQ(s.NodeArea, w.NodeArea);
  EXPECT_EQ(s.NodeBottom, w.NodeBottom);
  EXPECT_EQ(s.NodeBC, w.NodeBC);
  EXPECT_EQ(s.LinkA, w.LinkA);
  EXPECT_EQ(s.LinkB, w.LinkB);
  EXPECT_EQ(s.LinkPtr, w.LinkPtr);
  EXPECT_EQ(s.LinkLen, w.LinkLen);
  EXPECT_EQ(s.PixNode, w.PixNode);
  EXPECT_EQ(s.PixZ, w.PixZ);
  EXPECT_EQ(s.PixSpill, w.PixSpill);
  EXPECT_EQ(s.NodeXY, w.NodeXY);
  EXPECT_EQ(s.NodeEta0, w.NodeEta0);
  EXPECT_EQ(s.NodeInflow, w.NodeInflow);
  EXPECT_EQ(s.NodePlan, w.NodePlan);
  EXPECT_EQ(s.Tide, w.Tide);
  EXPECT_EQ(s.TideNames, w.TideNames);
  EXPECT_EQ(s.NumTideCols, w.NumTideCols);
  EXPECT_EQ(s.TideDt, w.TideDt);
  EXPECT_EQ(s.Forcing, w.Forcing);
  EXPECT_EQ(s.ForceNames, w.ForceNames);
  EXPECT_EQ(s.NumForce, w.NumForce);
  EXPECT_EQ(s.NumForceT, w.NumForceT);
  EXPECT_EQ(s.ForceDt, w.ForceDt);
  // The crests are compared with LoadedCrests and not with the written array, because loading
  // reorders the points of a link: strips written as 2, 1, 3, 4 come back as 1, 2, 3, 4. The
  // assertion stops at the first link that differs.
  for (int32_t l = 0; l < s.NumLinks; ++l) {
    ASSERT_EQ(s.GetLinkCrests(l), f.LoadedCrests(l)) << "link " << l;
  }
}

// Checks arrays that the reader computes itself, so there is no file to compare them with. The
// checks rest on relations between the arrays and on a plain recount of the links.
TEST_P(FixtureReadBackTest, DerivedIndexesHoldTheirInvariants) {
  const FScopedFolder dir("invariants");
  const FFixtureSite f = GetParam().Make(dir / "site");
  ASSERT_TRUE(f.Ok) << f.Error;
  FQVKSiteNetwork s;
  std::string error;
  ASSERT_TRUE(Load(f.Folder, s, error)) << error;

  ASSERT_EQ(s.CrestPrefix.size(), s.Crest.size());
  ASSERT_EQ(s.LinkCMin.size(), static_cast<size_t>(s.NumLinks));
  for (int32_t l = 0; l < s.NumLinks; ++l) {
    // The crest points of link l are the half-open range from LinkPtr[l] to LinkPtr[l + 1], which
    // is why LinkPtr has one entry more than there are links.
    const uint32_t first = s.LinkPtr[l];
    const uint32_t last = s.LinkPtr[l + 1];
    // A link without crest points has no first or last point to look at. Going on would read a
    // neighbour's value, or wrap around at last - 1 when both offsets are 0.
    if (first == last) {
      continue;
    }
    // Crests are held as heights above the link's lowest point and in rising order, so the first
    // is exactly 0. Crests of 2, 1, 3 and 4 are held as 0, 1, 2 and 3.
    EXPECT_EQ(s.Crest[first], 0.0f);
    EXPECT_EQ(s.CrestPrefix[first], 0.0f);
    for (uint32_t k = first + 1; k < last; ++k) {
      EXPECT_GE(s.Crest[k], s.Crest[k - 1]);
      EXPECT_GE(s.CrestPrefix[k], s.CrestPrefix[k - 1]);
    }
    // The prefix at a point excludes the point itself, so the last crest must be added to reach
    // the link's sum. For heights 0, 1, 2 and 3 the prefixes are 0, 0, 1 and 3, and 3 + 3 gives 6.
    // The comparison allows a few units of rounding in the last place.
    EXPECT_FLOAT_EQ(s.LinkCSum[l], s.CrestPrefix[last - 1] + s.Crest[last - 1]);
  }

  // The link lists of all compartments lie one after another in NodeLinks, with NodeLinkPtr giving
  // the start of each. A link appears once for each of its two ends, hence a total of twice the
  // number of links.
  ASSERT_EQ(s.NodeLinkPtr.size(), static_cast<size_t>(s.NumNodes) + 1);
  EXPECT_EQ(s.NodeLinkPtr.front(), 0u);
  EXPECT_EQ(s.NodeLinkPtr.back(), 2u * static_cast<uint32_t>(s.NumLinks));
  // Recounts each list by going through all links, which is slow but independent of how the reader
  // builds the index. It also fixes the order: links in a list rise. The "or" counts a link once
  // even if both ends were the same compartment, so this recount suits fixtures without such
  // links; NodeLinkIndexTest covers that case.
  for (int32_t n = 0; n < s.NumNodes; ++n) {
    std::vector<uint32_t> expected;
    for (int32_t l = 0; l < s.NumLinks; ++l) {
      if (s.LinkA[l] == static_cast<uint32_t>(n) || s.LinkB[l] == static_cast<uint32_t>(n)) {
        expected.push_back(static_cast<uint32_t>(l));
      }
    }
    const std::vector<uint32_t> row(s.NodeLinks.begin() + s.NodeLinkPtr[n],
                                    s.NodeLinks.begin() + s.NodeLinkPtr[n + 1]);
    ASSERT_EQ(row, expected) << "compartment " << n;
  }
}

// The solver turns volumes back into levels: both directions must agree on every row.
TEST_P(FixtureReadBackTest, VolumeAndLevelAgreeOnEveryRow) {
  const FScopedFolder dir("stage");
  const FFixtureSite f = GetParam().Make(dir / "site");
  ASSERT_TRUE(f.Ok) << f.Error;
  FQVKSiteNetwork s;
  std::string error;
  ASSERT_TRUE(Load(f.Folder, s, error)) << error;
  const size_t levels = static_cast<size_t>(s.NumLevels);
  for (int32_t n = 0; n < s.NumNodes; ++n) {
    for (size_t r = 0; r < levels; ++r) {
      // The tables are stored compartment after compartment, so row r of compartment n is at n *
      // levels + r. The size_t operand keeps the product from being computed in 32 bits.
      const float level = s.NodeLev[n * levels + r];
      const float volume = s.NodeVol[n * levels + r];
      // The tolerance is absolute up to a volume of 1 and relative above it: a volume of 500 may
      // be off by 0.0005.
      ASSERT_NEAR(s.VolumeAtLevel(n, level), volume, 1e-6f * std::max(1.0f, volume))
          << "compartment " << n << " row " << r;
      // This can only hold where rows of different level also have different volumes. Two rows of
      // equal volume would ask one volume to give back two levels.
      ASSERT_NEAR(s.LevelAtVolume(n, volume), level, 2e-6f * std::max(1.0f, std::fabs(level)))
          << "compartment " << n << " row " << r;
      // Half way to the next row, and above the table.
      const float between =
          r + 1 < levels ? 0.5f * (level + s.NodeLev[n * levels + r + 1]) : level + 1.0f;
      // Goes from level to volume and back at a point that is no table row, so it tests the
      // interpolation and not a lookup. After the last row the level is 1 above the table, where
      // both functions must extend it in the same way. The tolerance is ten times wider, as the
      // rounding of two conversions adds up.
      ASSERT_NEAR(s.LevelAtVolume(n, s.VolumeAtLevel(n, between)), between,
                  2e-5f * std::max(1.0f, std::fabs(between)))
          << "compartment " << n << " row " << r;
    }
  }
}

// The default fixtures are joined by variants with options set, so that the shared tests also see
// uneven crests, a second tide column and a breached levee.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, FixtureReadBackTest,
    ::testing::Values(
        FFixtureCase{"FlatBasin", [](const std::string& d) { return MakeFlatBasin(d); }},
        FFixtureCase{"TiltedPlane", [](const std::string& d) { return MakeTiltedPlane(d); }},
        FFixtureCase{"TwoBasins",
                     [](const std::string& d) {
                       FTwoBasinsOptions o;
                       // The heights are neither equal nor sorted, so a reader that kept the
                       // written order would fail the crest comparison. The default strips are all
                       // 1.0 and could not show it.
                       o.CrestStrips = {1.5f, 1.0f, 1.25f, 2.0f};
                       o.StartLevelA = 1.2f;
                       return MakeTwoBasins(d, o);
                     }},
        FFixtureCase{"Bay",
                     [](const std::string& d) {
                       FBayOptions o;
                       o.bSecondTideColumn = true;
                       return MakeBay(d, o);
                     }},
        FFixtureCase{"CreekCulvert", [](const std::string& d) { return MakeCreekCulvert(d); }},
        FFixtureCase{"Levee",
                     [](const std::string& d) {
                       FLeveeOptions o;
                       o.BreachRow = 1;
                       return MakeLevee(d, o);
                     }}),
    [](const auto& info) { return info.param.Name; });

// ----- what the fixtures promise the solver's tests -----

TEST(FixtureShapeTest, TwoBasinsHaveRectangularStageTables) {
  const FScopedFolder dir("twobasins");
  FTwoBasinsOptions o;
  // Lowers one floor so that the two compartments must give different volumes at the same level; a
  // mix-up of their tables would show.
  o.FloorB = -0.5f;
  const FFixtureSite f = MakeTwoBasins(dir / "site", o);
  ASSERT_TRUE(f.Ok) << f.Error;
  FQVKSiteNetwork s;
  std::string error;
  ASSERT_TRUE(Load(f.Folder, s, error)) << error;
  const float area = 16.0f * 4.0f; // 4 x 4 pixels of 2 m
  // The sides are vertical, so volume is depth times area. At level 0.75 the first basin is 0.75
  // deep and holds 48, while the second, with its floor at -0.5, is 1.25 deep and holds 80.
  EXPECT_FLOAT_EQ(s.VolumeAtLevel(0, 0.75f), 0.75f * area);
  EXPECT_FLOAT_EQ(s.VolumeAtLevel(1, 0.75f), 1.25f * area);
  EXPECT_EQ(s.NumLinks, 1);
  EXPECT_EQ(s.GetLinkCrests(0), (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
  EXPECT_EQ(s.StripWidth, 2.0f);
}

// Loads the creek fixture and checks the facts that depend on the culvert record, the node codes
// and the unit of the rain together, looking compartments and links up by the names the fixture
// gives them.
TEST(FixtureShapeTest, CreekCulvertOpensTheRoadFillAtItsInvert) {
  const FScopedFolder dir("creek");
  const FFixtureSite f = MakeCreekCulvert(dir / "site");
  ASSERT_TRUE(f.Ok) << f.Error;
  FQVKSiteNetwork s;
  std::string error;
  ASSERT_TRUE(Load(f.Folder, s, error)) << error;
  // The lookup with at throws for a name the fixture does not know, whereas operator[] would not
  // be usable on a constant map.
  const int32_t culvert = f.Links.at("road_culvert");
  const float invert = f.Culverts.at(0).Level;
  // Crests come back in rising order, so index 0 is the point the culvert lowered and index 1 the
  // lowest of what remains.
  const std::vector<float> crest = s.GetLinkCrests(culvert);
  ASSERT_EQ(crest.size(), 2u);
  EXPECT_EQ(crest[0], invert);
  EXPECT_GT(crest[1], invert + 3.0f); // the rest of the fill stays
  EXPECT_EQ(s.NodeInflow[f.Nodes.at("upstream")], 1u);
  // Codes above 0 count tide columns from 1. A code of 2 is refused for a table with one column,
  // as the case BoundaryCodeBeyondTideColumns shows.
  EXPECT_EQ(s.NodeBC[f.Nodes.at("outlet")], 1u);
  // Rain is written in mm per hour and held in metres per second: 0.001 / 3600 is about
  // 2.7777779e-7, so 10 mm/h becomes about 2.78e-6. The next value belongs to the other column of
  // the same row and stays as written.
  EXPECT_FLOAT_EQ(s.Forcing[0], 10.0f * 2.7777779e-7f);
  EXPECT_EQ(s.Forcing[1], 2.0f);
}

// ----- the tables -----

struct FTideCase {
  const char* Name;
  friend void PrintTo(const FTideCase& c, std::ostream* os) { *os << c.Name; }
  const char* Text;
  // The column names without that of the time column. Their number decides how many values are
  // taken from a row.
  std::vector<std::string> Names;
  // Row after row, with the times left out: two rows of columns a and b give a0, b0, a1, b1.
  std::vector<float> Values;
  // The spacing of the times in seconds. The times themselves are not kept in the site, so this is
  // what remains of the first field.
  float Dt;
};

class TideTableTest : public ::testing::TestWithParam<FTideCase> {};

TEST_P(TideTableTest, Parses) {
  const FTideCase& c = GetParam();
  FQVKSiteNetwork s;
  std::string error;
  ASSERT_TRUE(ParseTideTable(c.Text, s, error)) << error;
  EXPECT_EQ(s.TideNames, c.Names);
  // A header that names the time alone still gives one column. For "time" with the rows "0,7" and
  // "5,8" the names are empty, yet the values 7 and 8 are read and the count is 1.
  EXPECT_EQ(s.NumTideCols, static_cast<int32_t>(std::max<size_t>(c.Names.size(), 1)));
  EXPECT_EQ(s.Tide, c.Values);
  EXPECT_EQ(s.TideDt, c.Dt);
}

// These texts must be accepted although they are untidy. A lone carriage return ends a line just
// as a line feed does, so "10,2\r20,3" is two rows. Lines of blanks are passed over and trailing
// commas dropped. Fields beyond the named columns are ignored: with names a and b, "0,1.0,2.0,3.0"
// gives 1 and 2. The step comes from differences, so 3600, 4200, 4800 gives 600.
INSTANTIATE_TEST_SUITE_P(
    Texts, TideTableTest,
    ::testing::Values(
        FTideCase{"TwoRows", "time,bay\n0,1.5\n300,1.25\n", {"bay"}, {1.5f, 1.25f}, 300.0f},
        FTideCase{"ExtraFieldsIgnored",
                  "time,a,b\n0,1.0,2.0,3.0\n60,4,5\n",
                  {"a", "b"},
                  {1.0f, 2.0f, 4.0f, 5.0f},
                  60.0f},
        FTideCase{
            "CarriageReturns", "time,a\r\n0,1\r\n10,2\r20,3\r\n", {"a"}, {1.0f, 2.0f, 3.0f}, 10.0f},
        FTideCase{"BlankLinesAndTrailingCommas",
                  "time,a,\n\n0,1,\n  \n10,2\n\n",
                  {"a"},
                  {1.0f, 2.0f},
                  10.0f},
        FTideCase{"OnlyTheTimeColumn", "time\n0,7\n5,8\n", {}, {7.0f, 8.0f}, 5.0f},
        FTideCase{"RowsNeedNotStartAtZero",
                  "t,a\n3600,1\n4200,2\n4800,3\n",
                  {"a"},
                  {1.0f, 2.0f, 3.0f},
                  600.0f}),
    [](const auto& info) { return info.param.Name; });

struct FForcingCase {
  const char* Name;
  friend void PrintTo(const FForcingCase& c, std::ostream* os) { *os << c.Name; }
  const char* Text;
  std::vector<std::string> Names;
  std::vector<float> Values;
  // Time rows and not values; with two columns and two rows the array has four entries.
  int32_t Rows;
  float Dt;
};

class ForcingTableTest : public ::testing::TestWithParam<FForcingCase> {};

// Parses into a site that already holds a rain column, because a usable table must replace that
// content and a table with too few rows must leave it as it is.
TEST_P(ForcingTableTest, Parses) {
  const FForcingCase& c = GetParam();
  FQVKSiteNetwork s;
  // Stands for what a site holds when there is no forcing. The case with one row expects to find
  // exactly these values again.
  s.ForceNames = {"rain_mm_h"};
  s.Forcing = {0.0f, 0.0f};
  std::string error;
  ASSERT_TRUE(ParseForcingTable(c.Text, s, error)) << error;
  EXPECT_EQ(s.ForceNames, c.Names);
  // The expected rain is written as the same float product the conversion performs, so exact
  // comparison is possible.
  EXPECT_EQ(s.Forcing, c.Values);
  EXPECT_EQ(s.NumForceT, c.Rows);
  EXPECT_EQ(s.ForceDt, c.Dt);
  // Columns times rows must fit the array, whether the table replaced the content or not.
  EXPECT_EQ(static_cast<size_t>(s.NumForce * s.NumForceT), s.Forcing.size());
}

// In the first case the rain column is converted, 3.6 mm/h to about 1e-6 m/s, while q keeps its 2
// and 4. In the second a single row gives no time step, and the parser reports success without
// using it. A tide table of one row is refused instead.
INSTANTIATE_TEST_SUITE_P(Texts, ForcingTableTest,
                         ::testing::Values(FForcingCase{"RainInMetresPerSecond",
                                                        "time,rain,q\n0,3.6,2\n600,0,4\n",
                                                        {"rain", "q"},
                                                        {3.6f * 2.7777779e-7f, 2.0f, 0.0f, 4.0f},
                                                        2,
                                                        600.0f},
                                           FForcingCase{"OneRowKeepsTheDefaults",
                                                        "time,rain\n0,5\n",
                                                        {"rain_mm_h"},
                                                        {0.0f, 0.0f},
                                                        2,
                                                        3600.0f}),
                         [](const auto& info) { return info.param.Name; });

// Damaged texts give the first bad line with its number, and the kinds of problem come out in a
// fixed order: an empty field, then too few rows, then a bad row, then the spacing of the times.
struct FBadTableCase {
  const char* Name;
  bool bTide; // else forcing.csv
  // A std::string and not a pointer, because one case joins a field of 100000 characters at run
  // time.
  std::string Text;
  // Parts that must all occur in the reason. The rest of the wording is free to change.
  std::vector<std::string> Expected;
};

// Runs texts with one or more problems through the two parsers and looks for the line and the
// problem in the reason. Where a text has two problems, the expected parts show which kind goes
// first.
TEST(TableTextTest, DamagedTextsAreRefusedWithTheirLine) {
  const FBadTableCase cases[] = {
      {"tide header of only commas", true, ",,,\n0,1\n600,2\n", {"tide.csv line 1", "no names"}},
      {"tide header of blanks and commas after a blank line",
       true,
       "\r\n , ,\t,\r\n0,1\r\n600,2\r\n",
       {"tide.csv line 2", "no names"}},
      {"forcing header of only commas",
       false,
       ",,\n0,1\n600,2\n",
       {"forcing.csv", "no value columns"}},
      {"a tide row of only commas",
       true,
       "time,bay\n0,1\n,,,\n600,2\n",
       {"tide.csv line 3", "0 fields"}},
      {"a forcing row of only commas",
       false,
       "time,rain\n0,1\n600,2\n,,\n",
       {"forcing.csv line 4", "has 0 fields"}},
      {"a long junk field is quoted only in part",
       true,
       "time,bay\n0,1\n600,2" + std::string(100000, 'x') + "\n",
       {"tide.csv line 3", "field 2 (\"2xxx", "...\")"}},
      {"an empty field comes before too few rows",
       false,
       "time,,rain\n0,1\n",
       {"forcing.csv line 1", "field 2 is empty"}},
      {"an empty field late in the table comes before an earlier bad number",
       true,
       "time,bay\n0,1\n600,x\n1200,,3\n",
       {"tide.csv line 4", "field 2 is empty"}},
      {"too few rows come before a bad number", true, "time,bay\n0,x\n", {"Cannot read tide.csv"}},
      {"a bad number comes before an uneven time",
       true,
       "time,bay\n0,1\n600,2\n1500,3\n1800,x\n",
       {"tide.csv line 5", "(\"x\")"}},
      {"a zero step comes before a later uneven time",
       false,
       "time,rain\n0,1\n0,2\n7,3\n",
       {"forcing.csv", "lines 2 and 3", "time step"}},
      {"the first uneven time is named",
       true,
       "time,bay\n0,1\n600,2\n1500,3\n1700,4\n",
       {"tide.csv line 4", "spacing"}},
  };
  for (const FBadTableCase& c : cases) {
    // Adds the case's name to each failure inside the loop, which otherwise would not tell which
    // text was being parsed.
    SCOPED_TRACE(c.Name);
    FQVKSiteNetwork s;
    std::string error;
    EXPECT_FALSE(c.bTide ? ParseTideTable(c.Text, s, error) : ParseForcingTable(c.Text, s, error));
    for (const std::string& part : c.Expected) {
      // Expectations and not assertions, so one run shows every missing part and goes on with the
      // next case.
      EXPECT_THAT(error, HasSubstr(part));
    }
    // Keeps the reason short whatever the input. With the junk field quoted whole it would be over
    // 100000 characters long.
    EXPECT_LT(error.size(), 300u);
  }
}

// ----- optional files -----

TEST(SiteReaderTest, WithoutForcingTheOneColumnIsRain) {
  const FScopedFolder dir("noforcing");
  const FFixtureSite f = MakeFlatBasin(dir / "site");
  ASSERT_TRUE(f.Ok) << f.Error;
  FQVKSiteNetwork s;
  std::string error;
  ASSERT_TRUE(Load(f.Folder, s, error)) << error;
  // With no forcing.csv the solver still needs a column to read, so the site gets one of zero
  // rain: two rows an hour apart.
  EXPECT_EQ(s.ForceNames, std::vector<std::string>{"rain_mm_h"});
  EXPECT_EQ(s.NumForce, 1);
  EXPECT_EQ(s.NumForceT, 2);
  EXPECT_EQ(s.ForceDt, 3600.0f);
  EXPECT_EQ(s.Forcing, (std::vector<float>{0.0f, 0.0f}));
}

// The three sub-pixel arrays belong together, so one missing file must take the other two with it
// and must not make the folder unreadable.
TEST(SiteReaderTest, SubPixelFilesCountOnlyAsAWhole) {
  const FScopedFolder dir("subpixel");
  // The Build variant leaves the writing to WriteFixtureSite, which gives room to add arrays to
  // the in-memory site first.
  FFixtureSite f = BuildFlatBasin(dir / "site");
  const size_t pixels = f.Site.PixNode.size();
  // Each array gets a value of its own, so contents read from the wrong file would be noticed. All
  // have one value for each pixel.
  f.Site.PixNode2.assign(pixels, 1);
  f.Site.PixSubA.assign(pixels, 2);
  f.Site.PixSubB.assign(pixels, 3);
  std::string error;
  ASSERT_TRUE(WriteFixtureSite(f, error)) << error;
  FQVKSiteNetwork s;
  ASSERT_TRUE(Load(f.Folder, s, error)) << error;
  EXPECT_EQ(s.PixNode2, f.Site.PixNode2);
  EXPECT_EQ(s.PixSubB, f.Site.PixSubB);

  // The load above proves that the three files are good together, so the only difference for the
  // next load is the removed one.
  std::filesystem::remove(f.Folder + "/pix_subb.u32");
  ASSERT_TRUE(Load(f.Folder, s, error)) << error;
  // Load began with an empty site, so these are empty because the reader left them out, with two
  // of the files still on disk.
  EXPECT_TRUE(s.PixNode2.empty());
  EXPECT_TRUE(s.PixSubA.empty());
  EXPECT_TRUE(s.PixSubB.empty());
}

struct FCulvertCase {
  const char* Name;
  friend void PrintTo(const FCulvertCase& c, std::ostream* os) { *os << c.Name; }
  std::string Bytes; // empty: records below
  // Each record gives a link, a level and the number of points to lower. The test puts them into
  // the file in this order.
  std::vector<FQVKCrestCulvert> Records;
  std::vector<float> Expected;
};

class CulvertTest : public ::testing::TestWithParam<FCulvertCase> {};

// Adds a culvert file to a finished two-basin folder and checks the one link's crests after
// loading. The fixture itself has no part in applying the records.
TEST_P(CulvertTest, LowersTheLowestPoints) {
  const FScopedFolder dir("culvert");
  FTwoBasinsOptions o;
  // Out of order, so that "lowest points" cannot be taken for "first points": the lowest here is
  // the second strip.
  o.CrestStrips = {2.0f, 1.0f, 3.0f, 4.0f};
  const FFixtureSite f = MakeTwoBasins(dir / "site", o);
  ASSERT_TRUE(f.Ok) << f.Error;
  std::string bytes = GetParam().Bytes;
  for (const FQVKCrestCulvert& c : GetParam().Records) {
    // Written field by field, which makes a record 12 bytes in the order link, level, count,
    // whatever the layout of the struct in memory.
    bytes.append(reinterpret_cast<const char*>(&c.Link), 4);
    bytes.append(reinterpret_cast<const char*>(&c.Level), 4);
    bytes.append(reinterpret_cast<const char*>(&c.Count), 4);
  }
  WriteFileText(f.Folder + "/crest_culverts.bin", bytes);
  FQVKSiteNetwork s;
  std::string error;
  ASSERT_TRUE(Load(f.Folder, s, error)) << error;
  EXPECT_EQ(s.GetLinkCrests(0), GetParam().Expected);
}

// All cases start from crests of 1, 2, 3 and 4. In NeverRaises a level of 1.5 with count 2 leaves
// the 1 alone, though it uses up one of the two, and lowers the 2 to 1.5. A count of 9 reaches all
// four points. Records for links -1 and 7 are skipped while the one after them still applies. A
// file of no bytes is no error.
INSTANTIATE_TEST_SUITE_P(
    Files, CulvertTest,
    ::testing::Values(FCulvertCase{"TwoLowestPoints", "", {{0, 0.5f, 2}}, {0.5f, 0.5f, 3.0f, 4.0f}},
                      FCulvertCase{"NeverRaises", "", {{0, 1.5f, 2}}, {1.0f, 1.5f, 3.0f, 4.0f}},
                      FCulvertCase{
                          "CountAboveThePoints", "", {{0, 0.0f, 9}}, {0.0f, 0.0f, 0.0f, 0.0f}},
                      FCulvertCase{"LinkOutOfRangeSkipped",
                                   "",
                                   {{-1, 0.0f, 2}, {7, 0.0f, 2}, {0, 0.5f, 1}},
                                   {0.5f, 2.0f, 3.0f, 4.0f}},
                      FCulvertCase{"EmptyFileHoldsNone", "", {}, {1.0f, 2.0f, 3.0f, 4.0f}}),
    [](const auto& info) { return info.param.Name; });

// The reference results are optional: counts or files that do not fit only mean there are none.
TEST(SiteReaderTest, ReferenceResultsThatDoNotFitAreLeftOut) {
  struct FGoldCase {
    const char* Name;
    // A JSON value and not a number, so that text can stand where a count belongs.
    nlohmann::ordered_json Records;
    // Left null where the header alone is changed; the loop below tests for that, as calling an
    // empty std::function throws.
    std::function<void(const std::string& folder)> EditFiles;
  };
  // The site has two compartments, so 2^62 records would mean 2^63 values, one more than a signed
  // 64-bit number can hold. A product that wraps must not pass for a small count. 2^40 records
  // give 2^41 values, which can be computed but are too many.
  const FGoldCase cases[] = {
      {"a record count of 2^62, whose value count overflows", int64_t{1} << 62, nullptr},
      {"a record count of 2^40, more values than a site holds", int64_t{1} << 40, nullptr},
      {"a negative record count", -3, nullptr},
      {"a record count as text", "3", nullptr},
      {"a short gold_eta.f32", 3,
       [](const std::string& d) {
         // Leaves five values where three records of two compartments need six.
         EditArray<float>(d + "/gold_eta.f32", [](auto& v) { v.pop_back(); });
       }},
  };
  for (const FGoldCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const FScopedFolder dir("gold_damage");
    FFixtureSite f = BuildTwoBasins(dir / "site");
    f.GoldRecordsInHeader = 3;
    // One value for each record and compartment, so 3 times 2; GoldT has one time for each record.
    f.Site.GoldEta = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    f.Site.GoldT = {0.0f, 900.0f, 1800.0f};
    std::string error;
    ASSERT_TRUE(WriteFixtureSite(f, error)) << error;
    // The header is changed after the writing, so the two gold files stay as they should be and
    // the count is the only thing that does not fit.
    EditHeader(f.Folder, [&](nlohmann::ordered_json& h) { h["gold"]["records"] = c.Records; });
    if (c.EditFiles) {
      c.EditFiles(f.Folder);
    }
    FQVKSiteNetwork s;
    // Loading must succeed: damaged reference results are dropped and the rest of the site is
    // used.
    ASSERT_TRUE(Load(f.Folder, s, error)) << error;
    EXPECT_EQ(s.GoldRecords, 0);
    EXPECT_TRUE(s.GoldEta.empty());
  }
}

// First shows that matching files are taken, then removes the times. Without the first load, a
// reader that never takes reference results would pass the second half.
TEST(SiteReaderTest, GoldNeedsBothFiles) {
  const FScopedFolder dir("gold");
  FFixtureSite f = BuildTwoBasins(dir / "site");
  f.GoldRecordsInHeader = 3;
  f.Site.GoldEta = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  f.Site.GoldT = {0.0f, 900.0f, 1800.0f};
  std::string error;
  ASSERT_TRUE(WriteFixtureSite(f, error)) << error;
  FQVKSiteNetwork s;
  ASSERT_TRUE(Load(f.Folder, s, error)) << error;
  EXPECT_EQ(s.GoldRecords, 3);
  EXPECT_EQ(s.GoldEta, f.Site.GoldEta);
  EXPECT_EQ(s.GoldT, f.Site.GoldT);

  std::filesystem::remove(f.Folder + "/gold_t.f32");
  ASSERT_TRUE(Load(f.Folder, s, error)) << error;
  EXPECT_EQ(s.GoldRecords, 0);
}

// The test sets the compartment count and the two end arrays, and the index has to be built from
// those. Link 1 runs from compartment 1 to itself and fills two places there, which keeps the
// total at twice the number of links.
TEST(NodeLinkIndexTest, LinkWithBothEndsAtOneCompartmentIsListedTwice) {
  FQVKSiteNetwork s;
  s.NumNodes = 3;
  s.LinkA = {0, 1, 2};
  s.LinkB = {1, 1, 0};
  BuildNodeLinkIndex(s);
  // Compartment 0 has links 0 and 2, compartment 1 has 0, 1 and 1, compartment 2 has 2. Lists of
  // 2, 3 and 1 entries start at 0, 2 and 5 and end at 6.
  EXPECT_EQ(s.NodeLinkPtr, (std::vector<uint32_t>{0, 2, 5, 6}));
  EXPECT_EQ(s.NodeLinks, (TQVKSiteArray<uint32_t>{0, 2, 0, 1, 1, 2}));
}

// Links of one strip take a short way through the statistics: over several blocks of links of
// none, one and several strips, every array ends as each link's own normalising leaves it.
TEST(CrestStatisticsTest, EveryLinkEndsAsItsOwnNormalisingLeavesIt) {
  // Two copies of one site take the two ways: BuildCrestStatistics for all links at once, and
  // NormaliseLinkCrests link by link as the reference.
  FQVKSiteNetwork s;
  s.NumLinks = 40000;
  // The leading 0 is needed first, since the loop appends only the end of each link.
  s.LinkPtr = {0};
  for (int32_t l = 0; l < s.NumLinks; ++l) {
    // Link 3 gets three strips, link 5 none and link 0 one. Link 38 meets both conditions and gets
    // three, because the first one decides. The mix puts links of different kinds next to each
    // other throughout.
    const int32_t strips = l % 7 == 3 ? 3 : (l % 11 == 5 ? 0 : 1);
    for (int32_t k = 0; k < strips; ++k) {
      // Steps of 0.25 between -3 and 10, which floats hold exactly. The points of a link come
      // unsorted: link 3 has -1.75, -3 and 9, which end as heights 0, 1.25 and 12 above its
      // minimum of -3.
      s.Crest.push_back(static_cast<float>((l * 37 + k * 101) % 53) * 0.25f - 3.0f);
    }
    s.LinkPtr.push_back(static_cast<uint32_t>(s.Crest.size()));
  }
  // Copied before either way has run, as both change Crest in place.
  FQVKSiteNetwork each = s;
  // The arrays are given their size here for the link-by-link way. In the other copy they are left
  // alone, so BuildCrestStatistics has to size them itself.
  each.LinkCMin.assign(static_cast<size_t>(s.NumLinks), 0.0f);
  each.LinkCSum.assign(static_cast<size_t>(s.NumLinks), 0.0f);
  each.CrestPrefix.assign(s.Crest.size(), 0.0f);
  for (int32_t l = 0; l < s.NumLinks; ++l) {
    each.NormaliseLinkCrests(l);
  }
  BuildCrestStatistics(s);
  // Exact equality, since the short way is meant to give the same numbers and not merely close
  // ones.
  EXPECT_EQ(s.Crest, each.Crest);
  EXPECT_EQ(s.CrestPrefix, each.CrestPrefix);
  EXPECT_EQ(s.LinkCMin, each.LinkCMin);
  EXPECT_EQ(s.LinkCSum, each.LinkCSum);
}

// ----- malformed folders -----

struct FBadCase {
  const char* Name;
  friend void PrintTo(const FBadCase& c, std::ostream* os) { *os << c.Name; }
  // For cases that need an extra array in a sound folder before it is damaged. What it makes must
  // still load.
  std::function<void(FFixtureSite&)> EditSite;              // before writing
  std::function<void(const std::string& folder)> EditFiles; // after writing
  std::vector<std::string> Expected;                        // parts of the reason
};

// Sets one key of header.json to a value of any JSON type, so numbers, text and arrays all go
// through the same helper.
void HeaderValue(const std::string& folder, const char* key, nlohmann::ordered_json value) {
  EditHeader(folder, [&](nlohmann::ordered_json& h) { h[key] = value; });
}

void Tide(const std::string& folder, const std::string& text) {
  WriteFileText(folder + "/tide.csv", text);
}

void Forcing(const std::string& folder, const std::string& text) {
  WriteFileText(folder + "/forcing.csv", text);
}

// Returns an edit that replaces one element of a binary array. T must match the file's element
// type. An index beyond the file makes at throw, so a case with a wrong index fails and does not
// write elsewhere.
template <class T>
std::function<void(const std::string&)> Element(const char* file, size_t index, T value) {
  // Captures by copy, because the edit runs long after this function has returned. The file name
  // is copied as a pointer and should therefore be a string literal.
  return [=](const std::string& folder) {
    EditArray<T>(folder + "/" + file, [&](std::vector<T>& v) { v.at(index) = value; });
  };
}

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// A file of `bytes` bytes that takes no disk: `first` at its start, zeros after.
void SparseFloatFile(const std::string& path, int64_t bytes, float first) {
  // The file must exist before it can be resized, so the first value goes in beforehand. Growing
  // the file then adds bytes that read as zero.
  WriteArray<float>(path, {first});
  std::filesystem::resize_file(path, static_cast<uintmax_t>(bytes));
}

// Replaces a file with raw bytes. The std::string carries its length, so contents of zero bytes,
// such as thirteen of them, are written whole.
std::function<void(const std::string&)> Bytes(const char* file, std::string bytes) {
  return [=](const std::string& folder) { WriteFileText(folder + "/" + file, bytes); };
}

// Returns an edit that drops the last element, which makes the file exactly sizeof(T) bytes short.
template <class T> std::function<void(const std::string&)> PopLast(const char* file) {
  return [=](const std::string& folder) {
    EditArray<T>(folder + "/" + file, [](std::vector<T>& v) { v.pop_back(); });
  };
}

// The numbers refer to the basin built in BadSiteFolderTest: 18 compartments of 8 rows and 27
// links of 2 points. One 4-byte value for each compartment makes 72 bytes, and 68 with one
// missing; element 8 of a stage table is the first row of compartment 1. 4294967314 is 2^32 + 18,
// which cut to 32 bits would look like the right count. A case has to fail for its own problem, so
// the expected parts name the file and the detail.
const FBadCase BadCases[] = {
    {"NoHeader",
     nullptr,
     [](const std::string& d) { std::filesystem::remove(d + "/header.json"); },
     {"No header.json in ", "/site"}},
    {"HeaderNotJson",
     nullptr,
     [](const std::string& d) { WriteFileText(d + "/header.json", "{"); },
     {"header.json is not valid JSON"}},
    {"HeaderArray",
     nullptr,
     [](const std::string& d) { WriteFileText(d + "/header.json", "[1]"); },
     {"header.json is not valid JSON"}},
    {"NodesMissing",
     nullptr,
     [](const std::string& d) { EditHeader(d, [](auto& h) { h.erase("nodes"); }); },
     {"header.json", "\"nodes\""}},
    {"NodesNegative",
     nullptr,
     [](const std::string& d) { HeaderValue(d, "nodes", -18); },
     {"header.json", "\"nodes\"", "-18"}},
    {"NodesFractional",
     nullptr,
     [](const std::string& d) { HeaderValue(d, "nodes", 17.5); },
     {"header.json", "\"nodes\"", "17.5"}},
    {"NodesOverflowInt32",
     nullptr,
     [](const std::string& d) { HeaderValue(d, "nodes", 4294967314ll); },
     {"header.json", "\"nodes\"", "4294967314"}},
    {"NodesHuge",
     nullptr,
     [](const std::string& d) { HeaderValue(d, "nodes", 1e300); },
     {"header.json", "\"nodes\""}},
    {"NodesText",
     nullptr,
     [](const std::string& d) { HeaderValue(d, "nodes", "18"); },
     {"header.json", "\"nodes\""}},
    {"LinksNegative",
     nullptr,
     [](const std::string& d) { HeaderValue(d, "links", -1); },
     {"header.json", "\"links\""}},
    {"CrestValuesFractional",
     nullptr,
     [](const std::string& d) { HeaderValue(d, "crest_values", 3.25); },
     {"header.json", "\"crest_values\""}},
    {"NoStageRows",
     nullptr,
     [](const std::string& d) { HeaderValue(d, "levels", 0); },
     {"header.json", "\"levels\""}},
    {"AbsurdNodesTimesLevels",
     nullptr,
     [](const std::string& d) {
       EditHeader(d, [](auto& h) {
         // Each count fits into 32 bits, but their product is 4e18, and as 4-byte values that
         // exceeds a signed 64-bit number. The limit has to be tested before sizes in bytes are
         // computed.
         h["nodes"] = 2000000000;
         h["levels"] = 2000000000;
       });
     },
     {"header.json", "nodes x levels", "more than a site can hold"}},
    {"AbsurdPixels",
     nullptr,
     [](const std::string& d) {
       HeaderValue(d, "pixels", nlohmann::ordered_json::array({2000000000, 2000000000}));
     },
     {"header.json", "rows x columns"}},
    {"PixelsShort",
     nullptr,
     [](const std::string& d) { HeaderValue(d, "pixels", nlohmann::ordered_json::array({4})); },
     {"header.json", "\"pixels\""}},
    {"PixelsZeroRows",
     nullptr,
     [](const std::string& d) {
       // Rows come first in this pair, so it is the row count that is 0.
       HeaderValue(d, "pixels", nlohmann::ordered_json::array({0, 6}));
     },
     {"header.json", "rows"}},
    {"OriginShort",
     nullptr,
     [](const std::string& d) {
       HeaderValue(d, "origin_upper_left_xy", nlohmann::ordered_json::array({5.0}));
     },
     {"header.json", "\"origin_upper_left_xy\""}},
    {"PixelSizeZero",
     nullptr,
     [](const std::string& d) { HeaderValue(d, "pixel_size_m", 0); },
     {"header.json", "\"pixel_size_m\""}},
    {"PixelSizeNegative",
     nullptr,
     [](const std::string& d) { HeaderValue(d, "pixel_size_m", -2.0); },
     {"header.json", "\"pixel_size_m\""}},
    {"StripWidthZero",
     nullptr,
     [](const std::string& d) { HeaderValue(d, "strip_width_m", 0.0); },
     {"header.json", "\"strip_width_m\""}},
    {"StripWidthNaNText",
     nullptr,
     [](const std::string& d) { HeaderValue(d, "strip_width_m", "NaN"); },
     {"header.json", "\"strip_width_m\""}},
    {"ArrayOneElementShort",
     nullptr,
     [](const std::string& d) {
       EditArray<uint32_t>(d + "/nodes_bc.u32", [](auto& v) { v.pop_back(); });
     },
     {"nodes_bc.u32 has 68 bytes, expected 72"}},
    {"ArrayMissing",
     nullptr,
     [](const std::string& d) { std::filesystem::remove(d + "/pix_z.f32"); },
     {"Cannot read ", "/site/pix_z.f32"}},
    {"CrestCountDisagreesWithHeader",
     nullptr,
     [](const std::string& d) { HeaderValue(d, "crest_values", 5); },
     {"crest.f32 has", "expected 20"}},
    {"LinkAAtNodeCount",
     nullptr,
     Element<uint32_t>("links_a.u32", 3, 18u),
     {"links_a.u32", "link 3", "compartment 18"}},
    {"LinkBFarOut",
     nullptr,
     Element<uint32_t>("links_b.u32", 0, 0xFFFFFFFFu),
     {"links_b.u32", "link 0"}},
    {"LinkPtrNotFromZero",
     nullptr,
     Element<uint32_t>("links_ptr.u32", 0, 1u),
     {"links_ptr.u32", "start at 0"}},
    {"LinkPtrDecreasing",
     nullptr,
     Element<uint32_t>("links_ptr.u32", 2, 1u),
     {"links_ptr.u32", "decreases"}},
    {"LinkPtrPastTheCrests",
     nullptr,
     [](const std::string& d) {
       // The last offset goes from 54 to 61 while crest.f32 holds 54 values, so the last link
       // would read past the array.
       EditArray<uint32_t>(d + "/links_ptr.u32", [](auto& v) { v.back() += 7; });
     },
     {"links_ptr.u32", "crest.f32"}},
    {"LinkPtrShortOfTheCrests",
     nullptr,
     [](const std::string& d) {
       // Ends at 53 and leaves one crest that belongs to no link. The offsets must account for the
       // whole file, not just stay inside it.
       EditArray<uint32_t>(d + "/links_ptr.u32", [](auto& v) { v.back() -= 1; });
     },
     {"links_ptr.u32 ends at"}},
    {"VolumesFall",
     nullptr,
     Element<float>("nodes_vol.f32", 5, 0.01f),
     {"nodes_vol.f32", "compartment 0", "fall"}},
    {"VolumesDoNotStartAtZero",
     nullptr,
     Element<float>("nodes_vol.f32", 8, 1.0f),
     {"nodes_vol.f32", "compartment 1", "must start at 0"}},
    {"LevelsFall",
     nullptr,
     Element<float>("nodes_lev.f32", 3, -9.0f),
     {"nodes_lev.f32", "compartment 0", "fall"}},
    {"NegativeArea",
     nullptr,
     Element<float>("nodes_area.f32", 2, -1.0f),
     {"nodes_area.f32", "negative"}},
    {"NaNLevel", nullptr, Element<float>("nodes_lev.f32", 9, NaN), {"nodes_lev.f32", "NaN"}},
    {"NaNCrest", nullptr, Element<float>("crest.f32", 4, NaN), {"crest.f32", "NaN"}},
    {"InfiniteLength",
     nullptr,
     Element<float>("links_len.f32", 1, std::numeric_limits<float>::infinity()),
     {"links_len.f32", "link 1"}},
    {"ZeroLength", nullptr, Element<float>("links_len.f32", 1, 0.0f), {"links_len.f32", "link 1"}},
    {"NaNGround", nullptr, Element<float>("pix_z.f32", 6, NaN), {"pix_z.f32", "NaN"}},
    {"NaNSpill", nullptr, Element<float>("pix_spill.f32", 6, NaN), {"pix_spill.f32", "NaN"}},
    {"NaNPlanArea", nullptr, Element<float>("nodes_plan.f32", 2, NaN), {"nodes_plan.f32", "NaN"}},
    {"NaNStartLevel",
     [](FFixtureSite& f) { f.Site.NodeEta0.assign(18, 1.0f); },
     Element<float>("nodes_eta0.f32", 2, NaN),
     {"nodes_eta0.f32", "NaN"}},
    {"NaNPosition", nullptr, Element<float>("nodes_xy.f32", 3, NaN), {"nodes_xy.f32"}},
    {"NaNGold",
     [](FFixtureSite& f) {
       // One record for 18 compartments, with its time, is complete and loads. The NaN is put in
       // afterwards, and it is an error although files of the wrong size are merely left out.
       f.GoldRecordsInHeader = 1;
       f.Site.GoldEta.assign(18, 0.5f);
       f.Site.GoldT = {0.0f};
     },
     Element<float>("gold_eta.f32", 4, NaN),
     {"gold_eta.f32", "NaN"}},
    {"BoundaryCodeBeyondTideColumns",
     nullptr,
     Element<uint32_t>("nodes_bc.u32", 4, 2u),
     {"nodes_bc.u32", "compartment 4", "boundary code 2", "tide.csv", "1 column"}},
    {"InflowBeyondForcingColumns",
     nullptr,
     Element<uint32_t>("nodes_inflow.u32", 4, 3u),
     {"nodes_inflow.u32", "compartment 4", "column 3"}},
    {"TideMissing",
     nullptr,
     [](const std::string& d) { std::filesystem::remove(d + "/tide.csv"); },
     {"Cannot read tide.csv"}},
    {"TideOneRow",
     nullptr,
     [](const std::string& d) { Tide(d, "time,bay\n0,1\n"); },
     {"Cannot read tide.csv"}},
    {"TideBlankLinesAreNotRows",
     nullptr,
     [](const std::string& d) { Tide(d, "time,bay\n0,1\n\n\n\n"); },
     {"Cannot read tide.csv"}},
    {"TideStepZero",
     nullptr,
     [](const std::string& d) { Tide(d, "time,bay\n0,1\n0,2\n"); },
     {"tide.csv", "time step", "above 0"}},
    {"TideStepNegative",
     nullptr,
     [](const std::string& d) { Tide(d, "time,bay\n600,1\n0,2\n"); },
     {"tide.csv", "time step"}},
    {"TideTimeNaN",
     nullptr,
     [](const std::string& d) { Tide(d, "time,bay\n0,1\nnan,2\n"); },
     {"tide.csv line 3", "not a finite number"}},
    {"TideBadLineInTheMiddle",
     nullptr,
     [](const std::string& d) { Tide(d, "time,bay\n0,1\n600,2\n1200\n1800,3\n"); },
     {"tide.csv line 4"}},
    {"TideJunkValue",
     nullptr,
     [](const std::string& d) { Tide(d, "time,bay\n0,1\n600,2m\n1200,3\n"); },
     {"tide.csv line 3", "2m"}},
    {"TideEmptyField",
     nullptr,
     [](const std::string& d) { Tide(d, "time,a,b\n0,1,2\n600,,3,4\n1200,3,4\n"); },
     {"tide.csv line 3", "field 2 is empty"}},
    {"TideEmptyHeaderName",
     nullptr,
     [](const std::string& d) { Tide(d, "time,a,,b\n0,1,2,3\n600,1,2,3\n"); },
     {"tide.csv line 1", "field 3 is empty"}},
    {"TideUnevenTimes",
     nullptr,
     [](const std::string& d) { Tide(d, "time,bay\n0,1\n600,2\n1500,3\n"); },
     {"tide.csv line 4", "spacing"}},
    {"ForcingStepZero",
     nullptr,
     [](const std::string& d) { Forcing(d, "time,rain\n0,1\n0,2\n"); },
     {"forcing.csv", "time step"}},
    {"ForcingStepNaN",
     nullptr,
     [](const std::string& d) { Forcing(d, "time,rain\nNaN,1\n5,2\n"); },
     {"forcing.csv line 2", "not a finite number"}},
    {"ForcingLineWithAnExtraField",
     nullptr,
     [](const std::string& d) { Forcing(d, "time,rain\n0,1\n600,2,9\n1200,3\n"); },
     {"forcing.csv line 3", "exactly 2"}},
    {"ForcingShortLineInTheMiddle",
     nullptr,
     [](const std::string& d) { Forcing(d, "time,rain,q\n0,1,1\n600,2\n1200,3,3\n"); },
     {"forcing.csv line 3"}},
    {"ForcingEmptyField",
     nullptr,
     [](const std::string& d) { Forcing(d, "time,rain,q\n0,1,1\n600,,2\n1200,3,3\n"); },
     {"forcing.csv line 3", "field 2 is empty"}},
    {"ForcingLineNumbersCountBlankLines",
     nullptr,
     [](const std::string& d) { Forcing(d, "time,rain\n\n0,1\n\n600,1\n\n1200,x\n"); },
     {"forcing.csv line 7"}},
    {"ForcingWithoutValueColumns",
     nullptr,
     [](const std::string& d) { Forcing(d, "time\n0\n600\n"); },
     {"forcing.csv", "no value columns"}},
    {"TideHeaderOfOnlyCommas",
     nullptr,
     [](const std::string& d) { Tide(d, ",,,\n0,1\n600,2\n"); },
     {"tide.csv line 1", "no names"}},
    {"ForcingHeaderOfOnlyCommas",
     nullptr,
     [](const std::string& d) { Forcing(d, ",,,\n0,1,1\n600,2,2\n"); },
     {"forcing.csv", "no value columns"}},
    // 2^28 compartments of one stage row: the stage tables fit (sparse files of 1 GiB each), the
    // other per-compartment files do not. That must be found before 3 GiB of stage tables are
    // read, which would also find the volumes not starting at 0.
    {"HugeCompartmentCountRefusedBeforeAnyRead",
     nullptr,
     [](const std::string& d) {
       EditHeader(d, [](auto& h) {
         // 2^28 compartments of one row at 4 bytes are 2^30 bytes, which is the size given to the
         // three sparse files and the 1073741824 in the expected reason.
         h["nodes"] = 1 << 28;
         h["levels"] = 1;
       });
       SparseFloatFile(d + "/nodes_lev.f32", int64_t{1} << 30, 0.0f);
       // The starting volume of 1 betrays the order of the work: if the tables were read first,
       // the reason would be about this value and not about nodes_bc.u32.
       SparseFloatFile(d + "/nodes_vol.f32", int64_t{1} << 30, 1.0f);
       SparseFloatFile(d + "/nodes_area.f32", int64_t{1} << 30, 0.0f);
     },
     {"nodes_bc.u32 has 72 bytes, expected 1073741824"}},
    {"CulvertsNotWholeRecords",
     nullptr,
     Bytes("crest_culverts.bin", std::string(13, '\0')),
     {"crest_culverts.bin has 13 bytes", "12-byte culvert records"}},
    {"CulvertsAFolder",
     nullptr,
     [](const std::string& d) { std::filesystem::create_directory(d + "/crest_culverts.bin"); },
     {"Cannot read ", "/site/crest_culverts.bin"}},
    {"StartLevelsShort",
     [](FFixtureSite& f) { f.Site.NodeEta0.assign(18, 1.0f); },
     PopLast<float>("nodes_eta0.f32"),
     {"nodes_eta0.f32 has 68 bytes, expected 72", "start levels", "18 compartments"}},
    {"StartLevelsOfOneValue",
     nullptr,
     Bytes("nodes_eta0.f32", std::string(4, '\0')),
     {"nodes_eta0.f32 has 4 bytes, expected 72"}},
    {"PlanAreasLong",
     nullptr,
     [](const std::string& d) {
       // 19 values make 76 bytes. A file that is too long is refused as well, not cut to what is
       // needed.
       EditArray<float>(d + "/nodes_plan.f32", [](auto& v) { v.push_back(1.0f); });
     },
     {"nodes_plan.f32 has 76 bytes, expected 72", "plan areas"}},
    {"InflowColumnsShort",
     nullptr,
     PopLast<uint32_t>("nodes_inflow.u32"),
     {"nodes_inflow.u32 has 68 bytes, expected 72", "inflow columns"}},
    {"PositionsHalfAValueShort",
     nullptr,
     [](const std::string& d) {
       std::string bytes = ReadFileText(d + "/nodes_xy.f32");
       // Takes away one coordinate, which leaves 35 floats or 140 bytes: a whole number of values,
       // but not of positions.
       bytes.resize(bytes.size() - 4);
       WriteFileText(d + "/nodes_xy.f32", bytes);
     },
     {"nodes_xy.f32 has 140 bytes, expected 144", "positions"}},
    {"StartLevelsAFolder",
     nullptr,
     [](const std::string& d) { std::filesystem::create_directory(d + "/nodes_eta0.f32"); },
     {"Cannot read ", "/site/nodes_eta0.f32"}},
};

class BadSiteFolderTest : public ::testing::TestWithParam<FBadCase> {};

// Loads the folder once before the damage and once after it, so the refusal can only come from the
// case's edit.
TEST_P(BadSiteFolderTest, IsRefusedWithAReasonNamingTheFileAndTheProblem) {
  const FBadCase& c = GetParam();
  const FScopedFolder dir("bad");
  // A 6 x 3 flat basin: 18 compartments of 8 stage rows, 27 links of 2 crest points each.
  FFlatBasinOptions o;
  o.BlocksX = 6;
  FFixtureSite f = BuildFlatBasin(dir / "site", o);
  ASSERT_TRUE(f.Ok) << f.Error;
  // The cases name compartments, byte counts and element numbers that are right only for this
  // size. If the fixture changes, this stops the test before they mislead.
  ASSERT_EQ(f.Site.NumNodes, 18);
  // Three rows of the two columns, 600 seconds apart. Cases about inflow columns depend on there
  // being two.
  SetForcing(f, {"rain_mm_h", "creek"}, 600.0f, {1, 1, 2, 2, 3, 3});
  if (c.EditSite) {
    c.EditSite(f);
  }
  std::string error;
  ASSERT_TRUE(WriteFixtureSite(f, error)) << error;
  FQVKSiteNetwork s;
  // Also guards the edits made before the writing: an extra array that is itself wrong is noticed
  // here.
  ASSERT_TRUE(Load(f.Folder, s, error)) << "the unedited folder must load: " << error;
  if (c.EditFiles) {
    c.EditFiles(f.Folder);
  }
  // Without this, text left from an earlier call could satisfy the search below.
  error.clear();
  EXPECT_FALSE(Load(f.Folder, s, error));
  for (const std::string& part : c.Expected) {
    EXPECT_THAT(error, HasSubstr(part));
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, BadSiteFolderTest, ::testing::ValuesIn(BadCases),
                         [](const auto& info) { return info.param.Name; });

// ----- large arrays are checked in blocks side by side -----

// A fault of a large array: the edits made to the written fixture and the reason it must give.
struct FLargeFaultCase {
  const char* Name;
  // Runs on the folder after the writing. Several edits are joined with AllEdits.
  std::function<void(const std::string& folder)> Edit;
  std::string Expected;
};

// Joins edits into one that applies them in the order given. The list is taken by value and copied
// into the lambda, so temporaries may be passed.
std::function<void(const std::string&)>
AllEdits(std::vector<std::function<void(const std::string&)>> all) {
  return [all](const std::string& folder) {
    for (const auto& edit : all) {
      edit(folder);
    }
  };
}

// Writes a rain valley of size x size compartments afresh for each case, edits it and expects it
// refused with the case's reason.
void ExpectEachLargeFaultRefused(const char* folderName, int size,
                                 const std::vector<FLargeFaultCase>& cases) {
  const FScopedFolder dir(folderName);
  // Built once and only kept in memory; the loop writes it again for each case, which undoes the
  // previous case's edits.
  const FFixtureSite f = BuildRainValley(dir / "valley", size);
  ASSERT_TRUE(f.Ok) << f.Error;
  // The cases count elements by hand, so the size has to be right. A grid of size 200 has 40000
  // compartments and 2 * 200 * 199 = 79600 links.
  ASSERT_EQ(f.Site.NumNodes, size * size);
  ASSERT_EQ(f.Site.NumLinks, 2 * size * (size - 1));
  for (const FLargeFaultCase& c : cases) {
    std::string error;
    ASSERT_TRUE(WriteFixtureSite(f, error)) << error;
    c.Edit(f.Folder);
    FQVKSiteNetwork s;
    EXPECT_FALSE(Load(f.Folder, s, error)) << c.Name;
    EXPECT_THAT(error, HasSubstr(c.Expected)) << c.Name;
  }
}

// A valley of 200 x 200 compartments: its stage tables and link arrays span several blocks of
// the reader's checks. Whichever block finishes first, the reason names the first bad element,
// and a fault that lies only in a late block is found as well.
TEST(SiteReaderTest, TheFirstFaultOfALargeArrayIsTheOneReported) {
  const auto edits = AllEdits;
  // Each compartment has 12 rows, so 39999 * 12 + 5 is row 5 of the last one and element 468000
  // lies in compartment 39000. Compartment 40000 is the first that does not exist. Pairs of an
  // early and a late fault expect the early one, and the late-only cases show that the end of an
  // array is looked at too.
  const std::vector<FLargeFaultCase> cases = {
      {"NaN levels early and late",
       edits({Element<float>("nodes_lev.f32", 24, NaN),
              Element<float>("nodes_lev.f32", 468000, NaN)}),
       "nodes_lev.f32 holds NaN at element 24;"},
      {"levels falling early and late",
       edits({Element<float>("nodes_lev.f32", 3 * 12 + 5, -50.0f),
              Element<float>("nodes_lev.f32", 39999 * 12 + 5, -50.0f)}),
       "the levels of compartment 3 fall"},
      {"levels falling late only", Element<float>("nodes_lev.f32", 39999 * 12 + 5, -50.0f),
       "the levels of compartment 39999 fall"},
      {"lengths of nothing early and late",
       edits({Element<float>("links_len.f32", 5, 0.0f),
              Element<float>("links_len.f32", 79000, 0.0f)}),
       "link 5 has the length 0"},
      {"link ends beyond the site early and late",
       edits({Element<uint32_t>("links_a.u32", 7, 40000u),
              Element<uint32_t>("links_a.u32", 78000, 40000u)}),
       "links_a.u32: link 7 names compartment 40000"},
      {"an infinite crest late only",
       Element<float>("crest.f32", 75000, std::numeric_limits<float>::infinity()),
       "crest.f32 holds an infinite value at element 75000;"},
  };
  ExpectEachLargeFaultRefused("large_faults", 200, cases);
}

// The arrays are checked as they come in, side by side: a folder with faults in several arrays is
// still refused for the one that comes first in the reader's order, however quickly a later
// array's check ends.
TEST(SiteReaderTest, FaultsInSeveralArraysAreReportedInTheReadersOrder) {
  const auto edits = AllEdits;
  // In each case the array that comes first in the order has its fault near its end, and the later
  // array has one near its start. The later array's check may well finish sooner, so a reader that
  // reported whichever came first would name the wrong file. The order seen here is levels before
  // ground heights, volumes before link ends, link ends before lengths and crests before spills.
  const std::vector<FLargeFaultCase> cases = {
      {"levels falling late and a height that is no number",
       edits({Element<float>("nodes_lev.f32", 39999 * 12 + 5, -50.0f),
              Element<float>("pix_z.f32", 5, NaN)}),
       "the levels of compartment 39999 fall"},
      {"a stage table starting above nothing and a link end beyond the site",
       edits({Element<float>("nodes_vol.f32", 39999 * 12, 1.0f),
              Element<uint32_t>("links_b.u32", 3, 40000u)}),
       "nodes_vol.f32: the stage table of compartment 39999 starts at volume 1"},
      {"a link of no length and a link end beyond the site late",
       edits({Element<float>("links_len.f32", 5, 0.0f),
              Element<uint32_t>("links_a.u32", 78000, 40000u)}),
       "links_a.u32: link 78000 names compartment 40000"},
      {"an infinite crest late and a spill that is no number",
       edits({Element<float>("crest.f32", 75000, std::numeric_limits<float>::infinity()),
              Element<float>("pix_spill.f32", 3, NaN)}),
       "crest.f32 holds an infinite value at element 75000;"},
  };
  ExpectEachLargeFaultRefused("several_faults", 200, cases);
}

// The stage tables of a valley of 420 x 420 compartments are read in more than one piece, and
// each piece is looked at as soon as it is in: the reason is still that of the check in order,
// every table's numbers before any table's rows, and a fault between two pieces (the second
// piece starts at value 2097152, row 8 of compartment 174762) is found too.
TEST(SiteReaderTest, StageTablesReadInPiecesAreRefusedForTheFirstFault) {
  const auto edits = AllEdits;
  // 420 * 420 * 12 is 2116800 values, and the first piece ends after 2097152. Since 174762 * 12 is
  // 2097144, the new piece starts at row 8, whose neighbour in row 7 lies in the piece before; a
  // check confined to one piece would miss a fall there. In the last two cases a value that is not
  // finite wins over falling rows at the start, because all numbers are checked before the rows.
  const std::vector<FLargeFaultCase> cases = {
      {"levels falling where a piece starts", Element<float>("nodes_lev.f32", 2097152, -50.0f),
       "the levels of compartment 174762 fall"},
      {"volumes falling where a piece starts", Element<float>("nodes_vol.f32", 2097152, -1.0f),
       "the volumes of compartment 174762 fall"},
      {"a table starting above nothing in the second piece",
       Element<float>("nodes_vol.f32", 174763 * 12, 1.0f),
       "the stage table of compartment 174763 starts at volume 1"},
      {"a negative area in the second piece", Element<float>("nodes_area.f32", 175000 * 12, -1.0f),
       "compartment 175000 has the negative area"},
      {"areas not finite at the end and levels falling at the start",
       edits({Element<float>("nodes_area.f32", 420 * 420 * 12 - 1, NaN),
              Element<float>("nodes_lev.f32", 5, -50.0f)}),
       "nodes_area.f32 holds NaN at element 2116799;"},
      {"an infinite level in the second piece and a volume falling in the first",
       edits({Element<float>("nodes_lev.f32", 2100000, std::numeric_limits<float>::infinity()),
              Element<float>("nodes_vol.f32", 13 * 12 + 4, -1.0f)}),
       "nodes_lev.f32 holds an infinite value at element 2100000;"},
  };
  ExpectEachLargeFaultRefused("stage_pieces", 420, cases);
}

// The per-compartment arrays of a valley of 300 x 300 compartments span more than one block of
// the checks: the reason still names the first bad compartment.
TEST(SiteReaderTest, TheFirstFaultOfALargeCompartmentArrayIsTheOneReported) {
  // Only shortens the entries below, where the early edit stands first and the late one second.
  const auto earlyAndLate = [](std::function<void(const std::string&)> early,
                               std::function<void(const std::string&)> late) {
    return AllEdits({std::move(early), std::move(late)});
  };
  // There are 90000 compartments, and 80000 lies far enough on to be in another block than 10.
  // Positions have two values each, so element 2 * 10 + 1 is the second coordinate of compartment
  // 10, and the reason must give the compartment and not the element.
  const std::vector<FLargeFaultCase> cases = {
      {"boundary codes beyond the tide early and late",
       earlyAndLate(Element<uint32_t>("nodes_bc.u32", 10, 5u),
                    Element<uint32_t>("nodes_bc.u32", 80000, 5u)),
       "nodes_bc.u32: compartment 10 has the boundary code 5"},
      {"a boundary code beyond the tide late only", Element<uint32_t>("nodes_bc.u32", 80000, 5u),
       "nodes_bc.u32: compartment 80000 has the boundary code 5"},
      {"inflow columns beyond the forcing early and late",
       earlyAndLate(Element<uint32_t>("nodes_inflow.u32", 10, 5u),
                    Element<uint32_t>("nodes_inflow.u32", 80000, 5u)),
       "nodes_inflow.u32: compartment 10 takes forcing column 5"},
      {"negative plan areas early and late",
       earlyAndLate(Element<float>("nodes_plan.f32", 10, -1.0f),
                    Element<float>("nodes_plan.f32", 80000, -1.0f)),
       "nodes_plan.f32: compartment 10 has the negative plan area"},
      {"positions not finite early and late",
       earlyAndLate(Element<float>("nodes_xy.f32", 2 * 10 + 1, NaN),
                    Element<float>("nodes_xy.f32", 2 * 80000, NaN)),
       "nodes_xy.f32: the position of compartment 10 is not finite"},
  };
  ExpectEachLargeFaultRefused("large_compartment_faults", 300, cases);
}

// ----- the large arrays are filled once, never zeroed first -----

// The index of the first element of `values` whose bytes differ from those of `file`, or -1 when
// all agree. Builds with assertions write a pattern over such arrays' new room, so an element that
// no read set differs from any file that does not hold the pattern.
template <class T, class A>
int64_t FirstElementUnlikeTheFile(const std::vector<T, A>& values, const std::vector<T>& file) {
  // A different length counts as a difference at element 0, so -1 always means that both length
  // and contents agree.
  if (file.size() != values.size()) {
    return 0;
  }
  // One comparison of all bytes settles the usual case quickly. Bytes and not values, so a NaN
  // equals itself when its bits agree. Empty arrays are handled first because their data pointer
  // may be null.
  if (values.empty() || std::memcmp(values.data(), file.data(), values.size() * sizeof(T)) == 0) {
    return -1;
  }
  // Reached only when something differs, to find where.
  for (size_t i = 0; i < values.size(); ++i) {
    if (std::memcmp(&values[i], &file[i], sizeof(T)) != 0) {
      return static_cast<int64_t>(i);
    }
  }
  return -1;
}

// A valley whose stage tables are read in several pieces side by side: whether the folder loads or
// is refused, each of the arrays made without zeroing is either empty or holds its file whole, the
// compartments' bottoms are either empty or the first rows of the tables (the second piece starts
// inside a table) and their link lists are either empty or the lists of the ends read.
TEST(SiteReaderTest, NoReadLeavesAnElementOfTheLargeArraysUnset) {
  struct FCase {
    const char* Name;
    // The test saves and restores this file alone, so Edit must not touch another one or the
    // damage would carry over into later cases.
    const char* File; // the one file the case edits
    std::function<void(const std::string&)> Edit;
    bool bLoads;
  };
  // Treats every file as uint32_t, which also serves the float files: both types are 4 bytes, and
  // the remaining bytes are written back unchanged.
  const auto shorten = [](const char* file) {
    return [file](const std::string& d) {
      EditArray<uint32_t>(d + "/" + file, [](std::vector<uint32_t>& v) { v.pop_back(); });
    };
  };
  // The valley has 184900 compartments, so 184899 is the last and 184900 the first beyond the
  // site. It has 2 * 430 * 429 = 368940 links, which puts link 368000 near the end. The refusals
  // come from different stages, from file sizes to values, since each stage leaves other arrays
  // filled.
  const std::vector<FCase> cases = {
      {"a sound folder", "nodes_lev.f32", [](const std::string&) {}, true},
      {"levels falling late", "nodes_lev.f32",
       Element<float>("nodes_lev.f32", 184899 * 12 + 5, -50.0f), false},
      {"a link end beyond the site late", "links_b.u32",
       Element<uint32_t>("links_b.u32", 368000, 184900u), false},
      {"a link of no length", "links_len.f32", Element<float>("links_len.f32", 3, 0.0f), false},
      {"crest offsets falling", "links_ptr.u32", Element<uint32_t>("links_ptr.u32", 1000, 0u),
       false},
      {"a stage table a value short", "nodes_area.f32", shorten("nodes_area.f32"), false},
      {"a link end file a value short", "links_a.u32", shorten("links_a.u32"), false},
  };
  const FScopedFolder dir("unset");
  const FFixtureSite f = BuildRainValley(dir / "valley", 430);
  ASSERT_TRUE(f.Ok) << f.Error;
  // 184900 * 12 values of 4 bytes are 8875200 bytes, more than 8 MiB, so the tables do need a
  // second piece. A smaller valley would pass without testing that.
  ASSERT_GT(f.Site.NodeLev.size() * sizeof(float), size_t(8) << 20);
  std::string error;
  ASSERT_TRUE(WriteFixtureSite(f, error)) << error;
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string edited = f.Folder + "/" + c.File;
    // Taken before the edit. The large folder is written once for all cases, so putting back one
    // file replaces writing the whole site again.
    const std::string original = ReadFileText(edited);
    c.Edit(f.Folder);
    FQVKSiteNetwork s;
    EXPECT_EQ(Load(f.Folder, s, error), c.bLoads) << error;
    // Takes the element type from the array, so one lambda serves floats and integers. It compares
    // with the edited file on disk, not the fixture, because a refused load may already have read
    // the damaged values.
    const auto expectWholeOrEmpty = [&](const auto& values, const char* file) {
      // After a refusal an empty array is fine. After a successful load it is not, so it is
      // compared too and fails on its length.
      if (!values.empty() || c.bLoads) {
        EXPECT_EQ(FirstElementUnlikeTheFile(
                      values, ReadArray<typename std::decay_t<decltype(values)>::value_type>(
                                  f.Folder + "/" + file)),
                  -1)
            << file;
      }
    };
    expectWholeOrEmpty(s.NodeLev, "nodes_lev.f32");
    expectWholeOrEmpty(s.NodeVol, "nodes_vol.f32");
    expectWholeOrEmpty(s.NodeArea, "nodes_area.f32");
    expectWholeOrEmpty(s.LinkA, "links_a.u32");
    expectWholeOrEmpty(s.LinkB, "links_b.u32");
    expectWholeOrEmpty(s.LinkPtr, "links_ptr.u32");
    expectWholeOrEmpty(s.LinkLen, "links_len.f32");
    if (!s.NodeBottom.empty() || c.bLoads) {
      // Bottoms have no file in this comparison, so the fixture's values serve. They are copied
      // into a plain vector because the second parameter of the comparison takes no other
      // allocator.
      const std::vector<float> bottoms(f.Site.NodeBottom.begin(), f.Site.NodeBottom.end());
      ASSERT_EQ(bottoms.size(), static_cast<size_t>(f.Site.NumNodes));
      EXPECT_EQ(FirstElementUnlikeTheFile(s.NodeBottom, bottoms), -1) << "the bottoms";
    }
    if (!s.NodeLinks.empty() || c.bLoads) {
      // Each link is listed once at each end, in the order of the links.
      std::vector<uint32_t> expected(s.NodeLinkPtr.begin(), s.NodeLinkPtr.end() - 1);
      // Two places for each link, one for each end.
      std::vector<uint32_t> listed(2 * s.LinkA.size());
      for (uint32_t l = 0; l < s.LinkA.size(); ++l) {
        // expected holds the next free place of each compartment, at first the start of its list.
        // A link is put there and the place moves on by one, so taking links in rising order gives
        // sorted lists. If the first two links of compartment 0 are 0 and 2, they land at places 0
        // and 1. The ends serve as indexes, so lists may exist only when every end lies inside the
        // site.
        listed[expected[s.LinkA[l]]++] = l;
        listed[expected[s.LinkB[l]]++] = l;
      }
      ASSERT_EQ(s.NodeLinks.size(), listed.size());
      EXPECT_EQ(FirstElementUnlikeTheFile(s.NodeLinks, listed), -1) << "the link lists";
    }
    // Makes the folder sound again for the next case.
    WriteFileText(edited, original);
  }
}

} // namespace
