// The web sources' handlers of the fetch job's plan. Each source built into the program sets its
// entries here; a row without a handler still asks and caches its answers.

#include "Web/QVKRightNowFetch.h"

#include "Web/QVKFlowSource.h"
#include "Web/QVKForecastRain.h"
#include "Web/QVKRainRecords.h"
#include "Web/QVKReservoirSource.h"
#include "Web/QVKSoilWetness.h"
#include "Web/QVKTideSource.h"

FQVKFetchHandlers QVKBuiltInFetchHandlers() {
  FQVKFetchHandlers handlers;
  // Tides, flows and stages, reservoirs and the Delta outflow.
  handlers.LatestFlows = ParseUsgsLatest;
  handlers.MeasuredFlows = ParseUsgsContinuous;
  handlers.CdecFlows = OnMeasuredFlows;
  handlers.ReservoirDaily = [](FQVKRightNowFetch& job, const std::string& answer,
                               const FQVKPlanAnswer& of) {
    OnReservoirStorage(job, answer, of, job.ReservoirDaily);
  };
  handlers.ReservoirMonthly = [](FQVKRightNowFetch& job, const std::string& answer,
                                 const FQVKPlanAnswer& of) {
    OnReservoirStorage(job, answer, of, job.ReservoirMonthly);
  };
  handlers.CdecStage = OnCdecStage;
  handlers.NoaaMllw = OnNoaaMllw;
  handlers.DistrictSensor = ParseScvwdSensorCsv;
  handlers.DeltaOutflow = OnDeltaOutflow;
  handlers.ObservedTide = OnObservedTide;
  handlers.PredictedTide = OnPredictedTide;
  // Rain records, forecast rain and soil wetness.
  handlers.SoilWetness = [](FQVKRightNowFetch& job) { RequestSoilGranules(job); };
  handlers.RainRecords = &RequestRainRecords;
  handlers.RainForecast = &RequestForecast;
  return handlers;
}
