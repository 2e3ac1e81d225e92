/*
 * Builds the start page out of Qt widgets and keeps them in step with an FQVKStartPageModel, which
 * holds the state and makes the decisions. A button press or a named key calls the model, and
 * Refresh then copies the model's answers into the widgets; a timer repeats that copy while the
 * page is visible. A second timer drives a pending download until the model says it is finished.
 * The fixed widgets are made once, while the rows of past runs and of maps are replaced when the
 * model reports a new list. FQVKStartPageWidget owns both halves and has to create the model
 * first, because the view keeps a reference to it.
 */
#include "Start/QVKStartPageWidget.h"

#include "Start/QVKStartHelp.h"
#include "Start/QVKStartPageText.h"
#include "Web/QVKAccounts.h"

#include "Platform/Qt/QVKDesktop.h"
#include "Platform/Qt/QVKPageStyle.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Changes that come from outside a button press, such as download progress, show within about a
// tenth of a second.
constexpr int RefreshMilliseconds = 100;
// Interval of the timer that calls PollDownloadAndRun. It runs only while the model has a download
// to follow.
constexpr int DownloadPollMilliseconds = 500;

// Reads the bytes as UTF-8, so text from the model must be in that encoding.
QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// The page's outer widget: it takes the keys as soon as it is shown and hands them to the page
// before the toolkit's own handling.
class FQVKStartRoot : public QWidget {
public:
  // Returns true when the page used the key. While it is not set, every key gets the toolkit's
  // handling.
  std::function<bool(QKeyEvent*)> OnKey;

protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    // Without the focus, key presses would go to another widget and the page's shortcuts would not
    // work until the user clicked on it.
    setFocus(Qt::OtherFocusReason);
  }
  void keyPressEvent(QKeyEvent* event) override {
    // Accepting the event stops it from travelling on to parent widgets. Keys typed into a focused
    // child arrive here only if that child did not use them, so letters typed into a text box do
    // not act as shortcuts.
    if (OnKey && OnKey(event)) {
      event->accept();
      return;
    }
    QWidget::keyPressEvent(event);
  }
};

// A token box: masked, and nothing can be copied, cut or dragged out of it.
class FQVKTokenBox : public QLineEdit {
public:
  // The context menu is off because it would offer copy and cut by mouse, beside the key presses
  // filtered below.
  FQVKTokenBox() {
    setEchoMode(QLineEdit::Password);
    setDragEnabled(false);
    setContextMenuPolicy(Qt::NoContextMenu);
  }

protected:
  void keyPressEvent(QKeyEvent* event) override {
    // Only copying and cutting are held back. Pasting by keyboard reaches QLineEdit as usual,
    // which the user needs in order to enter a token.
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut)) {
      event->accept(); // refused, and not handed on to the page either
      return;
    }
    QLineEdit::keyPressEvent(event);
  }
};

// Returned without a parent; the layout it is added to hands it to the page. Only text with a key
// gives the label an object name, so free text such as help paragraphs stays unnamed.
QLabel* MakeLabel(const qvk::FText& text, int points = 11, bool bBold = false) {
  auto* label = new QLabel(Q(text.ToString()));
  if (!text.Key.empty()) {
    label->setObjectName(Q(text.ObjectName()));
  }
  label->setFont(qvk::PageFont(points, bBold));
  label->setWordWrap(true);
  return label;
}

// Like MakeLabel, this returns a widget with no parent, to be placed in a layout at once. The
// object name comes from the text, so two buttons made from the same text share a name unless the
// caller changes it.
QPushButton* MakeButton(const qvk::FText& text, std::function<void()> action) {
  auto* button = new QPushButton(Q(text.ToString()));
  button->setObjectName(Q(text.ObjectName()));
  button->setFont(qvk::PageFont(10, true));
  // A label is never cut short: the layout gives the button its whole text.
  button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  button->setStyleSheet(QString("QPushButton { background-color: %1; color: white; padding: 4px "
                                "8px; } QPushButton:disabled { color: gray; }")
                            .arg(qvk::StyleColor(0.03f, 0.08f, 0.2f)));
  // The connection lasts as long as the button and owns the action. Whatever the action captures,
  // often the view itself, must therefore outlive the button; it does, because the view owns the
  // root widget that holds them all.
  QObject::connect(button, &QPushButton::clicked, [action = std::move(action)] {
    if (action) {
      action();
    }
  });
  return button;
}

// Refresh calls this for many labels ten times a second, so a label is touched only when its text
// differs.
void SetText(QLabel* label, const std::string& text) {
  if (label->text() != Q(text)) {
    label->setText(Q(text));
  }
}

// Takes over the content widget, which must already have its layout when it is passed in. The
// content follows the width of the scroll box, so long labels wrap and the page moves only up and
// down.
QScrollArea* MakeScroll(QWidget* content) {
  auto* scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The page's backdrop shows through the scroll box.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The three selectors cover the scroll box, its viewport and the content widget. They match
  // direct children only, so buttons and boxes deeper in the page keep their own backgrounds.
  scroll->setStyleSheet("QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget "
                        "{ background: transparent; }");
  scroll->setWidget(content);
  return scroll;
}

