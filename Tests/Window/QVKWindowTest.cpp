// The real window under a virtual X server: the terrain of a small fixture site drawn with its
// material, probed pixel by pixel, and whole runs whose water rises on screen.

#include "QVKXServer.h"

#include "Programs/qvksim/Window/QVKSimWindow.h"

#include "Run/QVKHistory.h"
#include "Run/QVKMapPicking.h"
#include "Run/QVKSiteActor.h"
#include "Site/QVKScenarioFiles.h"
#include "Solver/QVKGpuSolver.h"
#include "Solver/QVKSolverKernels.h"
#include "Start/QVKStartPageWidget.h"
#include "View/QVKHUD.h"
#include "View/QVKViewPawn.h"

#include "Platform/Compute/QVKRenderTarget.h"
#include "Platform/Core/QVKCommandLine.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"

#include "Fixtures/QVKFixtureSites.h"

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using qvk::test::FScopedFolder;

constexpr int ViewWidth = 480;
constexpr int ViewHeight = 360;
constexpr int MapPixels = 32;
constexpr float PixelSize = 10.0f;

QApplication& App() {
  static int argc = 1;
  static char name[] = "test_window";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qvk::SetDefaultSurfaceFormat();
    return new QApplication(argc, argv);
  }();
  return *app;
}

// A 32 x 32 pixel site of 10 m pixels in blocks of 4, flat at 1 m or rising 0.5 m a column
// eastwards.
qvk::test::FFixtureSite MakeProbeSite(const std::string& folder, bool bSloped) {
  qvk::test::FRasterSite raster;
  raster.Name = bSloped ? "Sloped probe site" : "Flat probe site";
  raster.PixW = MapPixels;
  raster.PixH = MapPixels;
  raster.PixelSize = PixelSize;
  raster.PixNode = qvk::test::BlockNodes(MapPixels, MapPixels, 4);
  raster.NumNodes = (MapPixels / 4) * (MapPixels / 4);
  for (int32_t y = 0; y < MapPixels; ++y) {
    for (int32_t x = 0; x < MapPixels; ++x) {
      raster.Ground.push_back(bSloped ? 0.5f * static_cast<float>(x) : 1.0f);
    }
  }
  qvk::test::FFixtureSite site = qvk::test::BuildRasterSite(folder, raster);
  std::string error;
  site.Ok = qvk::test::WriteFixtureSite(site, error);
  site.Error = error;
  return site;
}

class WindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string reason;
    if (!qvk::test::EnsureXServer(&reason)) {
      GTEST_SKIP() << reason;
    }
    App();
    qvk::Paths::SetSavedDir(Temp / "Saved");
    qvk::Paths::SetMapsDirOverride(Temp / "Maps");
    qvk::CommandLine::SetFromArgs({});
  }
  void TearDown() override {
    Window.reset();
    qvk::Paths::SetSavedDir("");
    qvk::Paths::SetMapsDirOverride("");
  }

  // Opens the window on `folder`; with a scenario the run starts at once, without one the
  // start page is up (it lies over the view, outside the view's own frame) and nothing runs.
  void Open(const std::string& folder, std::optional<FQVKScenarioSpec> scenario = std::nullopt,
            std::function<void(AQVKSiteActor&)> configure = {}, bool bHUD = false) {
    FQVKSimWindowOptions options;
    options.SiteFolder = folder;
    options.Scenario = std::move(scenario);
    options.Window.Width = OpenWidth;
    options.Window.Height = OpenHeight;
    options.Configure = std::move(configure);
    // The terrain alone unless asked: the HUD's own blues would count as water.
    options.bDrawHUD = bHUD;
    Window = std::make_unique<FQVKSimWindow>(std::move(options));
    Window->Open();
    QApplication::processEvents();
    ASSERT_NE(Window->GetActor(), nullptr);
    ASSERT_NE(Window->GetActor()->Site, nullptr) << Window->GetActor()->LastValidationReport;
    ASSERT_NE(Window->GetActor()->TerrainMID, nullptr);
  }

  // Straight down on the map point (x, y in map metres from the upper-left corner, y south),
  // from `height` metres above ground at `ground` metres.
  void LookDown(double x, double y, double height, double ground) {
    FQVKWindowView& view = *Window->GetView();
    view.Camera.X = x * 100.0;
    view.Camera.Y = y * 100.0;
    view.Camera.Z = (ground * Window->GetActor()->VerticalExaggeration + height) * 100.0;
    view.Camera.PitchDeg = -90.0f;
    view.Camera.YawDeg = 0.0f;
    // The pawn drives the camera every frame, so it stands there too.
    const std::shared_ptr<AQVKViewPawn> pawn = Window->GetPawn();
    ASSERT_NE(pawn, nullptr);
    pawn->Location = {view.Camera.X, view.Camera.Y, view.Camera.Z};
    pawn->Controller->ControlRotation = {-90.0, -90.0, 0.0};
    pawn->bPlaced = true;
    ViewHeightM = height;
    CentreX = x;
    CentreY = y;
  }
  // The screen pixel of a map point under LookDown (the horizontal field of view is 90°).
  QColor At(const QImage& image, double x, double y) const {
    const double half = image.width() * 0.5;
    const int sx = static_cast<int>(half + (x - CentreX) / ViewHeightM * half);
    const int sy = static_cast<int>(image.height() * 0.5 + (y - CentreY) / ViewHeightM * half);
    return image.pixelColor(std::clamp(sx, 0, image.width() - 1),
                            std::clamp(sy, 0, image.height() - 1));
  }

  // The depth view: wet (1 m deep) west of column `wetColumns`, dry east of it.
  void WriteDepth(int32_t wetColumns) {
    const qvk::FRenderTargetRef& target = Window->GetActor()->DepthTexture;
    const qvk::kernel::FTexture2D texels = target->BeginWrite();
    auto* data = static_cast<float*>(texels.Data);
    for (uint32_t y = 0; y < texels.Height; ++y) {
      for (uint32_t x = 0; x < texels.Width; ++x) {
        const bool bWet = static_cast<int32_t>(x) < wetColumns;
        data[(y * texels.Width + x) * 2] = bWet ? 1.0f : 0.0f;
        data[(y * texels.Width + x) * 2 + 1] = bWet ? 1.0f : 0.0f;
      }
    }
    target->Present();
  }

  FScopedFolder Temp{"window"};
  // The size of the window that Open makes.
  int OpenWidth = ViewWidth;
  int OpenHeight = ViewHeight;
  std::unique_ptr<FQVKSimWindow> Window;
  double ViewHeightM = 1.0;
  double CentreX = 0.0;
  double CentreY = 0.0;
};

