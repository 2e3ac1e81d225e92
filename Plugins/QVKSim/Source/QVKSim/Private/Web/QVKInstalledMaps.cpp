// The maps folder and the maps installed in the search roots: versions, sizes, free space, the
// choice of folder, removal, and the moves that set copies aside and put a download in place.

#include "Web/QVKMapDownloads.h"

#include "Platform/Core/QVKConfig.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Json/QVKJsonConverter.h"

#include <ctime>

namespace {

// A half-finished download can already hold its header.json, so the name must rule the folder out
// before the file test counts it as a map.
bool IsInstalledMapFolder(const std::string& root, const std::string& name) {
  return !qvk::EndsWith(qvk::ToLower(name), ".partial") && name != "_removed" &&
         qvk::FileExists(qvk::JoinPath(qvk::JoinPath(root, name), "header.json"));
}

std::string RemovedFolderOf(const std::string& root) {
  return qvk::JoinPath(root, "_removed");
}

} // namespace

// The fallback is only the place where the map would go, so the returned folder need not exist and
// callers have to test it themselves.
std::string GetMapFolder(const std::string& id) {
  const std::string installed = FindInstalledMap(id);
  return installed.empty() ? MapFolderIn(qvk::AbsolutePath(GetMapsFolder()), id) : installed;
}

std::string GetPartialFolder(const std::string& id) {
  return MapFolderIn(qvk::AbsolutePath(GetMapsFolder()), id + ".partial");
}

std::string GetInstalledMapVersion(const std::string& id) {
  if (!IsValidMapId(id)) {
    return {};
  }
  const std::string folder = GetMapFolder(id);
  // GetMapFolder answers with a path even for a map that is not installed; the header file is what
  // decides.
  if (!qvk::FileExists(qvk::JoinPath(folder, "header.json"))) {
    return {};
  }
  std::string text;
  qvk::FJson json;
  if (qvk::ReadTextFile(qvk::JoinPath(folder, "map_version.json"), text) &&
      qvk::ParseJson(text, json) && json.is_object()) {
    const auto it = json.find("version");
    if (it != json.end() && it->is_string() && !it->get<std::string>().empty()) {
      return it->get<std::string>();
    }
  }
  // A map with a header but no usable version text still counts as installed. GetMapState takes
  // "local" as up to date, so no update is offered for it.
  return "local";
}

bool IsAnyMapInstalled() {
  for (const std::string& root : GetMapSearchRoots()) {
    for (const std::string& name : qvk::ListDirectories(root)) {
      if (IsInstalledMapFolder(root, name)) {
        return true;
      }
    }
  }
  return false;
}

int64_t GetInstalledMapsSize() {
  int64_t total = 0;
  for (const std::string& root : GetMapSearchRoots()) {
    for (const std::string& name : qvk::ListDirectories(root)) {
      if (IsInstalledMapFolder(root, name)) {
        total += qvk::DirectoryTreeSize(qvk::JoinPath(root, name));
      }
    }
  }
  return total;
}

bool GetMapsFolderFreeSpace(uint64_t& freeBytes, uint64_t& totalBytes) {
  std::string folder = qvk::AbsolutePath(GetMapsFolder());
  // The maps folder may not have been created yet, so the nearest existing ancestor is measured:
  // with only /mnt/data present, /mnt/data/Quorvan/Maps is answered for /mnt/data. A path that is
  // its own parent ends the climb, which would otherwise never stop.
  while (!folder.empty() && !qvk::DirectoryExists(folder)) {
    const std::string parent = qvk::ParentPath(folder);
    if (qvk::EqualsIgnoreCase(parent, folder)) {
      break;
    }
    folder = parent;
  }
  return !folder.empty() && qvk::GetDiskSpace(folder, freeBytes, totalBytes);
}

std::string FormatByteSize(int64_t bytes) {
  constexpr double KB = 1024.0;
  constexpr double MB = 1048576.0;
  constexpr double GB = 1073741824.0;
  const auto b = static_cast<double>(bytes);
  // The steps are powers of 1024 and only GB shows a decimal: 512000 gives "500 KB", 5242880 gives
  // "5 MB" and 1610612736 gives "1.5 GB".
  if (bytes >= 1073741824) {
    return qvk::Printf("%.1f GB", b / GB);
  }
  if (bytes < 1048576) {
    return qvk::Printf("%.0f KB", b / KB);
  }
  return qvk::Printf("%.0f MB", b / MB);
}

bool SetMapsFolder(const std::string& text, std::string& error) {
  std::string folder = qvk::Trim(text);
  // One quotation mark is taken off each end, as in a pasted path. A text that is just one mark
  // becomes empty here, so the second test must check for that again before calling back().
  if (!folder.empty() && folder.front() == '"') {
    folder.erase(0, 1);
  }
  if (!folder.empty() && folder.back() == '"') {
    folder.pop_back();
  }
  if (folder.empty()) {
    folder = GetDefaultMapsFolder();
  }
  // Only a leading "/" makes a path absolute here; "C:\..." or "\\server" would be read relative
  // to the program's working folder.
  if (folder.front() != '/') {
    error = "give the full path, for example /mnt/data/Quorvan/Maps";
    return false;
  }
  // A running job has fixed its partial folder under the present maps folder, so the setting must
  // hold still until it ends.
  if (IsMapDownloadBusy()) {
    error = "wait for the download to finish first";
    return false;
  }
  if (!qvk::MakeDirectories(folder) && !qvk::DirectoryExists(folder)) {
    error = "that folder can't be created";
    return false;
  }
  // An existing folder may still refuse writes; a small file written and deleted again finds that
  // out before the setting is changed.
  const std::string probe = qvk::JoinPath(folder, ".qvk_write_test");
  if (!qvk::WriteTextFile(probe, "ok")) {
    error = "that folder can't be written to";
    return false;
  }
  qvk::DeleteFile(probe);
  const bool bStandard = qvk::EqualsIgnoreCase(folder, GetDefaultMapsFolder());
  std::string reason;
  if (!qvk::Config::SetString("MapsFolder", bStandard ? "" : folder, &reason)) {
    error = "that folder can't be stored in the settings";
    return false;
  }
  error.clear();
  return true;
}

