/*
 * Lets a test script the service answers and run a whole flood-history query on the test thread.
 * Tests register answers on Script, start a query with Query, then call Pump, which alternates
 * between delivering answers, waiting for worker tasks and running their game-thread work. SetUp
 * points process-wide settings at the test's own folders and transport, and TearDown finishes
 * outstanding work before it resets them.
 */
#pragma once
// A flood-history query on the scripted transport, with a project folder and a saved folder of its
// own and every service pointed at an unused loopback port.

#include "Web/QVKFloodHistory.h"
#include "Web/QVKServiceAddresses.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKGzip.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Http/QVKFakeHttp.h"
#include "Platform/Tasks/QVKTasks.h"

#include "Core/QVKTestFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qvk::test {

// Sends the first `Failures` requests whose address contains `Part` to a failing line, the later
// ones to the script.
class FFlakyTransport : public IHttpTransport {
public:
  std::shared_ptr<FFakeHttpTransport> Inner = std::make_shared<FFakeHttpTransport>();
  std::string Part;
  int32_t Failures = 0;

  // The failing answer is registered up front, so Send only has to append the marker to an address
  // to make that request fail.
  FFlakyTransport() { Inner->AnswerFailure("#flaky"); }
  void Send(FHttpRequest request, FHttpCompletion completion) override {
    // An empty Part has to be excluded, because find("") matches any address.
    if (!Part.empty() && request.Url.find(Part) != std::string::npos && Failures > 0) {
      --Failures;
      request.Url += "#flaky";
    }
    Inner->Send(std::move(request), std::move(completion));
  }
};

class FFloodHistoryTest : public ::testing::Test {
protected:
  FTestFolder Folder;
  std::shared_ptr<FFlakyTransport> Http = std::make_shared<FFlakyTransport>();
  // Refers into the object Http owns, so it has to be declared after Http, and Http->Inner must
  // not be replaced during a test.
  FFakeHttpTransport& Script = *Http->Inner;
  int32_t Changes = 0;

  void SetUp() override {
    GameThread::SetCurrentAsGameThread();
    Paths::SetProjectDir(Folder.Path("Project"));
    Paths::SetSavedDir(Folder.Path("Saved"));
    MakeDirectories(Folder.Path("Project/Data"));
    SetServiceBaseOverride("http://127.0.0.1:9");
    // Before :: the compiler skips variables in name lookup, so the first Http is the namespace
    // and the argument is the member.
    Http::SetTransport(Http);
    bStormListBuilding = false;
  }
  void TearDown() override {
    // Workers and their hand-backs may still use the transport and the folders, so they finish
    // before those are reset.
    Tasks::WaitForLaunched();
    GameThread::RunPending();
    Http::SetTransport(nullptr);
    SetServiceBaseOverride("");
    Paths::SetProjectDir("");
    Paths::SetSavedDir("");
    bStormListBuilding = false;
  }

  static std::string Recorded(const std::string& name) {
    std::string text;
    EXPECT_TRUE(
        ReadTextFile(std::string(QVK_SOURCE_DIR) + "/Tests/Fixtures/FloodHistory/" + name, text))
        << name;
    return text;
  }
  static std::string Gzipped(const std::string& text) {
    std::vector<uint8_t> packed;
    EXPECT_TRUE(GzipCompress(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                             packed));
    return std::string(packed.begin(), packed.end());
  }

  std::shared_ptr<FQVKFloodHistory> Query(double lat, double lon, const std::string& name) {
    auto query = std::make_shared<FQVKFloodHistory>();
    // Set before QueryPlace, so changes made during that call are counted too. The lambda holds
    // the fixture's address, so the query must not outlive the test.
    query->OnChanged = [this] { ++Changes; };
    query->QueryPlace(lat, lon, name);
    return query;
  }

  // Runs answers, worker tasks and their game-thread hand-backs until nothing is left.
  void Pump() {
    for (int i = 0; i < 100; ++i) {
      const int32_t delivered = Script.DeliverAll();
      Tasks::WaitForLaunched();
      GameThread::RunPending();
      // An idle script is not yet the end: a worker's hand-back can send a new request. The tasks
      // are therefore run once more, and the loop stops only if that leads to no delivery.
      if (delivered == 0 && Script.NumOpen() == 0) {
        Tasks::WaitForLaunched();
        GameThread::RunPending();
        if (Script.DeliverAll() == 0) {
          return;
        }
      }
    }
  }

  // The pointers refer into query.Records and become invalid when that list changes.
  static std::vector<const FQVKFloodRecord*> RowsOf(const FQVKFloodHistory& query,
                                                    const std::string& source) {
    std::vector<const FQVKFloodRecord*> rows;
    for (const FQVKFloodRecord& row : query.Records) {
      if (row.Source == source) {
        rows.push_back(&row);
      }
    }
    return rows;
  }
};

} // namespace qvk::test
