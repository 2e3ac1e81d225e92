// The page's widgets offscreen: each tab's controls edit the working scenario, text boxes keep
// what is typed, Escape works as the page opens, event rows act on their own list, and a scenario
// goes through save, list, load and start unchanged.

#include "Scenario/QVKScenarioPageWidget.h"

#include "QVKFakeScenarioWeb.h"
#include "Site/QVKTempProject.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Tab = EQVKScenarioTab;

// Builds the one QApplication on the first call and hands back the same one afterwards. It is
// never deleted, and argc and argv are static because Qt keeps referring to them for as long as
// the application lives.
QApplication& App() {
  static int argc = 1;
  static char name[] = "test_scenario";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    // The last argument 0 leaves a platform already set in the environment alone. The call has to
    // come before the constructor, which is where Qt picks its platform plugin.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Searches all descendants of root by object name and type. A miss is recorded as a failure but
// does not stop the test, so the caller still gets null and has to check it before use.
template <class W = QWidget> W* Find(QWidget& root, const std::string& name) {
  W* found = root.findChild<W*>(QString::fromStdString(name));
  EXPECT_NE(found, nullptr) << name;
  return found;
}

// Builds the object name that the page's controls are looked up by: the text namespace, a dot,
// then the key.
std::string Named(const char* key) {
  return std::string(ScenarioPageTextNamespace) + "." + key;
}

// Shared ground for the page tests. The callbacks given to a page capture this fixture and write
// to Backs and Started, so a page must not outlive it; each test keeps its page in a local
// variable, which is gone before the fixture is.
class QVKScenarioPageWidgetTest : public ::testing::Test {
protected:
  FQVKTempProject Project;
  std::shared_ptr<FQVKFakeScenarioWeb> Web = std::make_shared<FQVKFakeScenarioWeb>();
  int Backs = 0;
  std::optional<FQVKScenarioSpec> Started;

  // Qt needs the application object before the first widget is constructed.
  void SetUp() override { App(); }

  // Returns a hidden page without a parent, owned by the caller. Every page opened in one test
  // shares the same fake web and the same Backs and Started. The fixed size gives the layout room,
  // since mouse clicks are aimed at the middle of a control.
  std::unique_ptr<FQVKScenarioPageWidget> Open(FQVKScenarioSpec spec = {}) {
    FQVKScenarioPageArgs args;
    args.Spec = std::move(spec);
    args.OnBack = [this] { ++Backs; };
    args.OnStart = [this](const FQVKScenarioSpec& s) { Started = s; };
    auto page = std::make_unique<FQVKScenarioPageWidget>(FQVKScenarioPageModel::Make(args, Web));
    page->resize(1200, 900);
    return page;
  }

  // Switches tabs through a click on the tab's button, found by the object name of its title, so
  // the page's own click handling is covered too. A missing button has already been reported by
  // Find, and the click is then skipped.
  static void ShowTab(FQVKScenarioPageWidget& page, Tab tab) {
    const std::string name =
        FQVKScenarioPageModel::TabTitle(static_cast<int32_t>(tab)).ObjectName();
    if (auto* button = Find<QPushButton>(page, name)) {
      QTest::mouseClick(button, Qt::LeftButton);
    }
  }

  // Space toggles the box, so a box that starts ticked would end up cleared. The ASSERT leaves
  // only this helper on null; the calling test carries on.
  static void Tick(QWidget* box) {
    ASSERT_NE(box, nullptr);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    box->clearFocus();
  }

  // Replaces what a spin box or line edit holds, then commits it with Return and again by giving
  // up the focus. Other widgets have nothing selected first, so the keys go in at their cursor.
  static void Type(QWidget* box, const QString& text) {
    ASSERT_NE(box, nullptr);
    box->setFocus();
    // Without the selection the new digits would be mixed into the old value: typing 0.5 into a
    // box showing 0.00 would not give 0.5.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(box)) {
      spin->selectAll();
    } else if (auto* line = qobject_cast<QLineEdit*>(box)) {
      line->selectAll();
    }
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
    box->clearFocus();
  }
};

