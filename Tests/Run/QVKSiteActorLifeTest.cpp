/*
 * Checks what the site actor sets up and tears down around a run: its idle state, loading a good,
 * missing or damaged site, the page it opens, its textures, materials and lines, and its end. Most
 * tests set the site folder, page switches, materials and services first and then begin play,
 * because beginning play is what reads them; the results are then read from the actor's own
 * members. Others skip that step and call a single method on a site given by hand. Tables that
 * need a fresh actor for each case spawn it in a world of their own.
 */
#include "QVKSiteActorTestWorld.h"

#include "Solver/QVKGpuSolver.h"
#include "Solver/QVKGpuSolverState.h"
#include "Web/QVKDetailImagery.h"

#include "Platform/Compute/QVKRenderThread.h"
#include "Platform/Core/QVKFiles.h"

#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

// Compared as a whole with the start page's message, so a change to either wording has to be made
// in both.
constexpr const char* Welcome =
    "Welcome to Quorvan. First download the whole-bay map (the first in the list below); it "
    "opens as soon as it is in. The detailed maps can follow.";

// Makes an imagery component on request and remembers how it was set up.
class FRecordingImagery : public IQVKImageryService {
public:
  // The count lets a test tell that no component was asked for, which is what most cases of the
  // imagery table expect.
  std::shared_ptr<UQVKDetailImagery> CreateDetailImagery(AQVKSiteActor&) override {
    ++Created;
    return std::make_shared<UQVKDetailImagery>();
  }
  // Keeps its arguments for the test to compare. The material is held as a plain pointer without
  // ownership, so it may be compared only while the actor that owns it is alive.
  void Setup(UQVKDetailImagery&, FQVKMaterialInstance* material, double originX, double originY,
             double extentX, double extentY, float pixelSize) override {
    SetupMaterial = material;
    Origin = {originX, originY};
    Extent = {extentX, extentY};
    PixelSize = pixelSize;
  }
  void SetMaterial(UQVKDetailImagery&, FQVKMaterialInstance*) override {}
  void SetEnabled(UQVKDetailImagery&, bool) override {}

  int32_t Created = 0;
  FQVKMaterialInstance* SetupMaterial = nullptr;
  std::vector<double> Origin;
  std::vector<double> Extent;
  float PixelSize = 0.0f;
};

using SiteActorLifeTest = FQVKSiteActorTest;

// The test does not begin play, so these are the values the actor has before it loads anything.
// Several use a negative number for "none": a replay frame of -1 is the live water, and a scan
// frame of -1 is no scan.
TEST_F(SiteActorLifeTest, ConstructionGivesTheIdleRun) {
  const AQVKSiteActor& a = *Actor;
  EXPECT_TRUE(a.bCanEverTick);
  ASSERT_NE(a.Terrain, nullptr);
  EXPECT_EQ(a.Terrain->Name, "Terrain");
  EXPECT_TRUE(a.Terrain->bUseAsyncCooking);
  EXPECT_EQ(a.SiteFolder, "Data/alviso_west");
  EXPECT_EQ(a.StepsPerFrame, 40);
  EXPECT_EQ(a.TargetFrameRate, 30.0f);
  EXPECT_EQ(a.Replay.GetFrame(), -1);
  EXPECT_EQ(a.RestartPromptTime, -1.0);
  EXPECT_EQ(a.BannerTime, -100.0);
  EXPECT_EQ(a.Job.GetMaxHours(), 6.0);
  EXPECT_EQ(a.Job.GetFinishCountdown(), -1);
  EXPECT_EQ(a.ValidationCountdown, -1);
  EXPECT_EQ(a.Peaks.GetScanFrame(), -1);
  EXPECT_EQ(a.UserGauges.NextUserGaugeNumber, 1);
  EXPECT_EQ(a.SiteSettingsBackup.NumForceT, 2);
  EXPECT_EQ(a.SiteSettingsBackup.TideDt, 60.0f);
  EXPECT_TRUE(a.ViewState.bRoadClassDrawn[0] && a.ViewState.bRoadClassDrawn[1] &&
              a.ViewState.bRoadClassDrawn[2]);
  // Both are null until a site is loaded and a run started, so code that can run earlier has to
  // allow for that. IsPaused must also give an answer without them.
  EXPECT_EQ(a.Site, nullptr);
  EXPECT_EQ(a.Solver, nullptr);
  EXPECT_FALSE(a.IsPaused());
}

