#pragma once
// The program's one window: an OpenGL 3.3 core view filling it, the page and popup layers over
// the view at their z-orders, and the frame loop that the window drives. A frame is: the input
// queued since the last frame goes to the bindings, the client's frame (the world's tick: pawn,
// site actor, timers), then the view paints (the 3-D scene, then the canvas over it) and the
// layers' widgets paint over both.

#include "Platform/Game/QVKInput.h"
#include "Platform/Qt/QVKGLDevice.h"

#include <QImage>

#include <functional>
#include <memory>
#include <string>

class QPainter;
class QWidget;

namespace qvk {

class IViewClient {
public:
  virtual ~IViewClient() = default;
  // Once the view's context exists (current during the call). False with a reason ends the
  // program: the view cannot draw.
  virtual bool InitializeGL(FGLDevice& device, std::string* reason) = 0;
  // One frame of the world. False when the program should end (a quit was asked).
  virtual bool Frame(float deltaSeconds) = 0;
  // The 3-D scene, with the context current and the view's framebuffer bound.
  virtual void RenderGL(FGLDevice& device, int width, int height) = 0;
  // Over the scene, on the same framebuffer.
  virtual void PaintCanvas(QPainter& painter, int width, int height) = 0;
  // Before the context goes (current during the call).
  virtual void ReleaseGL(FGLDevice& device) = 0;
  // The user closed the window.
  virtual void OnCloseRequested() = 0;
};

struct FWindowOptions {
  std::string Title = "Quorvan";
  int Width = 1600;
  int Height = 900;
};

// The surface format the view asks for; set as the default before the application's first
// window, so every context (Qt's own included) shares it.
void SetDefaultSurfaceFormat();

class FGameWindow {
public:
  FGameWindow(IViewClient& client, FInputBindings& input, const FWindowOptions& options);
  ~FGameWindow();
  FGameWindow(const FGameWindow&) = delete;
  FGameWindow& operator=(const FGameWindow&) = delete;

  void Show();
  // Runs frames from the event loop until the client asks to stop or the window is closed;
  // returns when the loop has ended.
  void StartFrameLoop();
  void StopFrameLoop();
  bool IsFrameLoopRunning() const;
  // Runs `frames` frames at once (tests and screenshots): each processes the pending events,
  // then does one frame with the given time step and paints. False when the client stopped.
  bool RunFrames(int frames, float deltaSeconds);
  // The view's last frame as drawn (a new paint of the scene without its widgets).
  QImage GrabFrame();
  // False with the reason once the view failed to start drawing.
  bool IsViewReady(std::string* reason) const;

  // The page and popup layers: a widget over the view, above every layer of a lower z-order.
  void AddLayer(QWidget* widget, int zOrder);
  void RemoveLayer(QWidget* widget);
  // Keys go to `focus` and not to the bindings; the mouse may leave the view.
  void SetInputModeUIOnly(QWidget* focus);
  // Keys go to the view and its bindings again.
  void SetInputModeGameAndUI();
  void SetShowMouseCursor(bool bShow);
  void Close();
  // Lets the client release what it holds of the view's context now (before the client goes).
  void ReleaseGraphics();

  QWidget* Widget() const;
  int ViewWidth() const;
  int ViewHeight() const;

  struct FImpl;

private:
  std::unique_ptr<FImpl> Impl;
};

} // namespace qvk
