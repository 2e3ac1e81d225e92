#pragma once
// What the command line asks of the program, read once at start-up and handed to the branch that
// runs: the batch job ("QVKJob=") or the window.

#include <string>

struct FQVKLaunchOptions {
  std::string Site;       // "QVKSite=": the site folder to load, as given
  std::string Job;        // "QVKJob=": the job file to run without a window; empty opens the window
  std::string ProjectDir; // "-QVKProjectDir="
  std::string SavedDir;   // "-QVKSavedDir="
  std::string MapsDir;    // "-QVKMapsDir="
  std::string Threads;    // "-QVKThreads=": the solver's thread count, as given
  bool bHelp = false;     // "-help" or "-h": show the usage and do nothing else
};

// The launch options of the program's command line (qvk::CommandLine).
FQVKLaunchOptions ReadLaunchOptions();

// Points the program's folders (qvk::Paths) at the folders the options name; a folder that they
// do not name keeps its environment variable or its default.
void ApplyLaunchFolders(const FQVKLaunchOptions& options);

// Chooses the solver's thread count: "-QVKThreads=" when given, else the setting ComputeThreads
// of section [QVK] (so after ApplyLaunchFolders, which places the settings), else none is chosen
// and the default stands. False with a reason when the count given is not one; the default
// stands then too.
bool ApplyLaunchThreads(const FQVKLaunchOptions& options, std::string* reason);

// The text that "-help" shows.
const char* LaunchUsage();
