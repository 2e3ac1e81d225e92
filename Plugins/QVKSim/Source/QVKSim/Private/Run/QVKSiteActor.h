#pragma once
// The site actor: the one object through which the program reaches the run. It holds the
// loaded site, the solver, the scenario and the gauge lists, and coordinates the parts it owns
// (the step governor, the probe, the record state, the batch job, the newly-flooded view's
// peaks, the replay state and the page flow), calling each in the main loop's order. Its member
// functions are split over files named QVKSiteActor_<Role>.cpp by what they do: the life cycle
// in QVKSiteActor.cpp, then the queries, speed and restart, pages, run start, main loop, batch
// job and validation; members whose work is still to come have minimal bodies in _Pending.cpp.

#include "Run/QVKBatchJob.h"
#include "Run/QVKPageFlow.h"
#include "Run/QVKPeakTracking.h"
#include "Run/QVKProbe.h"
#include "Run/QVKRainTotals.h"
#include "Run/QVKRecordState.h"
#include "Run/QVKReplayState.h"
#include "Run/QVKRunInputs.h"
#include "Run/QVKRunSnapshot.h"
#include "Run/QVKServices.h"
#include "Run/QVKStepGovernor.h"
#include "Run/QVKViewState.h"

#include "Site/QVKFetchRecords.h"
#include "Site/QVKGauges.h"
#include "Site/QVKScenario.h"
#include "Site/QVKSiteExtras.h"
#include "Site/QVKSiteNetwork.h"
#include "Site/QVKSiteSettings.h"
#include "Site/QVKStormProfiles.h"
#include "Site/QVKUserGauges.h"

#include "Platform/Game/QVKGame.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

class FQVKGpuSolver;
class FQVKHistory;
class FQVKRunBuffersAhead;
struct FQVKCompareJob;
struct FQVKRightNowFetch;
struct FQVKRunJsonFields;
struct UQVKDetailImagery;

// An axis-aligned box in world centimetres; invalid when empty.
struct FQVKBox {
  FQVKVector Min;
  FQVKVector Max;
  bool bIsValid = false;
};

class AQVKSiteActor : public qvk::AActor, public IQVKRunCommands {
public:
  AQVKSiteActor();
  ~AQVKSiteActor() override;
  AQVKSiteActor(const AQVKSiteActor&) = delete;
  AQVKSiteActor& operator=(const AQVKSiteActor&) = delete;

  void BeginPlay() override;
  void EndPlay() override;
  void Tick(float deltaSeconds) override;

  // ----- reflected functions -----
  void StartScenario(const FQVKScenarioSpec& spec);
  void ResetSimulation();
  void ScaleSimSpeed(float factor);
  // Write and read bPaused only: no page, recorder or solver is told.
  void SetPaused(bool bPause) { bPaused = bPause; }
  bool IsPaused() const { return bPaused; }
  std::string RunValidation();
  void OpenStartPage(const std::string& message, bool bAsMenu);
  void OpenScenarioPage();
  // Removes whichever page is shown (start, scenario or comparison page).
  void CloseScenarioPage();

