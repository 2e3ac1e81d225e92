#include "Programs/qvksim/Batch/QVKLaunchOptions.h"

#include "Platform/Core/QVKCommandLine.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct FLaunchCase {
  const char* Name;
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
  EXPECT_EQ(options.bHelp, expected.bHelp);
}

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
        FLaunchCase{"HelpBesideAJob", {"QVKJob=a.json", "-help"}, {.Job = "a.json", .bHelp = true}},
        FLaunchCase{"ShortHelp", {"-h"}, {.bHelp = true}},
        FLaunchCase{"AFlagIsNoSwitch", {"-QVKJob", "QVKSite"}, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
