/*
 * Checks how the site actor opens, closes and swaps its start, scenario and comparison pages, and
 * what that does to the pause state and to the run. The tests open a page through the actor, raise
 * a delegate from that page's args as the user's click would, and then call NextTick, because the
 * actor defers the work to a timer. The page flow holds the current page, the pause state from
 * before it opened and whether the scenario page came from the start page. Results are read from
 * those fields, from the scenario the actor ends up with and from the recording page layer in
 * Pages.
 */
#include "QVKSiteActorTestWorld.h"

#include "Site/QVKScenarioFiles.h"
#include "Solver/QVKGpuSolver.h"

#include "Platform/Core/QVKFiles.h"

#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// The message the start page must carry when an action that needs a map is raised without one.
constexpr const char* DownloadFirst = "Download a map first, on the Maps page.";

// The actor is in the world but has not begun play, so a frame runs only its timers.
class SiteActorPagesTest : public FQVKSiteActorTest {
protected:
  // A running, unpaused run with its solver.
  void StartRunning() {
    // The launch flag and a solver are both set because the flag alone does not count as a run to
    // go back to, as the back label cases below show.
    GiveSite();
    Actor->Solver = std::make_unique<FQVKGpuSolver>();
    Actor->bRunStarted = true;
    Actor->bPaused = false;
  }
};

// The second argument of OpenStartPage says whether the page is a menu over a run. With false,
// OnResume stays unbound although a run is going, while the other actions are bound.
TEST_F(SiteActorPagesTest, StartPagePausesAndDescribesTheSite) {
  StartRunning();
  Actor->SiteFolder = "alviso_west";
  Actor->OpenStartPage("Hello.", false);
  const FQVKStartPageArgs* page = StartPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->MapLabel, "Test site");
  EXPECT_EQ(page->Message, "Hello.");
  EXPECT_EQ(page->MapId, "alviso_west");
  EXPECT_FALSE(page->OnResume) << "no way back to the run unless opened as a menu";
  EXPECT_TRUE(page->OnCreateScenario && page->OnRightNow && page->OnRunScenario &&
              page->OnReplayRun && page->OnContinueRun && page->OnCompareRun && page->OnQuit);
  EXPECT_TRUE(Actor->bPaused);
  // The run was unpaused when the page opened, so the remembered state is false even though
  // opening the page has set bPaused to true.
  EXPECT_FALSE(Actor->PageFlow.WasPausedBeforePage());
  ASSERT_EQ(Pages->Shown.size(), 1u);
  EXPECT_EQ(Pages->Shown[0], Actor->PageFlow.GetHost());
  // The host refers to the page through a weak pointer, so it has to be locked before it can be
  // compared with the page the flow holds.
  EXPECT_EQ(Pages->Shown[0]->Content.lock(), Actor->PageFlow.GetPage());
  EXPECT_TRUE(Pages->bInputUIOnly);
  EXPECT_TRUE(Pages->bCursorShown);

  // While a page is up, further open calls are ignored, whichever page they ask for. The
  // remembered pause state must survive them too: the actor is paused by now, so recording it
  // again would store true and a later resume would leave the run paused.
  const std::shared_ptr<IQVKPage> first = Actor->PageFlow.GetPage();
  Actor->OpenScenarioPage();
  Actor->OpenStartPage("Again.", true);
  EXPECT_EQ(Actor->PageFlow.GetPage(), first) << "one page at a time";
  EXPECT_FALSE(Actor->PageFlow.WasPausedBeforePage());
}

// Unlike the scenario page, the start page opens with no site loaded and says so in its map label.
TEST_F(SiteActorPagesTest, StartPageWithoutASiteSaysSo) {
  Actor->OpenStartPage("", false);
  ASSERT_NE(StartPage(), nullptr);
  EXPECT_EQ(StartPage()->MapLabel, "No map installed yet");
}

// Without a viewport the open calls must leave bPaused alone. A pause with no page on screen would
// offer the user no button to end it.
TEST_F(SiteActorPagesTest, NoPageOpensWithoutAViewport) {
  GiveSite();
  Pages->bHasViewport = false;
  Actor->OpenStartPage("", true);
  Actor->OpenScenarioPage();
  EXPECT_EQ(Actor->PageFlow.GetPage(), nullptr);
  EXPECT_FALSE(Actor->bPaused);
}

