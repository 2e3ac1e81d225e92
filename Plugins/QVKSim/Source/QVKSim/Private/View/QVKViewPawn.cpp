/*
 * Drives the map camera and turns keys and mouse into camera moves, HUD actions and changes to the
 * site actor. Movement keys add to PendingInput and the wheel to PendingZoom, and Tick spends
 * both. A mouse press sets a drag flag that Tick acts on each frame until the release clears it.
 * The site actor is looked up afresh at each use, so nothing here holds on to one that has been
 * destroyed. Hooks connect the popups and the terrain trace, and an unset hook is skipped or
 * replaced by a simpler built-in step.
 */
#include "View/QVKViewPawn.h"

#include "Run/QVKSiteActor.h"
#include "Site/QVKUnits.h"
#include "Site/QVKUserGauges.h"

#include "Platform/Core/QVKDateTime.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double DegToRad = std::numbers::pi / 180.0;
// Mouse look turns this many degrees per pixel of movement.
constexpr float LookDegreesPerPixel = 0.2f;
// The default pawn's turn and look rate of the arrow keys, degrees per second.
constexpr float BaseTurnRate = 45.f;

FQVKVector Add(const FQVKVector& a, const FQVKVector& b) {
  return {a.X + b.X, a.Y + b.Y, a.Z + b.Z};
}
FQVKVector Scale(const FQVKVector& a, double s) {
  return {a.X * s, a.Y * s, a.Z * s};
}
double Length(const FQVKVector& a) {
  return std::sqrt(a.X * a.X + a.Y * a.Y + a.Z * a.Z);
}

} // namespace

// Gives a unit vector and ignores roll. Yaw -90 with pitch 0 gives (0, -1, 0), which is north
// because y points south; a negative pitch looks down.
FQVKVector RotatorDirection(const FQVKRotator& rotation) {
  const double p = rotation.Pitch * DegToRad;
  const double y = rotation.Yaw * DegToRad;
  return {std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), std::sin(p)};
}

// The camera moves every frame, so it always ticks.
AQVKViewPawn::AQVKViewPawn() {
  bCanEverTick = true;
}

// Now, when set, replaces the platform clock, and the click and confirm timings here all read it.
double AQVKViewPawn::Seconds() const {
  return Now ? Now() : qvk::PlatformSeconds();
}

// Returns the first live match in the world's actor order, or null without a world or site. The
// shared pointer keeps the actor alive while the caller uses it.
std::shared_ptr<AQVKSiteActor> AQVKViewPawn::FindSiteActor() const {
  const qvk::UWorld* world = GetWorld();
  if (!world) {
    return nullptr;
  }
  for (const std::shared_ptr<qvk::AActor>& actor : world->Actors()) {
    if (actor && !actor->IsBeingDestroyed()) {
      if (auto site = std::dynamic_pointer_cast<AQVKSiteActor>(actor)) {
        return site;
      }
    }
  }
  return nullptr;
}

// Does nothing when there is no site, so key bindings need no check of their own.
void AQVKViewPawn::WithSite(const std::function<void(AQVKSiteActor&)>& fn) const {
  if (const std::shared_ptr<AQVKSiteActor> site = FindSiteActor()) {
    fn(*site);
  }
}

// The height of the actor's root, not of the terrain under the camera; 0 without a site.
float AQVKViewPawn::GroundZ() const {
  const std::shared_ptr<AQVKSiteActor> site = FindSiteActor();
  return site ? static_cast<float>(site->GetRootTransform().Translation.Z) : 0.f;
}

// The hook, when set, decides alone, and its miss does not fall back to the plane. hit is written
// by the fallback only on success.
bool AQVKViewPawn::Trace(const AQVKSiteActor& actor, const FQVKVector& start,
                         const FQVKVector& direction, FQVKVector& hit) const {
  if (Hooks.TraceTerrain) {
    return Hooks.TraceTerrain(actor, start, direction, hit);
  }
  // The map's base plane, inside the map's bounds.
  if (!actor.Site || !(direction.Z < -1e-6)) {
    return false;
  }
  const FQVKBox bounds = actor.GetMapWorldBounds();
  const double z = actor.GetRootTransform().Translation.Z;
  // Distance along the ray to the plane: from Z 1000 with direction.Z -0.5 and the plane at 0, t
  // is 2000. The check above keeps the divisor away from zero, and the one below drops planes
  // behind the start.
  const double t = (z - start.Z) / direction.Z;
  if (!bounds.bIsValid || !(t > 0.0)) {
    return false;
  }
  const FQVKVector p = Add(start, Scale(direction, t));
  if (p.X < bounds.Min.X || p.X > bounds.Max.X || p.Y < bounds.Min.Y || p.Y > bounds.Max.Y) {
    return false;
  }
  hit = p;
  return true;
}

