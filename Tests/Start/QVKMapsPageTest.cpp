/*
 * Drives the maps page of the start page through a model built over fake services, and checks the
 * texts, buttons and counters that come out. A test sets up the shared Maps fake, opens a page,
 * presses buttons by map id, then reads the page's answers and what the fake noted down in
 * Started, Removed, Cancels or SizeWalks. Page and test hold the same fake object, so a change
 * made after opening shows up in later queries. The catalogue is the exception: it is read when
 * the maps page opens, so it must be filled in before OpenMaps or followed by RefreshMapList.
 */
#include "QVKStartPageFixture.h"

#include <gmock/gmock.h>

namespace {

using ::testing::HasSubstr;
using State = EQVKStartMapState;

class QVKMapsPage : public QVKStartPageTestBase {
protected:
  QVKMapsPage() {
    // sfbay is offered at version 1, the version the base fixture installs, so its row counts as
    // up to date. The second entry takes the helper's default version, which is 2: installed at 1
    // it is outdated, installed at 2 it is current.
    Maps->Catalogue = {CatalogueMap("sfbay", "Bay Area overview", 8 << 20, 4 << 20, "1"),
                       CatalogueMap("sfbay_south_bay", "South Bay detail")};
  }
  // With the base map installed a page opens on its main page, so the maps page has to be opened
  // by hand. That is also what fetches the catalogue.
  std::shared_ptr<FQVKStartPageModel> OpenMaps() {
    auto page = Open();
    page->OpenMapsPage();
    return page;
  }
};

TEST_F(QVKMapsPage, EachStateHasItsStatusButtonAndBar) {
  struct FCase {
    const char* Name;
    // Null when the case needs nothing beyond the common setup in the loop.
    std::function<void(FQVKFakeStartMaps&)> Set;
    const char* Status;
    const char* Button;
    bool bBar;
  };
  const std::vector<FCase> cases = {
      {"installed", [](FQVKFakeStartMaps& m) { m.Installed.emplace_back("sfbay_south_bay", "2"); },
       "Downloaded", "Remove", false},
      {"outdated", [](FQVKFakeStartMaps& m) { m.Installed.emplace_back("sfbay_south_bay", "1"); },
       "A newer version is available", "Update", false},
      {"update that stopped",
       [](FQVKFakeStartMaps& m) {
         // An old install and an error are both present here. The update wording wins over
         // "Stopped: ...", and the reason is added after a semicolon so that neither fact is lost.
         m.Installed.emplace_back("sfbay_south_bay", "1");
         m.Errors.emplace_back("sfbay_south_bay", "no connection to the download server");
       },
       "A newer version is available; the last update stopped: no connection to the download "
       "server",
       "Update", false},
      {"downloading",
       [](FQVKFakeStartMaps& m) {
         m.bBusy = true;
         // Spelled in another letter case than the row's id. The row shows 50% and Cancel only if
         // the two are compared without regard to case.
         m.DownloadingId = "SFBAY_south_bay";
         m.Fraction = 0.5f;
         m.DownloadStatus = "Checking header.json";
       },
       "50%  Checking header.json", "Cancel", true},
      {"failed",
       [](FQVKFakeStartMaps& m) { m.Errors.emplace_back("sfbay_south_bay", "Cancelled"); },
       "Stopped: Cancelled", "Try again", false},
      {"not installed", nullptr, "Not on this computer", "Download", false},
  };
  for (const FCase& c : cases) {
    *Maps = FQVKFakeStartMaps{};
    // The assignment resets the fake in place, so the page still shares it, but it also drops the
    // base fixture's install of sfbay. That is put back here so the page has its base map.
    Maps->Installed.emplace_back("sfbay", "1");
    Maps->Catalogue = {CatalogueMap("sfbay_south_bay", "South Bay detail")};
    if (c.Set) {
      c.Set(*Maps);
    }
    const auto page = OpenMaps();
    EXPECT_EQ(page->GetMapStatusText("sfbay_south_bay"), c.Status) << c.Name;
    EXPECT_EQ(page->GetMapButtonText("sfbay_south_bay").ToString(), c.Button) << c.Name;
    EXPECT_EQ(page->IsMapProgressVisible("sfbay_south_bay"), c.bBar) << c.Name;
    // The button can be pressed in each of these states, even while downloading, because it then
    // means Cancel.
    EXPECT_TRUE(page->IsMapButtonEnabled("sfbay_south_bay")) << c.Name;
  }
}

// The first press on an installed map only arms the row and changes its label; the second press
// removes the map.
TEST_F(QVKMapsPage, RemovalAsksFirstAndSparesTheMapInUse) {
  Maps->Installed.emplace_back("sfbay_south_bay", "2");
  const auto page = OpenMaps();
  page->PressMapButton("sfbay_south_bay");
  EXPECT_TRUE(Maps->Removed.empty());
  EXPECT_EQ(page->GetMapButtonText("sfbay_south_bay").ToString(), "Remove for good?");
  // Another letter case still confirms the first press, and the fake is given the id in its listed
  // spelling.
  page->PressMapButton("SFBAY_SOUTH_BAY");
  EXPECT_EQ(Maps->Removed, std::vector<std::string>{"sfbay_south_bay"});
  // The map is still in the catalogue, so its row stays and offers the download again.
  EXPECT_EQ(page->GetMapButtonText("sfbay_south_bay").ToString(), "Download");

  // The loaded site's map is never removed, however often it is pressed.
  page->PressMapButton("sfbay");
  // This press would confirm a removal if the one before had armed the row. Removed keeps its
  // single entry, and the label below never turns into the question.
  page->PressMapButton("sfbay");
  EXPECT_EQ(Maps->Removed, std::vector<std::string>{"sfbay_south_bay"});
  EXPECT_THAT(page->GetMapStatusText("sfbay"), HasSubstr("In use: this is the map loaded now"));
  EXPECT_EQ(page->GetMapButtonText("sfbay").ToString(), "Remove");
}

TEST_F(QVKMapsPage, ARemovalThatFailsSaysSo) {
  Maps->Installed.emplace_back("sfbay_south_bay", "2");
  // Makes the fake turn down the removal with this reason. The page adds it after the usual state
  // text, since the map is still installed.
  Maps->RemoveRefusal = "The map folder could not be moved aside: permission denied.";
  const auto page = OpenMaps();
  page->PressMapButton("sfbay_south_bay");
  page->PressMapButton("sfbay_south_bay");
  EXPECT_EQ(page->GetMapStatusText("sfbay_south_bay"),
            "Downloaded. Not removed: The map folder could not be moved aside: permission "
            "denied.");
  // Pressing again asks again.
  page->PressMapButton("sfbay_south_bay");
  // Arming the row again also drops the old refusal, so the status falls back to the plain state.
  EXPECT_EQ(page->GetMapStatusText("sfbay_south_bay"), "Downloaded");
  EXPECT_EQ(page->GetMapButtonText("sfbay_south_bay").ToString(), "Remove for good?");
}

TEST_F(QVKMapsPage, ADownloadLocksTheOtherRows) {
  const auto page = OpenMaps();
  page->PressMapButton("sfbay_south_bay");
  EXPECT_EQ(Maps->Started, std::vector<std::string>{"sfbay_south_bay"});
  EXPECT_TRUE(page->IsMapButtonEnabled("sfbay_south_bay"));
  EXPECT_FALSE(page->IsMapButtonEnabled("sfbay"));
  // The press goes straight to the model, past the disabled button.
  page->PressMapButton("sfbay");
  EXPECT_TRUE(Maps->Removed.empty());
  // While this map is downloading its button means Cancel, so a second press stops the download
  // and does not start another.
  page->PressMapButton("sfbay_south_bay");
  EXPECT_EQ(Maps->Cancels, 1);
  EXPECT_EQ(page->GetMapStatusText("sfbay_south_bay"), "Stopped: Cancelled");
  // The lock lasts only as long as the download does.
  EXPECT_TRUE(page->IsMapButtonEnabled("sfbay"));
}

// SizeWalks counts how often the fake is asked to measure the installed maps. The page keeps the
// finished line and measures again only after a change.
TEST_F(QVKMapsPage, TheStorageLineIsWorkedOutOnlyWhenSomethingChanged) {
  const auto page = OpenMaps();
  const std::string first = page->GetMapsStorageText().ToString();
  EXPECT_EQ(first, "Maps are kept in /home/user/.local/share/Quorvan/Maps. Installed maps take 3 "
                   "MB; 5.0 GB free on that drive.");
  // Stands for a page that asks for the text on every frame. The read above did the one
  // measurement, so the count stays at 1.
  for (int frame = 0; frame < 100; ++frame) {
    page->GetMapsStorageText();
  }
  EXPECT_EQ(Maps->SizeWalks, 1);

  struct FCase {
    const char* Name;
    std::function<void(FQVKStartPageModel&, FQVKFakeStartMaps&)> Change;
  };
  // The order matters, because all cases act on one page: the first starts a download, the second
  // finishes it, and only then can the third arm and confirm the removal of that map.
  const std::vector<FCase> changes = {
      {"a download starts",
       [](FQVKStartPageModel& p, FQVKFakeStartMaps&) { p.PressMapButton("sfbay_south_bay"); }},
      {"the download ends", [](FQVKStartPageModel&, FQVKFakeStartMaps& m) { m.Finish(true); }},
      {"a removal",
       [](FQVKStartPageModel& p, FQVKFakeStartMaps&) {
         p.PressMapButton("sfbay_south_bay");
         p.PressMapButton("sfbay_south_bay");
       }},
      {"a folder change",
       [](FQVKStartPageModel& p, FQVKFakeStartMaps&) {
         p.MapsFolderBoxText = "/data/maps";
         p.UseMapsFolder();
       }},
      {"a new catalogue", [](FQVKStartPageModel& p, FQVKFakeStartMaps&) { p.RefreshMapList(); }},
  };
  for (const FCase& c : changes) {
    const int32_t before = Maps->SizeWalks;
    c.Change(*page, *Maps);
    // The first read after the change measures again and the second must use the kept line, so the
    // count goes up by exactly one.
    page->GetMapsStorageText();
    page->GetMapsStorageText();
    EXPECT_EQ(Maps->SizeWalks, before + 1) << c.Name;
  }
  // With the free space unknown that half of the sentence is left out. The folder change that
  // follows is needed to have the line worked out anew; otherwise the kept text would come back.
  Maps->bFreeSpaceKnown = false;
  page->UseStandardMapsFolder();
  EXPECT_EQ(page->GetMapsStorageText().ToString(),
            "Maps are kept in /home/user/.local/share/Quorvan/Maps. Installed maps take 3 MB.");
}

TEST_F(QVKMapsPage, FolderButtonsReportTheOutcome) {
  const auto page = OpenMaps();
  EXPECT_EQ(page->MapsFolderBoxText, "/home/user/.local/share/Quorvan/Maps");
  page->MapsFolderBoxText = "/data/maps";
  page->UseMapsFolder();
  // Compares the key and not the wording, so the text can be edited without breaking the test.
  EXPECT_EQ(page->GetMapsFolderStatus().Key, "MapsFolderOk");
  EXPECT_EQ(page->MapsFolderBoxText, "/data/maps");

  // The reason carries no full stop of its own; the page puts "Not changed: " before it and the
  // stop after it.
  Maps->FolderRefusal = "give the full path, for example D:\\Quorvan\\Maps";
  page->MapsFolderBoxText = "maps";
  page->UseMapsFolder();
  EXPECT_EQ(page->GetMapsFolderStatus().ToString(),
            "Not changed: give the full path, for example D:\\Quorvan\\Maps.");
  // A refused entry stays in the box so that it can be corrected, while an accepted change shows
  // the folder now in use.
  EXPECT_EQ(page->MapsFolderBoxText, "maps");

  Maps->FolderRefusal.clear();
  page->UseStandardMapsFolder();
  EXPECT_EQ(page->GetMapsFolderStatus().Key, "MapsFolderDef");
  EXPECT_EQ(page->MapsFolderBoxText, "/home/user/.local/share/Quorvan/Maps");
}

TEST_F(QVKMapsPage, FoldersAreShownAsFullPaths) {
  struct FCase {
    std::string Folder;
    std::string Shown;
  };
  // In the first case "./" goes, "maps/.." cancels out and the last slash is cut, leaving
  // /data/maps2. Relative folders are resolved against the project folder, so "Saved/../Maps/"
  // ends up as its Maps folder.
  const std::vector<FCase> cases = {
      {"/data/./maps/../maps2/", "/data/maps2"},
      {"Maps", Project.Path("Maps")},
      {"Saved/../Maps/", Project.Path("Maps")},
  };
  for (const FCase& c : cases) {
    Maps->Folder = c.Folder;
    const auto page = OpenMaps();
    EXPECT_EQ(page->MapsFolderBoxText, c.Shown) << c.Folder;
    // Searching backwards from position 0 can only match at the very start, so this is a
    // starts-with check. The ". " behind the path also rules out a slash left at its end.
    EXPECT_EQ(page->GetMapsStorageText().ToString().rfind("Maps are kept in " + c.Shown + ". ", 0),
              0u)
        << c.Folder;
  }
}

TEST_F(QVKMapsPage, TheListFollowsTheCatalogueRead) {
  Maps->FetchError = "the download server answered 503";
  auto page = OpenMaps();
  EXPECT_EQ(page->GetMapsListStatus().ToString(),
            "Could not get the list of maps: the download server answered 503. Check the "
            "internet connection and press Check again.");
  // Rows come from the catalogue, so the installed sfbay gets none while no read has succeeded.
  EXPECT_TRUE(page->GetMapRows().empty());

  Maps->FetchError.clear();
  page->RefreshMapList();
  EXPECT_EQ(page->GetMapsListStatus().ToString(),
            "2 maps on the server (http://127.0.0.1:8123/maps.json).");
  ASSERT_EQ(page->GetMapRows().size(), 2u);

  // A later failure keeps the rows of the good read under the error.
  Maps->FetchError = "no connection to the download server";
  page->RefreshMapList();
  EXPECT_THAT(page->GetMapsListStatus().ToString(), HasSubstr("no connection"));
  EXPECT_EQ(page->GetMapRows().size(), 2u);

  // An answer that comes after the page is gone is dropped.
  Maps->bAnswerAtOnce = false;
  // The fake now holds the answer back until AnswerPending, which runs after the page is
  // destroyed. No expectation follows: the point is that the late callback does not touch the dead
  // page.
  page->RefreshMapList();
  page.reset();
  Maps->AnswerPending();
}

TEST_F(QVKMapsPage, RowsShowTitleAndSizes) {
  FQVKCatalogueMap packed = CatalogueMap("sfbay_coyote", "Coyote Creek");
  packed.Tag = "new";
  // Each file gives its size on disk, then its packed size. The download is 500,000 + 1,000,000
  // bytes, about 1.43 MB and shown as 1 MB; on disk it is 1,048,576 + 2,097,152 bytes, exactly 3
  // MB.
  packed.Files = {{"a.bin", 1'048'576, 500'000}, {"b.bin", 2'097'152, 1'000'000}};
  FQVKCatalogueMap plain = CatalogueMap("plain", "Plain");
  // A packed size of 0 means the file is not packed, so its full 2 MB counts as the download too.
  plain.Files = {{"a.bin", 2'097'152, 0}};
  Maps->Catalogue = {packed, plain};
  const auto page = OpenMaps();
  ASSERT_EQ(page->GetMapRows().size(), 2u);
  EXPECT_EQ(page->GetMapRows()[0].Title, "Coyote Creek   (new)");
  EXPECT_EQ(page->GetMapRows()[0].Details, "A map.  Download 1 MB, 3 MB on disk. Version 2.");
  EXPECT_EQ(page->GetMapRows()[1].Title, "Plain");
  EXPECT_EQ(page->GetMapRows()[1].Details, "A map.  Download 2 MB, 2 MB on disk. Version 2.");

  struct FCase {
    int64_t Bytes;
    const char* Text;
  };
  // Units are steps of 1024, and the unit is picked before rounding: 1,048,575 bytes is still
  // below 1 MB, so it rounds to 1024 KB, and one byte more gives 1 MB.
  for (const FCase& c : std::vector<FCase>{
           {0, "0 KB"}, {1'048'575, "1024 KB"}, {1'048'576, "1 MB"}, {1'073'741'824, "1.0 GB"}}) {
    EXPECT_EQ(FormatMapBytes(c.Bytes), c.Text) << c.Bytes;
  }
}

} // namespace
