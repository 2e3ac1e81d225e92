// Comparison of a saved run with what was measured during its time window.

#include "Run/QVKSiteActor.h"

bool AQVKSiteActor::CompareRun(const std::string& runFolder, std::string& reason) {
  (void)runFolder;
  reason = "this version cannot compare runs yet";
  return false;
}

void AQVKSiteActor::CompareFromStartPage(const std::string& runFolder) {
  std::string reason;
  if (!CompareRun(runFolder, reason)) {
    CloseScenarioPage();
    OpenStartPage("That run can't be compared: " + reason + ".", false);
  }
}
