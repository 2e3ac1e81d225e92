// The start page's widgets over fakes, offscreen: keys from the moment the page opens, the combo
// box's own Escape, the sub-pages behind the top bar, the token box, the saved-scenario row, the
// past runs' buttons and the maps page's progress bar.

#include "QVKStartPageFixture.h"

#include "Start/QVKStartHelp.h"
#include "Start/QVKStartPageWidget.h"
#include "Web/QVKAccounts.h"
#include "Web/QVKMapTestRig.h"
#include "Web/QVKTokenStore.h"

#include "Core/QVKTestFolder.h"

#include "Fixtures/QVKFixtureServer.h"

#include "Platform/Http/QVKCurlHttp.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gmock/gmock.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

void EnsureApplication() {
  // QApplication keeps a reference to argc and goes on using argv for as long as it lives, so all
  // three are static and not locals of the first call.
  static int argc = 1;
  static char name[] = "test_start";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) {
    // Qt picks its platform plugin while the application is constructed, so the variable has to be
    // set first. The 1 replaces a value the environment already has.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Held by a plain pointer and never deleted, so its destructor does not run during static
    // destruction at exit.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
  }
}

// The folder and the title made from it are all that differ between runs: "/runs/a" gets the title
// "Run in /runs/a". Tests tell runs apart by the folder.
FQVKSavedRun RecordedRun(const std::string& folder) {
  FQVKSavedRun run;
  run.Folder = folder;
  run.Title = "Run in " + folder;
  run.Started = qvk::FDateTime(2026, 12, 24, 20, 5, 0);
  run.HoursRecorded = 2.f;
  run.HistoryBytes = 340'000'000;
  return run;
}

// Puts the real page widget over the services the base class holds. A test prepares those, calls
// Show, acts through mouse and key events, then reads the result from the widgets, from the
// services or from Calls, which lists the page's requests in order.
class StartPageWidget : public QVKStartPageTestBase {
protected:
  // Qt needs an application object before the first widget is constructed; the widgets themselves
  // come later, in Show.
  StartPageWidget() { EnsureApplication(); }

  // Builds and shows the page as the window does.
  void Show(FQVKStartPageArgs args) {
    FQVKStartPageServices services;
    services.Runs = Runs;
    services.Maps = Maps;
    services.Tokens = Tokens;
    // The clock reads Now at each call, so the page follows a test that moves the time. It
    // captures the fixture, which is sound because Page is destroyed before the base part.
    services.UtcNow = [this] { return Now; };
    Page = std::make_unique<FQVKStartPageWidget>(std::move(args), std::move(services));
    QWidget* root = Page->GetWidget();
    root->resize(900, 700);
    root->show();
    // Focused() is null while no window of the application is active, so Show waits for activation
    // before a test may type.
    QApplication::setActiveWindow(root);
    ASSERT_TRUE(QTest::qWaitForWindowActive(root));
  }
  void Show() { Show(Args()); }

