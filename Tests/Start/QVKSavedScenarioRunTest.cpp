/*
 * Follows a saved scenario from the press on run to its end: handed on at once, refused with a
 * reason, handed on for the standard land, or held until its missing map has been downloaded.
 * Scenarios are real JSON files in the temporary project, while the catalogue and the downloads
 * come from the Maps fake. A download-and-run goes in steps: StartDownloadAndRun reads the
 * catalogue and starts the download, TakeDownloadPollStart says that polling should begin, and
 * PollDownloadAndRun is called until it returns false. Calls shows what was handed on.
 */
#include "QVKStartPageFixture.h"

#include <gmock/gmock.h>

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class QVKSavedScenarioRun : public QVKStartPageTestBase {
protected:
  // A scenario without "detail" runs on the base map. "SouthBay" and "EastBay" need the detailed
  // maps listed below, which are not installed at this point.
  QVKSavedScenarioRun() {
    WriteScenario("Plain", R"({"name": "Plain"})");
    WriteScenario("South", R"({"name": "South", "detail": "SouthBay"})");
    WriteScenario("East", R"({"name": "East", "detail": "EastBay"})");
    // South Bay takes 3 MB on disk and 2 MB packed; the prompt quotes the packed size, as that is
    // what gets downloaded.
    Maps->Catalogue = {CatalogueMap("sfbay_south_bay", "South Bay detail", 3 << 20, 2 << 20),
                       CatalogueMap("sfbay_east_bay", "East Bay detail")};
  }

  // A page asking for the South Bay map, its download started and running.
  std::shared_ptr<FQVKStartPageModel> Downloading() {
    auto page = Open();
    page->RunSavedScenario("South");
    page->StartDownloadAndRun();
    // Confirms that a download is really under way, so the tests that use this helper don't pass
    // merely because nothing started.
    EXPECT_TRUE(page->TakeDownloadPollStart());
    EXPECT_EQ(Maps->Started, std::vector<std::string>{"sfbay_south_bay"});
    return page;
  }
};

TEST_F(QVKSavedScenarioRun, RunsAtOnceOrAsksForTheMap) {
  // East Bay is placed on disk as a folder and not added to the fake's Installed list, because the
  // "East" case depends on the folder being found.
  InstallMapFolder("sfbay_east_bay");
  struct FCase {
    const char* Name;
    const char* Scenario;
    bool bCatalogueRead;
    const char* Call;   // nullptr: nothing handed on
    const char* Prompt; // prefix
  };
  const std::vector<FCase> cases = {
      {"standard land", "Plain", false, "run:Plain", ""},
      {"detailed map installed", "East", false, "run:East", ""},
      {"map missing, catalogue not read", "South", false, nullptr,
       "\"South\" needs the detailed South Bay map, which is not on this computer yet."},
      {"map missing, size known", "South", true, nullptr,
       "\"South\" needs the detailed South Bay map, a 2 MB download, which is not on"},
  };
  for (const FCase& c : cases) {
    Calls.clear();
    // ReadLast is the catalogue the page can use without fetching. When it is empty the prompt
    // leaves out the size and does not hold up the question to look it up.
    Maps->ReadLast = c.bCatalogueRead ? Maps->Catalogue : std::vector<FQVKCatalogueMap>{};
    const auto page = Open();
    page->RunSavedScenario(c.Scenario);
    EXPECT_EQ(Calls, c.Call ? std::vector<std::string>{c.Call} : std::vector<std::string>{})
        << c.Name;
    // An empty prefix matches any text, so for the cases that run at once it is the visibility
    // check below that shows no prompt is up.
    EXPECT_THAT(page->GetNeedMapPrompt().ToString(), StartsWith(c.Prompt)) << c.Name;
    EXPECT_EQ(page->IsNeedMapPromptVisible(), c.Call == nullptr) << c.Name;
  }
}

TEST_F(QVKSavedScenarioRun, AScenarioThatCannotBeLoadedSaysWhy) {
  // The JSON stops after the colon, so the file exists but cannot be parsed. "Gone" further down
  // has no file at all, and both lead to the same opening words.
  WriteScenario("Broken", "{\"name\": ");
  const auto page = Open();
  page->RunSavedScenario("Broken");
  EXPECT_TRUE(Calls.empty());
  EXPECT_THAT(page->GetScenarioProblem(), StartsWith("The scenario \"Broken\" can't be run: "));
  EXPECT_THAT(page->GetScenarioProblem(), HasSubstr("Broken.json"));
  page->RunSavedScenario("Gone");
  EXPECT_THAT(page->GetScenarioProblem(), StartsWith("The scenario \"Gone\" can't be run: "));
  // A scenario that runs clears the problem left by the one before.
  page->RunSavedScenario("Plain");
  EXPECT_EQ(page->GetScenarioProblem(), "");
  EXPECT_EQ(Calls, std::vector<std::string>{"run:Plain"});
}

