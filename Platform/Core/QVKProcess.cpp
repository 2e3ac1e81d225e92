#include "Platform/Core/QVKProcess.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qvk {

int64_t CurrentProcessId() {
  return static_cast<int64_t>(::getpid());
}

bool IsProcessRunning(int64_t processId) {
  // Ids beyond pid_t would wrap around to another process (or to a group).
  if (processId <= 0 || processId > std::numeric_limits<pid_t>::max()) {
    return false;
  }
  // Signal 0 only asks whether the process exists; EPERM means it does, under another user.
  return ::kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}

bool IsErrorOutputTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

bool StartDetachedProgram(const std::vector<std::string>& argv, std::string* reason) {
  if (argv.empty() || argv[0].empty()) {
    if (reason != nullptr) {
      *reason = "No program was named to start.";
    }
    return false;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  pid_t child = 0;
  const int error = ::posix_spawnp(&child, argv[0].c_str(), nullptr, nullptr, args.data(), environ);
  if (error != 0) {
    if (reason != nullptr) {
      *reason = "The program " + argv[0] + " could not be started: " + std::strerror(error) + ".";
    }
    return false;
  }
  // Collected when it ends, so it leaves no zombie behind; nobody waits for it otherwise.
  std::thread([child] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

} // namespace qvk
