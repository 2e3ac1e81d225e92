/*
 * Builds the scenario page's Qt controls once and then keeps them in step with the page model,
 * which holds the scenario and the rules. User actions go from a control's handler into the model,
 * and most handlers then call Refresh, which copies the model's state back into the controls. A
 * timer that runs while the page is visible ticks the model and refreshes too, so answers that
 * arrive later show up without a click. While Refresh runs, bRefreshing makes handlers ignore the
 * signals its own updates raise, and boxes with the keyboard focus are not overwritten. The
 * builders have to run before the first Refresh, because it uses the widgets they store.
 */
#include "Scenario/QVKScenarioPageWidget.h"

#include "Scenario/QVKScenarioPreviewWidget.h"

#include "Platform/Qt/QVKPageStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

QString NameOf(const qvk::FText& text) {
  return Q(text.ObjectName());
}

// Texts with a key lend it to the label as its object name, by which it can be found; texts
// without one leave the label unnamed. The label has no parent yet and gets one when a layout
// takes it.
QLabel* NoteLabel(const qvk::FText& text) {
  auto* label = new QLabel(Q(text.ToString()));
  label->setWordWrap(true);
  if (!text.Key.empty()) {
    label->setObjectName(NameOf(text));
  }
  return label;
}

QLabel* Heading(const char* key) {
  const qvk::FText text = PageFixedText(key);
  auto* label = NoteLabel(text);
  label->setFont(qvk::PageFont(12, true));
  return label;
}

int DecimalsFor(float step, bool bDegrees) {
  if (bDegrees) {
    return 5;
  }
  int decimals = 0;
  for (float s = step; decimals < 4 && s < 0.999f; s *= 10.f) {
    ++decimals;
  }
  return decimals;
}

// Padding between the page's groups and around its edges, in pixels.
constexpr int PagePadding = 8;

// The controls' look over the page's backdrop.
const char* ControlStyle() {
  // Begins with a blank because the constructor appends it to the style sheet already set for the
  // background.
  return " QLabel, QCheckBox { color: white; }"
         " QScrollArea, QStackedWidget { background: transparent; }"
         " QLineEdit, QPlainTextEdit, QDoubleSpinBox, QComboBox, QListWidget {"
         " background-color: rgb(28, 38, 54); color: white; }"
         " QPushButton { background-color: rgb(40, 70, 110); color: white; padding: 4px 10px; }"
         " QPushButton:checked { background-color: rgb(70, 120, 180); }"
         " QPushButton:disabled, QDoubleSpinBox:disabled, QCheckBox:disabled,"
         " QComboBox:disabled { color: rgb(120, 120, 120); }";
}

// Uses the steady clock, so a change of the system time does not make the model's time jump. Its
// zero point is arbitrary, so just differences between two readings mean something.
double SecondsNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Accepts null and leaves a widget alone when its state already fits, since Refresh calls this for
// many controls on each timer tick.
template <class W> void SetEnabledIfChanged(W* widget, bool bEnabled) {
  if (widget != nullptr && widget->isEnabled() != bEnabled) {
    widget->setEnabled(bEnabled);
  }
}

} // namespace

// Shift is not among the modifiers tested, so capitals and symbols count as printable.
// Combinations with Ctrl, Alt or Meta do not and can still act as shortcuts.
bool IsPrintableKey(const QKeyEvent& event) {
  if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
    return false;
  }
  const QString text = event.text();
  return !text.isEmpty() && text.at(0).isPrint();
}

// A key event that a box ignores travels on to its parent, and the page's keyPressEvent would
// offer the letter to the model as a page key. Accepting printable keys after the normal handling
// ends their way here, while Escape can still pass.
void FQVKPageLineEdit::keyPressEvent(QKeyEvent* event) {
  QLineEdit::keyPressEvent(event);
  if (IsPrintableKey(*event)) {
    event->accept();
  }
}

// Does for the description box what FQVKPageLineEdit does for single lines: typed characters never
// become page keys.
void FQVKPageTextEdit::keyPressEvent(QKeyEvent* event) {
  QPlainTextEdit::keyPressEvent(event);
  if (IsPrintableKey(*event)) {
    event->accept();
  }
}

