#pragma once
// Reservoir storage and the Delta outflow from the state water data service (CDEC daily and
// monthly storage, sensor 15, acre-feet; the daily net Delta outflow of station "DTO", sensor
// 23, cfs), and the forecast centre's reservoir bulletin over the web.

#include "Web/QVKReservoirBulletin.h"
#include "Web/QVKRightNowFetch.h"

#include "Site/QVKFetchRecords.h"

#include "Platform/Http/QVKHttp.h"

#include <memory>
#include <string>
#include <vector>

// Adds the storage readings of a CDEC answer to `target` (station id -> readings at 00:00 of
// their date), each station's readings sorted by time.
void OnReservoirStorage(FQVKRightNowFetch& job, const std::string& answer, const FQVKPlanAnswer& of,
                        TQVKTextMap<std::vector<FQVKReservoirReading>>& target);
// Replaces DeltaOutflow with the daily outflows of a CDEC answer, each at noon of its Pacific
// standard date (20:00 UTC).
void OnDeltaOutflow(FQVKRightNowFetch& job, const std::string& answer, const FQVKPlanAnswer& of);

// The bulletin over the web: one GET of the bulletin's path on the forecast centre's site, with
// the program's User-Agent and no Accept header, 30 seconds, no cache.
class FQVKWebReservoirBulletinService : public IQVKReservoirBulletinService {
public:
  // Null: the transport installed when a request is sent.
  explicit FQVKWebReservoirBulletinService(std::shared_ptr<qvk::IHttpTransport> transport = nullptr)
      : Transport(std::move(transport)) {}
  void Request(FQVKReservoirBulletinCallback callback) override;

private:
  std::shared_ptr<qvk::IHttpTransport> Transport;
};
