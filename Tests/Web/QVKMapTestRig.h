#pragma once
// A project, a maps folder and a map server folder of their own for the map download tests, and
// the maps the server offers: the files of a fixture site, packed with zlib or not, whole or in
// pieces, with their SHA-1 sums.

#include "Web/QVKMapDownloads.h"
#include "Web/QVKServiceAddresses.h"

#include "Fixtures/QVKFixtureSites.h"

#include "Platform/Core/QVKCompression.h"
#include "Platform/Core/QVKConfig.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKHash.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Http/QVKHttp.h"
#include "Platform/Json/QVKJsonConverter.h"
#include "Platform/Tasks/QVKTasks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qvk::test {

// How the server sends a map's files.
struct FServeOptions {
  bool bPacked = false;
  int32_t Parts = 0;
  bool bSha1 = true;
  // Where the site's files other than its header lie in the map ("" for a site the reader reads).
  std::string Subfolder = "grid/";
};

inline std::string MakeTempFolder(const std::string& parent, const std::string& name) {
  std::string pattern = JoinPath(parent, name + "_XXXXXX");
  const char* made = ::mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr) << pattern;
  return made ? std::string(made) : JoinPath("/tmp", name);
}

class FMapRig {
public:
  // The project (with its "Data" folder) may lie on another file system than the maps folder.
  explicit FMapRig(const std::string& projectParent = "/tmp")
      : Root(MakeTempFolder(projectParent, "qvk_maps_project")),
        Other(MakeTempFolder("/tmp", "qvk_maps_rest")) {
    for (const char* dir : {"Data", "Plugins/QVKSim", "Saved"}) {
      EXPECT_TRUE(MakeDirectories(JoinPath(Root, dir)));
    }
    Maps = JoinPath(Other, "Maps");
    Server = JoinPath(Other, "Server");
    EXPECT_TRUE(MakeDirectories(Maps));
    EXPECT_TRUE(MakeDirectories(Server));
    Paths::SetProjectDir(Root);
    Paths::SetSavedDir(JoinPath(Root, "Saved"));
    Paths::SetMapsDirOverride(Maps);
    setenv("XDG_DATA_HOME", JoinPath(Other, "AppData").c_str(), 1);
    unsetenv("LOCALAPPDATA");
    Config::Reload();
    SetServiceBaseOverride("");
    ResetMapDownloadsForTests();
    GameThread::SetCurrentAsGameThread();
    UseCatalog(JoinPath(Server, "maps.json"));
  }
  ~FMapRig() {
    // A check still running on a worker writes below the folders about to go.
    Tasks::WaitForLaunched();
    ResetMapDownloadsForTests();
    Http::SetTransport(nullptr);
    SetServiceBaseOverride("");
    Paths::SetProjectDir("");
    Paths::SetSavedDir("");
    Paths::SetMapsDirOverride("");
    Config::Reload();
    DeleteDirectoryTree(Root);
    DeleteDirectoryTree(Other);
  }
  FMapRig(const FMapRig&) = delete;
  FMapRig& operator=(const FMapRig&) = delete;

  // The catalogue location, through the game configuration.
  void UseCatalog(const std::string& location) const {
    EXPECT_TRUE(WriteTextFile(JoinPath(Paths::ConfigDir(), "DefaultGame.ini"),
                              "[QVK]\nMapCatalogUrl=" + location + "\n"));
    Config::Reload();
  }

  // A site (a flat basin unless `make` writes another) offered by the server under `id`. The
  // entry is what the catalogue lists; the files lie in the server folder under their request
  // names.
  FQVKMapEntry Serve(const std::string& id, const std::string& version,
                     const FServeOptions& options = {},
                     const std::function<FFixtureSite(const std::string&)>& make = {}) {
    const std::string folder = JoinPath(Other, "sites/" + id + "_" + version);
    const FFixtureSite site = make ? make(folder) : MakeFlatBasin(folder);
    EXPECT_TRUE(site.Ok) << site.Error;
    FQVKMapEntry entry;
    entry.Id = id;
    entry.Name = "Basin " + id;
    entry.Version = version;
    for (const std::string& name : ListFiles(site.Folder)) {
      std::vector<uint8_t> bytes;
      EXPECT_TRUE(ReadBinaryFile(JoinPath(site.Folder, name), bytes));
      FQVKMapFile file;
      file.Path = name == "header.json" ? name : options.Subfolder + name;
      file.Size = static_cast<int64_t>(bytes.size());
      file.Sha1 = options.bSha1 ? Sha1Hex(bytes) : "";
      file.Parts = options.Parts;
      if (options.bPacked) {
        std::vector<uint8_t> packed;
        EXPECT_TRUE(ZlibCompress(bytes, packed));
        bytes = std::move(packed);
        file.ZSize = static_cast<int64_t>(bytes.size());
      }
      SendAs(entry.Id, file, bytes);
      entry.Files.push_back(file);
    }
    Catalog.push_back(entry);
    WriteCatalog();
    return entry;
  }

  // Writes `bytes` as the server sends the file: whole, or cut into its pieces.
  void SendAs(const std::string& id, const FQVKMapFile& file, const std::vector<uint8_t>& bytes) {
    const int32_t parts = std::max(file.Parts, 1);
    const size_t piece = (bytes.size() + static_cast<size_t>(parts) - 1) / parts;
    for (int32_t p = 0; p < parts; ++p) {
      const size_t begin = std::min(bytes.size(), piece * static_cast<size_t>(p));
      const size_t end = std::min(bytes.size(), begin + piece);
      const std::string path = JoinPath(Server, MapFileRequestName(id, file, p, false));
      EXPECT_TRUE(MakeDirectories(ParentPath(path)));
      EXPECT_TRUE(WriteBinaryFile(
          path, std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(end))));
    }
  }

  void WriteCatalog() const {
    FJson maps = FJson::array();
    for (const FQVKMapEntry& entry : Catalog) {
      FJson files = FJson::array();
      for (const FQVKMapFile& f : entry.Files) {
        files.push_back({{"path", f.Path},
                         {"size", f.Size},
                         {"zsize", f.ZSize},
                         {"sha1", f.Sha1},
                         {"parts", f.Parts}});
      }
      maps.push_back(
          {{"id", entry.Id}, {"name", entry.Name}, {"version", entry.Version}, {"files", files}});
    }
    EXPECT_TRUE(WriteTextFile(JoinPath(Server, "maps.json"), FJson{{"maps", maps}}.dump(1)));
  }

  // Runs game-thread work until the download ends (or a few seconds pass); `tick` drives a
  // transport.
  static bool RunDownload(const std::function<void()>& tick = {}) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (IsMapDownloadBusy() && std::chrono::steady_clock::now() < until) {
      if (tick) {
        tick();
      }
      GameThread::RunPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !IsMapDownloadBusy();
  }

  // The relative paths and contents of every file below `folder`.
  static std::vector<std::pair<std::string, std::string>> Contents(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& dir : ListDirectories(folder)) {
      for (auto& [name, text] : Contents(JoinPath(folder, dir))) {
        out.emplace_back(dir + "/" + name, text);
      }
    }
    for (const std::string& name : ListFiles(folder)) {
      std::vector<uint8_t> bytes;
      ReadBinaryFile(JoinPath(folder, name), bytes);
      out.emplace_back(name, std::string(bytes.begin(), bytes.end()));
    }
    return out;
  }

  std::string Root;
  std::string Other;
  std::string Maps;
  std::string Server;
  std::vector<FQVKMapEntry> Catalog;
};

} // namespace qvk::test
