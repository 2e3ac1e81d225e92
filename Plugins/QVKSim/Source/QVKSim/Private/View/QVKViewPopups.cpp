/*
 * Opens and closes the point menu, flood history panel, gauge rename box and find box that lie
 * over the map view. User actions come back through callbacks, look up the site actor afresh
 * through a weak pointer, and end as changes to its gauges and banner or as a flight through a
 * hook. The rename and find boxes take the keyboard; on commit or close they move to a pending
 * list and leave the window on the next tick, which also gives the keys back. CloseAll removes
 * everything at once instead, and the destructor relies on it. Callbacks that can outlive this
 * object check a weak copy of Alive first.
 */
#include "View/QVKViewPopups.h"

#include "View/QVKWidgetStyle.h"
#include "View/SQVKFindBox.h"
#include "View/SQVKFloodHistoryPanel.h"

#include "Run/QVKSiteActor.h"
#include "Web/QVKBrowserLinks.h"
#include "Web/QVKFloodHistory.h"

#include "Platform/Qt/QVKDesktop.h"
#include "Platform/Qt/QVKGameWindow.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace {

// Forwards each popup request to the real game window, so the popup code depends only on the
// interface. It keeps a reference, so the window must outlive it.
class FQVKGameWindowPopups : public IQVKPopupWindow {
public:
  explicit FQVKGameWindowPopups(qvk::FGameWindow& window) : Window(window) {}
  void AddLayer(QWidget* widget, int zOrder) override { Window.AddLayer(widget, zOrder); }
  void RemoveLayer(QWidget* widget) override { Window.RemoveLayer(widget); }
  void SetInputModeUIOnly(QWidget* focus) override { Window.SetInputModeUIOnly(focus); }
  void SetInputModeGameAndUI() override { Window.SetInputModeGameAndUI(); }
  void SetShowMouseCursor(bool bShow) override { Window.SetShowMouseCursor(bShow); }
  QWidget* MenuParent() override { return Window.Widget(); }

private:
  qvk::FGameWindow& Window;
};

// Passes the address and the reason pointer straight through, so success or failure is whatever
// the platform call reports.
class FQVKDesktopAddressOpener : public IQVKLinkOpener {
public:
  bool Open(const std::string& url, std::string* reason) override {
    return qvk::OpenWebAddress(url, reason);
  }
};

// The rename popup's edit box: Escape puts the old name back and commits as a cancel.
class FQVKRenameBox : public QLineEdit {
public:
  FQVKRenameBox(const QString& text, std::function<void(const std::string&, EQVKCommit)> commit)
      : QLineEdit(text), OnCommit(std::move(commit)), Original(text) {
    connect(this, &QLineEdit::returnPressed, this,
            [this] { OnCommit(this->text().toStdString(), EQVKCommit::Enter); });
    // Qt emits editingFinished after Enter as well as when focus leaves. The box still has focus
    // after Enter, because its removal waits for the next tick, so the focus test lets only a real
    // loss of focus through as FocusLost.
    connect(this, &QLineEdit::editingFinished, this, [this] {
      if (!hasFocus()) {
        OnCommit(this->text().toStdString(), EQVKCommit::FocusLost);
      }
    });
  }

protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      // The old text must be back before the commit, since the callback is given whatever the box
      // holds. Accepting the event and skipping the base class keeps Escape from going on to a
      // parent widget.
      setText(Original);
      OnCommit(text().toStdString(), EQVKCommit::Escape);
      event->accept();
      return;
    }
    QLineEdit::keyPressEvent(event);
  }
  void focusInEvent(QFocusEvent* event) override {
    QLineEdit::focusInEvent(event);
    // A mouse press that gives the box focus is handled after this event and would clear a
    // selection made here, so selecting waits for the event loop. Passing the box as context drops
    // the call if the box is destroyed first.
    QTimer::singleShot(0, this, [this] { selectAll(); });
  }

private:
  std::function<void(const std::string&, EQVKCommit)> OnCommit;
  QString Original;
};

