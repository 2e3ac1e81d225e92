// The maps page: the catalogue's rows and their state, the two-press removal, the storage line
// and the maps folder.
#include "Start/QVKStartPageModel.h"

#include "Start/QVKStartPageText.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Core/QVKText.h"

#include <algorithm>
#include <limits>

// Adds up what has to be fetched, for the row details and the need-map prompt.
int64_t MapDownloadBytes(const FQVKCatalogueMap& map) {
  int64_t bytes = 0;
  for (const FQVKCatalogueFile& file : map.Files) {
    // ZSize counts when it is at least 1, otherwise Size does, with a negative Size taken as 0.
    // Files with ZSize 300 and Size 1000, then ZSize 0 and Size 500, give 300 + 500 = 800.
    bytes += file.ZSize >= 1 ? file.ZSize : std::max<int64_t>(file.Size, 0);
  }
  return bytes;
}

// Steps are 1024-based although the labels read KB, MB and GB: 524288 bytes give "512 KB" and
// 1610612736 give "1.5 GB". Negative counts show as "0 KB".
std::string FormatMapBytes(int64_t bytes) {
  const double b = static_cast<double>(std::max<int64_t>(bytes, 0));
  constexpr double KiB = 1024.0, MiB = KiB * 1024.0, GiB = MiB * 1024.0;
  if (b >= GiB) {
    return qvk::Printf("%.1f GB", b / GiB);
  }
  if (b < MiB) {
    return qvk::Printf("%.0f KB", b / KiB);
  }
  return qvk::Printf("%.0f MB", b / MiB);
}

// A relative path is taken from the project folder, not from the working directory of the process.
std::string FullFolderPath(const std::string& path) {
  return qvk::AbsolutePath(
      qvk::IsAbsolutePath(path) ? path : qvk::JoinPath(qvk::Paths::ProjectDir(), path));
}

// The result points into the list passed in, so the caller must keep that list alive and unchanged
// while using it. Ids match without regard to case; an unknown id gives null.
const FQVKCatalogueMap* FQVKStartPageModel::FindMap(const std::string& id,
                                                    std::vector<FQVKCatalogueMap>& list) const {
  for (const FQVKCatalogueMap& map : list) {
    if (qvk::EqualsIgnoreCase(map.Id, id)) {
      return &map;
    }
  }
  return nullptr;
}

// Compares only the last component of MapId, since catalogue ids carry no folder. An empty MapId
// means that no map counts as in use.
bool FQVKStartPageModel::IsMapInUse(const std::string& id) const {
  const std::string loaded = LastPathComponent(MapId);
  return !loaded.empty() && qvk::EqualsIgnoreCase(loaded, id);
}

// Keys are lower-cased here and in MapNote, so both find the same entry whatever the case of the
// id. An empty note erases the entry instead of storing a blank.
void FQVKStartPageModel::SetMapNote(const std::string& id, std::string note) {
  if (note.empty()) {
    MapNotes.erase(qvk::ToLower(id));
  } else {
    MapNotes[qvk::ToLower(id)] = std::move(note);
  }
}

std::string FQVKStartPageModel::MapNote(const std::string& id) const {
  const auto it = MapNotes.find(qvk::ToLower(id));
  return it == MapNotes.end() ? std::string() : it->second;
}

void FQVKStartPageModel::RefreshMapList() {
  MapsListStatus = StartPageText("MapsLoading");
  if (!Services.Maps) {
    return;
  }
  const std::weak_ptr<FQVKStartPageModel> weak = Weak();
  // The loading text is already set at this point, so RebuildMapList replaces it even if the
  // answer comes at once.
  Services.Maps->FetchMapList(
      [weak](const std::vector<FQVKCatalogueMap>& list, const std::string& error) {
        if (const std::shared_ptr<FQVKStartPageModel> page = weak.lock()) {
          page->RebuildMapList(list, error);
        }
      });
}

