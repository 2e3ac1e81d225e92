/*
 * Checks how the base address of a web service is chosen and which links from its answers may be
 * followed. The cases show the order: a usable command line switch first, then the service's
 * setting in the ini file, then the built-in https default, with a value of another scheme passed
 * over at either step. Paths, settings, arguments and the override are shared by the whole
 * process, so the fixture sets them up on a test folder and clears them after each test.
 */
#include "Web/QVKServiceAddresses.h"

#include "Platform/Core/QVKCommandLine.h"
#include "Platform/Core/QVKConfig.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"

#include "Core/QVKTestFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ServiceAddresses : public ::testing::Test {
protected:
  // The folders are set before Reload, so the settings are read from the test folder and not from
  // what was loaded earlier.
  void SetUp() override {
    qvk::Paths::SetProjectDir(Folder.Path("project"));
    qvk::Paths::SetSavedDir(Folder.Path("saved"));
    qvk::Config::Reload();
    SetServiceBaseOverride("");
  }
  void TearDown() override {
    SetServiceBaseOverride("");
    qvk::CommandLine::SetFromArgs({});
    qvk::Paths::SetProjectDir("");
    qvk::Paths::SetSavedDir("");
    qvk::Config::Reload();
  }
  // A failed ASSERT_TRUE leaves only this helper, not the calling test. Without the Reload the
  // text just written would not be seen.
  void WriteGame(const std::string& text) {
    ASSERT_TRUE(
        qvk::WriteTextFile(qvk::JoinPath(qvk::Paths::ConfigDir(), "DefaultGame.ini"), text));
    qvk::Config::Reload();
  }

  qvk::test::FTestFolder Folder;
};

TEST_F(ServiceAddresses, SettingsSwitchAndDefaults) {
  struct FCase {
    const char* Name;
    const char* Ini;
    const char* Switch; // command line "-QVKServiceBase=", null for none
    EQVKService Service;
    const char* Expected;
  };
  const std::vector<FCase> cases = {
      {"Default", "", nullptr, EQVKService::Cdec, "https://cdec.water.ca.gov"},
      {"Setting", "[QVK]\nCdecUrl=http://127.0.0.1:8123/cdec/\n", nullptr, EQVKService::Cdec,
       "http://127.0.0.1:8123/cdec"},
      {"OtherServiceKeepsItsDefault", "[QVK]\nCdecUrl=http://127.0.0.1:8123\n", nullptr,
       EQVKService::Tides, "https://api.tidesandcurrents.noaa.gov"},
      {"SettingThatIsNoWebAddress", "[QVK]\nCdecUrl=file:///etc\n", nullptr, EQVKService::Cdec,
       "https://cdec.water.ca.gov"},
      {"SwitchWinsOverSetting", "[QVK]\nCdecUrl=http://127.0.0.1:8123\n",
       "-QVKServiceBase=http://127.0.0.1:9000/", EQVKService::Cdec, "http://127.0.0.1:9000"},
      {"SwitchCoversEveryService", "", "QVKServiceBase=http://127.0.0.1:9000", EQVKService::Gdelt,
       "http://127.0.0.1:9000"},
      {"BadSwitchIsIgnored", "", "-QVKServiceBase=ftp://127.0.0.1", EQVKService::Weather,
       "https://api.weather.gov"},
  };
  // Both the ini file and the arguments are replaced in each case, so a setting or switch from the
  // case before can't decide the next one.
  for (const FCase& c : cases) {
    WriteGame(c.Ini);
    std::vector<std::string> args = {"qvksim"};
    if (c.Switch != nullptr) {
      args.push_back(c.Switch);
    }
    qvk::CommandLine::SetFromArgs(args);
    EXPECT_EQ(QVKServiceBase(c.Service), c.Expected) << c.Name;
  }
}

TEST_F(ServiceAddresses, EveryServiceHasAKeyAndAnHttpsDefault) {
  for (const FQVKServiceInfo& info : QVKServiceTable()) {
    EXPECT_EQ(QVKServiceBase(info.Service), info.DefaultBase) << info.Key;
    // rfind from position 0 can match only at the very start, so this is a "starts with" check.
    EXPECT_EQ(std::string(info.DefaultBase).rfind("https://", 0), 0u) << info.Key;
  }
}

TEST_F(ServiceAddresses, LinksFromAnswersMustStayOnTheServicesOrigin) {
  SetServiceBaseOverride("http://127.0.0.1:9000");
  struct FCase {
    const char* Url;
    bool bFollowed;
  };
  const std::vector<FCase> cases = {
      {"http://127.0.0.1:9000/gridpoints/MTR/90,100", true},
      {"HTTP://127.0.0.1:9000/x", true},
      {"http://127.0.0.1:9001/x", false},         // another port
      {"https://127.0.0.1:9000/x", false},        // another scheme
      {"http://127.0.0.1.evil.example/x", false}, // a host that only starts the same
      {"http://user@evil.example/x?127.0.0.1:9000", false},
      {"http://evil.example/?u=http://127.0.0.1:9000/", false},
      {"file:///127.0.0.1:9000/x", false},
      {"", false},
  };
  for (const FCase& c : cases) {
    EXPECT_EQ(IsServiceLink(EQVKService::Weather, c.Url), c.bFollowed) << c.Url;
  }
  // Without the override the origin is the https default again. Port 443 is what https uses when
  // none is named, so writing it out keeps the same origin, while http is another scheme and is
  // refused.
  SetServiceBaseOverride("");
  EXPECT_TRUE(IsServiceLink(EQVKService::Weather, "https://api.weather.gov/gridpoints/MTR/1,2"));
  EXPECT_TRUE(IsServiceLink(EQVKService::Weather, "https://api.weather.gov:443/x"));
  EXPECT_FALSE(IsServiceLink(EQVKService::Weather, "http://api.weather.gov/x"));
}

} // namespace