// Widgets shared with next-tick actions are deleted through the toolkit, never inside their own
// event handler.
template <class T> std::shared_ptr<T> Shared(T* widget) {
  // Hiding takes effect as soon as the last reference goes, while the deletion itself waits for
  // the event loop. The deleter travels with the pointer, so it still applies after a conversion
  // to shared_ptr<QWidget>.
  return std::shared_ptr<T>(widget, [](T* w) {
    w->hide();
    w->deleteLater();
  });
}

} // namespace

std::unique_ptr<IQVKPopupWindow> MakeGameWindowPopups(qvk::FGameWindow& window) {
  return std::make_unique<FQVKGameWindowPopups>(window);
}

void InstallDesktopLinkOpener() {
  SetQVKLinkOpener(std::make_shared<FQVKDesktopAddressOpener>());
}

// The window is held by reference and is used again in the destructor, so it must outlive this
// object. Alive stores this object's address for callbacks to test, so the object must stay where
// it was built.
FQVKViewPopups::FQVKViewPopups(IQVKPopupWindow& window, std::weak_ptr<AQVKSiteActor> actor,
                               FHooks hooks)
    : Window(window), SiteActor(std::move(actor)), Hooks(std::move(hooks)),
      Alive(std::make_shared<FQVKViewPopups*>(this)) {}

FQVKViewPopups::~FQVKViewPopups() {
  CloseAll();
}

// Popups that are already open stay open and find the new actor the next time they look one up.
void FQVKViewPopups::SetSiteActor(std::weak_ptr<AQVKSiteActor> actor) {
  SiteActor = std::move(actor);
}

// Gives null once the actor is gone. Callers keep the returned pointer for their whole call, which
// also keeps the raw pointers captured in their helper lambdas valid.
std::shared_ptr<AQVKSiteActor> FQVKViewPopups::Actor() const {
  return SiteActor.lock();
}

void FQVKViewPopups::Later(std::function<void(FQVKViewPopups&)> fn) {
  // Only a weak reference travels with the deferred call, so work still queued when this object is
  // destroyed does nothing.
  std::function<void()> run = [weak = std::weak_ptr<FQVKViewPopups*>(Alive), fn = std::move(fn)] {
    if (const auto self = weak.lock()) {
      fn(**self);
    }
  };
  // The hook lets the owner choose how the next tick runs; without it a zero-length timer runs the
  // work when control returns to the event loop.
  if (Hooks.RunNextTick) {
    Hooks.RunNextTick(std::move(run));
  } else {
    QTimer::singleShot(0, std::move(run));
  }
}

void FQVKViewPopups::RemoveNextTick(std::shared_ptr<QWidget> holder) {
  // Read before the move, which leaves holder empty. Pending then owns the widget until the tick,
  // and the raw pointer serves as the key to find it again.
  QWidget* const raw = holder.get();
  Pending.push_back(std::move(holder));
  Later([raw](FQVKViewPopups& popups) { popups.RemovePopup(raw); });
}

void FQVKViewPopups::RemovePopup(QWidget* holder) {
  const auto it = std::find_if(Pending.begin(), Pending.end(),
                               [holder](const auto& pending) { return pending.get() == holder; });
  // CloseAll may have emptied the list since the removal was asked for. The pointer is not
  // dereferenced before a match shows that the widget is still owned here.
  if (it == Pending.end()) {
    return;
  }
  // The layer goes before the list entry, because erasing the entry may drop the last reference to
  // the widget.
  Window.RemoveLayer(holder);
  Pending.erase(it);
  Window.SetInputModeGameAndUI();
  Window.SetShowMouseCursor(true);
}

std::string FQVKViewPopups::PointLabel(double lat, double lon, const std::string& placeName) {
  if (!placeName.empty()) {
    return "Near " + placeName;
  }
  char text[64];
  // Five decimals are about one metre of latitude: 51.5 and -0.12 give "51.50000, -0.12000". The
  // longest valid pair, "-90.00000, -180.00000", takes 21 characters and fits the buffer easily.
  std::snprintf(text, sizeof text, "%.5f, %.5f", lat, lon);
  return text;
}

