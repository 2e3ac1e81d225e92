// The view's side of the run: the snapshot it reads each frame and the commands it sends back.

#include "Run/QVKSiteActor.h"

#include "Platform/Compute/QVKRenderTarget.h"

#include <algorithm>
#include <cmath>

// Everything the view needs is gathered in one call and returned by value. SimTime is the run's
// own clock, while ViewTime is what Replay makes of it. The HUD part is filled for ViewTime, so
// its readings belong to the moment on screen and not to the solver's latest step.
FQVKRunSnapshot AQVKSiteActor::MakeRunSnapshot() const {
  FQVKRunSnapshot snapshot;
  snapshot.SimTime = SimTime;
  snapshot.ViewTime = Replay.ViewTime(SimTime);
  snapshot.RunSeconds = GetRunSeconds();
  snapshot.LevelsVersion = DepthTexture ? DepthTexture->Version() : 0;
  snapshot.ReplayFrame = Replay.GetFrame();
  snapshot.bSavedRun = Replay.IsSavedRun();
  snapshot.bRunStarted = bRunStarted;
  snapshot.bRunEnded = bRunEnded;
  snapshot.bPaused = bPaused;
  snapshot.bDownloading = bDownloading;
  snapshot.SimSpeed = SimSpeed;
  snapshot.StepsThisFrame = StepGovernor.GetStepsThisFrame();
  snapshot.SmoothedFps = StepGovernor.GetSmoothedFps();
  snapshot.SiteName = GetSiteName();
  snapshot.StatusLabel = StatusLabel;
  snapshot.Banner = Banner;
  // An age instead of a time stamp, so the reader needs no access to the clock behind Now().
  snapshot.BannerAge = Now() - BannerTime;
  snapshot.RestartPrompt = GetRestartPrompt();
  snapshot.bProbe = GetProbeInfo(snapshot.Probe);
  snapshot.CreekGauges.reserve(CreekGauges.size());
  for (const FQVKCreekGauge& gauge : CreekGauges) {
    snapshot.CreekGauges.push_back({gauge.Name, gauge.Flow, gauge.PeakFlow});
  }
  for (const FQVKUserGauge& gauge : UserGauges.Gauges) {
    snapshot.UserGauges.push_back(gauge.Name);
  }
  snapshot.bNewlyFloodedView = Peaks.IsViewOn();
  snapshot.FloodedAreaCount = static_cast<int32_t>(Peaks.GetFloodedAreas().size());
  snapshot.SelectedFloodedArea = Peaks.GetSelectedArea();
  FillHUDSnapshot(snapshot.ViewTime, snapshot.HUD);
  return snapshot;
}

