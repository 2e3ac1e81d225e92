#pragma once
// What the view reads of the run each frame: a plain copy, so that the view, the HUD and their
// tests never reach into the actor, and the commands it may send back. The actor builds the
// snapshot after its frame and carries out the commands.

#include "Run/QVKProbe.h"

#include <cstdint>
#include <string>
#include <vector>

// A creek gauge as the gauge panel shows it.
struct FQVKSnapshotCreekGauge {
  std::string Name;
  float Flow = 0.0f;     // m^3/s
  float PeakFlow = 0.0f; // m^3/s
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
  // The newly-flooded scan still reads frames; then the compartments it found.
  bool bPeakScanRunning = false;
  int32_t NewlyFloodedCount = 0;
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
  // Keys "," (-1) and "." (+1): the recorded frame before or after the one shown.
  virtual void CommandStepReplay(int32_t frames) { (void)frames; }
  // A click on the time line: the recorded frame of that simulated time.
  virtual void CommandSeekReplay(float seconds) { (void)seconds; }
  // Key F: the newly-flooded view on or off.
  virtual void CommandToggleNewlyFloodedView() {}
};