// Runs one user action per case on a freshly opened page, so no edit carries over, and then asks
// the model rather than the widget whether the scenario changed.
TEST_F(QVKScenarioPageWidgetTest, EachTabsControlsEditTheWorkingScenario) {
  struct FCase {
    const char* Name;
    Tab OnTab;
    std::function<void(FQVKScenarioPageWidget&)> Act;
    // Reads the model after Act. Values such as 0.5 and 315 are exact in a float and are compared
    // with ==.
    std::function<bool(const FQVKScenarioPageModel&)> Holds;
  };
  const std::vector<FCase> cases = {
      {"TideStartPickedInItsCombo", Tab::Tide,
       [](FQVKScenarioPageWidget& p) {
         auto* combo = Find<QComboBox>(p, Named("Base"));
         combo->setFocus();
         QTest::keyClick(combo, Qt::Key_Down); // from "Date and time" to "Right now"
       },
       [](const FQVKScenarioPageModel& m) {
         return m.GetSpec()->Base == EQVKTideSource::RightNow;
       }},
      {"TideSeaLevelTyped", Tab::Tide,
       [](FQVKScenarioPageWidget& p) { Type(Find(p, Named("Slr")), "0.5"); },
       [](const FQVKScenarioPageModel& m) { return m.GetSpec()->SeaLevelOffset == 0.5f; }},
      {"TideDateCommitted", Tab::Tide,
       [](FQVKScenarioPageWidget& p) { Type(Find(p, Named("StartDate")), "2017-02-21"); },
       [](const FQVKScenarioPageModel& m) { return m.StartDateText() == "2017-02-21"; }},
      {"OceanKelvinTicked", Tab::Ocean,
       [](FQVKScenarioPageWidget& p) { Tick(Find<QCheckBox>(p, Named("KOn"))); },
       [](const FQVKScenarioPageModel& m) { return m.GetSpec()->bKelvinWave; }},
      {"RainfallCategoryButton", Tab::Rainfall,
       [](FQVKScenarioPageWidget& p) {
         QTest::mouseClick(Find<QPushButton>(p, Named("Cat5")), Qt::LeftButton);
       },
       [](const FQVKScenarioPageModel& m) { return m.GetSpec()->ARCategory == 5; }},
      {"WindCompassButton", Tab::Wind,
       [](FQVKScenarioPageWidget& p) {
         QTest::mouseClick(Find<QPushButton>(p, Named("CompassNW")), Qt::LeftButton);
       },
       [](const FQVKScenarioPageModel& m) { return m.GetSpec()->WindFromDeg == 315.f; }},
      {"LeveesAndersonFullTicked", Tab::Levees,
       [](FQVKScenarioPageWidget& p) { Tick(Find<QCheckBox>(p, Named("AndFull"))); },
       [](const FQVKScenarioPageModel& m) { return m.GetSpec()->bAndersonFull; }},
      {"LandRoughnessTyped", Tab::LandDetail,
       [](FQVKScenarioPageWidget& p) { Type(Find(p, Named("Rough")), "0.1"); },
       [](const FQVKScenarioPageModel& m) {
         // 0.1 has no exact binary form, so the value that went through the box is compared with a
         // small tolerance.
         return std::abs(m.GetSpec()->LandManning - 0.1f) < 1e-6f;
       }},
      {"EventListChangeAdded", Tab::EventList,
       [](FQVKScenarioPageWidget& p) {
         // The label and hour only fill the form; the click on the add button is what puts one
         // entry into the scenario's Actions.
         Type(Find(p, Named("ActL")), "Crew cuts the levee");
         Type(Find(p, Named("ActH")), "6");
         QTest::mouseClick(Find<QPushButton>(p, Named("ActAdd")), Qt::LeftButton);
       },
       [](const FQVKScenarioPageModel& m) {
         const auto& actions = m.GetSpec()->Actions;
         return actions.size() == 1 && actions[0].Label == "Crew cuts the levee" &&
                actions[0].Hour == 6.f;
       }},
  };
  for (const FCase& c : cases) {
    FQVKScenarioSpec spec;
    // A storm and a steady wind are set for every case, so that the rainfall and wind buttons have
    // something to act on when they are clicked.
    spec.bAtmosphericRiver = true;
    spec.WindMode = EQVKWindMode::Steady;
    const auto page = Open(spec);
    page->show();
    ShowTab(*page, c.OnTab);
    EXPECT_EQ(page->Model().GetCurrentTab(), static_cast<int32_t>(c.OnTab)) << c.Name;
    c.Act(*page);
    EXPECT_TRUE(c.Holds(page->Model())) << c.Name;
  }
}

// The amplitude box starts disabled in a default scenario and has to become enabled from the tick
// alone; the test makes no Refresh call in between.
TEST_F(QVKScenarioPageWidgetTest, RowsFollowTheirEnabledRules) {
  const auto page = Open();
  page->show();
  ShowTab(*page, Tab::Ocean);
  auto* amplitude = Find(*page, Named("KA"));
  EXPECT_FALSE(amplitude->isEnabled());
  Tick(Find<QCheckBox>(*page, Named("KOn")));
  EXPECT_TRUE(amplitude->isEnabled());
}