  // ----- reflected properties -----
  std::string SiteFolder = "Data/alviso_west";
  int32_t StepsPerFrame = 40;
  bool bKeepFrameRate = true;
  float TargetFrameRate = 30.0f;
  FQVKScenarioSpec Scenario;
  bool bShowStartPageOnPlay = true;
  bool bShowScenarioPageOnPlay = true;
  bool bLoop = false;
  bool bValidateOnBeginPlay = false;
  float RainScale = 1.0f;
  float InflowScale = 1.0f;
  float VerticalExaggeration = 4.0f;
  int32_t MeshStride = 2;
  std::shared_ptr<const FQVKMaterial> TerrainMaterial;
  std::shared_ptr<FQVKTerrainMesh> Terrain; // the root component
  qvk::FRenderTargetRef DepthTexture;
  qvk::FRenderTargetRef RadarTexture;
  qvk::FRenderTargetRef RainTexture;
  bool bShowRadar = true;
  float RadarOpacity = 0.5f;
  bool bMiniRadar = true;
  bool bMiniFlood = true;
  bool bDrapeRain = true;
  float DrapeOpacity = 0.25f;
  std::shared_ptr<const FQVKTexture2D> PhotoTexture;
  bool bDetailImagery = true;
  bool bShowPhoto = true;
  bool bShowCross = true;
  bool bShowGauges = true;
  bool bShowContours = false;
  bool bShowPlaceNames = true;
  bool bShowRoads = true;
  float WaveSize = 1.0f;
  float SimTime = 0.0f;
  std::string LastValidationReport;
  // The platform time the site was last loaded at the start of play (0 before): where a job's
  // start-up went.
  double SiteLoadedAt = 0.0;
  // A job's run buffers, made ahead while its run start builds the run's inputs (or null); the
  // solver its run start makes takes them.
  std::shared_ptr<FQVKRunBuffersAhead> RunBuffersAhead;
  // Whole sentences on site files that are there but could not be used, from the last load of
  // the site extras (a missing file is no problem).
  std::vector<std::string> SiteFileProblems;
  std::shared_ptr<FQVKTexture2D> FloodMaskTexture;
  // The line batches of the land-class borders, the compartments, the levees and the roads.
  std::shared_ptr<FQVKLineBatch> DetailLimitLines;
  std::shared_ptr<FQVKLineBatch> WatershedLines;
  std::shared_ptr<FQVKLineBatch> CompartmentLines;
  // The compartments view's arrows, one batch per colour (hill blocks, detailed land); empty
  // while the view is off.
  std::vector<std::shared_ptr<FQVKLineBatch>> CompartmentArrowLines;
  std::vector<std::shared_ptr<FQVKLineBatch>> LeveeLines;
  std::shared_ptr<UQVKDetailImagery> DetailImagery;
  std::vector<std::shared_ptr<FQVKLineBatch>> RoadLines;
  std::shared_ptr<FQVKMaterialInstance> TerrainMID;

  // ----- run state -----
  std::string LoadedSiteFolder;
  std::string LandNote;
  // The whole sentence on a land switch of this run that failed and kept the old land; empty
  // when the land switched or stayed.
  std::string LandSwitchWarning;
  std::vector<int32_t> InflowColumns;
  double RestartPromptTime = -1.0;
  std::string ContinueFolder;
  std::vector<float> LandRunoffFactor;
  bool bReloadRequested = false;
  std::vector<float> LandBuiltShare;
  std::vector<float> LandManningN;
  std::shared_ptr<FQVKSiteNetwork> Site;
  std::shared_ptr<FQVKRightNowFetch> Fetch;
  std::string StatusLabel;
  // What the run's fetch job is downloading, while it does.
  std::string DownloadText;
  bool bDownloading = false;
  bool bRealDates = false;
  bool bTideFromStations = false;
  float ScenarioOffset = 0.0f;
  bool bRightNowInputs = false;
  bool bRunStarted = false;
  float NextDtSnapshotTime = 0.0f;
  bool bRunEnded = false;
  int64_t RunStartTicks = 0;
  // A run on a map whose digest reads at least this many bytes has its run.json and state.bin
  // written beside its first steps; a smaller one has them written at once.
  int64_t RunFilesToFollowFromBytes = int64_t{32} << 20;
  FQVKSiteSettings SiteSettingsBackup;
  std::vector<FQVKPlace> Places;
  std::vector<FQVKCreekGauge> CreekGauges;
  std::vector<FQVKRainGauge> RainGauges;
  std::vector<FQVKTideGauge> TideGauges;
  // The user's gauges (.Gauges), the number of the next "Gauge %d" (.NextUserGaugeNumber) and
  // the gauges of the file that the loaded land cannot carry.
  FQVKUserGaugeList UserGauges;
  std::string Banner;
  double BannerTime = -100.0;
  // The live refetch of a Right Now run's observed levels, and when it last started.
  std::shared_ptr<FQVKRightNowFetch> TideRefetch;
  double LastTideRefetchTime = 0.0;
  std::shared_ptr<FQVKRightNowFetch> RainGaugeFetch;
  double LastRainGaugeFetchTime = 0.0;
  bool bRainGaugesRefreshable = false;
  std::vector<FQVKLeveeSet> LeveeSets;
  float LeveeCrest = 0.0f;
  FQVKCrestProfiles SavedCrestProfiles;
  std::vector<FQVKReservoir> Reservoirs;
  std::string ReservoirsAsOf;
  TQVKTextMap<float> ReservoirStorage;
  bool bReservoirStorageApplied = false;
  std::string ReservoirNote;
  FQVKCrestProfiles DeepenedLinks;
  std::vector<FQVKFloodAction> TimedActions;
  int32_t NextTimedAction = 0;
  FQVKCrestProfiles ActionSavedCrests;
  // Storm drains of the run, per compartment: drained area and the capacities it started with.
  FQVKStormDrainBase StormDrains;
  // Soil-moisture grid of the fetch: row-major, 8 cells per degree, negative = no data.
  std::vector<float> SoilGrid;
  double SoilGridLat0 = 0.0;
  double SoilGridLon0 = 0.0;
  int32_t SoilGridRows = 0;
  int32_t SoilGridCols = 0;
  std::string SoilNote;
  float NextCreekSampleTime = 0.0f;
  bool bPaused = false;
  float SimSpeed = 0.0f;
  int32_t ValidationCountdown = -1;
  std::unique_ptr<FQVKGpuSolver> Solver; // always released before it is deleted
  // The comparison whose measurements are being fetched; null when none is.
  std::shared_ptr<FQVKCompareJob> CompareFetch;

