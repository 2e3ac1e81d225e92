/*
 * Hands the start page's run list, deletion and recording check straight to the run layer's
 * functions and holds no state.
 */
#include "Start/QVKStartServices.h"

#include "Run/QVKHistory.h"

std::vector<FQVKSavedRun> FQVKStartRunsOnDisk::List() {
  return ListSavedRuns();
}

bool FQVKStartRunsOnDisk::Delete(const std::string& folder, std::string* reason) {
  return DeleteSavedRun(folder, reason);
}

bool FQVKStartRunsOnDisk::IsRecording(const std::string& folder) const {
  return IsRunFolderRecording(folder);
}
