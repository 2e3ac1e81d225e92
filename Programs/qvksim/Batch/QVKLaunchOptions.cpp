/*
 * Collects the command line's switches as text and applies them to the program's folders and the
 * solver's thread count. Reading changes nothing outside the returned options; the two apply
 * functions change settings that the whole process shares. Folders have to be applied before
 * threads, because the thread count may come from the user settings, which are found through those
 * folders.
 */
#include "Programs/qvksim/Batch/QVKLaunchOptions.h"

#include "Platform/Compute/QVKComputeDevice.h"
#include "Platform/Core/QVKCommandLine.h"
#include "Platform/Core/QVKConfig.h"
#include "Platform/Core/QVKPaths.h"

#include <algorithm>
#include <thread>

FQVKLaunchOptions ReadLaunchOptions() {
  FQVKLaunchOptions options;
  // The results of these calls are not looked at: later code judges an option by whether its text
  // is empty, so a switch given without a value counts like one left out.
  qvk::CommandLine::Value("QVKSite", options.Site);
  qvk::CommandLine::Value("QVKJob", options.Job);
  qvk::CommandLine::Value("QVKProjectDir", options.ProjectDir);
  qvk::CommandLine::Value("QVKSavedDir", options.SavedDir);
  qvk::CommandLine::Value("QVKMapsDir", options.MapsDir);
  qvk::CommandLine::Value("QVKThreads", options.Threads);
  options.bHelp = qvk::CommandLine::HasFlag("help") || qvk::CommandLine::HasFlag("h");
  return options;
}

void ApplyLaunchFolders(const FQVKLaunchOptions& options) {
  // An empty switch names no folder: the environment variable still counts, as it would for the
  // command line itself.
  if (!options.ProjectDir.empty()) {
    qvk::Paths::SetProjectDir(options.ProjectDir);
  }
  if (!options.SavedDir.empty()) {
    qvk::Paths::SetSavedDir(options.SavedDir);
  }
  if (!options.MapsDir.empty()) {
    qvk::Paths::SetMapsDirOverride(options.MapsDir);
  }
}

bool ApplyLaunchThreads(const FQVKLaunchOptions& options, std::string* reason) {
  std::string text = options.Threads;
  // Names the source of the count in the reason, so the user knows whether to correct the switch
  // or the setting.
  std::string from = "-QVKThreads=";
  if (text.empty()) {
    // The setting is read only when the switch is empty, so a bad switch is reported and does not
    // fall back to the setting.
    text = qvk::Config::GetString("ComputeThreads").value_or("");
    from = "The setting ComputeThreads";
  }
  // Clears any earlier choice before the first return, so both an empty text and a count that does
  // not parse leave the default in force.
  qvk::SetChosenComputeThreads(0);
  if (text.empty()) {
    return true;
  }
  // The standard library may report 0 when the number of cores is unknown; 1 is then the upper
  // limit, so a count of 1 can still be given.
  const int32_t cores = std::max(1, static_cast<int32_t>(std::thread::hardware_concurrency()));
  int32_t threads = 0;
  std::string why;
  if (!qvk::ParseComputeThreads(text, cores, threads, &why)) {
    if (reason != nullptr) {
      *reason = from + ": " + why;
    }
    return false;
  }
  qvk::SetChosenComputeThreads(threads);
  return true;
}

const char* LaunchUsage() {
  // The exit statuses at the end of this text are those that RunBatchJob returns, so a change to
  // either needs the other.
  return "Usage: qvksim [QVKSite=<site folder>] [QVKJob=<job file>] [options]\n"
         "\n"
         "  QVKSite=<site folder>     the site folder to load (relative paths count from the\n"
         "                            project folder, or name an installed map)\n"
         "  QVKJob=<job file>         run the job file without a window and exit; the result is\n"
         "                            written beside it as <job>.result.json, and creating\n"
         "                            <job>.abort.request beside it stops the job; <job>.lock\n"
         "                            keeps a second run of the same job file from starting\n"
         "  -QVKProjectDir=<folder>   the project folder (holds Data and Plugins)\n"
         "  -QVKSavedDir=<folder>     the folder for runs, settings and caches; a job's\n"
         "                            scenario is read from <folder>/QVK/Scenarios\n"
         "  -QVKMapsDir=<folder>      the folder of installed maps\n"
         "  -QVKBuildStamp=<file>     the build stamp that run records name (found beside the\n"
         "                            program when not given)\n"
         "  -QVKServiceBase=<address> send every web service request to this base address\n"
         "                            instead (a local test server); QVK_SERVICE_BASE also works\n"
         "  -QVKThreads=<n>           the threads the solver runs on, 1 to the cores (also the\n"
         "                            setting ComputeThreads in [QVK] of the user settings);\n"
         "                            by default as many as the site pays for, at most one\n"
         "                            fewer than the cores\n"
         "  -help                     show this text\n"
         "\n"
         "Exit status: 0 when the job is done, 1 when it failed, timed out or was stopped, 2 when\n"
         "no job was given.\n";
}