// ----- the camera -----

void AQVKViewPawn::Tick(float deltaSeconds) {
  // Kept for the axis handlers, which receive a rate but no frame time.
  FrameSeconds = deltaSeconds;
  UpdateMovement(deltaSeconds);
  if (bDraggingTimeline) {
    SeekFromTimeline();
  }
  FQVKPoint2D mouse;
  AQVKHUD* hud = Controller ? Controller->GetHUD() : nullptr;
  const bool bMouse = Controller && Controller->GetMousePosition(mouse);
  if (bDraggingRadar && hud && bMouse) {
    const float value = hud->RadarSliderValue(mouse.X);
    // A negative value means the slider gave no reading, so the opacity stays as it was.
    if (value >= 0.f) {
      WithSite([value](AQVKSiteActor& site) { site.RadarOpacity = value; });
    }
  }
  if (bPanning) {
    FQVKVector q;
    // Finds where the cursor now meets the grabbed height and moves the camera by the difference,
    // keeping the grabbed point under the cursor. With the grab at X 500 and the cursor now over
    // 520, the camera moves by -20. The small threshold ignores rounding noise, which would
    // otherwise cancel a flight.
    if (RayToHeightPlane(static_cast<float>(PanGrabPoint.Z), q) &&
        (std::abs(PanGrabPoint.X - q.X) > 0.0001 || std::abs(PanGrabPoint.Y - q.Y) > 0.0001)) {
      bFlying = false;
      SetActorLocation(
          {Location.X + PanGrabPoint.X - q.X, Location.Y + PanGrabPoint.Y - q.Y, Location.Z});
    }
  }
  if (bDraggingScrollbar && hud && bMouse) {
    hud->DragGaugeScrollbar(static_cast<float>(mouse.Y));
  }
  if (bFlying) {
    // Runs from 0 to 1 in 0.8 seconds. The curve on the next line eases both ends: 0.25 becomes
    // about 0.16 and 0.5 stays 0.5.
    FlyAlpha = std::min(FlyAlpha + deltaSeconds * 1.25f, 1.f);
    const double s = FlyAlpha * FlyAlpha * (3.0 - 2.0 * FlyAlpha);
    // Sets the position outright from the flight's two ends, so movement applied earlier in this
    // frame has no effect on it.
    SetActorLocation(Add(FlyStart, Scale(Add(FlyEnd, Scale(FlyStart, -1.0)), s)));
    if (FlyAlpha >= 1.f) {
      bFlying = false;
    }
  }
  // Until a loaded site has been found, placement is tried again on each tick, and speed and zoom
  // wait for it.
  if (bPlaced) {
    ApplySpeedAndZoom(deltaSeconds);
  } else {
    FirstPlacement();
  }
}

void AQVKViewPawn::UpdateMovement(float deltaSeconds) {
  FQVKVector input = PendingInput;
  // Taken and cleared at once, so a key that is let go stops pushing on the next tick.
  PendingInput = {};
  const double length = Length(input);
  // Two keys held together would give a length of about 1.41 and move faster than one; shorter
  // inputs keep their strength.
  if (length > 1.0) {
    input = Scale(input, 1.0 / length);
  }
  FQVKVector& v = Movement.Velocity;
  if (Length(input) > 0.0) {
    v = Add(v, Scale(input, Movement.Acceleration * deltaSeconds));
  } else {
    const double speed = Length(v);
    const double slower = std::max(speed - Movement.Deceleration * deltaSeconds, 0.0);
    // Braking shortens the velocity without turning it, and the test avoids dividing by zero at
    // rest.
    v = speed > 0.0 ? Scale(v, slower / speed) : FQVKVector{};
  }
  const double speed = Length(v);
  // Capped after the input is added, so a limit lowered since the last tick takes hold at once.
  if (speed > Movement.MaxSpeed && speed > 0.0) {
    v = Scale(v, Movement.MaxSpeed / speed);
  }
  SetActorLocation(Add(Location, Scale(v, deltaSeconds)));
}

