/*
 * Shows the start page and the scenario page over a run, and carries out what is clicked on them.
 * A click passes through a callback that holds only a weak pointer to the actor, then a next-tick
 * timer, and then a page action that closes the page and starts, resumes or cancels something.
 * Opening a page pauses the run and hands the earlier pause state to PageFlow, from which the back
 * and cancel actions restore it. Just one page can be open at a time, so an action that leads to
 * another page has to close the current one first.
 */
#include "Run/QVKSiteActor.h"

#include "Site/QVKScenarioFiles.h"
#include "Solver/QVKGpuSolver.h"

#include <utility>

namespace {
constexpr int32_t PageZOrder = 100;
constexpr const char* ScenarioPageTideStation = "9414290";
constexpr const char* DownloadMapFirstMessage = "Download a map first, on the Maps page.";

// The actor when it still exists and is not being destroyed.
std::shared_ptr<AQVKSiteActor> Resolve(const std::weak_ptr<AQVKSiteActor>& weakSelf) {
  // Run once when the click arrives and again when the timer fires, because the actor can be
  // destroyed between the two. The shared pointer returned keeps it alive while the caller uses
  // it.
  std::shared_ptr<AQVKSiteActor> self = weakSelf.lock();
  if (!self || self->IsBeingDestroyed()) {
    return nullptr;
  }
  return self;
}

// Asks the actor's world for a next-tick timer that owns `fn`; nothing without a world.
void SetNextTickTimer(AQVKSiteActor& actor, std::function<void()> fn) {
  // With no world the function is dropped and the click has no effect.
  if (qvk::UWorld* world = actor.GetWorld()) {
    world->GetTimerManager().SetTimerForNextTick(std::move(fn));
  }
}
} // namespace

void AQVKSiteActor::OpenStartPage(const std::string& message, bool bAsMenu) {
  // An open page makes this a silent no-op, so callers close theirs first; otherwise the new
  // message would not be shown.
  if (PageFlow.IsOpen() || !Services.Pages || !Services.Pages->HasViewport()) {
    return;
  }
  const bool bWasPaused = bPaused;

  const std::weak_ptr<AQVKSiteActor> weakSelf = AsWeak();
  FQVKStartPageArgs args;
  args.MapLabel = Site ? Site->Name : std::string("No map installed yet");
  args.Message = message;
  args.MapId = SiteFolder;
  args.OnCreateScenario = [weakSelf] {
    RunOnNextTick(weakSelf, [](AQVKSiteActor& a) { a.NewScenarioFromStartPage(); });
  };
  args.OnRightNow = [weakSelf] {
    RunOnNextTick(weakSelf, [](AQVKSiteActor& a) { a.StartRightNow(); });
  };
  args.OnRunScenario = [weakSelf](const std::string& name) {
    RunOnNextTick(weakSelf, [name](AQVKSiteActor& a) { a.RunSavedScenario(name); });
  };
  args.OnRunOnStandardLand = [weakSelf](const std::string& name) {
    RunOnNextTick(weakSelf, [name](AQVKSiteActor& a) { a.RunSavedScenario(name, true); });
  };
  args.OnReplayRun = [weakSelf](const std::string& run) {
    RunOnNextTick(weakSelf, [run](AQVKSiteActor& a) { a.ReplayFromStartPage(run); });
  };
  args.OnContinueRun = [weakSelf](const std::string& run) {
    RunOnNextTick(weakSelf, [run](AQVKSiteActor& a) { a.ContinueFromStartPage(run); });
  };
  args.OnCompareRun = [weakSelf](const std::string& run) {
    RunOnNextTick(weakSelf, [run](AQVKSiteActor& a) { a.CompareFromStartPage(run); });
  };
  // Quitting has to work with no map installed, so it avoids RunOnNextTick, whose map check would
  // bring the start page back instead.
  args.OnQuit = [weakSelf] {
    RunOnNextTickAlways(weakSelf, [](AQVKSiteActor& a) { a.QuitFromStartPage(); });
  };
  if (bAsMenu) {
    // Only a menu leads back to the run.
    args.OnResume = [weakSelf] {
      RunOnNextTickAlways(weakSelf, [](AQVKSiteActor& a) { a.BackFromStartPage(); });
    };
  }
  std::shared_ptr<IQVKPage> page = Services.Pages->MakeStartPage(std::move(args));
  if (!page) {
    return;
  }
  // The pause state is touched only once the page exists, so a page that could not be made leaves
  // the run going. The old value is the one read before bPaused is overwritten below.
  PageFlow.RememberPause(bWasPaused);
  bPaused = true;
  ShowPage(std::move(page));
}

