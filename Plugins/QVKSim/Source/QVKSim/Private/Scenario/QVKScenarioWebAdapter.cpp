#include "Scenario/QVKScenarioWebAdapter.h"

#include "Site/QVKSiteGauges.h"
#include "Web/QVKRightNowFetch.h"
#include "Web/QVKTideSource.h"

#include "Platform/Tasks/QVKTasks.h"

#include <utility>

namespace {

// A request whose answer is dropped once cancelled. The fetch job it may hold is let go on
// cancel; the job finishes its own requests and nothing reaches the page.
struct FAdapterRequest : IQVKWebRequest {
  bool bCancelled = false;
  bool bReturned = false; // the call that made it has returned
  std::shared_ptr<FQVKRightNowFetch> Job;
  void Cancel() override {
    bCancelled = true;
    Job.reset();
  }
};

// Runs `answer` unless the request was cancelled; an answer that comes inside the call that made
// the request waits for the next frame, so the caller has its request in hand first.
void Deliver(const std::shared_ptr<FAdapterRequest>& request, std::function<void()> answer) {
  if (request->bCancelled) {
    return;
  }
  if (request->bReturned) {
    answer();
    return;
  }
  qvk::GameThread::Post([request, answer = std::move(answer)] {
    if (!request->bCancelled) {
      answer();
    }
  });
}

std::shared_ptr<FAdapterRequest> Returned(std::shared_ptr<FAdapterRequest> request) {
  request->bReturned = true;
  return request;
}

} // namespace

FQVKScenarioWebAdapter::FQVKScenarioWebAdapter(
    std::shared_ptr<qvk::IHttpTransport> transport,
    std::function<std::shared_ptr<FQVKRightNowFetch>()> makeJob)
    : Transport(std::move(transport)), MakeJob(std::move(makeJob)) {}

std::shared_ptr<IQVKWebRequest> FQVKScenarioWebAdapter::RequestNoaaHiLo(const std::string& station,
                                                                        qvk::FDateTime beginUtc,
                                                                        int32_t days,
                                                                        FHiLoDone done) {
  auto request = std::make_shared<FAdapterRequest>();
  ::RequestNoaaHiLo(
      station, beginUtc, days,
      [request, done = std::move(done)](bool bFound, qvk::FDateTime time, float level) {
        if (done) {
          Deliver(request, [=] { done(bFound, time, level); });
        }
      },
      Transport);
  return Returned(request);
}

std::shared_ptr<IQVKWebRequest>
FQVKScenarioWebAdapter::RequestNoaaPredictions(const std::string& station, qvk::FDateTime beginUtc,
                                               int32_t rangeHours, int32_t intervalMinutes,
                                               FSeriesDone done) {
  auto request = std::make_shared<FAdapterRequest>();
  ::RequestNoaaPredictions(
      station, beginUtc, rangeHours, intervalMinutes,
      [request, done = std::move(done)](const FQVKTimeSeries& series) {
        if (done) {
          Deliver(request, [=] { done(series); });
        }
      },
      Transport);
  return Returned(request);
}

std::shared_ptr<IQVKWebRequest>
FQVKScenarioWebAdapter::RequestNoaaWaterLevels(const std::string& station, qvk::FDateTime endUtc,
                                               int32_t days, FWaterLevelsDone done) {
  auto request = std::make_shared<FAdapterRequest>();
  ::RequestNoaaWaterLevels(
      station, endUtc, days,
      [request, done = std::move(done)](bool bOk, float anomaly30, float anomaly7,
                                        qvk::FDateTime last) {
        if (done) {
          Deliver(request, [=] { done(bOk, anomaly30, anomaly7, last); });
        }
      },
      Transport);
  return Returned(request);
}

std::shared_ptr<IQVKWebRequest>
FQVKScenarioWebAdapter::StartRecordsFetch(const FQVKRecordsRequest& records, FRecordsDone done) {
  auto request = std::make_shared<FAdapterRequest>();
  std::shared_ptr<FQVKRightNowFetch> job = MakeJob ? MakeJob() : MakeSharedRightNowFetch();
  if (!job) {
    return request;
  }
  if (Transport) {
    job->Transport = Transport;
  }
  // The gauges are those of the site the page was opened on; without its gauge file the fetch
  // asks for rain alone and the preview shows no flows.
  FQVKSiteGaugeList gauges;
  std::string error;
  if (ReadSiteGauges(records.SiteFolder, gauges, error)) {
    job->SiteGauges = std::move(gauges.SiteGauges);
    job->CdecRainGauges = std::move(gauges.CdecRainGauges);
    job->ScvwdRainGauges = std::move(gauges.ScvwdRainGauges);
    job->TideStationOfBoundary = std::move(gauges.TideStationOfBoundary);
  }
  job->SiteFolder = records.SiteFolder;
  job->bWantRainRecords = records.bRainRecords;
  job->MinLat = records.MinLat;
  job->MaxLat = records.MaxLat;
  job->MinLon = records.MinLon;
  job->MaxLon = records.MaxLon;
  request->Job = job;
  // The completion holds the job weakly: a job holds itself through its requests.
  std::weak_ptr<FQVKRightNowFetch> weakJob = job;
  job->Start(
      records.WindowStartUtc, records.Hours, records.bLatestFlows, records.bObservedTides,
      [request, weakJob, done = std::move(done)] {
        const std::shared_ptr<FQVKRightNowFetch> finished = weakJob.lock();
        if (request->bCancelled || !finished || !done) {
          return;
        }
        FQVKRecordsAnswer answer;
        answer.Gauges = finished->SiteGauges;
        answer.RainStations = finished->RainSources;
        Deliver(request, [request, answer, done] {
          request->Job.reset();
          done(answer);
        });
      },
      records.bMeasuredFlows);
  return Returned(request);
}
