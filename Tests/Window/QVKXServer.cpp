#include "QVKXServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace qvk::test {
namespace {

struct FServer {
  pid_t Pid = -1;
  bool bTried = false;
  bool bOk = false;
  std::string Reason;
  ~FServer() {
    if (Pid > 0) {
      kill(Pid, SIGTERM);
      waitpid(Pid, nullptr, 0);
    }
  }
};

FServer& Server() {
  static FServer server;
  return server;
}

// Starts Xvfb on a free display, which it writes to the pipe once it accepts clients.
bool StartXvfb(FServer& server) {
  int fds[2];
  if (pipe(fds) != 0) {
    server.Reason = "no pipe could be made for Xvfb";
    return false;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    server.Reason = "Xvfb could not be started (fork failed)";
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    // The server goes with the test program, however it ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
    }
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  server.Pid = pid;
  std::string number;
  pollfd poller{fds[0], POLLIN, 0};
  // Xvfb is up within a second or two; ten is the limit before the tests give up on it.
  while (poll(&poller, 1, 10000) > 0) {
    char c = 0;
    const ssize_t n = read(fds[0], &c, 1);
    if (n <= 0 || c == '\n') {
      break;
    }
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    server.Reason = "Xvfb did not start (is the xvfb package installed?)";
    return false;
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return true;
}

} // namespace

bool EnsureXServer(std::string* reason) {
  FServer& server = Server();
  if (!server.bTried) {
    server.bTried = true;
    // A server of our own first, so the tests never open windows on the user's screen.
    const char* display = std::getenv("DISPLAY");
    server.bOk = StartXvfb(server) || (display != nullptr && *display != '\0');
    // The X platform of the toolkit, whatever the environment asks for (offscreen has no GL).
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
  if (!server.bOk && reason) {
    *reason = "No X server could start for the window tests: " + server.Reason + ".";
  }
  return server.bOk;
}

} // namespace qvk::test

// Memory that the graphics driver, the X client libraries and the font and message-bus
// libraries keep until the process ends on purpose; none of it is ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libGLX_mesa\nleak:libGLX\nleak:swrast_dri\nleak:libgallium\nleak:libLLVM\n"
         "leak:libX11\nleak:libxcb\nleak:libfontconfig\nleak:libfreetype\nleak:libdbus\n"
         "leak:libglib\n";
}

// The leak check stops every thread at exit to scan their stacks, and under load it can catch
// the software renderer's worker threads half torn down and crash ("Tracer caught signal 11"),
// failing a test that passed. The window suites therefore run without it; every library they
// test runs with it in its own suite.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0";
}
