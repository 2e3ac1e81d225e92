// The inputs of date and Right Now runs: what their finished fetch job puts into the site
// network and the gauges before the launch applies the scenario on top.

#include "Run/QVKSiteActor.h"

#include "Run/QVKFetchedInputs.h"

#include "Site/QVKStormProfiles.h"
#include "Web/QVKRightNowFetch.h"

#include "Platform/Core/QVKText.h"

void AQVKSiteActor::RightNowInputs(FQVKRightNowFetch& job) {
  if (!Site) {
    return;
  }
  FQVKSiteNetwork& site = *Site;
  StatusLabel.clear();
  const float warmup = EffectiveWarmupHours(Scenario) * 3600.0f;
  const float seconds = Scenario.DurationHours * 3600.0f + warmup;
  if (!job.HasTideData() && CountLiveGauges(site, job) == 0) {
    // Nothing came: the run is the site's own, on the scenario's own timing.
    StatusLabel = "Right Now unavailable (no data, no cache): site files";
    return;
  }
  BuildTideBoundary(site, job, seconds, StatusLabel);
  RunStartTicks = job.StartTime.Ticks;
  bRealDates = true;
  bTideFromStations = true;
  bRightNowInputs = true;
  ScenarioOffset = warmup;
  const int32_t live = BuildLiveGaugeForcing(site, job, seconds, warmup);
  if (StatusLabel.empty()) {
    StatusLabel = qvk::Printf("%d live gauges", live);
  }
  FillMeasuredFlows(job, seconds, CreekGauges);
  if (Scenario.bForecastRain) {
    std::vector<std::string> used;
    ::DistributeRain(site, job, WetnessFactor(Scenario.Wetness), StatusLabel, used);
  }
  BuildGaugeList(Site.get(), Reservoirs, TideGauges);
  FillObservedTide(job, RunStartTicks, TideGauges);
  LastTideRefetchTime = Now();
}

void AQVKSiteActor::DatedRunInputs(FQVKRightNowFetch& job) {
  if (!Site) {
    return;
  }
  FQVKSiteNetwork& site = *Site;
  StatusLabel.clear();
  const float warmup = EffectiveWarmupHours(Scenario) * 3600.0f;
  const float seconds = Scenario.DurationHours * 3600.0f + warmup;
  BuildTideBoundary(site, job, seconds, StatusLabel);
  RunStartTicks = job.StartTime.Ticks;
  bRealDates = true;
  bTideFromStations = true;
  ResetForcingToRain(site);
  ScenarioOffset = warmup;
  BuildGaugeList(Site.get(), Reservoirs, TideGauges);
  FillObservedTide(job, RunStartTicks, TideGauges);
  ::ApplyMeasuredInflow(site, Scenario.bMeasuredInflow, Scenario.bAndersonMeasuredOutflow,
                        Reservoirs, job, CreekGauges, StatusLabel);
  if (Scenario.bRainRecords) {
    std::vector<std::string> used;
    if (::DistributeRain(site, job, WetnessFactor(Scenario.Wetness), StatusLabel, used)) {
      // The gauges that fed the rain stay as they are: a past date's records do not change.
      BuildRainGauges(Site.get(), job.RainSources, job.StartTime, &used,
                      [this](float x, float y, float lift) { return MapPointToWorld(x, y, lift); },
                      RainGauges);
      bRainGaugesRefreshable = false;
    }
  }
}
