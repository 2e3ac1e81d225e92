// The gauges' markers on the map: what their labels say at the shown slot, the flood colour of a
// creek, and which markers are drawn for the camera.

#include "QVKHUDTestRun.h"

#include "View/QVKGaugeMarkers.h"
#include "View/QVKHUDStyle.h"

#include "Site/QVKUnits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stands for a slot without a reading. The label search steps back over such slots instead of
// printing them.
constexpr float Missing = NoGaugeValue;

// The comparison takes in the limit itself, so 10.0 against 10.0 is red. A flood flow of zero or
// less means there is no limit: without that rule, a flow of 50 would count as a flood at a creek
// whose limit is 0 or -1.
TEST(GaugeMarkers, ACreekIsRedFromItsFloodFlowOn) {
  const struct {
    const char* Name;
    float Flow;
    float FloodFlow;
    bool bRed;
  } cases[] = {
      {"Below", 9.9f, 10.0f, false},
      {"Exactly", 10.0f, 10.0f, true},
      {"Above", 12.0f, 10.0f, true},
      {"NoFloodFlow", 50.0f, 0.0f, false},
      {"UnknownFloodFlow", 50.0f, -1.0f, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsAboveFloodFlow(c.Flow, c.FloodFlow), c.bRed) << c.Name;
  }
}

// A label takes the nearest depth at or before the shown slot. With {0.1, Missing, Missing} and
// slot 2, the search passes slots 2 and 1 and prints 0.10 m. Slot -1 lies before the first
// reading, so the name stands alone.
TEST(GaugeMarkers, UserGaugeLabelsTakeTheNewestDepths) {
  // IsUSUnits() hands out the process's own switch by reference, so the old value is kept here and
  // put back after the loop. Otherwise later tests in the same process would read metric labels.
  const bool bUnitsBefore = IsUSUnits();
  IsUSUnits() = false;
  const struct {
    const char* Name;
    bool bMoved;
    std::vector<float> Snapped;
    std::vector<float> Here;
    int32_t Slot;
    const char* Label;
  } cases[] = {
      {"NoDepthYet", false, {Missing, Missing}, {}, 1, "G1"},
      {"NewestAtTheSlot", false, {0.1f, 0.25f, 0.5f}, {}, 1, "G1  0.25 m"},
      {"SkipsMissingSlots", false, {0.1f, Missing, Missing}, {}, 2, "G1  0.10 m"},
      {"BeforeTheRun", false, {0.1f}, {}, -1, "G1"},
      {"MovedWithBoth", true, {0.3f}, {0.05f}, 0, "G1  0.30 m (here 0.05 m)"},
      {"MovedWithoutHereYet", true, {0.3f}, {Missing}, 0, "G1  0.30 m"},
      {"HereOnlyCountsWhenMoved", false, {0.3f}, {0.05f}, 0, "G1  0.30 m"},
  };
  for (const auto& c : cases) {
    FQVKUserGauge gauge;
    gauge.Name = "G1";
    gauge.bMoved = c.bMoved;
    gauge.Depth = c.Snapped;
    gauge.GroundDepth = c.Here;
    EXPECT_EQ(UserGaugeMarkerLabel(gauge, c.Slot), c.Label) << c.Name;
  }
  IsUSUnits() = bUnitsBefore;
}

// A negative total marks a slot without a measurement, and the search goes back from the shown
// slot as it does for depths. Slot 50 in a series of two starts from the last entry and gives 7
// mm. The units come in as an argument, so the process's switch stays untouched; 25.4 mm reads
// 1.00 in.
TEST(GaugeMarkers, RainLabelsGiveTheLastMeasuredTotal) {
  const struct {
    const char* Name;
    std::vector<float> Totals;
    int32_t Slot;
    bool bUS;
    const char* Label;
  } cases[] = {
      {"Millimetres", {0.0f, 12.4f, 20.0f}, 1, false, "R  12 mm"},
      {"Inches", {0.0f, 25.4f}, 1, true, "R  1.00 in"},
      {"MissingSlotsTakeTheLastBefore", {3.0f, -1.0f, -1.0f}, 2, false, "R  3 mm"},
      {"NothingMeasured", {-1.0f, -1.0f}, 1, false, "R"},
      {"BeforeTheRun", {5.0f}, -1, false, "R"},
      {"SlotBeyondTheSeries", {0.0f, 7.0f}, 50, false, "R  7 mm"},
  };
  for (const auto& c : cases) {
    FQVKRainGauge gauge;
    gauge.Name = "R";
    gauge.Total = c.Totals;
    EXPECT_EQ(RainGaugeMarkerLabel(gauge, c.Slot, c.bUS), c.Label) << c.Name;
  }
}