void AQVKViewPawn::ApplySpeedAndZoom(float deltaSeconds) {
  const float g = GroundZ();
  const float h = static_cast<float>(Location.Z) - g;
  // Speed grows with height above the ground, counted as at least 1000 cm, and is capped at four
  // times BaseSpeed. The floor of 1000 comes after the cap and so wins on a small map; the user's
  // multiplier comes last and may go beyond either limit.
  float v = std::max(h, 1000.f) * HeightSpeedFactor;
  v = std::min(v, 4.f * BaseSpeed);
  v = std::max(v, 1000.f) * SpeedMultiplier;
  Movement.MaxSpeed = v;
  // At these rates full speed is reached in a quarter of a second and lost in an eighth.
  Movement.Acceleration = 4.f * v;
  Movement.Deceleration = 8.f * v;
  if (std::abs(PendingZoom) > 1.f && Controller) {
    // Spends a share of what is left: 0.2 of it in a frame of 1/60 s, and all of it from 1/12 s
    // upwards, so a slow frame can't overshoot. A remainder of 1 or less stays in PendingZoom and
    // joins the next notch.
    const float step = std::min(deltaSeconds * 12.f, 1.f) * PendingZoom;
    PendingZoom -= step;
    FQVKVector next = Add(Location, Scale(RotatorDirection(Controller->ControlRotation), step));
    // Only the height is held, so zooming in at the lowest height still slides the camera along.
    next.Z = std::max(next.Z, static_cast<double>(g) + MinHeightCm);
    SetActorLocation(next);
  }
}

void AQVKViewPawn::FirstPlacement() {
  const std::shared_ptr<AQVKSiteActor> site = FindSiteActor();
  // Leaves bPlaced false, so a site whose data arrives later still gets its first view.
  if (!site || !site->Site) {
    return;
  }
  const FQVKBox b = site->GetMapWorldBounds();
  const double l = std::max(b.Max.X - b.Min.X, b.Max.Y - b.Min.Y);
  // StartPitch must be negative, a downward look; it is negated here to get a positive distance
  // back from the map centre.
  const double tanPitch = std::tan(-static_cast<double>(StartPitch) * DegToRad);
  // The camera looks along -Y, so it stands on the +Y side of the centre. Moving it back by height
  // / tan(pitch) would centre the view on the middle of the map; 0.6 of that puts the middle
  // nearer the camera.
  SetActorLocation({(b.Min.X + b.Max.X) / 2.0,
                    (b.Min.Y + b.Max.Y) / 2.0 + l * StartHeightFraction / tanPitch * 0.6,
                    l * StartHeightFraction});
  if (Controller) {
    Controller->ControlRotation = {StartPitch, -90.0, 0.0};
  }
  SpeedMultiplier = 1.f;
  BaseSpeed = static_cast<float>(l * SpeedFraction);
  // Starting values only; ApplySpeedAndZoom replaces them from the next tick on.
  Movement.MaxSpeed = BaseSpeed;
  Movement.Acceleration = 4.f * BaseSpeed;
  Movement.Deceleration = 8.f * BaseSpeed;
  bPlaced = true;
}

bool AQVKViewPawn::RayToHeightPlane(float height, FQVKVector& outPoint) const {
  FQVKVector origin;
  FQVKVector direction;
  // Rays that are level, nearly level or rising are refused, since they meet the plane extremely
  // far away or never. outPoint is left alone on failure.
  if (!Controller || !Controller->DeprojectMouse(origin, direction) || direction.Z > -0.001) {
    return false;
  }
  const double t = (height - origin.Z) / direction.Z;
  if (!(t > 0.0)) {
    return false;
  }
  outPoint = Add(origin, Scale(direction, t));
  return true;
}

float AQVKViewPawn::ZoomStep(float k) const {
  // Height divided by the sine of the pitch is the distance to the ground along the view, so a
  // notch covers a fixed share of it: at 10000 cm and pitch -30, k 1 gives 20000 * ZoomFraction.
  // The floor of 0.25 limits the stretch to four times the height when the view is nearly level.
  const float h = std::max(static_cast<float>(Location.Z) - GroundZ(), MinHeightCm);
  const double pitch = Controller ? Controller->ControlRotation.Pitch : 0.0;
  const double s = std::max(std::abs(std::sin(pitch * DegToRad)), 0.25);
  return static_cast<float>(h * k * ZoomFraction / s);
}

void AQVKViewPawn::SeekFromTimeline() {
  FQVKPoint2D mouse;
  AQVKHUD* hud = Controller ? Controller->GetHUD() : nullptr;
  if (!hud || !Controller->GetMousePosition(mouse)) {
    return;
  }
  // A negative time means there is nothing to seek to.
  const float t = hud->TimelineSeconds(mouse.X);
  if (t >= 0.f) {
    WithSite([t](AQVKSiteActor& site) { site.SeekReplay(t); });
  }
}