// "Escape", "N", ... from a key event; empty for a key the page has no name for.
std::string KeyName(const QKeyEvent& event) {
  const int key = event.key();
  if (key == Qt::Key_Escape) {
    return "Escape";
  }
  // Qt numbers the letter keys in order, so Key_N is 13 past Key_A and gives 'N'. The key code is
  // the same with or without Shift, so the name is always a capital.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) {
    return std::string(1, static_cast<char>('A' + (key - Qt::Key_A)));
  }
  return {};
}

// Takes every row out of a list. A row's button may be the one whose press rebuilt the list, so
// the rows go only once the press is over; until then they are hidden and nameless.
void ClearRows(QLayout* layout) {
  // Taking the first item until none is left also removes the stretch at the end of a list. A
  // stretch has no widget, so only its item is deleted.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* row = item->widget()) {
      row->hide();
      // The new rows are built straight away under the same names, such as "Run." and the folder.
      // A search by name would otherwise find the old row while it waits to be deleted.
      row->setObjectName(QString());
      for (QObject* part : row->findChildren<QObject*>()) {
        part->setObjectName(QString());
      }
      row->deleteLater();
    }
    // The item is just the layout's holder; deleting it does not delete the row widget.
    delete item;
  }
}

// One row of the past runs list.
struct FRunRowWidgets {
  // The pointers do not own their widgets and are valid only until ClearRows runs, so the vector
  // of these is emptied along with the layout. Compare stays null for a run that offers no
  // comparison.
  std::string Folder;
  QPushButton* Compare = nullptr;
  QPushButton* Delete = nullptr;
};

// One row of the maps list.
struct FMapRowWidgets {
  // Identifies the map in each question put to the model during a refresh. The widget pointers
  // follow the same rule as those of a run row.
  std::string Id;
  QLabel* Status = nullptr;
  QProgressBar* Progress = nullptr;
  QPushButton* Button = nullptr;
};

} // namespace

// The widgets of the page, built once; the rows of the two lists are built again when the model
// says their list changed.
class FQVKStartPageView {
public:
  // The order matters: the root comes first because the layout and timers are parented to it, and
  // Refresh comes last because it uses labels made by nearly every Build method. The model is held
  // by reference and must outlive the view.
  FQVKStartPageView(FQVKStartPageModel& model, FQVKStartPageServices services)
      : Model(model), Services(std::move(services)) {
    Root = std::make_unique<FQVKStartRoot>();
    Root->setObjectName("StartPage");
    Root->setFocusPolicy(Qt::StrongFocus);
    qvk::StylePageBackground(Root.get());
    Root->OnKey = [this](QKeyEvent* event) { return HandleKey(*event); };
    auto* column = new QVBoxLayout(Root.get());
    qvk::SetPadding(column, 24, 12, 24, 12);
    column->addLayout(BuildTopBar());
    Pages = new QStackedWidget();
    // The order of these calls fixes each page's index. Refresh uses the model's page number as
    // that index, and RefreshMaps compares it with the value of EQVKStartSubPage::Maps, so a page
    // added or moved here needs the same change in the enum.
    Pages->addWidget(BuildMain());
    Pages->addWidget(BuildTextPage(StartPageText("CreditsT"), CreditsSections(), true));
    Pages->addWidget(BuildTextPage(StartPageText("HowT"), HowItWorksSections(), false));
    Pages->addWidget(BuildAccounts());
    Pages->addWidget(BuildMaps());
    Pages->addWidget(BuildControls());
    column->addWidget(Pages, 1);

    Timer = new QTimer(Root.get());
    QObject::connect(Timer, &QTimer::timeout, [this] {
      // Bound values are read again only while the page is on screen.
      if (Root->isVisible()) {
        Refresh();
      }
    });
    Timer->start(RefreshMilliseconds);
    PollTimer = new QTimer(Root.get());
    // Created idle; RefreshSaved starts it when the model asks. Unlike the refresh timer it does
    // not look at visibility, so a download is still followed while the page is hidden.
    QObject::connect(PollTimer, &QTimer::timeout, [this] {
      if (!Model.PollDownloadAndRun()) {
        PollTimer->stop();
      }
    });
    // Fills the page before it is first shown. Both row generations are still 0, so this call also
    // builds the two lists.
    Refresh();
  }

  QWidget* Widget() { return Root.get(); }

