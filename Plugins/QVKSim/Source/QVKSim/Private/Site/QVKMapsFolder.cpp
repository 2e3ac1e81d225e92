#include "Site/QVKMapsFolder.h"

#include "Platform/Core/QVKConfig.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Core/QVKText.h"

#include <cstdlib>

namespace {

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// The user's local application-data folder on each platform.
std::string LocalAppDataFolder() {
  std::string folder = EnvOrEmpty("LOCALAPPDATA");
  if (folder.empty()) {
    folder = EnvOrEmpty("XDG_DATA_HOME");
  }
  if (folder.empty()) {
    const std::string home = EnvOrEmpty("HOME");
    folder = home.empty() ? qvk::Paths::SavedDir() : qvk::JoinPath(home, ".local/share");
  }
  return folder;
}

std::string NormalisedSeparators(std::string path) {
#ifndef _WIN32
  // Site paths written on Windows use backslashes; here they are separators too.
  for (char& c : path) {
    if (c == '\\') {
      c = '/';
    }
  }
#endif
  return path;
}

} // namespace

bool IsValidMapId(const std::string& id) {
  if (id.empty() || id.front() == '_') {
    return false;
  }
  for (const char c : id) {
    const bool bOk = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '_' || c == '-';
    if (!bOk) {
      return false;
    }
  }
  return true;
}

std::string MapFolderIn(const std::string& root, const std::string& name) {
  const std::string exact = qvk::JoinPath(root, name);
  if (qvk::DirectoryExists(exact)) {
    return exact;
  }
  for (const std::string& folder : qvk::ListDirectories(root)) {
    if (qvk::EqualsIgnoreCase(folder, name)) {
      return qvk::JoinPath(root, folder);
    }
  }
  return exact;
}

std::string GetDefaultMapsFolder() {
  return qvk::JoinPath(qvk::JoinPath(LocalAppDataFolder(), "Quorvan"), "Maps");
}

std::string GetMapsFolder() {
  const std::string overridden = qvk::Paths::MapsDirOverride();
  if (!overridden.empty()) {
    return overridden;
  }
  const std::string stored = qvk::Trim(qvk::Config::GetString("MapsFolder").value_or(""));
  return stored.empty() ? GetDefaultMapsFolder() : stored;
}

std::vector<std::string> GetMapSearchRoots() {
  std::vector<std::string> roots;
  for (const std::string& root :
       {GetMapsFolder(), GetDefaultMapsFolder(), qvk::JoinPath(qvk::Paths::ProjectDir(), "Data")}) {
    const std::string absolute = qvk::AbsolutePath(root);
    bool bSeen = false;
    for (const std::string& earlier : roots) {
      bSeen = bSeen || qvk::EqualsIgnoreCase(earlier, absolute);
    }
    if (!bSeen) {
      roots.push_back(absolute);
    }
  }
  return roots;
}

std::string FindInstalledMap(const std::string& id) {
  // Only valid ids are joined into paths, so an id can never climb out of a root.
  if (!IsValidMapId(id)) {
    return {};
  }
  for (const std::string& root : GetMapSearchRoots()) {
    const std::string folder = MapFolderIn(root, id);
    if (qvk::FileExists(qvk::JoinPath(folder, "header.json"))) {
      return folder;
    }
  }
  return {};
}

std::string ResolveSitePath(const std::string& sitePath) {
  const std::string path = NormalisedSeparators(sitePath);
  // A full path is the user's explicit choice of folder, even when its last part is also the id
  // of an installed map (a copy of the map being edited, a test site).
  if (qvk::IsAbsolutePath(path)) {
    return qvk::AbsolutePath(path);
  }
  std::string trimmed = path;
  while (!trimmed.empty() && trimmed.back() == '/') {
    trimmed.pop_back();
  }
  const size_t slash = trimmed.find_last_of('/');
  const std::string last = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  if (IsValidMapId(last)) {
    const std::string installed = FindInstalledMap(last);
    if (!installed.empty()) {
      return installed;
    }
  }
  return qvk::AbsolutePath(qvk::JoinPath(qvk::Paths::ProjectDir(), path));
}
