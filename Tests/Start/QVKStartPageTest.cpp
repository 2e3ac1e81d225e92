/*
 * Checks the start page as a whole: what keys do on which page, which page it opens on, how saved
 * scenarios are listed and picked, and how its texts are filled in. Key and opening cases make a
 * new page for each row, because the menu mode and the opening page are settled when the page is
 * made. What the page hands on is read from the shared Calls list, so the key cases clear it
 * first. The text functions need no page and are tested without the fixture.
 */
#include "QVKStartPageFixture.h"

#include "Start/QVKStartPageText.h"

#include <optional>

namespace {

using Page = EQVKStartSubPage;

class QVKStartPage : public QVKStartPageTestBase {};

TEST_F(QVKStartPage, KeysActOnTheirPagesOnly) {
  struct FCase {
    const char* Name;
    bool bAsMenu;
    Page Start;
    FQVKStartKey Key;
    // False means the page leaves the key for others to act on.
    bool bHandled;
    Page After;
    const char* Call; // nullptr: none
  };
  // The flags after the key name are Ctrl, then Alt. Shift has none, so that case differs only in
  // the letter case of the name.
  const std::vector<FCase> cases = {
      {"N opens the scenario page", false, Page::Main, {"N"}, true, Page::Main, "create"},
      {"N with Shift (lower case key name)",
       false,
       Page::Credits,
       {"n"},
       true,
       Page::Credits,
       "create"},
      {"Ctrl+N is not N", false, Page::Main, {"N", true, false}, false, Page::Main, nullptr},
      {"Alt+N is not N", false, Page::Main, {"N", false, true}, false, Page::Main, nullptr},
      {"Esc on another page goes to the main page",
       true,
       Page::Maps,
       {"Escape"},
       true,
       Page::Main,
       nullptr},
      {"Esc on the main page of a menu resumes",
       true,
       Page::Main,
       {"Escape"},
       true,
       Page::Main,
       "resume"},
      {"Esc on the main page at start-up is passed on",
       false,
       Page::Main,
       {"Escape"},
       false,
       Page::Main,
       nullptr},
      {"Other keys are passed on", true, Page::Main, {"Q"}, false, Page::Main, nullptr},
  };
  for (const FCase& c : cases) {
    Calls.clear();
    // Binding OnResume is what makes the page a menu; without it Escape on the main page has
    // nothing to do and is passed on.
    const auto page = Open(Args(c.bAsMenu));
    page->ShowPage(c.Start);
    EXPECT_EQ(page->HandleKey(c.Key), c.bHandled) << c.Name;
    EXPECT_EQ(page->GetActivePage(), static_cast<int32_t>(c.After)) << c.Name;
    EXPECT_EQ(Calls, c.Call ? std::vector<std::string>{c.Call} : std::vector<std::string>{})
        << c.Name;
  }
}

TEST_F(QVKStartPage, UnboundDelegatesDoNothing) {
  // Default arguments leave every delegate empty, and calling an empty std::function would throw,
  // so each action must check first.
  const auto page = Open(FQVKStartPageArgs{});
  EXPECT_FALSE(page->IsResumeShown());
  page->Resume();
  page->CreateScenario();
  page->RightNow();
  page->Quit();
  // N counts as handled even with nothing bound to it.
  EXPECT_TRUE(page->HandleKey({"N"}));
}

TEST_F(QVKStartPage, OpensOnTheMapsPageWithoutTheBaseMap) {
  struct FCase {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Installed;
    Page Opens;
    int32_t Fetches;
  };
  // Only the map named by MapId counts as the base map, in any letter case and at any version, so
  // "SFBay" at "local" is enough. Opening on the maps page fetches the catalogue once without a
  // press.
  const std::vector<FCase> cases = {
      {"no map at all", {}, Page::Maps, 1},
      {"only a detailed map", {{"sfbay_south_bay", "1"}}, Page::Maps, 1},
      {"the base map", {{"SFBay", "local"}}, Page::Main, 0},
  };
  for (const FCase& c : cases) {
    Maps->Installed = c.Installed;
    Maps->Fetches = 0;
    const auto page = Open();
    EXPECT_EQ(page->GetActivePage(), static_cast<int32_t>(c.Opens)) << c.Name;
    EXPECT_EQ(Maps->Fetches, c.Fetches) << c.Name;
  }
  // Every press of Maps fetches the catalogue again.
  const auto page = Open();
  page->OpenMapsPage();
  page->OpenMapsPage();
  // The last case left the count at 0, and this page opened on its main page without fetching, so
  // both fetches come from the two presses.
  EXPECT_EQ(Maps->Fetches, 2);
}

TEST_F(QVKStartPage, SavedScenariosAreListedWithTheFirstSelected) {
  const auto none = Open();
  EXPECT_FALSE(none->IsSavedRowEnabled());
  EXPECT_EQ(none->GetSelectedScenarioText().ToString(), "(none saved yet)");
  EXPECT_EQ(none->GetSavedNote().Key, "SavedNone");
  none->RunSelectedScenario();
  EXPECT_TRUE(Calls.empty());

  WriteScenario("b tide", R"({"name": "b tide"})");
  WriteScenario("A storm", R"({"name": "A storm"})");
  const auto page = Open();
  // The files were written in the opposite order, so the list is sorted, and its first entry
  // becomes the selection.
  EXPECT_EQ(page->GetSavedScenarios(), (std::vector<std::string>{"A storm", "b tide"}));
  EXPECT_EQ(page->GetSelectedScenarioText().ToString(), "A storm");
  EXPECT_EQ(page->GetSavedNote().Key, "SavedN");
  // Clears the selection; running then does nothing, just as with no scenarios saved.
  page->SelectScenario(std::nullopt);
  page->RunSelectedScenario();
  EXPECT_TRUE(Calls.empty());
  page->SelectScenario(std::string("b tide"));
  page->RunSelectedScenario();
  EXPECT_EQ(Calls, std::vector<std::string>{"run:b tide"});
}

TEST(QVKStartPageText, ArgumentsAreFilledInOnceAndKeptAsTheyCame) {
  // The first argument itself contains "{1}". Filling in one placeholder after the other over the
  // whole text would turn it into "Odd 3 MB name", so the text must be gone through once.
  EXPECT_EQ(FormatStartPageText("DlGoing", {"Odd {1} name", "3 MB"}).ToString(),
            "Downloading the Odd {1} name map (3 MB). The scenario starts as soon as it is in.");
  // A placeholder without an argument stays visible as it is.
  EXPECT_EQ(FormatStartPageText("DlGoing", {"Only one"}).ToString(),
            "Downloading the Only one map ({1}). The scenario starts as soon as it is in.");
  // An unknown key gives an empty text and no error.
  EXPECT_EQ(StartPageText("NoSuchKey").ToString(), "");
  EXPECT_EQ(StartPageText("Quit").ObjectName(), "QVKStartPage.Quit");
}

} // namespace
