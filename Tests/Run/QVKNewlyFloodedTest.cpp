// The newly-flooded classification of a compartment from its peak, its first frame and its
// highest level of the first 25 hours, and the scan that gathers them.

#include "Run/QVKNewlyFlooded.h"
#include "Run/QVKPeakTracking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// One compartment with a stage table of three rows.
FQVKSiteNetwork OneCompartment(std::vector<float> levels, std::vector<float> areas) {
  FQVKSiteNetwork site;
  site.NumNodes = 1;
  site.NumLevels = static_cast<int32_t>(levels.size());
  site.NodeLev.assign(levels.begin(), levels.end());
  site.NodeArea.assign(areas.begin(), areas.end());
  // Volumes are zero in every row, just to give the column the same length as the levels and
  // areas.
  site.NodeVol.assign(site.NodeLev.size(), 0.0f);
  return site;
}

// Start is the level in the first frame. Shown is the level the result should carry: the peak
// where the compartment is newly flooded, otherwise its reference.
struct FClassifyCase {
  const char* Name;
  std::vector<float> Levels; // stage table
  std::vector<float> Areas;
  float Start;
  float Early; // NaN: the early maximum is missing
  float Peak;
  bool bFlooded;
  float Shown;
};

// A compartment dry at its reference floods by depth alone: over ground at 0.5 m, a peak of 0.9 is
// enough and 0.54 is not. One already wet must be raised ground, rise far enough and spread. From
// 2.5 to 2.9 m the wetted area grows from 100 to 100 + 0.8 * 900 = 820, which counts, but with 300
// in the last row only to 260, which does not. A rise of 0.25 m fails even though the area grows
// to 5050.
TEST(NewlyFlooded, ClassifiesACompartmentAgainstItsReference) {
  const std::vector<float> low = {0.5f, 1.0f, 4.0f};
  const std::vector<float> lowAreas = {0.0f, 100.0f, 1000.0f};
  // The lowest ground is 2 m here against 0.5 m in the low table, which is what lets a wet
  // compartment count at all.
  const std::vector<float> raised = {2.0f, 2.5f, 3.0f};
  const float none = std::numeric_limits<float>::quiet_NaN();
  const std::vector<FClassifyCase> cases = {
      {"dry at the early maximum, 0.4 m deep at the peak", low, lowAreas, 0.5f, 0.53f, 0.9f, true,
       0.9f},
      {"dry, only 0.04 m deep at the peak", low, lowAreas, 0.5f, 0.5f, 0.54f, false, 0.5f},
      {"wet low ground rising far is bay, not flood", low, lowAreas, 1.0f, 1.0f, 3.0f, false, 1.0f},
      {"the early maximum, not the first frame, is the reference", low, lowAreas, 0.5f, 0.9f, 0.9f,
       false, 0.9f},
      {"without an early maximum the first frame is the reference", low, lowAreas, 0.5f, none, 0.9f,
       true, 0.9f},
      {"ground at 4 m takes its first frame even when the early maximum is higher",
       {4.0f, 4.5f, 6.0f},
       {0.0f, 100.0f, 200.0f},
       4.0f,
       4.6f,
       4.6f,
       true,
       4.6f},
      {"raised wet ground that rose 0.4 m and spread",
       raised,
       {0.0f, 100.0f, 1000.0f},
       2.5f,
       2.5f,
       2.9f,
       true,
       2.9f},
      {"raised wet ground that rose 0.4 m without spreading",
       raised,
       {0.0f, 100.0f, 300.0f},
       2.5f,
       2.5f,
       2.9f,
       false,
       2.5f},
      {"raised wet ground that rose only 0.25 m",
       raised,
       {0.0f, 100.0f, 10000.0f},
       2.5f,
       2.5f,
       2.75f,
       false,
       2.5f},
      {"one frame: the peak is the reference",
       raised,
       {0.0f, 100.0f, 1000.0f},
       2.5f,
       2.5f,
       2.5f,
       false,
       2.5f},
  };
  for (const FClassifyCase& c : cases) {
    const FQVKSiteNetwork site = OneCompartment(c.Levels, c.Areas);
    // A missing early maximum is passed as an empty list, not as NaN; the NaN only marks the case
    // in the table.
    const std::vector<float> early =
        std::isnan(c.Early) ? std::vector<float>{} : std::vector<float>{c.Early};
    const std::vector<float> peak = {c.Peak};
    const std::vector<float> start = {c.Start};
    const FQVKNewlyFlooded found = ClassifyNewlyFlooded(site, peak, start, early);
    // The comparisons are exact, so Shown has to be one of the input levels handed on unchanged.
    EXPECT_EQ(found.Flags, std::vector<uint8_t>{c.bFlooded ? uint8_t{1} : uint8_t{0}}) << c.Name;
    EXPECT_EQ(found.Count, c.bFlooded ? 1 : 0) << c.Name;
    EXPECT_EQ(found.Shown, std::vector<float>{c.Shown}) << c.Name;
  }
}

