/*
 * Runs a Python web server as a child process for tests and reads back the requests it logged.
 * Start makes a temporary work folder, forks, and waits for the child to print its port on a pipe;
 * that port then feeds BaseUrl. Requests parses the log in the work folder, so it must be called
 * before Stop, which ends the child and deletes that folder.
 */
#include "QVKFixtureServer.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKText.h"

#include <nlohmann/json.hpp>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace qvk::test {
namespace {

// A non-empty environment variable wins over the path compiled in; an empty one counts as unset.
std::string SourceDir() {
  if (const char* env = std::getenv("QVK_SOURCE_DIR"); env != nullptr && *env != '\0') {
    return env;
  }
  return QVK_SOURCE_DIR;
}

void SetReason(std::string* reason, std::string text) {
  if (reason != nullptr) {
    *reason = std::move(text);
  }
}

// Reads one line from `fd` within `seconds`; false on time-out or end of output.
bool ReadLine(int fd, double seconds, std::string& line) {
  // The deadline is fixed once, so output that trickles in cannot stretch the total wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  line.clear();
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return false;
    }
    pollfd p{fd, POLLIN, 0};
    // A time-out or an interrupted poll goes back to the deadline check, which decides whether to
    // give up.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      continue;
    }
    char c = 0;
    if (::read(fd, &c, 1) != 1) {
      return false;
    }
    if (c == '\n') {
      return true;
    }
    line.push_back(c);
  }
}

} // namespace

FFixtureServer::~FFixtureServer() {
  Stop();
}

std::string FFixtureServer::AnswersFolder() {
  return JoinPath(SourceDir(), "Tests/Fixtures/Answers");
}

bool FFixtureServer::Start(const std::string& answersFolder, std::string* reason) {
  Stop();
  // mkdtemp overwrites the X characters in place, so it needs a writable string and not a literal.
  std::string folderTemplate =
      (std::filesystem::temp_directory_path() / "qvk_fixture_server_XXXXXX").string();
  if (::mkdtemp(folderTemplate.data()) == nullptr) {
    SetReason(reason, "The fixture server's work folder could not be made.");
    return false;
  }
  WorkFolder = folderTemplate;
  LogPath = JoinPath(WorkFolder, "requests.log");
  const std::string script = JoinPath(SourceDir(), "Tests/Fixtures/QVKFixtureServer.py");
  const std::string answers = answersFolder.empty() ? AnswersFolder() : answersFolder;

  int out[2];
  if (::pipe(out) != 0) {
    SetReason(reason, "The fixture server's output pipe could not be made.");
    return false;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(out[0]);
    ::close(out[1]);
    SetReason(reason, "The fixture server could not be started.");
    return false;
  }
  // The child's standard output becomes the pipe. If exec fails, _exit leaves without running the
  // parent's exit handlers or flushing its copied buffers.
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::execlp("python3", "python3", script.c_str(), "--answers", answers.c_str(), "--log",
             LogPath.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  Pid = child;
  std::string line;
  // The parent has closed its own write end by now, so a child that dies early gives end of output
  // at once instead of using up the ten seconds.
  const bool bLine = ReadLine(out[0], 10.0, line);
  ::close(out[0]);
  int32_t port = 0;
  // For "port 8080" the number is parsed from index 5, just after the space.
  if (!bLine || !StartsWith(line, "port ") || !ParseInt32(line.substr(5), port) || port <= 0) {
    Stop();
    SetReason(reason, "The fixture server did not report its port (is python3 installed?).");
    return false;
  }
  PortNumber = port;
  return true;
}

// May be called when nothing runs. The child is waited for before the folder goes, because its log
// lies in there.
void FFixtureServer::Stop() {
  if (Pid > 0) {
    ::kill(static_cast<pid_t>(Pid), SIGTERM);
    int status = 0;
    ::waitpid(static_cast<pid_t>(Pid), &status, 0);
    Pid = 0;
  }
  PortNumber = 0;
  if (!WorkFolder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(WorkFolder, ignored);
    WorkFolder.clear();
  }
}

std::string FFixtureServer::BaseUrl() const {
  return Printf("http://127.0.0.1:%d", PortNumber);
}

std::vector<FLoggedRequest> FFixtureServer::Requests() const {
  std::vector<FLoggedRequest> requests;
  std::string text;
  if (!ReadTextFile(LogPath, text)) {
    return requests;
  }
  for (const std::string& line : Split(text, '\n', false)) {
    // With exceptions turned off, a malformed line gives a discarded value, which the object test
    // below skips.
    const nlohmann::json json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_object()) {
      continue;
    }
    FLoggedRequest r;
    r.Method = json.value("method", "");
    r.Path = json.value("path", "");
    r.Query = json.value("query", "");
    if (const auto headers = json.find("headers"); headers != json.end() && headers->is_object()) {
      for (const auto& [name, value] : headers->items()) {
        if (value.is_string()) {
          r.Headers[ToLower(name)] = value.get<std::string>();
        }
      }
    }
    requests.push_back(std::move(r));
  }
  return requests;
}

} // namespace qvk::test
