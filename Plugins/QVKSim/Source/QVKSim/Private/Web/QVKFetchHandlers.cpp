// The web sources' handlers of the fetch job's plan. Each source built into the program sets its
// entries here; a row without a handler still asks and caches its answers.

#include "Web/QVKRightNowFetch.h"

FQVKFetchHandlers QVKBuiltInFetchHandlers() {
  FQVKFetchHandlers handlers;
  return handlers;
}
