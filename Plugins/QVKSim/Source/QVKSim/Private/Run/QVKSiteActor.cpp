/*
 * Takes the site actor from construction through play to teardown, and loads the land that a run
 * works on. BeginPlay loads the network first, then the textures, the terrain and the site extras;
 * after that it hands over to a batch job, a page or a direct scenario start. Once playing, Tick
 * passes each frame to the main loop. Loading goes through free functions that fill the actor's
 * own members, while drawing is forwarded to an optional view service that receives the actor
 * itself.
 */
#include "Run/QVKSiteActor.h"

#include "Run/QVKHistory.h"
#include "Run/QVKSpillways.h"
#include "Site/QVKLandSwitch.h"
#include "Site/QVKMapsFolder.h"
#include "Site/QVKScenarioText.h"
#include "Solver/QVKGpuSolver.h"
#include "Web/QVKReservoirBulletin.h"

#include "Platform/Core/QVKCommandLine.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {
// Used when play begins without a loadable site, so it tells the user how to get a first map.
constexpr const char* WelcomeMessage =
    "Welcome to Quorvan. First download the whole-bay map (the first in the list below); it "
    "opens as soon as it is in. The detailed maps can follow.";
} // namespace

AQVKSiteActor::AQVKSiteActor() : Services(MakeHeadlessServices()) {
  bCanEverTick = true;
  Terrain = std::make_shared<FQVKTerrainMesh>();
  Terrain->Name = "Terrain";
  Terrain->bUseAsyncCooking = true;
}

AQVKSiteActor::~AQVKSiteActor() {
  // The run.json still being written reads the site.
  std::string ignored;
  Record.TakeFilesOutcome(true, ignored);
  // Null when EndPlay has already released the solver; this covers an actor destroyed without
  // EndPlay.
  if (Solver) {
    Solver->Release();
    Solver.reset();
  }
}

void AQVKSiteActor::BeginPlay() {
  qvk::AActor::BeginPlay();

  std::string error;
  if (!LoadSiteNetwork(error)) {
    // The main loop reloads the level once the map is installed; no job runs without a site.
    LastValidationReport = error;
    OpenStartPage(WelcomeMessage, false);
    return;
  }
  // Read from the platform clock directly, so a replaced Services.Now does not shift it.
  SiteLoadedAt = qvk::PlatformSeconds();
  std::string jobPath;
  qvk::CommandLine::Value("QVKJob", jobPath);
  Job.SetPath(jobPath);
  if (Job.IsActive()) {
    // A job's run buffers are made from here on, beside the rest of its start.
    RunBuffersAhead = FQVKGpuSolver::MakeRunBuffersAhead(Site);
  }

  CreateViewTextures();
  BuildTerrainMesh();
  LoadSiteExtras();

  // Tested only after the view has had its calls above. The extents passed on are pixel counts
  // times pixel size: 2000 pixels of 5 units give 10000.
  if (bDetailImagery && PhotoTexture && TerrainMID && Services.Imagery) {
    DetailImagery = Services.Imagery->CreateDetailImagery(*this);
    if (DetailImagery) {
      const FQVKSiteNetwork& site = *Site;
      Services.Imagery->Setup(*DetailImagery, TerrainMID.get(), site.OriginX, site.OriginY,
                              static_cast<double>(site.PixW) * site.PixelSize,
                              static_cast<double>(site.PixH) * site.PixelSize, site.PixelSize);
    }
  }

  // Runs after LoadSiteExtras, which hands the network out for changes, and before any run start
  // below.
  KeepLoadedSiteSettings(*Site, SiteSettingsBackup);

  // A job never reaches the pages. If it cannot start, its reason goes into a failed result here,
  // so the job still ends with an answer.
  if (Job.IsActive()) {
    std::string reason;
    if (!RunJobFile(&reason)) {
      WriteJobResult("failed", reason);
    }
    return;
  }

  if (bShowStartPageOnPlay || bShowScenarioPageOnPlay) {
    // The site is on screen behind the page.
    PrepareRun();
  }
  // The start page wins when both flags are set, as they are by default; the scenario page needs
  // the first flag off.
  if (bShowStartPageOnPlay) {
    OpenStartPage("", false);
  } else if (bShowScenarioPageOnPlay) {
    OpenScenarioPage();
  } else {
    // A copy: the run start replaces Scenario while it reads its argument.
    const FQVKScenarioSpec spec = Scenario;
    StartScenario(spec);
  }
}

// The order matters: the wait for the run files comes while the solver and the site still exist,
// and the solver is released before its pointer is dropped. The base class ends play last.
void AQVKSiteActor::EndPlay() {
  RunBuffersAhead.reset();
  FinishRunFiles(true);
  CloseScenarioPage();
  if (Solver) {
    Solver->Release();
    Solver.reset();
  }
  Fetch.reset();
  qvk::AActor::EndPlay();
}

