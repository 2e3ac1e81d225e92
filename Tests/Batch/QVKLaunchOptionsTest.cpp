/*
 * Checks how launch options are read from the process-wide command line and how a thread count is
 * then chosen from a switch or a settings file. The first test sets the arguments, reads them into
 * an options struct and compares it field by field. The second fills the struct directly and
 * applies it against a settings file in a temporary folder. Command line, saved folder,
 * configuration and chosen thread count are global, so the tests put them back for those that
 * follow.
 */
#include "Programs/qvksim/Batch/QVKLaunchOptions.h"

#include "Platform/Compute/QVKComputeDevice.h"
#include "Platform/Core/QVKCommandLine.h"
#include "Platform/Core/QVKConfig.h"
#include "Platform/Core/QVKPaths.h"

#include "Fixtures/QVKFixtureSites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct FLaunchCase {
  const char* Name;
  // Googletest finds this by argument-dependent lookup and prints the case's name instead of the
  // struct's raw bytes.
  std::vector<std::string> Args;
  FQVKLaunchOptions Expected;
  friend void PrintTo(const FLaunchCase& c, std::ostream* os) { *os << c.Name; }
};

class LaunchOptions : public ::testing::TestWithParam<FLaunchCase> {
protected:
  void TearDown() override { qvk::CommandLine::SetFromArgs({}); }
};

TEST_P(LaunchOptions, ComeFromTheCommandLine) {
  qvk::CommandLine::SetFromArgs(GetParam().Args);
  const FQVKLaunchOptions options = ReadLaunchOptions();
  const FQVKLaunchOptions& expected = GetParam().Expected;
  EXPECT_EQ(options.Site, expected.Site);
  EXPECT_EQ(options.Job, expected.Job);
  EXPECT_EQ(options.ProjectDir, expected.ProjectDir);
  EXPECT_EQ(options.SavedDir, expected.SavedDir);
  EXPECT_EQ(options.MapsDir, expected.MapsDir);
  EXPECT_EQ(options.Threads, expected.Threads);
  EXPECT_EQ(options.bHelp, expected.bHelp);
}

// The rows mix letter case and leave out the leading dash, so "qvkjob=" must fill Job just as
// "QVKJob=" does. The last row gives names without "=", which must leave every compared field at
// its default. Names become test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Switches, LaunchOptions,
    ::testing::Values(
        FLaunchCase{"NothingOpensTheWindow", {}, {}},
        FLaunchCase{"SiteAndJob",
                    {"QVKSite=Data/DefaultBay", "qvkjob=/tmp/jobs/a.json"},
                    {.Site = "Data/DefaultBay", .Job = "/tmp/jobs/a.json"}},
        FLaunchCase{"Folders",
                    {"-QVKProjectDir=/tmp/p", "-QVKSavedDir=/tmp/s", "-QVKMapsDir=/tmp/m"},
                    {.ProjectDir = "/tmp/p", .SavedDir = "/tmp/s", .MapsDir = "/tmp/m"}},
        FLaunchCase{"Threads", {"-qvkthreads=3"}, {.Threads = "3"}},
        FLaunchCase{"HelpBesideAJob", {"QVKJob=a.json", "-help"}, {.Job = "a.json", .bHelp = true}},
        FLaunchCase{"ShortHelp", {"-h"}, {.bHelp = true}},
        FLaunchCase{"AFlagIsNoSwitch", {"-QVKJob", "QVKSite"}, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The switch wins over the setting; a count that is none leaves the default with a reason that
// names where it came from.
TEST(LaunchThreads, TheSwitchOverTheSettingAndNoCountLeavesTheDefault) {
  struct FCase {
    const char* Name;
    std::string Switch;
    std::string Setting; // empty: no settings file
    bool bOk;
    int32_t Chosen;
    std::string ReasonNames;
  };
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
  const int32_t cores = std::max(1, static_cast<int32_t>(std::thread::hardware_concurrency()));
  const FCase cases[] = {
      {"Neither", "", "", true, 0, ""},
      {"Switch", "1", "", true, 1, ""},
      {"Setting", "", "1", true, 1, ""},
      {"SwitchOverSetting", "1", "3", true, 1, ""},
      {"AboveTheCoresIsTheCores", "100000", "", true, cores, ""},
      {"BadSwitch", "many", "1", false, 0, "-QVKThreads="},
      {"BadSetting", "", "0", false, 0, "ComputeThreads"},
  };
  qvk::test::FScopedFolder saved("threads");
  qvk::Paths::SetSavedDir(saved.Path);
  for (const FCase& c : cases) {
    std::filesystem::create_directories(saved / "Config");
    // Without this a row with no setting would read the file of the row before:
    // "AboveTheCoresIsTheCores" follows one that wrote 3.
    std::filesystem::remove(qvk::Paths::UserSettingsPath());
    if (!c.Setting.empty()) {
      // The temporary stream closes at the end of this statement, so the text is on disk before
      // the reload.
      std::ofstream(qvk::Paths::UserSettingsPath())
          << "[QVK]\nComputeThreads=" << c.Setting << "\n";
    }
    qvk::Config::Reload();
    FQVKLaunchOptions options;
    options.Threads = c.Switch;
    std::string reason;
    // Starts each row from a count no row asks for, so a 1 found below was not left by the
    // previous row.
    qvk::SetChosenComputeThreads(5);
    EXPECT_EQ(ApplyLaunchThreads(options, &reason), c.bOk) << c.Name;
    // A Chosen of 0 names no count to compare; such rows check only the result and the reason.
    if (c.Chosen > 0) {
      EXPECT_EQ(qvk::DefaultComputeThreads(), c.Chosen) << c.Name;
    }
    // An empty ReasonNames is found in any string, so rows expecting success put no condition on
    // the reason.
    EXPECT_EQ(reason.find(c.ReasonNames) != std::string::npos, true) << c.Name << ": " << reason;
  }
  qvk::SetChosenComputeThreads(0);
  // The folder goes back before the reload, so the configuration is not read from the temporary
  // one again.
  qvk::Paths::SetSavedDir("");
  qvk::Config::Reload();
}

} // namespace