// The water's blues, told from the ground's browns and greens and from the paler sky.
bool IsWaterBlue(const QColor& c) {
  return c.blue() > c.red() + 70 && c.blue() > c.green() + 25;
}

// Two halves of a picture of one row of cells: west and east.
std::shared_ptr<FQVKTexture2D> HalvesPicture(const std::array<uint8_t, 4>& west,
                                             const std::array<uint8_t, 4>& east) {
  auto picture = std::make_shared<FQVKTexture2D>();
  picture->Image.Width = 2;
  picture->Image.Height = 1;
  picture->Image.Pixels = {west[0], west[1], west[2], west[3], east[0], east[1], east[2], east[3]};
  picture->Version = 1;
  return picture;
}

TEST_F(WindowTest, LayersOfTheMaterialShowWhereTheirTexturesSaySo) {
  const qvk::test::FFixtureSite site = MakeProbeSite(Temp / "flat", false);
  ASSERT_TRUE(site.Ok) << site.Error;
  Open(site.Folder);
  std::string reason;
  const double mid = MapPixels * PixelSize * 0.5;
  LookDown(mid, mid, 200.0, 1.0);
  const QImage baseline = Window->GrabFrame();
  ASSERT_TRUE(Window->IsViewReady(&reason)) << reason;
  const double west = mid - 60.0;
  const double east = mid + 60.0;

  struct FCase {
    const char* Name;
    std::function<void(FQVKMaterialInstance&)> Set;
    bool bWestBaseline;                      // the west probe shows the bare ground
    std::function<bool(const QColor&)> East; // what the east probe shows
  };
  const auto ground = [&](const QColor& c) { return c == At(baseline, east, mid); };
  const std::vector<FCase> cases = {
      {"a flood mask's clear cells leave the ground, its coloured cells show",
       [](FQVKMaterialInstance& material) {
         material.SetTextureParameterValue("Rain", HalvesPicture({0, 0, 0, 0}, {255, 0, 0, 255}));
         material.SetScalarParameterValue("RainOpacity", 1.0f);
       },
       true, [](const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }},
      {"rain opacity 0 hides the mask",
       [](FQVKMaterialInstance& material) {
         material.SetTextureParameterValue("Rain", HalvesPicture({0, 0, 0, 0}, {255, 0, 0, 255}));
         material.SetScalarParameterValue("RainOpacity", 0.0f);
       },
       true, ground},
      {"close-up imagery shows inside its rectangle, its clear colour lets the ground through",
       [](FQVKMaterialInstance& material) {
         material.SetTextureParameterValue("Detail",
                                           HalvesPicture({255, 0, 255, 255}, {0, 255, 0, 255}));
         material.SetScalarParameterValue("DetailOn", 1.0f);
         material.SetVectorParameterValue("DetailRect", {0.0f, 0.0f, 1.0f, 1.0f});
       },
       true, [](const QColor& c) { return c.green() > 150 && c.red() < 90 && c.blue() < 90; }},
      {"imagery that is off does not show",
       [](FQVKMaterialInstance& material) {
         material.SetTextureParameterValue("Detail",
                                           HalvesPicture({255, 0, 255, 255}, {0, 255, 0, 255}));
         material.SetScalarParameterValue("DetailOn", 0.0f);
       },
       true, ground},
      {"a photo shown at blend 1 covers the ground",
       [](FQVKMaterialInstance& material) {
         material.SetTextureParameterValue(
             "Photo", HalvesPicture({200, 200, 200, 255}, {200, 200, 200, 255}));
         material.SetScalarParameterValue("PhotoBlend", 1.0f);
       },
       false, [&](const QColor& c) { return !ground(c) && c.red() > 120 && c.blue() > 100; }},
  };
  for (const FCase& c : cases) {
    // Each case starts from the material as built.
    Window->GetActor()->BuildTerrainMesh();
    c.Set(*Window->GetActor()->TerrainMID);
    const QImage image = Window->GrabFrame();
    EXPECT_EQ(At(image, west, mid) == At(baseline, west, mid), c.bWestBaseline) << c.Name;
    EXPECT_TRUE(c.East(At(image, east, mid)))
        << c.Name << ": " << At(image, east, mid).name().toStdString();
  }
}

TEST_F(WindowTest, AWindowLargerThanTheScreenOpensWithinIt) {
  const qvk::test::FFixtureSite site = MakeProbeSite(Temp / "flat", false);
  ASSERT_TRUE(site.Ok) << site.Error;
  OpenWidth = 6000;
  OpenHeight = 4000;
  Open(site.Folder);
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QSize room = screen->availableGeometry().size();
  const QImage frame = Window->GrabFrame();
  EXPECT_GT(frame.width(), 0);
  EXPECT_LE(frame.width(), room.width());
  EXPECT_LE(frame.height(), room.height());
}

