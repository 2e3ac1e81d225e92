// The popups and the compare page as widgets, offscreen: typed into, clicked and closed as the
// user would, over a real site actor where they reach one.

#include "Run/QVKSiteActorTestWorld.h"

#include "View/QVKViewPopups.h"
#include "View/SQVKComparePage.h"
#include "View/SQVKFindBox.h"
#include "View/SQVKFloodHistoryPanel.h"

#include "Web/QVKBrowserLinks.h"
#include "Web/QVKFloodHistory.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace {

// Builds the one QApplication on the first call and returns the same one afterwards. It is never
// deleted, so it outlasts each test's widgets. argc and argv are static because QApplication keeps
// references to them for as long as it lives.
QApplication& App() {
  static QApplication* app = [] {
    // Must run before the constructor, which is where Qt picks its platform plugin. The 1
    // overwrites a value already in the environment, so a desktop session does not get real
    // windows.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "test_view";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Searches all descendants of root but not root itself, and returns null when no child has both
// this type and this object name. root is used without a null check.
template <class T> T* Find(QObject* root, const char* name) {
  return root->findChild<T*>(name);
}

template <class T> QList<T*> FindAll(QObject* root, const char* name) {
  return root->findChildren<T*>(name);
}

// The window's layers and input modes, as recorded.
class FFakeWindow : public IQVKPopupWindow {
public:
  FFakeWindow() { View.resize(1280, 720); }
  // Keyed by widget, so adding the same widget again changes its z order instead of adding a
  // second entry. The size of Layers is therefore the number of widgets on the window.
  void AddLayer(QWidget* widget, int zOrder) override { Layers[widget] = zOrder; }
  void RemoveLayer(QWidget* widget) override { Layers.erase(widget); }
  // Mode and Focus change together: going back to GameAndUI clears Focus, so a test that finds a
  // Focus also knows the keys are held by a popup.
  void SetInputModeUIOnly(QWidget* focus) override {
    Mode = "UIOnly";
    Focus = focus;
  }
  void SetInputModeGameAndUI() override {
    Mode = "GameAndUI";
    Focus = nullptr;
  }
  void SetShowMouseCursor(bool bShow) override { bCursor = bShow; }
  QWidget* MenuParent() override { return &View; }

  bool HasLayer(int zOrder) const {
    for (const auto& [widget, z] : Layers) {
      if (z == zOrder) {
        return true;
      }
    }
    return false;
  }

  QWidget View;
  std::map<QWidget*, int> Layers;
  std::string Mode = "GameAndUI";
  QWidget* Focus = nullptr;
  bool bCursor = false;
};

// Accepts every address and only notes it down, so a click on a link can be checked without a
// browser starting.
class FRecordingOpener : public IQVKLinkOpener {
public:
  bool Open(const std::string& url, std::string* reason) override {
    (void)reason;
    Opened.push_back(url);
    return true;
  }
  std::vector<std::string> Opened;
};

TEST(FindBoxWidget, TypingCompletesAndKeysCloseOrGo) {
  App();
  int closes = 0;
  std::vector<std::string> gone;
  SQVKFindBox::FArguments args;
  // Knows only "san" and the full "San Jose". Any other text returns false with a message and
  // leaves the suggestion untouched, which is the no-completion case used for "xyz" below.
  args.OnComplete = [](const std::string& text, std::string& message, std::string& suggestion) {
    if (text == "san" || text == "San Jose") {
      message = "San Jose  (city)";
      suggestion = "San Jose";
      return true;
    }
    message = "No place or gauge by that name";
    return false;
  };
  // Returning false reports that the place was not found, and that is what must keep the box open
  // after Enter.
  args.OnGo = [&gone](const std::string& text) {
    gone.push_back(text);
    return false;
  };
  args.OnClose = [&closes] { ++closes; };
  SQVKFindBox box(std::move(args));
  box.show();
  QLineEdit* edit = box.GetEditableText();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->objectName(), "QVKFindBox.Hint");

  QTest::keyClicks(edit, "/");
  EXPECT_EQ(edit->text(), "") << "the opening key's slash is dropped";
  QTest::keyClicks(edit, "san");
  EXPECT_EQ(Find<QLabel>(&box, "QVKFindBox.Keys")->text(), "San Jose  (city)");
  EXPECT_TRUE(Find<QLabel>(&box, "QVKFindBox.Suggestion")->text().contains(" Jose"));
  // Tab takes the suggestion over the typed text: "san" becomes "San Jose" with its capitals, and
  // the cursor lands behind the last of its 8 characters, ready for more typing.
  QTest::keyClick(edit, Qt::Key_Tab);
  EXPECT_EQ(edit->text(), "San Jose");
  EXPECT_EQ(edit->cursorPosition(), 8);

  edit->setText("xyz");
  QTest::keyClick(edit, Qt::Key_Tab);
  EXPECT_EQ(edit->text(), "xyz") << "Tab without a completion changes nothing";
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(gone, std::vector<std::string>{"xyz"});
  EXPECT_EQ(closes, 0) << "a failed Enter keeps the box";
  EXPECT_FALSE(box.IsResolved());

  // With no text, Return goes to OnClose. The callback only counts, so the box is still there to
  // receive Escape, which brings the count to 2.
  edit->clear();
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(closes, 1) << "Enter on an empty entry closes";
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_EQ(closes, 2);
}

TEST(FindBoxWidget, FlashFadesFromRedToTheRestingBlue) {
  struct FCase {
    double Since;
    float R;
  };
  // Red falls from 0.75 to 0.02 over 0.7 seconds. Halfway, at 0.35, it is (0.75 + 0.02) / 2 =
  // 0.385, and at 100 seconds it still holds 0.02 instead of running below it.
  for (const FCase& c :
       {FCase{0.0, 0.75f}, FCase{0.35, 0.385f}, FCase{0.7, 0.02f}, FCase{100.0, 0.02f}}) {
    float colour[4];
    SQVKFindBox::FlashColor(c.Since, colour);
    EXPECT_NEAR(colour[0], c.R, 1e-4) << c.Since;
  }
}

TEST(FloodHistoryPanelWidget, OnlyWebAddressesOpenAndThroughTheOpener) {
  App();
  const auto opener = std::make_shared<FRecordingOpener>();
  // The opener is shared by the whole process, so it is set before the panel is used and cleared
  // again at the end of the test; otherwise later tests would meet this one.
  SetQVKLinkOpener(opener);
  auto query = std::make_shared<FQVKFloodHistory>();
  query->Lat = 37.41;
  query->Lon = -121.97;
  FQVKFloodRecord web;
  web.Source = "NOAA storm reports";
  web.Title = "Flash flood";
  web.Url = "https://www.ncdc.noaa.gov/stormevents/eventdetails.jsp?id=5";
  FQVKFloodRecord file = web;
  file.Title = "Local file";
  file.Url = "file:///etc/passwd";
  FQVKFloodRecord script = web;
  script.Title = "Script";
  script.Url = "javascript:alert(1)";
  // Three records that differ only in title and address scheme: one must become a link button, the
  // other two plain labels.
  query->Records = {web, file, script};
  int closes = 0;
  SQVKFloodHistoryPanel panel({query, [&closes] { ++closes; }});
  panel.show();
  // PlaceName was left empty, so the heading falls back to the coordinates, written with five
  // decimals.
  EXPECT_EQ(Find<QLabel>(&panel, "QVKFloodHistory.Place")->text(), "37.41000, -121.97000");
  // The frame's geometry and the mask are read only after the resize and its pending events have
  // been handled, since layout work may still be queued.
  panel.resize(1280, 720);
  QApplication::processEvents();
  const QRect frame = Find<QWidget>(&panel, "QVKFloodHistory.Frame")->geometry();
  EXPECT_TRUE(panel.mask().contains(frame.center()));
  EXPECT_FALSE(panel.mask().contains(QPoint(10, 700))) << "the map beside the panel takes clicks";
  const QList<QPushButton*> links = FindAll<QPushButton>(&panel, "QVKFloodHistory.Link");
  // Asserted, not just expected, because links[0] is clicked below and would be out of range on an
  // empty list.
  ASSERT_EQ(links.size(), 1);
  EXPECT_EQ(FindAll<QLabel>(&panel, "QVKFloodHistory.RecordTitle").size(), 2)
      << "other schemes show as plain titles";
  QTest::mouseClick(links[0], Qt::LeftButton);
  EXPECT_EQ(opener->Opened, std::vector<std::string>{web.Url});
  QTest::mouseClick(Find<QPushButton>(&panel, "QVKFloodHistory.Close"), Qt::LeftButton);
  EXPECT_EQ(closes, 1);
  SetQVKLinkOpener(nullptr);
}

TEST(FloodHistoryPanelWidget, TheWindowsOpenerIsTheDesktopsOpenAddressCall) {
  App();
  InstallDesktopLinkOpener();
  // The address check of the desktop call itself answers, so no program is started for these.
  for (const char* url : {"ftp://example.org/a", "file:///etc/passwd", "sh -c reboot"}) {
    // Refusal has two parts here: Open returns false, and it fills in the reason.
    std::string reason;
    EXPECT_FALSE(QVKLinkOpener().Open(url, &reason)) << url;
    EXPECT_NE(reason.find("Only http and https"), std::string::npos) << reason;
  }
  SetQVKLinkOpener(nullptr);
}

TEST(FloodHistoryPanelWidget, FollowsTheQueryAsItChanges) {
  App();
  auto query = std::make_shared<FQVKFloodHistory>();
  query->PlaceName = "Alviso";
  // While a status line is present the panel shows that line and not the label for an empty
  // result, since no records so far does not mean none exist.
  query->StatusLines = {"Asking NOAA..."};
  SQVKFloodHistoryPanel panel({query, nullptr});
  EXPECT_EQ(FindAll<QLabel>(&panel, "QVKFloodHistory.Status").size(), 1);
  EXPECT_EQ(Find<QLabel>(&panel, "QVKFloodHistory.None"), nullptr);
  query->StatusLines.clear();
  panel.RebuildRecordList();
  // Widgets dropped with deleteLater stay children until their deferred delete is delivered, and
  // would still be counted. No event loop runs here, so those events are sent by hand.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(FindAll<QLabel>(&panel, "QVKFloodHistory.Status").size(), 0);
  EXPECT_NE(Find<QLabel>(&panel, "QVKFloodHistory.None"), nullptr);
  QTest::mouseClick(Find<QPushButton>(&panel, "QVKFloodHistory.Close"),
                    Qt::LeftButton); // an unbound close does nothing
  // A panel without a query must still build: the place stays blank, and it makes no claim that
  // nothing was found.
  SQVKFloodHistoryPanel empty({nullptr, nullptr});
  EXPECT_EQ(Find<QLabel>(&empty, "QVKFloodHistory.Place")->text(), "");
  EXPECT_EQ(Find<QLabel>(&empty, "QVKFloodHistory.None"), nullptr);
}

TEST(ComparePageWidget, ListsWhatItIsGivenAndGoesBack) {
  App();
  struct FCase {
    const char* Name;
    std::string Note;
    std::vector<std::string> Reports;
    size_t Charts;
  };
  const FCase cases[] = {{"Everything", "Measured every 10 minutes", {"Alviso: reported"}, 2},
                         {"NoNoteNoReports", "", {}, 1},
                         {"NoCharts", "", {}, 0}};
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FQVKComparePageArgs args;
    args.Title = "Run of Feb 2017";
    args.Note = c.Note;
    args.Reports = c.Reports;
    if (c.Charts > 0) {
      // Charts stays unset for a count of 0, so the NoCharts case also covers a page that gets no
      // list at all. Only the first series has a title; the others are default built.
      auto charts = std::make_shared<std::vector<FQVKCompareSeries>>(c.Charts);
      (*charts)[0].Title = "Coyote Creek";
      args.Charts = charts;
    }
    int backs = 0;
    args.OnBack = [&backs] { ++backs; };
    SQVKComparePage page(std::move(args));
    page.show();
    // The two absences differ: the note label is created even without a note and merely hidden,
    // while no report label exists when there are no reports.
    EXPECT_EQ(Find<QLabel>(&page, "QVKComparePage.Note")->isVisible(), !c.Note.empty());
    EXPECT_EQ(Find<QLabel>(&page, "QVKComparePage.Rep") != nullptr, !c.Reports.empty());
    EXPECT_EQ(static_cast<size_t>(FindAll<SQVKCompareChart>(&page, "QVKComparePage.Chart").size()),
              c.Charts);
    // The button and Escape share one callback. It only counts, so the page stays open and both
    // ways back can be tried on it, giving 2.
    QTest::mouseClick(Find<QPushButton>(&page, "QVKComparePage.Back"), Qt::LeftButton);
    QTest::keyClick(&page, Qt::Key_Escape);
    EXPECT_EQ(backs, 2);
  }
}