// With no site the request is dropped before anything changes, so the actor is not left paused.
TEST_F(SiteActorPagesTest, ScenarioPageNeedsASite) {
  Actor->OpenScenarioPage();
  EXPECT_EQ(Actor->PageFlow.GetPage(), nullptr);
  EXPECT_FALSE(Actor->bPaused);
}

TEST_F(SiteActorPagesTest, ScenarioPageStartsFromACopyOfTheScenario) {
  GiveSite();
  Actor->Scenario.Name = "King tide";
  Actor->SiteFolder = "alviso_west";
  Actor->OpenScenarioPage();
  const FQVKScenarioPageArgs* page = ScenarioPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Spec.Name, "King tide");
  EXPECT_EQ(page->TideStation, "9414290");
  EXPECT_TRUE(page->bShowBack);
  EXPECT_EQ(page->SiteFolder, "alviso_west");
  EXPECT_TRUE(page->OnStart && page->OnBack);
}

// "CancelRun" needs a page that was not opened from the start page, plus either a launched run
// with its solver or a download in progress. The third case has the flag but no solver and the
// fourth a solver but no flag, so both lead to the start. In the last case the from-start mark
// wins over a run that is going.
TEST_F(SiteActorPagesTest, BackLabelTellsWhereCancelLeads) {
  struct FCase {
    const char* Name;
    bool bFromStart;
    bool bRunStarted;
    bool bSolver;
    bool bDownloading;
    const char* Key;
  };
  const FCase cases[] = {
      {"running run", false, true, true, false, "CancelRun"},
      {"downloading run", false, false, false, true, "CancelRun"},
      {"launched but without a solver", false, true, false, false, "CancelStart"},
      {"idle site", false, false, true, false, "CancelStart"},
      {"opened from the start page", true, true, true, false, "CancelStart"},
  };
  GiveSite();
  for (const FCase& c : cases) {
    Actor->PageFlow.SetScenarioFromStart(c.bFromStart);
    Actor->bRunStarted = c.bRunStarted;
    Actor->bDownloading = c.bDownloading;
    Actor->Solver = c.bSolver ? std::make_unique<FQVKGpuSolver>() : nullptr;
    Actor->OpenScenarioPage();
    ASSERT_NE(ScenarioPage(), nullptr) << c.Name;
    // This refers into the args of the open page, so it may be read only until CloseScenarioPage
    // destroys that page at the end of the pass.
    const qvk::FText& label = ScenarioPage()->BackLabel;
    EXPECT_EQ(label.Namespace, "QVK") << c.Name;
    EXPECT_EQ(label.Key, c.Key) << c.Name;
    EXPECT_EQ(label.Source, std::string(c.Key) == "CancelRun" ? "Cancel (back to current run)"
                                                              : "Cancel (back to start)")
        << c.Name;
    // An open page would make the next pass's OpenScenarioPage do nothing, and the old label would
    // be checked again.
    Actor->CloseScenarioPage();
  }
}

TEST_F(SiteActorPagesTest, ClosingGivesTheInputBackToTheGame) {
  GiveSite();
  Actor->CloseScenarioPage(); // nothing shown: nothing happens
  EXPECT_TRUE(Pages->Shown.empty());
  Actor->OpenScenarioPage();
  // Held weakly so that the test itself does not keep the page alive; otherwise the expiry check
  // after closing could not succeed.
  const std::weak_ptr<IQVKPage> page = Actor->PageFlow.GetPage();
  Actor->CloseScenarioPage();
  EXPECT_EQ(Actor->PageFlow.GetPage(), nullptr);
  EXPECT_EQ(Actor->PageFlow.GetHost(), nullptr);
  EXPECT_TRUE(Pages->Shown.empty());
  EXPECT_TRUE(page.expired()) << "the closed page is destroyed";
  EXPECT_FALSE(Pages->bInputUIOnly);
  EXPECT_TRUE(Pages->bCursorShown) << "the HUD is clicked with the cursor";
  EXPECT_TRUE(Actor->bPaused) << "closing alone does not resume";
}