TEST_F(WindowTest, WaterShowsOnWetPixelsAndNeverSpillsIntoDryOnes) {
  const qvk::test::FFixtureSite site = MakeProbeSite(Temp / "flat", false);
  ASSERT_TRUE(site.Ok) << site.Error;
  Open(site.Folder);
  // Close over the wet edge between columns 15 and 16, a map pixel some 90 screen pixels wide.
  const double edge = 15.5 * PixelSize;
  const double mid = MapPixels * PixelSize * 0.5;
  LookDown(edge, mid, 26.0, 1.0);
  const QImage dry = Window->GrabFrame();
  std::string reason;
  ASSERT_TRUE(Window->IsViewReady(&reason)) << reason;
  WriteDepth(16);
  const QImage wet = Window->GrabFrame();
  const struct {
    const char* Name;
    double X; // map metres
    bool bWet;
  } probes[] = {
      {"well inside the wet pixels", edge - 12.0, true},
      {"the wet pixel at the edge", edge - 2.5, true},
      {"the dry pixel at the edge, where filtering would blend in the wet one", edge + 2.5, false},
      {"well inside the dry pixels", edge + 12.0, false},
  };
  for (const auto& probe : probes) {
    const QColor colour = At(wet, probe.X, mid);
    EXPECT_EQ(IsWaterBlue(colour), probe.bWet) << probe.Name << ": " << colour.name().toStdString();
    if (!probe.bWet) {
      EXPECT_EQ(colour, At(dry, probe.X, mid)) << probe.Name;
    }
  }
}

TEST_F(WindowTest, ContoursEveryIntervalAndEveryFifthBold) {
  const qvk::test::FFixtureSite site = MakeProbeSite(Temp / "sloped", true);
  ASSERT_TRUE(site.Ok) << site.Error;
  Open(site.Folder);
  const double mid = MapPixels * PixelSize * 0.5;
  // The ground rises 0.5 m a column: the 1 m contours stand every 20 m, the bold ones at 5, 10
  // and 15 m.
  LookDown(mid, mid, 400.0, 8.0);
  FQVKMaterialInstance& material = *Window->GetActor()->TerrainMID;
  material.SetScalarParameterValue("ContourInterval", 1.0f);
  material.SetScalarParameterValue("ContourOn", 0.0f);
  const QImage plain = Window->GrabFrame();
  material.SetScalarParameterValue("ContourOn", 1.0f);
  const QImage lined = Window->GrabFrame();
  // The darkened run of screen pixels about a contour's ground height (x metres of map).
  const auto lineWidth = [&](double x) {
    int width = 0;
    for (double d = -8.0; d <= 8.0; d += 0.25) {
      const QColor a = At(lined, x + d, mid);
      const QColor b = At(plain, x + d, mid);
      width += a.lightness() + 20 < b.lightness() ? 1 : 0;
    }
    return width;
  };
  // Heights 3 m and 5 m lie at columns 6 and 10: 60 m and 100 m east of the west edge.
  const int thin = lineWidth(60.0);
  const int bold = lineWidth(100.0);
  EXPECT_GT(thin, 0) << "no contour at 3 m";
  EXPECT_GT(bold, thin) << "the 5 m contour is not bold";
  // Between two contours the ground is untouched.
  EXPECT_EQ(At(lined, 70.0, mid), At(plain, 70.0, mid));
}

TEST_F(WindowTest, ViewTexturesGoUpOnlyWhenTheirVersionChanges) {
  const qvk::test::FFixtureSite site = MakeProbeSite(Temp / "flat", false);
  ASSERT_TRUE(site.Ok) << site.Error;
  Open(site.Folder);
  const double mid = MapPixels * PixelSize * 0.5;
  LookDown(mid, mid, 200.0, 1.0);
  Window->GrabFrame();
  const uint64_t first = Window->GetRenderer().TextureUploads();
  EXPECT_GT(first, 0u);
  Window->GrabFrame();
  EXPECT_EQ(Window->GetRenderer().TextureUploads(), first) << "an unchanged frame uploaded";
  WriteDepth(4);
  Window->GrabFrame();
  EXPECT_EQ(Window->GetRenderer().TextureUploads(), first + 1) << "a new depth view";
  EXPECT_EQ(Window->GetRenderer().MeshUploads(), 1u);
}

// The bay fixture's tide rises from 0.5 m to 1.5 m over its first three hours onto land that
// rises from 0.5 m eastwards.
class WindowRunTest : public WindowTest {
protected:
  void OpenBay(bool bHUD = false) {
    qvk::test::FBayOptions bay;
    bay.BlocksX = 12;
    bay.BlocksY = 6;
    const qvk::test::FFixtureSite site = qvk::test::MakeBay(Temp / "bay", bay);
    ASSERT_TRUE(site.Ok) << site.Error;
    FQVKScenarioSpec spec;
    spec.Name = "Rising tide";
    spec.Base = EQVKTideSource::SiteFiles;
    Open(
        site.Folder, spec,
        [](AQVKSiteActor& actor) {
          actor.bKeepFrameRate = false;
          actor.StepsPerFrame = 400;
        },
        bHUD);
    const FQVKSiteNetwork& network = *Window->GetActor()->Site;
    const double w = network.PixW * network.PixelSize;
    const double h = network.PixH * network.PixelSize;
    LookDown(w * 0.5, h * 0.5, w * 0.6, 0.0);
  }
  // Frames until the run's clock has passed `seconds`.
  void RunUntil(float seconds) {
    for (int i = 0; i < 2000 && Window->GetActor()->SimTime < seconds; ++i) {
      ASSERT_TRUE(Window->RunFrames(1, 1.0f / 30.0f));
    }
    ASSERT_GE(Window->GetActor()->SimTime, seconds);
  }
  static int WetPixels(const QImage& image) {
    int wet = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        wet += IsWaterBlue(image.pixelColor(x, y)) ? 1 : 0;
      }
    }
    return wet;
  }
};