TEST_F(SiteActorLifeTest, MissingSiteShowsTheWelcomeAndRunsNoJob) {
  Actor->SiteFolder = Temp / "no such site";
  // The job file exists and is named on the command line before play begins, so it is the missing
  // map that keeps the job from running. Neither a job path nor a result file may be left behind.
  const std::string job = Temp / "job.json";
  ASSERT_TRUE(qvk::WriteTextFile(job, "{}"));
  qvk::CommandLine::SetFromArgs({"-QVKJob=" + job});
  World.BeginPlay();
  EXPECT_EQ(Actor->Site, nullptr);
  EXPECT_FALSE(Actor->LastValidationReport.empty()) << "the loader's reason is kept";
  ASSERT_NE(StartPage(), nullptr);
  EXPECT_EQ(StartPage()->Message, Welcome);
  EXPECT_EQ(StartPage()->MapLabel, "No map installed yet");
  EXPECT_FALSE(StartPage()->OnResume);
  EXPECT_TRUE(Actor->Job.GetPath().empty());
  EXPECT_EQ(Actor->DepthTexture, nullptr);
  EXPECT_FALSE(qvk::FileExists(Temp / "job.result.json"));
}

TEST_F(SiteActorLifeTest, LoadedSiteOpensTheStartPageBehindWhichItWaits) {
  UseBasinSite();
  World.BeginPlay();
  ASSERT_NE(Actor->Site, nullptr) << Actor->LastValidationReport;
  EXPECT_EQ(Actor->LoadedSiteFolder, Actor->SiteFolder);
  ASSERT_NE(StartPage(), nullptr);
  EXPECT_EQ(StartPage()->Message, "");
  EXPECT_EQ(StartPage()->MapLabel, Actor->Site->Name);
  EXPECT_FALSE(StartPage()->OnResume) << "not as a menu";
  EXPECT_TRUE(Actor->bPaused);

  // The view textures of a 6 x 6 map of 2 m pixels: 60 map pixels to a coarse texel.
  ASSERT_NE(Actor->DepthTexture, nullptr);
  EXPECT_EQ(Actor->DepthTexture->Width(), 6u);
  EXPECT_EQ(Actor->DepthTexture->Height(), 6u);
  EXPECT_EQ(Actor->DepthTexture->Format(), qvk::ERenderTargetFormat::RG32F);
  ASSERT_NE(Actor->RainTexture, nullptr);
  // 6 pixels at 60 to a texel is a tenth of a texel; the size is rounded up to 1, as a texture
  // cannot be 0 wide.
  EXPECT_EQ(Actor->RainTexture->Width(), 1u);
  EXPECT_EQ(Actor->RainTexture->Format(), qvk::ERenderTargetFormat::RGBA16F);
  ASSERT_NE(Actor->RadarTexture, nullptr);

  // The site's own inputs are kept for every later run.
  EXPECT_EQ(Actor->SiteSettingsBackup.Tide, Actor->Site->Tide);
  EXPECT_EQ(Actor->SiteSettingsBackup.TEnd, Actor->Site->TEnd);
  EXPECT_EQ(Actor->DetailImagery, nullptr) << "no photo, no material";
}

