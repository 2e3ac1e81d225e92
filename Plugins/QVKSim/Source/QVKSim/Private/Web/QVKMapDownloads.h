#pragma once
// The map download manager: the catalogue of maps on the download server, the one download that
// may run at a time (file by file, packed or not, whole or in pieces, resumable), the check of
// every received file on a worker, the installation of the finished map and the maps folder's
// upkeep. Free functions over three program-wide values (the catalogue read last, the running
// download, the per-map errors), all touched on the game thread only.

#include "Site/QVKMapsFolder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// One file of a map.
struct FQVKMapFile {
  std::string Path;  // inside the map folder, "/" between folders (IsSafeMapFilePath)
  int64_t Size = 0;  // bytes on disk
  int64_t ZSize = 0; // bytes sent when packed as a zlib stream; 0 or less: sent unpacked
  std::string Sha1;  // 40 hex digits, any case; empty: not checked
  int32_t Parts = 0; // 0: one request; 1 to 999: that many pieces joined in order
};

// One map of the catalogue.
struct FQVKMapEntry {
  std::string Id;
  std::string Name;
  std::string Description;
  std::string Version;
  std::string Tag;
  std::vector<FQVKMapFile> Files;
};

enum class EQVKMapState : uint8_t {
  NotInstalled = 0,
  Installed = 1,
  UpdateAvailable = 2,
  Downloading = 3,
  Failed = 4,
};

// The largest file the manager takes: each is held in memory whole, and sizes are 32-bit counts.
inline constexpr int64_t MaxMapFileBytes = 2147483647;

// ----- the catalogue -----

// The bytes a file is sent as: ZSize when above 0, else Size.
int64_t MapFileDownloadSize(const FQVKMapFile& file);
int64_t MapEntryDownloadSize(const FQVKMapEntry& entry);
// A path that can be joined to a map folder: relative, "/" between non-empty segments, none of
// them "." or "..", no ":" or "\" or control characters, and not a file the install itself
// writes (".version", "map_version.json") or a temporary name of its writes.
bool IsSafeMapFilePath(const std::string& path);
// A file record the manager can download: a safe path, sizes from 0 to MaxMapFileBytes, a SHA-1
// that is empty or 40 hex digits, pieces from 0 to 999.
bool IsValidMapFile(const FQVKMapFile& file);
// Fills `out` from the text of "maps.json"; false with the error text when it is not a JSON
// object or has no "maps". Maps with a bad id or a bad file are left out.
bool ParseMapList(const std::string& text, std::vector<FQVKMapEntry>& out, std::string& error);
// Where the catalogue is read from: an http or https address, or a path on disk.
std::string GetMapCatalogUrl();
// Everything before the location's last "/", or the whole text when it holds none.
std::string MapBaseUrl(const std::string& location);
// The name a file (or one of its pieces) is asked for by: id "/" path, ".z" when packed, ".%03d"
// when sent in pieces. `bEncoded` percent-encodes each segment for a web address.
std::string MapFileRequestName(const std::string& id, const FQVKMapFile& file, int32_t part,
                               bool bEncoded);

// Reads the catalogue; the callback runs exactly once, with the new list and no error, or with
// the list read before and the error text: at once for a catalogue on disk, else from the
// request's completion on the game thread.
void FetchMapList(std::function<void(const std::vector<FQVKMapEntry>&, const std::string&)> done);
const std::vector<FQVKMapEntry>& GetMapList();

// ----- the download -----

// How long a file request may take. A request fails when less than LowSpeedBytesPerSecond arrive
// for LowSpeedSeconds, and in any case after MinTimeoutSeconds plus its size at
// TimeoutBytesPerSecond; an answer larger than the catalogue says is cut off.
struct FQVKMapDownloadLimits {
  int64_t LowSpeedBytesPerSecond = 1024;
  float LowSpeedSeconds = 60.0f;
  float MinTimeoutSeconds = 120.0f;
  int64_t TimeoutBytesPerSecond = 32 * 1024;
  float CatalogTimeoutSeconds = 30.0f;
};
FQVKMapDownloadLimits GetMapDownloadLimits();
// Tests shorten them.
void SetMapDownloadLimits(const FQVKMapDownloadLimits& limits);

// False (nothing done) while a download runs, for an invalid id, an entry without files or an
// entry with a file record that is not valid; else starts the download.
bool StartMapDownload(const FQVKMapEntry& entry);
// Marks the running download cancelled and abandons its request; it ends with "Cancelled".
void CancelMapDownload();
bool IsMapDownloadBusy();
bool IsDownloadingMap(const std::string& id);
// The running download's fraction done (0..1) and status line; 0 and empty without one.
float GetMapDownloadProgress(std::string* status = nullptr);
std::string GetMapDownloadError(const std::string& id);
EQVKMapState GetMapState(const FQVKMapEntry& entry);

// Checks one received file and writes it through a temporary name to `destination` (no link
// followed on the way); the error text, empty when the file is good. Runs on a worker.
std::string VerifyAndWriteMapFile(const FQVKMapFile& file, const std::string& partialFolder,
                                  std::vector<uint8_t> bytes);
// True when a file kept in a partial folder from an earlier attempt is whole: its size and, when
// the catalogue gives one, its SHA-1 match. Runs on a worker.
bool IsKeptMapFileWhole(const FQVKMapFile& file, const std::string& partialFolder);

// ----- the maps folder and installed maps -----

// The first search root's folder of the map, else the map's folder in the maps folder.
std::string GetMapFolder(const std::string& id);
// "<id>.partial" in the maps folder made absolute.
std::string GetPartialFolder(const std::string& id);
// Empty when the id is not valid or the map is not installed; else its "map_version.json"
// version, or "local".
std::string GetInstalledMapVersion(const std::string& id);
bool IsAnyMapInstalled();
// Bytes of every file below every installed map of every search root.
int64_t GetInstalledMapsSize();
bool GetMapsFolderFreeSpace(uint64_t& freeBytes, uint64_t& totalBytes);
std::string FormatByteSize(int64_t bytes);
// Checks and stores a new maps folder; false with the error text, changing nothing.
bool SetMapsFolder(const std::string& text, std::string& error);
// Moves an installed map into "_removed" beside it; true when it was moved.
bool RemoveMap(const std::string& id);
// The text of "map_version.json".
std::string MapVersionJson(const std::string& id, const std::string& version);

// The copies set aside in the "_removed" folders of every search root.
struct FQVKRemovedMaps {
  int32_t Copies = 0;
  int64_t Bytes = 0;
};
FQVKRemovedMaps GetRemovedMaps();
// Deletes the copies set aside (the user's choice; the program never does so by itself) and says
// what went; false with the error text while a download runs or when a copy cannot be deleted.
bool CleanUpRemovedMaps(FQVKRemovedMaps& cleaned, std::string& error);
// Moves `folder` into "_removed" beside it under `stamp` (a new name when taken, so nothing set
// aside earlier is replaced); the new path, empty when the move failed.
std::string SetMapFolderAside(const std::string& folder, const std::string& stamp);
// Puts a finished partial folder in place at `target` (which must not exist): a rename, else a
// copy and delete when the two lie on different file systems.
bool PutMapFolderInPlace(const std::string& partial, const std::string& target);
// "%Y%m%d_%H%M%S" of the local time now.
std::string MapFolderStamp();

// Forgets the catalogue, the running download and the errors (tests).
void ResetMapDownloadsForTests();
