/*
 * Runs the program's window: a top-level frame widget holds an OpenGL view with the layer widgets
 * stacked over it, and a timer drives the frames. Qt events reach the view, which queues them on
 * the input bindings; OneFrame then dispatches that queue, ticks the client and repaints the view,
 * whose paintGL calls back into the client. Once the client's frame returns false, bStopped keeps
 * further frames from running. What the client holds of the GL context must go while that context
 * lives, so teardown goes through ReleaseContext.
 */
#include "Platform/Qt/QVKGameWindow.h"

#include "Platform/Qt/QVKQtInput.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLWidget>
#include <QPainter>
#include <QScreen>
#include <QSurfaceFormat>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <map>

namespace qvk {

// These are requests, and the platform may give another context, so initializeGL checks the
// version it really got.
void SetDefaultSurfaceFormat() {
  QSurfaceFormat format;
  format.setVersion(3, 3);
  format.setProfile(QSurfaceFormat::CoreProfile);
  format.setDepthBufferSize(24);
  format.setStencilBufferSize(8);
  format.setSamples(0);
  QSurfaceFormat::setDefaultFormat(format);
}

namespace {

// Frames are at most this long in world time, so a stall does not leap the world ahead.
constexpr double MaxFrameSeconds = 0.25;

class FViewWidget : public QOpenGLWidget {
public:
  FViewWidget(IViewClient& client, FInputBindings& input, QWidget* parent)
      : QOpenGLWidget(parent), Client(client), Input(input) {
    // Without a focus policy the view would get no key events, and without tracking it would see
    // moves only while a button is held.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
  }
  ~FViewWidget() override {
    ReleaseContext();
    // The base class destroys the context after this object is gone.
    QObject::disconnect(ContextGoing);
  }

  // A null Device means there is nothing left to release, so the destructor, the context's signal
  // and the window can each call this and the client is asked once per Device.
  void ReleaseContext() {
    if (!Device) {
      return;
    }
    // The client's GL calls need this context current, and the callers may be outside any paint.
    makeCurrent();
    Client.ReleaseGL(*Device);
    doneCurrent();
    Device.reset();
  }

  bool bReady = false;
  std::string Failure;
  // Gates key presses only; releases still pass, so a key pressed before the switch can be let go.
  bool bGameKeys = true;

protected:
  void initializeGL() override {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    const QSurfaceFormat format = context ? context->format() : QSurfaceFormat();
    // The version becomes one number: 3.2 gives 32 and is refused, 4.1 gives 41 and passes. On
    // refusal Device stays null, so there is nothing to draw or release.
    if (!context || format.majorVersion() * 10 + format.minorVersion() < 33) {
      Failure = "The view needs OpenGL 3.3; this display gives " +
                std::to_string(format.majorVersion()) + "." +
                std::to_string(format.minorVersion()) + ".";
      return;
    }
    Device = std::make_unique<FGLDevice>(*context->extraFunctions());
    std::string reason;
    // Device is kept even when the client fails, so ReleaseGL still gets called for whatever was
    // made by then.
    bReady = Client.InitializeGL(*Device, &reason);
    if (!bReady) {
      Failure = reason;
    }
    // The context of a widget that is moved or hidden can go; the client lets go of it first.
    ContextGoing =
        connect(context, &QOpenGLContext::aboutToBeDestroyed, this, [this] { ReleaseContext(); });
  }
  void paintGL() override {
    if (!bReady || !Device) {
      return;
    }
    // GL counts device pixels, the painter logical ones: a view 800 wide at ratio 1.5 passes 1200
    // to RenderGL and 800 to PaintCanvas.
    const qreal ratio = devicePixelRatioF();
    const int w = static_cast<int>(width() * ratio);
    const int h = static_cast<int>(height() * ratio);
    Client.RenderGL(*Device, w, h);
    QPainter painter(this);
    Client.PaintCanvas(painter, width(), height());
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (!event->isAutoRepeat() && bGameKeys) {
      Input.QueueKey(KeyNameOfQtKey(event->key()), true);
    }
  }
  void keyReleaseEvent(QKeyEvent* event) override {
    if (!event->isAutoRepeat()) {
      Input.QueueKey(KeyNameOfQtKey(event->key()), false);
    }
  }
  void mousePressEvent(QMouseEvent* event) override {
    // The position is queued first, so the press comes after the pointer's place at the click.
    Input.QueueMouseMove(static_cast<float>(event->position().x()),
                         static_cast<float>(event->position().y()));
    Input.QueueKey(KeyNameOfQtMouseButton(event->button()), true);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    Input.QueueMouseMove(static_cast<float>(event->position().x()),
                         static_cast<float>(event->position().y()));
    Input.QueueKey(KeyNameOfQtMouseButton(event->button()), false);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    Input.QueueMouseMove(static_cast<float>(event->position().x()),
                         static_cast<float>(event->position().y()));
  }
  void leaveEvent(QEvent* event) override {
    Input.QueueMouseLeave();
    QOpenGLWidget::leaveEvent(event);
  }
  void wheelEvent(QWheelEvent* event) override {
    // One notch is 120 eighths of a degree.
    Input.QueueWheel(static_cast<float>(event->angleDelta().y()) / 120.0f);
  }
  void focusOutEvent(QFocusEvent* event) override {
    // The release events of keys still held would go to another widget or window, leaving them
    // down in the bindings.
    Input.ReleaseAll();
    QOpenGLWidget::focusOutEvent(event);
  }

private:
  IViewClient& Client;
  FInputBindings& Input;
  std::unique_ptr<FGLDevice> Device;
  QMetaObject::Connection ContextGoing;
};

// The top-level window: the view and the layers all fill it.
class FFrameWidget : public QWidget {
public:
  explicit FFrameWidget(IViewClient& client) : Client(client) {}
  std::function<void()> OnResized;

protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (OnResized) {
      OnResized();
    }
  }
  void closeEvent(QCloseEvent* event) override {
    Client.OnCloseRequested();
    event->accept();
  }

private:
  IViewClient& Client;
};

} // namespace

