// The HUD's frame at HUD scale for 1080 and 2160 lines: where the bottom panel, the time line and
// the mini-map lie, which presses each hit test takes (edges included or not), and that hidden
// parts answer no press from the next frame on.

#include "QVKHUDTestRun.h"

#include <gtest/gtest.h>

namespace {

// Holds the sizes that the expected positions are built from. Tests on it run once for each
// screen, so lengths that grow with the screen are written as multiples of S(), and fixed pixel
// margins are written without it.
class HUDFrame : public ::testing::TestWithParam<FQVKScreenCase> {
protected:
  // One at 1080 lines and two at 2160. The height alone sets the scale; the width does not enter.
  float S() const { return GetParam().Height / 1080.0f; }
  float ClipX() const { return GetParam().Width; }
  float ClipY() const { return GetParam().Height; }
};

// A run with rain and a radar view twice as wide as high: the legend band lifts the panel.
FQVKRunSnapshot RainyRun() {
  FQVKRunSnapshot run = QVKReadyRun();
  run.HUD.bShowRadar = true;
  run.HUD.bHasRainForcing = true;
  // Both pictures are 200 by 100, and the mini-map takes its shape from them: the test of its
  // place expects a width of twice the height.
  run.HUD.RadarImage = QVKRadarImage(200, 100);
  run.HUD.RainImage = QVKRadarImage(200, 100);
  return run;
}

TEST_P(HUDFrame, TheBottomPanelStandsAboveTheRadarLegend) {
  const float s = S();
  struct FCase {
    const char* Name;
    bool bRain;
    float Top; // in s
  };
  // The legend raises the panel by 316 - 254 = 62 s. Its height stays 230 s in both cases, so the
  // panel moves up and does not grow.
  const FCase cases[] = {{"NoRain", false, 254.0f}, {"RainAndLegend", true, 316.0f}};
  for (const FCase& c : cases) {
    AQVKHUD hud;
    const FQVKRunSnapshot run = c.bRain ? RainyRun() : QVKReadyRun();
    const auto canvas = QVKDrawFrame(hud, run, GetParam());
    // These runs have no gauges and no place names, so the panel's box is the first thing on the
    // canvas. Something drawn before it would break this lookup.
    const qvk::FCanvasRecord& panel = canvas->Records().front();
    EXPECT_EQ(panel.Op, qvk::ECanvasOp::FillRect) << c.Name;
    EXPECT_FLOAT_EQ(panel.X, 24.0f * s) << c.Name;
    EXPECT_FLOAT_EQ(panel.Y, ClipY() - c.Top * s) << c.Name;
    // The margin is 24 s on the left and again on the right.
    EXPECT_FLOAT_EQ(panel.W, ClipX() - 48.0f * s) << c.Name;
    EXPECT_FLOAT_EQ(panel.H, 230.0f * s) << c.Name;
    EXPECT_EQ(canvas->FindText("Rain radar (dBZ)") != nullptr, c.bRain) << c.Name;
  }
}

// The area for presses is larger than the graph, so that the very start and end of the run are
// easy to reach. Points beside the graph are clamped to its ends.
TEST_P(HUDFrame, TheTimeLineTakesPressesJustBesideTheGraph) {
  const float s = S();
  AQVKHUD hud;
  QVKDrawFrame(hud, QVKReadyRun(), GetParam());
  const FQVKHUDRect r = hud.TimelineRect;
  const float top = ClipY() - 254.0f * s + 22.0f * s;
  ASSERT_FLOAT_EQ(r.Left, 404.0f * s);
  ASSERT_FLOAT_EQ(r.Top, top);
  // The graph runs from 404 s to 324 s short of the right edge.
  ASSERT_FLOAT_EQ(r.Width, ClipX() - 294.0f * s - 30.0f * s - 404.0f * s);
  ASSERT_FLOAT_EQ(r.Height, 166.0f * s);
  EXPECT_FLOAT_EQ(hud.TimelineLength, 86400.0f);
  const double left = r.Left;
  const double right = r.Left + r.Width;
  const double bottom = r.Top + r.Height;
  const double middleY = r.Top + r.Height / 2.0;
  struct FCase {
    const char* Name;
    FQVKPoint2D Point;
    bool bHit;
    float Seconds;
  };
  // The margins are 4 pixels at the sides, 8 above and 20 below. They are plain pixels without s,
  // so the same numbers hold on both screens. One pixel further out is a miss on each side.
  const FCase cases[] = {
      {"Middle", {left + r.Width / 2.0, middleY}, true, 43200.0f},
      {"FourLeftClampsToStart", {left - 4.0, middleY}, true, 0.0f},
      {"FiveLeft", {left - 5.0, middleY}, false, 0.0f},
      {"FourRightClampsToEnd", {right + 4.0, middleY}, true, 86400.0f},
      {"FiveRight", {right + 5.0, middleY}, false, 0.0f},
      {"EightAbove", {left + 1.0, r.Top - 8.0}, true, 0.0f},
      {"NineAbove", {left + 1.0, r.Top - 9.0}, false, 0.0f},
      {"TwentyBelow", {left + 1.0, bottom + 20.0}, true, 0.0f},
      {"TwentyOneBelow", {left + 1.0, bottom + 21.0}, false, 0.0f},
  };
  for (const FCase& c : cases) {
    // The start value lies outside the run, so a hit that failed to write the time would show in
    // the comparison.
    float seconds = -5.0f;
    EXPECT_EQ(hud.HitTimeline(c.Point, seconds), c.bHit) << c.Name;
    // One pixel into the graph is already some time after the start, so the cases that test the
    // upper and lower margins compare the hit and not the time.
    if (c.bHit && c.Seconds != 0.0f) {
      EXPECT_NEAR(seconds, c.Seconds, 0.5f) << c.Name;
    }
  }
}

TEST_P(HUDFrame, TheMiniMapHoldsItsPictureSliderAndCheckBoxes) {
  const float s = S();
  AQVKHUD hud;
  const FQVKRunSnapshot run = RainyRun();
  const auto canvas = QVKDrawFrame(hud, run, GetParam());
  // Panel top 764 s: the picture is 640 s high and twice as wide.
  const FQVKHUDRect m = hud.MiniMapRect;
  // The space above the panel fixes the height, and the width follows as 2 x 640 s. The left edge
  // is then the right margin of 24 s plus 1280 s away from the screen's right side.
  EXPECT_FLOAT_EQ(m.Height, 640.0f * s);
  EXPECT_FLOAT_EQ(m.Width, 1280.0f * s);
  EXPECT_FLOAT_EQ(m.Left, ClipX() - 1304.0f * s);
  EXPECT_FLOAT_EQ(m.Top, 50.0f * s);
  FQVKPoint2D fraction;
  // Unlike the marker and link boxes, the map counts its edges as inside, so the fractions 0 and 1
  // can both be reached.
  ASSERT_TRUE(hud.HitMiniMap({m.Left, m.Top}, fraction)) << "edges belong to the map";
  EXPECT_DOUBLE_EQ(fraction.X, 0.0);
  ASSERT_TRUE(hud.HitMiniMap({m.Left + m.Width / 4.0, m.Top + m.Height}, fraction));
  EXPECT_DOUBLE_EQ(fraction.X, 0.25);
  EXPECT_DOUBLE_EQ(fraction.Y, 1.0);
  EXPECT_FALSE(hud.HitMiniMap({m.Left - 1.0, m.Top + 1.0}, fraction));

  const FQVKHUDRect r = hud.RadarSliderRect;
  EXPECT_FLOAT_EQ(r.Width, 140.0f * s);
  EXPECT_NE(canvas->FindText("radar 50%"), nullptr);
  struct FSliderCase {
    const char* Name;
    double X;
    double Y;
    bool bHit;
    float Value;
  };
  // The bar takes presses up to 6 pixels outside on all sides, again without s, and clamps the
  // value to 0 and 1. One pixel from the left end gives one part in the bar's width.
  const FSliderCase sliders[] = {
      {"Middle", r.Left + r.Width / 2.0, r.Top + 5.0 * s, true, 0.5f},
      {"SixLeft", r.Left - 6.0, r.Top, true, 0.0f},
      {"SevenLeft", r.Left - 7.0, r.Top, false, 0.0f},
      {"SixRight", r.Left + r.Width + 6.0, r.Top, true, 1.0f},
      {"SixBelow", r.Left + 1.0, r.Top + r.Height + 6.0, true, 1.0f / r.Width},
      {"SevenAbove", r.Left + 1.0, r.Top - 7.0, false, 0.0f},
  };
  for (const FSliderCase& c : sliders) {
    float value = -1.0f;
    EXPECT_EQ(hud.HitRadarSlider({c.X, c.Y}, value), c.bHit) << c.Name;
    if (c.bHit) {
      EXPECT_NEAR(value, c.Value, 1e-4f) << c.Name;
    }
  }

  // The ranges reach 3 s past each check box's label and box; the gap between takes nothing.
  const double y = 30.0 * s;
  struct FToggleCase {
    const char* Name;
    double X;
    double Y;
    int32_t Toggle;
  };
  // The answer is 1 for the radar's check box, 2 for the flooded one and 0 for neither. Both ends
  // of the radar's range belong to it, and the point 5 s past it is halfway across the gap of 10
  // s.
  const FToggleCase toggles[] = {
      {"RadarLabelStart", hud.RadarToggleLeft, y, 1},
      {"RadarBoxEnd", hud.RadarToggleRight, y, 1},
      {"Gap", hud.RadarToggleRight + 5.0 * s, y, 0},
      {"FloodedLabel", hud.FloodToggleLeft + 1.0, y, 2},
      {"BelowTheRow", hud.RadarToggleLeft + 1.0, 48.0 * s + 1.0, 0},
  };
  EXPECT_NEAR(hud.FloodToggleLeft - hud.RadarToggleRight, 10.0 * s, 1e-3);
  for (const FToggleCase& c : toggles) {
    EXPECT_EQ(hud.HitMiniMapToggle({c.X, c.Y}), c.Toggle) << c.Name;
  }
}

// Hit areas are left behind by drawing, so a part that stops being drawn could go on taking
// presses at its old place. Each case draws one frame with everything shown and a second with
// something hidden, then presses where the parts were.
TEST_P(HUDFrame, HiddenPartsTakeNoPressFromTheNextFrameOn) {
  const FQVKRunSnapshot shown = [] {
    FQVKRunSnapshot run = RainyRun();
    run.HUD.UserGauges = {QVKUserGauge("Gauge 1", 0.2f)};
    return run;
  }();
  struct FCase {
    const char* Name;
    bool bHidePanel;
    bool bHideGauges;
    bool bPage;
    bool bNoRun;
    bool bTimeline;
    bool bGauges;
  };
  const FCase cases[] = {
      {"AllShown", false, false, false, false, true, true},
      {"PanelHidden", true, false, false, false, false, false},
      {"GaugesHidden", false, true, false, false, true, false},
      {"PageOnScreen", false, false, true, false, false, false},
      {"NoSiteActor", false, false, false, true, false, false},
  };
  for (const FCase& c : cases) {
    AQVKHUD hud;
    QVKDrawFrame(hud, shown, GetParam());
    // Copied before the second frame, which may clear or replace the HUD's own areas.
    const FQVKHUDRect timeline = hud.TimelineRect;
    const FQVKHUDRect map = hud.MiniMapRect;
    const FQVKPoint2D inPanel{hud.GaugePanelBox.MinX + 5.0, hud.GaugePanelBox.MinY + 5.0};
    // Without a hit here, the later miss would prove nothing.
    ASSERT_TRUE(hud.HitGaugePanel(inPanel)) << c.Name;

    FQVKRunSnapshot next = shown;
    hud.bShowPanel = !c.bHidePanel;
    next.HUD.bShowGauges = !c.bHideGauges;
    next.HUD.bPageShown = c.bPage;
    auto canvas = std::make_unique<qvk::FRecordingCanvas>(GetParam().Width, GetParam().Height);
    // DrawFrame is called directly because a case without a site actor has to pass a null run.
    hud.DrawFrame(canvas.get(), c.bNoRun ? nullptr : &next, {});

    float seconds = 0.0f;
    FQVKPoint2D fraction;
    float value = 0.0f;
    EXPECT_EQ(hud.HitTimeline({timeline.Left + 2.0, timeline.Top + 2.0}, seconds), c.bTimeline)
        << c.Name;
    // The mini-map and its slider come and go with the time line in all of these cases, so they
    // share its flag.
    EXPECT_EQ(hud.HitMiniMap({map.Left + 2.0, map.Top + 2.0}, fraction), c.bTimeline) << c.Name;
    EXPECT_EQ(hud.HitRadarSlider({hud.RadarSliderRect.Left, hud.RadarSliderRect.Top}, value),
              c.bTimeline)
        << c.Name;
    EXPECT_EQ(hud.HitGaugePanel(inPanel), c.bGauges) << c.Name;
    if (!c.bTimeline) {
      // With no area to measure in, both conversions answer -1, which no true time or opacity can
      // be.
      EXPECT_EQ(hud.TimelineSeconds(timeline.Left), -1.0f) << c.Name;
      EXPECT_EQ(hud.RadarSliderValue(map.Left), -1.0f) << c.Name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, HUDFrame, ::testing::ValuesIn(QVKScreens),
                         [](const auto& info) { return std::string(info.param.Name); });

// The areas are set by hand and no frame is drawn, so the hit tests are checked apart from the
// layout.
TEST(HUDHitAreas, BoxesLeaveOutTheirEdgesAndTheFirstMarkerWins) {
  AQVKHUD hud;
  // The two boxes share the square from 20 to 30. A box and its location are tied by their index,
  // and the search takes the first box that holds the point, so (25, 25) belongs to location 1.
  hud.GoToBoxes = {FQVKBox2D::Of(10, 10, 30, 30), FQVKBox2D::Of(20, 20, 40, 40)};
  hud.GoToLocations = {{1, 0, 0}, {2, 0, 0}};
  hud.BackLinkBox = FQVKBox2D::Of(0, 100, 50, 120);
  struct FCase {
    const char* Name;
    FQVKPoint2D Point;
    bool bMarker;
    double Location;
  };
  const FCase cases[] = {
      {"OnTheLeftEdge", {10, 15}, false, 0}, {"JustInside", {10.001, 15}, true, 1},
      {"Overlap", {25, 25}, true, 1},        {"OnlySecond", {35, 35}, true, 2},
      {"OnTheFarEdge", {40, 35}, false, 0},
  };
  for (const FCase& c : cases) {
    FQVKVector location;
    EXPECT_EQ(hud.HitGoToMarker(c.Point, location), c.bMarker) << c.Name;
    if (c.bMarker) {
      EXPECT_EQ(location.X, c.Location) << c.Name;
    }
    FQVKVector unused;
    // No start index has been set for the flooded list yet, so its hit test must ignore the
    // markers even where a point lies in one.
    EXPECT_FALSE(hud.HitFloodedArea(c.Point, unused)) << c.Name << ": no list drawn";
  }
  EXPECT_FALSE(hud.HitBackToView({0, 110}));
  EXPECT_TRUE(hud.HitBackToView({1, 110}));
  // Gauge rows and the flooded list share one list of markers, and this index says where the
  // list's own begin. From 1 on, the same point (25, 25) gives location 2, because the first box
  // is passed over.
  hud.FloodedEntryStart = 1;
  FQVKVector location;
  ASSERT_TRUE(hud.HitFloodedArea({25, 25}, location));
  EXPECT_EQ(location.X, 2) << "only the list's own markers count";
  // The coordinates still hold the point; the valid flag alone turns the link off.
  hud.BackLinkBox.bIsValid = false;
  EXPECT_FALSE(hud.HitBackToView({1, 110}));
}

} // namespace