FQVKScenarioPageWidget::FQVKScenarioPageWidget(std::shared_ptr<FQVKScenarioPageModel> model,
                                               QWidget* parent)
    : QWidget(parent), PageModel(std::move(model)) {
  setObjectName("ScenarioPage");
  // A subclass of QWidget does not paint a style sheet background by itself; this attribute makes
  // it do so.
  setAttribute(Qt::WA_StyledBackground, true);
  qvk::StylePageBackground(this);
  // Appends to the sheet that StylePageBackground left, so it has to come after that call.
  // Assigning the control style alone would lose the backdrop.
  setStyleSheet(styleSheet() + ControlStyle());
  // Lets the page itself hold the keyboard focus, so keys can arrive in keyPressEvent when no box
  // is active.
  setFocusPolicy(Qt::StrongFocus);

  auto* column = new QVBoxLayout(this);
  qvk::SetPadding(column, PagePadding * 2, PagePadding, PagePadding * 2, PagePadding);
  auto* title = Heading("Title");
  title->setFont(qvk::PageFont(20, true));
  column->addWidget(title);

  auto* tabRow = new QHBoxLayout();
  for (int32_t i = 0; i < PageModel->GetTabCount(); ++i) {
    auto* button = new QPushButton(Q(FQVKScenarioPageModel::TabButtonLabel(i)));
    button->setObjectName(NameOf(FQVKScenarioPageModel::TabTitle(i)));
    button->setCheckable(true);
    // A click on a tab button does not take the focus, so keys keep going where they went before.
    button->setFocusPolicy(Qt::NoFocus);
    // Clicking the tab already shown would uncheck its button; Refresh sets the checked state from
    // the model again.
    connect(button, &QPushButton::clicked, this, [this, i] {
      PageModel->SelectTab(i);
      Refresh();
    });
    tabRow->addWidget(button);
    TabButtons.push_back(button);
  }
  tabRow->addStretch(1);
  column->addLayout(tabRow);

  Tabs = new QStackedWidget();
  Tabs->setObjectName("QVKScenarioPage.Tabs");
  // The pages are added in tab order because Refresh uses the model's tab number directly as the
  // index into this stack.
  for (int32_t i = 0; i < PageModel->GetTabCount(); ++i) {
    Tabs->addWidget(BuildTab(static_cast<EQVKScenarioTab>(i)));
  }
  column->addWidget(Tabs, 1);

  // The preview is given functions and not pointers, so it asks the model for the current scenario
  // and marks whenever it needs them.
  Preview = new FQVKScenarioPreviewWidget(
      [this]() -> const FQVKScenarioSpec* { return PageModel->GetSpec().get(); },
      [this]() -> const FQVKPreviewData* { return &PageModel->GetPreviewData(); });
  column->addWidget(Preview);
  column->addWidget(BuildBottomRow());
  Status = new QLabel();
  Status->setObjectName("QVKScenarioPage.Status");
  column->addWidget(Status);

  // Only the interval is set here; showEvent starts the timer and hideEvent stops it.
  Ticker.setInterval(100);
  connect(&Ticker, &QTimer::timeout, this, [this] {
    PageModel->Tick(SecondsNow());
    Refresh();
  });
  Refresh();
}

FQVKScenarioPageWidget::~FQVKScenarioPageWidget() = default;

// Makes a button from one text key: the label comes from the key, the tooltip from the key with
// "_Tip" added, if that text exists. A click runs the action and then Refresh, so actions passed
// in need not refresh themselves.
QPushButton* FQVKScenarioPageWidget::Button(const char* key, std::function<void()> action) {
  const qvk::FText text = PageFixedText(key);
  auto* button = new QPushButton(Q(text.ToString()));
  button->setObjectName(NameOf(text));
  const qvk::FText tip = PageFixedText(std::string(key) + "_Tip");
  if (!tip.IsEmpty()) {
    button->setToolTip(Q(tip.ToString()));
  }
  connect(button, &QPushButton::clicked, this, [this, fn = std::move(action)] {
    // The action may be Start or Back, which can let go of the page. Refresh after it still works
    // on a live widget because ~FQVKScenarioWidgetPage puts the deletion off until the handler has
    // returned.
    fn();
    Refresh();
  });
  return button;
}

