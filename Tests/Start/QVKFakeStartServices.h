/*
 * Lets the start page's tests run without real folders, downloads or accounts. The page reaches
 * the fakes through their interfaces while the test reads and sets the same public fields, so both
 * sides share one state. A refusal text doubles as a switch: empty lets the call succeed,
 * otherwise the call fails with that text and changes nothing. Work that takes time stays open
 * until the test ends it, either by calling a stored callback or by finishing the download.
 * Nothing is locked, so the page and the test must run on one thread.
 */
#pragma once
// Stand-ins for the runs folder, the map catalogue and downloads, and the token store, for the
// start page's tests: each keeps what it was asked and answers from fields the test sets.

#include "Start/QVKStartPageModel.h"

#include "Platform/Core/QVKText.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class FQVKFakeStartRuns : public IQVKStartRuns {
public:
  std::vector<FQVKSavedRun> Runs;
  std::string RecordingFolder;
  std::string RefuseReason; // not empty: every delete fails with it
  std::vector<std::string> Deleted;
  // Lets a test see how often the page reads the list again.
  int32_t ListCalls = 0;

  std::vector<FQVKSavedRun> List() override {
    ++ListCalls;
    return Runs;
  }
  // The reason is written without a null check, so callers must pass a string whenever a refusal
  // is set. A folder that is not in Runs still counts as deleted and is recorded.
  bool Delete(const std::string& folder, std::string* reason) override {
    if (!RefuseReason.empty()) {
      *reason = RefuseReason;
      return false;
    }
    Deleted.push_back(folder);
    std::erase_if(Runs, [&](const FQVKSavedRun& r) { return r.Folder == folder; });
    return true;
  }
  bool IsRecording(const std::string& folder) const override {
    // An empty RecordingFolder means nothing is being recorded; without the first test an empty
    // folder name would match it.
    return !RecordingFolder.empty() && qvk::EqualsIgnoreCase(folder, RecordingFolder);
  }
};

// Models one download at a time over a catalogue. A fetch copies Catalogue to ReadLast,
// StartMapDownload marks a map as running, and Finish moves it to Installed or Errors. GetMapState
// derives its answer from these fields on each call, so a test may also set them directly.
class FQVKFakeStartMaps : public IQVKStartMaps {
public:
  std::vector<FQVKCatalogueMap> Catalogue; // what the server holds
  std::vector<FQVKCatalogueMap> ReadLast;  // the catalogue list as read last
  std::string FetchError;                  // the next fetches fail with it
  bool bAnswerAtOnce = true;               // a catalogue file on this computer
  std::vector<FListDone> PendingFetches;
  int32_t Fetches = 0;

  std::vector<std::pair<std::string, std::string>> Installed; // id, version
  std::string DownloadingId;
  bool bBusy = false;
  float Fraction = 0.f;
  std::string DownloadStatus;
  std::vector<std::pair<std::string, std::string>> Errors; // id, recorded error
  bool bRefuseDownload = false;
  std::string RemoveRefusal;
  std::vector<std::string> Started, Removed;
  int32_t Cancels = 0;

  std::string Folder = "/home/user/.local/share/Quorvan/Maps";
  std::string FolderRefusal;
  bool bFreeSpaceKnown = true;
  uint64_t FreeBytes = 5ull << 30;
  int64_t InstalledBytes = 3ll << 20;
  // Mutable because the size query that counts its calls is const.
  mutable int32_t SizeWalks = 0;