void AQVKViewPawn::FlyTo(const FQVKVector& target) {
  // Used when the view ray misses the map; the flight then ends straight above the target.
  FQVKVector centre = Location;
  const std::shared_ptr<AQVKSiteActor> site = FindSiteActor();
  FQVKVector hit;
  if (site && Controller &&
      Trace(*site, Location, RotatorDirection(Controller->ControlRotation), hit)) {
    centre = hit;
  }
  FlyStart = Location;
  // Shifts the camera by the gap between the view's centre and the target, keeping height and
  // angle. A camera at X 0 looking at X 300 flies to X 700 for a target at 1000, which brings the
  // target to the centre.
  FlyEnd = {FlyStart.X + target.X - centre.X, FlyStart.Y + target.Y - centre.Y, FlyStart.Z};
  FlyAlpha = 0.f;
  bFlying = true;
}

// ----- the flying axes -----

void AQVKViewPawn::MoveForward(float value) {
  if (value == 0.f || !Controller) {
    return;
  }
  const double y = Controller->ControlRotation.Yaw * DegToRad;
  // Only the yaw counts, so looking down does not make the forward key dive. The input waits in
  // PendingInput for the next UpdateMovement.
  PendingInput = Add(PendingInput, Scale({std::cos(y), std::sin(y), 0.0}, value));
}

void AQVKViewPawn::MoveRight(float value) {
  if (value == 0.f || !Controller) {
    return;
  }
  const double y = Controller->ControlRotation.Yaw * DegToRad;
  // The forward direction turned by 90 degrees: at yaw -90 it is (1, 0, 0), east.
  PendingInput = Add(PendingInput, Scale({-std::sin(y), std::cos(y), 0.0}, value));
}

void AQVKViewPawn::MoveUp_World(float value) {
  if (value == 0.f || !Controller || !GetWorld()) {
    return;
  }
  // Despite its name this axis orbits: the camera circles the point it looks at, at constant
  // height, by this many degrees in the frame.
  const double a = value * TurnRate * FrameSeconds;
  FQVKVector p;
  const std::shared_ptr<AQVKSiteActor> site = FindSiteActor();
  if (site && Trace(*site, Location, RotatorDirection(Controller->ControlRotation), p)) {
    const double dx = Location.X - p.X;
    const double dy = Location.Y - p.Y;
    const double c = std::cos(a * DegToRad);
    const double s = std::sin(a * DegToRad);
    SetActorLocation({p.X + dx * c - dy * s, p.Y + dx * s + dy * c, Location.Z});
  }
  // Turning by the same angle as the orbit keeps the view on p. When the trace misses, the camera
  // simply turns on the spot.
  Controller->ControlRotation.Yaw += a;
}

void AQVKViewPawn::AddControllerPitchInput(float value) {
  // A left drag that belongs to the HUD, a pan or an open rename box must not turn the view. Mouse
  // and key look both pass through here and the yaw version, so the rule is kept in these two
  // places.
  if (bDraggingTimeline || bDraggingRadar || bHudTookLeftPress || bPanning || RenamePopup ||
      !Controller) {
    return;
  }
  // The camera manager keeps the view short of straight up or down.
  Controller->ControlRotation.Pitch =
      std::clamp(Controller->ControlRotation.Pitch + value, -89.9, 89.9);
}

void AQVKViewPawn::AddControllerYawInput(float value) {
  if (bDraggingTimeline || bDraggingRadar || bHudTookLeftPress || bPanning || RenamePopup ||
      !Controller) {
    return;
  }
  Controller->ControlRotation.Yaw += value;
}

void AQVKViewPawn::TurnAtRate(float rate) {
  AddControllerYawInput(rate * BaseTurnRate * FrameSeconds);
}

void AQVKViewPawn::LookUpAtRate(float rate) {
  AddControllerPitchInput(rate * BaseTurnRate * FrameSeconds);
}

// ----- bindings -----