std::string MapFolderStamp() {
  // The stamp is local time to the second, so two calls can give the same text; SetMapFolderAside
  // copes with that by numbering.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32] = {};
  std::strftime(text, sizeof(text), "%Y%m%d_%H%M%S", &local);
  return text;
}

// Moves a map folder into `_removed` beside it and returns its new path, or an empty string when
// nothing was moved. A link standing at `_removed` is refused, since the move would then land
// outside the maps folder.
std::string SetMapFolderAside(const std::string& folder, const std::string& stamp) {
  const std::string parent = qvk::ParentPath(folder);
  const std::string removed = RemovedFolderOf(parent);
  if (!qvk::IsLinkFreeBelow(parent, "_removed") || !qvk::MakeDirectories(removed)) {
    return {};
  }
  // Two set-asides within one second get their own names: nothing set aside is ever replaced.
  for (int32_t n = 1; n < 100; ++n) {
    // The first try uses the bare stamp, later ones add _2 up to _99; once all of those are taken
    // the call gives up.
    const std::string name = n == 1 ? stamp : qvk::Printf("%s_%d", stamp.c_str(), n);
    const std::string target = qvk::JoinPath(removed, name);
    if (qvk::PathExists(target)) {
      continue;
    }
    // A failed move ends the search at once; only a name already in use leads on to the next
    // number.
    return qvk::MoveFileNoReplace(folder, target) ? target : std::string();
  }
  return {};
}

// Expects the target to be free, so an old copy has to be set aside first. When it fails, the
// partial folder has not been deleted and a later attempt can use it.
bool PutMapFolderInPlace(const std::string& partial, const std::string& target) {
  if (qvk::PathExists(target)) {
    return false;
  }
  if (qvk::MoveFileNoReplace(partial, target)) {
    return true;
  }
  // Another file system: a whole copy under a passing name, renamed into place only once it is
  // complete, so the target is never a half-copied map.
  const std::string copying = target + ".installing";
  // A copy broken off earlier may still lie under the passing name and must go, so that its files
  // don't mix with the new ones.
  if (qvk::PathExists(copying) && !qvk::DeleteDirectoryTree(copying)) {
    return false;
  }
  if (!qvk::CopyDirectoryTree(partial, copying)) {
    return false;
  }
  if (!qvk::MoveFileNoReplace(copying, target)) {
    qvk::DeleteDirectoryTree(copying);
    return false;
  }
  // The copy stands; the download's own folder may go.
  qvk::DeleteDirectoryTree(partial);
  return true;
}

// Nothing is deleted here: the folder moves to `_removed`, and its disk space comes back only
// through CleanUpRemovedMaps.
bool RemoveMap(const std::string& id) {
  if (!IsValidMapId(id) || IsDownloadingMap(id)) {
    return false;
  }
  const std::string folder = GetMapFolder(id);
  if (!qvk::DirectoryExists(folder)) {
    return false;
  }
  return !SetMapFolderAside(folder, qvk::FileName(folder) + "_" + MapFolderStamp()).empty();
}

std::string MapVersionJson(const std::string& id, const std::string& version) {
  // Dumping each text as a JSON value adds the quotation marks and escapes, so a quote inside a
  // version cannot break the file.
  return "{\"id\": " + qvk::FJson(id).dump() + ", \"version\": " + qvk::FJson(version).dump() +
         "}\n";
}

FQVKRemovedMaps GetRemovedMaps() {
  FQVKRemovedMaps removed;
  for (const std::string& root : GetMapSearchRoots()) {
    const std::string folder = RemovedFolderOf(root);
    for (const std::string& name : qvk::ListDirectories(folder)) {
      ++removed.Copies;
      removed.Bytes += qvk::DirectoryTreeSize(qvk::JoinPath(folder, name));
    }
  }
  return removed;
}

// Stops at the first copy that can't be deleted; `cleaned` then still tells what had gone before
// it. A running download blocks the call because its install may set an old copy aside and need to
// move it back.
bool CleanUpRemovedMaps(FQVKRemovedMaps& cleaned, std::string& error) {
  cleaned = {};
  if (IsMapDownloadBusy()) {
    error = "wait for the download to finish first";
    return false;
  }
  for (const std::string& root : GetMapSearchRoots()) {
    const std::string folder = RemovedFolderOf(root);
    for (const std::string& name : qvk::ListDirectories(folder)) {
      const std::string copy = qvk::JoinPath(folder, name);
      // The size has to be taken before the deletion, and is added to the total only once that has
      // succeeded.
      const int64_t bytes = qvk::DirectoryTreeSize(copy);
      if (!qvk::DeleteDirectoryTree(copy)) {
        error = "a copy in " + folder + " can't be deleted";
        return false;
      }
      ++cleaned.Copies;
      cleaned.Bytes += bytes;
    }
  }
  error.clear();
  return true;
}
