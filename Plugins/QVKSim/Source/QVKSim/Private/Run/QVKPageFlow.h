#pragma once
// The full-screen page on the screen (start, scenario or comparison page) and where the user
// came from: whether the run was paused before the page opened and whether the scenario page
// was opened from the start page, which decides where its cancel leads.

#include "Run/QVKServices.h"

#include <memory>

class FQVKPageFlow {
public:
  bool IsOpen() const { return Page != nullptr; }
  const std::shared_ptr<IQVKPage>& GetPage() const { return Page; }
  // The viewport wrapper of the page.
  const std::shared_ptr<FQVKPageHostWidget>& GetHost() const { return Host; }
  // Puts `page` on the screen in a new wrapper, which is returned for the viewport.
  const std::shared_ptr<FQVKPageHostWidget>& Show(std::shared_ptr<IQVKPage> page);
  // The page is off the screen.
  void Close();

  // The pause as it was when the shown page opened, put back when it closes without a run.
  void RememberPause(bool bPaused) { bPausedBeforePage = bPaused; }
  bool WasPausedBeforePage() const { return bPausedBeforePage; }
  void SetScenarioFromStart(bool bFromStart) { bScenarioFromStart = bFromStart; }
  bool IsScenarioFromStart() const { return bScenarioFromStart; }
  // The scenario page's cancel goes back to a run under way unless the page was opened from the
  // start page.
  bool CancelReturnsToRun(bool bRunGoing) const { return !bScenarioFromStart && bRunGoing; }

private:
  std::shared_ptr<IQVKPage> Page;
  std::shared_ptr<FQVKPageHostWidget> Host;
  bool bPausedBeforePage = false;
  bool bScenarioFromStart = false;
};