  // Safe to repeat at any time after construction: it copies state from the model and rebuilds
  // rows only when needed. The timer, the keys and the button actions all come through here.
  void Refresh() {
    SetText(Message, Model.GetMessage());
    Message->setVisible(!Model.GetMessage().empty());
    // An index out of range is brought to the nearest page: with six pages, -1 shows page 0 and 9
    // shows page 5. This comes before RefreshMaps, which looks at the current page, so the storage
    // text is filled in the same refresh that opens Maps.
    Pages->setCurrentIndex(std::clamp(Model.GetActivePage(), 0, Pages->count() - 1));
    RefreshSaved();
    RefreshRuns();
    RefreshMaps();
    SetText(EarthdataStatus, Model.GetEarthdataStatus().ToString());
    SetText(CdsStatus, Model.GetCdsStatus().ToString());
  }

private:
  bool HandleKey(const QKeyEvent& event) {
    FQVKStartKey key;
    key.Name = KeyName(event);
    key.bControl = event.modifiers().testFlag(Qt::ControlModifier);
    key.bAlt = event.modifiers().testFlag(Qt::AltModifier);
    // A key without a name is never offered to the model. False sends the event back to the
    // toolkit's own handling.
    if (key.Name.empty() || !Model.HandleKey(key)) {
      return false;
    }
    Refresh();
    return true;
  }

  // Calls the model's handler, then shows what it changed at once.
  std::function<void()> Act(std::function<void(FQVKStartPageModel&)> fn) {
    // The refresh may replace the very row whose button was pressed, which is why ClearRows puts
    // off deleting it.
    return [this, fn = std::move(fn)] {
      fn(Model);
      Refresh();
    };
  }

  // Maps has its own opening call in the model, while the other pages are just selected with
  // ShowPage. The stretch pushes Quit to the far end, away from the page buttons.
  QHBoxLayout* BuildTopBar() {
    auto* bar = new QHBoxLayout();
    bar->addWidget(MakeButton(StartPageText("How"),
                              Act([](auto& m) { m.ShowPage(EQVKStartSubPage::HowItWorks); })));
    bar->addWidget(MakeButton(StartPageText("CreditsB"),
                              Act([](auto& m) { m.ShowPage(EQVKStartSubPage::Credits); })));
    bar->addWidget(MakeButton(StartPageText("AccountsB"),
                              Act([](auto& m) { m.ShowPage(EQVKStartSubPage::DataAccounts); })));
    bar->addWidget(MakeButton(StartPageText("MapsB"), Act([](auto& m) { m.OpenMapsPage(); })));
    bar->addWidget(MakeButton(StartPageText("ControlsB"),
                              Act([](auto& m) { m.ShowPage(EQVKStartSubPage::Controls); })));
    bar->addStretch(1);
    bar->addWidget(MakeButton(StartPageText("Quit"), Act([](auto& m) { m.Quit(); })));
    return bar;
  }

  // The build stamp, the resume card, the scenario names and the saved note are read once, here.
  // Refresh does not read them again, so they keep the values the model had when the page was
  // made.
  QWidget* BuildMain() {
    auto* page = new QWidget();
    auto* column = new QVBoxLayout(page);
    column->addWidget(MakeLabel(StartPageText("Title"), 32, true));
    column->addWidget(MakeLabel(StartPageText("Sub"), 13));
    auto* stamp = new QLabel(Q(Model.GetBuildStamp()));
    stamp->setObjectName("BuildStamp");
    column->addWidget(stamp);
    Message = new QLabel();
    Message->setObjectName("Message");
    Message->setWordWrap(true);
    column->addWidget(Message);

    if (Model.IsResumeShown()) {
      column->addLayout(Card(StartPageText("Resume"), StartPageText("ResumeN"),
                             Act([](auto& m) { m.Resume(); })));
    }
    column->addLayout(Card(StartPageText("Create"), StartPageText("CreateN"),
                           Act([](auto& m) { m.CreateScenario(); })));
    column->addLayout(
        Card(StartPageText("Now"), StartPageText("NowN"), Act([](auto& m) { m.RightNow(); })));

    auto* saved = new QHBoxLayout();
    SavedButton = MakeButton(StartPageText("Saved"), Act([](auto& m) { m.RunSelectedScenario(); }));
    saved->addWidget(SavedButton);
    Scenarios = new QComboBox();
    Scenarios->setObjectName("SavedScenarios");
    for (const std::string& name : Model.GetSavedScenarios()) {
      Scenarios->addItem(Q(name));
    }
    // The placeholder keeps the box from being blank. It has no counterpart in the model's list,
    // so choosing it selects nothing.
    if (Model.GetSavedScenarios().empty()) {
      Scenarios->addItem(Q(StartPageText("NoSaved").ToString()));
    }
    // This signal comes only from a choice by the user, so filling the box above does not change
    // the model's selection.
    QObject::connect(Scenarios, &QComboBox::activated, [this](int index) {
      const auto& names = Model.GetSavedScenarios();
      // With no saved scenarios the placeholder is index 0 and the list size is 0, so the check
      // fails and the press is ignored.
      if (index >= 0 && static_cast<size_t>(index) < names.size()) {
        Model.SelectScenario(names[static_cast<size_t>(index)]);
        Refresh();
      }
    });
    saved->addWidget(Scenarios, 1);
    column->addLayout(saved);
    SavedNote = MakeLabel(Model.GetSavedNote(), 10);
    column->addWidget(SavedNote);
    ScenarioProblem = new QLabel();
    ScenarioProblem->setObjectName("ScenarioProblem");
    ScenarioProblem->setWordWrap(true);
    column->addWidget(ScenarioProblem);
    column->addWidget(BuildNeedMapPrompt());

    column->addWidget(MakeLabel(StartPageText("Runs"), 14, true));
    RunsNote = new QLabel();
    RunsNote->setObjectName("RunsNote");
    RunsNote->setWordWrap(true);
    column->addWidget(RunsNote);
    RunRows = new QWidget();
    // Giving the layout its parent installs it; BuildRunRows later reaches it through the widget.
    new QVBoxLayout(RunRows);
    column->addWidget(RunRows);
    column->addStretch(1);
    return MakeScroll(page);
  }

