#include "Programs/qvksim/Window/QVKWindowProgram.h"

#include "Programs/qvksim/Batch/QVKLaunchOptions.h"

#include <cstdio>

int RunWindow(const FQVKLaunchOptions& options) {
  (void)options;
  std::fprintf(stderr, "qvksim: the interactive window is not available in this build. Run a "
                       "batch job with QVKJob=<job file> (see -help).\n");
  return 2;
}
