#pragma once
// The interactive simulator's window: the level (game mode, view pawn, site actor, HUD) in a
// world that the window's frame loop ticks, the site actor's window services (the viewport's
// pages and the map view) and the drawing of its terrain. Reopening the level builds it again in
// the same window.

#include "Run/QVKServices.h"
#include "Site/QVKScenario.h"
#include "View/QVKViewPopups.h"
#include "View/QVKViewRenderer.h"
#include "View/QVKWindowView.h"

#include "Platform/Game/QVKGame.h"
#include "Platform/Game/QVKInput.h"
#include "Platform/Qt/QVKGameWindow.h"
#include "Platform/Qt/QVKPainterCanvas.h"

#include <QImage>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class AQVKHUD;
class AQVKSiteActor;
class AQVKViewPawn;
class FQVKWindowPageHost;

struct FQVKSimWindowOptions {
  // The site actor's site folder; empty keeps its default.
  std::string SiteFolder;
  // Run at once on this scenario; without one the actor opens its start page.
  std::optional<FQVKScenarioSpec> Scenario;
  qvk::FWindowOptions Window;
  // The HUD over the terrain (tests of the terrain alone turn it off).
  bool bDrawHUD = true;
  // Called on each new site actor before play begins (tests set its properties here).
  std::function<void(AQVKSiteActor&)> Configure;
  // Called after every frame of the loop; false ends the program (a screenshot taken).
  std::function<bool()> AfterFrame;
};

class FQVKSimWindow : public qvk::IViewClient {
public:
  explicit FQVKSimWindow(FQVKSimWindowOptions options);
  ~FQVKSimWindow() override;
  FQVKSimWindow(const FQVKSimWindow&) = delete;
  FQVKSimWindow& operator=(const FQVKSimWindow&) = delete;

  // Builds the level and shows the window; play begins at once.
  void Open();
  // Runs the frame loop in the application's event loop until the window closes or the world
  // quits, then ends play. Returns the world's exit code.
  int Run();
  // For tests: frames at a fixed step, each painted.
  bool RunFrames(int frames, float deltaSeconds);
  QImage GrabFrame() { return Window.GrabFrame(); }
  bool IsViewReady(std::string* reason) const { return Window.IsViewReady(reason); }
  // Ends play of the level (the run's records are closed) and lets go of it.
  void CloseLevel();

  AQVKSiteActor* GetActor() const { return Actor.get(); }
  FQVKWindowView* GetView() const { return View.get(); }
  std::shared_ptr<AQVKViewPawn> GetPawn() const { return Pawn.lock(); }
  std::shared_ptr<AQVKHUD> GetHUD() const { return HUD.lock(); }
  qvk::UWorld* GetWorld() const { return World.get(); }
  qvk::FGameWindow& GetWindow() { return Window; }
  qvk::FInputBindings& GetInput() { return Input; }
  const FQVKViewRenderer& GetRenderer() const { return Renderer; }

  // qvk::IViewClient
  bool InitializeGL(qvk::FGLDevice& device, std::string* reason) override;
  bool Frame(float deltaSeconds) override;
  void RenderGL(qvk::FGLDevice& device, int width, int height) override;
  void PaintCanvas(QPainter& painter, int width, int height) override;
  void ReleaseGL(qvk::FGLDevice& device) override;
  void OnCloseRequested() override;

private:
  void BuildLevel();
  // Hands the pawn the popups it opens from its keys.
  void ConnectPopups(const std::shared_ptr<AQVKViewPawn>& pawn);
  // The view draws from where the pawn is and looks.
  void CameraFromPawn();

  FQVKSimWindowOptions Options;
  qvk::FInputBindings Input;
  qvk::FGameWindow Window;
  std::shared_ptr<FQVKWindowPageHost> Pages;
  std::unique_ptr<qvk::UWorld> World;
  std::shared_ptr<AQVKSiteActor> Actor;
  std::shared_ptr<FQVKWindowView> View;
  std::weak_ptr<AQVKHUD> HUD;
  std::weak_ptr<AQVKViewPawn> Pawn;
  // The running view's popups (find box, gauge rename, flood history, point menu), made anew
  // with each level; the pawn's hooks hold them weakly.
  std::unique_ptr<IQVKPopupWindow> PopupWindow;
  std::shared_ptr<FQVKViewPopups> Popups;
  FQVKViewRenderer Renderer;
  qvk::FCanvasImageCache CanvasImages;
  bool bCloseRequested = false;
  int ExitCode = 0;
};