  // The note has the stretch, so it takes the width the button leaves and wraps there.
  QHBoxLayout* Card(const qvk::FText& title, const qvk::FText& note, std::function<void()> fn) {
    auto* row = new QHBoxLayout();
    row->addWidget(MakeButton(title, std::move(fn)));
    row->addWidget(MakeLabel(note, 10), 1);
    return row;
  }

  // The frame holds the question, its buttons and the download strip. The buttons and the strip
  // sit in widgets of their own so that RefreshSaved can show or hide each as a group.
  QWidget* BuildNeedMapPrompt() {
    Prompt = new QFrame();
    Prompt->setObjectName("NeedMapPrompt");
    auto* column = new QVBoxLayout(Prompt);
    PromptText = new QLabel();
    PromptText->setObjectName(Q(StartPageText("NeedMap").ObjectName()));
    PromptText->setWordWrap(true);
    column->addWidget(PromptText);
    PromptButtons = new QWidget();
    auto* buttons = new QHBoxLayout(PromptButtons);
    buttons->addWidget(
        MakeButton(StartPageText("GetMap"), Act([](auto& m) { m.StartDownloadAndRun(); })));
    RunStandard = MakeButton(StartPageText("RunStd"), Act([](auto& m) { m.RunOnStandardLand(); }));
    buttons->addWidget(RunStandard);
    buttons->addWidget(
        MakeButton(StartPageText("CancelRun"), Act([](auto& m) { m.CancelNeedMapPrompt(); })));
    column->addWidget(PromptButtons);
    Strip = new QWidget();
    auto* strip = new QHBoxLayout(Strip);
    StripBar = new QProgressBar();
    StripBar->setObjectName("DownloadProgress");
    // Steps of a thousandth let the bar move smoothly; the fraction is scaled to match when it is
    // set.
    StripBar->setRange(0, 1000);
    StripBar->setTextVisible(false);
    strip->addWidget(StripBar, 1);
    StripText = new QLabel();
    StripText->setObjectName("DownloadProgressText");
    strip->addWidget(StripText);
    strip->addWidget(MakeButton(StartPageText("StopDl"), Act([](auto& m) { m.StopDownload(); })));
    column->addWidget(Strip);
    return Prompt;
  }

  void RefreshSaved() {
    // The button needs both a usable row and a chosen scenario, while the box below needs only the
    // row, so that a first choice can be made.
    SavedButton->setEnabled(Model.IsSavedRowEnabled() && Model.GetSelectedScenario());
    Scenarios->setEnabled(Model.IsSavedRowEnabled());
    SetText(ScenarioProblem, Model.GetScenarioProblem());
    ScenarioProblem->setVisible(!Model.GetScenarioProblem().empty());
    Prompt->setVisible(Model.IsNeedMapPromptVisible());
    SetText(PromptText, Model.GetNeedMapPrompt().ToString());
    PromptButtons->setVisible(Model.ArePromptButtonsVisible());
    RunStandard->setVisible(Model.IsRunOnStandardLandOffered());
    Strip->setVisible(Model.IsDownloadStripVisible());
    if (Model.IsDownloadStripVisible()) {
      // A fraction of 0.25 becomes 250 out of 1000. The cast drops any remainder.
      StripBar->setValue(static_cast<int>(Model.GetDownloadFraction() * 1000.0f));
      SetText(StripText, Model.GetDownloadProgressText());
    }
    // This is the only place that starts the poll timer. Its own handler stops it once
    // PollDownloadAndRun returns false.
    if (Model.TakeDownloadPollStart()) {
      PollTimer->start(DownloadPollMilliseconds);
    }
  }

  void RefreshRuns() {
    // A generation of 0 means no rows have been built yet, so the first refresh builds them even
    // if the model asks for nothing.
    if (Model.TakeRunListRebuild() || RunRowsGeneration == 0) {
      BuildRunRows();
    }
    SetText(RunsNote, Model.GetRunsNote());
    RunsNote->setVisible(!Model.GetRunsNote().empty());
    // The compare label can change while a run's row stays in place, so it is read at each
    // refresh. The enabled states and tips are set only when the rows are built.
    for (FRunRowWidgets& row : RunRowWidgets) {
      if (row.Compare) {
        row.Compare->setText(Q(Model.GetCompareButtonText(row.Folder).ToString()));
      }
    }
  }

