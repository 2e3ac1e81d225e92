/*
 * Checks where maps are looked for and how a site path becomes a folder. An ordered list of root
 * folders is searched for a map with a valid id and a header.json, and the first match wins.
 * Relative paths go through that search and fall back to the project, while full paths bypass it.
 */
#include "Site/QVKMapsFolder.h"

#include "QVKTempProject.h"

#include "Platform/Core/QVKConfig.h"

#include <gtest/gtest.h>

// Dots are refused altogether, which rules out both ".." and unfinished ".partial" folders. An
// underscore is allowed anywhere but in front.
TEST(QVKMapIds, LettersDigitsUnderscoreAndDash) {
  const struct {
    const char* Id;
    bool bValid;
  } cases[] = {{"sfbay", true},   {"sfbay_coyote-2017", true}, {"A1", true},        {"", false},
               {"sf bay", false}, {"sfbay.partial", false},    {"..", false},       {"a/b", false},
               {"a\\b", false},   {"caf\xc3\xa9", false},      {"_removed", false}, {"_x", false},
               {"x_", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidMapId(c.Id), c.bValid) << c.Id;
  }
}

class QVKMapsFolder : public ::testing::Test {
protected:
  FQVKTempProject Project;
};

TEST_F(QVKMapsFolder, SearchRootsInOrderEachOnce) {
  EXPECT_EQ(GetMapsFolder(), Project.Path("Maps"));
  EXPECT_EQ(GetDefaultMapsFolder(), Project.Path("AppData/Quorvan/Maps"));
  EXPECT_EQ(GetMapSearchRoots(),
            (std::vector<std::string>{Project.Path("Maps"), Project.Path("AppData/Quorvan/Maps"),
                                      Project.Path("Data")}));

  // Without the override the setting decides, and the standard folder is not listed twice.
  qvk::Paths::SetMapsDirOverride("");
  // A setting of blanks counts as unset, so the standard folder takes over.
  ASSERT_TRUE(qvk::Config::SetString("MapsFolder", "  "));
  EXPECT_EQ(GetMapsFolder(), GetDefaultMapsFolder());
  EXPECT_EQ(GetMapSearchRoots(),
            (std::vector<std::string>{Project.Path("AppData/Quorvan/Maps"), Project.Path("Data")}));
  // Blanks around a configured folder are trimmed before use.
  const std::string padded = std::string(" ").append(Project.Path("Elsewhere")).append(" ");
  ASSERT_TRUE(qvk::Config::SetString("MapsFolder", padded));
  EXPECT_EQ(GetMapsFolder(), Project.Path("Elsewhere"));
}

TEST_F(QVKMapsFolder, SitePathsResolveToInstalledMapsFirst) {
  // The same id exists under two roots; Maps comes before the AppData folder in the search order,
  // so its copy is the one expected below.
  Project.Write("AppData/Quorvan/Maps/sfbay/header.json", "{}");
  Project.Write("Maps/sfbay/header.json", "{}");
  Project.Write("Data/local_only/header.json", "{}");
  // This folder and the next two are not installed maps: one has no header.json, the others have
  // names that are not valid ids. Their site paths therefore stay under Data.
  Project.Write("Maps/no_header/readme.txt", "");
  Project.Write("Maps/half.partial/header.json", "{}");
  Project.Write("Maps/has space/header.json", "{}");

  Project.Write("Edits/sfbay/header.json", "{}");
  const struct {
    std::string Path;
    std::string Folder;
  } cases[] = {
      {"sfbay", Project.Path("Maps/sfbay")},
      {"Data/sfbay", Project.Path("Maps/sfbay")},
      {"Data/sfbay/", Project.Path("Maps/sfbay")},
      {"Data\\sfbay\\", Project.Path("Maps/sfbay")},
      {"Data/local_only", Project.Path("Data/local_only")},
      {"Data/no_header", Project.Path("Data/no_header")},
      {"Data/half.partial", Project.Path("Data/half.partial")},
      {"Data/has space", Project.Path("Data/has space")},
      {"Data/sfbay_coyote", Project.Path("Data/sfbay_coyote")},
      // A full path is taken as given, even when its last part names an installed map.
      {Project.Path("Edits/sfbay"), Project.Path("Edits/sfbay")},
      {Project.Path("Edits/sfbay") + "/", Project.Path("Edits/sfbay")},
      {Project.Path("Edits") + "\\sfbay", Project.Path("Edits/sfbay")},
      {Project.Path("Edits/../Edits/sfbay"), Project.Path("Edits/sfbay")},
      {Project.Path("Missing/sfbay"), Project.Path("Missing/sfbay")},
      {Project.Path("Maps/sfbay"), Project.Path("Maps/sfbay")},
  };
  for (const auto& c : cases) {
    // For "Data\\sfbay\\" the slashes are unified, the last one is dropped, and sfbay is found
    // under Maps. A path that matches nothing still resolves, whether or not the folder exists.
    EXPECT_EQ(ResolveSitePath(c.Path), c.Folder) << c.Path;
  }
  EXPECT_EQ(FindInstalledMap("sfbay"), Project.Path("Maps/sfbay"));
  // Joined to the Maps root this would reach a real map, but text with slashes and dots is no
  // valid id, so nothing is found.
  EXPECT_EQ(FindInstalledMap("../Maps/sfbay"), "");
  EXPECT_EQ(FindInstalledMap("no_header"), "");
}