// Sets up the popups over a real actor and a recorded window. The hooks collect instead of acting:
// deferred calls wait in Ticks, flights land in Flown and started queries in Queries, so a test
// decides when a tick passes and nothing goes out to the network from StartQuery.
class ViewPopups : public FQVKSiteActorTest {
protected:
  void SetUp() override {
    FQVKSiteActorTest::SetUp();
    App();
    Hooks.RunNextTick = [this](std::function<void()> fn) { Ticks.push_back(std::move(fn)); };
    Hooks.FlyTo = [this](const FQVKVector& p) { Flown.push_back(p); };
    Hooks.StartQuery = [this](FQVKFloodHistory& q) { Queries.push_back(&q); };
    // Comes last, since it needs the actor from the base SetUp and hooks that are already filled.
    Popups = std::make_unique<FQVKViewPopups>(Window, Actor, Hooks);
  }
  void TearDown() override {
    // The popups work on Actor and Window, so they go before the base class takes its world down.
    Popups.reset();
    FQVKSiteActorTest::TearDown();
  }
  void RunTicks() {
    // The queue is moved out before the calls run. A call that asks for another tick then lands in
    // the fresh Ticks and waits for the next round, and the vector being walked does not change.
    std::vector<std::function<void()>> now = std::move(Ticks);
    Ticks.clear();
    for (auto& fn : now) {
      fn();
    }
  }
  // Valid only while a rename popup exists, because Find uses its root unchecked.
  QLineEdit* RenameBox() const {
    return Find<QLineEdit>(Popups->GetRenamePopup(), "QVKGaugeRename.Name");
  }
  void GiveUserGauges(std::initializer_list<const char*> names) {
    // Points the list at the test's temporary directory, so a save after a rename or placement
    // lands there. Numbers start at 1, while the rows used by ShowGaugeRename start at 0.
    Actor->UserGauges.FilePath = Temp / "user_gauges.json";
    int32_t number = 1;
    for (const char* name : names) {
      FQVKUserGauge gauge;
      gauge.Name = name;
      gauge.Number = number++;
      Actor->UserGauges.Gauges.push_back(gauge);
    }
  }