void FQVKViewPopups::ShowPointMenu(double lat, double lon, const std::string& placeName,
                                   const QPoint& at) {
  if (!Actor() || Window.MenuParent() == nullptr) {
    return;
  }
  if (PointMenu) {
    PointMenu->close();
  }
  auto* menu = new QMenu(Window.MenuParent());
  menu->setObjectName("QVKPointMenu");
  // No shared pointer owns this menu: it deletes itself on closing, and its parent widget is the
  // fallback owner.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setToolTipsVisible(true);
  menu->setStyleSheet(
      "QMenu { background-color: " + CssColor(LinearColor(0.03f, 0.04f, 0.06f, 0.95f)) +
      "; color: white; padding: 4px; }");
  QAction* place = menu->addAction("Place a gauge here");
  place->setObjectName("QVKPointMenu.Place");
  place->setToolTip("Records the water depth here; double-click its name in the gauge panel to "
                    "rename it");
  QAction* history = menu->addAction("Historical flooding");
  history->setObjectName("QVKPointMenu.History");
  history->setToolTip(QString::fromStdString(PointLabel(lat, lon, placeName)));
  const std::weak_ptr<FQVKViewPopups*> weak = Alive;
  // The coordinates are captured by value because popup() returns at once and the choice comes
  // after this method has ended.
  QObject::connect(place, &QAction::triggered, menu, [this, weak, lat, lon] {
    if (weak.lock()) {
      PlaceGauge(lat, lon);
    }
  });
  QObject::connect(history, &QAction::triggered, menu, [this, weak, lat, lon, placeName] {
    if (weak.lock()) {
      OpenFloodHistory(lat, lon, placeName);
    }
  });
  PointMenu = menu;
  // The position is in the parent widget's own coordinates, while popup() wants screen
  // coordinates.
  menu->popup(Window.MenuParent()->mapToGlobal(at));
}

void FQVKViewPopups::PlaceGauge(double lat, double lon) {
  const std::shared_ptr<AQVKSiteActor> actor = Actor();
  if (!actor) {
    return;
  }
  std::string message;
  const FQVKMapPointToWorld toWorld = [raw = actor.get()](float x, float y, float lift) {
    return raw->MapPointToWorld(x, y, lift);
  };
  // Without a loaded site the call gets a null site and an empty conversion function, so both are
  // absent together.
  PlaceUserGauge(actor->UserGauges, actor->Site.get(), actor->Site ? toWorld : nullptr, lat, lon,
                 message);
  // The message goes to the banner whatever the outcome, so a refusal is shown in the same way as
  // a success.
  actor->Banner = message;
  actor->BannerTime = actor->Now();
}

void FQVKViewPopups::OpenFloodHistory(double lat, double lon, const std::string& placeName) {
  // At most one history is open. Each opening makes a new object, so a late answer for the
  // previous place cannot fill this panel.
  CloseFloodHistory();
  FloodHistory = std::make_shared<FQVKFloodHistory>();
  FloodHistory->Lat = lat;
  FloodHistory->Lon = lon;
  FloodHistory->PlaceName = placeName;
  const std::weak_ptr<FQVKViewPopups*> weak = Alive;
  FloodPanel = Shared(new SQVKFloodHistoryPanel({FloodHistory, [weak] {
                                                   if (const auto self = weak.lock()) {
                                                     // Not inside the panel's own click.
                                                     (*self)->Later([](FQVKViewPopups& popups) {
                                                       popups.CloseFloodHistory();
                                                     });
                                                   }
                                                 }}));
  // The panel is given the history, so a strong pointer back to the panel could keep both alive
  // for good. This is set before the query starts so that an immediate answer also redraws the
  // list.
  FloodHistory->OnChanged = [panel = std::weak_ptr<SQVKFloodHistoryPanel>(FloodPanel)] {
    if (const auto shown = panel.lock()) {
      shown->RebuildRecordList();
    }
  };
  Window.AddLayer(FloodPanel.get(), FloodPanelZOrder);
  FloodPanel->show();
  if (Hooks.StartQuery) {
    Hooks.StartQuery(*FloodHistory);
  } else {
    FloodHistory->QueryPlace(lat, lon, placeName);
  }
}

