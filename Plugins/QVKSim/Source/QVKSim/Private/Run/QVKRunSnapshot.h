#pragma once
// What the view reads of the run each frame: a plain copy, so that the view, the HUD and their
// tests never reach into the actor, and the commands it may send back. The actor builds the
// snapshot after its frame and carries out the commands.

#include "Run/QVKPeakTracking.h"
#include "Run/QVKProbe.h"

#include "Site/QVKGauges.h"
#include "Site/QVKLogo.h"
#include "Site/QVKSiteExtras.h"
#include "Site/QVKStormProfiles.h"

#include "Platform/Compute/QVKRenderTarget.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A creek gauge as the gauge panel shows it.
struct FQVKSnapshotCreekGauge {
  std::string Name;
  float Flow = 0.0f;     // m^3/s
  float PeakFlow = 0.0f; // m^3/s
};

// A creek inflow's flow at the shown time.
struct FQVKSnapshotInflow {
  std::string Name;
  float Flow = 0.0f; // m^3/s
};

// A world point that may be missing (off the map, or no site).
struct FQVKSnapshotWorldPoint {
  bool bValid = false;
  FQVKVector Location;
};

// What the HUD draws besides the run's state above: the display switches, the values at the shown
// time, the graphs' samples, the gauges, places and pictures. Filled by the site actor with the
// rest of the snapshot.
struct FQVKHUDSnapshot {
  bool bSiteLoaded = false;
  bool bPageShown = false;
  bool bSimulatorReady = false;
  std::string DownloadText;
  bool bShowGauges = true;
  bool bShowRadar = true;
  bool bDrapeRain = true;
  bool bShowPlaceNames = true;
  bool bShowCross = true;
  bool bShowContours = false;
  bool bMiniRadar = true;
  bool bMiniFlood = true;
  float RadarOpacity = 0.5f;
  bool bHasRainForcing = false;
  bool bRealDates = false;
  bool bRightNowInputs = false;
  float ScenarioOffset = 0.0f; // s of warm-up before the scenario's hour 0
  int64_t RunStartTicks = 0;   // UTC ticks of simulated time 0
  int32_t PeakScanFrame = -1;
  int32_t PeakScanEnd = 0;
  float PeakFrameTime = 0.0f;
  float LastRecordedTime = -1.0f;
  float ContourInterval = 10.0f; // m
  // The map in metres and the size of one land pixel (the cursor readout's square).
  double MapWidthMeters = 0.0;
  double MapHeightMeters = 0.0;
  float PixelSizeMeters = 0.0f;
  // Where the cursor probe lies on the map, as a share of its width and height (southwards).
  bool bCursorOnMap = false;
  FQVKVector2D CursorMapFraction;
  // Close-up imagery: whether it loads and how many of its window's chunks are ready.
  bool bImageryActive = false;
  int32_t ImageryReadyChunks = 0;
  int32_t ImageryWindowChunks = 0;

  // Values at the shown time: one tide level per tide column (at least one), the map rain, the
  // wind when the forcing has it, and every creek inflow.
  std::vector<std::string> TideColumnNames;
  std::vector<float> TidesNow; // m
  float MapRainNow = 0.0f;     // mm/h
  bool bWind = false;
  float WindSpeed = 0.0f;   // m/s
  float WindFromDeg = 0.0f; // where the wind comes from
  std::vector<FQVKSnapshotInflow> Inflows;
  bool bCreekGauges = false;
  // The graphs: 241 samples at i x RunSeconds / 240 of the first tide column (m), the map rain
  // (mm/h) and the summed creek inflow (m^3/s).
  std::vector<float> TideSamples;
  std::vector<float> RainSamples;
  std::vector<float> InflowSamples;

  // The gauge panel's lists as the actor keeps them, with the world point of each level gauge
  // and the model's rain totals of each rain gauge (mm at the start of slots 0 to the shown one;
  // empty without a model rain point).
  std::vector<FQVKCreekGauge> CreekGauges;
  std::vector<FQVKTideGauge> LevelGauges;
  std::vector<FQVKSnapshotWorldPoint> LevelGaugePoints;
  std::vector<FQVKRainGauge> RainGauges;
  std::vector<std::vector<float>> RainModelTotals;
  std::vector<FQVKUserGauge> UserGauges;

  std::vector<FQVKPlace> Places;
  FQVKVector ActorLocation;
  std::vector<FQVKFloodedArea> FloodedAreas;
  float FloodedAreaKm2 = 0.0f;

  // The mini-map's pictures (null before the first is drawn) and the logo band: the logo and
  // its 5 x 33 grid on the ground north of the map, row by row from the far edge.
  std::shared_ptr<const qvk::FRenderTarget::FImage> RadarImage;
  std::shared_ptr<const qvk::FRenderTarget::FImage> RainImage;
  const FQVKLogoTexture* Logo = nullptr;
  std::vector<FQVKSnapshotWorldPoint> LogoGrid;
};

struct FQVKRunSnapshot {
  // The run's clock and the time the view shows (the replayed frame's while replaying), s.
  float SimTime = 0.0f;
  float ViewTime = 0.0f;
  float RunSeconds = 1.0f; // the run's length, never 0
  // The version of the depth view's image: a new one means new levels to draw.
  uint64_t LevelsVersion = 0;
  int32_t ReplayFrame = -1; // -1 = live
  bool bSavedRun = false;
  bool bRunStarted = false;
  bool bRunEnded = false;
  bool bPaused = false;
  bool bDownloading = false;
  float SimSpeed = 0.0f; // simulated seconds per wall second
  int32_t StepsThisFrame = 0;
  float SmoothedFps = 0.0f;
  std::string SiteName;
  std::string StatusLabel;
  // The banner and how long ago it was set, wall seconds.
  std::string Banner;
  double BannerAge = 0.0;
  std::string RestartPrompt; // empty while no prompt is armed
  // The probe readout; valid only with bProbe.
  bool bProbe = false;
  FQVKProbeInfo Probe;
  std::vector<FQVKSnapshotCreekGauge> CreekGauges;
  std::vector<std::string> UserGauges; // names, in placement order
  bool bNewlyFloodedView = false;
  int32_t FloodedAreaCount = 0;
  int32_t SelectedFloodedArea = -1;
  FQVKHUDSnapshot HUD;
};

// The commands the view sends back to the run.
class IQVKRunCommands {
public:
  virtual ~IQVKRunCommands() = default;
  virtual void CommandPause(bool bPause) = 0;
  // Multiplies the steps per frame (keys + and -).
  virtual void CommandScaleSpeed(float factor) = 0;
  // The first press arms the restart prompt, the second restarts.
  virtual void CommandRestart() = 0;
  virtual void CommandLeaveReplay() = 0;
  // Picks a flooded area of the newly-flooded view; -1 picks none.
  virtual void CommandSelectFloodedArea(int32_t area) = 0;
};