  // ----- owned parts -----
  FQVKStepGovernor StepGovernor;
  FQVKProbe Probe;
  FQVKRecordState Record;
  FQVKBatchJob Job;
  FQVKPeakTracking Peaks;
  FQVKReplayState Replay;
  FQVKPageFlow PageFlow;
  FQVKViewState ViewState;
  // The gauge panel's model rain totals, grown as the snapshot is made (a cache of sums).
  mutable FQVKRainTotals RainTotals;

  // What the actor calls out to; headless until the program installs its own (before play).
  FQVKServices Services;

  // ----- life cycle -----
  // Platform seconds from Services.Now.
  double Now() const;
  // This actor as a weak reference, for callbacks that must not keep it alive.
  std::weak_ptr<AQVKSiteActor> AsWeak();
  // A render target of ceil(W / k) x ceil(H / k) texels (four 16-bit floats, cleared to 0) for a
  // map of W x H pixels; null without a site.
  qvk::FRenderTargetRef CreateMapSizedTexture(const std::string& name, int32_t divisor);
  // A new network in Site from the folder that ResolveSiteFolder names. On failure Site is null
  // and `error` says why.
  bool LoadSiteNetwork(std::string& error);
  // The folder of the land data of the current scenario: "QVKSite=", else the installed detail
  // map of the scenario's detail area, else SiteFolder.
  std::string ResolveSiteFolder() const;
  // Levees, reservoirs, land classes, land cover, gauges, user gauges, places and roads of Site,
  // from LoadedLandPath. Prints each new entry of SiteFileProblems.
  void LoadSiteExtras();
  // The folder of the land in Site (LoadedSiteFolder resolved): its extras, its run inputs and the
  // provenance of its runs are read there, never from a folder that failed to load.
  std::string LoadedLandPath() const;
  // What a run's record and a job's result list as warnings: a failed land switch, then the
  // unusable site files of the loaded land.
  std::vector<std::string> RunWarnings() const;
  // One line on the standard error output.
  static void PrintWarning(const std::string& warning);
  // The transform of the root component (identity without one).
  FQVKTransform GetRootTransform() const;

  // ----- view (forwarded to Services.View) -----
  void CreateViewTextures();
  void BuildTerrainMesh();
  void UpdateContoursAndRoads();
  void UpdateCursorProbe();
  void DescribeLtsStats(std::span<const float> stepLengths, float clock);
  void BuildFloodedAreas(std::span<const uint8_t> newlyFlooded, std::span<const float> peakLevels);
  void BuildFloodMask(std::span<const float> peakLevels);
  void EndNewlyFloodedView();

  // ----- the view's snapshot of the run and its commands -----
  // The run as the view and the HUD read it this frame.
  FQVKRunSnapshot MakeRunSnapshot() const;
  void FillHUDSnapshot(float shownTime, FQVKHUDSnapshot& hud) const;
  void CommandPause(bool bPause) override;
  void CommandScaleSpeed(float factor) override;
  void CommandRestart() override;
  void CommandLeaveReplay() override;
  void CommandSelectFloodedArea(int32_t area) override;
  void CommandStepReplay(int32_t frames) override;
  void CommandSeekReplay(float seconds) override;
  void CommandToggleNewlyFloodedView() override;

