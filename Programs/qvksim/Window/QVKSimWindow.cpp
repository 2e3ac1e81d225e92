#include "Programs/qvksim/Window/QVKSimWindow.h"

#include "Module/QVKGameMode.h"
#include "Run/QVKSiteActor.h"
#include "Scenario/QVKScenarioPageWidget.h"
#include "Scenario/QVKScenarioWebAdapter.h"
#include "View/QVKHUD.h"
#include "View/QVKViewClasses.h"
#include "View/QVKWindowPageHost.h"

#include "Platform/Core/QVKDateTime.h"
#include "Platform/Tasks/QVKTasks.h"

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <numbers>

FQVKSimWindow::FQVKSimWindow(FQVKSimWindowOptions options)
    : Options(std::move(options)), Window(*this, Input, Options.Window) {
  Pages = std::make_shared<FQVKWindowPageHost>(Window);
  Pages->SetScenarioPageMaker([](FQVKScenarioPageArgs args) -> std::shared_ptr<IQVKWidgetPage> {
    return std::make_shared<FQVKScenarioWidgetPage>(std::move(args),
                                                    std::make_shared<FQVKScenarioWebAdapter>());
  });
}

FQVKSimWindow::~FQVKSimWindow() {
  Window.ReleaseGraphics();
  CloseLevel();
}

void FQVKSimWindow::BuildLevel() {
  qvk::GameThread::SetCurrentAsGameThread();
  Input.ClearBindings();
  World = std::make_unique<qvk::UWorld>();
  const auto mode = World->SpawnActor<AQVKGameMode>("GameMode");
  SetViewClasses(*mode);
  // The pawn ticks before the site actor, so a frame's input reaches the run in the same frame.
  World->SpawnActorOfClass(mode->DefaultPawnClass, "ViewPawn");
  Actor = World->SpawnActor<AQVKSiteActor>("SiteActor");
  View = std::make_shared<FQVKWindowView>();
  Actor->Services.Pages = Pages;
  Actor->Services.View = View;
  Actor->TerrainMaterial = std::make_shared<FQVKMaterial>(FQVKMaterial{"QVKTerrain"});
  if (!Options.SiteFolder.empty()) {
    Actor->SiteFolder = Options.SiteFolder;
  }
  if (Options.Scenario) {
    Actor->Scenario = *Options.Scenario;
    Actor->bShowStartPageOnPlay = false;
    Actor->bShowScenarioPageOnPlay = false;
  }
  if (Options.Configure) {
    Options.Configure(*Actor);
  }
  HUD = std::dynamic_pointer_cast<AQVKHUD>(World->SpawnActorOfClass(mode->HUDClass, "HUD"));
  World->BeginPlay();
}

void FQVKSimWindow::Open() {
  BuildLevel();
  Window.Show();
}

int FQVKSimWindow::Run() {
  Window.StartFrameLoop();
  QApplication::exec();
  Window.StopFrameLoop();
  const int code = World ? World->ExitCode() : ExitCode;
  CloseLevel();
  return code;
}

bool FQVKSimWindow::RunFrames(int frames, float deltaSeconds) {
  return Window.RunFrames(frames, deltaSeconds);
}

void FQVKSimWindow::CloseLevel() {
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
  if (World->IsReopenRequested()) {
    CloseLevel();
    BuildLevel();
  }
  World->Tick(deltaSeconds);
  if (World->IsQuitRequested()) {
    return false;
  }
  return !Options.AfterFrame || Options.AfterFrame();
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
    input.CameraDirection = {std::cos(pitch) * std::sin(yaw), -std::cos(pitch) * std::cos(yaw),
                             std::sin(pitch)};
    const qvk::FCameraMatrices m =
        qvk::MakeCameraMatrices(camera, static_cast<float>(width) / static_cast<float>(height),
                                qvk::PlanesForHeight(camera.Z - View->MapBaseZ, View->MapExtentCm));
    input.Project = [m, width, height](const FQVKVector& world, qvk::FCanvasPoint& screen) {
      const double d[3] = {world.X - m.Origin[0], world.Y - m.Origin[1], world.Z - m.Origin[2]};
      const auto row = [&m, &d](size_t r) {
        return m.ViewProjection[r] * d[0] + m.ViewProjection[4 + r] * d[1] +
               m.ViewProjection[8 + r] * d[2] + m.ViewProjection[12 + r];
      };
      // Points behind the camera are held at the near plane, as the HUD expects.
      const double w = std::max(row(3), 1e-3);
      screen.X = static_cast<float>((row(0) / w * 0.5 + 0.5) * width);
      screen.Y = static_cast<float>((0.5 - row(1) / w * 0.5) * height);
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
  bCloseRequested = true;
  if (World) {
    World->RequestQuit(0);
  }
}