// One start-page delegate, raised as the page would raise it.
struct FStartPageAction {
  const char* Name;
  std::function<void(FQVKStartPageArgs&)> Raise;
};

// Raising a delegate must leave the page in place until the timer runs. Closing it at once would
// tear the page down while its own callback is still executing.
TEST_F(SiteActorPagesTest, StartPageActionsWaitForTheNextTick) {
  const FStartPageAction actions[] = {
      {"create scenario", [](FQVKStartPageArgs& p) { p.OnCreateScenario(); }},
      {"right now", [](FQVKStartPageArgs& p) { p.OnRightNow(); }},
      {"resume", [](FQVKStartPageArgs& p) { p.OnResume(); }},
      {"quit", [](FQVKStartPageArgs& p) { p.OnQuit(); }},
  };
  GiveSite();
  for (const FStartPageAction& a : actions) {
    Actor->OpenStartPage("", true);
    // Holding the old page keeps its address from being reused, so a different pointer after the
    // tick really means that the page was closed or replaced.
    const std::shared_ptr<IQVKPage> page = Actor->PageFlow.GetPage();
    ASSERT_NE(StartPage(), nullptr) << a.Name;
    a.Raise(*StartPage());
    EXPECT_EQ(Actor->PageFlow.GetPage(), page) << a.Name << ": nothing at once";
    NextTick();
    EXPECT_NE(Actor->PageFlow.GetPage(), page) << a.Name << ": done on the next tick";
    // "Create scenario" leaves a scenario page open, which would block the next OpenStartPage.
    // Where the action has already closed the page, this call has no effect.
    Actor->CloseScenarioPage();
  }
}

TEST_F(SiteActorPagesTest, CreateScenarioOpensTheScenarioPageFromTheStartPage) {
  GiveSite();
  Actor->OpenStartPage("", false);
  StartPage()->OnCreateScenario();
  NextTick();
  ASSERT_NE(ScenarioPage(), nullptr);
  // The mark set here is what makes the back button lead to the start page instead of to a run.
  EXPECT_TRUE(Actor->PageFlow.IsScenarioFromStart());
  EXPECT_EQ(ScenarioPage()->BackLabel.Key, "CancelStart");
  EXPECT_TRUE(Actor->bPaused);
}

TEST_F(SiteActorPagesTest, RightNowStartsADefaultLiveScenarioUnpaused) {
  LoadBasinSite();
  // A value that differs from the default, so that the check below can tell a fresh scenario from
  // the old one with a new name and base.
  Actor->Scenario.DurationHours = 5.0f;
  Actor->OpenStartPage("", false);
  const std::shared_ptr<IQVKPage> page = Actor->PageFlow.GetPage();
  StartPage()->OnRightNow();
  NextTick();
  EXPECT_NE(Actor->PageFlow.GetPage(), page);
  EXPECT_EQ(Actor->Scenario.Name, "Right now");
  EXPECT_EQ(Actor->Scenario.Base, EQVKTideSource::RightNow);
  EXPECT_EQ(Actor->Scenario.DurationHours, FQVKScenarioSpec().DurationHours);
  // Without a web layer the start refuses and shows the start page again, over a run that was
  // no longer paused.
  EXPECT_FALSE(Actor->PageFlow.WasPausedBeforePage());
}