  void BuildRunRows() {
    const FQVKRunListView list = Model.BuildRunList();
    // Stored one higher than the model's number, so that list 0 is kept as 1 and cannot be
    // mistaken for "never built".
    RunRowsGeneration = list.Generation + 1;
    QLayout* layout = RunRows->layout();
    // The rows and the pointers to them go together; a pointer left behind would soon refer to a
    // deleted button.
    ClearRows(layout);
    RunRowWidgets.clear();
    if (list.EmptyNote) {
      layout->addWidget(MakeLabel(*list.EmptyNote, 10));
    }
    // Each action carries this number along with the run's folder, so the model is told which list
    // the pressed row came from.
    const uint64_t generation = list.Generation;
    for (const FQVKRunRow& run : list.Rows) {
      auto* box = new QFrame();
      box->setObjectName(Q("Run." + run.Folder));
      auto* grid = new QGridLayout(box);
      auto* title = new QLabel(Q(run.Title));
      title->setFont(qvk::PageFont(11, true));
      // Title and information span the four columns that hold the buttons below. Column 2 is left
      // empty when there is no comparison, and Delete stays in column 3.
      grid->addWidget(title, 0, 0, 1, 4);
      grid->addWidget(new QLabel(Q(run.Info)), 1, 0, 1, 4);
      // The actions outlive this list, so they capture copies of the folder name instead of a
      // reference to the row.
      const std::string id = run.Folder;
      auto* replay = MakeButton(StartPageText("Open"),
                                Act([generation, id](auto& m) { m.ReplayRun(generation, id); }));
      replay->setEnabled(run.bReplayEnabled);
      grid->addWidget(replay, 2, 0);
      auto* cont = MakeButton(StartPageText("Cont"),
                              Act([generation, id](auto& m) { m.ContinueRun(generation, id); }));
      cont->setEnabled(run.bContinueEnabled);
      cont->setToolTip(Q(StartPageText("Cont_Tip").ToString()));
      grid->addWidget(cont, 2, 1);
      FRunRowWidgets widgets{run.Folder, nullptr, nullptr};
      if (run.bCompareShown) {
        widgets.Compare = MakeButton(
            StartPageText("Cmp"), Act([generation, id](auto& m) { m.CompareRun(generation, id); }));
        widgets.Compare->setEnabled(run.bCompareEnabled);
        widgets.Compare->setToolTip(Q(run.CompareTip.ToString()));
        grid->addWidget(widgets.Compare, 2, 2);
      }
      widgets.Delete = MakeButton(run.DeleteLabel,
                                  Act([generation, id](auto& m) { m.DeleteRun(generation, id); }));
      widgets.Delete->setEnabled(run.bDeleteEnabled);
      widgets.Delete->setToolTip(Q(run.DeleteTip.ToString()));
      grid->addWidget(widgets.Delete, 2, 3);
      layout->addWidget(box);
      RunRowWidgets.push_back(widgets);
    }
    // The cast holds because BuildMain gave this widget a vertical layout. ClearRows took out the
    // previous stretch, so they do not pile up over rebuilds.
    static_cast<QVBoxLayout*>(layout)->addStretch(1);
  }

  QWidget* BuildMaps() {
    auto* page = new QWidget();
    auto* column = new QVBoxLayout(page);
    auto* head = new QHBoxLayout();
    head->addWidget(MakeLabel(StartPageText("MapsT"), 20, true), 1);
    head->addWidget(MakeButton(StartPageText("MapsRe"), Act([](auto& m) { m.RefreshMapList(); })));
    head->addWidget(MakeButton(StartPageText("Back"),
                               Act([](auto& m) { m.ShowPage(EQVKStartSubPage::Main); })));
    column->addLayout(head);
    column->addWidget(MakeLabel(StartPageText("MapsIntro"), 10));
    auto* folder = new QHBoxLayout();
    FolderBox = new QLineEdit();
    FolderBox->setObjectName("MapsFolderBox");
    FolderBox->setPlaceholderText(Q(StartPageText("MapsFolderHint").ToString()));
    FolderBox->setText(Q(Model.MapsFolderBoxText));
    // Sent only for typing by the user, not for setText, so the buttons below can write the
    // model's text back into the box without starting a second update.
    QObject::connect(FolderBox, &QLineEdit::textEdited,
                     [this](const QString& text) { Model.MapsFolderBoxText = text.toStdString(); });
    folder->addWidget(FolderBox, 1);
    // The model may change the text while handling the press, so the box is set from it again
    // afterwards. The button for the standard folder does the same.
    folder->addWidget(MakeButton(StartPageText("MapsFolderSet"), Act([this](auto& m) {
                                   m.UseMapsFolder();
                                   FolderBox->setText(Q(m.MapsFolderBoxText));
                                 })));
    folder->addWidget(MakeButton(StartPageText("MapsFolderDefB"), Act([this](auto& m) {
                                   m.UseStandardMapsFolder();
                                   FolderBox->setText(Q(m.MapsFolderBoxText));
                                 })));
    folder->addWidget(MakeButton(StartPageText("MapsFolderOpen"), Act([](auto& m) {
                                   qvk::OpenFolder(m.PrepareMapsFolderToOpen());
                                 })));
    column->addLayout(folder);
    FolderStatus = new QLabel();
    FolderStatus->setObjectName("MapsFolderStatus");
    FolderStatus->setWordWrap(true);
    column->addWidget(FolderStatus);
    Storage = new QLabel();
    Storage->setObjectName(Q(StartPageText("MapsWhere").ObjectName()));
    Storage->setWordWrap(true);
    column->addWidget(Storage);
    ListStatus = new QLabel();
    ListStatus->setObjectName("MapsListStatus");
    column->addWidget(ListStatus);
    MapRows = new QWidget();
    new QVBoxLayout(MapRows);
    // Only the rows scroll here; the heading, the folder controls and the status lines stay in
    // view.
    column->addWidget(MakeScroll(MapRows), 1);
    return page;
  }

