/*
 * Checks the INI parser and writer, and the configuration lookup that combines a game file with a
 * user file. The parser tests work on text in memory and cover sections, quoting, error lines and
 * writing back. The configuration tests point the project and saved folders at a temporary place,
 * write real files there and read settings through Config. Config keeps what it has loaded, so the
 * order of folder change, file write and Reload matters in them.
 */
#include "Platform/Core/QVKConfig.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "QVKTestFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qvk::test::FTestFolder;

// The text mixes CRLF and LF line ends on purpose. Blanks around an unquoted value are dropped,
// while quotes keep them. Section and key names match in any case, and the same key in two
// sections holds two values.
TEST(IniParse, ReadsSectionsKeysAndComments) {
  qvk::FIniFile ini;
  std::string reason;
  ASSERT_TRUE(ini.Parse("; comment\r\n"
                        "[QVK]\r\n"
                        "  MapServerUrl = http://127.0.0.1:8080/maps \r\n"
                        "# another\n"
                        "\n"
                        "MapsFolder=\" /tmp/with blanks \"\n"
                        "Empty=\n"
                        "[Other]\n"
                        "MapServerUrl=other\n",
                        &reason))
      << reason;
  EXPECT_EQ(ini.Get("QVK", "MapServerUrl"), "http://127.0.0.1:8080/maps");
  EXPECT_EQ(ini.Get("qvk", "mapserverurl"), "http://127.0.0.1:8080/maps");
  EXPECT_EQ(ini.Get("QVK", "MapsFolder"), " /tmp/with blanks ");
  EXPECT_EQ(ini.Get("QVK", "Empty"), "");
  EXPECT_EQ(ini.Get("Other", "MapServerUrl"), "other");
  // A missing key gives nullopt, whereas the key with nothing after '=' gives an empty string.
  EXPECT_EQ(ini.Get("QVK", "Missing"), std::nullopt);
}

// LineText is the piece of the reason that must name the bad line.
struct FBadIniCase {
  const char* Name;
  const char* Text;
  const char* LineText;
};

class IniBadLine : public ::testing::TestWithParam<FBadIniCase> {};