TEST_F(QVKSavedScenarioRun, DownloadAndRunEndsAsTheCatalogueAndDownloadSay) {
  struct FCase {
    const char* Name;
    std::function<void(FQVKFakeStartMaps&)> Before; // before the press
    std::function<void(FQVKFakeStartMaps&)> During; // after the download started
    const char* Call;
    const char* Prompt;
  };
  // The last three cases have no During because they must end before a download starts: no
  // catalogue, map not in it, or the downloader busy with another map.
  const std::vector<FCase> cases = {
      {"installed", nullptr, [](FQVKFakeStartMaps& m) { m.Finish(true); }, "run:South", ""},
      {"download failed", nullptr,
       [](FQVKFakeStartMaps& m) { m.Finish(false, "header.json did not match its checksum"); },
       nullptr,
       "The download did not finish: header.json did not match its checksum. Download it and "
       "run tries again from where it stopped."},
      {"no catalogue",
       [](FQVKFakeStartMaps& m) {
         m.FetchError = "no connection to the download "
                        "server";
       },
       nullptr, nullptr,
       "The map could not be fetched: no connection to the download server. Check the internet "
       "connection and try again."},
      {"not on the server", [](FQVKFakeStartMaps& m) { m.Catalogue.clear(); }, nullptr, nullptr,
       "The map could not be fetched: it is not on the map server."},
      {"another download", [](FQVKFakeStartMaps& m) { m.bBusy = true; }, nullptr, nullptr,
       "Another map is downloading."},
  };
  for (const FCase& c : cases) {
    Calls.clear();
    *Maps = FQVKFakeStartMaps{};
    // The reset above also dropped the installed base map and the catalogue of the test class, so
    // both are filled in again before the page is made.
    Maps->Installed.emplace_back("sfbay", "1");
    Maps->Catalogue = {CatalogueMap("sfbay_south_bay", "South Bay detail")};
    if (c.Before) {
      c.Before(*Maps);
    }
    const auto page = Open();
    page->RunSavedScenario("South");
    page->StartDownloadAndRun();
    // True only if a download was started. Were it true for a case without During, calling that
    // empty function would throw.
    if (page->TakeDownloadPollStart()) {
      EXPECT_TRUE(page->IsDownloadStripVisible()) << c.Name;
      EXPECT_FALSE(page->ArePromptButtonsVisible()) << c.Name;
      // The download is still running, so this poll asks for another. Once During has ended it,
      // the next poll hands the scenario on or turns the prompt into the reason, and returns
      // false.
      EXPECT_TRUE(page->PollDownloadAndRun()) << c.Name;
      c.During(*Maps);
      EXPECT_FALSE(page->PollDownloadAndRun()) << c.Name;
    }
    // Nothing may stay pending after any of these endings, or a later download could start the
    // scenario unasked.
    EXPECT_FALSE(page->IsDownloadAndRunPending()) << c.Name;
    EXPECT_EQ(Calls, c.Call ? std::vector<std::string>{c.Call} : std::vector<std::string>{})
        << c.Name;
    EXPECT_THAT(page->GetNeedMapPrompt().ToString(), StartsWith(c.Prompt)) << c.Name;
  }
}