void AQVKViewPawn::SetupPlayerInputComponent(qvk::FInputBindings& input) {
  // A pawn not owned by a world binds nothing that could reach it.
  const std::weak_ptr<AQVKViewPawn> weak =
      std::static_pointer_cast<AQVKViewPawn>(weak_from_this().lock());
  // The helper lambdas borrow input and are used only during this call. What they store in the
  // bindings holds the weak pointer, so a binding that outlives the pawn does nothing.
  const auto axis = [&input, weak](const std::string& name, void (AQVKViewPawn::*fn)(float)) {
    input.BindAxis(name, [weak, fn](float v) {
      if (const auto pawn = weak.lock()) {
        (pawn.get()->*fn)(v);
      }
    });
  };
  const auto key = [&input, weak](const std::string& name, qvk::EInputEvent event,
                                  std::function<void(AQVKViewPawn&)> fn) {
    input.BindAction(name, event, [weak, fn = std::move(fn)] {
      if (const auto pawn = weak.lock()) {
        fn(*pawn);
      }
    });
  };
  const auto press = [&key](const std::string& name, void (AQVKViewPawn::*fn)()) {
    key(name, qvk::EInputEvent::Pressed, [fn](AQVKViewPawn& p) { (p.*fn)(); });
  };
  // The site is looked up when the key is pressed, so these bindings also work for a site that
  // appears after setup.
  const auto site = [&key](const std::string& name, std::function<void(AQVKSiteActor&)> fn) {
    key(name, qvk::EInputEvent::Pressed, [fn = std::move(fn)](AQVKViewPawn& p) { p.WithSite(fn); });
  };

  // The default pawn's axes. C toggles the contours only: on the down side of the orbit axis too,
  // each press would also swing the camera.
  input.MapAxisKey("MoveForward", "W", 1.f);
  input.MapAxisKey("MoveForward", "S", -1.f);
  input.MapAxisKey("MoveForward", "Up", 1.f);
  input.MapAxisKey("MoveForward", "Down", -1.f);
  input.MapAxisKey("MoveRight", "A", -1.f);
  input.MapAxisKey("MoveRight", "D", 1.f);
  input.MapAxisKey("MoveUp", "E", 1.f);
  input.MapAxisKey("MoveUp", "SpaceBar", 1.f);
  input.MapAxisKey("MoveUp", "Q", -1.f);
  input.MapAxisKey("MoveUp", "LeftControl", -1.f);
  input.MapAxisKey("TurnRate", "Left", -1.f);
  input.MapAxisKey("TurnRate", "Right", 1.f);
  axis("MoveForward", &AQVKViewPawn::MoveForward);
  axis("MoveRight", &AQVKViewPawn::MoveRight);
  axis("MoveUp", &AQVKViewPawn::MoveUp_World);
  axis("TurnRate", &AQVKViewPawn::TurnAtRate);
  // Mouse look while the left button is held; a free mouse points at the HUD and the map.
  input.BindAxis(qvk::MouseXAxis, [weak](float dx) {
    const auto pawn = weak.lock();
    // The button alone is not enough: a press taken by the HUD is refused later, in
    // AddControllerYawInput.
    if (pawn && dx != 0.f && pawn->Controller && pawn->Controller->IsKeyDown("LeftMouseButton")) {
      pawn->AddControllerYawInput(dx * LookDegreesPerPixel);
    }
  });
  input.BindAxis(qvk::MouseYAxis, [weak](float dy) {
    const auto pawn = weak.lock();
    if (pawn && dy != 0.f && pawn->Controller && pawn->Controller->IsKeyDown("LeftMouseButton")) {
      pawn->AddControllerPitchInput(-dy * LookDegreesPerPixel);
    }
  });
  input.BindAxis(qvk::MouseWheelAxis, [weak](float notches) {
    const auto pawn = weak.lock();
    // Repeats the step for each whole notch, rounding first: 1.5 counts as 2, and less than 0.5
    // does nothing.
    for (int i = 0; pawn && i < static_cast<int>(std::lround(std::abs(notches))); ++i) {
      if (notches > 0.f) {
        pawn->OnWheelUp();
      } else {
        pawn->OnWheelDown();
      }
    }
  });

  site("RightBracket", [](AQVKSiteActor& a) { a.ScaleSimSpeed(1.5f); });
  // The reciprocal of 1.5, so one press of each bracket returns to about the same speed.
  site("LeftBracket", [](AQVKSiteActor& a) { a.ScaleSimSpeed(0.6666667f); });
  site("P", [](AQVKSiteActor& a) { a.SetPaused(!a.IsPaused()); });
  press("R", &AQVKViewPawn::OnRestartKey);
  press("H", &AQVKViewPawn::OnPanelKey);
  site("N", [](AQVKSiteActor& a) { a.OpenScenarioPage(); });
  site("M", [](AQVKSiteActor& a) { a.bShowRadar = !a.bShowRadar; });
  site("T", [](AQVKSiteActor& a) { a.bDrapeRain = !a.bDrapeRain; });
  site("O", [](AQVKSiteActor& a) { a.bShowPlaceNames = !a.bShowPlaceNames; });
  site("K", [](AQVKSiteActor& a) { a.bShowRoads = !a.bShowRoads; });
  site("I", [](AQVKSiteActor& a) { a.bShowPhoto = !a.bShowPhoto; });
  site("C", [](AQVKSiteActor& a) { a.bShowContours = !a.bShowContours; });
  press("B", &AQVKViewPawn::OnCompartmentsKey);
  site("G", [](AQVKSiteActor& a) { a.bShowGauges = !a.bShowGauges; });
  site("X", [](AQVKSiteActor& a) { a.bShowCross = !a.bShowCross; });
  site("F", [](AQVKSiteActor& a) { a.ToggleNewlyFloodedView(); });
  press("LeftMouseButton", &AQVKViewPawn::OnLeftMousePressed);
  key("LeftMouseButton", qvk::EInputEvent::Released,
      [](AQVKViewPawn& p) { p.OnLeftMouseReleased(); });
  press("RightMouseButton", &AQVKViewPawn::OnRightMousePressed);
  key("RightMouseButton", qvk::EInputEvent::Released,
      [](AQVKViewPawn& p) { p.OnRightMouseReleased(); });
  site("Comma", [](AQVKSiteActor& a) { a.StepReplay(-1); });
  site("Period", [](AQVKSiteActor& a) { a.StepReplay(1); });
  site("L", [](AQVKSiteActor& a) { a.LeaveReplay(); });
  key("Slash", qvk::EInputEvent::Pressed, [](AQVKViewPawn& p) {
    if (p.Hooks.OpenFindBox) {
      p.Hooks.OpenFindBox();
    }
  });
  press("U", &AQVKViewPawn::OnUnitsKey);
  press("Escape", &AQVKViewPawn::OnEscapeKey);
}

