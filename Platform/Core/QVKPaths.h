#pragma once
// The program's folders, resolved in one place. Each can be overridden by a command-line switch
// or an environment variable so tests run in temporary folders:
//   project folder  -QVKProjectDir=  or QVK_PROJECT_DIR   (holds Data/, Plugins/)
//   saved folder    -QVKSavedDir=    or QVK_SAVED_DIR     (default: <project>/Saved)
//   maps folder     -QVKMapsDir=     or QVK_MAPS_DIR      (default: configuration "MapsFolder",
//                                                          else <saved>/QVK/Maps)
//   build stamp     -QVKBuildStamp=  or QVK_BUILD_STAMP   (default: BuildStampPath below)
// Without overrides the project folder is the first of the program's folder and its parents that
// holds "Data" and "Plugins/QVKSim".

#include <string>

namespace qvk::Paths {

std::string ProgramDir();
std::string ProjectDir();
std::string SavedDir();
std::string DataDir();        // <project>/Data
std::string PluginDir();      // <project>/Plugins/QVKSim
std::string ShaderDir();      // <plugin>/Shaders
std::string ResourcesDir();   // <plugin>/Resources
std::string ConfigDir();      // <project>/Config  (game configuration "DefaultGame.ini")
std::string UserSettingsPath(); // <saved>/Config/GameUserSettings.ini
// The build's stamp "BuildStamp.json" (commit and time): -QVKBuildStamp= or QVK_BUILD_STAMP, else
// the one the build wrote in Plugins/QVKSim/Resources of the program's folder or a parent (the
// build tree), else <resources>/BuildStamp.json (a packaged program). The file need not exist.
std::string BuildStampPath();

// Overrides, for tests and the command line; an empty string clears the override.
void SetProjectDir(const std::string& dir);
void SetSavedDir(const std::string& dir);
void SetMapsDirOverride(const std::string& dir);
void SetBuildStampOverride(const std::string& path);
std::string MapsDirOverride();

} // namespace qvk::Paths