// Running another scenario while a download-and-run is under way drops it: the map arriving
// later must not start the first scenario on top of the second.
TEST_F(QVKSavedScenarioRun, AnotherRunDropsThePendingDownloadAndRun) {
  struct FCase {
    const char* Name;
    bool bCatalogueLate; // the other run comes while the catalogue is still being read
  };
  for (const FCase& c :
       std::vector<FCase>{{"while downloading", false}, {"while fetching the catalogue", true}}) {
    Calls.clear();
    Maps->Started.clear();
    // In the late case the catalogue answer is held back, so "Plain" is run between the request
    // and its answer. In the other case the download has already started by then.
    Maps->bAnswerAtOnce = !c.bCatalogueLate;
    const auto page = Open();
    page->RunSavedScenario("South");
    page->StartDownloadAndRun();
    page->RunSavedScenario("Plain");
    EXPECT_EQ(Calls, std::vector<std::string>{"run:Plain"}) << c.Name;
    EXPECT_FALSE(page->IsDownloadStripVisible()) << c.Name;
    Maps->AnswerPending();
    EXPECT_FALSE(page->TakeDownloadPollStart()) << c.Name;
    // A download still running is brought to its end here, since that arrival is what could start
    // "South" by mistake. In the catalogue case the dropped request must not even start one, hence
    // 0 against 1 in Started below.
    if (Maps->bBusy) {
      Maps->Finish(true);
    }
    EXPECT_FALSE(page->PollDownloadAndRun()) << c.Name;
    EXPECT_EQ(Calls, std::vector<std::string>{"run:Plain"}) << c.Name;
    EXPECT_EQ(Maps->Started.size(), c.bCatalogueLate ? 0u : 1u) << c.Name;
    // Puts the installed maps back as they were, so a map finished in one case is not taken for
    // installed in the next.
    Maps->Installed = {{"sfbay", "1"}};
  }
}

TEST_F(QVKSavedScenarioRun, AMissingMapAskedForDuringADownloadChangesNothing) {
  const auto page = Downloading();
  const std::string prompt = page->GetNeedMapPrompt().ToString();
  // East Bay is missing too, so this would normally bring up its own prompt. The running wait for
  // "South" comes first and keeps both its text and its scenario.
  page->RunSavedScenario("East");
  EXPECT_EQ(page->GetNeedMapPrompt().ToString(), prompt);
  EXPECT_EQ(page->GetPendingScenarioName(), "South");
  // Buttons hidden during the download do nothing when pressed late.
  page->RunOnStandardLand();
  page->CancelNeedMapPrompt();
  EXPECT_EQ(page->GetNeedMapPrompt().ToString(), prompt);
  EXPECT_TRUE(Calls.empty());
}

TEST_F(QVKSavedScenarioRun, StandardLandIsHandedOnAsSuch) {
  const auto page = Open();
  page->RunSavedScenario("South");
  ASSERT_TRUE(page->IsRunOnStandardLandOffered());
  page->RunOnStandardLand();
  EXPECT_EQ(Calls, std::vector<std::string>{"std:South"});
  EXPECT_FALSE(page->IsNeedMapPromptVisible());

  // A site actor that cannot record the standard land is not offered the choice.
  FQVKStartPageArgs args = Args();
  // An empty delegate is how the owner of the page says that it cannot do this.
  args.OnRunOnStandardLand = nullptr;
  const auto without = Open(std::move(args));
  without->RunSavedScenario("South");
  EXPECT_FALSE(without->IsRunOnStandardLandOffered());
  // Calling it all the same hands nothing on: Calls still holds just the entry from the first
  // page, and the prompt stays up for another choice.
  without->RunOnStandardLand();
  EXPECT_EQ(Calls, std::vector<std::string>{"std:South"});
  EXPECT_TRUE(without->IsNeedMapPromptVisible());
}

TEST_F(QVKSavedScenarioRun, ProgressFollowsTheDownloadManager) {
  const auto page = Open();
  // With no download the status is empty, but the percentage and the two spaces after it remain.
  EXPECT_EQ(page->GetDownloadProgressText(), "0%  ");
  EXPECT_EQ(page->GetDownloadFraction(), 0.f);
  Maps->bBusy = true;
  // 42.6 percent is rounded to 43, not cut to 42.
  Maps->Fraction = 0.426f;
  Maps->DownloadStatus = "Downloading header.json (1 of 3)";
  EXPECT_EQ(page->GetDownloadProgressText(), "43%  Downloading header.json (1 of 3)");
  // Stopping goes straight to the download service, even though this page did not start the
  // download.
  page->StopDownload();
  EXPECT_EQ(Maps->Cancels, 1);
}

TEST_F(QVKSavedScenarioRun, ACatalogueAnswerAfterThePageIsGoneIsDropped) {
  Maps->bAnswerAtOnce = false;
  auto page = Open();
  page->RunSavedScenario("South");
  page->StartDownloadAndRun();
  // The page goes away while its catalogue request is still open. The late answer must then
  // neither start a download nor hand on a scenario.
  page.reset();
  Maps->AnswerPending();
  EXPECT_TRUE(Maps->Started.empty());
  EXPECT_TRUE(Calls.empty());
}

} // namespace
