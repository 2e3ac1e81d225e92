#include "Programs/qvksim/Window/QVKWindowProgram.h"

#include "Programs/qvksim/Batch/QVKLaunchOptions.h"
#include "Programs/qvksim/Window/QVKSimWindow.h"

#include "Module/QVKSimModule.h"
#include "Run/QVKSiteActor.h"
#include "Site/QVKScenarioFiles.h"

#include "Platform/Compute/QVKRenderTarget.h"
#include "Platform/Core/QVKCommandLine.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"

#include <QApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* DefaultSiteFolder = "Data/DefaultBay";
constexpr const char* DefaultScenarioFile = "Demo bay storm and levee breach.json";

// The scenario that a screenshot runs at once instead of opening the start page: the default
// site's demo, or, on another site, the site's own tide and forcing.
FQVKScenarioSpec StartScenario(bool bDefaultSite) {
  FQVKScenarioSpec spec;
  spec.Name = "Site files";
  spec.Base = EQVKTideSource::SiteFiles;
  if (bDefaultSite) {
    std::string reason;
    const std::string path =
        qvk::JoinPath(qvk::JoinPath(qvk::Paths::DataDir(), "scenarios"), DefaultScenarioFile);
    FQVKScenarioSpec demo = spec;
    if (ReadScenarioFile(path, demo, &reason)) {
      return demo;
    }
    std::fprintf(stderr, "qvksim: warning: %s\n", reason.c_str());
  }
  return spec;
}

} // namespace

int RunWindow(const FQVKLaunchOptions& options) {
  FQVKSimModule module;
  std::string reason;
  if (!module.StartupModule(&reason)) {
    std::fprintf(stderr, "qvksim: %s\n", reason.c_str());
    return 1;
  }
  qvk::SetDefaultSurfaceFormat();
  static int argc = 1;
  static char name[] = "qvksim";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);

  FQVKSimWindowOptions window;
  window.SiteFolder = options.Site.empty() ? DefaultSiteFolder : options.Site;
  window.Window.Width = 1600;
  window.Window.Height = 900;

  // "-QVKScreenshot=<png>": saves the view once the run has reached "-QVKScreenshotAt=" simulated
  // seconds (default 0) and ends the program; for looking at the view without a screen.
  std::string screenshot;
  qvk::CommandLine::Value("QVKScreenshot", screenshot);
  std::string atText;
  qvk::CommandLine::Value("QVKScreenshotAt", atText);
  const double at = atText.empty() ? 0.0 : std::strtod(atText.c_str(), nullptr);
  FQVKSimWindow* self = nullptr;
  int screenshotCode = 0;
  if (!screenshot.empty()) {
    // Without a user to press Start, the run begins at once.
    window.Scenario = StartScenario(options.Site.empty());
    window.AfterFrame = [&self, &screenshot, at, &screenshotCode] {
      const AQVKSiteActor* actor = self ? self->GetActor() : nullptr;
      // The first levels drawn, at the time asked for.
      if (!actor || !actor->bRunStarted || actor->SimTime < at || !actor->DepthTexture ||
          actor->DepthTexture->Version() == 0) {
        return true;
      }
      const QImage image = self->GrabFrame();
      if (!image.save(QString::fromStdString(screenshot), "PNG")) {
        std::fprintf(stderr, "qvksim: the screenshot could not be written to %s.\n",
                     screenshot.c_str());
        screenshotCode = 1;
      }
      return false;
    };
  }

  FQVKSimWindow simWindow(std::move(window));
  self = &simWindow;
  simWindow.Open();
  QApplication::processEvents();
  std::string failure;
  // A display without OpenGL 3.3 says so at once rather than showing an empty window.
  if (!simWindow.IsViewReady(&failure) && failure.find("OpenGL") != std::string::npos) {
    std::fprintf(stderr, "qvksim: the view could not draw: %s\n", failure.c_str());
    return 1;
  }
  const int code = simWindow.Run();
  if (!simWindow.IsViewReady(&failure)) {
    std::fprintf(stderr, "qvksim: the view could not draw: %s\n", failure.c_str());
    return 1;
  }
  return code != 0 ? code : screenshotCode;
}