// ----- mouse -----

void AQVKViewPawn::OnLeftMousePressed() {
  // A delete waits for a second press on the same control; any other press lets it go.
  const int32_t pendingDelete = PendingDeleteRow;
  // Cleared before the early return below, so a press that can't be placed on the HUD cancels the
  // delete too.
  PendingDeleteRow = -1;
  AQVKHUD* hud = Controller ? Controller->GetHUD() : nullptr;
  FQVKPoint2D m;
  if (!hud || !Controller->GetMousePosition(m)) {
    return;
  }
  const std::shared_ptr<AQVKSiteActor> site = FindSiteActor();
  const double now = Seconds();
  int32_t row = -1;
  bool bDelete = false;
  // From here the first hit takes the press and returns. Small controls come before the panels
  // that may surround them, so a new control has to be tested ahead of its panel.
  if (hud->HitUserGaugeRow(m, row, bDelete)) {
    if (bDelete) {
      // Taken, so the press never turns the view as well.
      bHudTookLeftPress = true;
      if (!site) {
        return;
      }
      // Needs the same row again within DeleteConfirmSeconds. A second press that comes too late
      // arms the delete afresh.
      if (pendingDelete == row && now - PendingDeleteTime < DeleteConfirmSeconds) {
        std::string message;
        RemoveUserGauge(site->UserGauges, row, message);
        site->Banner = message;
      } else if (row >= 0 && row < static_cast<int32_t>(site->UserGauges.Gauges.size())) {
        PendingDeleteRow = row;
        PendingDeleteTime = now;
        site->Banner = "Click the cross again to remove " +
                       site->UserGauges.Gauges[static_cast<size_t>(row)].Name + ".";
      }
      site->BannerTime = now;
      return;
    }
    // Two clicks on one row within 0.45 seconds open the rename box. The stored row is reset then,
    // so a third quick click starts a new pair.
    if (row == LastClickedUserRow && now - LastRowClickTime < 0.45) {
      LastClickedUserRow = -1;
      if (Hooks.ShowGaugeRename) {
        Hooks.ShowGaugeRename(row);
      }
    } else {
      LastClickedUserRow = row;
      LastRowClickTime = now;
    }
    return;
  }
  if (hud->HitGaugeScrollbar(m)) {
    bDraggingScrollbar = true;
    bHudTookLeftPress = true;
    return;
  }
  if (hud->ToggleGaugeSection(m)) {
    bHudTookLeftPress = true;
    return;
  }
  float value = 0.f;
  if (hud->HitRadarSlider(m, value)) {
    if (site) {
      site->RadarOpacity = value;
    }
    // This flag blocks mouse look by itself, and Tick goes on updating the opacity until the
    // release.
    bDraggingRadar = true;
    return;
  }
  FQVKVector w;
  if (hud->HitFloodedArea(m, w)) {
    // Saved only for the first area visited, so going from one area to another still leads back to
    // the view before them all.
    if (!bHasSavedView) {
      SavedViewLocation = Location;
      bHasSavedView = true;
    }
    if (site && Hooks.SelectFloodedArea) {
      Hooks.SelectFloodedArea(*site, w);
    }
    FlyTo(w);
    bHudTookLeftPress = true;
    return;
  }
  if (hud->HitBackToView(m)) {
    if (bHasSavedView) {
      FlyStart = Location;
      // Unlike FlyTo, this returns to the exact saved position, height included. The view angle is
      // not saved and stays as it is.
      FlyEnd = SavedViewLocation;
      FlyAlpha = 0.f;
      bFlying = true;
      bHasSavedView = false;
      if (site) {
        if (Hooks.ClearFloodedAreaSelection) {
          Hooks.ClearFloodedAreaSelection(*site);
        } else {
          site->CommandSelectFloodedArea(-1);
        }
      }
    }
    bHudTookLeftPress = true;
    return;
  }
  // Tested after the areas and the back control, so it takes only presses on the rest of the box.
  if (hud->HitFloodedAreasBox(m)) {
    bHudTookLeftPress = true;
    return;
  }
  if (hud->HitGoToMarker(m, w)) {
    FlyTo(w);
    bHudTookLeftPress = true;
    return;
  }
  // Takes what the rows, scrollbar and section headings left, so a press on the panel's background
  // doesn't turn the view.
  if (hud->HitGaugePanel(m)) {
    bHudTookLeftPress = true;
    return;
  }
  if (const int32_t toggle = hud->HitMiniMapToggle(m); toggle != 0) {
    if (site && toggle == 1) {
      site->bMiniRadar = !site->bMiniRadar;
    } else if (site && toggle == 2) {
      site->bMiniFlood = !site->bMiniFlood;
    }
    bHudTookLeftPress = true;
    return;
  }
  FQVKPoint2D fraction;
  if (hud->HitMiniMap(m, fraction)) {
    FQVKVector world;
    if (site && site->MapFractionToWorld({fraction.X, fraction.Y, 0.0}, world)) {
      FlyTo(world);
    }
    bHudTookLeftPress = true;
    return;
  }
  float seconds = 0.f;
  if (hud->HitTimeline(m, seconds)) {
    // Seeks at once as well, so a click released before the next tick still moves the replay.
    bDraggingTimeline = true;
    SeekFromTimeline();
  }
}