// Stacks a tab from top to bottom: its title, the controls special to it, then the setting rows
// listed by the model. The result is wrapped in a scroll area, so a tall tab does not force the
// window to grow.
QWidget* FQVKScenarioPageWidget::BuildTab(EQVKScenarioTab tab) {
  auto* body = new QWidget();
  auto* column = new QVBoxLayout(body);
  column->setSpacing(PagePadding);
  column->addWidget(NoteLabel(FQVKScenarioPageModel::TabTitle(static_cast<int32_t>(tab))));
  switch (tab) {
  case EQVKScenarioTab::Load:
    column->addWidget(BuildLoadExtras());
    break;
  case EQVKScenarioTab::Tide:
    column->addWidget(BuildTideExtras());
    break;
  case EQVKScenarioTab::Ocean:
    column->addWidget(NoteLabel(PageFixedText("ONote")));
    column->addWidget(Button("OBtn", [this] { PageModel->FetchOceanAnomaly(); }));
    column->addWidget(NoteLabel(PageFixedText("KNote")));
    break;
  case EQVKScenarioTab::Rainfall:
    column->addWidget(BuildRainfallExtras());
    break;
  case EQVKScenarioTab::Wind:
    column->addWidget(BuildWindExtras());
    break;
  case EQVKScenarioTab::Levees:
    column->addWidget(NoteLabel(PageFixedText("LevNote")));
    DrainNote = new QLabel();
    DrainNote->setWordWrap(true);
    DrainNote->setObjectName("QVKScenarioPage.DrainNote");
    column->addWidget(DrainNote);
    break;
  case EQVKScenarioTab::LandDetail:
    column->addWidget(BuildLandDetailExtras());
    break;
  case EQVKScenarioTab::EventList:
    column->addWidget(BuildEventListExtras());
    break;
  }
  AddRows(column, tab);
  // Placed below the rows, because the rows of this tab are the fields of the change that the
  // button adds.
  if (tab == EQVKScenarioTab::EventList) {
    column->addWidget(Button("ActAdd", [this] { PageModel->AddChange(); }));
  }
  column->addStretch(1);
  auto* scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(body);
  // The tab shows the page's backdrop, not the toolkit's light window colour.
  scroll->viewport()->setAutoFillBackground(false);
  // Has to follow setWidget, which switches this property on for the widget it receives.
  body->setAutoFillBackground(false);
  return scroll;
}

// Turns the model's row descriptions into controls. Each row brings its own functions for reading
// and writing the value, so the handlers below and Refresh work without knowing which setting a
// row stands for.
void FQVKScenarioPageWidget::AddRows(QVBoxLayout* column, EQVKScenarioTab tab) {
  std::vector<FQVKSettingRow> rows = ScenarioTabRows(*PageModel, tab);
  if (rows.empty()) {
    return;
  }
  auto* form = new QFormLayout();
  form->setLabelAlignment(Qt::AlignRight);
  for (FQVKSettingRow& row : rows) {
    FRowWidgets made;
    made.Row = std::move(row);
    const FQVKSettingRow* r = &made.Row;
    const QString name = NameOf(made.Row.Label);
    QWidget* control = nullptr;
    switch (made.Row.Kind) {
    case EQVKRowKind::Spin: {
      auto* spin = new QDoubleSpinBox();
      spin->setRange(made.Row.Min, made.Row.Max);
      spin->setSingleStep(made.Row.Step);
      spin->setDecimals(DecimalsFor(made.Row.Step, made.Row.Degrees != nullptr));
      // With tracking off the value is reported when the entry is finished, so typing 120 does not
      // pass 1 and 12 to the model first.
      spin->setKeyboardTracking(false);
      if (!made.Row.Unit.IsEmpty()) {
        spin->setSuffix(" " + Q(made.Row.Unit.ToString()));
      }
      control = spin;
      break;
    }
    case EQVKRowKind::Check:
      control = new QCheckBox();
      break;
    // The options of a radio row are shown as a drop-down list, in the row's order, so the list
    // index is also the option index.
    case EQVKRowKind::Radio: {
      auto* combo = new QComboBox();
      for (const FQVKRowOption& option : made.Row.Options) {
        combo->addItem(Q(option.Label.ToString()));
      }
      control = combo;
      break;
    }
    }
    control->setObjectName(name);
    control->setToolTip(Q(made.Row.Tip.ToString()));
    made.Control = control;
    made.Label = new QLabel(Q(made.Row.Label.ToString()));
    form->addRow(made.Label, control);
    Rows.push_back(std::move(made));
    // The row lives in Rows, whose elements move as it grows: handlers look it up by index.
    const size_t index = Rows.size() - 1;
    (void)r;
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(control)) {
      // The guard is needed because valueChanged also fires when Refresh sets the value; without
      // it the displayed number, rounded to the box's decimals, would be written back into the
      // scenario.
      connect(spin, &QDoubleSpinBox::valueChanged, this, [this, index](double value) {
        if (!bRefreshing) {
          Rows[index].Row.SetNumber(value);
          Refresh();
        }
      });
    } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
      connect(check, &QCheckBox::toggled, this, [this, index](bool bTicked) {
        if (!bRefreshing) {
          Rows[index].Row.SetTicked(bTicked);
          Refresh();
        }
      });
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
      // This signal comes from the user's choice and not from setCurrentIndex, so it needs no
      // guard against Refresh.
      connect(combo, &QComboBox::activated, this, [this, index](int option) {
        if (option >= 0) {
          Rows[index].Row.PickOption(static_cast<size_t>(option));
          Refresh();
        }
      });
    }
  }
  column->addLayout(form);
}

