// The newly-flooded view's state: a new run stops its scan, and ending the view forgets what it
// found, once.

#include "Run/QVKPeakTracking.h"

#include <gtest/gtest.h>

namespace {

TEST(PeakTracking, EndingTheViewForgetsItsPeaksOnce) {
  FQVKPeakTracking peaks;
  EXPECT_FALSE(peaks.EndView()) << "no view to end";
  peaks.StartView({1.0f, 2.0f});
  EXPECT_TRUE(peaks.IsViewOn());
  EXPECT_EQ(peaks.GetPeakLevels().size(), 2u);
  EXPECT_TRUE(peaks.EndView());
  EXPECT_FALSE(peaks.IsViewOn());
  EXPECT_TRUE(peaks.GetPeakLevels().empty());
  EXPECT_EQ(peaks.GetScanFrame(), -1);
  EXPECT_EQ(peaks.GetSelectedArea(), -1);
  EXPECT_FALSE(peaks.IsMaskOnTerrain());
  EXPECT_FALSE(peaks.EndView());
}

TEST(PeakTracking, ANewRunTurnsTheViewOff) {
  FQVKPeakTracking peaks;
  peaks.StartView({1.0f});
  peaks.ResetForRun();
  EXPECT_FALSE(peaks.IsViewOn());
  EXPECT_TRUE(peaks.GetPeakLevels().empty());
  EXPECT_EQ(peaks.GetScanFrame(), -1);
  peaks.ClearFloodedAreas();
  EXPECT_TRUE(peaks.GetFloodedAreas().empty());
  EXPECT_EQ(peaks.GetFloodedAreaKm2(), 0.0f);
  EXPECT_EQ(peaks.GetLargeFloodedAreaCount(), 0);
}

} // namespace
