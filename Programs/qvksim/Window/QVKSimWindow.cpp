/*
 * Hosts the simulation in a desktop window: it builds a world of actors, connects them to the
 * input, popups and pages, and drives them frame by frame. Frame ticks the world and then copies
 * the pawn's pose into the shared view, through which RenderGL draws the scene and PaintCanvas
 * projects the HUD. The world, actor and view are built anew when a level reopens, while the
 * window, input, page host and popup window stay. Closing a level saves its exit code first, so
 * Run can still return it.
 */
#include "Programs/qvksim/Window/QVKSimWindow.h"

#include "Module/QVKGameMode.h"
#include "Run/QVKCompareFetch.h"
#include "Run/QVKSiteActor.h"
#include "Start/QVKStartPageWidget.h"
#include "Scenario/QVKScenarioPageWidget.h"
#include "Scenario/QVKScenarioWebAdapter.h"
#include "View/QVKHUD.h"
#include "View/QVKViewClasses.h"
#include "View/QVKViewPawn.h"
#include "View/QVKViewPopups.h"
#include "View/QVKWindowPageHost.h"

#include "Platform/Core/QVKDateTime.h"
#include "Platform/Tasks/QVKTasks.h"

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The window as the view pawn's player controller: the mouse and keys of the bindings, the
// window's HUD and input modes, and the mouse ray through the view's camera.
class FQVKWindowPawnController : public IQVKPawnController {
public:
  // The window and the input are held by reference and must outlive the controller. The HUD and
  // the view are weak, so a controller does not keep a closed level's objects alive.
  FQVKWindowPawnController(qvk::FGameWindow& window, qvk::FInputBindings& input,
                           std::weak_ptr<AQVKHUD> hud, std::weak_ptr<FQVKWindowView> view)
      : Window(window), Input(input), HUD(std::move(hud)), View(std::move(view)) {}

  bool GetMousePosition(FQVKPoint2D& out) const override {
    // The position is filled in even when the result is false, which means that the view has no
    // area yet.
    out = {Input.MouseX(), Input.MouseY()};
    return Window.ViewWidth() > 0 && Window.ViewHeight() > 0;
  }
  bool DeprojectMouse(FQVKVector& origin, FQVKVector& direction) const override {
    const std::shared_ptr<FQVKWindowView> view = View.lock();
    // Before the camera is placed there is no pose to cast a ray from, so the call fails and does
    // not give a meaningless ray.
    return view && view->bCameraPlaced &&
           view->DeprojectScreenPoint(Input.MouseX(), Input.MouseY(), Window.ViewWidth(),
                                      Window.ViewHeight(), origin, direction);
  }
  bool IsKeyDown(const std::string& key) const override { return Input.IsKeyDown(key); }
  // The locked pointer ends with this statement, so the raw one is valid only while something else
  // owns the HUD: use it at once and do not store it.
  AQVKHUD* GetHUD() const override { return HUD.lock().get(); }
  void SetInputModeGameAndUI() override { Window.SetInputModeGameAndUI(); }

private:
  qvk::FGameWindow& Window;
  qvk::FInputBindings& Input;
  std::weak_ptr<AQVKHUD> HUD;
  std::weak_ptr<FQVKWindowView> View;
};

} // namespace

// Window reads Options.Window, so Options must be declared before Window in the class: members are
// initialised in the order of their declaration, whatever this list says.
FQVKSimWindow::FQVKSimWindow(FQVKSimWindowOptions options)
    : Options(std::move(options)), Window(*this, Input, Options.Window) {
  Pages = std::make_shared<FQVKWindowPageHost>(Window);
  // Record links open through the desktop's open-address call, never a program of our choosing.
  InstallDesktopLinkOpener();
  // The makers are set once because the page host outlives each level. They capture nothing, so
  // they cannot hold on to an object of a closed level.
  Pages->SetStartPageMaker([](FQVKStartPageArgs args) -> std::shared_ptr<IQVKWidgetPage> {
    return std::make_shared<FQVKStartPageWidget>(std::move(args), ProgramStartPageServices());
  });
  Pages->SetScenarioPageMaker([](FQVKScenarioPageArgs args) -> std::shared_ptr<IQVKWidgetPage> {
    return std::make_shared<FQVKScenarioWidgetPage>(std::move(args),
                                                    std::make_shared<FQVKScenarioWebAdapter>());
  });
}