void FQVKViewPopups::CloseFloodHistory() {
  if (FloodHistory) {
    // Others may still hold the history after the reset below, so it is marked closed and its
    // callback is cut first. With nothing open, the whole method does nothing.
    FloodHistory->bClosed = true;
    FloodHistory->OnChanged = nullptr;
  }
  FloodHistory.reset();
  if (FloodPanel) {
    Window.RemoveLayer(FloodPanel.get());
  }
  FloodPanel.reset();
}

void FQVKViewPopups::ShowGaugeRename(int32_t row) {
  const std::shared_ptr<AQVKSiteActor> actor = Actor();
  if (!actor || RenamePopup) {
    return;
  }
  // The target is remembered instead of the bare row, because the gauge list can change while the
  // user types; the commit looks the row up again. If no target can be made, no popup opens.
  if (!MakeRenameTarget(actor->UserGauges.Gauges, row, RenameTarget)) {
    return;
  }
  // Each popup starts with fresh commit state, so an earlier rename cannot affect this one.
  RenameCommits = FQVKRenameCommits();
  auto* popup = new QWidget();
  popup->setObjectName("QVKGaugeRename");
  auto* outer = new QVBoxLayout(popup);
  outer->setContentsMargins(0, 130, 0, 0);
  outer->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  auto* frame = new QFrame();
  frame->setObjectName("QVKGaugeRename.Frame");
  // The dot in the object name is escaped, since a style sheet would otherwise read ".Frame" as a
  // class selector and the background would not apply.
  frame->setStyleSheet("#QVKGaugeRename\\.Frame { background-color: " +
                       CssColor(LinearColor(0.01f, 0.03f, 0.06f, 0.92f)) + "; }");
  outer->addWidget(frame);
  MaskToChild(popup, frame);
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(14, 10, 14, 10);
  auto* label = new QLabel("Rename the gauge: Enter to keep, Esc to cancel");
  label->setObjectName("QVKGaugeRename.Prompt");
  SetTextStyle(label, QVKFont(10, false), LinearColor(0.7f, 0.76f, 0.84f));
  label->setContentsMargins(0, 0, 0, 6);
  column->addWidget(label);
  const std::weak_ptr<FQVKViewPopups*> weak = Alive;
  auto* edit = new FQVKRenameBox(QString::fromStdString(RenameTarget.Name),
                                 [weak](const std::string& text, EQVKCommit commit) {
                                   if (const auto self = weak.lock()) {
                                     (*self)->OnRenameCommitted(text, commit);
                                   }
                                 });
  edit->setObjectName("QVKGaugeRename.Name");
  edit->setFixedWidth(320);
  edit->setFont(QVKFont(13, false));
  column->addWidget(edit);
  RenamePopup = Shared(popup);
  Window.AddLayer(popup, RenamePopupZOrder);
  popup->show();
  Window.SetInputModeUIOnly(edit);
  Window.SetShowMouseCursor(true);
}

void FQVKViewPopups::OnRenameCommitted(const std::string& text, EQVKCommit commit) {
  if (!RenamePopup) {
    return;
  }
  // A commit that is turned down here changes no gauge, but the popup is still taken away below.
  if (RenameCommits.Commit(commit)) {
    if (const std::shared_ptr<AQVKSiteActor> actor = Actor()) {
      int32_t row = -1;
      std::string reason;
      if (ResolveRenameTarget(actor->UserGauges.Gauges, RenameTarget, row, &reason)) {
        std::string message;
        RenameUserGauge(actor->UserGauges, row, text, message);
        // An empty message leaves the current banner and its time untouched.
        if (!message.empty()) {
          actor->Banner = message;
          actor->BannerTime = actor->Now();
        }
      } else {
        actor->Banner = reason;
        actor->BannerTime = actor->Now();
      }
    }
  }
  // Taken out at once, so that a second commit (the focus leaving the box) does nothing.
  RemoveNextTick(std::move(RenamePopup));
  RenamePopup.reset();
}