QWidget* FQVKScenarioPageWidget::BuildLoadExtras() {
  auto* box = new QWidget();
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  SavedList = new QListWidget();
  SavedList->setObjectName("QVKScenarioPage.LoadT");
  // Clearing, filling and selecting in RefreshSavedList also raise this signal, hence the guard.
  // The index is looked up in ListedNames, which is what the list shows, and -1 clears the
  // selection.
  connect(SavedList, &QListWidget::currentRowChanged, this, [this](int index) {
    if (bRefreshing) {
      return;
    }
    if (index >= 0 && static_cast<size_t>(index) < ListedNames.size()) {
      PageModel->SelectSavedScenario(ListedNames[static_cast<size_t>(index)]);
    } else {
      PageModel->SelectSavedScenario(std::nullopt);
    }
    Refresh();
  });
  // The first click of the pair has already made the item current and so selected it in the model.
  // If its file could not be read, LoadSelectedScenario reports that and changes nothing.
  connect(SavedList, &QListWidget::itemDoubleClicked, this, [this] {
    PageModel->LoadSelectedScenario();
    Refresh();
  });
  row->addWidget(SavedList, 1);
  auto* side = new QVBoxLayout();
  SelectedDescription = new QLabel();
  SelectedDescription->setObjectName("QVKScenarioPage.SelectedDescription");
  SelectedDescription->setWordWrap(true);
  SettingsSummary = new QLabel();
  SettingsSummary->setObjectName("QVKScenarioPage.SettingsSummary");
  SettingsSummary->setWordWrap(true);
  LoadHint = new QLabel();
  LoadHint->setObjectName("QVKScenarioPage.LoadHint");
  LoadHint->setWordWrap(true);
  LoadButton = Button("Load", [this] { PageModel->LoadSelectedScenario(); });
  DeleteButton = Button("Delete", [this] { PageModel->DeleteSelectedScenario(); });
  side->addWidget(SelectedDescription);
  side->addWidget(SettingsSummary);
  side->addWidget(LoadHint);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(LoadButton);
  buttons->addWidget(DeleteButton);
  buttons->addStretch(1);
  side->addLayout(buttons);
  side->addStretch(1);
  row->addLayout(side, 2);
  return box;
}

QWidget* FQVKScenarioPageWidget::BuildTideExtras() {
  auto* box = new QWidget();
  auto* form = new QFormLayout(box);
  form->setContentsMargins(0, 0, 0, 0);
  auto* start = new QHBoxLayout();
  DateBox = new FQVKPageLineEdit();
  DateBox->setObjectName("QVKScenarioPage.StartDate");
  DateBox->setPlaceholderText("YYYY-MM-DD");
  TimeBox = new FQVKPageLineEdit();
  TimeBox->setObjectName("QVKScenarioPage.StartTime");
  TimeBox->setPlaceholderText("HH:MM");
  ZoneLabel = new QLabel();
  ZoneLabel->setObjectName("QVKScenarioPage.StartZone");
  // Fires on Enter and when the box loses the focus, so a half-typed date is not judged while the
  // user is still typing. The time box works the same way.
  connect(DateBox, &QLineEdit::editingFinished, this, [this] {
    PageModel->OnDateCommitted(DateBox->text().toStdString());
    Refresh();
  });
  connect(TimeBox, &QLineEdit::editingFinished, this, [this] {
    PageModel->OnTimeCommitted(TimeBox->text().toStdString());
    Refresh();
  });
  start->addWidget(DateBox);
  start->addWidget(TimeBox);
  start->addWidget(ZoneLabel);
  start->addStretch(1);
  const qvk::FText label = PageFixedText("Start");
  form->addRow(Q(label.ToString()), start);
  auto* find = new QHBoxLayout();
  find->addWidget(Button("King", [this] { PageModel->FindHighestTide(); }));
  const qvk::FText align = PageFixedText("Align");
  LineUpBox = new QCheckBox(Q(align.ToString()));
  LineUpBox->setObjectName(NameOf(align));
  // Just stores the choice: it takes effect when a tide answer arrives, in OnHighestTideFetched,
  // and nothing on the page changes before that.
  connect(LineUpBox, &QCheckBox::toggled, this, [this](bool bTicked) {
    if (!bRefreshing) {
      PageModel->bLineUp = bTicked;
    }
  });
  find->addWidget(LineUpBox);
  find->addStretch(1);
  form->addRow(find);
  return box;
}