TEST_F(SiteActorPagesTest, SavedScenarioRunsOnlyWhenItLoads) {
  LoadBasinSite();
  FQVKScenarioSpec saved = SiteTideScenario("Levee test");
  // A duration set just for this file, so that finding 6 hours in the actor later shows that the
  // file's values were taken over, not just its name.
  saved.DurationHours = 6.0f;
  ASSERT_TRUE(SaveScenarioFile(saved));

  Actor->OpenStartPage("", false);
  const std::shared_ptr<IQVKPage> page = Actor->PageFlow.GetPage();
  // Loading is tried on the tick, before the page is closed. A name without a file therefore
  // leaves the same page up, with the actor still paused, and the reason goes to stderr, which is
  // captured around the tick.
  StartPage()->OnRunScenario("No such scenario");
  ::testing::internal::CaptureStderr();
  NextTick();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Actor->PageFlow.GetPage(), page) << "the start page stays";
  EXPECT_THAT(log, ::testing::HasSubstr("The saved scenario No such scenario can't be run."))
      << "the loader's reason is not lost";
  EXPECT_TRUE(Actor->bPaused);

  // The page that stayed open is still usable: its delegate can be raised again, and this time the
  // load succeeds, the page closes and the run is unpaused.
  StartPage()->OnRunScenario("Levee test");
  NextTick();
  EXPECT_EQ(Actor->PageFlow.GetPage(), nullptr) << Actor->Banner;
  EXPECT_FALSE(Actor->bPaused);
  EXPECT_EQ(Actor->Scenario.Name, "Levee test");
  EXPECT_EQ(Actor->Scenario.DurationHours, 6.0f);
}

TEST_F(SiteActorPagesTest, RunningOnTheStandardLandRecordsTheStandardLand) {
  LoadBasinSite();
  FQVKScenarioSpec saved = SiteTideScenario("South detail");
  // The file asks for the finer land, so the Standard found after the start can only come from the
  // action that overrides it.
  saved.Detail = EQVKDetail::SouthBay;
  ASSERT_TRUE(SaveScenarioFile(saved));

  Actor->OpenStartPage("", false);
  ASSERT_TRUE(StartPage()->OnRunOnStandardLand);
  // The name still selects the saved file, but the actor's own scenario must record the land in
  // use; otherwise a record of the run would claim a detail it did not have.
  StartPage()->OnRunOnStandardLand("South detail");
  NextTick();
  EXPECT_EQ(Actor->PageFlow.GetPage(), nullptr) << Actor->Banner;
  EXPECT_EQ(Actor->Scenario.Name, "South detail");
  EXPECT_EQ(Actor->Scenario.Detail, EQVKDetail::Standard) << "the land the run really used";
}

TEST_F(SiteActorPagesTest, SavedScenarioWithABadValueLoadsButDoesNotStart) {
  LoadBasinSite();
  ASSERT_TRUE(qvk::MakeDirectories(ScenariosUserDir()));
  // The file is written as raw text instead of through SaveScenarioFile. 3e38 still fits in a
  // float, whose largest value is about 3.4e38, so it loads as a finite number and it is the range
  // check from 0 to 50 that refuses it.
  ASSERT_TRUE(qvk::WriteTextFile(qvk::JoinPath(ScenariosUserDir(), "Gale.json"),
                                 R"({"name": "Gale", "base": "SiteFiles", "windSpeed": 3e38})"));

  Actor->OpenStartPage("", false);
  StartPage()->OnRunScenario("Gale");
  NextTick();
  ASSERT_NE(StartPage(), nullptr) << "the start page says why";
  EXPECT_EQ(StartPage()->Message, "The run wasn't started. The scenario's WindSpeed is 3e+38; "
                                  "it must be between 0 and 50 m/s.");
  // A refused start must leave no trace: no launch flag, no solver, and the actor's scenario is
  // not replaced by the rejected one.
  EXPECT_FALSE(Actor->bRunStarted);
  EXPECT_EQ(Actor->Solver, nullptr);
  EXPECT_NE(Actor->Scenario.Name, "Gale");
}

