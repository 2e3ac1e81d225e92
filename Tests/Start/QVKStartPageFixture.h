#pragma once
// A start page over fakes in a throw-away project folder; the base map is installed unless a test
// says otherwise, so the page opens on its main page.

#include "QVKFakeStartServices.h"
#include "Site/QVKTempProject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class QVKStartPageTestBase : public ::testing::Test {
protected:
  FQVKTempProject Project;
  std::shared_ptr<FQVKFakeStartRuns> Runs = std::make_shared<FQVKFakeStartRuns>();
  std::shared_ptr<FQVKFakeStartMaps> Maps = std::make_shared<FQVKFakeStartMaps>();
  std::shared_ptr<FQVKFakeStartTokens> Tokens = std::make_shared<FQVKFakeStartTokens>();
  qvk::FDateTime Now = qvk::FDateTime(2026, 12, 27, 12, 0, 0);
  // What the page handed to the site actor, in order: "run:<name>", "std:<name>", "replay:..."
  std::vector<std::string> Calls;

  QVKStartPageTestBase() { Maps->Installed.emplace_back("sfbay", "1"); }

  FQVKStartPageArgs Args(bool bAsMenu = false) {
    FQVKStartPageArgs args;
    args.MapId = "sfbay";
    args.OnCreateScenario = [this] { Calls.push_back("create"); };
    args.OnRightNow = [this] { Calls.push_back("now"); };
    args.OnRunScenario = [this](const std::string& n) { Calls.push_back("run:" + n); };
    args.OnRunOnStandardLand = [this](const std::string& n) { Calls.push_back("std:" + n); };
    args.OnReplayRun = [this](const std::string& r) { Calls.push_back("replay:" + r); };
    args.OnContinueRun = [this](const std::string& r) { Calls.push_back("continue:" + r); };
    args.OnCompareRun = [this](const std::string& r) { Calls.push_back("compare:" + r); };
    args.OnQuit = [this] { Calls.push_back("quit"); };
    if (bAsMenu) {
      args.OnResume = [this] { Calls.push_back("resume"); };
    }
    return args;
  }

  std::shared_ptr<FQVKStartPageModel> Open(FQVKStartPageArgs args) {
    FQVKStartPageServices services;
    services.Runs = Runs;
    services.Maps = Maps;
    services.Tokens = Tokens;
    services.UtcNow = [this] { return Now; };
    return FQVKStartPageModel::Make(std::move(args), std::move(services));
  }
  std::shared_ptr<FQVKStartPageModel> Open() { return Open(Args()); }

  void WriteScenario(const std::string& name, const std::string& json) {
    Project.Write("Saved/QVK/Scenarios/" + name + ".json", json);
  }
  // An installed map folder in the maps folder.
  void InstallMapFolder(const std::string& id) {
    Project.Write("Maps/" + id + "/header.json", R"({"nodes": 4})");
  }
};
