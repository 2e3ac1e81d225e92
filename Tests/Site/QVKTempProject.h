#pragma once
// A throw-away project folder (Data, plug-in resources and kernels, Saved, Maps) that the program's
// folders point at for the life of one test.

#include "Platform/Core/QVKConfig.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

class FQVKTempProject {
public:
  FQVKTempProject() {
    char pattern[] = "/tmp/qvk_scenario_XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    Root = made ? made : "/tmp";
    for (const char* dir : {"Data", "Plugins/QVKSim/Resources", "Plugins/QVKSim/Shaders/Private",
                            "Saved", "Maps", "AppData"}) {
      EXPECT_TRUE(qvk::MakeDirectories(Path(dir)));
    }
    qvk::Paths::SetProjectDir(Root);
    qvk::Paths::SetSavedDir(Path("Saved"));
    qvk::Paths::SetMapsDirOverride(Path("Maps"));
    // The standard maps folder lives under the user's application data; keep it in here too.
    setenv("XDG_DATA_HOME", Path("AppData").c_str(), 1);
    unsetenv("LOCALAPPDATA");
    qvk::Config::Reload();
  }
  ~FQVKTempProject() {
    qvk::Paths::SetProjectDir("");
    qvk::Paths::SetSavedDir("");
    qvk::Paths::SetMapsDirOverride("");
    qvk::Config::Reload();
    qvk::DeleteDirectoryTree(Root);
  }
  FQVKTempProject(const FQVKTempProject&) = delete;
  FQVKTempProject& operator=(const FQVKTempProject&) = delete;

  std::string Path(const std::string& relative) const { return qvk::JoinPath(Root, relative); }
  void Write(const std::string& relative, const std::string& text) const {
    ASSERT_TRUE(qvk::MakeDirectories(qvk::ParentPath(Path(relative))));
    ASSERT_TRUE(qvk::WriteTextFile(Path(relative), text));
  }

  std::string Root;
};
