// The program's start-up: reads the command line once, then runs the batch job it names
// ("QVKJob=") without a window and exits, or opens the window.

#include "Programs/qvksim/Batch/QVKBatchProgram.h"
#include "Programs/qvksim/Batch/QVKLaunchOptions.h"
#include "Programs/qvksim/Window/QVKWindowProgram.h"

#include "Platform/Core/QVKCommandLine.h"
#include "Platform/Http/QVKCurlHttp.h"

#include <cstdio>
#include <memory>
#include <string>

int main(int argc, char** argv) {
  qvk::CommandLine::Set(argc, argv);
  const FQVKLaunchOptions options = ReadLaunchOptions();
  if (options.bHelp) {
    std::fputs(LaunchUsage(), stdout);
    return 0;
  }
  ApplyLaunchFolders(options);
  std::string reason;
  if (!ApplyLaunchThreads(options, &reason)) {
    std::fprintf(stderr, "qvksim: %s\n", reason.c_str());
  }
  // Web requests go out through libcurl, ticked by whichever frame loop runs.
  qvk::Http::SetTransport(std::make_shared<qvk::FCurlHttpTransport>());
  const int exitCode = options.Job.empty() ? RunWindow(options) : RunBatchJob(options);
  qvk::Http::SetTransport(nullptr);
  return exitCode;
}