QWidget* FQVKScenarioPageWidget::BuildRainfallExtras() {
  auto* box = new QWidget();
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(NoteLabel(PageFixedText("ArScale")));
  auto* row = new QHBoxLayout();
  // Buttons are added in category order, so button i stands for category i + 1; Refresh relies on
  // this when it marks the current one.
  for (int32_t category = 1; category <= 5; ++category) {
    auto* button = new QPushButton(ARCategoryInfo(category).ButtonLabel);
    button->setObjectName(QString("QVKScenarioPage.Cat%1").arg(category));
    button->setCheckable(true);
    connect(button, &QPushButton::clicked, this, [this, category] {
      PageModel->SelectCategory(category);
      Refresh();
    });
    row->addWidget(button);
    CategoryButtons.push_back(button);
  }
  row->addStretch(1);
  column->addLayout(row);
  CategoryDescription = new QLabel();
  CategoryDescription->setObjectName("QVKScenarioPage.CategoryDescription");
  CategoryDescription->setWordWrap(true);
  column->addWidget(CategoryDescription);
  column->addWidget(Button("AddEv", [this] { PageModel->AddStorm(); }));
  EventListNote = new QLabel();
  EventListNote->setWordWrap(true);
  column->addWidget(EventListNote);
  return box;
}

QWidget* FQVKScenarioPageWidget::BuildWindExtras() {
  auto* box = new QWidget();
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  auto* grid = new QGridLayout();
  int i = 0;
  for (const FQVKCompassButton& compass : CompassButtons) {
    auto* button = new QPushButton(compass.Name);
    button->setObjectName(QString("QVKScenarioPage.Compass") + compass.Name);
    button->setCheckable(true);
    // Keeps a reference to the table entry and not a copy, so CompassButtons has to outlive the
    // page. The buttons are added in table order, which lets Refresh pair both by index.
    connect(button, &QPushButton::clicked, this, [this, &compass] {
      PageModel->PickCompass(compass);
      Refresh();
    });
    grid->addWidget(button, 0, i++);
    CompassButtonWidgets.push_back(button);
  }
  column->addLayout(grid);
  // Both notes are made up front; Refresh shows or hides them as the wind and rain settings
  // change.
  StormShiftNote = NoteLabel(PageFixedText("WFollow"));
  OffshoreNote = NoteLabel(PageFixedText("WOffshore"));
  column->addWidget(StormShiftNote);
  column->addWidget(OffshoreNote);
  column->addWidget(NoteLabel(PageFixedText("WNote")));
  return box;
}

// Makes one button for each entry the model has at this moment, so the model must have listed the
// land details before the page is built. Refresh later updates which button is checked, not the
// captions or the availability.
QWidget* FQVKScenarioPageWidget::BuildLandDetailExtras() {
  auto* box = new QWidget();
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(NoteLabel(PageFixedText("DIntro")));
  for (const FQVKLandDetailEntry& entry : PageModel->GetLandDetails()) {
    std::string text = entry.Label.ToString();
    if (!entry.SizeText.empty()) {
      text += "  (" + entry.SizeText + ")";
    }
    auto* button = new QPushButton(Q(text));
    button->setObjectName(NameOf(entry.Label));
    button->setToolTip(Q(entry.Description.ToString()));
    button->setCheckable(true);
    button->setEnabled(entry.bAvailable);
    // Copied out of the entry, because the handler outlives this loop and the model's list may be
    // refilled.
    const EQVKDetail value = entry.Value;
    connect(button, &QPushButton::clicked, this, [this, value] {
      PageModel->PickLandDetail(value);
      Refresh();
    });
    column->addWidget(button);
    DetailButtons.push_back(button);
  }
  column->addWidget(NoteLabel(PageFixedText("DNote")));
  return box;
}