void AQVKSiteActor::Tick(float deltaSeconds) {
  qvk::AActor::Tick(deltaSeconds);
  MainLoopTick(deltaSeconds);
}

double AQVKSiteActor::Now() const {
  return Services.Now ? Services.Now() : qvk::PlatformSeconds();
}

// Empty when no shared pointer owns the actor, as during its constructor and destructor. The
// static cast is enough because the object is known to be of this class.
std::weak_ptr<AQVKSiteActor> AQVKSiteActor::AsWeak() {
  if (std::shared_ptr<qvk::AActor> self = weak_from_this().lock()) {
    return std::static_pointer_cast<AQVKSiteActor>(self);
  }
  return {};
}

qvk::FRenderTargetRef AQVKSiteActor::CreateMapSizedTexture(const std::string& name,
                                                           int32_t divisor) {
  if (!Site || Site->PixW < 1 || Site->PixH < 1) {
    return nullptr;
  }
  // A divisor of 0 or less counts as 1. Sides round up so that a partial last block still gets a
  // texel: 1001 pixels with divisor 4 give (1001 + 3) / 4 = 251. The 64-bit sum cannot overflow
  // for large inputs.
  const int64_t k = std::max<int64_t>(divisor, 1);
  const auto side = [k](int32_t pixels) { return static_cast<uint32_t>((pixels + k - 1) / k); };
  return qvk::FRenderTarget::Create(name, qvk::ERenderTargetFormat::RGBA16F, side(Site->PixW),
                                    side(Site->PixH));
}

bool AQVKSiteActor::LoadSiteNetwork(std::string& error) {
  const FQVKSiteLand land{Site, LoadedSiteFolder, SiteSettingsBackup};
  const std::shared_ptr<IQVKMapService> maps = Services.Maps;
  const auto resolve = [maps](const std::string& path) {
    return maps ? maps->ResolveSitePath(path) : ::ResolveSitePath(path);
  };
  // The leading :: is needed: without it the name would find this member function instead of the
  // free loader.
  return ::LoadSiteNetwork(land, ResolveSiteFolder(), resolve, error);
}

std::string AQVKSiteActor::ResolveSiteFolder() const {
  std::string fromCommandLine;
  // The command line outranks the scenario's detail area, but an empty value counts as not given.
  // The result is a folder name still to be resolved to a path.
  if (qvk::CommandLine::Value("QVKSite", fromCommandLine) && !fromCommandLine.empty()) {
    return fromCommandLine;
  }
  if (Scenario.Detail != EQVKDetail::Standard && HasDetailMap(SiteFolder, Scenario.Detail)) {
    return DetailFolderName(SiteFolder, Scenario.Detail);
  }
  return SiteFolder;
}