  void FetchMapList(FListDone done) override {
    ++Fetches;
    if (bAnswerAtOnce) {
      Answer(done);
    } else {
      PendingFetches.push_back(std::move(done));
    }
  }
  void AnswerPending() {
    // The list is moved out first because a callback may fetch again, which appends to
    // PendingFetches and would upset a loop over it. Such new requests wait for the next call.
    std::vector<FListDone> pending = std::move(PendingFetches);
    PendingFetches.clear();
    for (FListDone& done : pending) {
      Answer(done);
    }
  }
  std::vector<FQVKCatalogueMap> GetMapList() const override { return ReadLast; }
  std::string GetMapCatalogUrl() const override { return "http://127.0.0.1:8123/maps.json"; }
  // The order decides: a running download comes first, then an installed version, and a recorded
  // error last. Version "1" installed against "2" in the catalogue gives UpdateAvailable, even
  // after a failed update; "local" counts as current whatever the catalogue says.
  EQVKStartMapState GetMapState(const FQVKCatalogueMap& map) const override {
    if (IsDownloadingMap(map.Id)) {
      return EQVKStartMapState::Downloading;
    }
    const std::string version = GetInstalledMapVersion(map.Id);
    if (!version.empty()) {
      return version == "local" || qvk::EqualsIgnoreCase(version, map.Version)
                 ? EQVKStartMapState::Installed
                 : EQVKStartMapState::UpdateAvailable;
    }
    return GetMapDownloadError(map.Id).empty() ? EQVKStartMapState::NotInstalled
                                               : EQVKStartMapState::Failed;
  }
  std::string GetInstalledMapVersion(const std::string& id) const override {
    return Find(Installed, id);
  }
  bool IsAnyMapInstalled() const override { return !Installed.empty(); }
  bool StartMapDownload(const FQVKCatalogueMap& map) override {
    // A refused start is not recorded, so Started holds accepted downloads only.
    if (bBusy || bRefuseDownload) {
      return false;
    }
    Started.push_back(map.Id);
    DownloadingId = map.Id;
    bBusy = true;
    // Drops the error of an earlier try; otherwise the map could still read as failed after this
    // one.
    std::erase_if(Errors, [&](const auto& e) { return qvk::EqualsIgnoreCase(e.first, map.Id); });
    return true;
  }
  void CancelMapDownload() override {
    // Counts requests made while idle too. A running download ends with the error "Cancelled", so
    // a map that was not installed then reads as Failed.
    ++Cancels;
    if (bBusy) {
      Finish(false, "Cancelled");
    }
  }
  bool RemoveMap(const std::string& id, std::string* reason) override {
    if (!RemoveRefusal.empty()) {
      *reason = RemoveRefusal;
      return false;
    }
    Removed.push_back(id);
    std::erase_if(Installed, [&](const auto& m) { return qvk::EqualsIgnoreCase(m.first, id); });
    return true;
  }
  bool IsMapDownloadBusy() const override { return bBusy; }
  bool IsDownloadingMap(const std::string& id) const override {
    return bBusy && qvk::EqualsIgnoreCase(DownloadingId, id);
  }
  float GetMapDownloadProgress(std::string* status) const override {
    // The status pointer may be null here. While idle the answer is an empty text and zero,
    // whatever the fields hold.
    if (status) {
      *status = bBusy ? DownloadStatus : "";
    }
    return bBusy ? Fraction : 0.f;
  }
  std::string GetMapDownloadError(const std::string& id) const override { return Find(Errors, id); }
  std::string GetMapsFolder() const override { return Folder; }
  bool SetMapsFolder(const std::string& path, std::string* error) override {
    if (!FolderRefusal.empty()) {
      *error = FolderRefusal;
      return false;
    }
    // An empty path goes back to the default folder, which must stay the same text as the initial
    // value of Folder.
    Folder = path.empty() ? "/home/user/.local/share/Quorvan/Maps" : path;
    return true;
  }
  bool GetMapsFolderFreeSpace(uint64_t& freeBytes, uint64_t& totalBytes) const override {
    // Both numbers are filled in even when the result says they are unknown; the total is twice
    // the free space, 10 GiB by default.
    freeBytes = FreeBytes;
    totalBytes = FreeBytes * 2;
    return bFreeSpaceKnown;
  }
  int64_t GetInstalledMapsSize() const override {
    ++SizeWalks;
    return InstalledBytes;
  }

  // The running download ends: installed with the map's version, or failed with `error`.
  void Finish(bool bInstalled, const std::string& error = "") {
    // The id is copied before DownloadingId is cleared, since both branches below still need it.
    const std::string id = DownloadingId;
    bBusy = false;
    DownloadingId.clear();
    if (bInstalled) {
      // The version comes from the list as last read, so a test must have fetched the map or set
      // ReadLast before finishing; a map not found there is not installed.
      for (const FQVKCatalogueMap& map : ReadLast) {
        if (qvk::EqualsIgnoreCase(map.Id, id)) {
          Installed.emplace_back(map.Id, map.Version);
        }
      }
    } else {
      Errors.emplace_back(id, error);
    }
  }

private:
  static std::string Find(const std::vector<std::pair<std::string, std::string>>& pairs,
                          const std::string& id) {
    // The first match wins, ignoring case. An empty result stands for "not there", which the state
    // logic relies on.
    for (const auto& [key, value] : pairs) {
      if (qvk::EqualsIgnoreCase(key, id)) {
        return value;
      }
    }
    return {};
  }
  void Answer(const FListDone& done) {
    // A failed fetch keeps the earlier list and hands it over together with the error.
    if (FetchError.empty()) {
      ReadLast = Catalogue;
    }
    done(ReadLast, FetchError);
  }
};

class FQVKFakeStartTokens : public IQVKStartTokens {
public:
  std::string Earthdata, Copernicus;
  std::string StoreRefusal; // not empty: the store cannot be written
  std::vector<FTestDone> PendingEarthdata, PendingCopernicus;

  std::string GetEarthdataToken() const override { return Earthdata; }
  std::string GetCopernicusToken() const override { return Copernicus; }
  bool SetEarthdataToken(const std::string& token, std::string* reason) override {
    return Store(Earthdata, token, reason);
  }
  bool SetCopernicusToken(const std::string& token, std::string* reason) override {
    return Store(Copernicus, token, reason);
  }
  // Without a token the answer comes inside this call; otherwise the callback waits in the pending
  // list until the test calls it.
  void TestEarthdata(FTestDone done) override {
    if (Earthdata.empty()) {
      done(false, "No token saved yet.");
    } else {
      PendingEarthdata.push_back(std::move(done));
    }
  }
  void TestCopernicus(FTestDone done) override {
    if (Copernicus.empty()) {
      done(false, "No Copernicus token saved yet.");
    } else {
      PendingCopernicus.push_back(std::move(done));
    }
  }

private:
  bool Store(std::string& slot, const std::string& token, std::string* reason) {
    if (!StoreRefusal.empty()) {
      *reason = StoreRefusal;
      return false;
    }
    // Blanks around the token are dropped, so tests compare with the trimmed text, and a blank
    // token empties the slot.
    slot = qvk::Trim(token);
    return true;
  }
};

// A catalogue map of one file.
inline FQVKCatalogueMap CatalogueMap(const std::string& id, const std::string& name,
                                     int64_t size = 2 << 20, int64_t zsize = 1 << 20,
                                     const std::string& version = "2") {
  FQVKCatalogueMap map;
  map.Id = id;
  map.Name = name;
  map.Description = "A map.";
  map.Version = version;
  // By default the file has a size of 2 MiB and a zsize of 1 MiB.
  map.Files.push_back({"header.json", size, zsize});
  return map;
}
