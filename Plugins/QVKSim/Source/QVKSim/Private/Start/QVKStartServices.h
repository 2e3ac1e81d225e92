#pragma once
// What the start page asks of the rest of the program besides the site actor's delegates: the
// recorded runs, the map catalogue with its one download and the maps folder, and the user's
// service tokens. Each is an interface so that the page's rules are tested with fakes; the window
// hands the page implementations over the run, web and site layers. Every callback runs on the
// game thread, at most once.

#include "Run/QVKSavedRuns.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// ----- recorded runs -----

class IQVKStartRuns {
public:
  virtual ~IQVKStartRuns() = default;
  // Every recorded run, newest first.
  virtual std::vector<FQVKSavedRun> List() = 0;
  // Deletes one run folder; false with a whole-sentence reason when it is refused or fails.
  virtual bool Delete(const std::string& folder, std::string* reason) = 0;
  // The run that the recorder is writing into now.
  virtual bool IsRecording(const std::string& folder) const = 0;
};

// The runs folder on disk, through the run layer's catalogue.
class FQVKStartRunsOnDisk : public IQVKStartRuns {
public:
  std::vector<FQVKSavedRun> List() override;
  bool Delete(const std::string& folder, std::string* reason) override;
  bool IsRecording(const std::string& folder) const override;
};

// ----- maps -----

// One file of a catalogue map.
struct FQVKCatalogueFile {
  std::string Path;
  int64_t Size = 0;  // bytes once unpacked
  int64_t ZSize = 0; // bytes as sent; 0 when sent unpacked
};

// One map of the catalogue. The id names the map's folder.
struct FQVKCatalogueMap {
  std::string Id;
  std::string Name;
  std::string Description;
  std::string Version;
  std::string Tag;
  std::vector<FQVKCatalogueFile> Files;
};

enum class EQVKStartMapState : uint8_t {
  NotInstalled,
  Installed,
  UpdateAvailable,
  Downloading,
  Failed
};

// The map catalogue, the program's one download job and the maps folder.
class IQVKStartMaps {
public:
  virtual ~IQVKStartMaps() = default;
  using FListDone =
      std::function<void(const std::vector<FQVKCatalogueMap>& list, const std::string& error)>;

  // Reads the catalogue and calls back once with the catalogue list (the one read before when
  // this read failed) and an error text, empty on success. A catalogue on this computer answers
  // before the call returns.
  virtual void FetchMapList(FListDone done) = 0;
  // The catalogue read last; empty before the first good read.
  virtual std::vector<FQVKCatalogueMap> GetMapList() const = 0;
  virtual std::string GetMapCatalogUrl() const = 0;
  virtual EQVKStartMapState GetMapState(const FQVKCatalogueMap& map) const = 0;
  // Empty when the map is not installed; "local" for a map without a version file.
  virtual std::string GetInstalledMapVersion(const std::string& id) const = 0;
  virtual bool IsAnyMapInstalled() const = 0;
  // False, starting nothing, while a download runs or for a map that cannot be downloaded.
  virtual bool StartMapDownload(const FQVKCatalogueMap& map) = 0;
  virtual void CancelMapDownload() = 0;
  // Moves the installed map aside; false with a whole-sentence reason when it cannot.
  virtual bool RemoveMap(const std::string& id, std::string* reason) = 0;
  virtual bool IsMapDownloadBusy() const = 0;
  virtual bool IsDownloadingMap(const std::string& id) const = 0;
  // The running download's fraction done (0 to 1) and its status text; 0 and "" without one.
  virtual float GetMapDownloadProgress(std::string* status) const = 0;
  // What the map's last failed or cancelled download recorded; empty when none.
  virtual std::string GetMapDownloadError(const std::string& id) const = 0;

  // The folder that receives new downloads, as a full path.
  virtual std::string GetMapsFolder() const = 0;
  // An empty path means the standard folder; false with the reason ("that folder can't be
  // written to") when it is refused.
  virtual bool SetMapsFolder(const std::string& path, std::string* error) = 0;
  // Free and total bytes of the drive holding the maps folder; false when the system cannot tell.
  virtual bool GetMapsFolderFreeSpace(uint64_t& freeBytes, uint64_t& totalBytes) const = 0;
  // Bytes on disk of every installed map. Walks every map folder: not for every frame.
  virtual int64_t GetInstalledMapsSize() const = 0;
};

// ----- service tokens -----

// The user's NASA Earthdata and Copernicus tokens. The store reads its file on every call.
class IQVKStartTokens {
public:
  virtual ~IQVKStartTokens() = default;
  using FTestDone = std::function<void(bool bOk, const std::string& text)>;

  virtual std::string GetEarthdataToken() const = 0; // trimmed; empty when none
  virtual std::string GetCopernicusToken() const = 0;
  // Store the token trimmed; an empty token removes it. False with the reason when the store
  // cannot be written.
  virtual bool SetEarthdataToken(const std::string& token, std::string* reason) = 0;
  virtual bool SetCopernicusToken(const std::string& token, std::string* reason) = 0;
  // Ask the service whether the saved token works. Without a saved token the callback runs
  // before the call returns.
  virtual void TestEarthdata(FTestDone done) = 0;
  virtual void TestCopernicus(FTestDone done) = 0;
};

// ----- the program's services -----

// The map download manager and the maps folder of the web and site layers.
class FQVKStartMapsFromWeb : public IQVKStartMaps {
public:
  void FetchMapList(FListDone done) override;
  std::vector<FQVKCatalogueMap> GetMapList() const override;
  std::string GetMapCatalogUrl() const override;
  EQVKStartMapState GetMapState(const FQVKCatalogueMap& map) const override;
  std::string GetInstalledMapVersion(const std::string& id) const override;
  bool IsAnyMapInstalled() const override;
  bool StartMapDownload(const FQVKCatalogueMap& map) override;
  void CancelMapDownload() override;
  bool RemoveMap(const std::string& id, std::string* reason) override;
  bool IsMapDownloadBusy() const override;
  bool IsDownloadingMap(const std::string& id) const override;
  float GetMapDownloadProgress(std::string* status) const override;
  std::string GetMapDownloadError(const std::string& id) const override;
  std::string GetMapsFolder() const override;
  bool SetMapsFolder(const std::string& path, std::string* error) override;
  bool GetMapsFolderFreeSpace(uint64_t& freeBytes, uint64_t& totalBytes) const override;
  int64_t GetInstalledMapsSize() const override;
};

// The token store and the token tests of the web layer.
class FQVKStartTokensFromWeb : public IQVKStartTokens {
public:
  std::string GetEarthdataToken() const override;
  std::string GetCopernicusToken() const override;
  bool SetEarthdataToken(const std::string& token, std::string* reason) override;
  bool SetCopernicusToken(const std::string& token, std::string* reason) override;
  void TestEarthdata(FTestDone done) override;
  void TestCopernicus(FTestDone done) override;
};