TEST_F(SiteActorLifeTest, ScenarioPageOpensWhenTheStartPageIsOff) {
  UseBasinSite();
  // With the start page off, the scenario page is next in line, and the run waits paused behind it
  // just the same.
  Actor->bShowStartPageOnPlay = false;
  World.BeginPlay();
  EXPECT_NE(ScenarioPage(), nullptr);
  EXPECT_TRUE(Actor->bPaused);
}

TEST_F(SiteActorLifeTest, WithoutPagesTheScenarioStartsAtOnce) {
  UseBasinSite();
  Actor->bShowStartPageOnPlay = false;
  Actor->bShowScenarioPageOnPlay = false;
  // Set before play begins, because with both pages off the run starts from this scenario during
  // BeginPlay itself.
  Actor->Scenario = SiteTideScenario("Straight away");
  World.BeginPlay();
  EXPECT_EQ(Actor->PageFlow.GetPage(), nullptr) << Actor->Banner;
  EXPECT_EQ(Actor->Scenario.Name, "Straight away");
  EXPECT_TRUE(Actor->bRunStarted);
}

TEST_F(SiteActorLifeTest, AWindowedRunWhoseWaterIsNoLongerANumberPausesAndSaysWhy) {
  UseBasinSite();
  Actor->bShowStartPageOnPlay = false;
  Actor->bShowScenarioPageOnPlay = false;
  Actor->Scenario = SiteTideScenario("Blows up");
  World.BeginPlay();
  ASSERT_TRUE(Actor->bRunStarted) << Actor->Banner;
  // The clock waits at the first record until its levels have come back, which takes a frame or
  // more in a window: run until it has moved.
  for (int i = 0; i < 50 && !(Actor->SimTime > 0.0f); ++i) {
    NextTick();
    qvk::FlushRenderingCommands();
  }
  ASSERT_GT(Actor->SimTime, 0.0f);
  // The run must be going at this point, or the pause expected below would prove nothing.
  ASSERT_FALSE(Actor->bPaused);
  // Water that is no number in the middle compartment, standing above its dry neighbours: the
  // flows to them change it.
  Actor->Solver->State->V->Data<float>()[4] = std::nanf("");
  Actor->Solver->State->Eta->Data<float>()[4] = 3.0f;
  // The bad value has to be computed with, read back and noticed, which may take more than one
  // frame; five are allowed.
  for (int i = 0; i < 5 && !Actor->bPaused; ++i) {
    NextTick();
    qvk::FlushRenderingCommands();
  }
  EXPECT_TRUE(Actor->bPaused);
  // Searching backwards from position 0 can match only at the very start, so this tests how the
  // banner begins and leaves the rest of it open.
  EXPECT_EQ(Actor->Banner.rfind("The run was stopped: The water of compartment 4 is no longer a "
                                "finite number",
                                0),
            0u)
      << Actor->Banner;
  // It cannot be carried on, only reset.
  Actor->bPaused = false;
  NextTick();
  EXPECT_TRUE(Actor->bPaused);
}

// A headless view that may show the step lengths, and counts the times it is given them.
class FStepLengthView : public FQVKHeadlessView {
public:
  explicit FStepLengthView(bool bShows) : bShows(bShows) {}
  // Keeps the number of lengths and not the span itself, which merely points at data owned by the
  // caller and may be stale after the call.
  void DescribeLtsStats(AQVKSiteActor&, std::span<const float> stepLengths, float) override {
    ++Described;
    Lengths = stepLengths.size();
  }
  bool ShowsLtsStats() const override { return bShows; }

  bool bShows = false;
  int32_t Described = 0;
  size_t Lengths = 0;
};

