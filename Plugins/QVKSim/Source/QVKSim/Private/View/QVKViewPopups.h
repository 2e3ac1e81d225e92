#pragma once
// The popups of the running view: the point menu, the gauge rename popup, the find box and the
// flood history panel. The view pawn owns one and calls one function per popup; they sit on the
// window's layers (find box 60, rename 61, flood history 62), and a popup that takes typing has
// the keys until it closes, when the game view gets them back. Closing removes a popup on the
// next tick, so that no widget is destroyed inside its own click; CloseAll (the pawn going, the
// level reopening) removes everything at once.

#include "View/QVKFindText.h"
#include "View/QVKGaugeRename.h"

#include <QMenu>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class AQVKSiteActor;
class FQVKFloodHistory;
class QPoint;
class QWidget;
class SQVKFindBox;
class SQVKFloodHistoryPanel;
namespace qvk {
class FGameWindow;
}

// The window's popup layers and input modes, as the popups use them.
class IQVKPopupWindow {
public:
  virtual ~IQVKPopupWindow() = default;
  virtual void AddLayer(QWidget* widget, int zOrder) = 0;
  virtual void RemoveLayer(QWidget* widget) = 0;
  virtual void SetInputModeUIOnly(QWidget* focus) = 0;
  virtual void SetInputModeGameAndUI() = 0;
  virtual void SetShowMouseCursor(bool bShow) = 0;
  // The parent of menus (the view).
  virtual QWidget* MenuParent() = 0;
};

// The program's window.
std::unique_ptr<IQVKPopupWindow> MakeGameWindowPopups(qvk::FGameWindow& window);

// Links of the flood history open through the desktop's open-address call; the window installs
// this once.
void InstallDesktopLinkOpener();

inline constexpr int FindBoxZOrder = 60;
inline constexpr int RenamePopupZOrder = 61;
inline constexpr int FloodPanelZOrder = 62;

class FQVKViewPopups {
public:
  struct FHooks {
    // Runs a function on the next tick (the world's timer manager); empty: the toolkit's next
    // event-loop turn.
    std::function<void(std::function<void()>)> RunNextTick;
    // Flies the camera to a world point (the find box's Enter).
    std::function<void(const FQVKVector&)> FlyTo;
    // Starts a query's sources; empty: FQVKFloodHistory::QueryPlace.
    std::function<void(FQVKFloodHistory&)> StartQuery;
  };

  // `window` outlives the popups: their destructor takes what is still shown off it.
  FQVKViewPopups(IQVKPopupWindow& window, std::weak_ptr<AQVKSiteActor> actor, FHooks hooks);
  ~FQVKViewPopups();
  FQVKViewPopups(const FQVKViewPopups&) = delete;
  FQVKViewPopups& operator=(const FQVKViewPopups&) = delete;

  void SetSiteActor(std::weak_ptr<AQVKSiteActor> actor);

  // The point menu for a picked map point at the screen position `at` (view coordinates).
  // `placeName` is the nearest place's name, possibly empty.
  void ShowPointMenu(double lat, double lon, const std::string& placeName, const QPoint& at);
  // The menu's label of a point: "Near <place>", else its latitude and longitude.
  static std::string PointLabel(double lat, double lon, const std::string& placeName);
  void OpenFloodHistory(double lat, double lon, const std::string& placeName);
  void CloseFloodHistory();
  // The rename popup of user gauge `row` of the gauge panel.
  void ShowGaugeRename(int32_t row);
  void OnRenameCommitted(const std::string& text, EQVKCommit commit);
  // The slash key.
  void OpenFindBox();
  void CloseFindBox();
  bool FindGo(const std::string& text);
  bool CompleteFindText(const std::string& text, std::string& message, std::string& suggestion);
  // Removes every popup now and gives the keys back to the game view.
  void CloseAll();

  bool IsFindBoxOpen() const { return FindBox != nullptr; }
  bool IsRenameOpen() const { return RenamePopup != nullptr; }
  // True while a popup that takes typing is open (the pawn drops look input and B and U).
  bool IsTypingPopupOpen() const { return IsFindBoxOpen() || IsRenameOpen(); }
  QMenu* GetPointMenu() const { return PointMenu; }
  SQVKFindBox* GetFindBox() const { return FindBox.get(); }
  QWidget* GetRenamePopup() const { return RenamePopup.get(); }
  SQVKFloodHistoryPanel* GetFloodPanel() const { return FloodPanel.get(); }
  const std::shared_ptr<FQVKFloodHistory>& GetFloodHistory() const { return FloodHistory; }

private:
  void Later(std::function<void(FQVKViewPopups&)> fn);
  // Takes a popup off the window on the next tick and gives the keys back to the game view.
  void RemoveNextTick(std::shared_ptr<QWidget> holder);
  void RemovePopup(QWidget* holder);
  void PlaceGauge(double lat, double lon);
  std::shared_ptr<AQVKSiteActor> Actor() const;

  IQVKPopupWindow& Window;
  std::weak_ptr<AQVKSiteActor> SiteActor;
  FHooks Hooks;
  // Held by the next-tick actions, which do nothing once the popups are gone.
  std::shared_ptr<FQVKViewPopups*> Alive;
  QPointer<QMenu> PointMenu;
  std::shared_ptr<QWidget> RenamePopup;
  FQVKRenameTarget RenameTarget;
  FQVKRenameCommits RenameCommits;
  std::shared_ptr<SQVKFindBox> FindBox;
  std::shared_ptr<FQVKFloodHistory> FloodHistory;
  std::shared_ptr<SQVKFloodHistoryPanel> FloodPanel;
  // Closed popups still on the window until the next tick.
  std::vector<std::shared_ptr<QWidget>> Pending;
};