struct FGameWindow::FImpl {
  IViewClient& Client;
  FInputBindings& Input;
  std::unique_ptr<FFrameWidget> Frame;
  // Owned by Frame as its Qt child, so nothing here deletes it.
  FViewWidget* View = nullptr;
  // Sorted by z-order. The pointers are bare, so a widget must be removed before it is deleted.
  std::multimap<int, QWidget*> Layers;
  QTimer Timer;
  QElapsedTimer Clock;
  bool bStopped = false;

  FImpl(IViewClient& client, FInputBindings& input) : Client(client), Input(input) {}

  void Layout() {
    const QRect rect(QPoint(0, 0), Frame->size());
    View->setGeometry(rect);
    // Lower z-orders first, so each later raise puts a higher layer above them.
    for (auto& [z, widget] : Layers) {
      (void)z;
      widget->setGeometry(rect);
      widget->raise();
    }
  }

  // Shared by the timer and RunFrames. Input goes out before the client's tick so that the tick
  // follows it, and a refused frame is not painted.
  bool OneFrame(float dt) {
    if (bStopped) {
      return false;
    }
    Input.Dispatch();
    if (!Client.Frame(dt)) {
      bStopped = true;
      return false;
    }
    if (View->isVisible()) {
      // repaint draws at once, where update would leave the painting to a later event.
      View->repaint();
    }
    return true;
  }
};

FGameWindow::FGameWindow(IViewClient& client, FInputBindings& input, const FWindowOptions& options)
    : Impl(std::make_unique<FImpl>(client, input)) {
  Impl->Frame = std::make_unique<FFrameWidget>(client);
  Impl->Frame->setWindowTitle(QString::fromStdString(options.Title));
  QSize size(std::max(options.Width, 64), std::max(options.Height, 64));
  // Larger than the screen's free area, the window would open partly off it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // With 1366 by 728 free, the default 1600 by 900 opens at 1366 by 728; the last step keeps 64
    // as the least side.
    size = size.boundedTo(screen->availableGeometry().size()).expandedTo(QSize(64, 64));
  }
  Impl->Frame->resize(size);
  Impl->View = new FViewWidget(client, input, Impl->Frame.get());
  // Set only once View exists, because Layout uses it. The resize above came before this, hence
  // the direct call to Layout.
  Impl->Frame->OnResized = [impl = Impl.get()] { impl->Layout(); };
  Impl->Layout();
  Impl->Timer.setTimerType(Qt::PreciseTimer);
  // The step governor paces the frames; the loop only yields to the events between them and
  // keeps an idle view (a paused run, a small map) from spinning above 250 frames a second.
  Impl->Timer.setInterval(4);
  QObject::connect(&Impl->Timer, &QTimer::timeout, [impl = Impl.get()] {
    const double elapsed = static_cast<double>(impl->Clock.nsecsElapsed()) * 1e-9;
    impl->Clock.restart();
    // A stall of 0.4 s counts as 0.25 s, and the lower bound keeps the step above zero.
    const float dt = static_cast<float>(std::clamp(elapsed, 1e-4, MaxFrameSeconds));
    if (!impl->OneFrame(dt)) {
      impl->Timer.stop();
      QApplication::quit();
    }
  });
}