TEST_F(WindowRunTest, TheWaterRisesOnTheTerrainAsTheRunGoesOn) {
  OpenBay();
  RunUntil(1200.0f);
  const int early = WetPixels(Window->GrabFrame());
  RunUntil(9000.0f);
  const int late = WetPixels(Window->GrabFrame());
  EXPECT_GT(early, 0);
  EXPECT_GT(late, early + early / 10) << "early " << early << ", late " << late;
}

TEST_F(WindowRunTest, TheHUDIsPaintedOverTheTerrain) {
  // The same run twice, to the same frame, without and with the HUD.
  std::array<QImage, 2> images;
  for (int hud = 0; hud < 2; ++hud) {
    OpenBay(hud == 1);
    ASSERT_TRUE(Window->RunFrames(3, 1.0f / 30.0f));
    images[static_cast<size_t>(hud)] = Window->GrabFrame();
    Window.reset();
  }
  // The status panel stands at the bottom left, where the terrain alone is plain sky or ground.
  int changed = 0;
  for (int y = ViewHeight * 3 / 4; y < ViewHeight; ++y) {
    for (int x = 0; x < ViewWidth / 4; ++x) {
      changed += images[0].pixel(x, y) != images[1].pixel(x, y) ? 1 : 0;
    }
  }
  EXPECT_GT(changed, ViewWidth * ViewHeight / 64);
}

TEST_F(WindowRunTest, ClosingTheWindowEndsTheRunWithItsFolderComplete) {
  OpenBay();
  RunUntil(1300.0f);
  const std::shared_ptr<FQVKHistory> recorder = Window->GetActor()->Record.GetRecorder();
  ASSERT_NE(recorder, nullptr);
  const std::string folder = recorder->GetFolder();
  Window->GetWindow().Close();
  EXPECT_FALSE(Window->RunFrames(1, 1.0f / 30.0f)) << "the frame loop went on after the close";
  Window->CloseLevel();
  EXPECT_EQ(Window->GetWorld(), nullptr);
  for (const char* file : {"run.json", "history.bin", "frames.csv"}) {
    EXPECT_TRUE(qvk::FileExists(qvk::JoinPath(folder, file))) << file;
  }
  std::string frames;
  ASSERT_TRUE(qvk::ReadTextFile(qvk::JoinPath(folder, "frames.csv"), frames));
  // The frames at 0, 600 and 1200 s.
  EXPECT_GE(std::count(frames.begin(), frames.end(), '\n'), 3) << frames;
}

// The default site's camera moved by scripted keys and mouse events, as a user would.
class WindowPawnTest : public WindowTest {
protected:
  void OpenDefaultSite() {
    FQVKScenarioSpec spec;
    spec.Name = "Camera flight";
    spec.Base = EQVKTideSource::SiteFiles;
    Open(std::string(QVK_SOURCE_DIR) + "/Data/DefaultBay", spec, [](AQVKSiteActor& actor) {
      actor.bKeepFrameRate = false;
      actor.StepsPerFrame = 1;
    });
    ASSERT_TRUE(Window->RunFrames(2, 1.0f / 30.0f));
    ASSERT_TRUE(Window->GetPawn()->bPlaced);
  }
  const qvk::FCameraView& Camera() const { return Window->GetView()->Camera; }
  // Holds `key` for `frames` frames.
  void Hold(const char* key, int frames) {
    Window->GetInput().QueueKey(key, true);
    ASSERT_TRUE(Window->RunFrames(frames, 1.0f / 30.0f));
    Window->GetInput().QueueKey(key, false);
    ASSERT_TRUE(Window->RunFrames(1, 1.0f / 30.0f));
  }
  static int ChangedPixels(const QImage& a, const QImage& b) {
    int changed = 0;
    for (int y = 0; y < a.height() && y < b.height(); ++y) {
      for (int x = 0; x < a.width() && x < b.width(); ++x) {
        changed += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
      }
    }
    return changed;
  }
};

// The window itself hands the mouse to the cursor probe and the pawn's keys to the popups: the
// probe follows the mouse, "/" opens the find box, and a right click opens the point menu.
TEST_F(WindowPawnTest, TheMouseProbesAndTheKeysOpenThePopups) {
  OpenDefaultSite();
  qvk::FInputBindings& input = Window->GetInput();
  input.QueueMouseMove(ViewWidth * 0.5f, ViewHeight * 0.6f);
  AQVKSiteActor& actor = *Window->GetActor();
  for (int i = 0; i < 20 && !actor.Probe.GetReadout().bAnswered; ++i) {
    ASSERT_TRUE(Window->RunFrames(1, 1.0f / 30.0f));
  }
  ASSERT_TRUE(actor.Probe.IsValid()) << "the mouse over the map is probed";
  const float firstX = actor.Probe.GetMapX();
  input.QueueMouseMove(ViewWidth * 0.3f, ViewHeight * 0.6f);
  ASSERT_TRUE(Window->RunFrames(2, 1.0f / 30.0f));
  EXPECT_LT(actor.Probe.GetMapX(), firstX) << "the probe follows the mouse west";

  const auto shown = [](const char* name) {
    for (QWidget* w : QApplication::allWidgets()) {
      if (w->objectName() == name && w->isVisible()) {
        return true;
      }
    }
    return false;
  };
  EXPECT_FALSE(shown("QVKFindBox"));
  Hold("Slash", 1);
  EXPECT_TRUE(shown("QVKFindBox"));
  // The level closing takes every popup away.
  Window->GetPawn()->Hooks.ClosePopups();
  ASSERT_TRUE(Window->RunFrames(2, 1.0f / 30.0f));
  EXPECT_FALSE(shown("QVKFindBox"));

  Hold("RightMouseButton", 1);
  EXPECT_TRUE(shown("QVKPointMenu")) << "a right click without a drag on the ground";
}