// The single readings are taken at shownTime, but the graph samples further down span the whole
// run whatever time is shown. The method is const and only appends to the lists in hud, so it
// expects a freshly made snapshot; a reused one would collect duplicate entries.
void AQVKSiteActor::FillHUDSnapshot(float shownTime, FQVKHUDSnapshot& hud) const {
  hud.bSiteLoaded = Site != nullptr;
  hud.bPageShown = PageFlow.IsOpen();
  hud.bSimulatorReady = IsSimulatorReady();
  hud.bShowGauges = bShowGauges;
  hud.bShowRadar = bShowRadar;
  hud.bDrapeRain = bDrapeRain;
  hud.bShowPlaceNames = bShowPlaceNames;
  hud.bShowCross = bShowCross;
  hud.bShowContours = bShowContours;
  hud.bMiniRadar = bMiniRadar;
  hud.bMiniFlood = bMiniFlood;
  hud.RadarOpacity = RadarOpacity;
  hud.bHasRainForcing = HasRainForcing();
  hud.bRealDates = bRealDates;
  hud.bRightNowInputs = bRightNowInputs;
  hud.ScenarioOffset = ScenarioOffset;
  hud.RunStartTicks = RunStartTicks;
  hud.PeakScanFrame = Peaks.GetScanFrame();
  hud.LastRecordedTime = GetLastRecordedTime();
  hud.ContourInterval = ViewState.ContourInterval;
  const FQVKVector2D size = GetMapSizeMeters();
  hud.MapWidthMeters = size.X;
  hud.MapHeightMeters = size.Y;
  hud.PixelSizeMeters = Site ? Site->PixelSize : 0.0f;
  hud.bCursorOnMap = GetCursorMapFraction(hud.CursorMapFraction);

  // At least one column is written even when the site reports none, and names and values are
  // pushed together so they share an index.
  const int32_t columns = std::max(GetTideColumnCount(), 1);
  for (int32_t c = 0; c < columns; ++c) {
    hud.TideColumnNames.push_back(GetTideColumnName(c));
    hud.TidesNow.push_back(TideAt(shownTime, c));
  }
  hud.MapRainNow = GetMapRainMmPerHour(shownTime);
  hud.bWind = GetWindAt(shownTime, hud.WindSpeed, hud.WindFromDeg);
  const int32_t inflows = GetInflowCount();
  for (int32_t i = 0; i < inflows; ++i) {
    hud.Inflows.push_back({GetInflowName(i), GetInflowAt(i, shownTime)});
  }
  hud.bCreekGauges = !CreekGauges.empty();
  const float length = GetRunSeconds();
  // 241 samples make 240 equal intervals with both ends of the run included. For a run of 86400 s
  // they lie 360 s apart, and sample 120 falls at 43200 s. The tide curve uses column 0 only,
  // while the inflow curve is the sum of all inflows.
  hud.TideSamples.resize(241);
  hud.RainSamples.resize(241);
  hud.InflowSamples.resize(241);
  for (int32_t i = 0; i <= 240; ++i) {
    const float t = static_cast<float>(i) * length / 240.0f;
    hud.TideSamples[i] = TideAt(t, 0);
    hud.RainSamples[i] = GetMapRainMmPerHour(t);
    float flow = 0.0f;
    for (int32_t k = 0; k < inflows; ++k) {
      flow += GetInflowAt(k, t);
    }
    hud.InflowSamples[i] = flow;
  }

  hud.CreekGauges = CreekGauges;
  hud.LevelGauges = TideGauges;
  for (const FQVKTideGauge& gauge : TideGauges) {
    // A point is pushed even if the conversion fails, with bValid false, so LevelGaugePoints keeps
    // the same indices as LevelGauges.
    FQVKSnapshotWorldPoint point;
    point.bValid = LatLonToWorld(gauge.Lat, gauge.Lon, point.Location);
    hud.LevelGaugePoints.push_back(point);
  }
  hud.RainGauges = RainGauges;
  std::vector<int32_t> points;
  for (const FQVKRainGauge& gauge : RainGauges) {
    points.push_back(gauge.Node);
  }
  // The slot is the whole number of GaugeSlotSeconds passed at the shown time. Negative and
  // non-finite times give -1, and they are tested first because casting NaN or infinity to an
  // integer is undefined.
  const int32_t slot = shownTime >= 0.0f && std::isfinite(shownTime)
                           ? static_cast<int32_t>(std::floor(shownTime / GaugeSlotSeconds))
                           : -1;
  RainTotals.Update(points, RainScale, slot, [this](int32_t point, float seconds) {
    return GetStationRainMmPerHour(point, seconds);
  });
  for (size_t g = 0; g < RainGauges.size(); ++g) {
    const std::span<const float> totals = RainTotals.Totals(g);
    // Only totals up to and including the current slot are handed over: slot 3 gives the first
    // four, or fewer if not so many exist. Slot -1 gives an empty list, which is still added so
    // the entries line up with RainGauges.
    const size_t n = slot >= 0 ? std::min(totals.size(), static_cast<size_t>(slot) + 1) : 0;
    hud.RainModelTotals.emplace_back(totals.begin(), totals.begin() + static_cast<ptrdiff_t>(n));
  }
  hud.UserGauges = UserGauges.Gauges;

  hud.Places = Places;
  hud.ActorLocation = GetRootTransform().Translation;
  hud.FloodedAreas = Peaks.GetFloodedAreas();
  hud.FloodedAreaKm2 = Peaks.GetFloodedAreaKm2();

  // A texture whose version is still 0 is left out, so the image in the snapshot keeps its default
  // value.
  if (RadarTexture && RadarTexture->Version() > 0) {
    hud.RadarImage = RadarTexture->Front();
  }
  if (RainTexture && RainTexture->Version() > 0) {
    hud.RainImage = RainTexture->Front();
  }
  hud.Logo = GetQVKLogoTexture();
  // The size tests keep the aspect ratio from dividing by zero and skip a map without width.
  if (hud.Logo && hud.Logo->GetSizeX() > 0 && size.X > 0.0) {
    const double width = size.X;
    const double depth = width * hud.Logo->GetSizeY() / hud.Logo->GetSizeX();
    // The grid is stored row by row, 5 rows of 33 points. On a map 10000 m wide, a 400 by 100 logo
    // gets a depth of 2500 m, so its rows run from y = 2700 m down to y = 200 m. Points that
    // cannot be placed stay in the list as invalid, which keeps the row length fixed.
    for (int32_t i = 0; i <= 4; ++i) {
      for (int32_t j = 0; j <= 32; ++j) {
        FQVKSnapshotWorldPoint point;
        point.bValid = MapToWorld(static_cast<float>(width * j / 32.0),
                                  static_cast<float>(0.02 * width + depth * (1.0 - i / 4.0)),
                                  0.0f, point.Location);
        hud.LogoGrid.push_back(point);
      }
    }
  }
}

void AQVKSiteActor::CommandPause(bool bPause) {
  SetPaused(bPause);
}

void AQVKSiteActor::CommandScaleSpeed(float factor) {
  ScaleSimSpeed(factor);
}

// The first call arms the prompt and a second one while it is active restarts the run. Once the
// prompt has lapsed, the next call only arms it again. On a saved run ArmRestartPrompt does
// nothing, so repeated calls never get as far as a restart.
void AQVKSiteActor::CommandRestart() {
  if (IsRestartPromptActive()) {
    RestartRun();
  } else {
    ArmRestartPrompt();
  }
}

void AQVKSiteActor::CommandLeaveReplay() {
  LeaveReplay();
}

void AQVKSiteActor::CommandSelectFloodedArea(int32_t area) {
  Peaks.SelectArea(area);
}
