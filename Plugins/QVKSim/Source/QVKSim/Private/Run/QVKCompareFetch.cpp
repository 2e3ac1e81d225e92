#include "Run/QVKCompareFetch.h"

#include "Site/QVKSiteGauges.h"
#include "Web/QVKRightNowFetch.h"

#include <utility>

FQVKCompareMeasurements CompareMeasurementsOf(const FQVKRightNowFetch& job) {
  FQVKCompareMeasurements out;
  for (const auto& [id, series] : job.Series) {
    out.TideStations.push_back(series);
    if (out.TideStations.back().Id.empty()) {
      out.TideStations.back().Id = id;
    }
  }
  out.SiteGauges = job.SiteGauges;
  out.RainStations = job.RainSources;
  return out;
}

void FQVKWebCompareFetchService::Start(const FQVKCompareRequest& request,
                                       std::function<void(FQVKCompareMeasurements)> done) {
  const std::shared_ptr<FQVKRightNowFetch> job = MakeSharedRightNowFetch();
  if (Clock) {
    job->Clock = Clock;
  }
  FQVKSiteGaugeList gauges;
  std::string why;
  // A site without a gauge file is compared on its levels and rain alone.
  if (!request.SitePath.empty() && ReadSiteGauges(request.SitePath, gauges, why)) {
    job->SiteGauges = std::move(gauges.SiteGauges);
    job->SiteFolder = request.SitePath;
  }
  job->TideStations = request.TideStationIds;
  if (request.bHasBox) {
    job->bWantRainRecords = true;
    job->MinLat = request.MinLat;
    job->MaxLat = request.MaxLat;
    job->MinLon = request.MinLon;
    job->MaxLon = request.MaxLon;
    job->CdecRainGauges = std::move(gauges.CdecRainGauges);
    job->ScvwdRainGauges = std::move(gauges.ScvwdRainGauges);
  }
  // The job keeps its completion, so the completion holds it weakly: a job whose requests are
  // dropped unanswered must not keep itself alive. It is alive while it finishes.
  const std::weak_ptr<FQVKRightNowFetch> weakJob = job;
  job->Start(
      request.Start, request.Hours, false, true,
      [weakJob, done = std::move(done)] {
        const auto job = weakJob.lock();
        if (done && job) {
          done(CompareMeasurementsOf(*job));
        }
      },
      true);
}
