#pragma once
// Which recorded frame is on the screen instead of the live run, and whether the run on the
// screen is a saved one (which records nothing, takes no timed actions and has no live run to
// go back to).

#include <cstdint>

class FQVKReplayState {
public:
  // The recorded frame on screen; -1 = live.
  int32_t GetFrame() const { return Frame; }
  // The simulated time of the frame on screen; the main loop uses it instead of the clock while
  // replaying.
  float GetTime() const { return Time; }
  // The recorded frame last put on screen; -1 none.
  int32_t GetShownFrame() const { return ShownFrame; }
  bool IsSavedRun() const { return bSavedRun; }
  // The time the view shows: the run's clock while live, else the replayed frame's.
  float ViewTime(float simTime) const { return Frame == -1 ? simTime : Time; }

  // A new live run: no frame on screen, not a saved run.
  void StartLive() {
    GoLive();
    bSavedRun = false;
  }
  // Back to the live picture of the same run.
  void GoLive() {
    Frame = -1;
    ShownFrame = -1;
  }
  // Leaves a replayed frame of a live run; a saved run keeps its frame, having no live run.
  // True when it went back to live.
  bool LeaveToLive();
  // The screen no longer shows a recorded frame of its own (the view that drew it ended).
  void ForgetShownFrame() { ShownFrame = -1; }
  // Shows recorded frame `frame` of time `seconds`.
  void ShowFrame(int32_t frame, float seconds);
  // Picks recorded frame `frame` of time `seconds`; the record step puts it on screen.
  void SelectFrame(int32_t frame, float seconds) {
    Frame = frame;
    Time = seconds;
  }
  // The picked frame is on screen (or could not be read, and is not tried again).
  void MarkShown() { ShownFrame = Frame; }
  void SetSavedRun(bool bSaved) { bSavedRun = bSaved; }

private:
  int32_t Frame = -1;
  float Time = 0.0f;
  int32_t ShownFrame = -1;
  bool bSavedRun = false;
};
