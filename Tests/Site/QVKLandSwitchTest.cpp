/*
 * Exercises changing the land a simulation runs on and putting a site's inputs back after a run
 * has altered them. The fixture writes two flat sites to a scratch folder, and its hooks and view
 * log their calls, so a test can compare the exact order of steps. Land() ties the site, its
 * folder name and the settings backup together for each call, and what the call does shows up in
 * those fixture members. The later tests work on the backup alone, with sites filled in by hand:
 * copy or keep the inputs, let a pretended run change them, then restore.
 */
#include "Site/QVKLandSwitch.h"

#include "Fixtures/QVKFixtureSites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qvk::test;

// Each override appends one word, so comparing Calls with a list checks the order of the view
// updates and also which of them were skipped.
class FRecordingView : public IQVKSiteView {
public:
  void CreateViewTextures() override { Calls.push_back("textures"); }
  void BuildTerrainMesh() override { Calls.push_back("mesh"); }
  void SetDetailImageryMaterial() override { Calls.push_back("imagery"); }
  std::vector<std::string> Calls;
  // The loaded folder when the extras were loaded: they are read from it.
  std::string ExtrasLand;
};

// Two sites of different raster sizes side by side, site paths relative to the folder.
class LandSwitchTest : public ::testing::Test {
protected:
  // The setup checks are EXPECT because googletest's fatal assertions return from the function,
  // which does not compile in a constructor.
  LandSwitchTest() : Dir("landswitch") {
    FFlatBasinOptions small;
    EXPECT_TRUE(MakeFlatBasin(Dir / "Small", small).Ok);
    FFlatBasinOptions large;
    // Five blocks give this site 15 nodes against 9 for the one with default options, so NumNodes
    // alone tells a test which land is in memory.
    large.BlocksX = 5;
    EXPECT_TRUE(MakeFlatBasin(Dir / "Large", large).Ok);
    // The hooks capture this, so they must not be called once the fixture is gone.
    Hooks.ResolveSitePath = [this](const std::string& path) { return Dir / path; };
    Hooks.DropLandState = [this] { Calls.push_back("drop"); };
    // Copies the folder name at the moment of the call. A switch that loaded the extras before
    // updating the name would leave the old land in ExtrasLand.
    Hooks.LoadSiteExtras = [this] {
      Calls.push_back("extras");
      ExtrasLand = LoadedSiteFolder;
    };
    Hooks.View = &View;
  }

  // Built anew for each call but bound to the same fixture members, which is why tests can read
  // Site, LoadedSiteFolder and Backup directly after a switch.
  FQVKSiteLand Land() { return FQVKSiteLand{Site, LoadedSiteFolder, Backup}; }

  // A failed ASSERT leaves just this helper and the calling test carries on, so tests that go on
  // to use Site check it themselves where it matters.
  void LoadSmall() {
    std::string error;
    ASSERT_TRUE(LoadSiteNetwork(Land(), "Small", Hooks.ResolveSitePath, error)) << error;
  }

  FScopedFolder Dir;
  std::shared_ptr<FQVKSiteNetwork> Site;
  std::string LoadedSiteFolder;
  FQVKSiteSettings Backup;
  FQVKLandSwitchHooks Hooks;
  FRecordingView View;
  std::vector<std::string> Calls;
  // The loaded folder when the extras were loaded: they are read from it.
  std::string ExtrasLand;
};

TEST_F(LandSwitchTest, LoadKeepsTheUnresolvedName) {
  LoadSmall();
  ASSERT_TRUE(Site);
  EXPECT_EQ(Site->NumNodes, 9);
  // The stored name is the one asked for, not the path the resolver made of it. The switch is
  // given such names too, so the two can be compared.
  EXPECT_EQ(LoadedSiteFolder, "Small");
}

TEST_F(LandSwitchTest, FailedLoadClearsTheSiteAndKeepsTheFolderName) {
  LoadSmall();
  std::string error;
  EXPECT_FALSE(LoadSiteNetwork(Land(), "Missing", Hooks.ResolveSitePath, error));
  EXPECT_FALSE(Site);
  // After a failed load the name still says Small while Site is empty, so a folder name does not
  // prove that a land is loaded.
  EXPECT_EQ(LoadedSiteFolder, "Small");
  EXPECT_EQ(error, "No header.json in " + (Dir / "Missing"));
}