void AQVKViewPawn::OnLeftMouseReleased() {
  // Clears all left-button state together, whichever drag was running; EndPlay relies on this too.
  bDraggingTimeline = false;
  bDraggingRadar = false;
  bDraggingScrollbar = false;
  bHudTookLeftPress = false;
}

void AQVKViewPawn::OnRightMousePressed() {
  if (!Controller) {
    return;
  }
  // A negative time means no click is pending, so a press over a panel can't open the point menu
  // on release.
  RightPressTime = -1.0;
  FQVKPoint2D m;
  if (!Controller->GetMousePosition(m)) {
    return;
  }
  if (AQVKHUD* hud = Controller->GetHUD();
      hud && (hud->HitGaugePanel(m) || hud->HitFloodedAreasBox(m))) {
    return;
  }
  RightPressPos = m;
  // Set before the pan is tried, so the menu still opens where the ray finds no ground to grab,
  // such as near the horizon.
  RightPressTime = Seconds();
  FQVKVector origin;
  FQVKVector direction;
  if (!Controller->DeprojectMouse(origin, direction)) {
    return;
  }
  double grab = 0.0;
  if (const std::shared_ptr<AQVKSiteActor> site = FindSiteActor()) {
    FQVKVector hit;
    // Panning holds the height actually hit, so a hilltop stays under the cursor; on a miss the
    // actor's base height is used.
    grab = Trace(*site, origin, direction, hit) ? hit.Z : site->GetRootTransform().Translation.Z;
  }
  if (RayToHeightPlane(static_cast<float>(grab), PanGrabPoint)) {
    bPanning = true;
    bFlying = false;
  }
}

void AQVKViewPawn::OnRightMouseReleased() {
  bPanning = false;
  FQVKPoint2D m;
  // Tells a click from a pan: under half a second and under 6 pixels of travel. A move of 3 by 5
  // has a squared length of 34 and counts as a click, while 4 by 5 gives 41 and does not.
  if (RightPressTime > 0.0 && Controller && Controller->GetMousePosition(m) &&
      Seconds() - RightPressTime < 0.5) {
    const double dx = m.X - RightPressPos.X;
    const double dy = m.Y - RightPressPos.Y;
    if (dx * dx + dy * dy < 36.0 && Hooks.ShowPointMenu) {
      Hooks.ShowPointMenu(static_cast<float>(m.X), static_cast<float>(m.Y));
    }
  }
  RightPressTime = -1.0;
}