  // The toolkit exists before the window's widget.
  bool bApplication = (App(), true);
  // Declared before Popups and so destroyed after it, which lets the popups still take their
  // layers off the window on the way out.
  FFakeWindow Window;
  FQVKViewPopups::FHooks Hooks;
  std::vector<std::function<void()>> Ticks;
  std::vector<FQVKVector> Flown;
  // Plain pointers that own nothing; usable only while something else keeps the query alive.
  std::vector<FQVKFloodHistory*> Queries;
  std::unique_ptr<FQVKViewPopups> Popups;
};

TEST_F(ViewPopups, PointMenuPlacesAGaugeAndOpensTheHistory) {
  LoadBasinSite();
  double minLat = 0, maxLat = 0, minLon = 0, maxLon = 0;
  Actor->GetMapLatLonBounds(minLat, maxLat, minLon, maxLon);
  // The middle of the map's bounds, so the chosen point lies on the loaded site whatever its
  // coordinates are.
  const double lat = (minLat + maxLat) / 2;
  const double lon = (minLon + maxLon) / 2;
  Popups->ShowPointMenu(lat, lon, "", QPoint(100, 100));
  QMenu* menu = Popups->GetPointMenu();
  ASSERT_NE(menu, nullptr);
  QAction* place = Find<QAction>(menu, "QVKPointMenu.Place");
  QAction* history = Find<QAction>(menu, "QVKPointMenu.History");
  ASSERT_NE(place, nullptr);
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(history->toolTip().toStdString(), FQVKViewPopups::PointLabel(lat, lon, ""));
  place->trigger();
  ASSERT_EQ(Actor->UserGauges.Gauges.size(), 1u);
  EXPECT_NE(Actor->Banner.find("placed"), std::string::npos) << Actor->Banner;

  history->trigger();
  ASSERT_EQ(Queries.size(), 1u);
  EXPECT_TRUE(Window.HasLayer(FloodPanelZOrder));
  EXPECT_EQ(Window.Mode, "GameAndUI") << "the panel leaves the map to the user";
}