FGameWindow::~FGameWindow() {
  Impl->Timer.stop();
  for (auto& [z, widget] : Impl->Layers) {
    (void)z;
    // Detached so that Frame, destroyed with Impl after this body, does not delete the layers as
    // its children.
    widget->setParent(nullptr);
  }
  Impl->Layers.clear();
  Impl->View->ReleaseContext();
}

void FGameWindow::Show() {
  Impl->Frame->show();
  Impl->View->setFocus();
}

void FGameWindow::StartFrameLoop() {
  // The clock starts first so the first tick measures from here. The call returns at once; the
  // ticks come from the application's event loop.
  Impl->Clock.start();
  Impl->Timer.start();
}

void FGameWindow::StopFrameLoop() {
  Impl->Timer.stop();
}

bool FGameWindow::IsFrameLoopRunning() const {
  return Impl->Timer.isActive();
}

bool FGameWindow::RunFrames(int frames, float deltaSeconds) {
  for (int i = 0; i < frames; ++i) {
    QApplication::processEvents();
    if (!Impl->OneFrame(deltaSeconds)) {
      return false;
    }
  }
  return true;
}

QImage FGameWindow::GrabFrame() {
  return Impl->View->grabFramebuffer();
}

bool FGameWindow::IsViewReady(std::string* reason) const {
  if (!Impl->View->bReady && reason) {
    *reason =
        Impl->View->Failure.empty() ? "The view has not started drawing yet." : Impl->View->Failure;
  }
  return Impl->View->bReady;
}

void FGameWindow::AddLayer(QWidget* widget, int zOrder) {
  if (!widget) {
    return;
  }
  // Adding a widget again moves it to the new z-order instead of listing it twice. Among equal
  // z-orders the last added lies on top, as the multimap keeps insertion order.
  RemoveLayer(widget);
  widget->setParent(Impl->Frame.get());
  Impl->Layers.emplace(zOrder, widget);
  Impl->Layout();
  // Qt hides a widget when its parent changes, so it has to be shown again.
  widget->show();
}

void FGameWindow::RemoveLayer(QWidget* widget) {
  for (auto it = Impl->Layers.begin(); it != Impl->Layers.end(); ++it) {
    if (it->second == widget) {
      widget->hide();
      widget->setParent(nullptr);
      Impl->Layers.erase(it);
      break;
    }
  }
}

void FGameWindow::SetInputModeUIOnly(QWidget* focus) {
  Impl->View->bGameKeys = false;
  // Once the focus moves, the releases of held keys no longer reach the view, so they are let go
  // here.
  Impl->Input.ReleaseAll();
  Impl->Input.bGameInput = false;
  if (focus) {
    focus->setFocus();
  }
}

void FGameWindow::SetInputModeGameAndUI() {
  Impl->View->bGameKeys = true;
  Impl->Input.bGameInput = true;
  Impl->View->setFocus();
}

void FGameWindow::SetShowMouseCursor(bool bShow) {
  // Only the view's cursor changes; the layers are its siblings and do not inherit it.
  Impl->View->setCursor(bShow ? Qt::ArrowCursor : Qt::BlankCursor);
}

void FGameWindow::ReleaseGraphics() {
  Impl->View->ReleaseContext();
}

void FGameWindow::Close() {
  Impl->Frame->close();
}

QWidget* FGameWindow::Widget() const {
  return Impl->Frame.get();
}

int FGameWindow::ViewWidth() const {
  return Impl->View->width();
}

int FGameWindow::ViewHeight() const {
  return Impl->View->height();
}

} // namespace qvk