TEST_F(WindowPawnTest, TheCameraFliesZoomsAndOrbitsFromKeysAndTheMouse) {
  OpenDefaultSite();
  qvk::FInputBindings& input = Window->GetInput();
  input.QueueMouseMove(ViewWidth * 0.5f, ViewHeight * 0.5f);
  ASSERT_TRUE(Window->RunFrames(1, 1.0f / 30.0f));
  const qvk::FCameraView start = Camera();
  const AQVKViewPawn& pawn = *Window->GetPawn();
  EXPECT_DOUBLE_EQ(start.X, pawn.Location.X) << "the view draws from the pawn";
  EXPECT_FLOAT_EQ(start.PitchDeg, pawn.StartPitch);
  EXPECT_FLOAT_EQ(start.YawDeg, 0.0f) << "looking north";
  QImage before = Window->GrabFrame();

  // W flies north at a constant height.
  Hold("W", 20);
  for (int i = 0; i < 30 && Window->GetPawn()->Movement.Velocity != FQVKVector{}; ++i) {
    ASSERT_TRUE(Window->RunFrames(1, 1.0f / 30.0f));
  }
  EXPECT_LT(Camera().Y, start.Y - 1000.0);
  EXPECT_NEAR(Camera().X, start.X, 1.0);
  EXPECT_DOUBLE_EQ(Camera().Z, start.Z);
  QImage after = Window->GrabFrame();
  EXPECT_GT(ChangedPixels(before, after), ViewWidth * ViewHeight / 20) << "flying";

  // A wheel notch towards the view comes down a share of the height.
  before = after;
  const double flownZ = Camera().Z;
  input.QueueWheel(1.0f);
  ASSERT_TRUE(Window->RunFrames(40, 1.0f / 30.0f));
  EXPECT_LT(Camera().Z, flownZ * 0.9);
  after = Window->GrabFrame();
  EXPECT_GT(ChangedPixels(before, after), ViewWidth * ViewHeight / 20) << "zooming";

  // E orbits: the heading turns, the height stays.
  before = after;
  const qvk::FCameraView zoomed = Camera();
  Hold("E", 15);
  EXPECT_GT(Camera().YawDeg, zoomed.YawDeg + 10.0f);
  EXPECT_NEAR(Camera().Z, zoomed.Z, 1.0);
  after = Window->GrabFrame();
  EXPECT_GT(ChangedPixels(before, after), ViewWidth * ViewHeight / 20) << "orbiting";

  // A right drag pans: the camera moves, its height and heading stay.
  const qvk::FCameraView orbited = Camera();
  input.QueueKey("RightMouseButton", true);
  ASSERT_TRUE(Window->RunFrames(1, 1.0f / 30.0f));
  input.QueueMouseMove(ViewWidth * 0.5f + 60.0f, ViewHeight * 0.5f + 40.0f);
  ASSERT_TRUE(Window->RunFrames(2, 1.0f / 30.0f));
  input.QueueKey("RightMouseButton", false);
  ASSERT_TRUE(Window->RunFrames(1, 1.0f / 30.0f));
  EXPECT_GT(std::hypot(Camera().X - orbited.X, Camera().Y - orbited.Y), 100.0);
  EXPECT_NEAR(Camera().Z, orbited.Z, 1.0);
  EXPECT_FLOAT_EQ(Camera().YawDeg, orbited.YawDeg);
}

} // namespace

