// The HUD model built from a run snapshot: what is shown when, and the values it carries.

#include "Run/QVKHUDModel.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// A run half an hour into its two hours. Each test changes just the fields it is about, so the
// rest stay at plausible values.
FQVKRunSnapshot Running() {
  FQVKRunSnapshot s;
  s.SimTime = 1800.0f;
  s.ViewTime = 1800.0f;
  s.RunSeconds = 7200.0f;
  s.bRunStarted = true;
  s.SiteName = "Alviso";
  s.StatusLabel = "Plain";
  s.SmoothedFps = 29.6f;
  s.StepsThisFrame = 40;
  return s;
}

struct FBannerCase {
  const char* Name;
  const char* Banner;
  double Age;
  bool bShown;
};

// The age range includes 0 and excludes 4.0. A negative age or an empty text hides the banner as
// well.
TEST(HUDModel, ABannerShowsForFourSeconds) {
  const FBannerCase cases[] = {
      {"JustSet", "Run finished", 0.0, true},
      {"AlmostGone", "Run finished", 3.99, true},
      {"Gone", "Run finished", 4.0, false},
      {"NeverSet", "Run finished", 100.0, false},
      {"Empty", "", 1.0, false},
      {"FromTheFutureNot", "Run finished", -1.0, false},
  };
  for (const FBannerCase& c : cases) {
    FQVKRunSnapshot s = Running();
    s.Banner = c.Banner;
    s.BannerAge = c.Age;
    const FQVKHUDModel model = BuildHUDModel(s);
    EXPECT_EQ(model.bShowBanner, c.bShown) << c.Name;
    // A hidden banner also has its text emptied, so the model never carries a stale message.
    EXPECT_EQ(model.Banner, c.bShown ? c.Banner : "") << c.Name;
  }
}

struct FTimeCase {
  const char* Name;
  float ViewTime;
  float RunSeconds;
  int32_t ReplayFrame;
  float Progress;
  bool bReplay;
};

TEST(HUDModel, TheTimeLineStandsAtTheViewsTime) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Progress is the view time over the run length, held within 0 and 1: 1800 / 7200 = 0.25, while
  // 9000 / 7200 = 1.25 becomes 1. A run length of 0 cannot be divided by and counts as finished,
  // and a NaN time counts as the start. A replay frame of -1 means that no recorded frame is being
  // shown.
  const FTimeCase cases[] = {
      {"AQuarterIn", 1800.0f, 7200.0f, -1, 0.25f, false},
      {"ReplayedFrame", 3600.0f, 7200.0f, 6, 0.5f, true},
      {"PastTheEnd", 9000.0f, 7200.0f, -1, 1.0f, false},
      {"BeforeTheStart", -600.0f, 7200.0f, -1, 0.0f, false},
      {"NoLength", 1800.0f, 0.0f, -1, 1.0f, false},
      {"NoTime", nan, 7200.0f, -1, 0.0f, false},
  };
  for (const FTimeCase& c : cases) {
    FQVKRunSnapshot s = Running();
    s.ViewTime = c.ViewTime;
    s.RunSeconds = c.RunSeconds;
    s.ReplayFrame = c.ReplayFrame;
    const FQVKHUDModel model = BuildHUDModel(s);
    EXPECT_FLOAT_EQ(model.Progress, c.Progress) << c.Name;
    EXPECT_EQ(model.bReplay, c.bReplay) << c.Name;
  }
}

TEST(HUDModel, CarriesTheRunsReadouts) {
  FQVKRunSnapshot s = Running();
  s.bProbe = true;
  s.Probe.Depth = 0.3f;
  s.CreekGauges = {{"Coyote Creek", 4.5f, 6.0f}};
  s.UserGauges = {"Gauge 1"};
  s.RestartPrompt = "Restart?";
  const FQVKHUDModel model = BuildHUDModel(s);
  EXPECT_EQ(model.Title, "Alviso - Plain");
  // The smoothed 29.6 is rounded to the nearest whole number; cutting it off would give 29.
  EXPECT_EQ(model.FramesPerSecond, 30);
  EXPECT_EQ(model.Steps, 40);
  // 1800 s / 3600 = 0.5 h.
  EXPECT_FLOAT_EQ(model.SimHours, 0.5f);
  EXPECT_TRUE(model.bShowProbe);
  EXPECT_EQ(model.Probe.Depth, 0.3f);
  ASSERT_EQ(model.CreekGauges.size(), 1u);
  EXPECT_EQ(model.CreekGauges[0].Flow, 4.5f);
  EXPECT_EQ(model.UserGauges, std::vector<std::string>{"Gauge 1"});
  // No separate flag is set for the prompt: giving it a text is enough to show it.
  EXPECT_TRUE(model.bShowPrompt);
}

struct FAreasCase {
  const char* Name;
  bool bView;
  int32_t Count;
  int32_t Selected;
  int32_t ShownCount;
  int32_t ShownSelected;
};

TEST(HUDModel, FloodedAreasOnlyWithTheNewlyFloodedView) {
  // Both rows carry three areas with the second selected. With the view off the model must report
  // 0 and -1 instead of passing these on, so that nothing is drawn for a hidden list.
  const FAreasCase cases[] = {
      {"ViewOn", true, 3, 1, 3, 1},
      {"ViewOff", false, 3, 1, 0, -1},
  };
  for (const FAreasCase& c : cases) {
    FQVKRunSnapshot s = Running();
    s.bNewlyFloodedView = c.bView;
    s.FloodedAreaCount = c.Count;
    s.SelectedFloodedArea = c.Selected;
    const FQVKHUDModel model = BuildHUDModel(s);
    EXPECT_EQ(model.bShowFloodedAreas, c.bView) << c.Name;
    EXPECT_EQ(model.FloodedAreaCount, c.ShownCount) << c.Name;
    EXPECT_EQ(model.SelectedFloodedArea, c.ShownSelected) << c.Name;
  }
}

} // namespace