TEST_F(ViewPopups, PointLabels) {
  // Rounded, not cut, to five decimals: -122.123456 becomes -122.12346. A name, when given,
  // replaces the coordinates.
  EXPECT_EQ(FQVKViewPopups::PointLabel(37.5, -122.123456, ""), "37.50000, -122.12346");
  EXPECT_EQ(FQVKViewPopups::PointLabel(37.5, -122.1, "Alviso"), "Near Alviso");
}

TEST_F(ViewPopups, ASecondHistoryReplacesTheFirstAndCloseWaitsATick) {
  Popups->OpenFloodHistory(37.4, -121.9, "Alviso");
  // Holding a share keeps the first query alive after it is replaced, so its closed flag and
  // cleared callback can still be read.
  const std::shared_ptr<FQVKFloodHistory> first = Popups->GetFloodHistory();
  Popups->OpenFloodHistory(37.5, -122.0, "Milpitas");
  EXPECT_TRUE(first->bClosed);
  EXPECT_FALSE(first->OnChanged) << "late answers of the first reach no panel";
  EXPECT_EQ(Window.Layers.size(), 1u);

  QTest::mouseClick(Find<QPushButton>(Popups->GetFloodPanel(), "QVKFloodHistory.Close"),
                    Qt::LeftButton);
  EXPECT_NE(Popups->GetFloodPanel(), nullptr) << "not removed inside its own click";
  RunTicks();
  EXPECT_EQ(Popups->GetFloodPanel(), nullptr);
  EXPECT_EQ(Popups->GetFloodHistory(), nullptr);
  EXPECT_TRUE(Window.Layers.empty());
}