namespace {

// The cursor on the middle of the view reads the compartment under it and the water the solver
// holds there, by the depth view's rule.
TEST_F(WindowRunTest, APickedPointReadsTheWaterTheSolverHoldsThere) {
  OpenBay();
  RunUntil(1800.0f);
  AQVKSiteActor& actor = *Window->GetActor();
  Window->GetInput().QueueMouseMove(ViewWidth * 0.5f, ViewHeight * 0.5f);
  actor.SetPaused(true);
  for (int i = 0; i < 20 && !actor.Probe.GetReadout().bAnswered; ++i) {
    ASSERT_TRUE(Window->RunFrames(1, 1.0f / 30.0f));
  }
  ASSERT_TRUE(actor.Probe.IsValid());
  ASSERT_TRUE(actor.Probe.GetReadout().bAnswered);
  const FQVKSiteNetwork& site = *actor.Site;
  EXPECT_NEAR(actor.Probe.GetMapX(), CentreX, 0.5 * site.PixelSize);
  EXPECT_NEAR(actor.Probe.GetMapY(), -CentreY, 0.5 * site.PixelSize);

  // The run stands still, so any snapshot of the levels holds those the probe read; the actor's
  // own recording may take one first, so it is asked again until one comes here.
  std::vector<float> eta;
  float clock = 0.0f;
  for (int i = 0; i < 500 && !actor.Solver->TakeEtaSnapshot(eta, clock); ++i) {
    actor.Solver->RequestEtaSnapshot();
    ASSERT_TRUE(Window->RunFrames(1, 1.0f / 30.0f));
  }
  ASSERT_EQ(eta.size(), static_cast<size_t>(site.NumNodes));
  const int32_t pixel = MapPixelAt(site, actor.Probe.GetMapX(), actor.Probe.GetMapY());
  const uint32_t node = site.PixNode[static_cast<size_t>(pixel)];
  ASSERT_LT(node, eta.size());
  const FQVKProbeInfo& readout = actor.Probe.GetReadout();
  const FQVKPixelWater water = PixelWaterAt(site, eta, pixel);
  EXPECT_FLOAT_EQ(readout.Level, eta[node]);
  EXPECT_FLOAT_EQ(readout.Depth, water.Depth);
  EXPECT_FLOAT_EQ(readout.FloodedShare, water.WetShare);

  Window->GetInput().QueueMouseLeave();
  ASSERT_TRUE(Window->RunFrames(1, 1.0f / 30.0f));
  EXPECT_FALSE(actor.Probe.IsValid()) << "the mouse left the view: no probe";
}

// The flood mask replaces the rain layer: orange where the mask holds an area, yellow for the
// selected one, the ground untouched elsewhere.
TEST_F(WindowTest, TheFloodMaskShowsOnTheTerrain) {
  const qvk::test::FFixtureSite site = MakeProbeSite(Temp / "flat", false);
  ASSERT_TRUE(site.Ok) << site.Error;
  Open(site.Folder);
  const double mid = MapPixels * PixelSize * 0.5;
  LookDown(mid, mid, 200.0, 1.0);
  AQVKSiteActor& actor = *Window->GetActor();
  const QImage plain = Window->GrabFrame();

  // The west half of the mask holds area 0; the east half nothing.
  const int32_t w = MapPixels / 2;
  std::vector<int32_t> cells(static_cast<size_t>(w * w), -2);
  for (int32_t r = 0; r < w; ++r) {
    for (int32_t c = 0; c < w / 2; ++c) {
      cells[static_cast<size_t>(r * w + c)] = 0;
    }
  }
  FQVKFloodedArea area;
  area.AreaM2 = 50000.0f;
  actor.Peaks.SetFloodedAreas({area}, 0.05f, std::vector<int32_t>(actor.Site->NumNodes, 0));
  actor.Peaks.SetFloodMask(cells, w, w);
  actor.UpdateFloodMaskTexture();
  actor.TerrainMID->SetScalarParameterValue("RainOpacity", 1.0f);
  const QImage masked = Window->GrabFrame();
  actor.SelectFloodedArea(area.Centre);
  const QImage selected = Window->GrabFrame();

  const QColor orange = At(masked, mid - 60.0, mid);
  const QColor yellow = At(selected, mid - 60.0, mid);
  EXPECT_GT(orange.red(), orange.green() + 40) << orange.name().toStdString();
  EXPECT_GT(orange.green(), orange.blue()) << orange.name().toStdString();
  EXPECT_GT(yellow.green(), orange.green() + 30) << yellow.name().toStdString();
  EXPECT_EQ(At(masked, mid + 60.0, mid), At(plain, mid + 60.0, mid)) << "no mask, no colour";
}

// The compartments view draws the outlines of the blocks around the middle of the screen, and a
// second press takes them away.
TEST_F(WindowTest, TheCompartmentsViewDrawsItsOutlines) {
  const qvk::test::FFixtureSite site = MakeProbeSite(Temp / "flat", false);
  ASSERT_TRUE(site.Ok) << site.Error;
  Open(site.Folder);
  const double mid = MapPixels * PixelSize * 0.5;
  LookDown(mid, mid, 200.0, 1.0);
  AQVKSiteActor& actor = *Window->GetActor();
  const QImage plain = Window->GrabFrame();
  const FQVKWindowView& view = *Window->GetView();
  const FQVKVector eye{view.Camera.X, view.Camera.Y, view.Camera.Z};
  actor.ShowCompartments(eye, {0.0, 0.0, -1.0});
  ASSERT_TRUE(actor.CompartmentLines);
  EXPECT_NE(actor.Banner.find("Compartments within 3 km: 64"), std::string::npos) << actor.Banner;
  const QImage outlined = Window->GrabFrame();
  // Blocks of 4 pixels: an outline every 40 m, so a row of the screen crosses seven inner ones
  // and the map's edge blocks; the plain terrain has none.
  const auto lines = [](const QImage& image, int y) {
    int count = 0;
    bool bWhite = false;
    for (int x = 0; x < image.width(); ++x) {
      const bool bNow = image.pixelColor(x, y).lightness() > 230;
      count += bNow && !bWhite ? 1 : 0;
      bWhite = bNow;
    }
    return count;
  };
  const int row = ViewHeight / 2 + 18;
  EXPECT_GE(lines(outlined, row), 7);
  EXPECT_EQ(lines(plain, row), 0);

  actor.ShowCompartments(eye, {0.0, 0.0, -1.0});
  EXPECT_FALSE(actor.CompartmentLines);
  EXPECT_EQ(Window->GrabFrame(), plain);
}

// The program opens on the start page: every page of it drawn on the window, and a saved
// scenario started from its menu.
class WindowStartPageTest : public WindowTest {
protected:
  void OpenOnStartPage() {
    qvk::test::FBayOptions bay;
    bay.BlocksX = 12;
    bay.BlocksY = 6;
    const qvk::test::FFixtureSite site = qvk::test::MakeBay(Temp / "bay", bay);
    ASSERT_TRUE(site.Ok) << site.Error;
    FQVKScenarioSpec saved;
    saved.Name = "Saved tide";
    saved.Base = EQVKTideSource::SiteFiles;
    ASSERT_TRUE(SaveScenarioFile(saved));
    Open(site.Folder);
    ASSERT_TRUE(Window->RunFrames(1, 1.0f / 30.0f));
    Page = dynamic_cast<FQVKStartPageWidget*>(Window->GetActor()->PageFlow.GetPage().get());
    ASSERT_NE(Page, nullptr) << "the start page's own widgets";
    ASSERT_TRUE(Page->GetWidget()->isVisible());
  }
  FQVKStartPageWidget* Page = nullptr;
};

// Distinct colours of an image, so that a page that drew nothing but its backdrop is told apart.
int Colours(const QImage& image) {
  std::vector<QRgb> seen;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      const QRgb c = image.pixel(x, y);
      if (std::find(seen.begin(), seen.end(), c) == seen.end() && seen.size() < 64) {
        seen.push_back(c);
      }
    }
  }
  return static_cast<int>(seen.size());
}