// Every compartment's step length is copied back only for a view that shows it.
TEST_F(SiteActorLifeTest, StepLengthsAreReadBackOnlyForAViewThatShowsThem) {
  for (const bool bShows : {true, false}) {
    SCOPED_TRACE(bShows ? "a view that shows them" : "a view that does not");
    // Each case has its own world, actor and view, so neither the count nor a read-back still
    // under way carries over from the case before.
    qvk::UWorld world;
    const auto actor = world.SpawnActor<AQVKSiteActor>("SiteActor");
    actor->Services.Pages = Pages;
    actor->Services.Now = [clock = Clock] { return *clock; };
    const auto view = std::make_shared<FStepLengthView>(bShows);
    actor->Services.View = view;
    const qvk::test::FFixtureSite site =
        qvk::test::MakeFlatBasin(Temp / (bShows ? "shown" : "unshown"));
    ASSERT_TRUE(site.Ok) << site.Error;
    actor->SiteFolder = site.Folder;
    actor->bShowStartPageOnPlay = false;
    actor->bShowScenarioPageOnPlay = false;
    actor->Scenario = SiteTideScenario("Step lengths");
    world.BeginPlay();
    ASSERT_TRUE(actor->bRunStarted) << actor->Banner;
    bool bAsked = false;
    // Stops as soon as the view has been given the lengths. For the view that does not show them,
    // all 50 frames run, which gives an unwanted read-back time to appear.
    for (int i = 0; i < 50 && view->Described == 0; ++i) {
      world.Tick(1.0f / 30.0f);
      qvk::FlushRenderingCommands();
      const FQVKGpuSolverState& state = *actor->Solver->State;
      // A read-back passes through these three states and may be over again some frames later, so
      // having seen any of them once is remembered.
      bAsked = bAsked || state.bDtRequested || state.bDtInFlight || state.bDtReady;
    }
    // Shows that the run really advanced. Without this, the case that expects no read-back would
    // also pass for a run that did nothing.
    EXPECT_GT(actor->SimTime, 0.0f);
    EXPECT_EQ(bAsked, bShows);
    // Exactly 1 and not more, because the loop ends after the frame in which the view was first
    // given the lengths.
    EXPECT_EQ(view->Described, bShows ? 1 : 0);
    EXPECT_EQ(view->Lengths, bShows ? static_cast<size_t>(actor->Site->NumNodes) : 0u);
  }
}

TEST_F(SiteActorLifeTest, DetailImageryNeedsAPhotoAndTheTerrainMaterial) {
  struct FCase {
    const char* Name;
    bool bWanted;
    bool bPhoto;
    bool bMaterial;
    bool bCreated;
  };
  // Each failing case takes away one single condition and keeps the other two, so every condition
  // is shown to be needed on its own.
  const FCase cases[] = {
      {"all there", true, true, true, true},
      {"no photo", true, false, true, false},
      {"no material", true, true, false, false},
      {"switched off", false, true, true, false},
  };
  for (const FCase& c : cases) {
    qvk::UWorld world;
    const auto actor = world.SpawnActor<AQVKSiteActor>("SiteActor");
    const auto imagery = std::make_shared<FRecordingImagery>();
    actor->Services.Imagery = imagery;
    actor->SiteFolder = qvk::test::MakeFlatBasin(Temp / "imagery").Folder;
    actor->bShowStartPageOnPlay = false;
    actor->bShowScenarioPageOnPlay = false;
    actor->bDetailImagery = c.bWanted;
    // The photo and the material have to be in place before BeginPlay, which is where the actor
    // decides whether to create the imagery.
    if (c.bPhoto) {
      actor->PhotoTexture = std::make_shared<FQVKTexture2D>();
    }
    if (c.bMaterial) {
      actor->TerrainMaterial = std::make_shared<FQVKMaterial>();
    }
    world.BeginPlay();
    ASSERT_NE(actor->Site, nullptr) << c.Name;
    EXPECT_EQ(imagery->Created, c.bCreated ? 1 : 0) << c.Name;
    EXPECT_EQ(actor->DetailImagery != nullptr, c.bCreated) << c.Name;
    // The recorded setup is looked at only where a component was created; in the other cases it
    // still holds its initial values.
    if (c.bCreated) {
      EXPECT_EQ(imagery->SetupMaterial, actor->TerrainMID.get()) << c.Name;
      EXPECT_EQ(imagery->Origin, (std::vector<double>{actor->Site->OriginX, actor->Site->OriginY}));
      // The extent is in metres and not in pixels: 6 pixels times 2 m is 12 m each way.
      EXPECT_EQ(imagery->Extent, (std::vector<double>{12.0, 12.0})) << "6 pixels of 2 m";
      EXPECT_EQ(imagery->PixelSize, 2.0f);
    }
  }
}

