// The Create Scenario page in the program's window, against the local fixture server: a scenario
// edited on every tab, saved, listed, loaded back unchanged and started, with the run's record
// naming it; and the preview drawn on screen from fetched tide predictions.

#include "QVKXServer.h"

#include "Programs/qvksim/Window/QVKSimWindow.h"

#include "Run/QVKHistory.h"
#include "Run/QVKSiteActor.h"
#include "Scenario/QVKScenarioPageWidget.h"
#include "Web/QVKServiceAddresses.h"

#include "Platform/Core/QVKCommandLine.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Http/QVKCurlHttp.h"
#include "Platform/Json/QVKJsonConverter.h"
#include "Platform/Qt/QVKPageStyle.h"

#include "Fixtures/QVKFixtureServer.h"
#include "Fixtures/QVKFixtureSites.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using qvk::test::FScopedFolder;

// Makes the one QApplication of the process on first use, or takes the one already there. The
// arguments are static because Qt keeps references to them as long as the application lives, and
// the surface format is set first so that it holds before any window exists.
QApplication& App() {
  static int argc = 1;
  static char name[] = "test_window";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) {
    qvk::SetDefaultSurfaceFormat();
    new QApplication(argc, argv);
  }
  return *qApp;
}

// Builds the object name the page's widgets are looked up by: "Save" becomes the page's text
// namespace, a dot and "Save".
std::string Named(const char* key) {
  return std::string(ScenarioPageTextNamespace) + "." + key;
}

class ScenarioPageWindowTest : public ::testing::Test {
protected:
  // A skip or failed assertion here leaves the test body unrun, but TearDown still runs, so it has
  // to cope with a Window that was never made.
  void SetUp() override {
    std::string reason;
    if (!qvk::test::EnsureXServer(&reason)) {
      GTEST_SKIP() << reason;
    }
    App();
    // The tide service's recorded answers: the page's requests all go there.
    ASSERT_TRUE(
        Server.Start(qvk::JoinPath(qvk::test::FFixtureServer::AnswersFolder(), "tides"), &reason))
        << reason;
    // Set only once Start has succeeded, so that the page's requests are pointed at a running
    // server.
    SetServiceBaseOverride(Server.BaseUrl());
    // As the program does: web requests go out through libcurl, ticked by the frame loop.
    qvk::Http::SetTransport(std::make_shared<qvk::FCurlHttpTransport>());
    qvk::Paths::SetSavedDir(Temp / "Saved");
    qvk::Paths::SetMapsDirOverride(Temp / "Maps");
    qvk::CommandLine::SetFromArgs({});
  }
  // The window goes first, while the transport, service address and folders it was opened with are
  // still in place. These settings are process-wide and would otherwise carry over into the next
  // test.
  void TearDown() override {
    Window.reset();
    qvk::Http::SetTransport(nullptr);
    SetServiceBaseOverride("");
    qvk::Paths::SetSavedDir("");
    qvk::Paths::SetMapsDirOverride("");
  }

  // Opens the window on a small bay with the scenario page up at once.
  void Open(const FQVKScenarioSpec& spec) {
    qvk::test::FBayOptions bay;
    bay.BlocksX = 12;
    bay.BlocksY = 6;
    const qvk::test::FFixtureSite site = qvk::test::MakeBay(Temp / "bay", bay);
    ASSERT_TRUE(site.Ok) << site.Error;
    FQVKSimWindowOptions options;
    options.SiteFolder = site.Folder;
    options.Window.Width = 1280;
    options.Window.Height = 960;
    options.bDrawHUD = false;
    // The spec is captured by value because the options, and this function with them, are moved
    // into the window.
    options.Configure = [spec](AQVKSiteActor& actor) {
      actor.Scenario = spec;
      actor.bShowStartPageOnPlay = false;
      actor.bShowScenarioPageOnPlay = true;
      actor.bKeepFrameRate = false;
      actor.StepsPerFrame = 400;
    };
    Window = std::make_unique<FQVKSimWindow>(std::move(options));
    Window->Open();
    ASSERT_TRUE(Window->RunFrames(2, 1.0f / 30.0f));
    Page = Window->GetWindow().Widget()->findChild<QWidget*>("ScenarioPage");
    ASSERT_NE(Page, nullptr) << "the scenario page is not on the window";
    ASSERT_TRUE(Page->isVisible());
  }