// With two peaks for one compartment nothing can be matched up. Flags still has one entry per
// compartment, while Shown hands back the peaks at their own length.
TEST(NewlyFlooded, PeaksOfAnotherLengthFloodNothing) {
  const FQVKSiteNetwork site = OneCompartment({0.5f, 1.0f}, {0.0f, 100.0f});
  const std::vector<float> two = {2.0f, 2.0f};
  const std::vector<float> start = {0.5f, 0.5f};
  const FQVKNewlyFlooded found = ClassifyNewlyFlooded(site, two, start, {});
  EXPECT_EQ(found.Count, 0);
  EXPECT_EQ(found.Flags, std::vector<uint8_t>{0});
  EXPECT_EQ(found.Shown, (std::vector<float>{2.0f, 2.0f}));
}

TEST(NewlyFlooded, WettedAreaFollowsTheStageTable) {
  // The level 2 m appears twice, so the area jumps there from 100 to 200. At exactly 2 m the later
  // row counts, and 2.5 m starts from it: 200 + 0.5 * 400 = 400. Below the table the area is zero,
  // above it the last row holds.
  const FQVKSiteNetwork site =
      OneCompartment({1.0f, 2.0f, 2.0f, 3.0f}, {0.0f, 100.0f, 200.0f, 600.0f});
  const struct {
    float Level;
    float Area;
  } cases[] = {{0.5f, 0.0f},   {1.0f, 0.0f},   {1.5f, 50.0f}, {2.0f, 200.0f},
               {2.5f, 400.0f}, {3.0f, 600.0f}, {9.0f, 600.0f}};
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(WettedAreaAt(site, 0, c.Level), c.Area) << "at " << c.Level << " m";
  }
  EXPECT_EQ(WettedAreaAt(site, 1, 2.0f), 0.0f) << "no such compartment";
}

// The 25 hours count from the first frame's time, 1000 s, not from zero. The second frame falls
// exactly on the limit and still counts, giving the maxima 2 and 1 compartment by compartment; the
// third, one second later, raises only the peaks.
TEST(PeakScan, TheEarlyMaximumCoversTheFirst25HoursInclusive) {
  FQVKPeakTracking peaks;
  peaks.BeginScan(4, 100000.0f);
  peaks.AddScanFrame(std::vector<float>{1.0f, 1.0f}, 1000.0f);
  peaks.AddScanFrame(std::vector<float>{2.0f, 0.5f}, 1000.0f + PeakEarlySeconds);
  peaks.AddScanFrame(std::vector<float>{3.0f, 4.0f}, 1001.0f + PeakEarlySeconds);
  EXPECT_EQ(peaks.GetStartLevels(), (std::vector<float>{1.0f, 1.0f}));
  EXPECT_EQ(peaks.GetEarlyLevels(), (std::vector<float>{2.0f, 1.0f}));
  EXPECT_EQ(peaks.GetPeakLevels(), (std::vector<float>{3.0f, 4.0f}));
  // A frame of another size starts the peaks afresh.
  peaks.AddScanFrame(std::vector<float>{5.0f}, 200000.0f);
  EXPECT_EQ(peaks.GetStartLevels(), std::vector<float>{5.0f});
  EXPECT_EQ(peaks.GetPeakLevels(), std::vector<float>{5.0f});
}

} // namespace
