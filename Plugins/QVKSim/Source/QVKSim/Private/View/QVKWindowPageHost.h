#pragma once
// The window's viewport for the site actor's pages: each page's widget goes on the window's
// layers at the page's z-order, and the input modes move the keys between the view and the page.

#include "Run/QVKServices.h"

#include <functional>
#include <map>
#include <memory>

class QWidget;
namespace qvk {
class FGameWindow;
}

// A page that the window can show: its widget, owned by the page.
class IQVKWidgetPage : public IQVKPage {
public:
  virtual QWidget* GetWidget() = 0;
};

// A page of the kind asked for until its own widget exists: its message and the buttons of the
// delegates it was given (resume, quit, start, back), so a run can still go on or end.
std::shared_ptr<IQVKWidgetPage>
MakeSimplePage(std::string_view kind, const std::string& title, const std::string& message,
               std::vector<std::pair<std::string, std::function<void()>>> buttons);

class FQVKWindowPageHost : public IQVKPageHost {
public:
  explicit FQVKWindowPageHost(qvk::FGameWindow& window) : Window(window) {}
  ~FQVKWindowPageHost() override;

  // The start page's own widgets come from a window layer above this one; without a maker the
  // page is a plain one with its message and its way back.
  using FStartPageMaker = std::function<std::shared_ptr<IQVKWidgetPage>(FQVKStartPageArgs)>;
  void SetStartPageMaker(FStartPageMaker maker) { StartPageMaker = std::move(maker); }
  // The scenario page's own widgets come from a window layer above this one; without a maker the
  // page is a plain one with its way to start and back.
  using FScenarioPageMaker = std::function<std::shared_ptr<IQVKWidgetPage>(FQVKScenarioPageArgs)>;
  void SetScenarioPageMaker(FScenarioPageMaker maker) { ScenarioPageMaker = std::move(maker); }

  bool HasViewport() const override { return true; }
  std::shared_ptr<IQVKPage> MakeStartPage(FQVKStartPageArgs args) override;
  std::shared_ptr<IQVKPage> MakeScenarioPage(FQVKScenarioPageArgs args) override;
  std::shared_ptr<IQVKPage> MakeComparePage(FQVKComparePageArgs args) override;
  void AddToViewport(const std::shared_ptr<FQVKPageHostWidget>& host, int32_t zOrder) override;
  void RemoveFromViewport(const std::shared_ptr<FQVKPageHostWidget>& host) override;
  bool HasPlayerController() const override { return true; }
  void SetInputModeUIOnly(const std::shared_ptr<IQVKPage>& focus) override;
  void SetInputModeGameAndUI() override;
  void SetShowMouseCursor(bool bShow) override;
  void QuitGame(qvk::UWorld* world) override;

private:
  qvk::FGameWindow& Window;
  FStartPageMaker StartPageMaker;
  FScenarioPageMaker ScenarioPageMaker;
  // What each host shows, held so the widget stays alive while it is on the viewport.
  std::map<const FQVKPageHostWidget*, std::shared_ptr<IQVKPage>> Shown;
};