TEST_F(QVKScenarioPageWidgetTest, TextBoxesKeepTypedKeysAndPassEscapeOn) {
  struct FCase {
    const char* Box;
    Tab OnTab;
  };
  const std::vector<FCase> cases = {
      {"Name", Tab::Tide}, {"Desc", Tab::Tide}, {"StartTime", Tab::Tide}, {"ActL", Tab::EventList}};
  for (const FCase& c : cases) {
    // The counter belongs to the fixture and would otherwise carry the Escape of the case before
    // into this one.
    Backs = 0;
    const auto page = Open();
    page->show();
    ShowTab(*page, c.OnTab);
    QWidget* box = Find(*page, Named(c.Box));
    ASSERT_NE(box, nullptr) << c.Box;
    box->setFocus();
    // Only line edits are emptied first, so that text already in them cannot get in the way of the
    // typed keys. A plain text box keeps its content, which is why the check below looks at the
    // end of the text.
    if (auto* line = qobject_cast<QLineEdit*>(box)) {
      line->clear();
    }
    // Letters a page could take as shortcuts, and a space.
    QTest::keyClicks(box, "q p1 ");
    // The boxes in the table are of two kinds with different getters; a box of a third kind would
    // need its own branch here.
    const QString text = qobject_cast<QLineEdit*>(box)
                             ? qobject_cast<QLineEdit*>(box)->text()
                             : qobject_cast<QPlainTextEdit*>(box)->toPlainText();
    // The trailing space is part of the comparison, so a page that took Space for itself would
    // fail here.
    EXPECT_TRUE(text.endsWith("q p1 ")) << c.Box << ": " << text.toStdString();
    EXPECT_EQ(Backs, 0) << c.Box;
    QTest::keyClick(box, Qt::Key_Escape);
    // Exactly one: the key has to leave the text box and reach the page, but must not be handled
    // twice.
    EXPECT_EQ(Backs, 1) << c.Box;
  }
}

// Another widget holds the focus before the page is shown, so Escape can only reach the page if
// showing it moves the focus there.
TEST_F(QVKScenarioPageWidgetTest, EscapeGoesBackAsSoonAsThePageOpens) {
  QWidget window;
  window.resize(1200, 900);
  auto* view = new QLineEdit(&window); // stands in for the window's view, which has the keys
  window.show();
  window.activateWindow();
  // Qt delivers keys to the focus widget of the active window, so without this wait the result
  // would depend on timing.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  view->setFocus();
  const auto page = Open();
  page->setParent(&window);
  page->show();
  // The key goes to the native window instead of to a chosen widget, which leaves it to Qt's focus
  // handling to find the receiver.
  QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
  EXPECT_EQ(Backs, 1);
  // While the page has a parent, the window counts as its owner too; this leaves the unique_ptr as
  // the only one.
  page->setParent(nullptr);
}

// Sets just the start hour, which serves the test below as a mark to tell the storms apart.
FQVKStormEvent Storm(float start) {
  FQVKStormEvent storm;
  storm.RainStartHour = start;
  return storm;
}

TEST_F(QVKScenarioPageWidgetTest, ARowClickedTwiceBeforeItsListIsRebuiltActsOnce) {
  FQVKScenarioSpec spec;
  spec.Events = {Storm(0.f), Storm(12.f), Storm(24.f)};
  const auto page = Open(spec);
  page->show();
  ShowTab(*page, Tab::EventList);
  QWidget* firstRow = Find(*page, Named("EventRow0"));
  ASSERT_NE(firstRow, nullptr);
  // The search starts at the row and not at the page, so the button found is the one that removes
  // the first storm.
  auto* remove = firstRow->findChild<QPushButton*>(QString::fromStdString(Named("EvDel")));
  ASSERT_NE(remove, nullptr);
  QTest::mouseClick(remove, Qt::LeftButton);
  QTest::mouseClick(remove, Qt::LeftButton); // the old row, still on screen this frame
  // A second click that removed whatever is now first would leave one storm, at hour 24. Two
  // storms with hour 12 in front show that it did nothing.
  ASSERT_EQ(page->Model().GetSpec()->Events.size(), 2u);
  EXPECT_EQ(page->Model().GetSpec()->Events[0].RainStartHour, 12.f);
}