// The rows always follow the list handed in, even when error is set: an error with an empty list
// clears the rows and leaves just the error text.
void FQVKStartPageModel::RebuildMapList(const std::vector<FQVKCatalogueMap>& list,
                                        const std::string& error) {
  MapsListStatus =
      error.empty()
          ? FormatStartPageText("MapsN", {qvk::Printf("%zu", list.size()),
                                          Services.Maps ? Services.Maps->GetMapCatalogUrl() : ""})
          : FormatStartPageText("MapsErr", {error});
  MapRows.clear();
  for (const FQVKCatalogueMap& map : list) {
    FQVKMapRow row;
    row.Id = map.Id;
    row.Title = map.Tag.empty() ? map.Name : map.Name + "   (" + map.Tag + ")";
    int64_t onDisk = 0;
    for (const FQVKCatalogueFile& file : map.Files) {
      // Sums Size alone, unlike MapDownloadBytes, so the row can show a small download beside a
      // larger size on disk.
      onDisk += std::max<int64_t>(file.Size, 0);
    }
    row.Details = qvk::Printf("%s  Download %s, %s on disk. Version %s.", map.Description.c_str(),
                              FormatMapBytes(MapDownloadBytes(map)).c_str(),
                              FormatMapBytes(onDisk).c_str(), map.Version.c_str());
    MapRows.push_back(std::move(row));
  }
  // The new number tells a reader of the rows that they were replaced, even if their count is the
  // same.
  ++MapRowsGeneration;
  bStorageStale = true;
}

// Asks the service afresh on each call, so the text follows a running download without a rebuild
// of the rows. An id that is no longer in the list gives an empty text.
std::string FQVKStartPageModel::GetMapStatusText(const std::string& id) const {
  if (!Services.Maps) {
    return {};
  }
  std::vector<FQVKCatalogueMap> list = Services.Maps->GetMapList();
  const FQVKCatalogueMap* map = FindMap(id, list);
  if (!map) {
    return {};
  }
  std::string text;
  switch (Services.Maps->GetMapState(*map)) {
  case EQVKStartMapState::Installed:
    text = StartPageText("MapOk").ToString();
    break;
  case EQVKStartMapState::UpdateAvailable: {
    // An update that stopped leaves the installed copy; the row says that it stopped.
    const std::string error = Services.Maps->GetMapDownloadError(map->Id);
    text = error.empty() ? StartPageText("MapUpd").ToString()
                         : FormatStartPageText("MapUpdFailed", {error}).ToString();
    break;
  }
  case EQVKStartMapState::Downloading: {
    std::string status;
    // The call also fills status. A fraction of 0.42 becomes "42%" followed by that status; the
    // clamp keeps the figure within 0 to 100.
    const float fraction = std::clamp(Services.Maps->GetMapDownloadProgress(&status), 0.f, 1.f);
    text = qvk::Printf("%.0f%%  %s", fraction * 100.0, status.c_str());
    break;
  }
  case EQVKStartMapState::Failed:
    text = "Stopped: " + Services.Maps->GetMapDownloadError(map->Id);
    break;
  case EQVKStartMapState::NotInstalled:
    text = StartPageText("MapNo").ToString();
    break;
  }
  const std::string note = MapNote(map->Id);
  // The note left by the last press follows the state text, as in "state. note".
  return note.empty() ? text : text + ". " + note;
}

qvk::FText FQVKStartPageModel::GetMapButtonText(const std::string& id) const {
  if (!Services.Maps) {
    return {};
  }
  std::vector<FQVKCatalogueMap> list = Services.Maps->GetMapList();
  const FQVKCatalogueMap* map = FindMap(id, list);
  if (!map) {
    return {};
  }
  switch (Services.Maps->GetMapState(*map)) {
  case EQVKStartMapState::Installed:
    // The armed id only matters while the map is installed; in the other states the label ignores
    // it.
    return StartPageText(!RemoveArmedMapId.empty() && qvk::EqualsIgnoreCase(RemoveArmedMapId, id)
                             ? "MapBSure"
                             : "MapBRemove");
  case EQVKStartMapState::UpdateAvailable:
    return StartPageText("MapBUpd");
  case EQVKStartMapState::Downloading:
    return StartPageText("MapBCancel");
  case EQVKStartMapState::Failed:
    return StartPageText("MapBRetry");
  case EQVKStartMapState::NotInstalled:
    return StartPageText("MapBGet");
  }
  return {};
}

bool FQVKStartPageModel::IsMapProgressVisible(const std::string& id) const {
  return Services.Maps && Services.Maps->IsDownloadingMap(id);
}

bool FQVKStartPageModel::IsMapButtonEnabled(const std::string& id) const {
  // While one map downloads, only its own button works, as the cancel button. With no download
  // busy, each button works.
  return Services.Maps &&
         (Services.Maps->IsDownloadingMap(id) || !Services.Maps->IsMapDownloadBusy());
}