void AQVKSiteActor::OpenScenarioPage() {
  if (PageFlow.IsOpen() || !Site || !Services.Pages || !Services.Pages->HasViewport()) {
    return;
  }
  // A download counts as a run going even though it may have no solver yet. CancelScenarioPage
  // repeats this test when the button is clicked, so the two must stay alike for the label to
  // match what cancelling does.
  const bool bRunGoing = (bRunStarted && Solver) || bDownloading;

  const std::weak_ptr<AQVKSiteActor> weakSelf = AsWeak();
  FQVKScenarioPageArgs args;
  args.Spec = Scenario;
  args.TideStation = ScenarioPageTideStation;
  args.bShowBack = true;
  args.BackLabel = PageFlow.CancelReturnsToRun(bRunGoing)
                       ? QVK_LOCTEXT("QVK", "CancelRun", "Cancel (back to current run)")
                       : QVK_LOCTEXT("QVK", "CancelStart", "Cancel (back to start)");
  args.SiteFolder = SiteFolder;
  args.OnStart = [weakSelf](const FQVKScenarioSpec& spec) {
    ScheduleStartFromScenarioPage(weakSelf, spec);
  };
  args.OnBack = [weakSelf] { ScheduleCancelScenarioPage(weakSelf); };
  std::shared_ptr<IQVKPage> page = Services.Pages->MakeScenarioPage(std::move(args));
  if (!page) {
    return;
  }
  // Must come before the next line, which overwrites the value being remembered.
  PageFlow.RememberPause(bPaused);
  bPaused = true;
  ShowPage(std::move(page));
}

void AQVKSiteActor::ShowPage(std::shared_ptr<IQVKPage> page) {
  if (!page || !Services.Pages) {
    return;
  }
  // What goes on the viewport is the host that PageFlow returns for the page, and
  // CloseScenarioPage later takes that same host off.
  Services.Pages->AddToViewport(PageFlow.Show(std::move(page)), PageZOrder);
  if (Services.Pages->HasPlayerController()) {
    Services.Pages->SetInputModeUIOnly(PageFlow.GetPage());
    Services.Pages->SetShowMouseCursor(true);
  }
}

// Closes whichever page is open, the start page included, and does nothing when none is. It leaves
// bPaused alone, so each caller decides whether the run goes on.
void AQVKSiteActor::CloseScenarioPage() {
  if (!PageFlow.IsOpen()) {
    return;
  }
  if (Services.Pages && Services.Pages->HasViewport()) {
    Services.Pages->RemoveFromViewport(PageFlow.GetHost());
  }
  PageFlow.Close();
  if (Services.Pages && Services.Pages->HasPlayerController()) {
    // The cursor stays visible during a run: the HUD is clicked with it.
    Services.Pages->SetInputModeGameAndUI();
    Services.Pages->SetShowMouseCursor(true);
  }
}

// ----- next-tick actions -----

void AQVKSiteActor::RunOnNextTick(const std::weak_ptr<AQVKSiteActor>& weakSelf, FAction action) {
  const std::shared_ptr<AQVKSiteActor> self = Resolve(weakSelf);
  if (!self) {
    return;
  }
  // The timer captures the weak pointer and not self, so a waiting action does not keep a removed
  // actor alive.
  SetNextTickTimer(*self, [weakSelf, action = std::move(action)] {
    if (const std::shared_ptr<AQVKSiteActor> a = Resolve(weakSelf)) {
      // The map is checked when the timer fires, not at the click, so the answer fits the moment
      // the action runs.
      a->RequireMap(action);
    }
  });
}

// Same path as RunOnNextTick without the map check, for actions that must also work when no site
// is loaded.
void AQVKSiteActor::RunOnNextTickAlways(const std::weak_ptr<AQVKSiteActor>& weakSelf,
                                        FAction action) {
  const std::shared_ptr<AQVKSiteActor> self = Resolve(weakSelf);
  if (!self) {
    return;
  }
  SetNextTickTimer(*self, [weakSelf, action = std::move(action)] {
    if (const std::shared_ptr<AQVKSiteActor> a = Resolve(weakSelf)) {
      action(*a);
    }
  });
}