  // The cast is unchecked: it relies on Open having found the widget named "ScenarioPage" and on
  // that widget being of this class.
  FQVKScenarioPageWidget& PageWidget() { return *static_cast<FQVKScenarioPageWidget*>(Page); }
  // A missing widget is recorded as a failure under its name and null is returned, so a caller
  // that goes on to use the result has to check it.
  template <class W = QWidget> W* Find(const std::string& name) {
    W* found = Page->findChild<W*>(QString::fromStdString(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  void ShowTab(EQVKScenarioTab tab) {
    QTest::mouseClick(
        Find<QPushButton>(FQVKScenarioPageModel::TabTitle(static_cast<int32_t>(tab)).ObjectName()),
        Qt::LeftButton);
  }
  // Selecting the old content first makes the typed text replace it. QWidget has no selectAll,
  // hence one cast for each kind of box. Return and the move of focus to the page then end the
  // edit.
  void Type(const char* key, const QString& text) {
    QWidget* box = Find(Named(key));
    ASSERT_NE(box, nullptr);
    box->setFocus();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(box)) {
      spin->selectAll();
    } else if (auto* line = qobject_cast<QLineEdit*>(box)) {
      line->selectAll();
    }
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
    Page->setFocus();
  }
  // Sends bare key presses, for boxes worked by arrows or Space. An empty list just gives the box
  // the focus and takes it away again.
  void Keys(const char* key, std::initializer_list<Qt::Key> keys) {
    QWidget* box = Find(Named(key));
    ASSERT_NE(box, nullptr);
    box->setFocus();
    for (const Qt::Key k : keys) {
      QTest::keyClick(box, k);
    }
    Page->setFocus();
  }
  void Click(const char* key) { QTest::mouseClick(Find<QPushButton>(Named(key)), Qt::LeftButton); }

  // Declared first and so destroyed last, after the window and the server.
  FScopedFolder Temp{"scenario_window"};
  qvk::test::FFixtureServer Server;
  std::unique_ptr<FQVKSimWindow> Window;
  // Not owned: the widget belongs to the window and is gone once a run has started.
  QWidget* Page = nullptr;
};

TEST_F(ScenarioPageWindowTest, AScenarioEditedOnEveryTabIsSavedLoadedAndRun) {
  Open(FQVKScenarioSpec{});
  ShowTab(EQVKScenarioTab::Tide);
  Keys("Base", {Qt::Key_Down, Qt::Key_Down}); // "Site files": the run needs no web data
  Type("Slr", "0.1");
  ShowTab(EQVKScenarioTab::Ocean);
  Keys("KOn", {Qt::Key_Space});
  ShowTab(EQVKScenarioTab::Rainfall);
  Keys("ArOn", {Qt::Key_Space});
  Click("Cat2");
  ShowTab(EQVKScenarioTab::Wind);
  Keys("WMode", {Qt::Key_Down}); // steady
  Click("CompassSW");
  ShowTab(EQVKScenarioTab::Levees);
  Keys("AndFull", {Qt::Key_Space});
  ShowTab(EQVKScenarioTab::LandDetail);
  Type("Rough", "0.05");
  ShowTab(EQVKScenarioTab::EventList);
  // The text and the hour are filled in before the add button is pressed, which turns them into
  // the single action checked below.
  Type("ActL", "Crew opens the gate");
  Type("ActH", "1");
  Click("ActAdd");
  Type("Name", "Window storm");
  Keys("Desc", {});
  // Typed straight into the box, because Type would also send a Return.
  QTest::keyClicks(Find(Named("Desc")), "Every tab touched");
  Page->setFocus();
  PageWidget().Refresh();
  Click("Save");
  // A copy, so the edits made to the page after this leave it as it was at the save.
  const FQVKScenarioSpec saved = PageWidget().Model().Scenario();
  EXPECT_EQ(saved.Base, EQVKTideSource::SiteFiles);
  EXPECT_TRUE(saved.bKelvinWave);
  EXPECT_EQ(saved.ARCategory, 2);
  EXPECT_EQ(saved.WindMode, EQVKWindMode::Steady);
  // South-west is five steps of 45 degrees clockwise from north: 5 x 45 = 225.
  EXPECT_EQ(saved.WindFromDeg, 225.f);
  EXPECT_TRUE(saved.bAndersonFull);
  ASSERT_EQ(saved.Actions.size(), 1u);

  ShowTab(EQVKScenarioTab::Tide);
  // Moves the page away from the saved value of 0.1, so a Load that did nothing would fail the
  // comparison below.
  Type("Slr", "1");
  ShowTab(EQVKScenarioTab::Load);
  auto* list = Find<QListWidget>(Named("LoadT"));
  ASSERT_NE(list, nullptr);
  const auto items = list->findItems("Window storm", Qt::MatchExactly);
  ASSERT_EQ(items.size(), 1);
  list->setCurrentItem(items[0]);
  Click("Load");
  // Comparing the whole records also covers fields without a check of their own, such as the
  // roughness and the description.
  EXPECT_EQ(qvk::RecordToJson(PageWidget().Model().Scenario()), qvk::RecordToJson(saved));

  Click("Run");
  // Starting may take several frames; the loop ends as soon as a recorder exists and gives up
  // after 200.
  for (int i = 0; i < 200 && !Window->GetActor()->Record.GetRecorder(); ++i) {
    ASSERT_TRUE(Window->RunFrames(1, 1.0f / 30.0f));
  }
  const std::shared_ptr<FQVKHistory> recorder = Window->GetActor()->Record.GetRecorder();
  ASSERT_NE(recorder, nullptr) << "the run did not start";
  const std::string folder = recorder->GetFolder();
  // Looked up afresh from the window, since Page may no longer point at a live widget.
  EXPECT_EQ(Window->GetWindow().Widget()->findChild<QWidget*>("ScenarioPage"), nullptr);
  // Closing the level ends the run, so its record is read only after that.
  Window->CloseLevel();
  std::string text;
  ASSERT_TRUE(qvk::ReadTextFile(qvk::JoinPath(folder, "run.json"), text));
  // With exceptions off, unreadable text gives a discarded value, and the next assertion fails and
  // prints the text.
  const nlohmann::ordered_json record = nlohmann::ordered_json::parse(text, nullptr, false);
  ASSERT_TRUE(record.contains("scenario")) << text;
  EXPECT_EQ(record["scenario"], qvk::RecordToJson(saved));
}

TEST_F(ScenarioPageWindowTest, ThePreviewShowsTheFetchedTideOnScreen) {
  // The fixture server's predictions start at 10:00 UTC on 2025-01-10.
  FQVKScenarioSpec spec;
  spec.Base = EQVKTideSource::DateTime;
  // 02:00 local is 10:00 UTC at eight hours behind. With no warm-up, the hour asked for begins
  // where the recorded predictions do.
  spec.StartLocal = qvk::FDateTime(2025, 1, 10, 2, 0, 0);
  spec.WarmupHours = 0.f;
  spec.bWarmupForDates = false;
  spec.DurationHours = 1.f;
  Open(spec);
  FQVKScenarioPageModel& model = PageWidget().Model();
  for (int i = 0; i < 300 && model.GetPreviewData().TideSamples.empty(); ++i) {
    ASSERT_TRUE(Window->RunFrames(1, 1.0f / 30.0f));
    // The frame ticks the web requests; the pause gives the server real time to answer. 300 passes
    // allow at least three seconds.
    QTest::qWait(10);
  }
  ASSERT_FALSE(model.GetPreviewData().TideSamples.empty()) << "no tide came for the preview";
  QWidget* preview = Find(Named("Preview"));
  ASSERT_NE(preview, nullptr);
  const QImage shot = preview->grab().toImage();
  // Drawn again from the same spec, data and size as the widget, so the points are in the pixel
  // coordinates of the grabbed image.
  const FQVKPreviewPicture picture =
      DrawPreview(model.GetSpec().get(), model.GetPreviewData(),
                  static_cast<float>(preview->width()), static_cast<float>(preview->height()));
  // The longest line drawn is the tide's; some pixel near each of its points takes its colour.
  const FQVKPreviewLine* tide = nullptr;
  for (const FQVKPreviewLine& line : picture.Lines) {
    if (!tide || line.Points.size() > tide->Points.size()) {
      tide = &line;
    }
  }
  ASSERT_NE(tide, nullptr);
  const QColor want = qvk::LinearColor(tide->Color.R, tide->Color.G, tide->Color.B);
  int near = 0;
  for (const FQVKPreviewPoint& p : tide->Points) {
    bool bFound = false;
    // Searches the 5 x 5 pixels about the point, which allows for rounding and softened line
    // edges, and stops at the first match. Each channel must be within 40: a wanted 100 accepts 61
    // to 139.
    for (int dy = -2; dy <= 2 && !bFound; ++dy) {
      for (int dx = -2; dx <= 2 && !bFound; ++dx) {
        const int x = static_cast<int>(p.X) + dx;
        const int y = static_cast<int>(p.Y) + dy;
        if (x < 0 || y < 0 || x >= shot.width() || y >= shot.height()) {
          continue;
        }
        const QColor got = shot.pixelColor(x, y);
        bFound = std::abs(got.red() - want.red()) < 40 &&
                 std::abs(got.green() - want.green()) < 40 &&
                 std::abs(got.blue() - want.blue()) < 40;
      }
    }
    near += bFound ? 1 : 0;
  }
  // A quarter of the points may miss, for instance where something else is drawn over the line.
  // The division rounds down: 61 points need 45.
  EXPECT_GE(near, static_cast<int>(tide->Points.size()) * 3 / 4)
      << near << " of " << tide->Points.size() << " points";
}

} // namespace
