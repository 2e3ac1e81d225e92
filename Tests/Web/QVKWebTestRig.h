#pragma once
// A fetch job on the scripted transport, a clock the test sets and a cache folder of its own.

#include "Web/QVKRightNowFetch.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Http/QVKFakeHttp.h"
#include "Platform/Tasks/QVKTasks.h"

#include "Core/QVKTestFolder.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace qvk::test {

struct FWebRig {
  FTestFolder Folder;
  std::shared_ptr<FFakeHttpTransport> Http = std::make_shared<FFakeHttpTransport>();
  FDateTime Now = FDateTime(2025, 1, 20, 12, 0);

  FWebRig() { GameThread::SetCurrentAsGameThread(); }

  std::string CacheFolder() const { return Folder.Path("QVK"); }

  std::shared_ptr<FQVKRightNowFetch> MakeJob() {
    auto job = std::make_shared<FQVKRightNowFetch>();
    job->Transport = Http;
    job->Clock = [this] { return Now; };
    job->CacheFolder = CacheFolder();
    MakeDirectories(job->CacheFolder);
    return job;
  }

  std::string PathOf(const std::string& key) const {
    return JoinPath(CacheFolder(), "rightnow_" + key + ".json");
  }

  // A copy of `key` as an earlier request would have left it, saved at `saved`.
  void SaveCopy(const std::string& key, const std::string& text, FDateTime saved) {
    MakeDirectories(CacheFolder());
    const std::string path = PathOf(key);
    ASSERT_TRUE(WriteTextFile(path, text));
    const auto when =
        std::chrono::system_clock::time_point(std::chrono::seconds(saved.ToUnixSeconds()));
    std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(when));
  }

  std::string ReadCopy(const std::string& key) const {
    std::string text;
    ReadTextFile(PathOf(key), text);
    return text;
  }
};

} // namespace qvk::test