// Straight down from 1 km; a world point's screen position is its x and y.
FQVKHUDInput CameraOver() {
  FQVKHUDInput input;
  input.bHasCamera = true;
  input.CameraLocation = {0.0, 0.0, 100000.0};
  input.CameraDirection = {0.0, 0.0, -1.0};
  // The projection drops Z and reports success for points behind the camera too, so such a marker
  // can be rejected only by comparing its place with the camera's location and direction.
  input.Project = [](const FQVKVector& world, qvk::FCanvasPoint& screen) {
    screen = {static_cast<float>(world.X), static_cast<float>(world.Y)};
    return true;
  };
  return input;
}

// The labels drawn 10 px right of and 8 px above a marker at (x, y) on a 1080-line screen.
int LabelsAt(const qvk::FRecordingCanvas& canvas, float x, float y) {
  int count = 0;
  for (const qvk::FCanvasRecord* r : canvas.OfKind(qvk::ECanvasOp::Text)) {
    // Exact equality is enough here because the callers work with small coordinates that a float
    // holds exactly.
    count += r->X == x && r->Y == y ? 1 : 0;
  }
  return count;
}

// One gauge is placed per case. The second lies at twice the camera's height of 100000 while the
// camera looks down, and so is behind it, although its x and y fall on the canvas.
TEST(GaugeMarkers, OnlyGaugesInViewAreMarked) {
  const struct {
    const char* Name;
    FQVKVector Location;
    int Labels;
  } cases[] = {
      {"InView", {400.0, 300.0, 0.0}, 1},
      {"BehindTheCamera", {400.0, 300.0, 200000.0}, 0},
      {"LeftOfTheCanvas", {-5.0, 300.0, 0.0}, 0},
      {"BelowTheCanvas", {400.0, 1100.0, 0.0}, 0},
  };
  for (const auto& c : cases) {
    FQVKRunSnapshot run = QVKReadyRun();
    run.HUD.bShowGauges = true;
    FQVKCreekGauge creek;
    creek.Name = "Coyote Creek";
    creek.Location = c.Location;
    run.HUD.CreekGauges = {creek};
    AQVKHUD hud;
    const auto canvas = QVKDrawFrame(hud, run, QVKScreens[0], CameraOver());
    const float x = static_cast<float>(c.Location.X);
    const float y = static_cast<float>(c.Location.Y);
    // The label of the gauge at (400, 300) is looked for at (410, 292).
    EXPECT_EQ(LabelsAt(*canvas, x + 10.0f, y - 8.0f), c.Labels) << c.Name;
  }
}

// The limit is tested on both sides: 40 gauges keep their labels, and one more removes all of
// them, not just the last.
TEST(GaugeMarkers, RainLabelsGoWhenMoreThanFortyGaugesAreInView) {
  for (const int gauges : {40, 41}) {
    FQVKRunSnapshot run = QVKReadyRun();
    run.HUD.bShowGauges = true;
    for (int i = 0; i < gauges; ++i) {
      FQVKRainGauge gauge;
      gauge.Name = "R" + std::to_string(i);
      gauge.bOnMap = true;
      // A spacing of 20 px keeps even the 41st gauge, at x = 900, on the canvas, so that all of
      // them count as in view.
      gauge.Location = {100.0 + 20.0 * i, 500.0, 0.0};
      run.HUD.RainGauges.push_back(gauge);
    }
    AQVKHUD hud;
    const auto canvas = QVKDrawFrame(hud, run, QVKScreens[0], CameraOver());
    int labels = 0;
    int circles = 0;
    for (int i = 0; i < gauges; ++i) {
      const float x = 100.0f + 20.0f * static_cast<float>(i);
      labels += LabelsAt(*canvas, x + 8.0f, 492.0f);
      for (const qvk::FCanvasRecord* r : canvas->OfKind(qvk::ECanvasOp::Line)) {
        // A circle is known by a line that starts at its rightmost point, 4.5 px from the centre.
        // The test for an empty list has to come before Points[0] is read.
        circles += !r->Points.empty() && r->Points[0].X == x + 4.5f && r->Points[0].Y == 500.0f;
      }
    }
    EXPECT_EQ(labels, gauges == 40 ? 40 : 0) << gauges;
    EXPECT_EQ(circles, gauges) << "every circle stays";
  }
}

} // namespace
