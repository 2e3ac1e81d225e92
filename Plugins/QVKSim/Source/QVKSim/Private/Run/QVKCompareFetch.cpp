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
  // The completion holds the job, which holds nothing of the comparison but this callback.
  job->Start(
      request.Start, request.Hours, false, true,
      [job, done = std::move(done)] {
        if (done) {
          done(CompareMeasurementsOf(*job));
        }
      },
      true);
}