TEST_F(LandSwitchTest, SameFolderReloadsNothing) {
  LoadSmall();
  const FQVKSiteNetwork* before = Site.get();
  std::string note;
  std::string warning;
  EXPECT_TRUE(SwitchLandData(Land(), "Small", Hooks, note, &warning));
  EXPECT_EQ(Site.get(), before);
  // The empty logs show that a switch to the loaded folder stops before the first hook: no state
  // is dropped, no extras are read and the view is left alone.
  EXPECT_TRUE(Calls.empty());
  EXPECT_TRUE(View.Calls.empty());
  EXPECT_TRUE(note.empty());
  EXPECT_TRUE(warning.empty());
}

TEST_F(LandSwitchTest, OtherFolderReplacesTheLandAndItsView) {
  LoadSmall();
  // Holding the old site keeps its memory in use. Without this the new site could be allocated at
  // the same address and the EXPECT_NE below would fail by chance.
  const std::shared_ptr<FQVKSiteNetwork> old = Site;
  std::string note;
  EXPECT_TRUE(SwitchLandData(Land(), "Large", Hooks, note));
  ASSERT_TRUE(Site);
  EXPECT_NE(Site, old);
  EXPECT_EQ(Site->NumNodes, 15);
  EXPECT_EQ(LoadedSiteFolder, "Large");
  EXPECT_TRUE(note.empty());
  // State that belongs to the old land is dropped before the extras of the new one are read; the
  // reverse order would throw the fresh extras away.
  EXPECT_EQ(Calls, (std::vector<std::string>{"drop", "extras"}));
  EXPECT_EQ(ExtrasLand, "Large");
  EXPECT_EQ(View.Calls, (std::vector<std::string>{"textures", "mesh", "imagery"}));
  // The new land's plan areas are copied at the first run start.
  const std::vector<float> plan = Site->NodePlan;
  // This restore has nothing to undo. It succeeds because the arrays are still as loaded, and it
  // is also the step that fills Backup.NodePlan.
  ASSERT_TRUE(RestoreSiteSettings(Backup, *Site));
  EXPECT_EQ(Backup.NodePlan, plan);
}

TEST_F(LandSwitchTest, LandWhoseLoadedInputsARunGaveUpIsReadAgain) {
  LoadSmall();
  // Marks the site's present inputs as the loaded ones, as after a load, so that the restore below
  // can accept them.
  KeepLoadedSiteSettings(*Site, Backup);
  const std::vector<float> eta0 = Site->NodeEta0;
  // Passing false says that no later run follows, so the large arrays are not copied. Once the run
  // has changed them, the loaded values exist only on disk.
  ASSERT_TRUE(RestoreSiteSettings(Backup, *Site, false));
  // What the run made of them.
  std::fill(Site->NodeEta0.begin(), Site->NodeEta0.end(), 7.0f);
  const std::shared_ptr<FQVKSiteNetwork> old = Site;
  std::string note;
  // The name matches the loaded folder, yet the land is read again, because the backup can no
  // longer give the loaded arrays back. The name test alone would start the next run from levels
  // of 7.
  EXPECT_TRUE(SwitchLandData(Land(), "Small", Hooks, note));
  EXPECT_NE(Site, old);
  EXPECT_EQ(Site->NodeEta0, eta0);
  EXPECT_EQ(LoadedSiteFolder, "Small");
  EXPECT_EQ(Calls, (std::vector<std::string>{"drop", "extras"}));
  EXPECT_TRUE(CanRestoreSiteSettings(Backup));
}

TEST_F(LandSwitchTest, NamesThatDifferOnlyInCaseAreDifferentFolders) {
  LoadSmall();
  std::string note;
  // Comparing names without regard to case would end this early with an empty note. The filled
  // note proves that a load of small was tried, failed, and fell back to Small.
  EXPECT_TRUE(SwitchLandData(Land(), "small", Hooks, note));
  EXPECT_EQ(note, "could not load small, kept Small");
  EXPECT_EQ(LoadedSiteFolder, "Small");
}

