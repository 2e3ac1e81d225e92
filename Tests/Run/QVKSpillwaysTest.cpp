/*
 * Builds a small raster site on disk, writes a spillway entry beside it and checks what
 * ApplySpillways does to the link crests and the reservoir. Each test describes its variation in
 * an FSpillwaySite, calls Run once and then reads the site and reservoir that Run left in it. The
 * reservoir starts with a two-point level table, so a replaced table is easy to tell from an
 * untouched one.
 */
#include "Run/QVKSpillways.h"

#include "Fixtures/QVKFixtureSites.h"
#include "Site/QVKProjection.h"
#include "Site/QVKSiteReader.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKText.h"

#include <gtest/gtest.h>

namespace {

using namespace qvk::test;

// Eight compartments of 2 x 2 pixels of 10 m, four across:
//   0 valley (0 m)   1 pool (10 m)   2 rim (19.5 m)   3 ridge (30 m)
//   4 ridge (30 m)   5 valley (0 m)  6 ridge (30 m)   7 ridge (30 m)
// The dam between 0 and 1 is 18 m high, the one between 1 and 5 18.5 m; every other crest is the
// higher ground of its two sides. The reservoir holds compartment 1, its table 10 to 20 m.
struct FSpillwaySite {
  // The tests set these by designated initialisers, which must follow the order of declaration, so
  // moving a field breaks them.
  bool bPositions = true;
  float DamWest = 18.0f;
  float DamSouth = 18.5f;
  std::string Entry; // the spillway entry; "%s" stands for the "at" position

  FQVKSiteNetwork Site;
  std::vector<FQVKReservoir> Reservoirs;

  void Run() {
    const std::string root = NewTestFolder("spillways");
    FRasterSite r;
    r.PixW = 8;
    r.PixH = 4;
    r.PixelSize = 10.0f;
    r.NumNodes = 8;
    r.NumLevels = 6;
    // Blocks of 2 x 2 pixels give neighbours a shared border of two 10 m pixel edges, which is why
    // each link checked below has two crest strips.
    r.PixNode = BlockNodes(8, 4, 2);
    const float ground[8] = {0.0f, 10.0f, 19.5f, 30.0f, 30.0f, 0.0f, 30.0f, 30.0f};
    for (size_t p = 0; p < 32; ++p) {
      r.Ground.push_back(ground[r.PixNode[p]]);
    }
    const std::vector<uint32_t> nodes = r.PixNode;
    const float west = DamWest;
    const float south = DamSouth;
    // Ordering the pair first makes the dam the same whichever side an edge is seen from. Other
    // pairs keep the crest they came with.
    r.EdgeCrest = [nodes, west, south](size_t p, size_t q, float crest) {
      const uint32_t a = std::min(nodes[p], nodes[q]);
      const uint32_t b = std::max(nodes[p], nodes[q]);
      return a == 0 && b == 1 ? west : a == 1 && b == 5 ? south : crest;
    };
    FFixtureSite fixture = BuildRasterSite(qvk::JoinPath(root, "site"), r);
    ASSERT_TRUE(fixture.Ok) << fixture.Error;
    // Cleared before the site is written, so that the site read back has no positions either.
    if (!bPositions) {
      fixture.Site.NodeXY.clear();
    }
    std::string error;
    ASSERT_TRUE(WriteFixtureSite(fixture, error)) << error;
    ASSERT_TRUE(ReadSiteFolder(Site, fixture.Folder, error)) << error;
    double lat = 0.0;
    double lon = 0.0;
    // Two pixels east and one south of the site's origin, at the dam between compartments 0 and 1.
    Utm10ToLatLon(Site.OriginX + 20.0, Site.OriginY - 10.0, lat, lon);
    // Ten decimals of a degree are about a hundredth of a millimetre, so writing the position as
    // text does not move it noticeably.
    const std::string at = qvk::Printf("[%.10f, %.10f]", lat, lon);
    const std::string entry = qvk::ReplaceAll(Entry, "%s", at);
    ASSERT_TRUE(qvk::WriteTextFile(qvk::JoinPath(root, "corrections.json"),
                                   "{\"spillways\": [" + entry + "]}"));
    Reservoirs.resize(1);
    Reservoirs[0].Name = "Test Reservoir";
    Reservoirs[0].Nodes = {1};
    Reservoirs[0].Levels = {10.0f, 20.0f};
    Reservoirs[0].Volumes = {0.0f, 100.0f};
    ApplySpillways(Site, Reservoirs, fixture.Folder);
  }

  // Finds a link only in its stored direction, so callers give the lower compartment first; -1
  // means no such link.
  int32_t Link(uint32_t a, uint32_t b) const {
    for (size_t l = 0; l < Site.LinkA.size(); ++l) {
      if (Site.LinkA[l] == a && Site.LinkB[l] == b) {
        return static_cast<int32_t>(l);
      }
    }
    return -1;
  }
};

// The name differs from the reservoir's in case only, so a match shows that case is ignored.
const char* const Entry = R"({"reservoir": "test reservoir", "datum_to_navd88_m": 19.2,
  "crest_ft": 0, "close_to_ft": 10, "width_m": 10, "at": %s})";