QWidget* FQVKScenarioPageWidget::BuildEventListExtras() {
  auto* box = new QWidget();
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(NoteLabel(PageFixedText("EvIntro")));
  // The rows have a container of their own, so RebuildEventRows can empty it without disturbing
  // the rest of the tab.
  EventRowsHost = new QWidget();
  EventRowsHost->setObjectName("QVKScenarioPage.EventRows");
  EventRowsLayout = new QVBoxLayout(EventRowsHost);
  EventRowsLayout->setContentsMargins(0, 0, 0, 0);
  column->addWidget(EventRowsHost);
  EventSummary = new QLabel();
  EventSummary->setObjectName("QVKScenarioPage.EventSummary");
  column->addWidget(EventSummary);
  column->addWidget(Button("EvClear", [this] { PageModel->ClearEvents(); }));
  column->addWidget(Heading("ActNew"));
  auto* form = new QFormLayout();
  ActionLabelBox = new FQVKPageLineEdit();
  const qvk::FText label = PageFixedText("ActL");
  ActionLabelBox->setObjectName(NameOf(label));
  ActionLabelBox->setPlaceholderText(Q(PageFixedText("ActL_Hint").ToString()));
  // Fires for typing but not for setText, so Refresh can fill the box without this handler running
  // and no guard is needed.
  connect(ActionLabelBox, &QLineEdit::textEdited, this,
          [this](const QString& text) { PageModel->ActionForm.Label = text.toStdString(); });
  form->addRow(Q(label.ToString()), ActionLabelBox);
  column->addLayout(form);
  // Called last because it writes to EventRowsLayout and EventSummary, which have to exist by
  // then.
  RebuildEventRows();
  return box;
}

// Throws away the rows shown and makes new ones from the model's current list, including the note
// and the summary line.
void FQVKScenarioPageWidget::RebuildEventRows() {
  while (QLayoutItem* item = EventRowsLayout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // Deletion is deferred because a rebuild can start inside the click handler of one of these
      // very buttons: Edit and Remove end in Refresh. The layout item is not a QObject in use by
      // anyone else and takeAt hands over its ownership, so it is deleted at once.
      widget->deleteLater();
    }
    delete item;
  }
  const FQVKEventListView view = PageModel->BuildEventList();
  if (view.Note) {
    EventRowsLayout->addWidget(NoteLabel(*view.Note));
  }
  int index = 0;
  for (const FQVKEventRow& row : view.Rows) {
    auto* line = new QWidget();
    line->setObjectName(QString("QVKScenarioPage.EventRow%1").arg(index++));
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(Q(row.Text));
    text->setObjectName("QVKScenarioPage.EventText");
    layout->addWidget(text, 1);
    // Both are copied into the handlers. The entry holds positions in the list, and the generation
    // says which state of the list they belong to, so the model receives the two together.
    const uint64_t generation = view.Generation;
    const FQVKEventEntry entry = row.Entry;
    auto* edit = Button("EvEdit", [this, generation, entry] {
      // A storm index of zero or more marks the row as a storm; otherwise the row is a change and
      // its ChangeIndex is used.
      if (entry.StormIndex >= 0) {
        PageModel->EditStorm(generation, entry.StormIndex);
      } else {
        PageModel->EditChange(generation, entry.ChangeIndex);
      }
    });
    // Storms and changes share one button text, so the tooltip that Button set is replaced by the
    // one for this kind of row.
    edit->setToolTip(Q(PageFixedText(row.IsStorm() ? "EvEdit_Tip" : "ActEdit_Tip").ToString()));
    auto* remove =
        Button("EvDel", [this, generation, entry] { PageModel->RemoveEvent(generation, entry); });
    layout->addWidget(edit);
    layout->addWidget(remove);
    EventRowsLayout->addWidget(line);
  }
  EventSummary->setText(Q(view.Summary));
}

QWidget* FQVKScenarioPageWidget::BuildBottomRow() {
  auto* box = new QWidget();
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  BackButton = Button("Back", [this] { PageModel->Back(); });
  // Gives the button a fixed object name; its caption is set again by Refresh from the model.
  BackButton->setObjectName("QVKScenarioPage.Back");
  row->addWidget(BackButton);
  const qvk::FText name = PageFixedText("Name");
  row->addWidget(new QLabel(Q(name.ToString())));
  NameBox = new FQVKPageLineEdit();
  NameBox->setObjectName(NameOf(name));
  NameBox->setToolTip(Q(PageFixedText("Name_Tip").ToString()));
  // Typing in the box updates the scenario at each keystroke, and the Refresh lets the Save button
  // react to the name at once.
  connect(NameBox, &QLineEdit::textEdited, this, [this](const QString& text) {
    PageModel->Scenario().Name = text.toStdString();
    Refresh();
  });
  row->addWidget(NameBox, 1);
  const qvk::FText description = PageFixedText("Desc");
  DescriptionBox = new FQVKPageTextEdit();
  DescriptionBox->setObjectName(NameOf(description));
  DescriptionBox->setPlaceholderText(Q(PageFixedText("Desc_Hint").ToString()));
  DescriptionBox->setToolTip(Q(PageFixedText("Desc_Tip").ToString()));
  DescriptionBox->setFixedHeight(48);
  // QPlainTextEdit has no signal for user edits alone, so this one also fires when Refresh sets
  // the text. The guard keeps such an update from being written back.
  connect(DescriptionBox, &QPlainTextEdit::textChanged, this, [this] {
    if (!bRefreshing) {
      PageModel->Scenario().Description = DescriptionBox->toPlainText().toStdString();
      Refresh();
    }
  });
  row->addWidget(DescriptionBox, 2);
  SaveButton = Button("Save", [this] { PageModel->SaveScenario(); });
  row->addWidget(SaveButton);
  NextButton = Button("Next", [this] { PageModel->Next(); });
  row->addWidget(NextButton);
  row->addWidget(Button("Run", [this] { PageModel->Start(); }));
  return box;
}