TEST_F(WindowStartPageTest, EveryPageIsDrawnOnTheWindow) {
  OpenOnStartPage();
  struct FCase {
    const char* Name;
    EQVKStartSubPage Page;
  };
  const std::vector<FCase> cases = {
      {"Main", EQVKStartSubPage::Main},
      {"Credits", EQVKStartSubPage::Credits},
      {"HowItWorks", EQVKStartSubPage::HowItWorks},
      {"DataAccounts", EQVKStartSubPage::DataAccounts},
      {"Maps", EQVKStartSubPage::Maps},
      {"Controls", EQVKStartSubPage::Controls},
  };
  const std::string shots = qvk::JoinPath(std::filesystem::current_path().string(), "Screenshots");
  ASSERT_TRUE(qvk::MakeDirectories(shots));
  for (const FCase& c : cases) {
    Page->GetModel().ShowPage(c.Page);
    Page->Refresh();
    QApplication::processEvents();
    auto* pages = Page->GetWidget()->findChild<QStackedWidget*>();
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->currentIndex(), static_cast<int>(c.Page)) << c.Name;
    const QImage shot = Page->GetWidget()->grab().toImage();
    EXPECT_TRUE(shot.save(QString::fromStdString(shots + "/StartPage_" + c.Name + ".png")))
        << c.Name;
    EXPECT_GT(Colours(shot), 8) << c.Name << ": text and buttons drawn";
  }
}

TEST_F(WindowStartPageTest, ASavedScenarioStartsFromTheMenu) {
  OpenOnStartPage();
  auto* list = Page->GetWidget()->findChild<QComboBox*>("SavedScenarios");
  ASSERT_NE(list, nullptr);
  const int saved = list->findText("Saved tide");
  ASSERT_GE(saved, 0);
  list->setCurrentIndex(saved);
  emit list->activated(saved);
  auto* run = Page->GetWidget()->findChild<QPushButton*>("QVKStartPage.Saved");
  ASSERT_NE(run, nullptr);
  ASSERT_TRUE(run->isEnabled());
  run->click();
  // Starting a run may build the level again, with a new site actor.
  for (int i = 0; i < 300 && !Window->GetActor()->bRunStarted; ++i) {
    ASSERT_TRUE(Window->RunFrames(1, 1.0f / 30.0f));
  }
  AQVKSiteActor& actor = *Window->GetActor();
  EXPECT_EQ(actor.PageFlow.GetPage(), nullptr) << actor.Banner;
  EXPECT_EQ(actor.Scenario.Name, "Saved tide");
  EXPECT_TRUE(actor.bRunStarted);
}

// A recorded run on the start page's list: replayed, continued and deleted from its row.
class WindowPastRunsTest : public WindowRunTest {
protected:
  // Records a run, then opens the window again on the start page.
  void RecordAndOpenStartPage() {
    OpenBay();
    RunUntil(1300.0f);
    Folder = Window->GetActor()->Record.GetRecorder()->GetFolder();
    Window.reset();
    ReopenStartPage();
  }
  void ReopenStartPage() {
    Window.reset();
    Open(Temp / "bay");
    ASSERT_TRUE(Window->RunFrames(1, 1.0f / 30.0f));
    Page = dynamic_cast<FQVKStartPageWidget*>(Window->GetActor()->PageFlow.GetPage().get());
    ASSERT_NE(Page, nullptr);
  }
  QPushButton* RowButton(const char* key) const {
    for (QFrame* row : Page->GetWidget()->findChildren<QFrame*>()) {
      if (row->objectName().startsWith("Run.")) {
        return row->findChild<QPushButton*>(QString("QVKStartPage.") + key);
      }
    }
    return nullptr;
  }
  // Frames until `done` holds, at most a few hundred.
  void FramesUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 300 && !done(); ++i) {
      ASSERT_TRUE(Window->RunFrames(1, 1.0f / 30.0f));
    }
  }
  std::string Folder;
  FQVKStartPageWidget* Page = nullptr;
};

TEST_F(WindowPastRunsTest, ARecordedRunIsReplayedContinuedAndDeletedFromItsRow) {
  RecordAndOpenStartPage();
  ASSERT_NE(RowButton("Open"), nullptr) << "the recorded run is listed";
  RowButton("Open")->click();
  FramesUntil([this] { return Window->GetActor()->Replay.IsSavedRun(); });
  EXPECT_TRUE(Window->GetActor()->Replay.IsSavedRun());
  EXPECT_EQ(Window->GetActor()->PageFlow.GetPage(), nullptr);

  ReopenStartPage();
  ASSERT_NE(RowButton("Cont"), nullptr);
  RowButton("Cont")->click();
  FramesUntil([this] { return Window->GetActor()->bRunStarted; });
  EXPECT_TRUE(Window->GetActor()->bRunStarted) << Window->GetActor()->Banner;
  EXPECT_FALSE(Window->GetActor()->Replay.IsSavedRun());

  ReopenStartPage();
  ASSERT_NE(RowButton("Del"), nullptr);
  RowButton("Del")->click();
  EXPECT_TRUE(qvk::DirectoryExists(Folder)) << "the first press only asks";
  ASSERT_NE(RowButton("Sure"), nullptr);
  RowButton("Sure")->click();
  EXPECT_FALSE(qvk::DirectoryExists(Folder));
}

} // namespace

namespace {

// Mean lightness (0..255) of a box of an image, and its pixels of one kind.
struct FBoxLook {
  double Lightness = 0.0;
  int Marked = 0;
};
FBoxLook LookIn(const QImage& image, const FQVKBox2D& box,
                const std::function<bool(const QColor&)>& mark) {
  FBoxLook look;
  const int x0 = std::max(0, static_cast<int>(std::ceil(box.MinX)));
  const int y0 = std::max(0, static_cast<int>(std::ceil(box.MinY)));
  const int x1 = std::min(image.width(), static_cast<int>(box.MaxX));
  const int y1 = std::min(image.height(), static_cast<int>(box.MaxY));
  int pixels = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const QColor c = image.pixelColor(x, y);
      look.Lightness += c.lightness();
      look.Marked += mark(c) ? 1 : 0;
      ++pixels;
    }
  }
  look.Lightness /= std::max(pixels, 1);
  return look;
}