TEST_F(ViewPopups, RenameTakesTheKeysAndGivesThemBack) {
  GiveUserGauges({"Gauge 1", "Gauge 2"});
  struct FCase {
    const char* Name;
    const char* Typed;
    Qt::Key Key;
    const char* After;
  };
  const FCase cases[] = {
      {"Enter", "Front door", Qt::Key_Return, "Front door"},
      {"Escape", "Never", Qt::Key_Escape, "Front door"},
      {"OnlySpacesKeepTheName", "   ", Qt::Key_Return, "Front door"},
      {"LongNameCut", "12345678901234567890123456789012345678901234567890", Qt::Key_Return,
       "1234567890123456789012345678901234567890"},
  };
  // The cases run in order on the same gauges, so each After builds on the one before: Escape and
  // the spaces both leave "Front door" from the first case. The last types 50 digits and keeps the
  // first 40.
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Popups->ShowGaugeRename(0);
    ASSERT_TRUE(Popups->IsRenameOpen());
    EXPECT_TRUE(Window.HasLayer(RenamePopupZOrder));
    EXPECT_EQ(Window.Mode, "UIOnly");
    EXPECT_EQ(Window.Focus, RenameBox());
    Popups->ShowGaugeRename(1);
    EXPECT_EQ(RenameBox()->text(), QString::fromStdString(Actor->UserGauges.Gauges[0].Name))
        << "a second double click does nothing";
    RenameBox()->setText(c.Typed);
    QTest::keyClick(RenameBox(), c.Key);
    // The popup counts as closed at once, but the layers and the input mode are checked only after
    // the tick.
    EXPECT_FALSE(Popups->IsRenameOpen());
    EXPECT_EQ(Actor->UserGauges.Gauges[0].Name, c.After);
    EXPECT_EQ(Actor->UserGauges.Gauges[1].Name, "Gauge 2");
    RunTicks();
    EXPECT_TRUE(Window.Layers.empty());
    EXPECT_EQ(Window.Mode, "GameAndUI");
    EXPECT_TRUE(Window.bCursor);
  }
}

TEST_F(ViewPopups, RenameRefusesWhenTheListChangedUnderneath) {
  GiveUserGauges({"Gauge 1", "Gauge 2"});
  Popups->ShowGaugeRename(0);
  // Row 0 now holds "Gauge 2". Renaming by row alone would hit the wrong gauge, so the popup has
  // to notice that its gauge is gone.
  Actor->UserGauges.Gauges.erase(Actor->UserGauges.Gauges.begin());
  RenameBox()->setText("Front door");
  QTest::keyClick(RenameBox(), Qt::Key_Return);
  ASSERT_EQ(Actor->UserGauges.Gauges.size(), 1u);
  EXPECT_EQ(Actor->UserGauges.Gauges[0].Name, "Gauge 2") << "the gauge now in row 0 is not it";
  EXPECT_NE(Actor->Banner.find("not renamed"), std::string::npos) << Actor->Banner;
}