TEST_F(SiteActorPagesTest, WithoutASiteOnlyQuitAndResumeRun) {
  // Neither the scenario file nor the run folder named here is created by this test. The message
  // must still be the one about the missing map, so the site is checked before the name or path is
  // reported on.
  const FStartPageAction guarded[] = {
      {"create scenario", [](FQVKStartPageArgs& p) { p.OnCreateScenario(); }},
      {"right now", [](FQVKStartPageArgs& p) { p.OnRightNow(); }},
      {"saved scenario", [](FQVKStartPageArgs& p) { p.OnRunScenario("Levee test"); }},
      {"replay", [](FQVKStartPageArgs& p) { p.OnReplayRun("/runs/a"); }},
      {"continue", [](FQVKStartPageArgs& p) { p.OnContinueRun("/runs/a"); }},
      {"compare", [](FQVKStartPageArgs& p) { p.OnCompareRun("/runs/a"); }},
  };
  // The page is opened as a menu each time, yet its replacement has no OnResume: the refusal opens
  // a plain start page with the message.
  for (const FStartPageAction& a : guarded) {
    Actor->OpenStartPage("", true);
    const std::shared_ptr<IQVKPage> page = Actor->PageFlow.GetPage();
    a.Raise(*StartPage());
    NextTick();
    ASSERT_NE(StartPage(), nullptr) << a.Name;
    EXPECT_NE(Actor->PageFlow.GetPage(), page) << a.Name << ": a new start page";
    EXPECT_EQ(StartPage()->Message, DownloadFirst) << a.Name;
    EXPECT_FALSE(StartPage()->OnResume) << a.Name << ": not as a menu";
    EXPECT_EQ(Actor->Scenario.Name, FQVKScenarioSpec().Name) << a.Name << ": nothing started";
    Actor->CloseScenarioPage();
  }

  // The passes above leave the actor paused, since closing a page does not resume. Without this
  // reset the menu would remember true and OnResume would rightly stay paused.
  Actor->bPaused = false;
  Actor->OpenStartPage("", true);
  StartPage()->OnResume();
  NextTick();
  EXPECT_EQ(Actor->PageFlow.GetPage(), nullptr);
  EXPECT_FALSE(Actor->bPaused);

  Actor->OpenStartPage("", true);
  StartPage()->OnQuit();
  NextTick();
  EXPECT_EQ(Actor->PageFlow.GetPage(), nullptr);
  // One quit reaches both the page layer and the world, and it works without a site.
  EXPECT_EQ(Pages->QuitRequests, 1);
  EXPECT_TRUE(World.IsQuitRequested());
}

TEST_F(SiteActorPagesTest, MenuResumeRestoresThePauseOfBefore) {
  struct FCase {
    const char* Name;
    bool bPausedBefore;
  };
  for (const FCase& c : {FCase{"running run", false}, FCase{"paused run", true}}) {
    StartRunning();
    // Set before the menu opens, because OpenStartPage records this value and then pauses in both
    // cases. OnResume must bring back the recorded value, not simply unpause.
    Actor->bPaused = c.bPausedBefore;
    Actor->OpenStartPage("", true); // Escape
    EXPECT_TRUE(Actor->bPaused) << c.Name;
    StartPage()->OnResume();
    NextTick();
    EXPECT_EQ(Actor->PageFlow.GetPage(), nullptr) << c.Name;
    EXPECT_EQ(Actor->bPaused, c.bPausedBefore) << c.Name;
  }
}

TEST_F(SiteActorPagesTest, ScenarioPageStartRunsTheEditedScenario) {
  LoadBasinSite();
  // The from-start mark and the pause are both set beforehand so that the test can see a
  // successful start clear them.
  Actor->PageFlow.SetScenarioFromStart(true);
  Actor->bPaused = true;
  Actor->OpenScenarioPage();
  FQVKScenarioSpec edited = SiteTideScenario("Edited");
  ScenarioPage()->OnStart(edited);
  // The spec is changed between the click and the tick. The run must use the copy taken when
  // OnStart was raised, so the name stays "Edited".
  edited.Name = "Changed after the click";
  EXPECT_NE(ScenarioPage(), nullptr) << "nothing at once";
  NextTick();
  EXPECT_EQ(Actor->PageFlow.GetPage(), nullptr) << Actor->Banner;
  EXPECT_FALSE(Actor->PageFlow.IsScenarioFromStart());
  EXPECT_FALSE(Actor->bPaused);
  EXPECT_EQ(Actor->Scenario.Name, "Edited") << "the scenario as it was handed over";
}

