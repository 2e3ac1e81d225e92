// The road from a confirmed scenario to a running solver: the run start, the launch that puts
// every run input into the site network, the solver's preparation, the timed flood actions and
// the opening of the run record.

#include "Run/QVKSiteActor.h"

#include "Run/QVKFetchedInputs.h"
#include "Run/QVKHistory.h"
#include "Run/QVKRunFolder.h"
#include "Run/QVKRunInputs.h"
#include "Run/QVKRunState.h"
#include "Run/QVKSavedRuns.h"

#include "Site/QVKLandSwitch.h"
#include "Site/QVKMapsFolder.h"
#include "Site/QVKScenarioCheck.h"
#include "Site/QVKScenarioText.h"
#include "Site/QVKSiteExtras.h"
#include "Site/QVKVersionInfo.h"
#include "Site/QVKPacificTime.h"
#include "Site/QVKSiteGauges.h"
#include "Site/QVKStormProfiles.h"
#include "Solver/QVKGpuSolver.h"
#include "Web/QVKRightNowFetch.h"

#include "Platform/Compute/QVKRenderThread.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Tasks/QVKTasks.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// The site view of a land switch, forwarded to the actor's view and imagery services.
class FActorSiteView : public IQVKSiteView {
public:
  explicit FActorSiteView(AQVKSiteActor& actor) : Actor(actor) {}
  void CreateViewTextures() override { Actor.CreateViewTextures(); }
  void BuildTerrainMesh() override { Actor.BuildTerrainMesh(); }
  void SetDetailImageryMaterial() override {
    if (Actor.DetailImagery && Actor.Services.Imagery) {
      Actor.Services.Imagery->SetMaterial(*Actor.DetailImagery, Actor.TerrainMID.get());
    }
  }

private:
  AQVKSiteActor& Actor;
};

void AppendNote(std::string& notes, const std::string& note) {
  AppendRunNote(notes, note);
}

// The scenario's summary without its leading name (then a comma and blanks).
std::string SummaryWithoutName(const FQVKScenarioSpec& scenario) {
  std::string summary = DescribeScenario(scenario);
  const std::string& name = scenario.Name;
  if (!name.empty() && summary.size() >= name.size() &&
      qvk::EqualsIgnoreCase(std::string_view(summary).substr(0, name.size()), name)) {
    summary.erase(0, name.size());
    if (!summary.empty() && summary.front() == ',') {
      summary.erase(0, 1);
    }
    const size_t first = summary.find_first_not_of(" \t\r\n");
    summary.erase(0, first == std::string::npos ? summary.size() : first);
  }
  return summary;
}

static_assert(LongestScenarioHours == MaxRunHours,
              "the scenario's hours reach as far as the run inputs are built for");

// A record that could not be opened or written whole: a job exists for its record and cannot
// report a result worth having without one, so it fails; a window says why on the banner.
void ReportRecordProblem(AQVKSiteActor& actor, const std::string& problem) {
  if (problem.empty()) {
    return;
  }
  if (actor.Job.IsActive()) {
    if (actor.Solver) {
      actor.Solver->Release();
      actor.Solver.reset();
    }
    actor.FailRunStart("the run could not be recorded: " + problem);
    return;
  }
  actor.Banner = problem;
  actor.BannerTime = actor.Now();
}

} // namespace

// ----- run start -----

