/*
 * Holds the open page together with a fresh host widget that has it as content, and drops both on
 * closing.
 */
#include "Run/QVKPageFlow.h"

const std::shared_ptr<FQVKPageHostWidget>& FQVKPageFlow::Show(std::shared_ptr<IQVKPage> page) {
  Page = std::move(page);
  Host = std::make_shared<FQVKPageHostWidget>();
  Host->Content = Page;
  return Host;
}

void FQVKPageFlow::Close() {
  Host.reset();
  Page.reset();
}