TEST_F(SiteActorLifeTest, ViewTexturesAreMadeOnlyWhereAViewportShowsThem) {
  LoadBasinSite();
  // The order matters. Both cases use the same actor, so the second one also shows that textures
  // made for a viewport are dropped when they are made anew without one.
  const struct {
    const char* Name;
    bool bViewport;
  } cases[] = {{"a window's viewport", true}, {"no viewport, as in a batch job", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Pages->bHasViewport = c.bViewport;
    Actor->CreateViewTextures();
    EXPECT_EQ(Actor->DepthTexture != nullptr, c.bViewport);
    EXPECT_EQ(Actor->RadarTexture != nullptr, c.bViewport);
    EXPECT_EQ(Actor->RainTexture != nullptr, c.bViewport);
  }
}

TEST_F(SiteActorLifeTest, TerrainMaterialCarriesTheViewTextures) {
  UseBasinSite();
  Actor->TerrainMaterial = std::make_shared<FQVKMaterial>();
  Actor->PhotoTexture = std::make_shared<FQVKTexture2D>();
  // The photo is there but switched off, so a blend of 0 must come from the switch and not from a
  // missing photo.
  Actor->bShowPhoto = false;
  World.BeginPlay();
  ASSERT_NE(Actor->TerrainMID, nullptr);
  EXPECT_EQ(Actor->Terrain->Material, Actor->TerrainMID);
  const FQVKTextureRef* depth = Actor->TerrainMID->FindTextureParameter("Depth");
  ASSERT_NE(depth, nullptr);
  // The parameter can hold more than one kind of texture; std::get throws if it is not a render
  // target, which also fails the test.
  EXPECT_EQ(std::get<qvk::FRenderTargetRef>(*depth), Actor->DepthTexture);
  // Starts at a value the material should not give, so the 0 below is known to have been read from
  // it.
  float blend = -1.0f;
  EXPECT_TRUE(Actor->TerrainMID->GetScalarParameterValue("PhotoBlend", blend));
  EXPECT_EQ(blend, 0.0f) << "the photo is switched off";
}

TEST_F(SiteActorLifeTest, LeveeSetsGetHiddenLinesAboveTheirCrest) {
  qvk::test::FLeveeOptions options;
  options.LeveeCrest = 3.0f;
  const qvk::test::FFixtureSite site = qvk::test::MakeLevee(Temp / "levee", options);
  ASSERT_TRUE(site.Ok) << site.Error;
  Actor->SiteFolder = site.Folder;
  // Raises the terrain before the lines are built, so lines that ignored its height would come out
  // 50 too low.
  Actor->Terrain->Transform.Translation.Z = 50.0;
  World.BeginPlay();
  ASSERT_NE(Actor->Site, nullptr);
  ASSERT_FALSE(Actor->LeveeSets.empty());
  ASSERT_EQ(Actor->LeveeLines.size(), Actor->LeveeSets.size());
  // The crest is turned from metres into centimetres and 50 cm of clearance added, and both are
  // stretched by the exaggeration; the terrain's own height is not. A crest of 3 m at an
  // exaggeration of 2 gives 50 + (300 + 50) * 2 = 750.
  const double top = 50.0 + (Actor->LeveeCrest * 100.0 + 50.0) * Actor->VerticalExaggeration;
  for (const auto& batch : Actor->LeveeLines) {
    EXPECT_FALSE(batch->bVisible);
    for (const FQVKWorldLine& line : batch->Lines) {
      EXPECT_GE(line.A.Z, top);
      EXPECT_GE(line.B.Z, top);
    }
  }
}

TEST_F(SiteActorLifeTest, UnusableSiteFilesAreNamedNotFatal) {
  qvk::test::FFixtureSite site = qvk::test::BuildFlatBasin(Temp / "broken roads");
  // The site is built in memory first, so the bad roads file can be added before everything is
  // written to disk.
  site.ExtraFiles["map_roads.bin"] = "junk";
  std::string error;
  ASSERT_TRUE(qvk::test::WriteFixtureSite(site, error)) << error;
  Actor->SiteFolder = site.Folder;
  World.BeginPlay();
  ASSERT_NE(Actor->Site, nullptr);
  // Exactly one problem: the rest of the site loads and stays usable, the roads are left out, and
  // the banner repeats the same text.
  ASSERT_EQ(Actor->SiteFileProblems.size(), 1u);
  EXPECT_NE(Actor->SiteFileProblems[0].find("map_roads.bin"), std::string::npos);
  EXPECT_EQ(Actor->Banner, Actor->SiteFileProblems[0]);
  EXPECT_TRUE(Actor->RoadLines.empty());
}

TEST_F(SiteActorLifeTest, FailedLandSwitchIsInTheBanner) {
  LoadBasinSite();
  // The scenario's detail area is there, but its land data does not load.
  const std::string detail = Actor->SiteFolder + "_south_bay";
  ASSERT_TRUE(qvk::MakeDirectories(detail));
  ASSERT_TRUE(qvk::WriteTextFile(detail + "/header.json", "{"));
  FQVKScenarioSpec spec = SiteTideScenario("Detail");
  spec.Detail = EQVKDetail::SouthBay;
  Actor->StartScenario(spec);
  // The run starts all the same, on the land that was already loaded, and the warning names both
  // folders.
  ASSERT_TRUE(Actor->bRunStarted);
  EXPECT_EQ(Actor->LoadedSiteFolder, Actor->SiteFolder);
  EXPECT_EQ(Actor->LandSwitchWarning,
            "The land data of " + detail +
                " could not be loaded (header.json is not valid JSON), so the run uses the land "
                "data of " +
                Actor->SiteFolder + ".");
  EXPECT_EQ(Actor->Banner, Actor->LandSwitchWarning);
  EXPECT_EQ(Actor->BannerTime, 1000.0);
}

TEST_F(SiteActorLifeTest, EndPlayClosesThePageAndReleasesTheSolver) {
  UseBasinSite();
  World.BeginPlay();
  // Put in place by hand, so that its release can be checked without starting a run.
  Actor->Solver = std::make_unique<FQVKGpuSolver>();
  ASSERT_NE(Actor->PageFlow.GetPage(), nullptr);
  // The test's own pointer keeps the actor alive after the world has let go of it, which is why
  // its members can still be read below.
  World.DestroyActor(Actor.get());
  EXPECT_EQ(Actor->PageFlow.GetPage(), nullptr);
  EXPECT_TRUE(Pages->Shown.empty());
  EXPECT_EQ(Actor->Solver, nullptr);
  EXPECT_NE(Actor->Site, nullptr) << "the site stays until the actor is freed";
}

TEST_F(SiteActorLifeTest, HeadlessViewWithoutACameraHidesTheRoads) {
  GiveSite()->PixW = 4;
  Actor->TerrainMaterial = std::make_shared<FQVKMaterial>();
  // Play is not begun here, so the material instance and the road batches that the update writes
  // to are made by hand.
  Actor->TerrainMID = std::make_shared<FQVKMaterialInstance>(Actor->TerrainMaterial);
  Actor->ViewState.RoadClassLines[0] = {{{0.0f, 0.0f}, {10.0f, 0.0f}}};
  for (int32_t k = 0; k < NumRoadClasses; ++k) {
    Actor->RoadLines.push_back(std::make_shared<FQVKLineBatch>());
    // Every batch gets a line beforehand, so finding it empty afterwards shows that the update
    // cleared it.
    Actor->RoadLines.back()->Lines.resize(1);
  }
  Actor->bShowContours = true;
  Actor->UpdateContoursAndRoads();
  // Without a camera the interval becomes a million, while ContourOn still follows the switch: the
  // contours count as on but are spaced extremely far apart.
  EXPECT_FLOAT_EQ(Actor->ViewState.ContourInterval, 1e6f);
  for (int32_t k = 0; k < NumRoadClasses; ++k) {
    EXPECT_FALSE(Actor->ViewState.bRoadClassDrawn[k]) << k;
    EXPECT_TRUE(Actor->RoadLines[k]->Lines.empty()) << k;
  }
  float on = 0.0f;
  EXPECT_TRUE(Actor->TerrainMID->GetScalarParameterValue("ContourOn", on));
  EXPECT_EQ(on, 1.0f);
}

TEST_F(SiteActorLifeTest, InstalledMapVersionIsReadFromTheMapsFolder) {
  struct FCase {
    const char* Id;
    const char* VersionFile; // null: no map_version.json
    bool bHeader;
    const char* Expected;
  };
  // The header decides whether a map counts as installed: without it the version is empty, even if
  // a version file is there. With it, a version file that is missing, broken or blank gives
  // "local".
  const FCase cases[] = {
      {"bay_2026", R"({"id": "bay_2026", "version": "3"})", true, "3"},
      {"no_version", nullptr, true, "local"},
      {"broken_version", "{\"version\": ", true, "local"},
      {"empty_version", R"({"version": ""})", true, "local"},
      {"half_installed", R"({"version": "3"})", false, ""},
      {"not_there", nullptr, false, ""},
      {"../escape", nullptr, false, ""},
  };
  for (const FCase& c : cases) {
    const std::string folder = Temp / ("Maps/" + std::string(c.Id));
    if (c.bHeader) {
      ASSERT_TRUE(qvk::MakeDirectories(folder));
      ASSERT_TRUE(qvk::WriteTextFile(folder + "/header.json", "{}"));
    }
    // The folder is made here as well, because the half-installed map has no header and so no
    // folder yet.
    if (c.VersionFile) {
      ASSERT_TRUE(qvk::MakeDirectories(folder));
      ASSERT_TRUE(qvk::WriteTextFile(folder + "/map_version.json", c.VersionFile));
    }
    EXPECT_EQ(FQVKHeadlessMapService().GetInstalledMapVersion(c.Id), c.Expected) << c.Id;
  }
  EXPECT_FALSE(FQVKHeadlessMapService().IsMapDownloadBusy());
}

TEST_F(SiteActorLifeTest, MapSizedTexturesRoundTheirSideUp) {
  const auto site = GiveSite();
  site->PixW = 3000;
  site->PixH = 2000;
  const qvk::FRenderTargetRef rain = Actor->CreateMapSizedTexture("QVKRain", 6);
  // 3000 / 6 is 500 exactly, but 2000 / 6 is 333.3 and becomes 334, so the last rows of the map
  // still have a texel.
  ASSERT_NE(rain, nullptr);
  EXPECT_EQ(rain->Width(), 500u);
  EXPECT_EQ(rain->Height(), 334u);
  EXPECT_EQ(rain->Format(), qvk::ERenderTargetFormat::RGBA16F);
  // A divisor of 0 counts as 1, which gives one texel per map pixel and avoids a division by zero.
  EXPECT_EQ(Actor->CreateMapSizedTexture("QVKRain", 0)->Width(), 3000u) << "divisor at least 1";
  // Without a site there is no map size to go by, and the result is null, which callers have to
  // expect.
  Actor->Site = nullptr;
  EXPECT_EQ(Actor->CreateMapSizedTexture("QVKRain", 6), nullptr);
}

} // namespace
