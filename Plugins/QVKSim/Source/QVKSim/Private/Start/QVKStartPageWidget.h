#pragma once
// The start page as Qt widgets over its model: the top bar, the menu with the saved scenarios and
// the past runs, and the sub-pages (maps, data accounts, how it works, credits, controls) in one
// switcher. The page's own timer reads the model again while the page is shown; every press goes
// to the model's handler.

#include "Start/QVKStartPageModel.h"

#include "View/QVKWindowPageHost.h"

#include <memory>
#include <string_view>

class QWidget;
class FQVKStartPageView;

class FQVKStartPageWidget : public IQVKWidgetPage {
public:
  FQVKStartPageWidget(FQVKStartPageArgs args, FQVKStartPageServices services);
  ~FQVKStartPageWidget() override;
  FQVKStartPageWidget(const FQVKStartPageWidget&) = delete;
  FQVKStartPageWidget& operator=(const FQVKStartPageWidget&) = delete;

  std::string_view GetKind() const override { return "StartPage"; }
  QWidget* GetWidget() override;
  FQVKStartPageModel& GetModel() { return *Model; }
  // Reads the model into the widgets now (the timer does so while the page is shown).
  void Refresh();

private:
  std::shared_ptr<FQVKStartPageModel> Model;
  std::unique_ptr<FQVKStartPageView> View;
};

// The services of the program: the runs folder, the map download manager and the token store.
FQVKStartPageServices ProgramStartPageServices();