FQVKSimWindow::~FQVKSimWindow() {
  // Graphics go first, while the actor and view that the renderer draws still exist.
  Window.ReleaseGraphics();
  CloseLevel();
}

void FQVKSimWindow::BuildLevel() {
  qvk::GameThread::SetCurrentAsGameThread();
  // A reopened level would otherwise keep the bindings made for the previous pawn next to those
  // that the new pawn adds below.
  Input.ClearBindings();
  World = std::make_unique<qvk::UWorld>();
  const auto mode = World->SpawnActor<AQVKGameMode>("GameMode");
  // Has to come before the pawn and the HUD are spawned, since both are made from the classes held
  // by the game mode.
  SetViewClasses(*mode);
  // The pawn ticks before the site actor, so a frame's input reaches the run in the same frame.
  const auto pawn = std::dynamic_pointer_cast<AQVKViewPawn>(
      World->SpawnActorOfClass(mode->DefaultPawnClass, "ViewPawn"));
  Pawn = pawn;
  Actor = World->SpawnActor<AQVKSiteActor>("SiteActor");
  View = std::make_shared<FQVKWindowView>();
  Actor->Services.Pages = Pages;
  Actor->Services.View = View;
  // Date and Right Now runs, and comparisons, fetch through the program's web layer.
  Actor->Services.Fetches = std::make_shared<FQVKWebFetchService>();
  Actor->Services.CompareFetches = std::make_shared<FQVKWebCompareFetchService>();
  Actor->TerrainMaterial = std::make_shared<FQVKMaterial>(FQVKMaterial{"QVKTerrain"});
  if (!Options.SiteFolder.empty()) {
    Actor->SiteFolder = Options.SiteFolder;
  }
  // A scenario given in the options makes both opening pages needless. The options are kept, so a
  // reopened level gets the same scenario again.
  if (Options.Scenario) {
    Actor->Scenario = *Options.Scenario;
    Actor->bShowStartPageOnPlay = false;
    Actor->bShowScenarioPageOnPlay = false;
  }
  // Runs after the options above, so it can override them, and before play begins.
  if (Options.Configure) {
    Options.Configure(*Actor);
  }
  HUD = std::dynamic_pointer_cast<AQVKHUD>(World->SpawnActorOfClass(mode->HUDClass, "HUD"));
  // The cast gives null when the game mode's class is not a view pawn; the level then runs without
  // a controller, key bindings or popups.
  if (pawn) {
    pawn->Controller = std::make_shared<FQVKWindowPawnController>(Window, Input, HUD, View);
    pawn->SetupPlayerInputComponent(Input);
    ConnectPopups(pawn);
  }
  // Last, so that the services, scenario, controller and popups are in place when the actors begin
  // to play.
  World->BeginPlay();
}