TEST_F(LandSwitchTest, FolderThatFailsKeepsTheOldLandLoadedAfresh) {
  LoadSmall();
  const std::shared_ptr<FQVKSiteNetwork> old = Site;
  std::string note;
  std::string warning;
  // The result is true although Missing failed: it says that some land is loaded, not that the
  // requested one is. Callers have to look at the note or the warning to learn of the fallback.
  EXPECT_TRUE(SwitchLandData(Land(), "Missing", Hooks, note, &warning));
  EXPECT_EQ(note, "could not load Missing, kept Small");
  EXPECT_EQ(warning, "The land data of Missing could not be loaded (No header.json in " +
                         (Dir / "Missing") + "), so the run uses the land data of Small.");
  EXPECT_EQ(ExtrasLand, "Small") << "the extras come from the land kept";
  ASSERT_TRUE(Site);
  // The old site object does not survive the attempt. Small is read from its folder once more, so
  // pointers into the former site must not be kept across a switch, even a failed one.
  EXPECT_NE(Site, old);
  EXPECT_EQ(Site->NumNodes, 9);
  EXPECT_EQ(LoadedSiteFolder, "Small");
  EXPECT_EQ(Calls, (std::vector<std::string>{"drop", "extras"}));
  // Same raster size: the view keeps its textures.
  EXPECT_EQ(View.Calls, (std::vector<std::string>{"mesh", "imagery"}));
}

TEST_F(LandSwitchTest, NoLandAtAllIsAFailure) {
  std::string note;
  // No folder was loaded before, so there is no earlier land to return to and the call reports
  // false with Site still empty.
  EXPECT_FALSE(SwitchLandData(Land(), "Missing", Hooks, note));
  EXPECT_FALSE(Site);
}

TEST_F(LandSwitchTest, WorksWithoutAView) {
  // A null view is allowed: the land is replaced as usual and the view updates are left out.
  Hooks.View = nullptr;
  LoadSmall();
  std::string note;
  EXPECT_TRUE(SwitchLandData(Land(), "Large", Hooks, note));
  EXPECT_EQ(Site->NumNodes, 15);
}