// Called from within Refresh, while bRefreshing is set, so the list's signals do not reach the
// model as if the user had clicked.
void FQVKScenarioPageWidget::RefreshSavedList() {
  const std::vector<std::string>& names = PageModel->GetSavedNames();
  // The list is refilled only when the names differ. Doing it on each tick would reset the scroll
  // position and the current row ten times a second.
  if (names != ListedNames) {
    ListedNames = names;
    SavedList->clear();
    for (const std::string& name : ListedNames) {
      SavedList->addItem(Q(name));
    }
  }
  const int selected = PageModel->SelectedListIndex();
  if (SavedList->currentRow() != selected) {
    // An index of -1, for no selection or a name not in the list, leaves no row current.
    SavedList->setCurrentRow(selected);
  }
  SetEnabledIfChanged(LoadButton, PageModel->IsLoadEnabled());
  SetEnabledIfChanged(DeleteButton, PageModel->IsDeleteEnabled());
  LoadHint->setText(Q(PageModel->GetLoadHint()));
  SelectedDescription->setText(Q(PageModel->GetSelectedDescription()));
  SettingsSummary->setText(Q(PageModel->GetSettingsSummary()));
}

// Copies the model's state into the controls and can be called as often as needed. A nested call
// returns at once, because setting a control can trigger a handler that asks for a refresh again.
void FQVKScenarioPageWidget::Refresh() {
  if (bRefreshing) {
    return;
  }
  // Stays set until the last line. A return added in between would leave it set, and the page
  // would then ignore further input and refreshes.
  bRefreshing = true;
  FQVKScenarioPageModel& page = *PageModel;
  const FQVKScenarioSpec& spec = page.Scenario();
  const int32_t tab = page.GetCurrentTab();
  if (Tabs->currentIndex() != tab) {
    Tabs->setCurrentIndex(tab);
  }
  for (size_t i = 0; i < TabButtons.size(); ++i) {
    TabButtons[i]->setChecked(static_cast<int32_t>(i) == tab);
  }
  // Whether a row is enabled is updated even while the user is in it; its value is not.
  for (FRowWidgets& made : Rows) {
    const FQVKSettingRow& row = made.Row;
    const bool bEnabled = row.IsEnabled();
    SetEnabledIfChanged(made.Control, bEnabled);
    SetEnabledIfChanged(made.Label, bEnabled);
    if (made.Control->hasFocus()) {
      continue; // the user is typing into it
    }
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(made.Control)) {
      if (spin->value() != row.GetNumber()) {
        spin->setValue(row.GetNumber());
      }
    } else if (auto* check = qobject_cast<QCheckBox*>(made.Control)) {
      check->setChecked(row.IsTicked());
    } else if (auto* combo = qobject_cast<QComboBox*>(made.Control)) {
      // Goes through all options and selects the one the row reports as ticked. If none is ticked,
      // the box keeps its current entry.
      for (size_t option = 0; option < row.Options.size(); ++option) {
        if (row.IsOptionTicked(option)) {
          combo->setCurrentIndex(static_cast<int>(option));
        }
      }
    }
  }
  // Text is set only if it differs and the box is not in use, since setText moves the cursor to
  // the end and clears the undo history.
  if (!NameBox->hasFocus() && NameBox->text().toStdString() != spec.Name) {
    NameBox->setText(Q(spec.Name));
  }
  if (!DescriptionBox->hasFocus() &&
      DescriptionBox->toPlainText().toStdString() != spec.Description) {
    DescriptionBox->setPlainText(Q(spec.Description));
  }
  SetEnabledIfChanged(SaveButton, FQVKScenarioPageModel::IsSaveEnabled(spec));
  NextButton->setVisible(page.IsNextVisible());
  BackButton->setVisible(page.IsBackShown());
  BackButton->setText(Q(page.BackButtonLabel().ToString()));
  Status->setText(Q(page.GetStatusText()));
  RefreshSavedList();
  // These boxes are skipped while focused, even if the entry was refused. Once the focus is
  // elsewhere, the model's value replaces the refused text.
  if (!DateBox->hasFocus()) {
    DateBox->setText(Q(page.StartDateText()));
  }
  if (!TimeBox->hasFocus()) {
    TimeBox->setText(Q(page.StartTimeText()));
  }
  ZoneLabel->setText(Q(page.StartZoneText()));
  LineUpBox->setChecked(page.bLineUp);
  SetEnabledIfChanged(DateBox, page.IsDateRun());
  SetEnabledIfChanged(TimeBox, page.IsDateRun());
  for (size_t i = 0; i < CategoryButtons.size(); ++i) {
    CategoryButtons[i]->setChecked(spec.ARCategory == static_cast<int32_t>(i) + 1);
    SetEnabledIfChanged(CategoryButtons[i], page.AreStormRowsEnabled());
  }
  CategoryDescription->setText(page.SelectedCategoryDescription());
  EventListNote->setText(Q(page.GetEventListNote().ToString()));
  for (size_t i = 0; i < CompassButtonWidgets.size(); ++i) {
    CompassButtonWidgets[i]->setChecked(page.IsCompassHighlighted(CompassButtons[i]));
    SetEnabledIfChanged(CompassButtonWidgets[i], page.IsWindSteady());
  }
  StormShiftNote->setVisible(page.IsStormShiftNoteVisible());
  OffshoreNote->setVisible(page.IsOffshoreWindNoteVisible());
  DrainNote->setText(Q(page.GetDrainFileNote().ToString()));
  const std::vector<FQVKLandDetailEntry>& details = page.GetLandDetails();
  // Both lengths are checked because the buttons date from construction, while the list belongs to
  // the model and could have changed in length.
  for (size_t i = 0; i < DetailButtons.size() && i < details.size(); ++i) {
    DetailButtons[i]->setChecked(spec.Detail == details[i].Value);
  }
  if (!ActionLabelBox->hasFocus() &&
      ActionLabelBox->text().toStdString() != page.ActionForm.Label) {
    ActionLabelBox->setText(Q(page.ActionForm.Label));
  }
  // Rebuilding replaces the row widgets, so it is done on the model's request and not on each
  // tick; a button could otherwise vanish between press and release.
  if (page.TakeEventListRebuild()) {
    RebuildEventRows();
  }
  // Schedules a repaint, in which the preview fetches the current data through the functions it
  // was given.
  Preview->update();
  bRefreshing = false;
}

void FQVKScenarioPageWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Ticking is tied to visibility, so a hidden page neither advances the model nor refreshes its
  // controls.
  Ticker.start();
  // The page takes the keys as it opens, so Escape works before any click.
  if (focusWidget() == nullptr || !isAncestorOf(focusWidget())) {
    setFocus(Qt::OtherFocusReason);
  }
}

void FQVKScenarioPageWidget::hideEvent(QHideEvent* event) {
  Ticker.stop();
  QWidget::hideEvent(event);
}

void FQVKScenarioPageWidget::keyPressEvent(QKeyEvent* event) {
  // Keys come here only when no text box or control took them.
  const std::string name = event->key() == Qt::Key_Escape ? "Escape" : event->text().toStdString();
  // Escape is passed by name because its text would be a control character; other keys are passed
  // as the text they produce. Keys without text, such as Shift alone, and keys the model declines
  // go to the base class, which lets them travel on to the parent.
  if (!name.empty() && PageModel->HandleKey(name)) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Makes the model and hands it straight to the widget, which shares ownership of it. The web
// service may be null, in which case the model's fetches report failure.
FQVKScenarioWidgetPage::FQVKScenarioWidgetPage(FQVKScenarioPageArgs args,
                                               std::shared_ptr<IQVKScenarioWeb> web)
    : Widget(std::make_unique<FQVKScenarioPageWidget>(
          FQVKScenarioPageModel::Make(std::move(args), std::move(web)))) {}

FQVKScenarioWidgetPage::~FQVKScenarioWidgetPage() {
  // The page is let go from inside its own buttons' handlers (Start, Back): the widget goes once
  // the handler has returned.
  Widget->hide();
  // Releasing comes first, so the unique_ptr does not delete the widget on the spot. The widget
  // then belongs to the event loop, which deletes it once control returns there; hiding it
  // beforehand also stops its timer.
  Widget.release()->deleteLater();
}