  void RefreshMaps() {
    SetText(ListStatus, Model.GetMapsListStatus().ToString());
    SetText(FolderStatus, Model.GetMapsFolderStatus().ToString());
    if (Pages->currentIndex() == static_cast<int>(EQVKStartSubPage::Maps)) {
      // Cached by the model; walked again only when something changed.
      SetText(Storage, Model.GetMapsStorageText().ToString());
    }
    // The same offset as for runs: rows built from generation 3 are stored as 4 and stay while the
    // model reports 3. When it reports 4, the sum is 5 and they are rebuilt. The initial 0 differs
    // from generation 0 plus one, so the first refresh builds them.
    if (Model.GetMapRowsGeneration() + 1 != MapRowsGeneration) {
      BuildMapRows();
    }
    for (FMapRowWidgets& row : MapRowWidgets) {
      SetText(row.Status, Model.GetMapStatusText(row.Id));
      const bool bProgress = Model.IsMapProgressVisible(row.Id);
      row.Progress->setVisible(bProgress);
      // Without a maps service the bar keeps its last value. The reading is held between 0 and 1
      // before scaling, so 1.2 still gives 1000, the end of the bar's range.
      if (bProgress && Services.Maps) {
        row.Progress->setValue(static_cast<int>(
            std::clamp(Services.Maps->GetMapDownloadProgress(nullptr), 0.0f, 1.0f) * 1000.0f));
      }
      const qvk::FText label = Model.GetMapButtonText(row.Id);
      row.Button->setText(Q(label.ToString()));
      // The name follows the button's current action: for a map "bay", a label with the key
      // MapBGet gives "Map.bay.MapBGet". Code that looks the button up by name must expect it to
      // change.
      row.Button->setObjectName(Q("Map." + row.Id + "." + label.Key));
      row.Button->setEnabled(Model.IsMapButtonEnabled(row.Id));
    }
  }

  // Called only from RefreshMaps, which goes on to fill the status, progress and button of each
  // row in the same pass. The empty widgets made here are therefore never left that way.
  void BuildMapRows() {
    MapRowsGeneration = Model.GetMapRowsGeneration() + 1;
    QLayout* layout = MapRows->layout();
    ClearRows(layout);
    MapRowWidgets.clear();
    for (const FQVKMapRow& map : Model.GetMapRows()) {
      auto* box = new QFrame();
      box->setObjectName(Q("Map." + map.Id));
      auto* grid = new QGridLayout(box);
      auto* title = new QLabel(Q(map.Title));
      title->setFont(qvk::PageFont(12, true));
      grid->addWidget(title, 0, 0);
      auto* details = new QLabel(Q(map.Details));
      details->setWordWrap(true);
      details->setStyleSheet(QString("color: %1;").arg(qvk::StyleColor(0.7f, 0.76f, 0.84f)));
      grid->addWidget(details, 1, 0);
      FMapRowWidgets widgets;
      widgets.Id = map.Id;
      widgets.Status = new QLabel();
      widgets.Status->setObjectName(Q("Map." + map.Id + ".Status"));
      grid->addWidget(widgets.Status, 2, 0);
      widgets.Progress = new QProgressBar();
      widgets.Progress->setObjectName(Q("Map." + map.Id + ".Progress"));
      widgets.Progress->setRange(0, 1000);
      widgets.Progress->setTextVisible(false);
      grid->addWidget(widgets.Progress, 3, 0);
      // Copied for the button's action, which is used long after this loop has ended.
      const std::string id = map.Id;
      widgets.Button =
          MakeButton(Model.GetMapButtonText(id), Act([id](auto& m) { m.PressMapButton(id); }));
      // The button stands beside the title and details, spanning both rows; the status and the
      // progress bar lie below in the first column.
      grid->addWidget(widgets.Button, 0, 1, 2, 1);
      layout->addWidget(box);
      MapRowWidgets.push_back(widgets);
    }
    static_cast<QVBoxLayout*>(layout)->addStretch(1);
  }

