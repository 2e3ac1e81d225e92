// Minimal bodies of the site actor's members whose own work is still to be written: each leaves
// the run as it is, or refuses with a reason that the start page can show. A member moves out of
// this file when its own file is written.

#include "Run/QVKSiteActor.h"

// ----- replay, continuation, comparison, recording, live refresh -----

void AQVKSiteActor::RecordStep() {}

void AQVKSiteActor::RefreshRainGauges() {}

void AQVKSiteActor::StepReplay(int32_t frames) {
  (void)frames;
  EndNewlyFloodedView();
}

void AQVKSiteActor::SeekReplay(float seconds) {
  (void)seconds;
  EndNewlyFloodedView();
}

void AQVKSiteActor::ToggleNewlyFloodedView() {
  EndNewlyFloodedView();
}

void AQVKSiteActor::ReplayFromStartPage(const std::string& runFolder) {
  (void)runFolder;
  CloseScenarioPage();
  OpenStartPage("That run can't be replayed: this version cannot replay saved runs yet.", false);
}

void AQVKSiteActor::ContinueFromStartPage(const std::string& runFolder) {
  (void)runFolder;
  CloseScenarioPage();
  OpenStartPage("That run can't be continued: this version cannot continue saved runs yet.", false);
}

void AQVKSiteActor::CompareFromStartPage(const std::string& runFolder) {
  (void)runFolder;
  CloseScenarioPage();
  OpenStartPage("That run can't be compared: this version cannot compare runs yet.", false);
}