void FQVKSimWindow::ConnectPopups(const std::shared_ptr<AQVKViewPawn>& pawn) {
  // Made once and reused by later levels, while the popups themselves are made anew below because
  // they belong to this level's actor.
  if (!PopupWindow) {
    PopupWindow = MakeGameWindowPopups(Window);
  }
  FQVKViewPopups::FHooks hooks;
  qvk::UWorld* world = World.get();
  hooks.RunNextTick = [world](std::function<void()> fn) {
    world->GetTimerManager().SetTimerForNextTick(std::move(fn));
  };
  // The pawn's hooks and the popups refer to each other. Strong pointers both ways would form a
  // ring that is never freed, so each side locks a weak one when called.
  const std::weak_ptr<AQVKViewPawn> weakPawn = pawn;
  hooks.FlyTo = [weakPawn](const FQVKVector& target) {
    if (const auto p = weakPawn.lock()) {
      p->FlyTo(target);
    }
  };
  Popups = std::make_shared<FQVKViewPopups>(*PopupWindow, Actor, std::move(hooks));
  const std::weak_ptr<FQVKViewPopups> popups = Popups;
  pawn->Hooks.OpenFindBox = [popups] {
    if (const auto p = popups.lock()) {
      p->OpenFindBox();
    }
  };
  pawn->Hooks.ShowGaugeRename = [popups](int32_t row) {
    if (const auto p = popups.lock()) {
      p->ShowGaugeRename(row);
    }
  };
  pawn->Hooks.ClosePopups = [popups] {
    if (const auto p = popups.lock()) {
      p->CloseAll();
    }
  };
  // A right click without a drag: the point menu of the picked ground.
  const std::weak_ptr<FQVKWindowView> weakView = View;
  const std::weak_ptr<AQVKSiteActor> weakActor = Actor;
  pawn->Hooks.ShowPointMenu = [this, popups, weakView, weakActor](float x, float y) {
    const auto p = popups.lock();
    const auto view = weakView.lock();
    const auto actor = weakActor.lock();
    FQVKVector origin;
    FQVKVector direction;
    // Does nothing when the level's objects are gone or the point gives no ray; a ray that picks
    // no ground shows no menu either.
    if (!p || !view || !actor ||
        !view->DeprojectScreenPoint(x, y, Window.ViewWidth(), Window.ViewHeight(), origin,
                                    direction)) {
      return;
    }
    double lat = 0.0;
    double lon = 0.0;
    std::string place;
    if (actor->PickLatLon(origin, direction, lat, lon, place)) {
      p->ShowPointMenu(lat, lon, place, QPoint(static_cast<int>(x), static_cast<int>(y)));
    }
  };
  pawn->Hooks.TraceTerrain = [](const AQVKSiteActor& actor, const FQVKVector& start,
                                const FQVKVector& direction, FQVKVector& hit) {
    float mapX = 0.0f;
    float mapY = 0.0f;
    return actor.TraceTerrain(start, direction, hit, mapX, mapY);
  };
  pawn->Hooks.SelectFloodedArea = [](AQVKSiteActor& actor, const FQVKVector& location) {
    actor.SelectFloodedArea(location);
  };
  pawn->Hooks.ClearFloodedAreaSelection = [](AQVKSiteActor& actor) {
    actor.ClearFloodedAreaSelection();
  };
  pawn->Hooks.ShowCompartments = [](AQVKSiteActor& actor, const FQVKVector& location,
                                    const FQVKVector& direction) {
    actor.ShowCompartments(location, direction);
  };
}

void FQVKSimWindow::Open() {
  // The level is built before the window shows, because Frame returns false when there is no
  // world.
  BuildLevel();
  Window.Show();
}

int FQVKSimWindow::Run() {
  Window.StartFrameLoop();
  QApplication::exec();
  Window.StopFrameLoop();
  // Read before CloseLevel destroys the world. If the level was closed already, the code that
  // CloseLevel saved is used.
  const int code = World ? World->ExitCode() : ExitCode;
  CloseLevel();
  return code;
}

bool FQVKSimWindow::RunFrames(int frames, float deltaSeconds) {
  return Window.RunFrames(frames, deltaSeconds);
}

void FQVKSimWindow::CloseLevel() {
  // Allows a repeated call: the second finds no world and keeps the exit code saved by the first.
  // The destructor relies on this after Run has closed the level.
  if (World) {
    ExitCode = World->ExitCode();
  }
  // Play ends before the actors go: the run's recorder writes what it holds.
  World.reset();
  Actor.reset();
  View.reset();
}

bool FQVKSimWindow::InitializeGL(qvk::FGLDevice& device, std::string* reason) {
  return Renderer.Initialize(device, reason);
}

bool FQVKSimWindow::Frame(float deltaSeconds) {
  if (!World || bCloseRequested) {
    return false;
  }
  // A reopen asked for during a tick waits until the next frame, so no world is destroyed while it
  // is still ticking.
  if (World->IsReopenRequested()) {
    CloseLevel();
    BuildLevel();
  }
  // The cursor probe reads the point under the mouse of this frame.
  if (View && Input.IsMouseOverView() && Window.ViewWidth() > 0 && Window.ViewHeight() > 0) {
    View->SetCursorPosition(Input.MouseX(), Input.MouseY(), Window.ViewWidth(),
                            Window.ViewHeight());
  } else if (View) {
    View->ClearCursorPosition();
  }
  World->Tick(deltaSeconds);
  // After the tick, so the picture shows the pose that this frame's input led to, not that of the
  // frame before.
  CameraFromPawn();
  // A tick that asks to quit ends here, so AfterFrame is not called for that frame.
  if (World->IsQuitRequested()) {
    return false;
  }
  return !Options.AfterFrame || Options.AfterFrame();
}

