// The fetches that keep a run's observed data fresh: a Right Now run's observed levels every
// 900 wall seconds, its rain gauges every hour, and the observed levels a saved run lacks.

#include "Run/QVKSiteActor.h"

#include "Run/QVKFetchedInputs.h"

#include "Site/QVKMapsFolder.h"
#include "Site/QVKSiteGauges.h"
#include "Web/QVKRightNowFetch.h"

#include <algorithm>

namespace {

// The completion of a refetch: the actor weakly, the job strongly.
// The job keeps its completion, so the completion holds the job weakly: a job whose requests
// are dropped unanswered must not keep itself alive.
std::function<void()> TideCompletion(const std::weak_ptr<AQVKSiteActor>& weakSelf,
                                     const std::weak_ptr<FQVKRightNowFetch>& weakJob) {
  return [weakSelf, weakJob] {
    const auto self = weakSelf.lock();
    if (const auto job = weakJob.lock(); self && job) {
      self->OnTideRefetched(job);
    }
  };
}

} // namespace

void AQVKSiteActor::RefetchTide() {
  const std::shared_ptr<FQVKRightNowFetch> job =
      Services.Fetches ? Services.Fetches->MakeSharedRightNowFetch() : nullptr;
  LastTideRefetchTime = Now();
  if (!job || !Site) {
    return;
  }
  if (Services.UtcNow) {
    job->Clock = Services.UtcNow;
  }
  for (const FQVKTideGauge& gauge : TideGauges) {
    if (gauge.Source == "NOAA") {
      const bool bPrefixed = gauge.Id.rfind("NOAA-", 0) == 0;
      job->TideStations.push_back(bPrefixed ? gauge.Id.substr(5) : gauge.Id);
    }
  }
  job->LevelGaugeIds = GaugeFetchList(qvk::FDateTime(RunStartTicks));
  TideRefetch = job;
  job->Start(qvk::FDateTime(RunStartTicks), Site->TEnd / 3600.0f, false, true,
             TideCompletion(AsWeak(), job), false);
}

void AQVKSiteActor::FetchObservedTide() {
  if (!bRealDates || !Site || TideRefetch) {
    return;
  }
  const bool bLacking = std::any_of(TideGauges.begin(), TideGauges.end(), [](const auto& g) {
    return !g.Ids.empty() &&
           std::all_of(g.Measured.begin(), g.Measured.end(), IsMissingGaugeValue);
  });
  if (!bLacking) {
    return;
  }
  const std::shared_ptr<FQVKRightNowFetch> job =
      Services.Fetches ? Services.Fetches->MakeSharedRightNowFetch() : nullptr;
  if (!job) {
    return;
  }
  if (Services.UtcNow) {
    job->Clock = Services.UtcNow;
  }
  job->LevelGaugeIds = GaugeFetchList(qvk::FDateTime(RunStartTicks));
  if (job->LevelGaugeIds.empty()) {
    return;
  }
  TideRefetch = job;
  // Only the catalogue's level gauges: no tide station is asked for.
  job->Start(qvk::FDateTime(RunStartTicks), Site->TEnd / 3600.0f, false, false,
             TideCompletion(AsWeak(), job), false);
}

void AQVKSiteActor::OnTideRefetched(const std::shared_ptr<FQVKRightNowFetch>& job) {
  if (!job || job != TideRefetch) {
    return; // a replaced job's answer
  }
  FillObservedTide(*job, RunStartTicks, TideGauges);
  TideRefetch.reset();
}

void AQVKSiteActor::RefreshRainGauges() {
  if (!bRealDates || !Site || Site->PixW <= 0 || RainGaugeFetch) {
    return;
  }
  if (!RainGauges.empty() && !bRainGaugesRefreshable) {
    return; // the gauges that feed the run's rain stay as they are
  }
  if (UtcNow().Ticks < RunStartTicks) {
    return;
  }
  const std::shared_ptr<FQVKRightNowFetch> job =
      Services.Fetches ? Services.Fetches->MakeSharedRightNowFetch() : nullptr;
  if (!job) {
    return;
  }
  if (Services.UtcNow) {
    job->Clock = Services.UtcNow;
  }
  const std::shared_ptr<IQVKMapService> maps = Services.Maps;
  const std::string folder =
      maps ? maps->ResolveSitePath(ResolveSiteFolder()) : ::ResolveSitePath(ResolveSiteFolder());
  FQVKSiteGaugeList gauges;
  std::string why;
  if (!ReadSiteGauges(folder, gauges, why)) {
    return;
  }
  // Only rain is wanted.
  job->CdecRainGauges = std::move(gauges.CdecRainGauges);
  job->ScvwdRainGauges = std::move(gauges.ScvwdRainGauges);
  job->SiteFolder = folder;
  job->bWantRainRecords = true;
  GetMapLatLonBounds(job->MinLat, job->MaxLat, job->MinLon, job->MaxLon);
  job->MinLat -= 0.25;
  job->MaxLat += 0.25;
  job->MinLon -= 0.25;
  job->MaxLon += 0.25;
  RainGaugeFetch = job;
  LastRainGaugeFetchTime = Now();
  const std::weak_ptr<AQVKSiteActor> weakSelf = AsWeak();
  const std::weak_ptr<FQVKRightNowFetch> weakJob = job;
  job->Start(
      qvk::FDateTime(RunStartTicks), Site->TEnd / 3600.0f, false, false,
      [weakSelf, weakJob] {
        const auto self = weakSelf.lock();
        if (const auto job = weakJob.lock(); self && job) {
          self->OnRainGaugesRefetched(job);
        }
      },
      false);
}

void AQVKSiteActor::OnRainGaugesRefetched(const std::shared_ptr<FQVKRightNowFetch>& job) {
  if (!job || job != RainGaugeFetch) {
    return;
  }
  RainGaugeFetch.reset();
  if (job->RainSources.empty()) {
    return;
  }
  BuildRainGauges(Site.get(), job->RainSources, job->StartTime, nullptr,
                  [this](float x, float y, float lift) { return MapPointToWorld(x, y, lift); },
                  RainGauges);
  bRainGaugesRefreshable = true;
}
