#pragma once
// The local web server of the tests (QVKFixtureServer.py): started on 127.0.0.1 with a free port,
// serving the recorded answers under Tests/Fixtures/Answers (or another folder) and the fault
// modes that the script lists; stopped when the object goes. Nothing it serves leaves the machine.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qvk::test {

// One request as the server logged it.
struct FLoggedRequest {
  std::string Method;
  std::string Path;
  std::string Query;
  std::map<std::string, std::string> Headers; // names in lower case
  bool HasHeader(const std::string& lowerName) const { return Headers.count(lowerName) > 0; }
};

class FFixtureServer {
public:
  FFixtureServer() = default;
  ~FFixtureServer(); // stops the server
  FFixtureServer(const FFixtureServer&) = delete;
  FFixtureServer& operator=(const FFixtureServer&) = delete;

  // Starts the server on the answers folder (empty: the recorded answers of the fixtures) and
  // waits for its port; false with a reason when it does not come up within a few seconds.
  bool Start(const std::string& answersFolder = "", std::string* reason = nullptr);
  void Stop();
  bool IsRunning() const { return Pid > 0; }

  int32_t Port() const { return PortNumber; }
  // "http://127.0.0.1:<port>", without a slash at the end.
  std::string BaseUrl() const;
  // Every request logged so far, in order.
  std::vector<FLoggedRequest> Requests() const;

  // The recorded answers folder of the fixtures.
  static std::string AnswersFolder();

private:
  int64_t Pid = 0;
  int32_t PortNumber = 0;
  std::string WorkFolder;
  std::string LogPath;
};

} // namespace qvk::test
