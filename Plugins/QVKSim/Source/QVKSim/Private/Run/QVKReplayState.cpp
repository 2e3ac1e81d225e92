/*
 * Puts a recorded frame on view, or drops it unless the run is saved.
 */
#include "Run/QVKReplayState.h"

bool FQVKReplayState::LeaveToLive() {
  if (bSavedRun || Frame < 0) {
    return false;
  }
  GoLive();
  return true;
}

void FQVKReplayState::ShowFrame(int32_t frame, float seconds) {
  Frame = frame;
  ShownFrame = frame;
  Time = seconds;
}