// Editing takes the change out of the list and into the form, and adding puts it back. The
// coordinates have twelve decimals, so any trip through a rounded display would show.
TEST_F(QVKScenarioPageWidgetTest, AChangeTakenBackAndAddedAgainKeepsItsExactPlace) {
  FQVKScenarioSpec spec;
  FQVKFloodAction change;
  change.Hour = 3.f;
  change.Lat = 37.123456789012;
  change.Lon = -121.987654321098;
  spec.Actions = {change};
  const auto page = Open(spec);
  page->show();
  ShowTab(*page, Tab::EventList);
  QWidget* row = Find(*page, Named("EventRow0"));
  ASSERT_NE(row, nullptr);
  QTest::mouseClick(row->findChild<QPushButton*>(QString::fromStdString(Named("EvEdit"))),
                    Qt::LeftButton);
  ASSERT_TRUE(page->Model().GetSpec()->Actions.empty());
  page->Refresh(); // the form's spin boxes show the place, rounded to their decimals
  QTest::mouseClick(Find<QPushButton>(*page, Named("ActAdd")), Qt::LeftButton);
  ASSERT_EQ(page->Model().GetSpec()->Actions.size(), 1u);
  // Compared without a tolerance on purpose: the doubles must come back bit for bit.
  EXPECT_EQ(page->Model().GetSpec()->Actions[0].Lat, change.Lat);
  EXPECT_EQ(page->Model().GetSpec()->Actions[0].Lon, change.Lon);
}

// Follows one scenario through the whole page: typed, saved to the fake web, overwritten, loaded
// and started. Each stage relies on the one before it.
TEST_F(QVKScenarioPageWidgetTest, ASavedScenarioIsListedLoadedEqualAndStarted) {
  const auto page = Open();
  page->show();
  ShowTab(*page, Tab::Tide);
  auto* save = Find<QPushButton>(*page, Named("Save"));
  Type(Find(*page, Named("Name")), "Widget storm");
  EXPECT_FALSE(save->isEnabled()); // no description yet
  // Typed directly because Type ends with Return, which a multi-line text box takes as a new line
  // in the text.
  Find(*page, Named("Desc"))->setFocus();
  QTest::keyClicks(Find(*page, Named("Desc")), "Two storms on a king tide");
  Find(*page, Named("Desc"))->clearFocus();
  Type(Find(*page, Named("Slr")), "0.25");
  ShowTab(*page, Tab::Wind);
  QTest::mouseClick(Find<QPushButton>(*page, Named("CompassSW")), Qt::LeftButton);
  page->Refresh();
  ASSERT_TRUE(save->isEnabled());
  QTest::mouseClick(save, Qt::LeftButton);
  // A copy, so the edits that follow do not change what the loaded scenario is compared with.
  const FQVKScenarioSpec saved = *page->Model().GetSpec();

  // Change the working scenario, then load the saved one over it.
  ShowTab(*page, Tab::Tide);
  // Moves the offset away from 0.25, so that finding 0.25 again later can only come from the load.
  Type(Find(*page, Named("Slr")), "1");
  ShowTab(*page, Tab::Load);
  auto* list = Find<QListWidget>(*page, Named("LoadT"));
  ASSERT_NE(list, nullptr);
  const auto items = list->findItems("Widget storm", Qt::MatchExactly);
  // Exactly one entry may carry the name; the check also guards the index on the next line.
  ASSERT_EQ(items.size(), 1);
  list->setCurrentItem(items[0]);
  QTest::mouseClick(Find<QPushButton>(*page, Named("Load")), Qt::LeftButton);
  // A reference to the page's working scenario, unlike the copy taken after saving.
  const FQVKScenarioSpec& loaded = *page->Model().GetSpec();
  EXPECT_EQ(loaded.Name, saved.Name);
  EXPECT_EQ(loaded.Description, saved.Description);
  EXPECT_EQ(loaded.SeaLevelOffset, 0.25f);
  EXPECT_EQ(loaded.WindFromDeg, saved.WindFromDeg);
  // The model alone is not enough: the text box has to show the loaded name as well.
  EXPECT_EQ(Find<QLineEdit>(*page, Named("Name"))->text(), "Widget storm");

  QTest::mouseClick(Find<QPushButton>(*page, Named("Run")), Qt::LeftButton);
  // Started is filled by the OnStart callback. The check is fatal because reading an empty
  // optional is undefined.
  ASSERT_TRUE(Started.has_value());
  EXPECT_EQ(Started->Name, "Widget storm");
  EXPECT_EQ(Started->SeaLevelOffset, 0.25f);
}

} // namespace

// Memory that the font libraries keep until the process ends on purpose; none of it is ours.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer finds this hook by its exact C name, so it has to stay outside the unnamed
  // namespace. Each line suppresses leaks whose stack trace contains the given text.
  return "leak:libfontconfig\nleak:libfreetype\nleak:libglib\nleak:libdbus\n";
}
