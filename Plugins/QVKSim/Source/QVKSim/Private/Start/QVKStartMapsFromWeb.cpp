/*
 * Adapts the program's global map functions to the interface the start page uses, translating
 * catalogue entries and states into the page's own types. Entries travel to the page as reduced
 * copies, and a download travels back by id, looked up again in the catalogue. The leading :: on
 * the calls matters: the members carry the same names and would otherwise hide the global
 * functions.
 */
#include "Start/QVKStartServices.h"

#include "Site/QVKMapsFolder.h"
#include "Web/QVKMapDownloads.h"

#include "Platform/Core/QVKFiles.h"

#include <utility>

namespace {
FQVKCatalogueMap FromEntry(const FQVKMapEntry& entry) {
  // The values follow the member order of FQVKCatalogueMap, so a reordering there must be repeated
  // here. The file list starts empty and is filled below with path, size and packed size only.
  FQVKCatalogueMap map{entry.Id, entry.Name, entry.Description, entry.Version, entry.Tag, {}};
  for (const FQVKMapFile& file : entry.Files) {
    map.Files.push_back({file.Path, file.Size, file.ZSize});
  }
  return map;
}

std::vector<FQVKCatalogueMap> FromEntries(const std::vector<FQVKMapEntry>& entries) {
  std::vector<FQVKCatalogueMap> maps;
  maps.reserve(entries.size());
  for (const FQVKMapEntry& entry : entries) {
    maps.push_back(FromEntry(entry));
  }
  return maps;
}

// The catalogue's own entry of the map: the page's copy lacks the checksums and pieces that the
// download needs. Null when the catalogue read last does not hold it.
const FQVKMapEntry* CatalogueEntry(const std::string& id) {
  // The first entry with the id wins. The result points into the catalogue list itself, so it is
  // meant for use at once, as in StartMapDownload, and not for keeping.
  for (const FQVKMapEntry& entry : ::GetMapList()) {
    if (entry.Id == id) {
      return &entry;
    }
  }
  return nullptr;
}

// An entry for the state rules, which look only at the id and the version.
FQVKMapEntry StateEntry(const FQVKCatalogueMap& map) {
  FQVKMapEntry entry;
  entry.Id = map.Id;
  entry.Version = map.Version;
  return entry;
}
} // namespace

void FQVKStartMapsFromWeb::FetchMapList(FListDone done) {
  ::FetchMapList(
      [done = std::move(done)](const std::vector<FQVKMapEntry>& list, const std::string& error) {
        // The callback is moved into the lambda so that it outlives this call if the answer comes
        // later. Calling an empty std::function throws, hence the test.
        if (done) {
          done(FromEntries(list), error);
        }
      });
}

std::vector<FQVKCatalogueMap> FQVKStartMapsFromWeb::GetMapList() const {
  return FromEntries(::GetMapList());
}

std::string FQVKStartMapsFromWeb::GetMapCatalogUrl() const {
  return ::GetMapCatalogUrl();
}

EQVKStartMapState FQVKStartMapsFromWeb::GetMapState(const FQVKCatalogueMap& map) const {
  // The switch has no default, so a compiler can warn when a new state is not translated. A value
  // outside the listed ones ends up as NotInstalled below.
  switch (::GetMapState(StateEntry(map))) {
  case EQVKMapState::NotInstalled:
    return EQVKStartMapState::NotInstalled;
  case EQVKMapState::Installed:
    return EQVKStartMapState::Installed;
  case EQVKMapState::UpdateAvailable:
    return EQVKStartMapState::UpdateAvailable;
  case EQVKMapState::Downloading:
    return EQVKStartMapState::Downloading;
  case EQVKMapState::Failed:
    return EQVKStartMapState::Failed;
  }
  return EQVKStartMapState::NotInstalled;
}

std::string FQVKStartMapsFromWeb::GetInstalledMapVersion(const std::string& id) const {
  return ::GetInstalledMapVersion(id);
}

bool FQVKStartMapsFromWeb::IsAnyMapInstalled() const {
  return ::IsAnyMapInstalled();
}

bool FQVKStartMapsFromWeb::StartMapDownload(const FQVKCatalogueMap& map) {
  // Only the id of the page's map is used. If the catalogue no longer holds it, the result is
  // false and no download starts.
  const FQVKMapEntry* entry = CatalogueEntry(map.Id);
  return entry && ::StartMapDownload(*entry);
}

void FQVKStartMapsFromWeb::CancelMapDownload() {
  ::CancelMapDownload();
}

bool FQVKStartMapsFromWeb::RemoveMap(const std::string& id, std::string* reason) {
  if (::RemoveMap(id)) {
    return true;
  }
  // The cause is worked out after the refusal. Downloading is asked first, because a map on its
  // first download may have no installed version either and would otherwise be reported as not
  // installed.
  if (reason) {
    *reason = ::IsDownloadingMap(id) ? "It is being downloaded."
              : ::GetInstalledMapVersion(id).empty()
                  ? "It is not installed."
                  : "Its folder could not be moved aside; is a file in it open?";
  }
  return false;
}

bool FQVKStartMapsFromWeb::IsMapDownloadBusy() const {
  return ::IsMapDownloadBusy();
}

bool FQVKStartMapsFromWeb::IsDownloadingMap(const std::string& id) const {
  return ::IsDownloadingMap(id);
}

float FQVKStartMapsFromWeb::GetMapDownloadProgress(std::string* status) const {
  return ::GetMapDownloadProgress(status);
}

std::string FQVKStartMapsFromWeb::GetMapDownloadError(const std::string& id) const {
  return ::GetMapDownloadError(id);
}

std::string FQVKStartMapsFromWeb::GetMapsFolder() const {
  return qvk::AbsolutePath(::GetMapsFolder());
}

bool FQVKStartMapsFromWeb::SetMapsFolder(const std::string& path, std::string* error) {
  std::string text;
  // The global function needs a string to write to, while the caller may pass null, so a local one
  // stands between. The caller's string is changed only on failure.
  const bool bOk = ::SetMapsFolder(path, text);
  if (!bOk && error) {
    *error = text;
  }
  return bOk;
}

bool FQVKStartMapsFromWeb::GetMapsFolderFreeSpace(uint64_t& freeBytes, uint64_t& totalBytes) const {
  return ::GetMapsFolderFreeSpace(freeBytes, totalBytes);
}

int64_t FQVKStartMapsFromWeb::GetInstalledMapsSize() const {
  return ::GetInstalledMapsSize();
}
