#pragma once
// The flying camera of the map view and every key and mouse control of a run. The pawn flies
// over the map (speed from its height, smooth wheel zoom, orbit about the ground at the middle of
// the screen, sideways flights to named points, right-button pan) and sends the keys to the HUD's
// hit tests and the site actor's commands. It reaches the engine only through its controller, so
// a fake controller and clock drive it in tests.

#include "View/QVKHUD.h"

#include "Platform/Game/QVKGame.h"
#include "Platform/Game/QVKInput.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class AQVKSiteActor;

// Degrees; yaw 0 looks along +x (east) and -90 along -y (north, the world's y points south).
struct FQVKRotator {
  double Pitch = 0.0;
  double Yaw = 0.0;
  double Roll = 0.0;
};

// The unit vector a rotation looks along.
FQVKVector RotatorDirection(const FQVKRotator& rotation);

// The player controller as the pawn uses it: its control rotation, the mouse, held keys, the HUD
// and the input mode.
class IQVKPawnController {
public:
  virtual ~IQVKPawnController() = default;
  // Viewport pixels; false when the mouse is not over the view.
  virtual bool GetMousePosition(FQVKPoint2D& out) const = 0;
  // The world ray under the mouse from the current camera: origin and unit direction.
  virtual bool DeprojectMouse(FQVKVector& origin, FQVKVector& direction) const = 0;
  virtual bool IsKeyDown(const std::string& key) const = 0;
  virtual AQVKHUD* GetHUD() const = 0;
  // Keys back to the game view with the cursor shown (a popup that took the typing closed).
  virtual void SetInputModeGameAndUI() = 0;
  FQVKRotator ControlRotation;
};

// The floating movement of a flying pawn: input accumulates during a frame and becomes velocity.
struct FQVKFloatingMovement {
  float MaxSpeed = 1200.f;
  float Acceleration = 4000.f;
  float Deceleration = 8000.f;
  FQVKVector Velocity;
};

// What the pawn opens or asks for that other parts of the view provide. An empty hook does
// nothing, so the pawn works before those parts are wired in.
struct FQVKPawnHooks {
  std::function<void(float x, float y)> ShowPointMenu;
  std::function<void(int32_t userRow)> ShowGaugeRename;
  std::function<void()> OpenFindBox;
  // Closes every popup the pawn has open (point menu, rename, find box, flood history).
  std::function<void()> ClosePopups;
  // Ground under a world ray; empty uses the map's base plane inside its bounds.
  std::function<bool(const AQVKSiteActor&, const FQVKVector& start, const FQVKVector& direction,
                     FQVKVector& hit)>
      TraceTerrain;
  std::function<void(AQVKSiteActor&, const FQVKVector& location)> SelectFloodedArea;
  std::function<void(AQVKSiteActor&)> ClearFloodedAreaSelection;
  std::function<void(AQVKSiteActor&, const FQVKVector& location, const FQVKVector& direction)>
      ShowCompartments;
};

class AQVKViewPawn : public qvk::AActor {
public:
  AQVKViewPawn();

  // Lengths in world units (cm), angles in degrees.
  float TurnRate = 60.f;             // orbit speed at full axis value, degrees per second
  float StartHeightFraction = 0.55f; // first height as a share of the map's larger side
  float StartPitch = -59.5f;         // negative looks down
  float SpeedFraction = 0.06f;       // base flying speed as a share of the map's larger side
  float HeightSpeedFactor = 0.5f;    // flying speed per unit of height above the map
  float ZoomFraction = 0.2f;         // share of the height that one wheel notch moves
  float MinHeightCm = 3000.f;        // lowest height above the site actor that zooming reaches

  bool bHudTookLeftPress = false;
  std::shared_ptr<void> RenamePopup;
  int32_t LastClickedUserRow = -1;
  double LastRowClickTime = -10.0;
  std::shared_ptr<void> FindBox;
  std::shared_ptr<void> FindBoxHolder;
  bool bFlying = false;
  float FlyAlpha = 0.f;
  FQVKVector FlyStart;
  FQVKVector FlyEnd;
  bool bPlaced = false;
  bool bDraggingTimeline = false;
  bool bDraggingRadar = false;
  bool bDraggingScrollbar = false;
  bool bPanning = false;
  FQVKPoint2D RightPressPos;
  double RightPressTime = -1.0;
  std::shared_ptr<void> FloodHistory;
  std::shared_ptr<void> FloodPanel;
  std::shared_ptr<void> FloodPanelHolder;
  FQVKVector SavedViewLocation;
  bool bHasSavedView = false;
  FQVKVector PanGrabPoint;
  float BaseSpeed = 1200.f;
  float SpeedMultiplier = 1.f;
  float PendingZoom = 0.f;
  // A delete control pressed once: its row and when. A second press on it within
  // DeleteConfirmSeconds removes the gauge, so a stray click never loses one.
  int32_t PendingDeleteRow = -1;
  double PendingDeleteTime = -10.0;
  static constexpr double DeleteConfirmSeconds = 3.0;

  // The pawn's place and its movement (it has no eye height: the view is at its location).
  FQVKVector Location;
  FQVKFloatingMovement Movement;
  std::shared_ptr<IQVKPawnController> Controller;
  FQVKPawnHooks Hooks;
  // Platform seconds; tests set a clock of their own.
  std::function<double()> Now;
  // The world's last frame time, which the orbit axis turns by (axes fire before the tick).
  float FrameSeconds = 1.f / 30.f;

  void Tick(float deltaSeconds) override;
  // Play ends with the level or the pawn: its popups close and the keys go back to the game.
  void EndPlay() override;

  // Binds the default flying axes and every run key and mouse button.
  void SetupPlayerInputComponent(qvk::FInputBindings& input);

  // The engine's flying axes as this pawn changes them.
  void MoveForward(float value);
  void MoveRight(float value);
  void MoveUp_World(float value);
  void AddControllerPitchInput(float value);
  void AddControllerYawInput(float value);
  void TurnAtRate(float rate);
  void LookUpAtRate(float rate);

  std::shared_ptr<AQVKSiteActor> FindSiteActor() const;
  bool RayToHeightPlane(float height, FQVKVector& outPoint) const;
  float ZoomStep(float k) const;
  void SeekFromTimeline();
  void FlyTo(const FQVKVector& target);

  void OnLeftMousePressed();
  void OnLeftMouseReleased();
  void OnRightMousePressed();
  void OnRightMouseReleased();
  void OnWheelUp();
  void OnWheelDown();
  void OnRestartKey();
  void OnCompartmentsKey();
  void OnUnitsKey();
  void OnPanelKey();
  void OnEscapeKey();
  bool WheelOverHud(float notches);
  bool IsShiftDown() const;
  // Closes whatever popup is open and gives the keys back to the game.
  void ClosePopups();

private:
  float GroundZ() const;
  double Seconds() const;
  bool Trace(const AQVKSiteActor& actor, const FQVKVector& start, const FQVKVector& direction,
             FQVKVector& hit) const;
  void SetActorLocation(const FQVKVector& location) { Location = location; }
  void FirstPlacement();
  void ApplySpeedAndZoom(float deltaSeconds);
  void UpdateMovement(float deltaSeconds);
  // Runs `fn` on the site actor when there is one.
  void WithSite(const std::function<void(AQVKSiteActor&)>& fn) const;

  FQVKVector PendingInput;
};