void AQVKSiteActor::ScheduleStartFromScenarioPage(const std::weak_ptr<AQVKSiteActor>& weakSelf,
                                                  const FQVKScenarioSpec& spec) {
  // The copy travels with the timer; the page's own scenario is not kept.
  RunOnNextTickAlways(weakSelf, [spec](AQVKSiteActor& a) { a.StartFromScenarioPage(spec); });
}

void AQVKSiteActor::ScheduleCancelScenarioPage(const std::weak_ptr<AQVKSiteActor>& weakSelf) {
  RunOnNextTickAlways(weakSelf, [](AQVKSiteActor& a) { a.CancelScenarioPage(); });
}

void AQVKSiteActor::ScheduleCancelToStartPage(const std::weak_ptr<AQVKSiteActor>& weakSelf) {
  RunOnNextTickAlways(weakSelf, [](AQVKSiteActor& a) { a.CancelToStartPage(); });
}

// Without a site the action is dropped and the start page is opened anew with the reason. It is
// not opened as a menu, so it offers no way to resume.
void AQVKSiteActor::RequireMap(const FAction& action) {
  if (Site) {
    action(*this);
    return;
  }
  CloseScenarioPage();
  OpenStartPage(DownloadMapFirstMessage, false);
}

// ----- page actions -----

void AQVKSiteActor::NewScenarioFromStartPage() {
  CloseScenarioPage();
  // Set before the page opens, because OpenScenarioPage asks PageFlow where cancelling leads when
  // it picks the button's text.
  PageFlow.SetScenarioFromStart(true);
  OpenScenarioPage();
}

void AQVKSiteActor::StartRightNow() {
  CloseScenarioPage();
  FQVKScenarioSpec spec;
  spec.Name = "Right now";
  spec.Base = EQVKTideSource::RightNow;
  // The open page had paused the run, and closing it does not undo that.
  bPaused = false;
  StartScenario(spec);
}

void AQVKSiteActor::RunSavedScenario(const std::string& scenarioName, bool bStandardLand) {
  FQVKScenarioSpec spec;
  std::string reason;
  // Loading comes before anything is closed or unpaused, so a file that fails to load leaves both
  // the page and the pause as they were.
  if (!LoadScenarioFile(scenarioName, spec, &reason)) {
    // The start page stays as it is; the reason goes to the log, not lost.
    PrintWarning("The saved scenario " + scenarioName + " can't be run. " + reason);
    return;
  }
  if (bStandardLand) {
    // The run's record then names the land it really ran on, not the missing detailed map.
    spec.Detail = EQVKDetail::Standard;
  }
  CloseScenarioPage();
  bPaused = false;
  StartScenario(spec);
}

void AQVKSiteActor::QuitFromStartPage() {
  CloseScenarioPage();
  if (Services.Pages) {
    Services.Pages->QuitGame(GetWorld());
  }
}

void AQVKSiteActor::BackFromStartPage() {
  CloseScenarioPage();
  // A run that was already paused when the menu opened stays paused; one that was running goes on.
  bPaused = PageFlow.WasPausedBeforePage();
}

void AQVKSiteActor::StartFromScenarioPage(const FQVKScenarioSpec& spec) {
  CloseScenarioPage();
  PageFlow.SetScenarioFromStart(false);
  bPaused = false;
  StartScenario(spec);
}

void AQVKSiteActor::CancelScenarioPage() {
  CloseScenarioPage();
  // Restored before OpenStartPage can run below, since that reads bPaused as the state to
  // remember. Otherwise the pause set by this page would be taken for the run's own.
  bPaused = PageFlow.WasPausedBeforePage();
  const bool bRunGoing = (bRunStarted && Solver) || bDownloading;
  if (PageFlow.CancelReturnsToRun(bRunGoing)) {
    return; // back to the run as it was
  }
  PageFlow.SetScenarioFromStart(false);
  OpenStartPage("", false);
}

void AQVKSiteActor::CancelToStartPage() {
  CloseScenarioPage();
  OpenStartPage("", false);
}