TEST_F(ViewPopups, FindBoxFliesToAPlaceWhoseNameStartsWithANumber) {
  FQVKPlace place;
  place.Name = "49 Mile Drive";
  place.Class = 4;
  place.Location = {10.0, 20.0, 30.0};
  Actor->Places = {place};
  Popups->OpenFindBox();
  ASSERT_TRUE(Popups->IsFindBoxOpen());
  EXPECT_TRUE(Window.HasLayer(FindBoxZOrder));
  EXPECT_EQ(Window.Mode, "UIOnly");
  QLineEdit* edit = Popups->GetFindBox()->GetEditableText();
  // Lower case and only the start of the name, yet it must find the place and fly to its exact
  // Location, even though the entry begins with a number.
  QTest::keyClicks(edit, "49 mile");
  QTest::keyClick(edit, Qt::Key_Return);
  ASSERT_EQ(Flown.size(), 1u);
  EXPECT_EQ(Flown[0], place.Location);
  EXPECT_FALSE(Popups->IsFindBoxOpen());
  // The first box's removal is still waiting in Ticks here. It must not take the new box with it,
  // and after the second close one round of ticks has to clear both.
  Popups->OpenFindBox();
  EXPECT_TRUE(Popups->IsFindBoxOpen()) << "a new box may open in the tick of the close";
  Popups->CloseFindBox();
  RunTicks();
  EXPECT_TRUE(Window.Layers.empty());
  EXPECT_EQ(Window.Mode, "GameAndUI");
}

TEST_F(ViewPopups, CloseAllRemovesEverythingAndGivesTheKeysBack) {
  GiveUserGauges({"Gauge 1"});
  struct FCase {
    const char* Name;
    std::function<void(FQVKViewPopups&)> Open;
  };
  const FCase cases[] = {
      {"FindBox", [](FQVKViewPopups& p) { p.OpenFindBox(); }},
      {"Rename", [](FQVKViewPopups& p) { p.ShowGaugeRename(0); }},
      {"FloodHistory", [](FQVKViewPopups& p) { p.OpenFloodHistory(37.4, -121.9, ""); }},
      {"ClosingFindBox",
       [](FQVKViewPopups& p) {
         p.OpenFindBox();
         p.CloseFindBox();
       }},
  };
  for (const bool bDestroy : {false, true}) {
    for (const FCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (bDestroy ? " pawn gone" : " level reopened"));
      c.Open(*Popups);
      EXPECT_FALSE(Window.Layers.empty());
      // Taken before closing, because bClosed is read after Popups may have been destroyed.
      const std::shared_ptr<FQVKFloodHistory> query = Popups->GetFloodHistory();
      if (bDestroy) {
        Popups.reset();
      } else {
        Popups->CloseAll();
      }
      EXPECT_TRUE(Window.Layers.empty());
      EXPECT_EQ(Window.Mode, "GameAndUI");
      if (query) {
        EXPECT_TRUE(query->bClosed);
      }
      // ClosingFindBox leaves a removal in the queue. With bDestroy set it runs after its popups
      // object is gone, so the queued call must not depend on that object being alive.
      RunTicks(); // removals asked for before do nothing now
      EXPECT_TRUE(Window.Layers.empty());
      if (!Popups) {
        Popups = std::make_unique<FQVKViewPopups>(Window, Actor, Hooks);
      }
    }
  }
}

TEST_F(ViewPopups, NothingOpensWithoutASiteActorOrOverAPage) {
  // With an empty actor each of the three requests must return quietly: no layer is added and no
  // menu is made.
  Popups->SetSiteActor({});
  Popups->OpenFindBox();
  Popups->ShowGaugeRename(0);
  Popups->ShowPointMenu(37.4, -121.9, "", QPoint(1, 1));
  EXPECT_TRUE(Window.Layers.empty());
  EXPECT_EQ(Popups->GetPointMenu(), nullptr);
}

} // namespace

// The font libraries keep their caches until the process ends, on purpose.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer looks this function up by its C name at run time. Each line drops leaks whose
  // call stack matches that pattern; leaks elsewhere are still reported.
  return "leak:libfontconfig\nleak:libfreetype\nleak:libglib\n";
}