  // ----- queries; none changes anything -----
  float ForcingAt(int32_t column, float seconds) const;
  float TideAt(float seconds, int32_t column) const;
  std::string GetTideColumnName(int32_t column) const;
  int32_t GetTideColumnCount() const;
  float GetInflowAt(int32_t inflow, float seconds) const;
  std::string GetInflowName(int32_t inflow) const;
  int32_t GetInflowCount() const;
  float GetRunSeconds() const;
  float GetMapRainMmPerHour(float seconds) const;
  float GetStationRainMmPerHour(int32_t node, float seconds) const;
  bool HasRainForcing() const;
  bool GetWindAt(float seconds, float& outSpeed, float& outFromDeg) const;
  float GetLastRecordedTime() const;
  bool IsSimulatorReady() const;
  std::string GetSiteName() const;
  bool GetProbeInfo(FQVKProbeInfo& out) const;
  // Writes `out` whenever a probe point exists, also when it lies off the map (then false).
  bool GetCursorMapFraction(FQVKVector2D& out) const;
  FQVKVector2D GetMapSizeMeters() const;
  // Needs a loaded site.
  void GetMapLatLonBounds(double& minLat, double& maxLat, double& minLon, double& maxLon) const;
  FQVKBox GetMapWorldBounds() const;
  bool MapToWorld(float x, float y, float height, FQVKVector& out) const;
  // The ground-following world point of a map point; needs a loaded site.
  FQVKVector MapPointToWorld(float x, float y, float lift) const;
  bool MapFractionToWorld(const FQVKVector& uv, FQVKVector& out) const;
  bool LatLonToWorld(double lat, double lon, FQVKVector& out) const;
  // Each compartment's lowest level; the baseline of recorded levels.
  std::vector<float> MakeNodeArray() const;

  // ----- speed, reset and restart -----
  void ArmRestartPrompt();
  bool IsRestartPromptActive() const;
  void RestartRun();
  std::string GetRestartPrompt() const;
  void LeaveReplay();

  // ----- pages and next-tick actions -----
  using FAction = std::function<void(AQVKSiteActor&)>;
  void ShowPage(std::shared_ptr<IQVKPage> page);
  // Each runs `action` on the actor's next tick, and nothing once the actor is gone.
  // RunOnNextTick guards it with RequireMap.
  static void RunOnNextTick(const std::weak_ptr<AQVKSiteActor>& weakSelf, FAction action);
  static void RunOnNextTickAlways(const std::weak_ptr<AQVKSiteActor>& weakSelf, FAction action);
  static void ScheduleStartFromScenarioPage(const std::weak_ptr<AQVKSiteActor>& weakSelf,
                                            const FQVKScenarioSpec& spec);
  static void ScheduleCancelScenarioPage(const std::weak_ptr<AQVKSiteActor>& weakSelf);
  static void ScheduleCancelToStartPage(const std::weak_ptr<AQVKSiteActor>& weakSelf);
  // Runs `action` with a site loaded; otherwise sends the user to the Maps page first.
  void RequireMap(const FAction& action);
  void NewScenarioFromStartPage();
  void StartRightNow();
  void RunSavedScenario(const std::string& scenarioName, bool bStandardLand = false);
  void QuitFromStartPage();
  void BackFromStartPage();
  void StartFromScenarioPage(const FQVKScenarioSpec& spec);
  void CancelScenarioPage();
  void CancelToStartPage();

  // ----- run start, main loop and batch jobs -----
  // The completion of a run's fetch job; nothing unless `job` is still the run's Fetch.
  void OnRunDataFetched(const std::shared_ptr<FQVKRightNowFetch>& job, bool bRightNow);
  // The fetch branch of StartScenario: the run's job is made, filled and started.
  void StartRunFetch();
  void RightNowInputs(FQVKRightNowFetch& job);
  void DatedRunInputs(FQVKRightNowFetch& job);
  // UTC now from Services.UtcNow.
  qvk::FDateTime UtcNow() const;
  // Makes the loaded land that of the scenario's detail area (LandNote and LandSwitchWarning say
  // how it went); false when no land could be kept.
  bool SwitchScenarioLand();
  // The scenario's inputs in the shared network, each change of the previous run undone first:
  // crests and timed actions lined up, levees, forcing and tide tables, reservoir start levels,
  // deepened channels, hydrology and roughness.
  void ApplyRunInputs();
  void LaunchRun();
  void PrepareRun();
  void PushCrests();
  void ApplyFloodAction(const FQVKFloodAction& action);
  void StartRunRecord();
  // Takes the outcome of the run.json and state.bin write that the record start left under way,
  // once it is done (waiting for it when `bWait`): a job whose files could not be written fails
  // as a run that could not be recorded, a window shows why on the banner.
  void FinishRunFiles(bool bWait);
  // The frame after the engine's tick: everything the main loop does.
  void MainLoopTick(float deltaSeconds);
  bool RunJobFile(std::string* reason);
  void CheckJob();
  void WriteJobResult(const std::string& status, const std::string& message);

