/*
 * Checks how command line arguments are looked up and how the project, saved and maps folders are
 * chosen from several sources. The command line, the environment and the folder overrides belong
 * to the whole process, so tests put them back when they finish. The folder tests change one
 * source at a time and read the path again after each change, which also shows that an earlier
 * answer is not kept.
 */
#include "Platform/Core/QVKCommandLine.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// Mixes plain, single-dashed and double-dashed names, a quoted value, a bare flag, a repeated name
// and an empty value, so that one list serves all the lookup cases.
const std::vector<std::string> SampleArgs = {"QVKSite=Data/DefaultBay",
                                             "-qvkjob=/tmp/jobs/a=b.json",
                                             "--QVKSavedDir=\"/tmp/my saved\"",
                                             "-help",
                                             "QVKSite=second",
                                             "Empty="};

// A Value of nullopt means the lookup must fail, which is different from finding an empty value.
struct FValueCase {
  const char* Name;
  const char* Query;
  std::optional<std::string> Value;
};

class CommandLineValue : public ::testing::TestWithParam<FValueCase> {
protected:
  // Without this, later tests in the same process would still see SampleArgs.
  void TearDown() override { qvk::CommandLine::SetFromArgs({}); }
};

TEST_P(CommandLineValue, FindsSwitchesWithoutRegardToCase) {
  qvk::CommandLine::SetFromArgs(SampleArgs);
  // A failed lookup must leave the output as it was, so the text set here is expected back.
  std::string value = "unset";
  const bool bFound = qvk::CommandLine::Value(GetParam().Query, value);
  ASSERT_EQ(bFound, GetParam().Value.has_value());
  EXPECT_EQ(value, GetParam().Value.value_or("unset"));
}

// The job path contains a second '=', so the split has to be at the first one. "QVKSit" must not
// match "QVKSite", and "help" is present but has no '=' and so no value.
INSTANTIATE_TEST_SUITE_P(
    Switches, CommandLineValue,
    ::testing::Values(FValueCase{"FirstOccurrenceWins", "QVKSite", "Data/DefaultBay"},
                      FValueCase{"OtherCaseAndEqualsInValue", "QVKJob", "/tmp/jobs/a=b.json"},
                      FValueCase{"DashedNameAndQuotes", "-QVKSavedDir", "/tmp/my saved"},
                      FValueCase{"EmptyValue", "empty", ""},
                      FValueCase{"FlagHasNoValue", "help", std::nullopt},
                      FValueCase{"Missing", "QVKMapsDir", std::nullopt},
                      FValueCase{"PrefixIsNotAMatch", "QVKSit", std::nullopt}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(CommandLineFlags, MatchDashedOrPlainNames) {
  // The first entry is the program name, which Args() leaves out.
  const char* argv[] = {"qvksim", "--HELP", "QVKJob=x"};
  qvk::CommandLine::Set(3, argv);
  EXPECT_EQ(qvk::CommandLine::Args(), (std::vector<std::string>{"--HELP", "QVKJob=x"}));
  EXPECT_TRUE(qvk::CommandLine::HasFlag("help"));
  EXPECT_TRUE(qvk::CommandLine::HasFlag("-help"));
  EXPECT_FALSE(qvk::CommandLine::HasFlag("h"));
  // An argument that carries a value does not count as a flag.
  EXPECT_FALSE(qvk::CommandLine::HasFlag("QVKJob"));
  qvk::CommandLine::SetFromArgs({});
}

// Folder overrides: an explicit call wins over the command line, which wins over the environment.
class PathOverrides : public ::testing::Test {
protected:
  // Resets all three sources, since whatever is left in one would decide the folders of the next
  // test.
  void TearDown() override {
    qvk::CommandLine::SetFromArgs({});
    unsetenv("QVK_SAVED_DIR");
    unsetenv("QVK_MAPS_DIR");
    unsetenv("QVK_PROJECT_DIR");
    qvk::Paths::SetSavedDir("");
    qvk::Paths::SetMapsDirOverride("");
    qvk::Paths::SetProjectDir("");
  }
};

TEST_F(PathOverrides, ExplicitThenCommandLineThenEnvironment) {
  setenv("QVK_SAVED_DIR", "/tmp/qvk_env_saved", 1);
  setenv("QVK_MAPS_DIR", "/tmp/qvk_env_maps", 1);
  EXPECT_EQ(qvk::Paths::SavedDir(), "/tmp/qvk_env_saved");
  EXPECT_EQ(qvk::Paths::MapsDirOverride(), "/tmp/qvk_env_maps");
  // The environment variables stay set, so the new answers prove precedence and not just the
  // absence of another source.
  qvk::CommandLine::SetFromArgs(
      {"-QVKSavedDir=/tmp/qvk_cmd_saved", "-qvkmapsdir=/tmp/qvk_cmd_maps"});
  EXPECT_EQ(qvk::Paths::SavedDir(), "/tmp/qvk_cmd_saved");
  EXPECT_EQ(qvk::Paths::MapsDirOverride(), "/tmp/qvk_cmd_maps");
  qvk::Paths::SetSavedDir("/tmp/qvk_set_saved");
  EXPECT_EQ(qvk::Paths::SavedDir(), "/tmp/qvk_set_saved");
  EXPECT_EQ(qvk::Paths::UserSettingsPath(), "/tmp/qvk_set_saved/Config/GameUserSettings.ini");
  // With the explicit folder reset, the command line value must show again; the override hides it
  // without replacing it.
  qvk::Paths::SetSavedDir("");
  EXPECT_EQ(qvk::Paths::SavedDir(), "/tmp/qvk_cmd_saved");
}

TEST_F(PathOverrides, ProjectFoldersFollowTheProjectOverride) {
  // The trailing slash must be gone from ProjectDir, or the folders joined below would contain a
  // double one.
  setenv("QVK_PROJECT_DIR", "/tmp/qvk_env_project/", 1);
  EXPECT_EQ(qvk::Paths::ProjectDir(), "/tmp/qvk_env_project");
  EXPECT_EQ(qvk::Paths::SavedDir(), "/tmp/qvk_env_project/Saved");
  EXPECT_EQ(qvk::Paths::DataDir(), "/tmp/qvk_env_project/Data");
  EXPECT_EQ(qvk::Paths::ShaderDir(), "/tmp/qvk_env_project/Plugins/QVKSim/Shaders");
  EXPECT_EQ(qvk::Paths::ResourcesDir(), "/tmp/qvk_env_project/Plugins/QVKSim/Resources");
  EXPECT_EQ(qvk::Paths::ConfigDir(), "/tmp/qvk_env_project/Config");
  EXPECT_TRUE(qvk::Paths::MapsDirOverride().empty());
}

TEST_F(PathOverrides, DefaultProjectIsFoundAboveTheProgram) {
  // The test program lives in the build tree, below the source tree that holds Data and Plugins.
  const char* source = std::getenv("QVK_SOURCE_DIR");
  // Skips when QVK_SOURCE_DIR is unset or the program runs from elsewhere, because the upward
  // search then has no known answer.
  if (!source || !qvk::IsInsideFolder(qvk::Paths::ProgramDir(), source)) {
    GTEST_SKIP() << "the test program is not inside the source tree";
  }
  // Both sides are made canonical so that two spellings of one folder compare equal.
  EXPECT_EQ(qvk::CanonicalPath(qvk::Paths::ProjectDir()), qvk::CanonicalPath(source));
}

} // namespace
