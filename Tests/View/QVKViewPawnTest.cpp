// The view pawn with a fake player controller and clock: its camera rules, its keys and its
// mouse, over a site actor with a site made in place.

#include "View/QVKViewPawn.h"

#include "Site/QVKUnits.h"
#include "View/QVKHUD.h"

#include "Run/QVKSiteActorTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <string>

namespace {

constexpr double DegToRad = std::numbers::pi / 180.0;

// The mouse ray points straight down from the pawn, shifted by one metre per pixel, so a pan
// moves the camera as far as the mouse moves.
class FFakeController : public IQVKPawnController {
public:
  bool GetMousePosition(FQVKPoint2D& out) const override {
    out = Mouse;
    return bHasMouse;
  }
  // The origin follows the pawn's current location, so moving the pawn also moves the point under
  // a still mouse. Without a mouse or a pawn there is no ray and both outputs stay untouched.
  bool DeprojectMouse(FQVKVector& origin, FQVKVector& direction) const override {
    if (!bHasMouse || !Pawn) {
      return false;
    }
    origin = {Pawn->Location.X + Mouse.X * 100.0, Pawn->Location.Y + Mouse.Y * 100.0,
              Pawn->Location.Z};
    direction = {0.0, 0.0, -1.0};
    return true;
  }
  bool IsKeyDown(const std::string& key) const override { return Keys.count(key) != 0; }
  AQVKHUD* GetHUD() const override { return Hud; }
  void SetInputModeGameAndUI() override { ++GameInputModeCalls; }

  bool bHasMouse = true;
  FQVKPoint2D Mouse{500.0, 500.0};
  std::set<std::string> Keys;
  AQVKHUD* Hud = nullptr;
  // Borrowed, not owned. The popup tests at the end leave it null, and DeprojectMouse then gives
  // no ray.
  const AQVKViewPawn* Pawn = nullptr;
  int GameInputModeCalls = 0;
};

class ViewPawn : public FQVKSiteActorTest {
protected:
  // The base fixture goes first because the pawn is spawned into its World.
  void SetUp() override {
    FQVKSiteActorTest::SetUp();
    Pawn = World.SpawnActor<AQVKViewPawn>("ViewPawn");
    Controller = std::make_shared<FFakeController>();
    Controller->Hud = &Hud;
    Controller->Pawn = Pawn.get();
    Pawn->Controller = Controller;
    // The closure holds its own copy of the clock handle and reads through it on each call, so
    // time set later in a test is seen.
    Pawn->Now = [clock = Clock] { return *clock; };
    // No terrain hit unless a test gives one: the orbit and flights then only turn or shift.
    Pawn->Hooks.TraceTerrain = [this](const AQVKSiteActor&, const FQVKVector& start,
                                      const FQVKVector& dir, FQVKVector& hit) {
      // The ground is the plane Z = 0 and only a falling ray meets it, which also keeps the
      // division below away from zero. From 10,000 cm up at 45 degrees the hit lies 10,000 cm
      // ahead.
      if (!bGroundHits || !(dir.Z < 0.0)) {
        return false;
      }
      const double t = -start.Z / dir.Z;
      hit = {start.X + dir.X * t, start.Y + dir.Y * t, 0.0};
      return true;
    };
  }
  void TearDown() override {
    Pawn.reset();
    FQVKSiteActorTest::TearDown();
  }
  // A map of width x height metres at 10 m pixels.
  void GiveMap(double widthM, double heightM) {
    // Only the size fields are written: 100,000 m gives PixW 10,000, and no heights are pushed to
    // go with them.
    const auto site = GiveSite();
    site->PixelSize = 10.0f;
    site->PixW = static_cast<int32_t>(widthM / 10.0);
    site->PixH = static_cast<int32_t>(heightM / 10.0);
  }
  // The default yaw of -90 degrees looks north, which is towards smaller Y.
  void LookAt(double pitch, double yaw = -90.0) { Controller->ControlRotation = {pitch, yaw, 0}; }
  // The handler takes no position and asks the controller instead, so the mouse must be in place
  // before the call.
  void Press(const FQVKPoint2D& at) {
    Controller->Mouse = at;
    Pawn->OnLeftMousePressed();
  }
  void ClickLeft(const FQVKPoint2D& at) {
    Press(at);
    Pawn->OnLeftMouseReleased();
  }
  void AddUserGauge(const std::string& name) {
    FQVKUserGauge gauge;
    gauge.Name = name;
    Actor->UserGauges.Gauges.push_back(gauge);
  }
  // One user-gauge row of the panel: its name box and its delete box.
  void ShowUserRow(int32_t row, double top) {
    // The three lists run in parallel and must grow together. With top = 100 the point (50, 110)
    // is on the name and (120, 110) on the delete box.
    Hud.UserGaugeNameBoxes.push_back(FQVKBox2D::Of(10, top, 100, top + 20));
    Hud.UserGaugeDeleteBoxes.push_back(FQVKBox2D::Of(110, top, 130, top + 20));
    Hud.UserGaugeRowIndices.push_back(row);
  }

