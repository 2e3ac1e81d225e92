#include "Platform/Core/QVKProcess.h"

#include <cerrno>
#include <limits>

#include <signal.h>
#include <unistd.h>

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

} // namespace qvk