void AQVKSiteActor::StartScenario(const FQVKScenarioSpec& spec) {
  if (!Site) {
    return;
  }
  // The last run's run.json is written before this run's inputs change the site.
  FinishRunFiles(true);
  std::string reason;
  // Every run passes here, job overrides already applied: nothing out of range reaches the solver.
  if (!CheckScenario(spec, &reason)) {
    FailRunStart("The run wasn't started. " + reason);
    return;
  }
  if (!CheckScenarioLengths(spec, reason)) {
    FailRunStart("The run wasn't started: " + reason + ".");
    return;
  }
  Scenario = spec;
  Replay.StartLive();

  if (Solver) {
    Solver->Release();
    Solver.reset();
  }
  qvk::FlushRenderingCommands();

  Fetch.reset();
  // A refetch of the old run's levels may still answer; its answer is then ignored.
  TideRefetch.reset();
  // The user has left the start page: an answer still to come for a comparison is not wanted.
  CompareFetch.reset();
  bDownloading = false;
  bRealDates = false;
  bRightNowInputs = false;
  bTideFromStations = false;
  ScenarioOffset = 0.0f;
  SimTime = 0.0f;
  SimSpeed = 0.0f;
  NextDtSnapshotTime = 0.0f;
  StatusLabel.clear();
  LandNote.clear();
  LandSwitchWarning.clear();
  // Nothing of the new run has been launched or has ended yet.
  bRunStarted = false;
  bRunEnded = false;

  if (!SwitchScenarioLand()) {
    FailRunStart("The run wasn't started: no land could be loaded (" + LandNote + ").");
    return;
  }
  if (!LandSwitchWarning.empty()) {
    // The run goes on with the old land; the banner, the record and a job's result say so.
    PrintWarning(LandSwitchWarning);
    Banner = qvk::Join(RunWarnings(), " ");
    BannerTime = Now();
  }
  if (Scenario.Detail != EQVKDetail::Standard && !HasDetailMap(SiteFolder, Scenario.Detail)) {
    LandNote = "detailed " + DetailDisplayName(Scenario.Detail) +
               " map not downloaded: standard land used";
  }
  // A job runs its one scenario and quits: no later run start wants the loaded inputs back.
  if (!RestoreSiteSettings(SiteSettingsBackup, *Site, !Job.IsActive())) {
    FailRunStart("The run wasn't started: the site's own inputs could not be put back.");
    return;
  }

  for (FQVKCreekGauge& gauge : CreekGauges) {
    gauge.Measured.clear();
    gauge.MeasuredPeak = 0.0f;
    gauge.bFedIn = false;
  }
  RainGauges.clear();
  RainGaugeFetch.reset();
  bRainGaugesRefreshable = false;
  SoilGrid.clear();
  SoilGridRows = 0;
  SoilGridCols = 0;
  SoilNote.clear();
  // A dated run's observed levels belong to its dates: the next run fetches its own or shows
  // none.
  for (FQVKTideGauge& gauge : TideGauges) {
    std::fill(gauge.Measured.begin(), gauge.Measured.end(), NoGaugeValue);
  }

  if (Scenario.Base == EQVKTideSource::SiteFiles) {
    LaunchRun();
    return;
  }
  StartRunFetch();
}