  AQVKHUD Hud;
  std::shared_ptr<AQVKViewPawn> Pawn;
  std::shared_ptr<FFakeController> Controller;
  bool bGroundHits = false;
};

TEST_F(ViewPawn, FirstPlacementStandsOverTheMapsMiddleLookingNorth) {
  GiveMap(100000.0, 40000.0); // 100 km by 40 km: L = 10,000,000 cm
  // A tick of zero length is enough: placement depends on a site being there, not on time passing.
  Pawn->Tick(0.f);
  ASSERT_TRUE(Pawn->bPlaced);
  const double l = 1.0e7;
  EXPECT_NEAR(Pawn->Location.X, 5.0e6, 1.0);
  // Y grows southwards. At 0.55 L up and 59.5 degrees down the view meets flat ground about 0.324
  // L ahead; the camera stands back only 0.6 of that, 0.194 L, so the middle of the screen falls
  // north of the map's middle.
  EXPECT_NEAR(Pawn->Location.Y, 2.0e6 + l * 0.55 / std::tan(59.5 * DegToRad) * 0.6, 1.0);
  EXPECT_NEAR(Pawn->Location.Y - 2.0e6, 0.194 * l, 0.001 * l);
  EXPECT_NEAR(Pawn->Location.Z, 5.5e6, 1.0);
  EXPECT_DOUBLE_EQ(Controller->ControlRotation.Pitch, -59.5);
  EXPECT_DOUBLE_EQ(Controller->ControlRotation.Yaw, -90.0);
  EXPECT_FLOAT_EQ(Pawn->BaseSpeed, 600000.f);
  // The placing tick leaves the speed at the base value. The height rule of the next test but one
  // would give four times that at this height.
  EXPECT_FLOAT_EQ(Pawn->Movement.MaxSpeed, 600000.f);
}

TEST_F(ViewPawn, StaysWhereItIsUntilASiteIsLoaded) {
  // A location other than the origin, so that both a placement and a reset to zero would show.
  Pawn->Location = {1, 2, 3};
  Pawn->Tick(0.1f);
  EXPECT_FALSE(Pawn->bPlaced);
  EXPECT_EQ(Pawn->Location, (FQVKVector{1, 2, 3}));
}

TEST_F(ViewPawn, FlyingSpeedFollowsTheHeight) {
  GiveMap(100000.0, 100000.0);
  // This tick places the camera and sets BaseSpeed. It has to come before the loop, or the first
  // case's location would be overwritten by the placement.
  Pawn->Tick(0.f); // BaseSpeed 600,000 cm/s
  struct FCase {
    const char* Name;
    double Height;
    float Multiplier;
    float Speed;
  };
  // The cases fit half the height, held between 1000 cm/s and 4 x BaseSpeed, then multiplied: 500
  // cm gives 250, raised to 1000; 10,000,000 cm gives 5,000,000, cut to 2,400,000. With the factor
  // 2 the floor becomes 2000, so the factor is applied after the limits.
  const FCase cases[] = {
      {"5 m up: the floor of 10 m/s", 500.0, 1.f, 1000.f},
      {"1 km up: half the height", 100000.0, 1.f, 50000.f},
      {"100 km up: four times the base speed", 1.0e7, 1.f, 2.4e6f},
      {"the user's factor comes last", 500.0, 2.f, 2000.f},
  };
  for (const FCase& c : cases) {
    Pawn->Location = {0, 0, c.Height};
    Pawn->SpeedMultiplier = c.Multiplier;
    Pawn->Tick(0.f);
    EXPECT_FLOAT_EQ(Pawn->Movement.MaxSpeed, c.Speed) << c.Name;
    EXPECT_FLOAT_EQ(Pawn->Movement.Acceleration, 4.f * c.Speed) << c.Name;
    EXPECT_FLOAT_EQ(Pawn->Movement.Deceleration, 8.f * c.Speed) << c.Name;
  }
}

TEST_F(ViewPawn, OneWheelNotchMovesAShareOfTheHeight) {
  struct FCase {
    const char* Name;
    double Height;
    double Pitch;
    float Step;
  };
  // Step = 0.2 x height / |sin(pitch)|. At -5 degrees the sine is 0.087, so 0.25 is used and
  // 20,000 becomes 80,000. A height of 1000 cm counts as 3000, which gives 600.
  const FCase cases[] = {
      {"straight down: a fifth of the height", 100000.0, -90.0, 20000.f},
      {"nearly level: |sin| held at 0.25", 100000.0, -5.0, 80000.f},
      {"below the floor: the floor's height", 1000.0, -90.0, 600.f},
  };
  for (const FCase& c : cases) {
    Pawn->Location = {0, 0, c.Height};
    LookAt(c.Pitch);
    EXPECT_NEAR(Pawn->ZoomStep(1.f), c.Step, 0.01) << c.Name;
  }
}

TEST_F(ViewPawn, ANotchAwayUndoesANotchTowards) {
  GiveMap(10000.0, 10000.0);
  Pawn->Tick(0.f);
  const double start = Pawn->Location.Z;
  Pawn->OnWheelUp();
  // A notch only adds to PendingZoom and the ticks use it up; six seconds of frames let it run
  // out.
  for (int i = 0; i < 60; ++i) {
    Pawn->Tick(0.1f);
  }
  EXPECT_LT(Pawn->Location.Z, start * 0.85);
  Pawn->OnWheelDown();
  for (int i = 0; i < 60; ++i) {
    Pawn->Tick(0.1f);
  }
  // A fifth off leaves 0.8 of the height, and a fifth of that added back would reach only 0.96.
  // The notch away must therefore be the larger step for this to hold.
  EXPECT_NEAR(Pawn->Location.Z, start, start * 1e-4);
}

TEST_F(ViewPawn, ZoomStopsAtTheLowestHeight) {
  GiveMap(10000.0, 10000.0);
  Pawn->Tick(0.f);
  Pawn->Location = {0, 0, 4000};
  LookAt(-90.0);
  // Far more than the way left: from 4000 cm straight down only 1000 cm remain to the lowest
  // height of 3000 cm.
  Pawn->PendingZoom = 50000.f;
  Pawn->Tick(0.05f);
  EXPECT_DOUBLE_EQ(Pawn->Location.Z, 3000.0);
  EXPECT_GT(Pawn->PendingZoom, 1.f) << "the rest stays pending";
}

TEST_F(ViewPawn, FlightsShiftTheCameraSoTheTargetIsInTheMiddle) {
  GiveMap(10000.0, 10000.0);
  // Set by hand so that the next tick flies instead of making the first placement.
  Pawn->bPlaced = true;
  struct FCase {
    const char* Name;
    bool bHits;
    double Pitch;
    FQVKVector End;
  };
  // From (0, 0, 10000) to the target (5000, 7000, 123).
  const FCase cases[] = {
      {"looking down: straight above", true, -90.0, {5000, 7000, 10000}},
      {"looking north at 45 degrees: south of it", true, -45.0, {5000, 17000, 10000}},
      {"off the map: straight above", false, -45.0, {5000, 7000, 10000}},
  };
  for (const FCase& c : cases) {
    bGroundHits = c.bHits;
    Pawn->Location = {0, 0, 10000};
    LookAt(c.Pitch);
    Pawn->FlyTo({5000, 7000, 123});
    Pawn->Tick(0.4f);
    EXPECT_NEAR(Pawn->Location.X, c.End.X * 0.5, 1.0) << c.Name << ": eased to half at 0.4 s";
    // The second 0.4 s completes the flight, and the end must be exact, so the tolerance falls
    // from 1 cm to a millionth.
    Pawn->Tick(0.4f);
    EXPECT_FALSE(Pawn->bFlying) << c.Name;
    EXPECT_NEAR(Pawn->Location.X, c.End.X, 1e-6) << c.Name;
    EXPECT_NEAR(Pawn->Location.Y, c.End.Y, 1e-6) << c.Name;
    EXPECT_NEAR(Pawn->Location.Z, c.End.Z, 1e-6) << c.Name;
  }
}

TEST_F(ViewPawn, TheUpDownAxisOrbitsAboutTheMiddleOfTheScreen) {
  GiveMap(10000.0, 10000.0);
  struct FCase {
    const char* Name;
    bool bHits;
    FQVKVector End;
  };
  // From 10,000 cm south of the looked-at point, 30 degrees a frame.
  const FCase cases[] = {
      {"on the map: turns about the point", true, {-5000, 10000 * std::cos(30 * DegToRad), 10000}},
      {"off the map: turns in place", false, {0, 10000, 10000}},
  };
  for (const FCase& c : cases) {
    bGroundHits = c.bHits;
    Pawn->Location = {0, 10000, 10000};
    LookAt(-45.0);
    // The axis handler scales by FrameSeconds, here set by hand because no tick runs: 0.5 s gives
    // 30 degrees, so the rate is 60 degrees a second.
    Pawn->FrameSeconds = 0.5f;
    Pawn->MoveUp_World(1.f);
    EXPECT_NEAR(Pawn->Location.X, c.End.X, 1e-6) << c.Name;
    EXPECT_NEAR(Pawn->Location.Y, c.End.Y, 1e-6) << c.Name;
    EXPECT_DOUBLE_EQ(Pawn->Location.Z, 10000.0) << c.Name;
    EXPECT_DOUBLE_EQ(Controller->ControlRotation.Yaw, -60.0) << c.Name;
  }
}

TEST_F(ViewPawn, ForwardKeepsTheHeightWhateverThePitch) {
  Pawn->Location = {0, 0, 10000};
  // At 80 degrees down the level part of the view direction is only 0.17 long. Without being
  // stretched to full length it would move the camera 174 cm instead of 1000.
  LookAt(-80.0, -90.0);
  Pawn->Movement.MaxSpeed = 1000.f;
  // High enough that full speed comes at once: 1000 cm/s for 1 s is 1000 cm.
  Pawn->Movement.Acceleration = 1.0e9f;
  Pawn->MoveForward(1.f);
  Pawn->Tick(1.f);
  EXPECT_NEAR(Pawn->Location.X, 0.0, 1e-6);
  EXPECT_NEAR(Pawn->Location.Y, -1000.0, 1e-6) << "north, at the full speed";
  EXPECT_DOUBLE_EQ(Pawn->Location.Z, 10000.0);
}

TEST_F(ViewPawn, LookInputIsDroppedWhileAPressOrPopupHoldsTheMouse) {
  struct FCase {
    const char* Name;
    void (*Set)(AQVKViewPawn&);
    bool bTurns;
  };
  const FCase cases[] = {
      {"free", [](AQVKViewPawn&) {}, true},
      {"time line drag", [](AQVKViewPawn& p) { p.bDraggingTimeline = true; }, false},
      {"radar drag", [](AQVKViewPawn& p) { p.bDraggingRadar = true; }, false},
      {"HUD press", [](AQVKViewPawn& p) { p.bHudTookLeftPress = true; }, false},
      {"panning", [](AQVKViewPawn& p) { p.bPanning = true; }, false},
      {"rename open", [](AQVKViewPawn& p) { p.RenamePopup = std::make_shared<int>(0); }, false},
  };
  for (const FCase& c : cases) {
    // The release clears the drag and HUD flags that an earlier case set. The pan and the popup
    // are cleared separately.
    Pawn->OnLeftMouseReleased();
    Pawn->bPanning = false;
    Pawn->RenamePopup.reset();
    c.Set(*Pawn);
    LookAt(-45.0, -90.0);
    Pawn->AddControllerYawInput(10.f);
    Pawn->AddControllerPitchInput(10.f);
    // Both axes must agree with the case, so a state that blocks only the yaw or only the pitch
    // fails.
    EXPECT_EQ(Controller->ControlRotation.Yaw != -90.0, c.bTurns) << c.Name;
    EXPECT_EQ(Controller->ControlRotation.Pitch != -45.0, c.bTurns) << c.Name;
  }
}

// ----- keys -----

TEST_F(ViewPawn, SwitchKeysFlipTheirSwitchAndLeaveTheCameraAlone) {
  GiveMap(10000.0, 10000.0);
  qvk::FInputBindings input;
  Pawn->SetupPlayerInputComponent(input);
  struct FCase {
    const char* Key;
    // A pointer to member lets one loop read a different switch of the actor for each key.
    bool AQVKSiteActor::*Switch;
  };
  const FCase cases[] = {
      {"M", &AQVKSiteActor::bShowRadar},      {"T", &AQVKSiteActor::bDrapeRain},
      {"O", &AQVKSiteActor::bShowPlaceNames}, {"K", &AQVKSiteActor::bShowRoads},
      {"I", &AQVKSiteActor::bShowPhoto},      {"C", &AQVKSiteActor::bShowContours},
      {"G", &AQVKSiteActor::bShowGauges},     {"X", &AQVKSiteActor::bShowCross},
  };
  // With ground to hit, an orbit set off by one of these keys would move the camera as well as
  // turn it, and the location check would catch it.
  bGroundHits = true;
  Pawn->FrameSeconds = 0.1f;
  for (const FCase& c : cases) {
    Pawn->Location = {100, 10000, 10000};
    LookAt(-45.0);
    const bool before = (*Actor).*c.Switch;
    input.QueueKey(c.Key, true);
    input.Dispatch();
    // Nothing new is queued here, so the key just stays down. A switch that flipped on every held
    // frame would be back at its old value and fail the check below.
    input.Dispatch(); // held into the next frame
    input.QueueKey(c.Key, false);
    input.Dispatch();
    EXPECT_NE((*Actor).*c.Switch, before) << c.Key;
    EXPECT_EQ(Pawn->Location, (FQVKVector{100, 10000, 10000})) << c.Key;
    EXPECT_DOUBLE_EQ(Controller->ControlRotation.Yaw, -90.0) << c.Key;
  }
}

TEST_F(ViewPawn, RunKeysReachTheSiteActor) {
  GiveMap(10000.0, 10000.0);
  qvk::FInputBindings input;
  Pawn->SetupPlayerInputComponent(input);
  // Press and release reach the same Dispatch, as in a tap shorter than a frame, and the press
  // must still count.
  const auto tap = [&input](const char* key) {
    input.QueueKey(key, true);
    input.QueueKey(key, false);
    input.Dispatch();
  };
  tap("P");
  EXPECT_TRUE(Actor->IsPaused());
  tap("P");
  EXPECT_FALSE(Actor->IsPaused());
  tap("H");
  EXPECT_FALSE(Hud.bShowPanel);
  int finds = 0;
  Pawn->Hooks.OpenFindBox = [&finds] { ++finds; };
  tap("Slash");
  EXPECT_EQ(finds, 1);
}

TEST_F(ViewPawn, EscapeOpensTheStartMenuOnlyOverALoadedSiteWithoutAPage) {
  Pawn->OnEscapeKey();
  EXPECT_EQ(StartPage(), nullptr) << "no site yet";
  GiveMap(10000.0, 10000.0);
  Pawn->OnEscapeKey();
  // Stops the test before the null page would be dereferenced in the next check.
  ASSERT_NE(StartPage(), nullptr);
  EXPECT_TRUE(StartPage()->OnResume) << "closable as a menu";
}

TEST_F(ViewPawn, CompartmentAndUnitKeysWaitForOpenPopups) {
  GiveMap(10000.0, 10000.0);
  int shown = 0;
  Pawn->Hooks.ShowCompartments = [&shown](AQVKSiteActor&, const FQVKVector&, const FQVKVector&) {
    ++shown;
  };
  // The unit system is shared by the whole program, so the old choice is kept here and put back at
  // the end for the tests that follow.
  const bool us = IsUSUnits();
  // Any value but 0 will do; the check below looks for 0 after the units change.
  Hud.GaugeColumnCache.Key = 7;
  // A dummy object stands for the widget: a non-null pointer is enough to count as an open popup.
  Pawn->FindBox = std::make_shared<int>(0);
  Pawn->OnCompartmentsKey();
  Pawn->OnUnitsKey();
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(IsUSUnits(), us);
  Pawn->FindBox.reset();
  Pawn->OnCompartmentsKey();
  Pawn->OnUnitsKey();
  EXPECT_EQ(shown, 1);
  EXPECT_NE(IsUSUnits(), us);
  EXPECT_EQ(Hud.GaugeColumnCache.Key, 0) << "the panel measures its columns afresh";
  SetUSUnits(us);
}

// ----- left button -----

TEST_F(ViewPawn, TwoQuickClicksOnAGaugeNameOpenItsRename) {
  GiveMap(10000.0, 10000.0);
  ShowUserRow(0, 100);
  ShowUserRow(1, 130);
  const FQVKPoint2D row0{50, 110};
  const FQVKPoint2D row1{50, 140};
  struct FCase {
    const char* Name;
    double Gap;
    bool bOtherRowBetween;
    bool bRename;
  };
  const FCase cases[] = {
      {"0.4 s apart", 0.4, false, true},
      {"0.45 s apart", 0.45, false, false},
      {"another row between", 0.1, true, false},
  };
  for (const FCase& c : cases) {
    int renamed = -1;
    Pawn->Hooks.ShowGaugeRename = [&renamed](int32_t row) { renamed = row; };
    // Every case starts its clock at 100 again, so the click remembered from the case before must
    // be forgotten or it could pair with this one's first.
    Pawn->LastClickedUserRow = -1;
    SetClock(100.0);
    ClickLeft(row0);
    // The two clicks on row 0 are only 0.1 s apart here, well within the limit. The click on row 1
    // between them breaks the pair.
    if (c.bOtherRowBetween) {
      SetClock(100.0 + c.Gap / 2);
      ClickLeft(row1);
    }
    SetClock(100.0 + c.Gap);
    ClickLeft(row0);
    EXPECT_EQ(renamed, c.bRename ? 0 : -1) << c.Name;
  }
}

TEST_F(ViewPawn, DeletingAUserGaugeTakesASecondPressAndNeverTurnsTheView) {
  GiveMap(10000.0, 10000.0);
  ShowUserRow(0, 100);
  ShowUserRow(1, 130);
  const FQVKPoint2D delete0{120, 110};
  const FQVKPoint2D delete1{120, 140};
  const FQVKPoint2D elsewhere{900, 900};
  struct FCase {
    const char* Name;
    std::vector<std::pair<double, FQVKPoint2D>> Presses; // seconds, where
    size_t GaugesLeft;
  };
  // The first press arms a row and the second deletes it if that row is still armed. 1.0 s apart
  // is in time and 3.5 s is not. A press on the other cross arms that row instead, and one on the
  // map disarms.
  const std::vector<FCase> cases = {
      {"one press", {{0.0, delete0}}, 2},
      {"two presses", {{0.0, delete0}, {1.0, delete0}}, 1},
      {"too far apart", {{0.0, delete0}, {3.5, delete0}}, 2},
      {"the other row's cross between", {{0.0, delete0}, {0.5, delete1}, {1.0, delete0}}, 2},
      {"a press elsewhere between", {{0.0, delete0}, {0.5, elsewhere}, {1.0, delete0}}, 2},
  };
  for (const FCase& c : cases) {
    // An earlier case may have deleted a gauge or left a row armed, so both gauges and the armed
    // row are set afresh.
    Actor->UserGauges.Gauges.clear();
    AddUserGauge("Gauge 1");
    AddUserGauge("Gauge 2");
    Pawn->PendingDeleteRow = -1;
    for (const auto& [seconds, where] : c.Presses) {
      SetClock(200.0 + seconds);
      Press(where);
      // Only presses on a delete box must be taken by the HUD; the press at (900, 900) is on the
      // map and may turn the view.
      if (where.X != elsewhere.X) {
        EXPECT_TRUE(Pawn->bHudTookLeftPress) << c.Name << ": the press also turned the view";
      }
      Pawn->OnLeftMouseReleased();
    }
    EXPECT_EQ(Actor->UserGauges.Gauges.size(), c.GaugesLeft) << c.Name;
  }
}

TEST_F(ViewPawn, TheFirstHUDControlThatAnswersTakesThePress) {
  GiveMap(10000.0, 10000.0);
  Hud.GaugePanelBox = FQVKBox2D::Of(0, 0, 400, 400);
  // The scroll bar lies inside the panel's box, so (390, 50) hits both. It has to be asked first,
  // or the panel frame would take the press and no drag would start.
  Hud.ScrollbarBox = FQVKBox2D::Of(380, 0, 400, 400);
  Hud.ScrollThumbBox = FQVKBox2D::Of(380, 0, 400, 100);
  Hud.GaugeScrollMax = 300.f;
  // These rectangles are left, top, width and height, unlike the boxes above, which give two
  // corners. The slider therefore runs from x = 500 to 600.
  Hud.RadarSliderRect = {500, 0, 100, 10};
  Hud.TimelineRect = {600, 500, 400, 10};
  Hud.TimelineLength = 3600.f;
  struct FCase {
    const char* Name;
    FQVKPoint2D At;
    bool bTaken;
    bool bScrollbar;
    bool bRadar;
    bool bTimeline;
  };
  // The scroll bar sets its drag flag and also bHudTookLeftPress, while the two sliders set only
  // their own drag flag.
  const FCase cases[] = {
      {"scroll bar", {390, 50}, true, true, false, false},
      {"panel frame", {100, 300}, true, false, false, false},
      {"radar slider", {550, 5}, false, false, true, false},
      {"time line", {800, 505}, false, false, false, true},
      {"the map", {1500, 800}, false, false, false, false},
  };
  for (const FCase& c : cases) {
    Pawn->OnLeftMouseReleased();
    Press(c.At);
    EXPECT_EQ(Pawn->bHudTookLeftPress, c.bTaken) << c.Name;
    EXPECT_EQ(Pawn->bDraggingScrollbar, c.bScrollbar) << c.Name;
    EXPECT_EQ(Pawn->bDraggingRadar, c.bRadar) << c.Name;
    EXPECT_EQ(Pawn->bDraggingTimeline, c.bTimeline) << c.Name;
  }
  Pawn->OnLeftMouseReleased();
  EXPECT_FALSE(Pawn->bDraggingTimeline || Pawn->bDraggingRadar || Pawn->bDraggingScrollbar ||
               Pawn->bHudTookLeftPress);
}

TEST_F(ViewPawn, TheRadarSliderFollowsTheMouseWhileHeld) {
  GiveMap(10000.0, 10000.0);
  Hud.RadarSliderRect = {500, 0, 100, 10};
  Press({525, 5});
  EXPECT_NEAR(Actor->RadarOpacity, 0.25f, 0.02f);
  // Y = 300 is far off the slider. The drag goes on because it began there, and only X counts:
  // (590 - 500) / 100 = 0.9.
  Controller->Mouse = {590, 300};
  Pawn->Tick(0.1f);
  EXPECT_NEAR(Actor->RadarOpacity, 0.9f, 0.02f);
}

TEST_F(ViewPawn, AFloodedAreaFliesThereAndTheBackLinkReturns) {
  GiveMap(10000.0, 10000.0);
  Pawn->bPlaced = true;
  Pawn->Location = {0, 0, 10000};
  LookAt(-90.0);
  bGroundHits = true;
  Hud.FloodedAreasBox = FQVKBox2D::Of(0, 0, 300, 300);
  Hud.BackLinkBox = FQVKBox2D::Of(0, 0, 300, 20);
  // Go-to entries from this index on belong to the flooded list, so here both do.
  Hud.FloodedEntryStart = 0;
  // Hit areas of the flooded list go through the go-to boxes the list draws.
  Hud.GoToBoxes = {FQVKBox2D::Of(0, 50, 300, 70), FQVKBox2D::Of(0, 80, 300, 100)};
  Hud.GoToLocations = {{5000, 5000, 0}, {8000, 1000, 0}};
  int selected = 0;
  Pawn->Hooks.SelectFloodedArea = [&selected](AQVKSiteActor&, const FQVKVector&) { ++selected; };
  ClickLeft({100, 60});
  // One second is longer than the 0.8 s flight, so the camera has arrived before the next click.
  Pawn->Tick(1.f);
  // The second jump starts from (5000, 5000). It must not save that view over the first one, or
  // the back link would end there.
  ClickLeft({100, 90});
  Pawn->Tick(1.f);
  EXPECT_NEAR(Pawn->Location.X, 8000.0, 1e-6);
  EXPECT_EQ(selected, 2);
  ClickLeft({100, 10});
  Pawn->Tick(1.f);
  EXPECT_EQ(Pawn->Location, (FQVKVector{0, 0, 10000})) << "back to the view before the first jump";
  EXPECT_FALSE(Pawn->bHasSavedView);
}

// ----- right button and wheel -----

TEST_F(ViewPawn, AShortStillRightClickOpensThePointMenu) {
  GiveMap(10000.0, 10000.0);
  Pawn->Location = {0, 0, 10000};
  Hud.GaugePanelBox = FQVKBox2D::Of(0, 0, 100, 100);
  struct FCase {
    const char* Name;
    FQVKPoint2D From;
    double Dx;
    double Seconds;
    bool bMenu;
    bool bPans;
  };
  // The menu needs at most 5 pixels of movement and less than 0.5 s. A press on the panel starts
  // no pan, and its release opens no menu however short it was.
  const FCase cases[] = {
      {"moved 5 pixels", {500, 500}, 5, 0.2, true, true},
      {"moved 6 pixels", {500, 500}, 6, 0.2, false, true},
      {"held 0.5 s", {500, 500}, 0, 0.5, false, true},
      {"over the gauge panel", {50, 50}, 0, 0.1, false, false},
  };
  for (const FCase& c : cases) {
    int menus = 0;
    Pawn->Hooks.ShowPointMenu = [&menus](float, float) { ++menus; };
    SetClock(300.0);
    Controller->Mouse = c.From;
    Pawn->OnRightMousePressed();
    // The pan begins with the press, before it is known whether this is a click or a drag; the
    // release decides about the menu.
    EXPECT_EQ(Pawn->bPanning, c.bPans) << c.Name;
    SetClock(300.0 + c.Seconds);
    Controller->Mouse = {c.From.X + c.Dx, c.From.Y};
    Pawn->OnRightMouseReleased();
    EXPECT_EQ(menus, c.bMenu ? 1 : 0) << c.Name;
    EXPECT_FALSE(Pawn->bPanning) << c.Name;
  }
}

TEST_F(ViewPawn, ARightDragKeepsTheGrabbedGroundUnderTheCursor) {
  GiveMap(10000.0, 10000.0);
  bGroundHits = true;
  Pawn->bPlaced = true;
  Pawn->Location = {0, 0, 10000};
  Pawn->bFlying = true;
  Controller->Mouse = {500, 500};
  Pawn->OnRightMousePressed();
  EXPECT_FALSE(Pawn->bFlying) << "a grab stops a flight";
  // 20 pixels right and 10 up move the ray by (2000, -1000) cm, so the camera has to go the
  // opposite way to bring the grabbed point back under the cursor.
  Controller->Mouse = {520, 490};
  Pawn->Tick(0.f);
  EXPECT_NEAR(Pawn->Location.X, -2000.0, 1e-6);
  EXPECT_NEAR(Pawn->Location.Y, 1000.0, 1e-6);
  Pawn->OnRightMouseReleased();
}

TEST_F(ViewPawn, TheWheelScrollsThePanelZoomsOrChangesTheSpeed) {
  Pawn->Location = {0, 0, 100000};
  LookAt(-90.0);
  Hud.GaugePanelBox = FQVKBox2D::Of(0, 0, 100, 100);
  Hud.GaugeScrollMax = 1000.f;
  Hud.GaugeScroll = 500.f;
  Controller->Mouse = {50, 50};
  Pawn->OnWheelUp();
  // Wheel up scrolls towards the top, three rows a notch, and the check after it makes sure that
  // the same notch did not also zoom.
  EXPECT_FLOAT_EQ(Hud.GaugeScroll, 500.f - 3.f * Hud.GaugeRowStep);
  EXPECT_FLOAT_EQ(Pawn->PendingZoom, 0.f);
  Controller->Mouse = {500, 500};
  Pawn->OnWheelUp();
  EXPECT_FLOAT_EQ(Pawn->PendingZoom, 20000.f);
  Controller->Keys = {"LeftShift"};
  for (int i = 0; i < 10; ++i) {
    Pawn->OnWheelUp();
  }
  // Each notch multiplies by 1.25, and 1.25 to the 10th is 9.31. Ten more would give about 87, so
  // the limit of 20 holds; 40 notches down from there would pass far below 0.05, the lower limit.
  EXPECT_NEAR(Pawn->SpeedMultiplier, 9.31f, 0.01f);
  for (int i = 0; i < 10; ++i) {
    Pawn->OnWheelUp();
  }
  EXPECT_FLOAT_EQ(Pawn->SpeedMultiplier, 20.f);
  for (int i = 0; i < 40; ++i) {
    Pawn->OnWheelDown();
  }
  EXPECT_FLOAT_EQ(Pawn->SpeedMultiplier, 0.05f);
  EXPECT_FLOAT_EQ(Pawn->PendingZoom, 20000.f) << "shifted notches never zoom";
}

// ----- popups -----

TEST_F(ViewPawn, PopupsCloseAndTheKeysReturnWhenThePawnGoes) {
  struct FCase {
    const char* Name;
    void (*Open)(AQVKViewPawn&);
    // Expected calls that give the input back to the game: one for a pawn with popups open,
    // however many pointers it holds, and none when nothing was open.
    int GameModeCalls;
  };
  const FCase cases[] = {
      {"rename", [](AQVKViewPawn& p) { p.RenamePopup = std::make_shared<int>(0); }, 1},
      {"find box",
       [](AQVKViewPawn& p) {
         p.FindBox = std::make_shared<int>(0);
         p.FindBoxHolder = std::make_shared<int>(0);
       },
       1},
      {"flood history",
       [](AQVKViewPawn& p) {
         p.FloodHistory = std::make_shared<int>(0);
         p.FloodPanel = std::make_shared<int>(0);
         p.FloodPanelHolder = std::make_shared<int>(0);
       },
       1},
      {"none", [](AQVKViewPawn&) {}, 0},
  };
  for (const FCase& c : cases) {
    // Each case destroys its pawn, so it gets a world of its own instead of the fixture's.
    qvk::UWorld world;
    const auto pawn = world.SpawnActor<AQVKViewPawn>("ViewPawn");
    const auto controller = std::make_shared<FFakeController>();
    pawn->Controller = controller;
    int closes = 0;
    pawn->Hooks.ClosePopups = [&closes] { ++closes; };
    world.BeginPlay();
    c.Open(*pawn);
    // The local shared pointer keeps the object alive after the world lets go of it, so its popup
    // pointers can still be read below.
    world.DestroyActor(pawn.get());
    // The hook runs once even in the case without a popup, unlike the switch of the input mode.
    EXPECT_EQ(closes, 1) << c.Name;
    EXPECT_FALSE(pawn->RenamePopup || pawn->FindBox || pawn->FindBoxHolder || pawn->FloodHistory ||
                 pawn->FloodPanel || pawn->FloodPanelHolder)
        << c.Name;
    EXPECT_EQ(controller->GameInputModeCalls, c.GameModeCalls) << c.Name;
  }
}

TEST_F(ViewPawn, PopupsCloseWhenTheLevelCloses) {
  int closes = 0;
  // Declared outside the block, as is the counter, because both are used after the world has gone.
  // The end of the block destroys the world and stands for closing the level.
  const auto controller = std::make_shared<FFakeController>();
  {
    qvk::UWorld world;
    const auto pawn = world.SpawnActor<AQVKViewPawn>("ViewPawn");
    pawn->Controller = controller;
    pawn->Hooks.ClosePopups = [&closes] { ++closes; };
    world.BeginPlay();
    pawn->FindBox = std::make_shared<int>(0);
  }
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(controller->GameInputModeCalls, 1);
}

} // namespace
