// The replay state: the view time while live and while replaying, and which runs go back to
// live.

#include "Run/QVKReplayState.h"

#include <gtest/gtest.h>

namespace {

struct FLeaveCase {
  const char* Name;
  bool bSavedRun;
  int32_t Frame;
  bool bLeft;
  int32_t FrameAfter;
  int32_t ShownAfter;
};

// LeaveToLive returns true when it changed something: frame 4 of a live run becomes -1, the value
// for live, while a saved run keeps frame 4 and the call returns false.
TEST(ReplayState, OnlyAReplayedFrameOfALiveRunGoesBackToLive) {
  const FLeaveCase cases[] = {
      {"ReplayedFrameOfALiveRun", false, 4, true, -1, -1},
      {"AlreadyLive", false, -1, false, -1, -1},
      {"SavedRunKeepsItsFrame", true, 4, false, 4, 4},
  };
  for (const FLeaveCase& c : cases) {
    FQVKReplayState replay;
    replay.SetSavedRun(c.bSavedRun);
    replay.ShowFrame(c.Frame, 2400.0f);
    EXPECT_EQ(replay.LeaveToLive(), c.bLeft) << c.Name;
    EXPECT_EQ(replay.GetFrame(), c.FrameAfter) << c.Name;
    EXPECT_EQ(replay.GetShownFrame(), c.ShownAfter) << c.Name;
  }
}

TEST(ReplayState, TheViewShowsTheClockWhileLiveAndTheFramesTimeWhileReplaying) {
  FQVKReplayState replay;
  EXPECT_EQ(replay.ViewTime(500.0f), 500.0f);
  replay.ShowFrame(2, 1200.0f);
  // ViewTime ignores the clock passed in while a frame is shown: 1200 comes from ShowFrame, not
  // from the 500 given here.
  EXPECT_EQ(replay.ViewTime(500.0f), 1200.0f);
  replay.GoLive();
  EXPECT_EQ(replay.ViewTime(500.0f), 500.0f);
}

TEST(ReplayState, ANewLiveRunIsNoSavedRun) {
  FQVKReplayState replay;
  replay.SetSavedRun(true);
  replay.ShowFrame(3, 1800.0f);
  // StartLive has to clear the saved-run mark along with the frame; with the mark left set,
  // LeaveToLive would refuse to leave a replayed frame of the new run.
  replay.StartLive();
  EXPECT_FALSE(replay.IsSavedRun());
  EXPECT_EQ(replay.GetFrame(), -1);
  EXPECT_EQ(replay.GetShownFrame(), -1);
}

} // namespace