  // ----- run start and batch job steps -----
  // The live-recording branch of the record step (a level snapshot at each 600 s mark, recorded
  // when it arrives); the main loop calls it just before RecordStep.
  void RecordLiveStep();
  // A run that cannot start: the banner (and, without a job, the start page) says why; a job
  // writes its failed result at once.
  void FailRunStart(const std::string& reason);
  // A job whose site did not load, which BeginPlay then leaves alone: writes the job's failed
  // result at once with the loader's reason. False when there is a site or no job.
  bool FailJobWithoutSite();
  // Runs the world's frames without a window until the job has written its result (or, for
  // tests, `maxFrames` frames when not 0). The frames are a fixed time apart, so that the
  // adaptive step count, and with it every recorded frame, is the same on every run of the job.
  // Returns the world's exit code: 0 only when the job is done.
  int RunJobHeadless(uint64_t maxFrames = 0);

  // ----- replay, the newly-flooded view, continuation and comparison of saved runs -----
  // The newly-flooded scan and the display of a replayed frame; after RecordLiveStep.
  void RecordStep();
  void StepReplay(int32_t frames);
  void SeekReplay(float seconds);
  void ToggleNewlyFloodedView();
  // Opens a saved run read-only at its first frame. False with the reason (for "That run can't
  // be replayed: "); a run that fails its checks leaves the current run as it was.
  bool ReplaySavedRun(const std::string& runFolder, std::string& reason);
  void ReplayFromStartPage(const std::string& runFolder);
  // The water-level gauges' modelled series from the recorded frames up to `lastFrame`.
  void RefillTideGaugesFromHistory(int32_t lastFrame);
  // A replayed or continued run's level gauges (with their recorded and observed levels up to
  // `lastFrame`) and rain gauges, as the run had them.
  void RestoreSavedRunGauges(const FQVKRunJsonFields& fields, int32_t lastFrame);
  // Goes on with a saved run from its last recorded frame into the same folder; runs saved
  // without every input start their scenario again and continue when it is launched. False with
  // the reason (for "That run can't be continued: ").
  bool ContinueRun(const std::string& runFolder, std::string& reason);
  // The continuation proper, on inputs already in the site network.
  bool ContinueRunFrom(const std::string& runFolder, std::string& reason);
  void ContinueFromStartPage(const std::string& runFolder);
  // Checks the run, opens its recording and asks for its measurements; the comparison page opens
  // when they arrive. False with the reason (for "That run can't be compared: ").
  bool CompareRun(const std::string& runFolder, std::string& reason);
  void CompareFromStartPage(const std::string& runFolder);

  // ----- later work (minimal bodies until written) -----
  void RefreshRainGauges();
  // Fetches the observed levels that a saved run's level gauges lack, once.
  void FetchObservedTide();
  // A Right Now run's observed levels again, every 900 wall seconds.
  void RefetchTide();
  void OnTideRefetched(const std::shared_ptr<FQVKRightNowFetch>& job);
  void OnRainGaugesRefetched(const std::shared_ptr<FQVKRightNowFetch>& job);

  // ----- map picking, the flood mask and the compartments view -----
  // The ground of the drawn mesh at pixel coordinates (the centre of pixel (c, r) at (c, r)).
  float GroundHeightAt(float pixelX, float pixelY) const;
  // Where a world ray meets the drawn terrain: the world point and the map point (m).
  bool TraceTerrain(const FQVKVector& origin, const FQVKVector& direction, FQVKVector& outWorld,
                    float& outMapX, float& outMapY) const;
  // The hit as latitude and longitude, and the name of the nearest place (empty without places).
  bool PickLatLon(const FQVKVector& origin, const FQVKVector& direction, double& outLat,
                  double& outLon, std::string& outPlace) const;
  // The cursor probe of a frame for a ray through the mouse: the probe point and its ground, the
  // solver asked for its compartments and its answer read. Without a ray the probe is off.
  void ProbeAlongRay(const FQVKVector* origin, const FQVKVector* direction);
  // Paints the flood mask into FloodMaskTexture and lays it on the terrain's rain layer.
  void UpdateFloodMaskTexture();
  // Selects the listed flooded area whose centre is nearest to `worldPoint`.
  void SelectFloodedArea(const FQVKVector& worldPoint);
  void ClearFloodedAreaSelection();
  // Draws the compartments around where the ray meets the map; a second call hides them.
  void ShowCompartments(const FQVKVector& origin, const FQVKVector& direction);
};