TEST_P(IniBadLine, FailsWithTheLineNumberAndKeepsTheOldContent) {
  qvk::FIniFile ini;
  // Put in before the parse, so that finding it afterwards shows that a failed Parse does not
  // clear or half replace the content.
  ini.Set("QVK", "Kept", "yes");
  std::string reason;
  EXPECT_FALSE(ini.Parse(GetParam().Text, &reason));
  EXPECT_NE(reason.find(GetParam().LineText), std::string::npos) << reason;
  EXPECT_EQ(ini.Get("QVK", "Kept"), "yes");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, IniBadLine,
    ::testing::Values(FBadIniCase{"NoEquals", "[QVK]\nA=1\njunk line\n", "Line 3"},
                      FBadIniCase{"EmptyKey", "[QVK]\n=1\n", "Line 2"},
                      FBadIniCase{"UnclosedSection", "[QVK\nA=1\n", "Line 1"},
                      FBadIniCase{"EmptySection", "; c\n[ ]\n", "Line 2"},
                      FBadIniCase{"SettingBeforeSection", "\nA=1\n", "Line 2"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Service addresses are settings: a value is everything after the first '=', colons, slashes,
// '=', ';' and '#' included.
TEST(IniParse, KeepsWebAddressesWhole) {
  struct FCase {
    const char* Line;
    const char* Value;
  };
  const std::vector<FCase> cases = {
      {"Url=http://127.0.0.1:8080/path", "http://127.0.0.1:8080/path"},
      {"Url = https://host.example:443/a/b/ ", "https://host.example:443/a/b/"},
      {"Url=http://h:1/q?a=b&c=d;e#f", "http://h:1/q?a=b&c=d;e#f"},
      {"Url=\"http://[::1]:8080/x\"", "http://[::1]:8080/x"},
      {"Url=http://user:pw@h:8/", "http://user:pw@h:8/"},
  };
  for (const FCase& c : cases) {
    qvk::FIniFile ini;
    std::string reason;
    ASSERT_TRUE(ini.Parse(std::string("[QVK]\n") + c.Line + "\n", &reason)) << reason;
    EXPECT_EQ(ini.Get("QVK", "Url"), c.Value) << c.Line;
    // And it writes back unchanged.
    qvk::FIniFile back;
    // Writing and parsing again catches a value that reads correctly but is cut or changed by
    // ToText.
    ASSERT_TRUE(back.Parse(ini.ToText(), &reason)) << reason;
    EXPECT_EQ(back.Get("QVK", "Url"), c.Value) << c.Line;
  }
}

// Padded would lose its blanks on reading if it were written bare, and Quoted would lose its own
// quotes, so ToText has to protect both. Removing "gone" also shows that Remove ignores case.
TEST(IniText, RoundTripsValuesThatNeedQuotes) {
  qvk::FIniFile ini;
  ini.Set("QVK", "Padded", "  two blanks  ");
  ini.Set("QVK", "Quoted", "\"already quoted\"");
  ini.Set("QVK", "Plain", "a=b;c");
  ini.Set("QVK", "Gone", "x");
  ini.Remove("QVK", "gone");
  qvk::FIniFile back;
  ASSERT_TRUE(back.Parse(ini.ToText()));
  EXPECT_EQ(back.Get("QVK", "Padded"), "  two blanks  ");
  EXPECT_EQ(back.Get("QVK", "Quoted"), "\"already quoted\"");
  EXPECT_EQ(back.Get("QVK", "Plain"), "a=b;c");
  EXPECT_EQ(back.Get("QVK", "Gone"), std::nullopt);
}

// The two configuration files in a temporary project and saved folder.
class ConfigFiles : public ::testing::Test {
protected:
  // The folders are set before Reload, so that settings loaded from the real folders are dropped
  // in favour of the temporary ones.
  void SetUp() override {
    qvk::Paths::SetProjectDir(Folder.Path("project"));
    qvk::Paths::SetSavedDir(Folder.Path("saved"));
    qvk::Config::Reload();
  }
  // Reload comes last here too, or the next reader could still get settings from the temporary
  // folder.
  void TearDown() override {
    qvk::Paths::SetProjectDir("");
    qvk::Paths::SetSavedDir("");
    qvk::Config::Reload();
  }
  // A failed ASSERT in a helper returns from the helper only; the test is marked as failed but
  // carries on.
  void WriteGame(const std::string& text) {
    ASSERT_TRUE(
        qvk::WriteTextFile(qvk::JoinPath(qvk::Paths::ConfigDir(), "DefaultGame.ini"), text));
  }
  void WriteUser(const std::string& text) {
    ASSERT_TRUE(qvk::WriteTextFile(qvk::Paths::UserSettingsPath(), text));
  }

  // As a member it exists before SetUp and is destroyed after TearDown, so the paths stay usable
  // for the whole test.
  FTestFolder Folder;
};

// The two files disagree on USUnits and the fallback is false, so true can only come from the user
// file. MapServerUrl is in the game file alone and must still be found.
TEST_F(ConfigFiles, UserSettingWinsOverGameConfiguration) {
  WriteGame("[QVK]\nMapServerUrl=http://game\nUSUnits=False\n");
  WriteUser("[QVK]\nUSUnits=True\n");
  EXPECT_EQ(qvk::Config::GetString("MapServerUrl"), "http://game");
  EXPECT_TRUE(qvk::Config::GetBool("USUnits", false));
  EXPECT_EQ(qvk::Config::GetString("Missing"), std::nullopt);
}

TEST_F(ConfigFiles, SetStringWritesTheUserFileAndKeepsItsOtherSettings) {
  WriteUser("[QVK]\nCollapsedGaugeSections=Tides\n[Other]\nKeep=1\n");
  std::string reason;
  ASSERT_TRUE(qvk::Config::SetBool("USUnits", true, &reason)) << reason;
  // Forces a fresh read, so the checks below see what reached the disk and not a value held in
  // memory.
  qvk::Config::Reload();
  EXPECT_TRUE(qvk::Config::GetBool("USUnits", false));
  EXPECT_EQ(qvk::Config::GetString("CollapsedGaugeSections"), "Tides");
  // Reads the file directly, since the [Other] section must survive the rewrite as well.
  qvk::FIniFile user;
  ASSERT_TRUE(user.Load(qvk::Paths::UserSettingsPath()));
  EXPECT_EQ(user.Get("Other", "Keep"), "1");
}

// The loaded settings must follow the path of the user file: once the saved folder moves, the
// value from the first file may not be served again.
TEST_F(ConfigFiles, FolderChangeIsSeenWithoutReload) {
  WriteUser("[QVK]\nMapsFolder=first\n");
  EXPECT_EQ(qvk::Config::GetString("MapsFolder"), "first");
  qvk::Paths::SetSavedDir(Folder.Path("saved2"));
  WriteUser("[QVK]\nMapsFolder=second\n");
  EXPECT_EQ(qvk::Config::GetString("MapsFolder"), "second");
}

// The whole user file is ignored, including the good USUnits=False above the bad line, so the game
// file's True is returned. Writing is refused with a reason that names the line and the file,
// because saving over it would lose the text the user has to repair.
TEST_F(ConfigFiles, BrokenUserFileIsIgnoredForReadsAndNotOverwritten) {
  WriteGame("[QVK]\nUSUnits=True\n");
  const std::string broken = "[QVK]\nUSUnits=False\nthis is not a setting\n";
  WriteUser(broken);
  EXPECT_TRUE(qvk::Config::GetBool("USUnits", false));
  std::string reason;
  EXPECT_FALSE(qvk::Config::SetString("MapsFolder", "/x", &reason));
  EXPECT_NE(reason.find("Line 3"), std::string::npos) << reason;
  EXPECT_NE(reason.find(qvk::Paths::UserSettingsPath()), std::string::npos) << reason;
  std::string onDisk;
  ASSERT_TRUE(qvk::ReadTextFile(qvk::Paths::UserSettingsPath(), onDisk));
  EXPECT_EQ(onDisk, broken);
}

struct FBoolCase {
  const char* Text;
  bool bFallback;
  bool bExpected;
};

// ConfigFiles already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ConfigBool : public ConfigFiles, public ::testing::WithParamInterface<FBoolCase> {};

TEST_P(ConfigBool, ReadsCommonSpellingsElseFallback) {
  WriteUser(std::string("[QVK]\nFlag=") + GetParam().Text + "\n");
  EXPECT_EQ(qvk::Config::GetBool("Flag", GetParam().bFallback), GetParam().bExpected);
}

// Recognised spellings are paired with the opposite fallback, so the answer cannot come from the
// fallback. "maybe" runs with both fallbacks and must return each one.
INSTANTIATE_TEST_SUITE_P(
    Spellings, ConfigBool,
    ::testing::Values(FBoolCase{"True", false, true}, FBoolCase{"true", false, true},
                      FBoolCase{"1", false, true}, FBoolCase{"False", true, false},
                      FBoolCase{"0", true, false}, FBoolCase{"maybe", true, true},
                      FBoolCase{"maybe", false, false}, FBoolCase{"", true, true}));

} // namespace