// The HUD's near-white text, its tide curve and the mini-map's black dry land: colours the
// terrain under them does not have.
bool IsHUDText(const QColor& c) {
  return std::min({c.red(), c.green(), c.blue()}) > 215;
}
bool IsTideCurve(const QColor& c) {
  return c.blue() > 240 && c.green() > 190 && c.red() > 110 && c.red() < 190;
}
bool IsMiniMapDryLand(const QColor& c) {
  return std::max({c.red(), c.green(), c.blue()}) < 12;
}

FQVKBox2D BoxOf(const FQVKHUDRect& r) {
  return FQVKBox2D::Of(r.Left, r.Top, r.Left + r.Width, r.Top + r.Height);
}

bool Overlap(const FQVKBox2D& a, const FQVKBox2D& b) {
  return a.bIsValid && b.bIsValid && a.MinX < b.MaxX && b.MinX < a.MaxX && a.MinY < b.MaxY &&
         b.MinY < a.MaxY;
}

// The default site as the program opens it, on a common screen size: the bottom panel with the
// status and the time line's graphs, the gauge panel, the mini-map, and the readout of the point
// under the resting mouse, each seen on screen where the HUD says it drew it.
TEST_F(WindowTest, TheDefaultSitesHUDShowsItsPanelsAndThePointUnderTheRestingMouse) {
  OpenWidth = 1280;
  OpenHeight = 720;
  FQVKScenarioSpec spec;
  spec.Base = EQVKTideSource::SiteFiles;
  std::string reason;
  ASSERT_TRUE(ReadScenarioFile(std::string(QVK_SOURCE_DIR) +
                                   "/Data/scenarios/Demo bay storm and levee breach.json",
                               spec, &reason))
      << reason;
  Open(
      std::string(QVK_SOURCE_DIR) + "/Data/DefaultBay", spec,
      [](AQVKSiteActor& actor) {
        actor.bKeepFrameRate = false;
        actor.StepsPerFrame = 1;
      },
      true);
  ASSERT_TRUE(Window->RunFrames(2, 1.0f / 30.0f));
  AQVKSiteActor& actor = *Window->GetActor();
  const std::shared_ptr<AQVKHUD> hud = Window->GetHUD();
  ASSERT_NE(hud, nullptr);
  actor.SetPaused(true);

  // The mouse over the open bay, left of the mini-map and above the panels.
  const float s = static_cast<float>(OpenHeight) / 1080.0f;
  const float mx = static_cast<float>(OpenWidth) * 0.3f;
  const float my = static_cast<float>(OpenHeight) * 0.35f;
  Window->GetInput().QueueMouseMove(mx, my);
  for (int i = 0; i < 20 && !actor.Probe.GetReadout().bAnswered; ++i) {
    ASSERT_TRUE(Window->RunFrames(1, 1.0f / 30.0f));
  }
  ASSERT_TRUE(actor.Probe.IsValid()) << "the mouse over the map is probed";
  // The readout waits for the mouse to rest.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(Window->RunFrames(1, 1.0f / 30.0f));
  const QImage shown = Window->GrabFrame();
  const FQVKBox2D readout = hud->PointInfoBox;
  const FQVKBox2D gauges = hud->GaugePanelBox;
  const FQVKBox2D miniMap = BoxOf(hud->MiniMapRect);
  const FQVKBox2D timeline = BoxOf(hud->TimelineRect);
  // The status stands in the bottom panel left of the graphs.
  const FQVKBox2D status =
      FQVKBox2D::Of(24.0 * s, timeline.MinY, timeline.MinX - 4.0 * s, timeline.MaxY);
  const std::string shots = qvk::JoinPath(std::filesystem::current_path().string(), "Screenshots");
  ASSERT_TRUE(qvk::MakeDirectories(shots));
  EXPECT_TRUE(shown.save(QString::fromStdString(shots + "/HUD_DefaultSite.png")));

  ASSERT_TRUE(readout.bIsValid) << "no point readout drawn";
  EXPECT_NEAR(readout.MinX, mx + 18.0f * s, 0.5) << "right of the mouse";
  EXPECT_NEAR(readout.MinY, my + 22.0f * s, 0.5) << "below the mouse";
  for (const FQVKBox2D& other : {gauges, miniMap, timeline, status}) {
    ASSERT_TRUE(other.bIsValid);
    EXPECT_FALSE(Overlap(readout, other)) << "the readout lies under a panel drawn after it";
  }

  // The same frame without the panel, and without the mouse over the view.
  hud->bShowPanel = false;
  const QImage bare = Window->GrabFrame();
  hud->bShowPanel = true;
  Window->GetInput().QueueMouseLeave();
  ASSERT_TRUE(Window->RunFrames(1, 1.0f / 30.0f));
  const QImage away = Window->GrabFrame();
  EXPECT_FALSE(hud->PointInfoBox.bIsValid) << "no readout without the mouse over the view";

  // Each piece darkens the view in its box and draws its own colours there; the water's waves
  // move between grabs, so pixels are not compared one by one.
  const struct {
    const char* Name;
    FQVKBox2D Box;
    const QImage& Without;
    bool (*Mark)(const QColor&);
    int Marked; // at least this many more pixels of the piece's colour
  } pieces[] = {
      {"the gauge panel", gauges, bare, IsHUDText, 30},
      {"the time line and its graphs", timeline, bare, IsTideCurve, 200},
      {"the status", status, bare, IsHUDText, 200},
      {"the mini-map", miniMap, bare, IsMiniMapDryLand, 20000},
      {"the point readout", readout, away, IsHUDText, 30},
  };
  for (const auto& piece : pieces) {
    const FBoxLook with = LookIn(shown, piece.Box, piece.Mark);
    const FBoxLook without = LookIn(piece.Without, piece.Box, piece.Mark);
    EXPECT_LT(with.Lightness, 0.8 * without.Lightness) << piece.Name;
    EXPECT_GT(with.Marked, without.Marked + piece.Marked) << piece.Name;
  }
}

} // namespace