// Cancel goes back to the run only if one is going and the page did not come from the start page.
// The third case has a run but still returns to the start page, and the fourth has a solver but no
// launched run.
TEST_F(SiteActorPagesTest, CancelReturnsToTheRunOrToTheStartPage) {
  struct FCase {
    const char* Name;
    bool bRunning;
    bool bFromStart;
    bool bPausedBefore;
    bool bBackToStart;
  };
  const FCase cases[] = {
      {"N during a running run", true, false, false, false},
      {"N during a paused run", true, false, true, false},
      {"opened from the start page", true, true, false, true},
      {"no run going", false, false, false, true},
  };
  for (const FCase& c : cases) {
    GiveSite();
    Actor->Solver = std::make_unique<FQVKGpuSolver>();
    Actor->bRunStarted = c.bRunning;
    Actor->PageFlow.SetScenarioFromStart(c.bFromStart);
    Actor->bPaused = c.bPausedBefore;
    Actor->OpenScenarioPage();
    ASSERT_NE(ScenarioPage(), nullptr) << c.Name;
    ScenarioPage()->OnBack();
    NextTick();
    if (c.bBackToStart) {
      ASSERT_NE(StartPage(), nullptr) << c.Name;
      EXPECT_EQ(StartPage()->Message, "") << c.Name;
      EXPECT_FALSE(StartPage()->OnResume) << c.Name;
      EXPECT_FALSE(Actor->PageFlow.IsScenarioFromStart()) << c.Name;
      // Both cases that reach this branch were unpaused before the scenario page opened, so the
      // pause seen here belongs to the new start page.
      EXPECT_TRUE(Actor->bPaused) << c.Name;
      Actor->CloseScenarioPage();
    } else {
      EXPECT_EQ(Actor->PageFlow.GetPage(), nullptr) << c.Name;
      EXPECT_EQ(Actor->bPaused, c.bPausedBefore) << c.Name;
    }
  }
}

TEST_F(SiteActorPagesTest, ComparisonBackLeadsToTheStartPage) {
  GiveSite();
  Actor->ShowPage(Pages->MakeComparePage({}));
  // The comparison page has to outlive this call and be replaced on the next tick, just as for the
  // delegates of the other pages.
  AQVKSiteActor::ScheduleCancelToStartPage(Actor);
  EXPECT_NE(Shown<FQVKHeadlessComparePage>(), nullptr);
  NextTick();
  ASSERT_NE(StartPage(), nullptr);
  EXPECT_EQ(StartPage()->Message, "");
  EXPECT_FALSE(StartPage()->OnResume);
}

TEST_F(SiteActorPagesTest, ActionsDoNothingOnceTheActorIsGone) {
  GiveSite();
  Actor->bPaused = false;
  Actor->OpenStartPage("", true);
  // The test's own reference keeps the page, and with it the args used below, valid after the
  // actor has been released.
  const std::shared_ptr<IQVKPage> page = Actor->PageFlow.GetPage();
  FQVKStartPageArgs& args = dynamic_cast<FQVKHeadlessStartPage&>(*page).Args;
  const std::weak_ptr<AQVKSiteActor> weak = Actor;

  // Raised before the actor goes: the timer finds it being destroyed.
  args.OnQuit();
  World.DestroyActor(Actor.get());
  // Drops the test's reference to the actor. The weak pointer can then expire only if neither the
  // pending timer nor the page's delegates hold a strong one.
  Actor.reset();
  NextTick();
  EXPECT_FALSE(World.IsQuitRequested());
  EXPECT_TRUE(weak.expired()) << "timers and pages never keep the actor alive";

  // Raised after it has gone: nothing is even scheduled.
  args.OnQuit();
  args.OnCreateScenario();
  NextTick();
  EXPECT_FALSE(World.IsQuitRequested());
  EXPECT_EQ(Pages->QuitRequests, 0);
}

TEST_F(SiteActorPagesTest, ScheduledStartIsDroppedWhenTheActorEndsFirst) {
  GiveSite();
  FQVKScenarioSpec spec;
  spec.Name = "Too late";
  AQVKSiteActor::ScheduleStartFromScenarioPage(Actor, spec);
  // Here the test keeps its reference, so the object still exists when the timer fires. A check
  // that the pointer is valid would not be enough; the start must also notice that the actor has
  // been destroyed in the world.
  World.DestroyActor(Actor.get());
  NextTick();
  EXPECT_EQ(Actor->Scenario.Name, FQVKScenarioSpec().Name);
}

} // namespace