void AQVKSiteActor::StartRunFetch() {
  const bool bRightNow = Scenario.Base == EQVKTideSource::RightNow;
  Fetch = Services.Fetches ? Services.Fetches->MakeSharedRightNowFetch() : nullptr;
  if (!Fetch) {
    FailRunStart("The run wasn't started: date and Right Now scenarios need data from web "
                 "services, which this program cannot reach. Choose a scenario whose tide comes "
                 "from the site files.");
    return;
  }
  if (Services.UtcNow) {
    Fetch->Clock = Services.UtcNow;
  }
  Fetch->OceanAnomaly = Scenario.bOceanAnomaly ? Scenario.OceanAnomaly : 0.0f;
  Fetch->DeltaOutflowOverrideCfs = Scenario.bSetDeltaOutflow ? Scenario.DeltaOutflowCfs : -1.0f;

  const std::shared_ptr<IQVKMapService> maps = Services.Maps;
  const std::string folder =
      maps ? maps->ResolveSitePath(ResolveSiteFolder()) : ::ResolveSitePath(ResolveSiteFolder());
  FQVKSiteGaugeList gauges;
  std::string why;
  if (!ReadSiteGauges(folder, gauges, why) || gauges.TideStationOfBoundary.IsEmpty()) {
    // The run keeps the site's own tide and the scenario's own timing.
    Fetch.reset();
    StatusLabel = "no tide stations for this site: site tide used";
    LaunchRun();
    return;
  }
  Fetch->SiteGauges = std::move(gauges.SiteGauges);
  Fetch->CdecRainGauges = std::move(gauges.CdecRainGauges);
  Fetch->ScvwdRainGauges = std::move(gauges.ScvwdRainGauges);
  Fetch->TideStationOfBoundary = std::move(gauges.TideStationOfBoundary);
  Fetch->SiteFolder = folder;

  const qvk::FDateTime now = UtcNow();
  const double warmup = EffectiveWarmupHours(Scenario);
  const qvk::FDateTime anchor = bRightNow ? now : PacificToUtc(Scenario.StartLocal);
  const qvk::FDateTime start(anchor.Ticks -
                             static_cast<int64_t>(std::floor(warmup * 36'000'000'000.0 + 0.5)));
  const float hours = static_cast<float>(warmup + Scenario.DurationHours);
  bDownloading = true;
  const bool bPast = !bRightNow && start < now;

  for (const FQVKBuiltInTideStation& station : BuiltInTideStations()) {
    Fetch->TideStations.emplace_back(station.Id);
  }
  Fetch->LevelGaugeIds = GaugeFetchList(start);

  ReservoirStorage.Clear();
  bReservoirStorageApplied = false;
  ReservoirNote.clear();
  if (bPast && Scenario.bReservoirsAtStorage) {
    for (const FQVKReservoir& reservoir : Reservoirs) {
      const std::string id = ReservoirStationId(reservoir.Name);
      const bool bListed = std::any_of(Fetch->ReservoirIds.begin(), Fetch->ReservoirIds.end(),
                                       [&](const auto& r) { return qvk::EqualsIgnoreCase(r, id); });
      if (!id.empty() && !bListed) {
        Fetch->ReservoirIds.push_back(id);
      }
    }
  }

  const bool bRecords = bPast && Scenario.bRainRecords;
  const bool bForecast = bRightNow && Scenario.bForecastRain;
  if ((bRecords || bForecast) && Site->PixW > 0) {
    Fetch->bWantRainRecords = bRecords;
    Fetch->bWantForecast = bForecast;
    GetMapLatLonBounds(Fetch->MinLat, Fetch->MaxLat, Fetch->MinLon, Fetch->MaxLon);
    if (bRecords) {
      Fetch->MinLat -= 0.25;
      Fetch->MaxLat += 0.25;
      Fetch->MinLon -= 0.25;
      Fetch->MaxLon += 0.25;
    }
  }

  std::vector<std::string> sources = {"NOAA tides", "USGS creek flows"};
  if (Fetch->bWantRainRecords) {
    sources.emplace_back("NOAA rain gauge records");
  }
  if (Fetch->bWantForecast) {
    sources.emplace_back("NWS forecast rain");
  }
  DownloadText = bRightNow ? "Downloading the latest " + JoinAsSentence(sources) + "..."
                           : "Downloading " + JoinAsSentence(sources) + " for " +
                                 FormatDateText(start, false, true, false) + "...";
  Fetch->bWantSoil = bPast && Scenario.bSoilFromNLDAS;

  const std::weak_ptr<AQVKSiteActor> weakSelf = AsWeak();
  const std::shared_ptr<FQVKRightNowFetch> job = Fetch;
  // The job keeps its completion, so the completion holds it and the actor weakly (a job whose
  // requests are dropped unanswered must not keep itself alive); it may run inside Start.
  const std::weak_ptr<FQVKRightNowFetch> weakJob = job;
  job->Start(
      start, hours, bRightNow, bRightNow || Scenario.bObservedTide,
      [weakSelf, weakJob, bRightNow] {
        const auto self = weakSelf.lock();
        if (const auto job = weakJob.lock(); self && job) {
          self->OnRunDataFetched(job, bRightNow);
        }
      },
      bPast || bRightNow);
}

qvk::FDateTime AQVKSiteActor::UtcNow() const {
  return Services.UtcNow ? Services.UtcNow() : qvk::FDateTime::UtcNow();
}

bool AQVKSiteActor::SwitchScenarioLand() {
  FActorSiteView view(*this);
  FQVKLandSwitchHooks hooks;
  const std::shared_ptr<IQVKMapService> maps = Services.Maps;
  hooks.ResolveSitePath = [maps](const std::string& path) {
    return maps ? maps->ResolveSitePath(path) : ::ResolveSitePath(path);
  };
  hooks.DropLandState = [this] {
    // The saved profiles belong to the network being dropped.
    SavedCrestProfiles.clear();
    DeepenedLinks.clear();
    ActionSavedCrests.clear();
    StormDrains = FQVKStormDrainBase{};
    LeveeLines.clear();
  };
  hooks.LoadSiteExtras = [this] { LoadSiteExtras(); };
  hooks.View = &view;
  return SwitchLandData(FQVKSiteLand{Site, LoadedSiteFolder, SiteSettingsBackup},
                        ResolveSiteFolder(), hooks, LandNote, &LandSwitchWarning);
}

void AQVKSiteActor::OnRunDataFetched(const std::shared_ptr<FQVKRightNowFetch>& job,
                                     bool bRightNow) {
  if (!job || job != Fetch || !Site) {
    return;
  }
  bDownloading = false;
  SoilGrid = job->SoilGrid;
  SoilGridLat0 = job->SoilOriginLat;
  SoilGridLon0 = job->SoilOriginLon;
  SoilGridRows = job->SoilRows;
  SoilGridCols = job->SoilCols;
  SoilNote = job->SoilNote;

  const std::vector<FQVKMissingSource> missing = MissingRunSources(*job, bRightNow);
  if (!missing.empty()) {
    std::vector<std::string> names;
    std::vector<std::string> keys;
    for (const FQVKMissingSource& m : missing) {
      names.push_back(m.Name);
      keys.insert(keys.end(), m.Keys.begin(), m.Keys.end());
    }
    Fetch.reset();
    DownloadText.clear();
    std::string message = "The run wasn't started: " + JoinAsSentence(names) +
                          " didn't download (the service didn't answer";
    if (!keys.empty()) {
      message += "; no data for " + qvk::Join(keys, ", ");
    }
    message += "). These services are often down for a few minutes: try the scenario again later.";
    FailRunStart(message);
    return;
  }
  if (bRightNow) {
    RightNowInputs(*job);
  } else {
    DatedRunInputs(*job);
  }
  DownloadText.clear();
  LaunchRun();
  RefreshRainGauges();
}

void AQVKSiteActor::LaunchRun() {
  if (!Site) {
    return;
  }
  std::string reason;
  if (!CheckSiteRunLength(*Site, reason)) {
    FailRunStart("The run wasn't started: " + reason + ".");
    return;
  }
  // A job may end a run on the site's own tables before the site does; every table of the run
  // is then made for that length.
  if (Job.GetRunHours() > 0.0 && !bTideFromStations &&
      !ShortenSiteRun(*Site, Job.GetRunHours(), reason)) {
    FailRunStart("The run wasn't started: " + reason + ".");
    return;
  }
  ApplyRunInputs();

  std::string notes = StatusLabel;
  AppendNote(notes, ReservoirNote);
  ReservoirStorage.Clear();
  bReservoirStorageApplied = false;
  ReservoirNote.clear();
  AppendNote(notes, LandNote);

  const std::string summary = SummaryWithoutName(Scenario);
  StatusLabel = Scenario.Name;
  if (!summary.empty()) {
    StatusLabel += ": " + summary;
  }
  if (!notes.empty()) {
    StatusLabel += "  [" + notes + "]";
  }

  if (!ContinueFolder.empty()) {
    const std::string continued = std::move(ContinueFolder);
    ContinueFolder.clear();
    std::string why;
    if (!ContinueRunFrom(continued, why)) {
      FailRunStart("That run can't be continued: " + why + ".");
    }
    return;
  }
  PrepareRun();
  if (!Solver) {
    return; // PrepareRun said why
  }
  StartRunRecord();
  if (!Solver) {
    return; // the record could not be opened for a job
  }
  bRunStarted = true;
}

void AQVKSiteActor::ApplyRunInputs() {
  if (!Site) {
    return;
  }
  FQVKSiteNetwork& site = *Site;
  const std::string folder = LoadedLandPath();

  // Crests first: every change of the previous run is undone, newest first, before this run's
  // levees are raised and its channels deepened.
  PushCrests();
  UndoCrestChanges(site, ActionSavedCrests, DeepenedLinks, SavedCrestProfiles);
  const int32_t shown =
      ::ApplyLevees(site, Scenario.Levees, LeveeSets, LeveeCrest, SavedCrestProfiles);
  for (size_t i = 0; i < LeveeLines.size(); ++i) {
    if (LeveeLines[i]) {
      LeveeLines[i]->bVisible = static_cast<int32_t>(i) == shown;
    }
  }
  BuildForcingTables(site, Scenario, ScenarioOffset, bTideFromStations);
  ReservoirStartLevels(site, Scenario, Reservoirs, ReservoirStorage, bReservoirStorageApplied,
                       TideGauges);
  DeepenChannels(site, Scenario, folder, DeepenedLinks);
  const FQVKLandCoverArrays land{LandRunoffFactor, LandBuiltShare, LandManningN};
  const FQVKSoilGridView soil{SoilGrid, SoilGridLat0, SoilGridLon0, SoilGridRows, SoilGridCols};
  ApplyHydrology(site, Scenario, folder, land, soil, StormDrains);
}

void AQVKSiteActor::PrepareRun() {
  Peaks.ResetForRun();
  RainTotals.Reset();
  if (!Site) {
    return;
  }
  FQVKSiteNetwork& site = *Site;
  std::string reason;
  if (!CheckSiteRunLength(site, reason)) {
    if (Solver) {
      Solver->Release();
      Solver.reset();
    }
    FailRunStart("The run wasn't started: " + reason + ".");
    return;
  }

  const size_t slots = static_cast<size_t>(GaugeSlotCount(site.TEnd));
  if (!TideGauges.empty() && TideGauges.front().Simulated.size() == slots) {
    for (FQVKTideGauge& gauge : TideGauges) {
      std::fill(gauge.Simulated.begin(), gauge.Simulated.end(), NoGaugeValue);
    }
  } else {
    std::vector<FQVKTideGauge> old = std::move(TideGauges);
    TideGauges.clear();
    BuildGaugeList(Site.get(), Reservoirs, TideGauges);
    for (FQVKTideGauge& gauge : TideGauges) {
      const auto match = std::find_if(old.begin(), old.end(), [&](const FQVKTideGauge& o) {
        return qvk::EqualsIgnoreCase(o.Id, gauge.Id);
      });
      if (match != old.end()) {
        const size_t n = std::min(gauge.Measured.size(), match->Measured.size());
        std::copy_n(match->Measured.begin(), n, gauge.Measured.begin());
      }
    }
  }
  ResetUserGaugeSeries(UserGauges, Site.get());

  // Most sites feed few compartments a measured inflow, or none: the columns are looked for only
  // where a look without a branch over every compartment finds one fed.
  uint32_t anyFed = 0;
  for (const uint32_t v : site.NodeInflow) {
    anyFed |= v;
  }
  std::set<int32_t> inflow;
  for (size_t i = 0; anyFed != 0 && i < site.NodeInflow.size(); ++i) {
    const uint32_t v = site.NodeInflow[i];
    if (v > 0 && static_cast<int64_t>(v) < site.NumForce) {
      inflow.insert(static_cast<int32_t>(v));
    }
  }
  InflowColumns.assign(inflow.begin(), inflow.end());

  StepGovernor.ResetFirstStep();
  for (FQVKCreekGauge& gauge : CreekGauges) {
    gauge.Flow = 0.0f;
    gauge.PeakFlow = 0.0f;
    gauge.PeakTime = 0.0f;
    gauge.Recent.clear();
    gauge.RecentDropped = 0;
  }
  NextCreekSampleTime = 0.0f;
  // The gauge sections follow the half width of this run's scenario.
  BuildCreekGaugeSections(site, CreekGauges, Scenario.GaugeHalfWidth);

  if (Solver) {
    Solver->Release();
    Solver.reset();
  }
  int64_t records = 0;
  if (!CheckSolverRecords(site, records, reason)) {
    FailRunStart("The run wasn't started: " + reason + ".");
    return;
  }
  Solver = std::make_unique<FQVKGpuSolver>();
  Solver->UseBuffersAhead(std::move(RunBuffersAhead));
  Solver->Init(Site, static_cast<int32_t>(records));
  Solver->SetSolver(Scenario.bLocalTimeSteps, LtsLevelsFromRatio(Scenario), LtsPaysFrom);

  SimTime = 0.0f;
  ValidationCountdown = bValidateOnBeginPlay ? 30 : -1;
}

// ----- timed flood actions -----

void AQVKSiteActor::PushCrests() {
  if (Site) {
    // The render thread may be reading the network for a reset.
    if (Solver) {
      qvk::FlushRenderingCommands();
    }
    const FQVKNetworkChange change =
        UndoTimedChanges(*Site, ActionSavedCrests, StormDrains.BaseCapacity);
    if (Solver && change.bDrains) {
      Solver->SetDrains(Site->NodeDrainCap);
    }
    if (Solver && change.bCrests) {
      Solver->SetCrests(Site->Crest, Site->CrestPrefix, Site->LinkCMin, Site->LinkCSum);
    }
  }
  ActionSavedCrests.clear();
  TimedActions = Scenario.Actions;
  SortFloodActionsByHour(TimedActions.data(), static_cast<int32_t>(TimedActions.size()));
  NextTimedAction = 0;
}

void AQVKSiteActor::ApplyFloodAction(const FQVKFloodAction& action) {
  if (!Site) {
    return;
  }
  if (Solver) {
    qvk::FlushRenderingCommands();
  }
  const FQVKNetworkChange change =
      ::ApplyFloodAction(*Site, action, ActionSavedCrests, StormDrains.DrainedArea);
  if (Solver && change.bCrests) {
    Solver->SetCrests(Site->Crest, Site->CrestPrefix, Site->LinkCMin, Site->LinkCSum);
  }
  if (Solver && change.bDrains) {
    Solver->SetDrains(Site->NodeDrainCap);
  }
}

// ----- run record -----

void AQVKSiteActor::StartRunRecord() {
  if (!Site || !Solver) {
    return;
  }
  // A reset records the run again: the last record's files are written first.
  FinishRunFiles(true);
  if (!Solver) {
    return; // they could not be, which ends a job
  }
  FQVKRunRecordInputs inputs;
  inputs.Title = StatusLabel;
  inputs.SiteFolder = LoadedSiteFolder;
  const std::string landPath = LoadedLandPath();
  inputs.Warnings = RunWarnings();
  inputs.Scenario = Scenario;
  for (const FQVKCreekGauge& gauge : CreekGauges) {
    inputs.CreekGauges.emplace_back(gauge.Name, gauge.Measured);
  }
  for (const FQVKTideGauge& gauge : TideGauges) {
    inputs.TideGauges.emplace_back(gauge.Id, gauge.Measured);
  }
  // A large map's run.json and state.bin follow beside the upload and the first steps: the map's
  // digest in run.json reads every stage table.
  const bool bFollow = static_cast<int64_t>(SiteMapBytes(*Site)) >= RunFilesToFollowFromBytes;
  // A large map's version facts (read from files) and run state (copies of large arrays) are
  // taken side by side; a small map's, whose copies are quick, one after the other on this thread.
  // The plan areas and inflow columns of a large map's state.bin are read from the site by the
  // write that follows: no run input changes them before the next run start, which waits for it.
  FQVKRunState state;
  const auto take = [&](int64_t k) {
    if (k == 0) {
      inputs.Version = MakeVersionInfo(landPath);
    } else {
      state = CaptureRunState(*Site, RunStartTicks, ScenarioOffset, bRealDates, bRightNowInputs,
                              !bFollow);
    }
  };
  if (bFollow) {
    qvk::Tasks::ParallelFor(2, take);
  } else {
    take(0);
    take(1);
  }
  FQVKRunRecord record =
      bFollow ? StartRunRecordFilesToFollow(inputs, Site, std::move(state), QVKRunsDir(),
                                            LocalNow(), qvk::FDateTime::UtcNow(), true)
              : ::StartRunRecord(inputs, *Site, state);

  Record.Begin(std::move(record.Recorder));
  Record.SetFilesWrite(std::move(record.Files));
  Replay.GoLive();
  Job.SetNextLevelsTime(0.0);
  ReportRecordProblem(*this, record.Problem);
}

void AQVKSiteActor::FinishRunFiles(bool bWait) {
  std::string problem;
  if (Record.TakeFilesOutcome(bWait, problem)) {
    ReportRecordProblem(*this, problem);
  }
}

void AQVKSiteActor::FailRunStart(const std::string& reason) {
  Banner = reason;
  BannerTime = Now();
  if (Job.IsActive()) {
    if (!Job.IsResultWritten()) {
      WriteJobResult("failed", reason);
    }
    return;
  }
  OpenStartPage(reason, false);
}