bool AQVKViewPawn::WheelOverHud(float notches) {
  AQVKHUD* hud = Controller ? Controller->GetHUD() : nullptr;
  FQVKPoint2D m;
  return hud && Controller->GetMousePosition(m) && hud->ScrollGaugePanel(m, notches);
}

bool AQVKViewPawn::IsShiftDown() const {
  return Controller && (Controller->IsKeyDown("LeftShift") || Controller->IsKeyDown("RightShift"));
}

void AQVKViewPawn::OnWheelUp() {
  // The HUD is asked first, so a notch that scrolls the gauge panel neither zooms nor changes the
  // speed.
  if (WheelOverHud(-3.f)) {
    return;
  }
  if (IsShiftDown()) {
    // The factors 1.25 and 0.8 cancel, so one notch each way restores the speed unless the range
    // from 0.05 to 20 cut it off.
    SpeedMultiplier = std::max(std::min(SpeedMultiplier * 1.25f, 20.f), 0.05f);
  } else {
    PendingZoom += ZoomStep(1.f);
  }
}

void AQVKViewPawn::OnWheelDown() {
  if (WheelOverHud(3.f)) {
    return;
  }
  if (IsShiftDown()) {
    SpeedMultiplier = std::max(std::min(SpeedMultiplier * 0.8f, 20.f), 0.05f);
  } else {
    // The larger step makes one notch out undo one notch in. With a ZoomFraction of 0.2, zooming
    // in from 1000 takes 200 and leaves 800; going out from there must add a quarter of 800, and k
    // is 1.25. ZoomFraction has to stay below 1.
    PendingZoom -= ZoomStep((1.f / (1.f - ZoomFraction) - 1.f) / ZoomFraction);
  }
}

// ----- keys -----

void AQVKViewPawn::OnRestartKey() {
  WithSite([](AQVKSiteActor& site) {
    // The first press only arms the prompt; a press while it is active restarts the run.
    if (site.IsRestartPromptActive()) {
      site.RestartRun();
    } else {
      site.ArmRestartPrompt();
    }
  });
}

void AQVKViewPawn::OnCompartmentsKey() {
  // While the find or rename box is open, the key may belong to text being typed.
  if (FindBox || RenamePopup || !Controller) {
    return;
  }
  const FQVKVector location = Location;
  const FQVKVector direction = RotatorDirection(Controller->ControlRotation);
  WithSite([this, &location, &direction](AQVKSiteActor& site) {
    if (Hooks.ShowCompartments) {
      Hooks.ShowCompartments(site, location, direction);
    }
  });
}

void AQVKViewPawn::OnUnitsKey() {
  if (FindBox || RenamePopup || !Controller) {
    return;
  }
  if (AQVKHUD* hud = Controller->GetHUD()) {
    ToggleUSUnits(*hud);
  }
}

void AQVKViewPawn::OnPanelKey() {
  if (AQVKHUD* hud = Controller ? Controller->GetHUD() : nullptr) {
    hud->bShowPanel = !hud->bShowPanel;
  }
}

void AQVKViewPawn::OnEscapeKey() {
  WithSite([](AQVKSiteActor& site) {
    // Acts only when a site is loaded and no page is open.
    if (site.Site && !site.PageFlow.GetPage()) {
      site.OpenStartPage("", true);
    }
  });
}

// ----- popups -----

void AQVKViewPawn::ClosePopups() {
  // Called before the members are reset, so the hook can still reach the open popups.
  if (Hooks.ClosePopups) {
    Hooks.ClosePopups();
  }
  // Noted before the resets, which would make it false. The input mode is restored only if
  // something was open, so a call with nothing to close leaves it alone.
  const bool bHadPopup = RenamePopup || FindBox || FindBoxHolder || FloodPanel || FloodPanelHolder;
  RenamePopup.reset();
  FindBox.reset();
  FindBoxHolder.reset();
  FloodHistory.reset();
  FloodPanel.reset();
  FloodPanelHolder.reset();
  if (bHadPopup && Controller) {
    Controller->SetInputModeGameAndUI();
  }
}

void AQVKViewPawn::EndPlay() {
  ClosePopups();
  // Ends pans, flights and left drags, so no motion carries over if the pawn ticks again.
  bPanning = false;
  bFlying = false;
  OnLeftMouseReleased();
}