  // The two services get the same block: links, a token row and a status label that Refresh fills.
  // The whole page scrolls, since the instructions are long.
  QWidget* BuildAccounts() {
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    auto* head = new QHBoxLayout();
    head->addWidget(MakeLabel(StartPageText("AccT"), 20, true), 1);
    head->addWidget(MakeButton(StartPageText("Back"),
                               Act([](auto& m) { m.ShowPage(EQVKStartSubPage::Main); })));
    column->addLayout(head);

    column->addWidget(MakeLabel(StartPageText("AccEdH"), 14, true));
    column->addWidget(MakeLabel(StartPageText("AccEdT"), 10));
    column->addLayout(Links({{"AccSign", EarthdataSignUpUrl}, {"AccProf", EarthdataProfileUrl}}));
    // The first function stores the typed text in the model before asking it to save, because the
    // save call takes no argument. The last one tells the row what to show in the box afterwards.
    EarthdataBox = TokenRow(
        column, "AccTok", "AccHint", "AccSave", "AccClear",
        [](FQVKStartPageModel& m, const std::string& text) {
          m.EarthdataBoxText = text;
          m.SaveAndTestEarthdata();
        },
        [](FQVKStartPageModel& m) { m.RemoveEarthdataToken(); },
        [](FQVKStartPageModel& m) { return m.EarthdataBoxText; });
    EarthdataStatus = new QLabel();
    EarthdataStatus->setObjectName("EarthdataStatus");
    EarthdataStatus->setWordWrap(true);
    column->addWidget(EarthdataStatus);

    column->addWidget(MakeLabel(StartPageText("AccCdsH"), 14, true));
    column->addWidget(MakeLabel(StartPageText("AccCdsT"), 10));
    column->addLayout(Links({{"AccCdsReg", CdsHomeUrl},
                             {"AccCdsLic", CdsEra5LandLicenceUrl},
                             {"AccCdsProf", CdsProfileUrl}}));
    // The label, hint and button keys differ from those of the row above even where the wording is
    // equal, which keeps the two rows' texts apart.
    CdsBox = TokenRow(
        column, "AccCdsTok", "AccHint2", "AccSave2", "AccClear2",
        [](FQVKStartPageModel& m, const std::string& text) {
          m.CdsBoxText = text;
          m.SaveAndTestCds();
        },
        [](FQVKStartPageModel& m) { m.RemoveCdsToken(); },
        [](FQVKStartPageModel& m) { return m.CdsBoxText; });
    CdsStatus = new QLabel();
    CdsStatus->setObjectName("CdsStatus");
    CdsStatus->setWordWrap(true);
    column->addWidget(CdsStatus);
    column->addWidget(MakeLabel(qvk::FText::FromString(FQVKAccounts::StoreText()), 9));
    column->addStretch(1);
    return MakeScroll(content);
  }

  // The address is copied into each action, as the list of pairs is gone once this returns. These
  // buttons skip Act because opening an address changes nothing in the model.
  QHBoxLayout* Links(std::vector<std::pair<const char*, const char*>> links) {
    auto* row = new QHBoxLayout();
    for (const auto& [key, url] : links) {
      row->addWidget(MakeButton(StartPageText(key),
                                [address = std::string(url)] { qvk::OpenWebAddress(address); }));
    }
    row->addStretch(1);
    return row;
  }

  QLineEdit* TokenRow(QVBoxLayout* column, const char* label, const char* hint, const char* save,
                      const char* clear,
                      std::function<void(FQVKStartPageModel&, const std::string&)> onSave,
                      std::function<void(FQVKStartPageModel&)> onClear,
                      std::function<std::string(FQVKStartPageModel&)> boxText) {
    auto* row = new QHBoxLayout();
    row->addWidget(MakeLabel(StartPageText(label), 11, true));
    auto* box = new FQVKTokenBox();
    // The suffix keeps the box's name distinct from that of the label, which is made from the same
    // text.
    box->setObjectName(Q(StartPageText(label).ObjectName() + "Box"));
    box->setPlaceholderText(Q(StartPageText(hint).ToString()));
    row->addWidget(box, 1);
    // The new box is captured directly, since the member that will point to it is set only after
    // this method returns. The save must run before the box is filled again, because it decides
    // what the model keeps; the refresh then shows the resulting status.
    row->addWidget(MakeButton(StartPageText(save), [this, box, onSave, boxText] {
      onSave(Model, box->text().toStdString());
      // The box shows what the page kept: nothing once the token is stored.
      box->setText(Q(boxText(Model)));
      Refresh();
    }));
    // Clearing goes through Act and changes only the model and the status; text typed in the box
    // but not saved stays there.
    row->addWidget(MakeButton(StartPageText(clear), Act(onClear)));
    column->addLayout(row);
    return box;
  }

