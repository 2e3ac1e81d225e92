#include "Programs/qvksim/Window/QVKSimWindow.h"

#include "Module/QVKGameMode.h"
#include "Run/QVKSiteActor.h"
#include "View/QVKViewClasses.h"
#include "View/QVKWindowPageHost.h"

#include "Platform/Core/QVKDateTime.h"
#include "Platform/Tasks/QVKTasks.h"

#include <QApplication>

FQVKSimWindow::FQVKSimWindow(FQVKSimWindowOptions options)
    : Options(std::move(options)), Window(*this, Input, Options.Window) {
  Pages = std::make_shared<FQVKWindowPageHost>(Window);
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
  World->SpawnActorOfClass(mode->HUDClass, "HUD");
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
  (void)painter;
  (void)width;
  (void)height;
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
