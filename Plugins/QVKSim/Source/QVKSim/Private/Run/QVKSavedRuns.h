#pragma once
// The catalogue of saved runs: the run folders under the runs folder, as the start page lists
// and deletes them.

#include "Platform/Core/QVKDateTime.h"

#include <cstdint>
#include <string>
#include <vector>

struct FQVKSavedRun {
  std::string Folder;         // absolute path of the run folder
  std::string Title;          // "title" of "run.json"
  qvk::FDateTime Started;     // "started" of "run.json" (UTC); 0 ticks when it does not parse
  float HoursRecorded = 0.0f; // time of the last row of "frames.csv" in hours
  int64_t HistoryBytes = -1;  // size of "history.bin"; -1 when missing
  bool bRealDates = false;    // from "state.bin"
  int64_t RunStartTicks = 0;  // from "state.bin": UTC ticks of simulated time 0
  float RunSeconds = 0.0f;    // from "state.bin": planned length of the run
};

// The saved folder joined with "QVK" and "Runs", absolute.
std::string QVKRunsDir();

// Every folder of the runs folder whose "run.json" is a JSON object, newest first.
std::vector<FQVKSavedRun> ListSavedRuns();

// Deletes one run folder with everything in it. Refuses, with the reason, anything that after
// resolving ".." and links is not inside the runs folder, and the folder of a run that is being
// recorded. A folder that is already gone counts as deleted.
bool DeleteSavedRun(const std::string& folder, std::string* reason = nullptr);

// The leading values of the folder's "state.bin"; the outputs are untouched on failure.
bool ReadRunStateHeader(const std::string& folder, int64_t& outRunStartTicks, float& outRunSeconds,
                        bool& outRealDates, std::string* reason = nullptr);
