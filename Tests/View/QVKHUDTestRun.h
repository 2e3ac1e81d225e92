#pragma once
// Small runs for the HUD's tests: a snapshot of a ready run with a day's graphs, gauges of each
// kind, and the two screen sizes the layout is checked at.

#include "View/QVKHUD.h"

#include "Platform/Game/QVKRecordingCanvas.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct FQVKScreenCase {
  const char* Name;
  float Width;
  float Height;
};

// 1080 and 2160 lines: the HUD scale is 1 and 2.
inline const FQVKScreenCase QVKScreens[] = {{"Lines1080", 1920.0f, 1080.0f},
                                            {"Lines2160", 3840.0f, 2160.0f}};

// A run that is ready to draw: one hour into a day-long run, no gauges, no rain.
inline FQVKRunSnapshot QVKReadyRun() {
  FQVKRunSnapshot run;
  run.SimTime = 3600.0f;
  run.ViewTime = 3600.0f;
  run.RunSeconds = 86400.0f;
  run.bRunStarted = true;
  run.SiteName = "Alviso";
  run.SimSpeed = 120.0f;
  run.SmoothedFps = 30.0f;
  run.StepsThisFrame = 40;
  FQVKHUDSnapshot& hud = run.HUD;
  hud.bSiteLoaded = true;
  hud.bSimulatorReady = true;
  hud.bShowRadar = false;
  hud.bShowCross = false;
  hud.bShowPlaceNames = false;
  hud.TideColumnNames = {"tide"};
  hud.TidesNow = {0.4f};
  hud.TideSamples.assign(241, 0.4f);
  hud.RainSamples.assign(241, 0.0f);
  hud.InflowSamples.assign(241, 0.0f);
  hud.MapWidthMeters = 4000.0;
  hud.MapHeightMeters = 2000.0;
  hud.PixelSizeMeters = 20.0f;
  return run;
}

// A radar view `width` x `height` texels, as the solver presents it.
inline std::shared_ptr<const qvk::FRenderTarget::FImage> QVKRadarImage(uint32_t width,
                                                                       uint32_t height) {
  auto image = std::make_shared<qvk::FRenderTarget::FImage>();
  image->Width = width;
  image->Height = height;
  image->Format = qvk::ERenderTargetFormat::RGBA16F;
  image->Version = 1;
  image->Texels.resize(static_cast<size_t>(width) * height * 8);
  return image;
}

inline FQVKUserGauge QVKUserGauge(const std::string& name, float depth) {
  FQVKUserGauge g;
  g.Name = name;
  g.Depth.assign(10, depth);
  return g;
}

inline FQVKCreekGauge QVKCreekGauge(const std::string& name, double lat, double lon, float flow) {
  FQVKCreekGauge g;
  g.Name = name;
  g.Lat = lat;
  g.Lon = lon;
  g.Flow = flow;
  g.PeakFlow = flow;
  g.Recent.assign(7, flow);
  return g;
}

// Draws one frame of `run` on a fresh recording canvas of the screen's size.
inline std::unique_ptr<qvk::FRecordingCanvas> QVKDrawFrame(AQVKHUD& hud, const FQVKRunSnapshot& run,
                                                           const FQVKScreenCase& screen,
                                                           const FQVKHUDInput& input = {}) {
  auto canvas = std::make_unique<qvk::FRecordingCanvas>(screen.Width, screen.Height);
  hud.DrawFrame(canvas.get(), &run, input);
  return canvas;
}
