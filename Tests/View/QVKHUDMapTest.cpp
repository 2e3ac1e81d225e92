// The HUD's mini-map pictures, the radar legend and the drawings tied to places on the map: place
// labels, the point readout, the contour legend and the flooded-areas list.

#include "QVKHUDTestRun.h"

#include "View/QVKHUDStyle.h"

#include "Site/QVKUnits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

namespace {

bool HasText(const qvk::FRecordingCanvas& canvas, const std::string& text) {
  return canvas.FindText(text) != nullptr;
}

// Sets the process's units switch for one scope and puts the old value back at its end. The legend
// and the readout take their units from that switch, so a value left behind would change the text
// in later tests.
class FUnitsGuard {
public:
  explicit FUnitsGuard(bool bUS) : bBefore(IsUSUnits()) { IsUSUnits() = bUS; }
  ~FUnitsGuard() { IsUSUnits() = bBefore; }

private:
  bool bBefore;
};

// Leaves the opacity to the caller, since it decides whether the second picture is drawn, how
// strongly it shows and how far the slider is filled.
FQVKRunSnapshot RadarRun(float opacity) {
  FQVKRunSnapshot run = QVKReadyRun();
  run.HUD.bShowRadar = true;
  run.HUD.bHasRainForcing = true;
  run.HUD.RadarOpacity = opacity;
  run.HUD.RadarImage = QVKRadarImage(200, 100);
  run.HUD.RainImage = QVKRadarImage(200, 100);
  return run;
}

// The rates fit the Marshall-Palmer relation Z = 200 R^1.6 at 5 to 60 dBZ in steps of 5. At 30
// dBZ, Z is 1000 and R is 5 to the power 0.625, or 2.7 mm/h. The inch row is the same rate divided
// by 25.4, so 205 mm/h becomes 8.1 in/h.
TEST(HUDMiniMap, TheLegendNamesTheRainRateOfEachReflectivity) {
  struct FCase {
    const char* Name;
    bool bUS;
    std::vector<std::string> Rates;
  };
  const FCase cases[] = {
      {"Millimetres",
       false,
       {"0.075", "0.15", "0.32", "0.65", "1.3", "2.7", "5.6", "12", "24", "49", "100", "205"}},
      {"Inches",
       true,
       {"0.003", "0.006", "0.012", "0.026", "0.052", "0.11", "0.22", "0.45", "0.93", "1.9", "3.9",
        "8.1"}},
  };
  for (const FCase& c : cases) {
    FUnitsGuard units(c.bUS);
    AQVKHUD hud;
    const auto canvas = QVKDrawFrame(hud, RadarRun(0.5f), QVKScreens[0]);
    std::vector<std::string> rates;
    for (const qvk::FCanvasRecord* r : canvas->OfKind(qvk::ECanvasOp::Text)) {
      // The legend's rates are told from other text by colour and size together: the rain colour
      // at 0.85 of the 12 px base font. A change to either in the HUD would leave this list empty.
      if (r->Colour == QVKHud::Rain && r->Font.PixelSize == 12.0f * 0.85f) {
        rates.push_back(r->Text);
      }
    }
    // Comparing whole lists checks the order and the number of rates as well as their text.
    EXPECT_EQ(rates, c.Rates) << c.Name;
    EXPECT_TRUE(HasText(*canvas, c.bUS ? "rain, in/h" : "rain, mm/h")) << c.Name;
    EXPECT_TRUE(HasText(*canvas, "extreme / hail")) << c.Name;
  }
}

// The lower picture is drawn opaque in all cases. The upper one needs its box ticked and an
// opacity above zero; otherwise it is left out and not drawn invisibly. The slider's label and
// fill follow the opacity even when the upper picture is off, and 12.5% rounds up to 13%.
TEST(HUDMiniMap, TheRainPictureLiesOverTheRadarAtItsOpacity) {
  struct FCase {
    const char* Name;
    float Opacity;
    bool bMiniRadar;
    int Pictures;
    const char* Label;
  };
  const FCase cases[] = {
      {"Half", 0.5f, true, 2, "radar 50%"},
      {"NoneAtZero", 0.0f, true, 1, "radar 0%"},
      {"RadarUnticked", 0.8f, false, 1, "radar 80%"},
      {"HalvesGoUp", 0.125f, true, 2, "radar 13%"},
  };
  for (const FCase& c : cases) {
    FQVKRunSnapshot run = RadarRun(c.Opacity);
    run.HUD.bMiniRadar = c.bMiniRadar;
    AQVKHUD hud;
    const auto canvas = QVKDrawFrame(hud, run, QVKScreens[0]);
    const auto pictures = canvas->OfKind(qvk::ECanvasOp::Image);
    // An ASSERT, because the indexing below needs the pictures to be there.
    ASSERT_EQ(static_cast<int>(pictures.size()), c.Pictures) << c.Name;
    EXPECT_EQ(pictures[0]->ImageId, QVKHud::RadarImageId) << c.Name;
    EXPECT_EQ(pictures[0]->Blend, qvk::ECanvasBlend::Opaque) << c.Name;
    if (c.Pictures == 2) {
      EXPECT_EQ(pictures[1]->ImageId, QVKHud::RainImageId) << c.Name;
      // The opacity travels in the alpha of the draw colour.
      EXPECT_FLOAT_EQ(pictures[1]->Colour.A, c.Opacity) << c.Name;
    }
    EXPECT_TRUE(HasText(*canvas, c.Label)) << c.Name;
    // The filled part of the bar.
    const FQVKHUDRect bar = hud.RadarSliderRect;
    bool bFilled = false;
    for (const qvk::FCanvasRecord* r : canvas->OfKind(qvk::ECanvasOp::FillRect)) {
      // The fill starts at the same corner as the bar, so its green of 0.8 tells the two apart. At
      // zero opacity a fill of zero width is still expected in the record.
      if (r->X == bar.Left && r->Y == bar.Top && r->Colour.G == 0.8f) {
        EXPECT_FLOAT_EQ(r->W, bar.Width * c.Opacity) << c.Name;
        bFilled = true;
      }
    }
    EXPECT_TRUE(bFilled) << c.Name;
  }
}

TEST(HUDMiniMap, TheCrossMarksTheCursorOnTheMap) {
  FQVKRunSnapshot run = RadarRun(0.5f);
  run.HUD.bCursorOnMap = true;
  run.HUD.CursorMapFraction = {0.25, 0.5};
  // Without rain in the run, the map says so in words while the cursor's cross is still drawn.
  run.HUD.bHasRainForcing = false;
  AQVKHUD hud;
  const auto canvas = QVKDrawFrame(hud, run, QVKScreens[0]);
  const FQVKHUDRect m = hud.MiniMapRect;
  int crossing = 0;
  for (const qvk::FCanvasRecord* r : canvas->OfKind(qvk::ECanvasOp::Line)) {
    const float midX = (r->Points[0].X + r->Points[1].X) / 2.0f;
    const float midY = (r->Points[0].Y + r->Points[1].Y) / 2.0f;
    // An arm of the cross is known by its middle lying exactly on the cursor, a quarter across the
    // map and halfway down. Two crosses of two arms make four lines.
    if (midX == m.Left + 0.25f * m.Width && midY == m.Top + 0.5f * m.Height) {
      ++crossing;
    }
  }
  EXPECT_EQ(crossing, 4) << "a black cross under a red one";
  EXPECT_TRUE(HasText(*canvas, "no rain in this scenario"));
}

// Places straight below a camera looking down; one world centimetre is one pixel.
FQVKHUDInput CameraAbove(double heightKm) {
  FQVKHUDInput input;
  input.bHasCamera = true;
  // A kilometre is 100000 world centimetres.
  input.CameraLocation = {0.0, 0.0, heightKm * 100000.0};
  input.CameraDirection = {0.0, 0.0, -1.0};
  // Height has no effect on the screen position, so a test can raise the camera without moving a
  // label.
  input.Project = [](const FQVKVector& world, qvk::FCanvasPoint& screen) {
    screen = {static_cast<float>(world.X), static_cast<float>(world.Y)};
    return true;
  };
  return input;
}

FQVKPlace Place(const std::string& name, int32_t placeClass, double x, double y) {
  FQVKPlace place;
  place.Name = name;
  place.Class = placeClass;
  // Places lie at height zero, which makes the camera's height its distance to the ground.
  place.Location = {x, y, 0.0};
  return place;
}

// A class shows up to and including its height: a town at 160 km but not at 160.5, a neighbourhood
// at 14 but not at 14.01. Classes outside the known ones show at no height, and the largest and
// smallest integers are there because a lookup by such a number would read far outside a table.
TEST(HUDLabels, PlaceClassesShowFromTheirHeightsAndNoOtherClassShows) {
  struct FCase {
    const char* Name;
    int32_t Class;
    double HeightKm;
    bool bShown;
  };
  const FCase cases[] = {
      {"CityFromAnyHeight", 0, 5000.0, true},
      {"TownAt160", 1, 160.0, true},
      {"TownAbove160", 1, 160.5, false},
      {"NeighbourhoodAt14", 4, 14.0, true},
      {"NeighbourhoodAt14.01", 4, 14.01, false},
      {"ClassFive", 5, 1.0, false},
      {"Negative", -1, 1.0, false},
      {"Largest", INT_MAX, 1.0, false},
      {"Smallest", INT_MIN, 1.0, false},
  };
  for (const FCase& c : cases) {
    FQVKRunSnapshot run = QVKReadyRun();
    run.HUD.bShowPlaceNames = true;
    run.HUD.Places = {Place("Milpitas", c.Class, 500.0, 400.0)};
    AQVKHUD hud;
    const auto canvas = QVKDrawFrame(hud, run, QVKScreens[0], CameraAbove(c.HeightKm));
    EXPECT_EQ(HasText(*canvas, "Milpitas"), c.bShown) << c.Name;
  }
}

TEST(HUDLabels, CrowdedPlacesGiveWayToTheEarlierOne) {
  // Class 2 at 1080 lines: 11.4 px a character, label boxes 4 px wider on each side.
  struct FCase {
    const char* Name;
    double SecondX;
    bool bSecondShown;
  };
  // The font is 11.4 px and a character is half as wide as the font is high, so four characters
  // take 22.8 px.
  const float w = 4 * 0.5f * 12.0f * 0.95f; // "Alvi" and "Agne"
  // With 4 px added at each side, two boxes touch when the places are 22.8 + 8 = 30.8 px apart.
  // Touching counts as crowded, and one pixel more sets the second label free.
  const FCase cases[] = {
      {"Apart", 500.0 + w + 8.0 + 1.0, true},
      {"Touching", 500.0 + w + 8.0, false},
      {"Overlapping", 510.0, false},
  };
  for (const FCase& c : cases) {
    FQVKRunSnapshot run = QVKReadyRun();
    run.HUD.bShowPlaceNames = true;
    // The order in the list is the order of preference: the first place keeps its label and the
    // second gives way.
    run.HUD.Places = {Place("Alvi", 2, 500.0, 400.0), Place("Agne", 2, c.SecondX, 400.0)};
    AQVKHUD hud;
    const auto canvas = QVKDrawFrame(hud, run, QVKScreens[0], CameraAbove(1.0));
    EXPECT_TRUE(HasText(*canvas, "Alvi")) << c.Name;
    EXPECT_EQ(HasText(*canvas, "Agne"), c.bSecondShown) << c.Name;
  }
}

// Map labels are drawn before the panels, so a place under the gauge panel or the bottom panel
// shows dimmed through their translucent boxes and never over them.
TEST(HUDLabels, APlaceUnderThePanelsIsCoveredByTheirBoxes) {
  FQVKRunSnapshot run = QVKReadyRun();
  run.HUD.CreekGauges = {QVKCreekGauge("Coyote Creek", 37.3, -121.9, 0.5f)};
  AQVKHUD hud;
  // This frame is drawn to learn where the gauge panel lies, as its size depends on its contents.
  QVKDrawFrame(hud, run, QVKScreens[0]);
  ASSERT_TRUE(hud.GaugePanelBox.bIsValid);
  const FQVKBox2D& gauges = hud.GaugePanelBox;
  struct FCase {
    const char* Name;
    double X;
    double Y;
    bool bCovered;
  };
  const FCase cases[] = {
      {"UnderTheGaugePanel", (gauges.MinX + gauges.MaxX) / 2.0, (gauges.MinY + gauges.MaxY) / 2.0,
       true},
      {"UnderTheBottomPanel", 960.0, 980.0, true},
      {"OnTheOpenMap", 960.0, 300.0, false},
  };
  for (const FCase& c : cases) {
    run.HUD.bShowPlaceNames = true;
    run.HUD.Places = {Place("Milpitas", 2, c.X, c.Y)};
    const auto canvas = QVKDrawFrame(hud, run, QVKScreens[0], CameraAbove(1.0));
    const std::vector<qvk::FCanvasRecord>& log = canvas->Records();
    // The record keeps the order of drawing, so the position of the label in it tells what was
    // painted before and after.
    const auto label = std::find_if(log.begin(), log.end(), [](const qvk::FCanvasRecord& r) {
      return r.Op == qvk::ECanvasOp::Text && r.Text == "Milpitas";
    });
    ASSERT_NE(label, log.end()) << c.Name << ": a place under a panel is still labelled";
    // The search starts at the label. A box drawn earlier would lie beneath the text and would not
    // cover it.
    const bool bCovered = std::any_of(label, log.end(), [&](const qvk::FCanvasRecord& r) {
      return r.Op == qvk::ECanvasOp::FillRect && r.Colour == QVKHud::Box && r.X < c.X &&
             c.X < r.X + r.W && r.Y < c.Y && c.Y < r.Y + r.H;
    });
    EXPECT_EQ(bCovered, c.bCovered) << c.Name;
  }
}

// The readout of a probe at a resting mouse.
std::unique_ptr<qvk::FRecordingCanvas> Readout(AQVKHUD& hud, const FQVKRunSnapshot& run,
                                               FQVKPoint2D mouse) {
  // The readout appears once the mouse has rested for 0.4 s, so two frames with the same mouse are
  // needed: the first starts the wait and the second, half a second later, ends it. The HUD must
  // be the same for both, since it remembers when the rest began.
  FQVKHUDInput input;
  input.bHasMouse = true;
  input.Mouse = mouse;
  input.PlatformSeconds = 10.0;
  QVKDrawFrame(hud, run, QVKScreens[0], input);
  input.PlatformSeconds = 10.5;
  return QVKDrawFrame(hud, run, QVKScreens[0], input);
}

FQVKRunSnapshot ProbeRun(float ground, bool bWater, float depth, float share, float level,
                         float pixel) {
  FQVKRunSnapshot run = QVKReadyRun();
  run.HUD.bShowCross = true;
  run.HUD.PixelSizeMeters = pixel;
  run.bProbe = true;
  run.Probe.Ground = ground;
  run.Probe.Lat = 37.5;
  run.Probe.Lon = -122.1;
  // Without an answer from the water, the depth, share and level are left out of the readout, so
  // the dry cases pass zeros for them.
  run.Probe.bAnswered = bWater;
  run.Probe.Depth = depth;
  run.Probe.FloodedShare = share;
  run.Probe.Level = level;
  return run;
}

// The water line is put together from what is known. A level of 0.1 m is 0.99 m lower against mean
// sea level and reads -0.89 m MSL; the case with a level of 3.4 m over ground at 3.0 m has no such
// figure. The share is printed in percent and the square in the run's own pixel size, with a
// decimal when it has one, as in 2.5 m. A western longitude loses its sign and gains a W.
TEST(HUDLabels, TheReadoutNamesGroundWaterAndTheLandsOwnPixel) {
  FUnitsGuard units(false);
  struct FCase {
    const char* Name;
    FQVKRunSnapshot Run;
    std::vector<std::string> Lines;
  };
  const FCase cases[] = {
      {"DryGround",
       ProbeRun(2.3f, false, 0.0f, 0.0f, 0.0f, 20.0f),
       {"Ground: 2.3 m", "37.50000\xC2\xB0 N, 122.10000\xC2\xB0 W"}},
      {"PartlyWetBelowMSL",
       ProbeRun(-0.5f, true, 0.4f, 0.6f, 0.1f, 20.0f),
       {"Ground: -0.5 m", "Water: 0.40 m, -0.89 m MSL, over 60% of this 20 m square",
        "37.50000\xC2\xB0 N, 122.10000\xC2\xB0 W"}},
      {"TwoMetreLand",
       ProbeRun(-0.5f, true, 0.4f, 0.6f, 0.1f, 2.0f),
       {"Ground: -0.5 m", "Water: 0.40 m, -0.89 m MSL, over 60% of this 2 m square",
        "37.50000\xC2\xB0 N, 122.10000\xC2\xB0 W"}},
      {"HalfMetreLand",
       ProbeRun(3.0f, true, 0.4f, 0.5f, 3.4f, 2.5f),
       {"Ground: 3.0 m", "Water: 0.40 m, over 50% of this 2.5 m square",
        "37.50000\xC2\xB0 N, 122.10000\xC2\xB0 W"}},
  };
  for (const FCase& c : cases) {
    AQVKHUD hud;
    const auto canvas = Readout(hud, c.Run, {300.0, 300.0});
    std::vector<std::string> lines;
    for (const qvk::FCanvasRecord* r : canvas->OfKind(qvk::ECanvasOp::Text)) {
      // The readout's lines are picked out by their colour. Comparing the whole list means that an
      // extra line fails as surely as a missing one.
      if (r->Colour == qvk::FLinearColor{1.0f, 0.95f, 0.9f, 1.0f}) {
        lines.push_back(r->Text);
      }
    }
    EXPECT_EQ(lines, c.Lines) << c.Name;
  }
}

// The box lies below and to the right of the mouse by default. Near an edge it changes side in
// that direction alone: at x = 1900 it goes left but stays below, and at y = 1075 it goes above
// but stays right.
TEST(HUDLabels, TheReadoutWaitsForRestAndJumpsAwayFromTheEdges) {
  const FQVKRunSnapshot run = ProbeRun(2.3f, false, 0.0f, 0.0f, 0.0f, 20.0f);
  struct FCase {
    const char* Name;
    FQVKPoint2D Mouse;
    bool bRightOfMouse;
    bool bBelowMouse;
  };
  const FCase cases[] = {
      {"Middle", {300.0, 300.0}, true, true},
      {"NearTheRightEdge", {1900.0, 300.0}, false, true},
      {"NearTheBottom", {300.0, 1075.0}, true, false},
  };
  for (const FCase& c : cases) {
    AQVKHUD hud;
    const auto canvas = Readout(hud, run, c.Mouse);
    const qvk::FCanvasRecord* box = nullptr;
    for (const qvk::FCanvasRecord* r : canvas->OfKind(qvk::ECanvasOp::FillRect)) {
      // The readout's box is recognised by its own black at 0.65 alpha.
      if (r->Colour == qvk::FLinearColor{0.0f, 0.0f, 0.0f, 0.65f}) {
        box = r;
      }
    }
    ASSERT_NE(box, nullptr) << c.Name;
    EXPECT_EQ(box->X > c.Mouse.X, c.bRightOfMouse) << c.Name;
    EXPECT_EQ(box->Y > c.Mouse.Y, c.bBelowMouse) << c.Name;
  }
  // Not before 0.4 s of rest, and not while a button is down.
  AQVKHUD hud;
  // One HUD and one mouse position serve the rest of the test, so time and the button are the only
  // things that change. At 10.3 the rest has lasted 0.3 s, which is too short.
  FQVKHUDInput input;
  input.bHasMouse = true;
  input.Mouse = {300.0, 300.0};
  input.PlatformSeconds = 10.0;
  QVKDrawFrame(hud, run, QVKScreens[0], input);
  input.PlatformSeconds = 10.3;
  EXPECT_FALSE(HasText(*QVKDrawFrame(hud, run, QVKScreens[0], input), "Ground: 2.3 m"));
  input.bMouseButtonDown = true;
  // The mouse has now rested for a full second, so the button alone keeps the readout away.
  input.PlatformSeconds = 11.0;
  EXPECT_FALSE(HasText(*QVKDrawFrame(hud, run, QVKScreens[0], input), "Ground: 2.3 m"));
  input.bMouseButtonDown = false;
  // Half a second after the release frame's predecessor is long enough whether or not a press
  // starts the wait again.
  input.PlatformSeconds = 11.5;
  EXPECT_TRUE(HasText(*QVKDrawFrame(hud, run, QVKScreens[0], input), "Ground: 2.3 m"));
}

class HUDLabelScreens : public ::testing::TestWithParam<FQVKScreenCase> {};

// Fifteen areas are given and twelve are listed; the other three are summed up in one line. The
// areas are alike in size and depth, so they stay in the order given. The contour legend is
// checked in the same frame, where every fifth line is bold: 5 x 0.5 = 2.5 m.
TEST_P(HUDLabelScreens, ContourLegendAndFloodedAreasList) {
  const double s = GetParam().Height / 1080.0;
  FQVKRunSnapshot run = QVKReadyRun();
  run.HUD.bShowContours = true;
  run.HUD.ContourInterval = 0.5f;
  run.bNewlyFloodedView = true;
  for (int i = 0; i < 15; ++i) {
    FQVKFloodedArea area;
    area.Label = "Area " + std::to_string(i);
    area.AreaM2 = 250000.0f;
    area.MaxDepth = 1.0f;
    // The x coordinate repeats the index, so the location of a hit tells which entry was pressed.
    area.Centre = {static_cast<double>(i), 0.0, 0.0};
    run.HUD.FloodedAreas.push_back(area);
  }
  AQVKHUD hud;
  const auto canvas = QVKDrawFrame(hud, run, GetParam());
  EXPECT_TRUE(HasText(*canvas, "Contours every 0.5 m, bold every 2.5 m (NAVD88)"));
  EXPECT_TRUE(HasText(*canvas, "12. near Area 11"));
  EXPECT_FALSE(HasText(*canvas, "13. near Area 12"));
  EXPECT_TRUE(HasText(*canvas, "and 3 smaller areas"));
  const FQVKBox2D box = hud.FloodedAreasBox;
  // Fifteen lines of 22 s and 20 s of frame make 350 s.
  EXPECT_NEAR(box.MaxY - box.MinY, (15.0 * 22.0 + 20.0) * s, 1e-3);
  EXPECT_NEAR(box.MaxX - box.MinX, 470.0 * s, 1e-3);
  EXPECT_NEAR(box.MinX, (GetParam().Width - 470.0 * s) / 2.0, 1e-3);
  // A negative start means that no list was drawn, and it would make the index below meaningless.
  ASSERT_GE(hud.FloodedEntryStart, 0);
  FQVKVector location;
  // The list's markers start at FloodedEntryStart, so the third entry is two further on and must
  // lead to x = 2.
  const FQVKBox2D third = hud.GoToBoxes[static_cast<size_t>(hud.FloodedEntryStart) + 2];
  ASSERT_TRUE(hud.HitFloodedArea({third.MinX + 1.0, third.MinY + 1.0}, location));
  EXPECT_EQ(location.X, 2.0);
  EXPECT_TRUE(hud.HitBackToView({hud.BackLinkBox.MinX + 1.0, hud.BackLinkBox.MinY + 1.0}));
  EXPECT_TRUE(hud.HitFloodedAreasBox({box.MinX + 1.0, box.MinY + 1.0}));
}

TEST_P(HUDLabelScreens, TheReadoutBoxSitsBelowRightOfTheMouse) {
  const float s = GetParam().Height / 1080.0f;
  AQVKHUD hud;
  FQVKHUDInput input;
  input.bHasMouse = true;
  input.Mouse = {300.0, 300.0};
  const FQVKRunSnapshot run = ProbeRun(2.3f, false, 0.0f, 0.0f, 0.0f, 20.0f);
  QVKDrawFrame(hud, run, GetParam(), input);
  input.PlatformSeconds = 1.0;
  const auto canvas = QVKDrawFrame(hud, run, GetParam(), input);
  const qvk::FCanvasRecord* ground = canvas->FindText("Ground: 2.3 m");
  ASSERT_NE(ground, nullptr);
  // The mouse position is in pixels and is not scaled, while the offset of the box and its inner
  // margin of 6 s are. At 2160 lines this gives 300 + 36 + 12 = 348.
  EXPECT_FLOAT_EQ(ground->X, 300.0f + 18.0f * s + 6.0f * s);
  EXPECT_FLOAT_EQ(ground->Y, 300.0f + 22.0f * s + 6.0f * s);
  EXPECT_FLOAT_EQ(ground->Font.PixelSize, 12.0f * 1.1f * s);
  const qvk::FCanvasRecord* position = canvas->FindTextStartingWith("37.50000");
  ASSERT_NE(position, nullptr);
  // The ground is dry, so the position is the second line and lies one line height of 18 s lower.
  EXPECT_FLOAT_EQ(position->Y - ground->Y, 18.0f * s);
}

INSTANTIATE_TEST_SUITE_P(Screens, HUDLabelScreens, ::testing::ValuesIn(QVKScreens),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