  // Serves both the credits and the help page. Headings and paragraphs arrive as one flat list of
  // lines, and the heading flag alone decides size and weight.
  QWidget* BuildTextPage(const qvk::FText& title, const std::vector<FQVKHelpSection>& sections,
                         bool bLibraries) {
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    auto* head = new QHBoxLayout();
    head->addWidget(MakeLabel(title, 20, true), 1);
    head->addWidget(MakeButton(StartPageText("BackC"),
                               Act([](auto& m) { m.ShowPage(EQVKStartSubPage::Main); })));
    column->addLayout(head);
    for (const FQVKTextPageLine& line : TextPageLines(sections)) {
      column->addWidget(
          MakeLabel(qvk::FText::FromString(line.Text), line.bHeading ? 14 : 10, line.bHeading));
    }
    if (bLibraries) {
      auto* grid = new QGridLayout();
      int row = 0;
      for (const FQVKLibraryCredit& library : LibraryCredits()) {
        auto* name = new QLabel(QString::fromUtf8(library.Name));
        // Named after the library's BuildName rather than the name on screen, so rewording the
        // visible name does not alter the object name.
        name->setObjectName(Q(std::string("Library.") + library.BuildName));
        grid->addWidget(name, row, 0);
        grid->addWidget(new QLabel(QString::fromUtf8(library.Licence)), row, 1);
        ++row;
      }
      column->addLayout(grid);
    }
    column->addStretch(1);
    return MakeScroll(content);
  }

  // Lays out one line per entry of ControlsRows, so a new control is added there and needs no
  // change here.
  QWidget* BuildControls() {
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    auto* head = new QHBoxLayout();
    head->addWidget(MakeLabel(StartPageText("Controls"), 20, true), 1);
    head->addWidget(MakeButton(StartPageText("BackC"),
                               Act([](auto& m) { m.ShowPage(EQVKStartSubPage::Main); })));
    column->addLayout(head);
    auto* grid = new QGridLayout();
    int row = 0;
    for (const FQVKControlsRow& control : ControlsRows()) {
      auto* keys = new QLabel(QString::fromUtf8(control.Keys));
      keys->setFont(qvk::PageFont(11, true));
      grid->addWidget(keys, row, 0);
      auto* text = new QLabel(QString::fromUtf8(control.Description));
      text->setWordWrap(true);
      grid->addWidget(text, row, 1);
      ++row;
    }
    // The descriptions take all the spare width and wrap, while the key column stays as narrow as
    // its longest entry.
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    column->addStretch(1);
    return MakeScroll(content);
  }

  FQVKStartPageModel& Model;
  FQVKStartPageServices Services;
  // Owns the whole widget tree, including both timers. The raw pointers below only refer into that
  // tree, so they are valid as long as this is, apart from the list rows, which are replaced
  // during use.
  std::unique_ptr<FQVKStartRoot> Root;
  QStackedWidget* Pages = nullptr;
  QTimer* Timer = nullptr;
  QTimer* PollTimer = nullptr;
  QLabel* Message = nullptr;
  QPushButton* SavedButton = nullptr;
  QComboBox* Scenarios = nullptr;
  QLabel* SavedNote = nullptr;
  QLabel* ScenarioProblem = nullptr;
  QFrame* Prompt = nullptr;
  QLabel* PromptText = nullptr;
  QWidget* PromptButtons = nullptr;
  QPushButton* RunStandard = nullptr;
  QWidget* Strip = nullptr;
  QProgressBar* StripBar = nullptr;
  QLabel* StripText = nullptr;
  QLabel* RunsNote = nullptr;
  QWidget* RunRows = nullptr;
  // Holds the generation of the rows on screen plus one; 0 means none have been built.
  uint64_t RunRowsGeneration = 0;
  std::vector<FRunRowWidgets> RunRowWidgets;
  QLineEdit* FolderBox = nullptr;
  QLabel* FolderStatus = nullptr;
  QLabel* Storage = nullptr;
  QLabel* ListStatus = nullptr;
  QWidget* MapRows = nullptr;
  uint64_t MapRowsGeneration = 0;
  std::vector<FMapRowWidgets> MapRowWidgets;
  QLineEdit* EarthdataBox = nullptr;
  QLineEdit* CdsBox = nullptr;
  QLabel* EarthdataStatus = nullptr;
  QLabel* CdsStatus = nullptr;
};

// The model has to exist before the view, whose constructor takes a reference to it. The services
// are passed to the model first and moved into the view last, so both work with the same service
// objects.
FQVKStartPageWidget::FQVKStartPageWidget(FQVKStartPageArgs args, FQVKStartPageServices services)
    : Model(FQVKStartPageModel::Make(std::move(args), services)),
      View(std::make_unique<FQVKStartPageView>(*Model, std::move(services))) {}

// Defined here because destroying the view needs its full type, which is known only in this file.
FQVKStartPageWidget::~FQVKStartPageWidget() = default;

// The widget stays owned by the view and goes away with this object, so a caller may place it in a
// window but must not delete it.
QWidget* FQVKStartPageWidget::GetWidget() {
  return View->Widget();
}

// Brings the page up to date without waiting for the timer, and also works while the page is
// hidden.
void FQVKStartPageWidget::Refresh() {
  View->Refresh();
}

// Supplies the implementations that work with the disk and the web; a caller can pass other ones
// to the constructor. Each call makes new objects, which the copies of the returned struct then
// share.
FQVKStartPageServices ProgramStartPageServices() {
  FQVKStartPageServices services;
  services.Runs = std::make_shared<FQVKStartRunsOnDisk>();
  services.Maps = std::make_shared<FQVKStartMapsFromWeb>();
  services.Tokens = std::make_shared<FQVKStartTokensFromWeb>();
  return services;
}