void FQVKSimWindow::CameraFromPawn() {
  const std::shared_ptr<AQVKViewPawn> pawn = Pawn.lock();
  // Until both the pawn and the camera are placed nothing is copied, so an unplaced pawn cannot
  // overwrite the view's pose.
  if (!pawn || !pawn->bPlaced || !pawn->Controller || !View || !View->bCameraPlaced) {
    return;
  }
  View->Camera.X = pawn->Location.X;
  View->Camera.Y = pawn->Location.Y;
  View->Camera.Z = pawn->Location.Z;
  View->Camera.PitchDeg = static_cast<float>(pawn->Controller->ControlRotation.Pitch);
  // The pawn's yaw 0 looks east; the camera's 0 looks north.
  View->Camera.YawDeg = static_cast<float>(pawn->Controller->ControlRotation.Yaw + 90.0);
}

void FQVKSimWindow::RenderGL(qvk::FGLDevice& device, int width, int height) {
  if (!View) {
    return;
  }
  Renderer.Render(device, Actor.get(), *View, width, height,
                  static_cast<float>(qvk::PlatformSeconds()));
}

void FQVKSimWindow::PaintCanvas(QPainter& painter, int width, int height) {
  const std::shared_ptr<AQVKHUD> hud = HUD.lock();
  // The size test also protects the aspect ratio below from a division by a height of zero.
  if (!Options.bDrawHUD || !hud || !View || width < 1 || height < 1) {
    return;
  }
  FQVKHUDInput input;
  input.bHasMouse = true;
  input.Mouse = {Input.MouseX(), Input.MouseY()};
  input.bMouseButtonDown = Input.IsKeyDown("LeftMouseButton") ||
                           Input.IsKeyDown("RightMouseButton") ||
                           Input.IsKeyDown("MiddleMouseButton");
  input.PlatformSeconds = qvk::PlatformSeconds();
  if (View->bCameraPlaced) {
    const qvk::FCameraView& camera = View->Camera;
    input.bHasCamera = true;
    input.CameraLocation = {camera.X, camera.Y, camera.Z};
    const double pitch = camera.PitchDeg * std::numbers::pi / 180.0;
    const double yaw = camera.YawDeg * std::numbers::pi / 180.0;
    // North is negative Y here: at pitch 0, yaw 0 gives (0, -1, 0) and yaw 90 gives (1, 0, 0),
    // east. A positive pitch looks up.
    input.CameraDirection = {std::cos(pitch) * std::sin(yaw), -std::cos(pitch) * std::cos(yaw),
                             std::sin(pitch)};
    const qvk::FCameraMatrices m =
        qvk::MakeCameraMatrices(camera, static_cast<float>(width) / static_cast<float>(height),
                                qvk::PlanesForHeight(camera.Z - View->MapBaseZ, View->MapExtentCm));
    // Takes copies of the matrices and the size, so the function does not depend on the view
    // staying as it is.
    input.Project = [m, width, height](const FQVKVector& world, qvk::FCanvasPoint& screen) {
      // The matrix expects positions relative to its origin, so the origin is subtracted first.
      const double d[3] = {world.X - m.Origin[0], world.Y - m.Origin[1], world.Z - m.Origin[2]};
      const auto row = [&m, &d](size_t r) {
        // The matrix is stored column by column: row r is made of the elements r, 4 + r, 8 + r and
        // 12 + r.
        return m.ViewProjection[r] * d[0] + m.ViewProjection[4 + r] * d[1] +
               m.ViewProjection[8 + r] * d[2] + m.ViewProjection[12 + r];
      };
      // Points behind the camera are held at the near plane, as the HUD expects.
      const double w = std::max(row(3), 1e-3);
      // Maps -1..1 to pixels, with Y turned over because the canvas counts downwards. At 800 by
      // 600, a point at (0.5, 0.5) after the division lands at X 600 and Y 150.
      screen.X = static_cast<float>((row(0) / w * 0.5 + 0.5) * width);
      screen.Y = static_cast<float>((0.5 - row(1) / w * 0.5) * height);
      // Tests the value before it was held at the minimum, so the caller can tell a point behind
      // the camera although its screen position is filled in.
      return row(3) > 0.0;
    };
  }
  qvk::FPainterCanvas canvas(painter, static_cast<float>(width), static_cast<float>(height),
                             CanvasImages);
  hud->DrawHUD(&canvas, input);
  CanvasImages.EndFrame();
}

void FQVKSimWindow::ReleaseGL(qvk::FGLDevice& device) {
  (void)device;
  Renderer.Release();
}

void FQVKSimWindow::OnCloseRequested() {
  // The flag stops the next Frame before it ticks, with or without a world; the quit request
  // passes 0, so closing the window counts as a normal end.
  bCloseRequested = true;
  if (World) {
    World->RequestQuit(0);
  }
}