  // Searches all descendants by object name. A missing widget is recorded as a failure and
  // returned as null, so the test goes on and must check before it dereferences. Tests that expect
  // a widget to be absent call findChild directly.
  template <typename T> T* Find(const std::string& name) const {
    T* widget = Page->GetWidget()->findChild<T*>(QString::fromStdString(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  void Click(const std::string& name) {
    if (QPushButton* button = Find<QPushButton>(name)) {
      QTest::mouseClick(button, Qt::LeftButton);
    }
  }
  // The index is compared with EQVKStartSubPage values, so the order of the pages in the stack has
  // to match the order of the enum.
  int ActivePage() const { return Page->GetWidget()->findChild<QStackedWidget*>()->currentIndex(); }
  // The page reads the model, and rows built since are shown.
  void Settle() {
    // Refresh comes first, because the rows it builds are laid out and shown by events that
    // processEvents then delivers.
    Page->Refresh();
    QApplication::processEvents();
  }
  // Where a key typed now goes.
  static QWidget* Focused() { return QApplication::focusWidget(); }

  // Null until Show has run.
  std::unique_ptr<FQVKStartPageWidget> Page;
};

TEST_F(StartPageWidget, ThePageTakesTheKeysAsSoonAsItOpens) {
  Show(Args(true));
  ASSERT_NE(Focused(), nullptr);
  // The focus is on the root itself and not on a child, so no button or text box can take a key
  // before the page sees it.
  EXPECT_EQ(Focused(), Page->GetWidget());
  QTest::keyClick(Focused(), Qt::Key_N);
  QTest::keyClick(Focused(), Qt::Key_Escape);
  EXPECT_THAT(Calls, ElementsAre("create", "resume"));
}

TEST_F(StartPageWidget, EscapeInAnOpenComboClosesOnlyTheCombo) {
  // Both scenarios are written before Show, so they are there when the page is built.
  WriteScenario("Alpha", R"({"name": "Alpha"})");
  WriteScenario("Beta", R"({"name": "Beta"})");
  Show(Args(true));
  auto* combo = Find<QComboBox>("SavedScenarios");
  ASSERT_NE(combo, nullptr);
  combo->showPopup();
  // An open combo list is a window of its own. The key is sent only once that window is exposed,
  // so that it meets an open list.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(combo->view()->window()));
  QTest::keyClick(combo->view(), Qt::Key_Escape);
  EXPECT_FALSE(combo->view()->isVisible()) << "the list closed";
  EXPECT_THAT(Calls, IsEmpty()) << "the page did not go back to the run";
  // The same key now reaches the page. This shows that the first Escape was used up by the list,
  // and not that Escape does nothing here.
  QTest::keyClick(Focused(), Qt::Key_Escape);
  EXPECT_THAT(Calls, ElementsAre("resume"));
}

TEST_F(StartPageWidget, EveryTopBarButtonOpensItsPageAndEscapeComesBack) {
  // One row for each button: the button to click, the stack page it must bring up, and a label
  // that proves the page's content is there.
  struct FCase {
    const char* Button;
    EQVKStartSubPage Page;
    const char* Shown; // a widget of that page
  };
  const std::vector<FCase> cases = {
      {"QVKStartPage.How", EQVKStartSubPage::HowItWorks, "QVKStartPage.HowT"},
      {"QVKStartPage.CreditsB", EQVKStartSubPage::Credits, "QVKStartPage.CreditsT"},
      {"QVKStartPage.AccountsB", EQVKStartSubPage::DataAccounts, "QVKStartPage.AccT"},
      {"QVKStartPage.MapsB", EQVKStartSubPage::Maps, "QVKStartPage.MapsT"},
      {"QVKStartPage.ControlsB", EQVKStartSubPage::Controls, "QVKStartPage.Controls"},
  };
  Show();
  for (const FCase& c : cases) {
    Click(c.Button);
    EXPECT_EQ(ActivePage(), static_cast<int>(c.Page)) << c.Button;
    QLabel* shown = Find<QLabel>(c.Shown);
    // isVisible is true only when the parents are shown too, so a label on a stack page that isn't
    // current does not pass.
    EXPECT_TRUE(shown && shown->isVisible()) << c.Button;
    // The key goes wherever the click left the focus; the test does not place it. Coming back to
    // Main also sets up the next round.
    QTest::keyClick(Focused(), Qt::Key_Escape);
    EXPECT_EQ(ActivePage(), static_cast<int>(EQVKStartSubPage::Main)) << c.Button;
  }
}

TEST_F(StartPageWidget, TheCreditsNameTheLibrariesWithTheirLicences) {
  Show();
  Click("QVKStartPage.CreditsB");
  // The labels are looked up from the credits list itself, so a library added there without a
  // label named "Library." plus its BuildName fails here.
  for (const FQVKLibraryCredit& library : LibraryCredits()) {
    QLabel* name = Find<QLabel>(std::string("Library.") + library.BuildName);
    EXPECT_TRUE(name && name->isVisible()) << library.BuildName;
  }
}

TEST_F(StartPageWidget, NothingIsCopiedOutOfTheTokenBoxAndSavingEmptiesIt) {
  const std::string token = "widget-token-0123456789";
  // A known text on the clipboard makes anything copied from the box show up as a change.
  QApplication::clipboard()->setText("before");
  Show();
  Click("QVKStartPage.AccountsB");
  auto* box = Find<QLineEdit>("QVKStartPage.AccTokBox");
  ASSERT_NE(box, nullptr);
  box->setFocus();
  QTest::keyClicks(box, QString::fromStdString(token));
  QTest::keySequence(box, QKeySequence::SelectAll);
  QTest::keySequence(box, QKeySequence::Copy);
  // Called directly as well, because the slot is a way to the clipboard that does not pass through
  // the key handling.
  box->copy();
  QTest::keySequence(box, QKeySequence::Cut);
  // Compared inside EXPECT_TRUE, which prints only true or false on failure, where EXPECT_EQ would
  // print the token.
  EXPECT_TRUE(QApplication::clipboard()->text() == "before") << "the clipboard holds no token";
  EXPECT_TRUE(box->text().toStdString() == token) << "a refused cut keeps the text";

  Click("QVKStartPage.AccSave");
  EXPECT_TRUE(Tokens->Earthdata == token);
  EXPECT_TRUE(box->text().isEmpty());
  // The status shows no more than the last six characters: a token ending in 0123456789 gives
  // 456789. It is read straight after the click, while the test of the token is still under way.
  EXPECT_EQ(Find<QLabel>("EarthdataStatus")->text().toStdString(),
            "Token saved (ends ...456789). Testing...");
}

TEST_F(StartPageWidget, TheSavedScenarioRowRunsTheChoiceOrSaysWhyNot) {
  WriteScenario("Alpha", R"({"name": "Alpha"})");
  WriteScenario("Broken", "{ not json");
  Show();
  auto* combo = Find<QComboBox>("SavedScenarios");
  ASSERT_NE(combo, nullptr);
  // The file that does not parse is listed too, under the name "Broken". It is turned down only
  // when it is run.
  ASSERT_EQ(combo->count(), 2);
  const int broken = combo->findText("Broken");
  combo->setCurrentIndex(broken);
  // setCurrentIndex does not send activated, which Qt keeps for a choice made by the user, so the
  // test sends it by hand.
  emit combo->activated(broken);
  Click("QVKStartPage.Saved");
  EXPECT_THAT(Calls, IsEmpty());
  QLabel* problem = Find<QLabel>("ScenarioProblem");
  ASSERT_NE(problem, nullptr);
  EXPECT_TRUE(problem->isVisible());
  EXPECT_THAT(problem->text().toStdString(), HasSubstr("\"Broken\" can't be run"));

  const int alpha = combo->findText("Alpha");
  combo->setCurrentIndex(alpha);
  emit combo->activated(alpha);
  Click("QVKStartPage.Saved");
  EXPECT_THAT(Calls, ElementsAre("run:Alpha"));
  EXPECT_FALSE(problem->isVisible());
}

TEST_F(StartPageWidget, PastRunsReplayContinueAndDeleteOnTheSecondPress) {
  Runs->Runs = {RecordedRun("/runs/a"), RecordedRun("/runs/b")};
  Show();
  // Each row has buttons with the same names, so the search starts at the row: "/runs/a" and
  // "Open" lead to "QVKStartPage.Open" inside "Run./runs/a". The lookup is repeated for each press
  // because a press can change the row's buttons, as "Del" brings in "Sure".
  auto button = [this](const std::string& run, const char* key) {
    QFrame* row = Find<QFrame>("Run." + run);
    return row ? row->findChild<QPushButton*>(QString("QVKStartPage.") + key) : nullptr;
  };
  ASSERT_NE(button("/runs/a", "Open"), nullptr);
  QTest::mouseClick(button("/runs/a", "Open"), Qt::LeftButton);
  QTest::mouseClick(button("/runs/b", "Cont"), Qt::LeftButton);
  EXPECT_THAT(Calls, ElementsAre("replay:/runs/a", "continue:/runs/b"));

  QTest::mouseClick(button("/runs/b", "Del"), Qt::LeftButton);
  EXPECT_THAT(Runs->Deleted, IsEmpty()) << "the first press only asks";
  ASSERT_NE(button("/runs/b", "Sure"), nullptr) << "the row asks again";
  QTest::mouseClick(button("/runs/b", "Sure"), Qt::LeftButton);
  EXPECT_THAT(Runs->Deleted, ElementsAre("/runs/b"));
  // The row has to be gone as soon as the press is handled, since nothing refreshes the page in
  // between.
  EXPECT_EQ(Page->GetWidget()->findChild<QFrame*>("Run./runs/b"), nullptr);
}

TEST_F(StartPageWidget, TheMapsPageShowsTheRunningDownloadOnABar) {
  Maps->Catalogue = {CatalogueMap("southbay", "South Bay")};
  Show();
  Click("QVKStartPage.MapsB");
  Click("Map.southbay.MapBGet");
  EXPECT_THAT(Maps->Started, ElementsAre("southbay"));
  // Set behind the page's back, so Settle is what brings it to the bar. The bar counts in
  // thousandths: 0.25 becomes 250.
  Maps->Fraction = 0.25f;
  Settle();
  auto* bar = Find<QProgressBar>("Map.southbay.Progress");
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->value(), 250);
  EXPECT_NE(Page->GetWidget()->findChild<QPushButton*>("Map.southbay.MapBCancel"), nullptr);

  Maps->Finish(true);
  Settle();
  // The pointer from before the download ended is used again, so the page must keep the bar and
  // only hide it.
  EXPECT_FALSE(bar->isVisible());
  EXPECT_NE(Page->GetWidget()->findChild<QPushButton*>("Map.southbay.MapBRemove"), nullptr);
}

TEST(StartPageWidgetOverTheNetwork, AMapDownloadsFromTheServerWithItsProgressOnTheBar) {
  EnsureApplication();
  qvk::test::FMapRig rig;
  rig.Serve("bay", "3", {true, 4, true});
  qvk::test::FFixtureServer server;
  std::string reason;
  ASSERT_TRUE(server.Start(rig.Server, &reason)) << reason;
  const auto client = std::make_shared<qvk::FCurlHttpTransport>();
  // The transport is shared by the whole process, so the test takes it out again at its end.
  qvk::Http::SetTransport(client);
  rig.UseCatalog(server.BaseUrl() + "/maps.json");

  FQVKStartPageServices services;
  services.Maps = std::make_shared<FQVKStartMapsFromWeb>();
  FQVKStartPageArgs args;
  args.MapId = "sfbay";
  // services is copied and not moved, because the test asks services.Maps for the installed
  // version later.
  FQVKStartPageWidget page(std::move(args), services);
  page.GetWidget()->resize(900, 700);
  page.GetWidget()->show();
  QTest::mouseClick(page.GetWidget()->findChild<QPushButton*>("QVKStartPage.MapsB"),
                    Qt::LeftButton);
  QPushButton* get = nullptr;
  // The catalogue comes in only while this loop runs: Tick moves the transfer, RunPending runs the
  // work posted to this thread, and Refresh lets the page build its rows. It stops at the first
  // sight of the button, or after 500 rounds.
  for (int i = 0; i < 500 && !get; ++i) {
    client->Tick(10);
    qvk::GameThread::RunPending();
    page.Refresh();
    get = page.GetWidget()->findChild<QPushButton*>("Map.bay.MapBGet");
  }
  ASSERT_NE(get, nullptr) << "the catalogue's map is listed";
  QTest::mouseClick(get, Qt::LeftButton);
  QApplication::processEvents();
  // Looked up at each use, so no pointer is kept across a Refresh that could rebuild the row.
  const auto bar = [&page] {
    return page.GetWidget()->findChild<QProgressBar*>("Map.bay.Progress");
  };
  ASSERT_NE(bar(), nullptr);
  bool bShownPart = false;
  ASSERT_TRUE(qvk::test::FMapRig::RunDownload([&] {
    client->Tick(5);
    page.Refresh();
    QApplication::processEvents();
    const QProgressBar* shown = bar();
    const int value = shown ? shown->value() : 0;
    // Once true it stays true. Values of 0 and 1000 don't count, since a bar that jumped from
    // empty to full would show those as well.
    bShownPart = bShownPart || (shown && shown->isVisible() && value > 0 && value < 1000);
  }));
  EXPECT_TRUE(bShownPart) << "the bar showed the download part done";
  // The last round may have refreshed the page before the download was finished, so the page reads
  // the final state once more.
  page.Refresh();
  EXPECT_FALSE(bar()->isVisible());
  EXPECT_EQ(services.Maps->GetInstalledMapVersion("bay"), "3");
  EXPECT_NE(page.GetWidget()->findChild<QPushButton*>("Map.bay.MapBRemove"), nullptr);
  qvk::Http::SetTransport(nullptr);
}

TEST(StartPageWidgetOverTheNetwork, ATokenIsSavedFromTheBoxAndTestedAgainstItsService) {
  EnsureApplication();
  // Posted work runs only on the thread marked here, and the loop below calls RunPending on it.
  qvk::GameThread::SetCurrentAsGameThread();
  qvk::test::FTestFolder folder;
  qvk::test::FFixtureServer server;
  std::string reason;
  ASSERT_TRUE(server.Start("", &reason)) << reason;
  SetServiceBaseOverride(server.BaseUrl());
  // Set before the store is chosen, so that a token path taken from the saved folder lies inside
  // the test folder.
  qvk::Paths::SetSavedDir(folder.Path("Saved"));
  FQVKAccounts::UseStore(ChooseTokenStore(false, QVKTokenFilePath()));
  const auto client = std::make_shared<qvk::FCurlHttpTransport>();
  FQVKAccounts::UseTransport(client);

  FQVKStartPageServices services;
  services.Tokens = std::make_shared<FQVKStartTokensFromWeb>();
  FQVKStartPageWidget page(FQVKStartPageArgs{}, services);
  page.GetWidget()->show();
  QTest::mouseClick(page.GetWidget()->findChild<QPushButton*>("QVKStartPage.AccountsB"),
                    Qt::LeftButton);
  auto* box = page.GetWidget()->findChild<QLineEdit*>("QVKStartPage.AccTokBox");
  ASSERT_NE(box, nullptr);
  QTest::keyClicks(box, "fixture-earthdata-token-91c2");
  QTest::mouseClick(page.GetWidget()->findChild<QPushButton*>("QVKStartPage.AccSave"),
                    Qt::LeftButton);
  // The box is empty as soon as the click is handled, before any answer has been fetched.
  EXPECT_TRUE(box->text().isEmpty());
  auto* status = page.GetWidget()->findChild<QLabel*>("EarthdataStatus");
  ASSERT_NE(status, nullptr);
  // The wait is bounded by time and not by rounds. It ends early once the status starts with
  // "Works"; after 20 seconds the check below fails and prints the last status.
  const double until = qvk::PlatformSeconds() + 20.0;
  while (qvk::PlatformSeconds() < until && !status->text().startsWith("Works")) {
    client->Tick(20);
    qvk::GameThread::RunPending();
    page.Refresh();
  }
  EXPECT_THAT(status->text().toStdString(), HasSubstr("Works: NASA Earthdata"));

  // These four settings are process-wide and are put back while the server and the folder they
  // refer to still exist.
  FQVKAccounts::UseStore(nullptr);
  FQVKAccounts::UseTransport(nullptr);
  qvk::Paths::SetSavedDir("");
  SetServiceBaseOverride("");
}

} // namespace

// The font libraries keep their caches until the process ends, on purpose.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer looks this function up by its exact C name and reads one pattern per line; a
  // leak whose stack matches a pattern is not reported. In a build without the sanitizer nothing
  // calls it.
  return "leak:libfontconfig\nleak:libfreetype\nleak:libglib\n";
}
