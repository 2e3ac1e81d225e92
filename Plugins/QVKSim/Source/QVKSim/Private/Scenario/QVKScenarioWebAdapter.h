#pragma once
// The page's web requests over the web layer: the tide source's three requests and a records
// fetch job of the loaded site's gauges. A cancelled request's answer is dropped here, so the page
// never sees it.

#include "Scenario/QVKScenarioWeb.h"

#include "Platform/Http/QVKHttp.h"

#include <functional>
#include <memory>

struct FQVKRightNowFetch;

class FQVKScenarioWebAdapter : public IQVKScenarioWeb {
public:
  // `transport` null: the installed one. `makeJob` null: the program's fetch job.
  explicit FQVKScenarioWebAdapter(
      std::shared_ptr<qvk::IHttpTransport> transport = nullptr,
      std::function<std::shared_ptr<FQVKRightNowFetch>()> makeJob = nullptr);

  std::shared_ptr<IQVKWebRequest> RequestNoaaHiLo(const std::string& station,
                                                  qvk::FDateTime beginUtc, int32_t days,
                                                  FHiLoDone done) override;
  std::shared_ptr<IQVKWebRequest>
  RequestNoaaPredictions(const std::string& station, qvk::FDateTime beginUtc, int32_t rangeHours,
                         int32_t intervalMinutes, FSeriesDone done) override;
  std::shared_ptr<IQVKWebRequest> RequestNoaaWaterLevels(const std::string& station,
                                                         qvk::FDateTime endUtc, int32_t days,
                                                         FWaterLevelsDone done) override;
  std::shared_ptr<IQVKWebRequest> StartRecordsFetch(const FQVKRecordsRequest& request,
                                                    FRecordsDone done) override;

private:
  std::shared_ptr<qvk::IHttpTransport> Transport;
  std::function<std::shared_ptr<FQVKRightNowFetch>()> MakeJob;
};
