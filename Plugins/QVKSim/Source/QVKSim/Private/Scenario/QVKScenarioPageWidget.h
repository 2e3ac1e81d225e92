#pragma once
// The Create Scenario page as widgets: a tab row over a stack of tabs whose setting rows are
// generated from the rows' data, the bottom row (name, description, save, back, next, start), the
// status line and the preview. The widgets keep no copy of any value: a timer of the page's own
// (running only while it is shown) refreshes them from the model, and every edit goes straight
// to it.

#include "Scenario/QVKScenarioPageModel.h"
#include "Scenario/QVKScenarioRows.h"
#include "View/QVKWindowPageHost.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class FQVKScenarioPreviewWidget;

// A text box that keeps every printable key it is sent, also when it cannot take the character,
// so no key typed into it reaches the page or the window as a shortcut.
class FQVKPageLineEdit : public QLineEdit {
public:
  using QLineEdit::QLineEdit;

protected:
  void keyPressEvent(QKeyEvent* event) override;
};

class FQVKPageTextEdit : public QPlainTextEdit {
public:
  using QPlainTextEdit::QPlainTextEdit;

protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// Whether a key event carries a printable character (and no Control or Alt).
bool IsPrintableKey(const QKeyEvent& event);

class FQVKScenarioPageWidget : public QWidget {
public:
  explicit FQVKScenarioPageWidget(std::shared_ptr<FQVKScenarioPageModel> model,
                                  QWidget* parent = nullptr);
  ~FQVKScenarioPageWidget() override;

  FQVKScenarioPageModel& Model() { return *PageModel; }
  // Reads every widget's value, enabled state and text from the model (the timer calls it).
  void Refresh();

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  struct FRowWidgets {
    FQVKSettingRow Row;
    QWidget* Control = nullptr;
    QLabel* Label = nullptr;
  };
  QWidget* BuildTab(EQVKScenarioTab tab);
  void AddRows(QVBoxLayout* column, EQVKScenarioTab tab);
  QWidget* BuildLoadExtras();
  QWidget* BuildTideExtras();
  QWidget* BuildRainfallExtras();
  QWidget* BuildWindExtras();
  QWidget* BuildLandDetailExtras();
  QWidget* BuildEventListExtras();
  QWidget* BuildBottomRow();
  void RebuildEventRows();
  void RefreshSavedList();
  QPushButton* Button(const char* key, std::function<void()> action);

  std::shared_ptr<FQVKScenarioPageModel> PageModel;
  QTimer Ticker;
  std::vector<QPushButton*> TabButtons;
  QStackedWidget* Tabs = nullptr;
  std::vector<FRowWidgets> Rows;
  FQVKScenarioPreviewWidget* Preview = nullptr;
  QLabel* Status = nullptr;
  QPushButton* BackButton = nullptr;
  QPushButton* NextButton = nullptr;
  QPushButton* SaveButton = nullptr;
  FQVKPageLineEdit* NameBox = nullptr;
  FQVKPageTextEdit* DescriptionBox = nullptr;
  // Load
  QListWidget* SavedList = nullptr;
  std::vector<std::string> ListedNames;
  QPushButton* LoadButton = nullptr;
  QPushButton* DeleteButton = nullptr;
  QLabel* LoadHint = nullptr;
  QLabel* SelectedDescription = nullptr;
  QLabel* SettingsSummary = nullptr;
  // Tide
  FQVKPageLineEdit* DateBox = nullptr;
  FQVKPageLineEdit* TimeBox = nullptr;
  QLabel* ZoneLabel = nullptr;
  QCheckBox* LineUpBox = nullptr;
  // Rainfall and wind
  std::vector<QPushButton*> CategoryButtons;
  QLabel* CategoryDescription = nullptr;
  QLabel* EventListNote = nullptr;
  std::vector<QPushButton*> CompassButtonWidgets;
  QLabel* StormShiftNote = nullptr;
  QLabel* OffshoreNote = nullptr;
  QLabel* DrainNote = nullptr;
  // Land detail
  std::vector<QPushButton*> DetailButtons;
  // Event list
  QWidget* EventRowsHost = nullptr;
  QVBoxLayout* EventRowsLayout = nullptr;
  QLabel* EventSummary = nullptr;
  FQVKPageLineEdit* ActionLabelBox = nullptr;
  bool bRefreshing = false;
};

// The page the window shows for the scenario page: its model and its widget.
class FQVKScenarioWidgetPage : public IQVKWidgetPage {
public:
  FQVKScenarioWidgetPage(FQVKScenarioPageArgs args, std::shared_ptr<IQVKScenarioWeb> web);
  ~FQVKScenarioWidgetPage() override;
  FQVKScenarioWidgetPage(const FQVKScenarioWidgetPage&) = delete;
  FQVKScenarioWidgetPage& operator=(const FQVKScenarioWidgetPage&) = delete;
  std::string_view GetKind() const override { return "ScenarioPage"; }
  QWidget* GetWidget() override { return Widget.get(); }
  FQVKScenarioPageWidget& Page() { return *Widget; }

private:
  std::unique_ptr<FQVKScenarioPageWidget> Widget;
};