constexpr float Crest = 19.2f;
// Feet above the entry's datum, turned into metres: 10 ft is 3.048 m, which gives 22.248 m. The
// crest at 0 ft is the datum itself, 19.2 m.
constexpr float CloseTo = 19.2f + 3.048f;

void ExpectStrips(const FQVKSiteNetwork& s, int32_t link, const std::vector<float>& expected,
                  const char* what) {
  const std::vector<float> got = s.GetLinkCrests(link);
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i], expected[i], 1e-4) << what << " strip " << i;
  }
}

// The 10 m notch takes one strip of the 18 m dam to 19.2 m, and the other strip and the 18.5 m dam
// go up to 22.248 m. The rim at 19.5 m lies below that closing height and counts with the pool, so
// its link stays as it was, but it is above the crest and does not join the reservoir's nodes.
TEST(SpillwaysTest, CutsTheSpillwayAndClosesTheOtherWaysOut) {
  FSpillwaySite s{.Entry = Entry};
  s.Run();
  ExpectStrips(s.Site, s.Link(0, 1), {Crest, CloseTo}, "the spill link");
  ExpectStrips(s.Site, s.Link(1, 5), {CloseTo, CloseTo}, "the other outflow");
  ExpectStrips(s.Site, s.Link(1, 2), {19.5f, 19.5f}, "the link into the rim");

  const FQVKReservoir& r = s.Reservoirs[0];
  EXPECT_EQ(r.Nodes, std::vector<int32_t>{1}) << "the rim joins the pool but lies above the crest";
  ASSERT_EQ(r.Levels.size(), 61u);
  ASSERT_EQ(r.Volumes.size(), 61u);
  EXPECT_FLOAT_EQ(r.Levels.front(), 10.0f);
  EXPECT_NEAR(r.Levels.back(), Crest, 1e-5);
  // First, middle and last entry: the new volumes come from the compartment's own ground, not from
  // the old table of 0 to 100.
  for (const size_t j : {size_t{0}, size_t{30}, size_t{60}}) {
    EXPECT_FLOAT_EQ(r.Volumes[j], s.Site.VolumeAtLevel(1, r.Levels[j])) << j;
  }
}

// The width is counted in 10 m strips, with at least one and at most the two that the link has.
TEST(SpillwaysTest, TheNotchWidthCountsStrips) {
  struct FCase {
    const char* Name;
    const char* Width;
    std::vector<float> Strips;
  };
  const FCase cases[] = {
      {"a width of 0 still opens one strip", "0", {Crest, CloseTo}},
      {"20 m opens both 10 m strips", "20", {Crest, Crest}},
      {"a width beyond the link opens every strip", "500", {Crest, Crest}},
  };
  for (const FCase& c : cases) {
    FSpillwaySite s{
        .Entry = qvk::ReplaceAll(Entry, "\"width_m\": 10", std::string("\"width_m\": ") + c.Width)};
    s.Run();
    ExpectStrips(s.Site, s.Link(0, 1), c.Strips, c.Name);
  }
}

TEST(SpillwaysTest, EntriesThatCannotApplyChangeNothing) {
  struct FCase {
    const char* Name;
    FSpillwaySite Site;
  };
  FCase cases[] = {
      {"no outflow below the crest",
       FSpillwaySite{.DamWest = 25.0f, .DamSouth = 25.0f, .Entry = Entry}},
      {"no compartment positions", FSpillwaySite{.bPositions = false, .Entry = Entry}},
      {"another reservoir's name",
       FSpillwaySite{.Entry = qvk::ReplaceAll(Entry, "test reservoir", "Calero")}},
      {"no crest", FSpillwaySite{.Entry = qvk::ReplaceAll(Entry, "\"crest_ft\": 0,", "")}},
      {"a position of one number", FSpillwaySite{.Entry = R"({"reservoir": "Test Reservoir",
        "crest_ft": 60, "close_to_ft": 70, "width_m": 10, "at": [37.4]})"}},
  };
  for (FCase& c : cases) {
    c.Site.Run();
    const FQVKReservoir& r = c.Site.Reservoirs[0];
    EXPECT_EQ(r.Nodes, std::vector<int32_t>{1}) << c.Name;
    EXPECT_EQ(r.Levels, (std::vector<float>{10.0f, 20.0f})) << c.Name;
    // Taken from the case, since the first one has dams of 25 m.
    const float dam = c.Site.DamWest;
    ExpectStrips(c.Site.Site, c.Site.Link(0, 1), {dam, dam}, c.Name);
  }
}

} // namespace
