// The web sources' handlers of the fetch job's plan. Each source built into the program sets its
// entries here; a row without a handler still asks and caches its answers.

#include "Web/QVKRightNowFetch.h"

#include "Web/QVKForecastRain.h"
#include "Web/QVKRainRecords.h"
#include "Web/QVKSoilWetness.h"

FQVKFetchHandlers QVKBuiltInFetchHandlers() {
  FQVKFetchHandlers handlers;
  handlers.SoilWetness = [](FQVKRightNowFetch& job) { RequestSoilGranules(job); };
  handlers.RainRecords = &RequestRainRecords;
  handlers.RainForecast = &RequestForecast;
  return handlers;
}