// Covers two groups of fields. Those copied from the load get their old values back, while those a
// run adds for itself are reset to fixed defaults.
TEST(SiteSettingsTest, RestorePutsTheLoadedInputsBackAndClearsTheRunsOwn) {
  FQVKSiteNetwork site;
  site.Tide = {1, 2, 3, 4};
  site.NumTideCols = 2;
  site.TideNames = {"golden_gate", "carquinez"};
  site.TideDt = 300.0f;
  site.TEnd = 7200.0f;
  site.Forcing = {0, 1, 2, 3};
  site.NumForce = 2;
  site.NumForceT = 2;
  site.ForceDt = 600.0f;
  site.ForceNames = {"rain_mm_h", "creek"};
  site.NodePlan = {5, 6};
  site.NodeEta0 = {0.5f, 0.25f};
  site.NodeInflow = {0, 1};
  site.OroCell = 400.0f;
  FQVKSiteSettings backup;
  CopySiteSettings(site, backup);
  // A full copy by value, so the changes made to site below cannot reach the expected values.
  const FQVKSiteNetwork loaded = site;

  // What a continued run leaves behind: its own one-column tide, a forcing table of its own,
  // wind columns, rain settings and an orography grid.
  site.Tide = {9, 9, 9};
  site.NumTideCols = 1;
  site.TideNames.clear();
  site.TideDt = 600.0f;
  site.TEnd = 3600.0f;
  // The table stays consistent with its counts, 5 columns by 6 rows making 30 values, against 2 by
  // 2 making 4 at the load. A restore that put back the values but not the counts would misread
  // the table.
  site.Forcing.assign(30, 1.0f);
  site.NumForce = 5;
  site.NumForceT = 6;
  site.ForceDt = 60.0f;
  site.ForceNames = {"rain_mm_h", "a", "b", "wind_u", "wind_v"};
  site.NodePlan = {50, 60};
  // One array is emptied while NodePlan and NodeInflow keep their length, so both a refill and an
  // overwrite in place are covered.
  site.NodeEta0.clear();
  site.NodeInflow = {2, 2};
  site.WindColU = 3;
  site.WindColV = 4;
  site.RainSweep = 1.0f;
  site.RainCells = 0.5f;
  site.NodeRain.resize(2);
  site.StartClock = 100.0f;
  site.RainHill = 2.0f;
  site.Oro.resize(4);
  site.OroW = 2;
  site.OroH = 2;
  site.OroCell = 800.0f;
  site.StormVel = FQVKVec2f{3.0f, 4.0f};

  RestoreSiteSettings(backup, site);
  EXPECT_EQ(site.Tide, loaded.Tide);
  EXPECT_EQ(site.NumTideCols, 2);
  EXPECT_EQ(site.TideNames, loaded.TideNames);
  EXPECT_EQ(site.TideDt, loaded.TideDt);
  EXPECT_EQ(site.TEnd, loaded.TEnd);
  EXPECT_EQ(site.Forcing, loaded.Forcing);
  EXPECT_EQ(site.NumForce, loaded.NumForce);
  EXPECT_EQ(site.NumForceT, loaded.NumForceT);
  EXPECT_EQ(site.ForceDt, loaded.ForceDt);
  EXPECT_EQ(site.ForceNames, loaded.ForceNames);
  EXPECT_EQ(site.NodePlan, loaded.NodePlan);
  EXPECT_EQ(site.NodeEta0, loaded.NodeEta0);
  EXPECT_EQ(site.NodeInflow, loaded.NodeInflow);
  EXPECT_EQ(site.WindColU, 0);
  EXPECT_EQ(site.WindColV, 0);
  EXPECT_EQ(site.RainSweep, 0.0f);
  EXPECT_EQ(site.RainCells, 0.0f);
  EXPECT_TRUE(site.NodeRain.empty());
  EXPECT_EQ(site.StartClock, 0.0f);
  // The default here is 1, unlike the zeros around it, so clearing these fields in bulk would be
  // wrong.
  EXPECT_EQ(site.RainHill, 1.0f);
  EXPECT_TRUE(site.Oro.empty());
  EXPECT_EQ(site.OroW, 0);
  EXPECT_EQ(site.OroH, 0);
  // OroCell is neither put back to 400 nor reset: the run's 800 stays although the grid is gone.
  // Whether a grid exists has to be read from Oro or its width and height.
  EXPECT_EQ(site.OroCell, 800.0f);
  EXPECT_EQ(site.StormVel, FQVKVec2f{});
}

// The per-compartment arrays a load leaves in the site come back after a run that changed them,
// when a later run was said to follow; otherwise the restore says they are gone. The small inputs
// come back either way, and a load forgets the copies kept for the land before it.
TEST(SiteSettingsTest, ArraysLeftInTheSiteAtALoadComeBackWhenLaterRunsFollow) {
  FQVKSiteNetwork site;
  site.Tide = {1, 2};
  site.Forcing = {0, 1, 2, 3};
  site.NodePlan = {5, 6};
  site.NodeEta0 = {0.5f, 0.25f};
  site.NodeInflow = {0, 1};
  const FQVKSiteNetwork loaded = site;
  // The earlier land has three compartments and the tested one two, so a leftover copy would show
  // at once as an array of the wrong length.
  FQVKSiteNetwork earlier;
  earlier.NodePlan = {1, 2, 3};
  earlier.NodeEta0 = {1, 2, 3};
  earlier.NodeInflow = {0, 0, 0};
  const struct {
    const char* Name;
    bool bLaterRuns;
    bool bEarlierLand;
  } cases[] = {
      {"later runs follow", true, false},
      {"no later run", false, false},
      {"later runs follow, after another land", true, true},
      {"no later run, after another land", false, true},
  };
  for (const auto& c : cases) {
    FQVKSiteSettings backup;
    if (c.bEarlierLand) {
      CopySiteSettings(earlier, backup);
    }
    FQVKSiteNetwork s = loaded;
    KeepLoadedSiteSettings(s, backup);
    EXPECT_TRUE(CanRestoreSiteSettings(backup)) << c.Name;
    // Runs before anything has changed, so it passes in every case. Its last argument decides
    // whether the arrays are copied now, which settles what the second restore can do.
    ASSERT_TRUE(RestoreSiteSettings(backup, s, c.bLaterRuns)) << c.Name;
    EXPECT_EQ(s.NodePlan, loaded.NodePlan) << c.Name;
    EXPECT_EQ(s.NodeEta0, loaded.NodeEta0) << c.Name;
    EXPECT_EQ(s.NodeInflow, loaded.NodeInflow) << c.Name;

    // The run changes every input.
    s.Tide = {9};
    s.Forcing = {4, 4};
    s.NodePlan = {50, 60};
    s.NodeEta0 = {1.0f, 1.0f};
    s.NodeInflow = {2, 2};
    // Without copies the restore returns false but still puts the small inputs back, so a false
    // result does not mean that the site was left untouched.
    EXPECT_EQ(RestoreSiteSettings(backup, s), c.bLaterRuns) << c.Name;
    EXPECT_EQ(CanRestoreSiteSettings(backup), c.bLaterRuns) << c.Name;
    EXPECT_EQ(s.Tide, loaded.Tide) << c.Name;
    EXPECT_EQ(s.Forcing, loaded.Forcing) << c.Name;
    if (c.bLaterRuns) {
      EXPECT_EQ(s.NodePlan, loaded.NodePlan) << c.Name;
      EXPECT_EQ(s.NodeEta0, loaded.NodeEta0) << c.Name;
      EXPECT_EQ(s.NodeInflow, loaded.NodeInflow) << c.Name;
    }
  }
}