void AQVKSiteActor::LoadSiteExtras() {
  if (!Site) {
    return;
  }
  // The loader keeps a piece whose file cannot be read, so it starts from what the actor holds.
  FQVKSiteExtras extras;
  // From here until the moves back below, these members are in a moved-from state and must not be
  // read. A field added to this list needs its counterpart there, or its data is lost at each
  // load.
  extras.LeveeSets = std::move(LeveeSets);
  extras.LeveeCrest = LeveeCrest;
  extras.Reservoirs = std::move(Reservoirs);
  extras.ReservoirsAsOf = std::move(ReservoirsAsOf);
  extras.DetailLimitLines = std::move(ViewState.DetailLimitSegments);
  extras.WatershedLines = std::move(ViewState.WatershedSegments);
  extras.LandManningN = std::move(LandManningN);
  extras.LandRunoffFactor = std::move(LandRunoffFactor);
  extras.LandBuiltShare = std::move(LandBuiltShare);
  extras.CreekGauges = std::move(CreekGauges);
  extras.Places = std::move(Places);
  extras.RoadClassLines = std::move(ViewState.RoadClassLines);

  const std::string folder = LoadedLandPath();
  FQVKSiteExtrasContext context{*Site, extras};
  context.UserGauges = &UserGauges;
  context.SiteFolder = folder;
  context.GaugeHalfWidth = Scenario.GaugeHalfWidth;
  context.MapPointToWorld = [this](float x, float y, float lift) {
    return MapPointToWorld(x, y, lift);
  };
  // Captures the local extras by reference, so it may be called only while this function runs. The
  // bulletin request below can outlive it and therefore holds just a weak pointer.
  context.ApplySpillways = [&extras](FQVKSiteNetwork& site, std::vector<FQVKReservoir>& reservoirs,
                                     const std::string& siteFolder) {
    ::ApplySpillways(site, reservoirs, siteFolder, &extras.Problems);
  };
  const std::weak_ptr<AQVKSiteActor> weakSelf = AsWeak();
  context.RequestReservoirBulletin = [weakSelf] {
    ::RequestReservoirBulletin(
        [weakSelf](bool bAny, const TQVKTextMap<float>& storage, const std::string& asOf) {
          // The answer may come after a later load; it then updates that load's reservoirs.
          if (const std::shared_ptr<AQVKSiteActor> self = weakSelf.lock()) {
            ApplyReservoirBulletin(self->Reservoirs, self->ReservoirsAsOf, bAny, storage, asOf);
          }
        });
  };
  ::LoadSiteExtras(context);

  LeveeSets = std::move(extras.LeveeSets);
  LeveeCrest = extras.LeveeCrest;
  Reservoirs = std::move(extras.Reservoirs);
  ReservoirsAsOf = std::move(extras.ReservoirsAsOf);
  ViewState.DetailLimitSegments = std::move(extras.DetailLimitLines);
  ViewState.WatershedSegments = std::move(extras.WatershedLines);
  LandManningN = std::move(extras.LandManningN);
  LandRunoffFactor = std::move(extras.LandRunoffFactor);
  LandBuiltShare = std::move(extras.LandBuiltShare);
  CreekGauges = std::move(extras.CreekGauges);
  Places = std::move(extras.Places);
  ViewState.RoadClassLines = std::move(extras.RoadClassLines);
  // Each problem is printed once: loading the same land again (a failed land switch does) says
  // nothing new.
  for (const std::string& problem : extras.Problems) {
    // Compares with the previous load only: a problem that is absent for one load and then returns
    // is printed again.
    if (std::find(SiteFileProblems.begin(), SiteFileProblems.end(), problem) ==
        SiteFileProblems.end()) {
      PrintWarning(problem);
    }
  }
  // Replaces the old list only after the loop has compared against it.
  SiteFileProblems = std::move(extras.Problems);
  // A load without problems leaves the current banner alone.
  if (!SiteFileProblems.empty()) {
    Banner = qvk::Join(SiteFileProblems, " ");
    BannerTime = Now();
  }
  // Must follow the moves back, since the view is given the actor and not the local extras.
  if (Services.View) {
    Services.View->BuildSiteLines(*this, extras.bHasRoads);
  }
}

std::string AQVKSiteActor::LoadedLandPath() const {
  return Services.Maps ? Services.Maps->ResolveSitePath(LoadedSiteFolder)
                       : ::ResolveSitePath(LoadedSiteFolder);
}

std::vector<std::string> AQVKSiteActor::RunWarnings() const {
  std::vector<std::string> warnings;
  if (!LandSwitchWarning.empty()) {
    warnings.push_back(LandSwitchWarning);
  }
  warnings.insert(warnings.end(), SiteFileProblems.begin(), SiteFileProblems.end());
  return warnings;
}

void AQVKSiteActor::PrintWarning(const std::string& warning) {
  std::fprintf(stderr, "qvksim: warning: %s\n", warning.c_str());
}

FQVKTransform AQVKSiteActor::GetRootTransform() const {
  return Terrain ? Terrain->Transform : FQVKTransform{};
}

// ----- view -----

void AQVKSiteActor::CreateViewTextures() {
  // Without a view this and the forwarders below do nothing, so run code can call them
  // unconditionally.
  if (Services.View) {
    Services.View->CreateViewTextures(*this);
  }
}

void AQVKSiteActor::BuildTerrainMesh() {
  if (Services.View) {
    Services.View->BuildTerrainMesh(*this);
  }
}

void AQVKSiteActor::UpdateContoursAndRoads() {
  if (Services.View) {
    Services.View->UpdateContoursAndRoads(*this);
  }
}

void AQVKSiteActor::UpdateCursorProbe() {
  if (Services.View) {
    Services.View->UpdateCursorProbe(*this);
  }
}

void AQVKSiteActor::DescribeLtsStats(std::span<const float> stepLengths, float clock) {
  if (Services.View) {
    Services.View->DescribeLtsStats(*this, stepLengths, clock);
  }
}

void AQVKSiteActor::BuildFloodedAreas(std::span<const uint8_t> newlyFlooded,
                                      std::span<const float> peakLevels) {
  // The spans borrow the caller's arrays and are passed on uncopied, so the arrays must stay alive
  // during the call.
  if (Services.View) {
    Services.View->BuildFloodedAreas(*this, newlyFlooded, peakLevels);
  }
}

void AQVKSiteActor::BuildFloodMask(std::span<const float> peakLevels) {
  if (Services.View) {
    Services.View->BuildFloodMask(*this, peakLevels);
  }
}

void AQVKSiteActor::EndNewlyFloodedView() {
  if (Services.View) {
    Services.View->EndNewlyFloodedView(*this);
  }
}