void FQVKViewPopups::OpenFindBox() {
  const std::shared_ptr<AQVKSiteActor> actor = Actor();
  // A second request while the box is open is ignored, and the box does not open over an open
  // page.
  if (FindBox || !actor || actor->PageFlow.IsOpen()) {
    return;
  }
  const std::weak_ptr<FQVKViewPopups*> weak = Alive;
  SQVKFindBox::FArguments args;
  args.OnComplete = [weak](const std::string& text, std::string& message, std::string& suggestion) {
    const auto self = weak.lock();
    // If this object is gone the callback returns false, the same answer as for text that cannot
    // be resolved.
    return self && (*self)->CompleteFindText(text, message, suggestion);
  };
  args.OnGo = [weak](const std::string& text) {
    const auto self = weak.lock();
    return self && (*self)->FindGo(text);
  };
  args.OnClose = [weak] {
    if (const auto self = weak.lock()) {
      (*self)->CloseFindBox();
    }
  };
  FindBox = Shared(new SQVKFindBox(std::move(args)));
  Window.AddLayer(FindBox.get(), FindBoxZOrder);
  FindBox->show();
  Window.SetInputModeUIOnly(FindBox->GetEditableText());
  Window.SetShowMouseCursor(true);
}

bool FQVKViewPopups::CompleteFindText(const std::string& text, std::string& message,
                                      std::string& suggestion) {
  const std::shared_ptr<AQVKSiteActor> actor = Actor();
  if (!actor) {
    return false;
  }
  FQVKFindSources sources{actor->Places, actor->CreekGauges, actor->UserGauges.Gauges,
                          [raw = actor.get()](double lat, double lon, FQVKVector& out) {
                            return raw->LatLonToWorld(lat, lon, out);
                          }};
  // Completion needs only the message and the suggestion, so the resolved point is dropped and
  // typing does not move the view.
  FQVKVector point;
  return ResolveFindText(sources, text, point, message, suggestion);
}

bool FQVKViewPopups::FindGo(const std::string& text) {
  const std::shared_ptr<AQVKSiteActor> actor = Actor();
  if (!actor) {
    return false;
  }
  FQVKFindSources sources{actor->Places, actor->CreekGauges, actor->UserGauges.Gauges,
                          [raw = actor.get()](double lat, double lon, FQVKVector& out) {
                            return raw->LatLonToWorld(lat, lon, out);
                          }};
  FQVKVector point;
  std::string message;
  std::string name;
  if (!ResolveFindText(sources, text, point, message, name)) {
    // The box stays open on a failed search, so the user can correct the text.
    return false;
  }
  if (Hooks.FlyTo) {
    Hooks.FlyTo(point);
  }
  // This runs inside the box's own callback, so closing only queues the removal and the widget
  // survives until the callback returns.
  CloseFindBox();
  return true;
}

void FQVKViewPopups::CloseFindBox() {
  if (!FindBox) {
    return;
  }
  RemoveNextTick(std::move(FindBox));
  FindBox.reset();
}

void FQVKViewPopups::CloseAll() {
  if (PointMenu) {
    PointMenu->close();
  }
  // Worked out before the pointers are cleared. Pending removals count too: clearing the list
  // cancels the step in RemovePopup that would have given the keys back, so it has to happen here.
  const bool bTyping = IsTypingPopupOpen() || !Pending.empty();
  CloseFloodHistory();
  if (FindBox) {
    Window.RemoveLayer(FindBox.get());
    FindBox.reset();
  }
  if (RenamePopup) {
    Window.RemoveLayer(RenamePopup.get());
    RenamePopup.reset();
  }
  // Removals already asked for find nothing left to do.
  for (const std::shared_ptr<QWidget>& pending : Pending) {
    Window.RemoveLayer(pending.get());
  }
  Pending.clear();
  // If no typing popup was open and no removal was waiting, the input mode and cursor are left as
  // they were.
  if (bTyping) {
    Window.SetInputModeGameAndUI();
    Window.SetShowMouseCursor(true);
  }
}