// A large site's arrays are put back whole, however a run left them: changed in place (the
// restore then copies into the room they have, in blocks), cut short or emptied.
TEST(SiteSettingsTest, RestorePutsBackALargeSitesArraysWhole) {
  // That is 1,048,613 entries of 4 bytes, or 4,194,452 bytes, 148 more than 4 MiB.
  constexpr size_t Nodes = (size_t(1) << 20) + 37; // beyond 4 MB, the last block not full
  FQVKSiteNetwork site;
  site.Tide = {1, 2};
  site.Forcing = {0, 1};
  site.NodePlan.resize(Nodes);
  site.NodeEta0.resize(Nodes);
  site.NodeInflow.resize(Nodes);
  for (size_t i = 0; i < Nodes; ++i) {
    // Half the index is exact in a float at this size and differs for every entry, so a block
    // copied to the wrong place cannot go unnoticed.
    site.NodePlan[i] = 0.5f * static_cast<float>(i);
    site.NodeEta0[i] = static_cast<float>(i % 1000);
    site.NodeInflow[i] = static_cast<uint32_t>(i % 3);
  }
  FQVKSiteSettings backup;
  CopySiteSettings(site, backup);
  const FQVKSiteNetwork loaded = site;
  const struct {
    const char* Name;
    std::function<void(FQVKSiteNetwork&)> Run;
  } cases[] = {
      {"every entry changed in place",
       [](FQVKSiteNetwork& s) {
         std::fill(s.NodePlan.begin(), s.NodePlan.end(), 9.0f);
         std::fill(s.NodeEta0.begin(), s.NodeEta0.end(), -1.0f);
         std::fill(s.NodeInflow.begin(), s.NodeInflow.end(), 7u);
       }},
      {"the first and last entries changed in place",
       [](FQVKSiteNetwork& s) {
         s.NodePlan.front() = -2.0f;
         s.NodePlan.back() = -3.0f;
         s.NodeInflow.back() = 5u;
       }},
      {"cut short", [](FQVKSiteNetwork& s) { s.NodePlan.resize(10); }},
      {"emptied", [](FQVKSiteNetwork& s) { s.NodeEta0.clear(); }},
  };
  for (const auto& c : cases) {
    // The cases share one site, each starting from what the previous restore left. resize and
    // clear keep a vector's capacity, so in the last two cases the room is there but the length is
    // not.
    c.Run(site);
    RestoreSiteSettings(backup, site);
    EXPECT_EQ(site.NodePlan, loaded.NodePlan) << c.Name;
    EXPECT_EQ(site.NodeEta0, loaded.NodeEta0) << c.Name;
    EXPECT_EQ(site.NodeInflow, loaded.NodeInflow) << c.Name;
  }
}

} // namespace