void FQVKStartPageModel::PressMapButton(const std::string& id) {
  // Checked again at the press, because a download may have begun since the button was last drawn.
  if (!Services.Maps || !IsMapButtonEnabled(id)) {
    return;
  }
  std::vector<FQVKCatalogueMap> list = Services.Maps->GetMapList();
  const FQVKCatalogueMap* map = FindMap(id, list);
  if (!map) {
    return;
  }
  // The armed id is copied and then cleared, so a press on another map disarms this one. Pressing
  // A, then B, then A asks again for A instead of removing it.
  const std::string armed = RemoveArmedMapId;
  RemoveArmedMapId.clear();
  SetMapNote(map->Id, "");
  switch (Services.Maps->GetMapState(*map)) {
  case EQVKStartMapState::Installed: {
    // Tested before the arming, so the map in use is neither armed nor removed, even on a second
    // press.
    if (IsMapInUse(map->Id)) {
      SetMapNote(map->Id, StartPageText("MapInUse").ToString());
      break;
    }
    if (!qvk::EqualsIgnoreCase(armed, map->Id)) {
      RemoveArmedMapId = map->Id; // the first press only asks
      break;
    }
    std::string reason;
    if (!Services.Maps->RemoveMap(map->Id, &reason)) {
      SetMapNote(map->Id, FormatStartPageText("MapRemoveFailed", {reason}).ToString());
    }
    bStorageStale = true;
    break;
  }
  case EQVKStartMapState::UpdateAvailable:
  case EQVKStartMapState::Failed:
  case EQVKStartMapState::NotInstalled:
    Services.Maps->StartMapDownload(*map);
    bStorageStale = true;
    break;
  case EQVKStartMapState::Downloading:
    Services.Maps->CancelMapDownload();
    bStorageStale = true;
    break;
  }
}

// Returns the cached text until something marks it stale, which avoids asking for the free space
// and the installed size on each call.
qvk::FText FQVKStartPageModel::GetMapsStorageText() {
  if (!Services.Maps) {
    return {};
  }
  // A download that starts or ends changes what is installed; the busy flag is cheap to ask.
  const bool bBusy = Services.Maps->IsMapDownloadBusy();
  // The busy flag is compared with the one seen at the last rebuild, so a download that ends by
  // itself also refreshes the text, with no press to mark it stale.
  if (!bStorageStale && bBusy == bStorageSeenBusy) {
    return StorageText;
  }
  bStorageStale = false;
  bStorageSeenBusy = bBusy;
  uint64_t freeBytes = 0, totalBytes = 0;
  const std::string freePart =
      Services.Maps->GetMapsFolderFreeSpace(freeBytes, totalBytes)
          ? FormatStartPageText("MapsFree", {FormatMapBytes(static_cast<int64_t>(std::min<uint64_t>(
                                                freeBytes, std::numeric_limits<int64_t>::max())))})
                .ToString()
          : std::string();
  StorageText = FormatStartPageText(
      "MapsWhere", {FullFolderPath(Services.Maps->GetMapsFolder()),
                    FormatMapBytes(Services.Maps->GetInstalledMapsSize()), freePart});
  return StorageText;
}

void FQVKStartPageModel::UseMapsFolder() {
  if (!Services.Maps) {
    return;
  }
  std::string error;
  if (Services.Maps->SetMapsFolder(MapsFolderBoxText, &error)) {
    MapsFolderStatus = StartPageText("MapsFolderOk");
    // The box is rewritten with the full path that the service now reports. After a refusal it
    // keeps what the user typed, ready to be corrected.
    MapsFolderBoxText = FullFolderPath(Services.Maps->GetMapsFolder());
  } else {
    MapsFolderStatus = FormatStartPageText("MapsFolderBad", {error});
  }
  bStorageStale = true;
}

void FQVKStartPageModel::UseStandardMapsFolder() {
  if (!Services.Maps) {
    return;
  }
  std::string error;
  // An empty path asks the service for its standard folder, which is then read back to fill the
  // box.
  if (Services.Maps->SetMapsFolder("", &error)) {
    MapsFolderBoxText = FullFolderPath(Services.Maps->GetMapsFolder());
    MapsFolderStatus = StartPageText("MapsFolderDef");
  } else {
    MapsFolderStatus = FormatStartPageText("MapsFolderBad", {error});
  }
  bStorageStale = true;
}

std::string FQVKStartPageModel::PrepareMapsFolderToOpen() {
  if (!Services.Maps) {
    return {};
  }
  const std::string folder = FullFolderPath(Services.Maps->GetMapsFolder());
  // Made before the path is returned, so that a folder not yet created can still be opened.
  qvk::MakeDirectories(folder); // the browser shows the failure, if any
  return folder;
}
