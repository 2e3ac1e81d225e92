/*
 * Resolves the program's folders on demand. Overridden looks for an explicit value, and where
 * there is none, ProjectDir falls back to a search upwards from the executable. The other folders
 * are built on ProjectDir or SavedDir, so overriding one of these moves what lies below it. The
 * explicit values are shared by all threads behind one mutex, and an empty string there means that
 * nothing is set.
 */
#include "Platform/Core/QVKPaths.h"

#include "Platform/Core/QVKCommandLine.h"
#include "Platform/Core/QVKFiles.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace qvk::Paths {

namespace {

struct FOverrides {
  std::mutex Lock;
  std::string ProjectDir;
  std::string SavedDir;
  std::string MapsDir;
  std::string BuildStamp;
};

FOverrides& Overrides() {
  static FOverrides overrides;
  return overrides;
}

// The member pointer picks which of the strings to read, so one locked accessor serves them all.
// The result is a copy, taken before the guard lets go.
std::string Explicit(std::string FOverrides::*member) {
  FOverrides& overrides = Overrides();
  std::lock_guard guard(overrides.Lock);
  return overrides.*member;
}

void SetExplicit(std::string FOverrides::*member, const std::string& dir) {
  FOverrides& overrides = Overrides();
  std::lock_guard guard(overrides.Lock);
  overrides.*member = dir;
}

// An explicit Set* call wins, then the command-line switch, then the environment variable.
std::string Overridden(std::string FOverrides::*member, const char* switchName,
                       const char* envName) {
  std::string dir = Explicit(member);
  // A switch with an empty value leaves dir empty too, so the environment variable still gets its
  // turn.
  if (dir.empty()) {
    std::string value;
    if (CommandLine::Value(switchName, value)) {
      dir = value;
    }
  }
  if (dir.empty()) {
    // getenv gives null for an unset variable, which must not reach the std::string constructor.
    const char* env = std::getenv(envName);
    dir = env ? std::string(env) : std::string();
  }
  return dir.empty() ? std::string() : AbsolutePath(dir);
}

bool IsProjectFolder(const fs::path& dir) {
  return DirectoryExists((dir / "Data").string()) &&
         DirectoryExists((dir / "Plugins" / "QVKSim").string());
}

std::string SearchProjectDir() {
  fs::path dir(ProgramDir());
  while (!dir.empty()) {
    if (IsProjectFolder(dir)) {
      return dir.string();
    }
    // The parent of "/" is "/" itself, so this comparison is what ends the climb: /opt/app/bin,
    // /opt/app, /opt, /, stop.
    const fs::path parent = dir.parent_path();
    if (parent == dir) {
      break;
    }
    dir = parent;
  }
  return AbsolutePath(".");
}

} // namespace

std::string ProgramDir() {
  static const std::string dir = [] {
    std::error_code ec;
    // On Linux this link names the running executable, so the result does not depend on the
    // working directory unless reading it fails.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) {
      return AbsolutePath(".");
    }
    return AbsolutePath(exe.parent_path().string());
  }();
  return dir;
}

std::string ProjectDir() {
  // Asked on each call, ahead of the cached search, so SetProjectDir also takes effect after an
  // earlier call, and clearing it brings the searched folder back.
  const std::string overridden =
      Overridden(&FOverrides::ProjectDir, "QVKProjectDir", "QVK_PROJECT_DIR");
  if (!overridden.empty()) {
    return overridden;
  }
  // The program does not move while it runs, so the search is done once.
  static const std::string searched = SearchProjectDir();
  return searched;
}

std::string SavedDir() {
  const std::string overridden = Overridden(&FOverrides::SavedDir, "QVKSavedDir", "QVK_SAVED_DIR");
  return overridden.empty() ? JoinPath(ProjectDir(), "Saved") : overridden;
}

std::string DataDir() {
  return JoinPath(ProjectDir(), "Data");
}

std::string PluginDir() {
  return JoinPath(JoinPath(ProjectDir(), "Plugins"), "QVKSim");
}

std::string ShaderDir() {
  return JoinPath(PluginDir(), "Shaders");
}

std::string ResourcesDir() {
  return JoinPath(PluginDir(), "Resources");
}

std::string ConfigDir() {
  return JoinPath(ProjectDir(), "Config");
}

std::string UserSettingsPath() {
  return JoinPath(JoinPath(SavedDir(), "Config"), "GameUserSettings.ini");
}

std::string BuildStampPath() {
  const std::string overridden =
      Overridden(&FOverrides::BuildStamp, "QVKBuildStamp", "QVK_BUILD_STAMP");
  if (!overridden.empty()) {
    return overridden;
  }
  // Looked for anew each time: the build rewrites the stamp while programs of it may be running.
  const fs::path stamp = fs::path("Plugins") / "QVKSim" / "Resources" / "BuildStamp.json";
  // Starts at the program's folder, not at ProjectDir, so a project override matters only when no
  // folder on the way up has a stamp.
  fs::path dir(ProgramDir());
  while (!dir.empty()) {
    if (FileExists((dir / stamp).string())) {
      return (dir / stamp).string();
    }
    const fs::path parent = dir.parent_path();
    if (parent == dir) {
      break;
    }
    dir = parent;
  }
  return JoinPath(ResourcesDir(), "BuildStamp.json");
}

void SetProjectDir(const std::string& dir) {
  SetExplicit(&FOverrides::ProjectDir, dir);
}

void SetSavedDir(const std::string& dir) {
  SetExplicit(&FOverrides::SavedDir, dir);
}

void SetMapsDirOverride(const std::string& dir) {
  SetExplicit(&FOverrides::MapsDir, dir);
}

void SetBuildStampOverride(const std::string& path) {
  SetExplicit(&FOverrides::BuildStamp, path);
}

// Empty when nothing overrides the maps folder; the default is left to the caller.
std::string MapsDirOverride() {
  return Overridden(&FOverrides::MapsDir, "QVKMapsDir", "QVK_MAPS_DIR");
}

} // namespace qvk::Paths
