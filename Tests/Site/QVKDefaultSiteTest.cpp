/*
 * Holds the DefaultBay site folder to what the rest of the program expects of it. Before each test
 * the fixture reads the folder afresh with ReadSiteFolder, and the tests compare the loaded
 * network with a newly built one, with the folder's JSON files and with its own level and volume
 * tables. Ids and link structure must match exactly, heights within a tolerance. The extras are
 * parsed here straight from their JSON, and their ids are checked against the network's counts.
 */
#include "Site/QVKSiteReader.h"

#include "Fixtures/QVKFixtureSites.h"
#include "QVKSiteFolderEdits.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <span>
#include <string>

namespace {

using namespace qvk::test;

const std::string DefaultSite = std::string(QVK_SOURCE_DIR) + "/Data/DefaultBay";

class DefaultSiteTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string error;
    // A fatal failure in SetUp keeps the test body from running, so no test works on a half-read
    // network.
    ASSERT_TRUE(ReadSiteFolder(Site, DefaultSite, error)) << error;
  }
  FQVKSiteNetwork Site;
};

TEST_F(DefaultSiteTest, IsASmallSyntheticSite) {
  EXPECT_THAT(Site.Name, ::testing::HasSubstr("Synthetic"));
  EXPECT_GT(Site.NumNodes, 5000);
  EXPECT_LE(Site.NumNodes, 50000);
  uintmax_t bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(DefaultSite)) {
    bytes += entry.file_size();
  }
  EXPECT_LT(bytes, 20u * 1024u * 1024u);
}

// The committed folder must be what the generator writes today.
TEST_F(DefaultSiteTest, MatchesItsGenerator) {
  // The built site is compared in memory and not written out here, so the folder name has no
  // effect on the result.
  const FFixtureSite f = BuildDefaultBay("unused");
  ASSERT_TRUE(f.Ok) << f.Error;
  ASSERT_EQ(Site.NumNodes, f.Site.NumNodes);
  ASSERT_EQ(Site.NumLinks, f.Site.NumLinks);
  ASSERT_EQ(Site.LinkPtr, f.Site.LinkPtr);
  ASSERT_EQ(Site.PixNode, f.Site.PixNode);
  auto maxDifference = [](std::span<const float> a, std::span<const float> b) {
    float worst = 0.0f;
    // Stops at the shorter of the two arrays; two empty ones give 0.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
      worst = std::max(worst, std::fabs(a[i] - b[i]));
    }
    return worst;
  };
  EXPECT_LT(maxDifference(Site.NodeLev, f.Site.NodeLev), 1e-3f);
  EXPECT_LT(maxDifference(Site.PixZ, f.Site.PixZ), 1e-3f);
  EXPECT_EQ(Site.Tide.size(), f.Site.Tide.size());
}

TEST_F(DefaultSiteTest, ExtrasNameValidCompartmentsAndLinks) {
  const auto header = nlohmann::json::parse(ReadFileText(DefaultSite + "/header.json"));
  const int64_t lowland = header.at("lowland_nodes").get<int64_t>();
  const int64_t upland = header.at("upland_nodes").get<int64_t>();
  EXPECT_GT(lowland, 0);
  EXPECT_GT(upland, 0);
  // Strictly less, so at least one compartment is left that is neither lowland nor upland.
  EXPECT_LT(lowland + upland, Site.NumNodes);

  const auto reservoirs = nlohmann::json::parse(ReadFileText(DefaultSite + "/reservoirs.json"));
  ASSERT_EQ(reservoirs.at("reservoirs").size(), 1u);
  const auto& pool = reservoirs["reservoirs"][0];
  EXPECT_GT(pool.at("nodes").size(), 10u);
  for (const auto& n : pool["nodes"]) {
    EXPECT_LT(n.get<int64_t>(), Site.NumNodes);
  }
  // Levels and volumes are the two columns of one table. Strictly rising volumes give each volume
  // one level.
  ASSERT_EQ(pool.at("levels").size(), pool.at("volumes").size());
  for (size_t i = 1; i < pool["volumes"].size(); ++i) {
    EXPECT_GT(pool["volumes"][i].get<double>(), pool["volumes"][i - 1].get<double>());
  }
  EXPECT_GT(pool.at("capacity_kaf").get<double>(), 0.0);

  const auto levee = nlohmann::json::parse(ReadFileText(DefaultSite + "/levee_alviso.json"));
  const auto& links = levee.at("sets").at(0).at("links");
  EXPECT_GT(links.size(), 50u);
  for (const auto& l : links) {
    // Fatal, because the id is used as an index into LinkCMin on the next line.
    ASSERT_LT(l.get<int64_t>(), Site.NumLinks);
    EXPECT_GE(Site.LinkCMin[l.get<size_t>()], levee.at("height").get<float>());
  }
}

TEST_F(DefaultSiteTest, OpenWaterIsBelowTheTideAndTheInflowsHaveColumns) {
  const size_t levels = static_cast<size_t>(Site.NumLevels);
  int32_t open = 0;
  for (int32_t n = 0; n < Site.NumNodes; ++n) {
    if (Site.NodeBC[n] != 0) {
      ++open;
      // Each compartment owns a run of NumLevels entries, so n * levels is its first row: with 4
      // levels, compartment 2 starts at entry 8.
      EXPECT_LT(Site.NodeLev[n * levels], 0.0f);
    }
  }
  EXPECT_GT(open, 100);
  EXPECT_EQ(Site.NumForce, 3);
  // Inflow codes 1 and 2 each mark exactly one compartment, and both are below the three forcing
  // columns.
  EXPECT_EQ(std::count(Site.NodeInflow.begin(), Site.NodeInflow.end(), 1u), 1);
  EXPECT_EQ(std::count(Site.NodeInflow.begin(), Site.NodeInflow.end(), 2u), 1);
}

TEST_F(DefaultSiteTest, VolumeAndLevelAgreeOnEveryRow) {
  const size_t levels = static_cast<size_t>(Site.NumLevels);
  for (int32_t n = 0; n < Site.NumNodes; ++n) {
    for (size_t r = 0; r < levels; ++r) {
      const float level = Site.NodeLev[n * levels + r];
      const float volume = Site.NodeVol[n * levels + r];
      // The tolerance is relative above 1 and absolute below it: a volume of 5000 may be off by
      // 0.005, one of 0.2 by 0.000001. The first bad row ends the test instead of flooding the
      // log.
      ASSERT_NEAR(Site.VolumeAtLevel(n, level), volume, 1e-6f * std::max(1.0f, volume));
      // The way back must give the same row, so two rows of a compartment cannot share a volume at
      // clearly different levels.
      ASSERT_NEAR(Site.LevelAtVolume(n, volume), level, 2e-6f * std::max(1.0f, std::fabs(level)));
    }
  }
}

} // namespace
